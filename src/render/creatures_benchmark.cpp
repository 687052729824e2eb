// The CPU cost of drawing the tank's creatures, without a GPU: every path
// built, tessellated and recorded into a canvas whose renderer draws
// nothing. Reports microseconds per frame (the time column), commands per
// frame ("commands") and heap allocations per frame ("allocs").
//
// BM_TankCreatures: 100 fish of mixed growth stages, forms and adaptations
// (some hurt, fed, starving or hunting), 30 pellets and 30 motes of all five
// looks. BM_CodexPortraits: the twelve form portraits on a 4 x 3 grid, as
// the codex draws them.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/fish.hpp"
#include "game/tank.hpp"
#include "render/fish.hpp"
#include "render/light_drop.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/testing/allocation_counter.hpp"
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

}  // namespace
