// The CPU cost of the effects: a whole frame of the four passes recorded
// into a canvas whose renderer draws nothing, with every effect list full,
// a deep backdrop while the scenery cross-fades between the last two bands,
// the surface and a descent; and the state's update with a frame of events
// at the caps. Reports microseconds per frame (the time column), fills per
// frame ("fills") and gradient textures allocated per frame ("gradients";
// the glows change alpha every frame, so their gradients are new each time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fx/fx.hpp"
#include "game/tank.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/renderer.hpp"

namespace {

using fx::Fx;
using vellumine::Canvas;

// Draws nothing; counts image allocations (gradient textures here).
class CountingRenderer final : public vellumine::renderer::Renderer {
 public:
  std::expected<vellumine::image::RendererImage, vellumine::Error> alloc_image(
      const vellumine::image::ImageInfo&) override {
    ++allocs;
    return vellumine::image::RendererImage{allocs};
  }
  std::expected<void, vellumine::Error> update_image(vellumine::image::RendererImage,
                                                     const vellumine::image::ImageSource&,
                                                     std::size_t, std::size_t) override {
    return {};
  }
  void delete_image(vellumine::image::RendererImage, vellumine::image::ImageId) override {}
  std::size_t max_image_size() const override { return 8192; }
  void set_size(std::uint32_t, std::uint32_t, float) override {}
  std::expected<vellumine::image::RgbaImage, vellumine::Error> screenshot() override {
    return vellumine::image::RgbaImage{};
  }
  void render(const vellumine::renderer::Frame& frame) override {
    vertices += frame.vertices.size();
  }

  std::uint64_t allocs = 0;
  std::size_t vertices = 0;
};

std::vector<game::Event> all_events() {
  std::vector<game::Event> events;
  for (std::size_t k = 0; k < game::tank::kEventKindCount; ++k) {
    const float x = -500.0f + 40.0f * static_cast<float>(k);
    events.push_back(k == 11 ? game::Event::mote_collected(9, {x, 100})
                             : game::Event::at(static_cast<game::EventKind>(k), {x, 50}));
  }
  return events;
}

// Every list at its cap, the effects at spread-out ages.
Fx full() {
  Fx f;
  f.time = 30;
  const std::vector<game::Event> events = all_events();
  while (f.particles.size() < fx::kMaxParticles || f.rings.size() < fx::kMaxRings ||
         f.glows.size() < fx::kMaxGlows || f.spirals.size() < fx::kMaxSpirals) {
    f.events(events);
    f.update(1.0f / 60);
  }
  for (int i = 0; f.trails.size() < fx::kMaxTrails; ++i) {
    f.mote_to_jar({-400.0f + 30.0f * static_cast<float>(i), 200}, {562, -298}, 5);
  }
  for (std::size_t i = 0; i < f.trails.size(); ++i) {
    f.trails[i].age = f.trails[i].life * static_cast<float>(i) / 30;
  }
  for (std::size_t i = 0; i < f.spirals.size(); ++i) {
    f.spirals[i].age = 0.4f + 0.15f * static_cast<float>(i);
  }
  return f;
}

void BM_FrameAtCaps(benchmark::State& state) {
  auto renderer = std::make_unique<CountingRenderer>();
  CountingRenderer* counts = renderer.get();
  auto made = Canvas::make(std::move(renderer));
  Canvas canvas = std::move(*made);
  canvas.set_size(1280, 720, 1);
  canvas.flush();
  Fx f = full();
  const fx::Look look{14.5f, 0.7f, 120, false};
  std::size_t fills = 0;
  const std::uint64_t allocs_before = counts->allocs;
  int frame = 0;
  for (auto _ : state) {
    // The glows fade a little every frame, as they do in play.
    for (fx::effects::Glow& g : f.glows) g.age = std::fmod(g.age + 0.004f, 0.9f * g.life);
    f.time += 1.0f / 60;
    canvas.save();
    canvas.translate(640, 360);
    f.render_backdrop(canvas, look);
    f.render_particles(canvas);
    f.render_surface(canvas, look);
    f.render_descent(canvas, 0.4f + 0.001f * static_cast<float>(frame % 100));
    canvas.restore();
    fills += canvas.commands().size();
    canvas.flush();
    ++frame;
  }
  state.counters["fills"] =
      benchmark::Counter(static_cast<double>(fills), benchmark::Counter::kAvgIterations);
  state.counters["gradients"] = benchmark::Counter(
      static_cast<double>(counts->allocs - allocs_before), benchmark::Counter::kAvgIterations);
  benchmark::DoNotOptimize(counts->vertices);
}
BENCHMARK(BM_FrameAtCaps)->Unit(benchmark::kMicrosecond);

void BM_UpdateAndEventsAtCaps(benchmark::State& state) {
  const Fx base = full();
  const std::vector<game::Event> events = all_events();
  Fx f = base;
  for (auto _ : state) {
    f.update(1.0f / 60);
    for (int i = 0; i < 3; ++i) f.mote_to_jar({-300, 100}, {562, -298}, 4);
    f.events(events);
    benchmark::DoNotOptimize(f.counter);
    // Refill what died so every update runs at the caps.
    if (f.particles.size() < fx::kMaxParticles - 100) f = base;
  }
}
BENCHMARK(BM_UpdateAndEventsAtCaps)->Unit(benchmark::kMicrosecond);

}  // namespace
