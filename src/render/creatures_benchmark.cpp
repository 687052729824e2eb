// The CPU cost of drawing the tank's creatures, without a GPU: every path
// built, tessellated and recorded into a canvas whose renderer draws
// nothing. Reports microseconds per frame (the time column), commands per
// frame ("commands") and heap allocations per frame ("allocs").
//
// BM_TankCreatures: 100 fish of mixed growth stages, forms and adaptations
// (some hurt, fed, starving or hunting), 30 pellets and 30 motes of all five
// looks. BM_CodexPortraits: the twelve form portraits on a 4 x 3 grid, as
// the codex draws them. BM_TankPass: render::tank over a full tank, the same
// fish, pellets and motes with 20 shadows of all six kinds (some dashing or
// burning) and the five spirits. BM_TankPassFrame1280x720/Tank/{OpenGl,Gpu}:
// that frame recorded, drawn by each renderer (OpenGL on llvmpipe, the GPU
// renderer on lavapipe) and read back, side by side in one run, with the
// counters of renderer/gpu/testing/frame_benchmark.hpp; the GPU side bounds
// what the recorder can reach. The heap keeps glibc's default settings.
// Measured on a quiet 8-core machine, repetitions interleaved, medians of
// runs of 12: OpenGL 94.6 to 106 ms, GPU 89.4 to 104 ms a frame, the GPU
// side level with OpenGL or up to 6 % below it in each run; the machine's
// speed drifts between runs by more than that. The GPU side's time is
// lavapipe's queue thread (63-78 ms) and the calling thread's 16-18 ms:
// some 9,000 draw calls, 2,700 pipeline changes and 1,950 stencil
// references a frame. Each change of pipeline, reference or write mask
// makes llvmpipe store a 33 KB rasteriser state in its scene, which also
// fills the scene sooner; the renderer keeps them few by letting plain
// colours run in a neighbouring two-colour gradient's pipeline and by
// batching the steps of apart commands (draw::Batcher).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/fish.hpp"
#include "game/tank.hpp"
#include "render/fish.hpp"
#include "render/light_drop.hpp"
#include "render/tank.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/testing/frame_benchmark.hpp"
#include "vellumine/testing/counting_allocator.hpp"
#include "vellumine/testing/null_renderer.hpp"

namespace {

using vellumine::Canvas;

struct Creatures {
  std::vector<game::Fish> fish;
  std::vector<game::Pellet> pellets;
  std::vector<game::Mote> motes;
};

// A fixed mix: four growth stages, adaptation levels that reach every form
// over the school, every tenth fish hurt, fed, starving or hunting.
Creatures creatures() {
  Creatures c;
  const float sizes[] = {0.6f, 3, 7, 12};
  for (int i = 0; i < 100; ++i) {
    const float k = static_cast<float>(i);
    game::Fish f;
    f.id = static_cast<std::uint32_t>(i + 1);
    f.position = {40 + static_cast<float>(i % 20) * 60, 60 + static_cast<float>(i / 20) * 120};
    f.size = sizes[i % 4];
    f.facing = i % 3 == 0 ? -1.0f : 1.0f;
    f.velocity = {f.facing * (20 + static_cast<float>(i % 5) * 15), static_cast<float>(i % 7) - 3};
    for (std::size_t a = 0; a < f.adaptations.levels.size(); ++a) {
      f.adaptations.levels[a] = static_cast<float>((i * 7 + static_cast<int>(a) * 13) % 11) / 10;
    }
    f.phase = 0.37f * k;
    f.struck = i % 10 == 1 ? 0.6f : 0;
    f.flash = i % 10 == 2 ? 0.5f : 0;
    f.hunger = i % 10 == 3 ? 1.0f : 0.3f;
    if (i % 10 == 4) f.intent.kind = game::IntentKind::Hunt;
    c.fish.push_back(f);
  }
  const float foods[] = {1, 1.7f, 2.5f};
  for (int i = 0; i < 30; ++i) {
    game::Pellet p;
    p.position = {20 + static_cast<float>(i) * 40, 100 + static_cast<float>(i % 6) * 90};
    p.food = foods[i % 3];
    p.floor_time = i % 5 == 0 ? 0.7f : 0;
    p.age = 0.1f * static_cast<float>(i);
    c.pellets.push_back(p);
  }
  for (int i = 0; i < 30; ++i) {
    game::Mote m;
    m.position = {30 + static_cast<float>(i) * 40, 150 + static_cast<float>(i % 5) * 100};
    m.age = 0.05f * static_cast<float>(i);
    m.phase = 0.2f * static_cast<float>(i);
    m.kind = static_cast<game::MoteKind>(i % 5);
    c.motes.push_back(m);
  }
  return c;
}

// The creatures in a tank with 20 shadows (every kind, every fifth dashing,
// every seventh burning) and one spirit of each kind.
game::Tank full_tank() {
  const Creatures c = creatures();
  game::Tank tank(0x9E3779B97F4A7C15ULL ^ 5);
  tank.fish = c.fish;
  tank.pellets = c.pellets;
  tank.motes = c.motes;
  for (int i = 0; i < 20; ++i) {
    const auto kind = static_cast<game::ShadowKind>(i % 6);
    const game::Point at{80 + static_cast<float>(i % 10) * 120,
                         180 + static_cast<float>(i / 10) * 320};
    game::Shadow s = game::Shadow::create(static_cast<std::uint32_t>(200 + i), kind, at, tank.rng);
    if (i % 5 == 0) s.start_dash({at.x - 300, at.y});
    if (i % 7 == 0) s.flash = 0.7f;
    s.swallowed = static_cast<std::uint32_t>(i % 11);
    tank.shadows.push_back(s);
  }
  for (game::SpiritKind kind : game::kAllSpiritKinds) {
    game::Spirit spirit;
    spirit.kind = kind;
    spirit.position = {140 + 250 * static_cast<float>(kind), 620};
    spirit.velocity = {static_cast<float>(kind) * 10 - 20, 0};
    spirit.timer = 6;
    tank.spirits.push_back(spirit);
  }
  return tank;
}

void draw_tank(Canvas& canvas, const Creatures& c, float time) {
  for (const game::Pellet& p : c.pellets) render::light_drop::draw_pellet(canvas, p, time);
  for (const game::Fish& f : c.fish) {
    render::fish::draw(canvas, render::fish::FishLook::of(f), render::fish::Pose::of(f), time);
  }
  for (const game::Mote& m : c.motes) render::light_drop::draw_mote(canvas, m);
}

void draw_codex(Canvas& canvas, float time) {
  for (game::Form form : game::kAllForms) {
    const auto i = static_cast<float>(form);
    const float column = static_cast<float>(static_cast<int>(i) % 4);
    const float row = static_cast<float>(static_cast<int>(i) / 4);
    render::form_portrait(canvas, form, {260 + 250 * column, 180 + 180 * row}, 120, time);
  }
}

template <class Draw>
void run_frames(benchmark::State& state, Draw draw) {
  Canvas canvas = *Canvas::make(std::make_unique<vellumine::testing::NullRenderer>());
  canvas.set_size(1280, 720, 1);
  float time = 0;
  draw(canvas, time);  // warm the canvas's lists
  canvas.flush();
  std::size_t allocations = 0;
  std::size_t commands = 0;
  for (auto _ : state) {
    time += 1.0f / 60.0f;
    const std::size_t before = vellumine::testing::allocations();
    draw(canvas, time);
    commands += canvas.commands().size();
    canvas.flush();
    allocations += vellumine::testing::allocations() - before;
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["commands"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kAvgIterations);
}

void BM_TankCreatures(benchmark::State& state) {
  const Creatures c = creatures();
  run_frames(state, [&](Canvas& canvas, float time) { draw_tank(canvas, c, time); });
}
BENCHMARK(BM_TankCreatures)->Unit(benchmark::kMicrosecond);

void BM_CodexPortraits(benchmark::State& state) {
  run_frames(state, [](Canvas& canvas, float time) { draw_codex(canvas, time); });
}
BENCHMARK(BM_CodexPortraits)->Unit(benchmark::kMicrosecond);

void BM_TankPass(benchmark::State& state) {
  const game::Tank tank = full_tank();
  run_frames(state, [&](Canvas& canvas, float time) { render::tank(canvas, tank, time); });
}
BENCHMARK(BM_TankPass)->Unit(benchmark::kMicrosecond);

const bool registered = [] {
  const vellumine::renderer::gpu::testing::NamedScene scenes[] = {
      {"Tank", [](Canvas&) -> vellumine::renderer::gpu::testing::SceneFn {
         return [tank = full_tank()](Canvas& canvas, int frame) {
           render::tank(canvas, tank, static_cast<float>(frame) / 60.0f);
           return true;
         };
       }}};
  vellumine::renderer::gpu::testing::register_frame_benchmarks("BM_TankPassFrame1280x720", 1280,
                                                              720, scenes);
  return true;
}();

}  // namespace
