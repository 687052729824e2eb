// The interface's per-frame costs: one menu frame's widgets (five labelled
// jellies, three kelps and a wrapped paragraph) recorded into a canvas with
// warm text caches, reported in microseconds per frame; and one Hud step
// over the ten shop lanterns.
#include <benchmark/benchmark.h>

#include <memory>

#include "ui/hud.hpp"
#include "ui/testing/menu_frame.hpp"
#include "vellumine/testing/null_renderer.hpp"

namespace {

void BM_MenuFrame(benchmark::State& state) {
  auto canvas = vellumine::Canvas::make(std::make_unique<vellumine::testing::NullRenderer>());
  canvas->set_size(1280, 720, 1);
  const auto fonts = view::Fonts::load(*canvas);
  if (!fonts) {
    state.SkipWithError("fonts did not load");
    return;
  }
  // The first frame fills the shaping caches and the glyph atlas.
  view::apply_view(*canvas);
  ui::testing::draw_menu_frame(*canvas, *fonts, 0);
  canvas->flush();
  float time = 0;
  for (auto _ : state) {
    view::apply_view(*canvas);
    ui::testing::draw_menu_frame(*canvas, *fonts, time);
    benchmark::DoNotOptimize(canvas->commands().size());
    canvas->flush();
    time += 1.0f / 60;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

void BM_HudUpdate(benchmark::State& state) {
  game::Dive dive(7, 0, {}, 0);
  ui::hud::Hud hud;
  const vellumine::Position on_lantern{ui::hud::lantern_x(3, 10), -296};
  for (auto _ : state) {
    hud.update(dive, on_lantern, 1.0f / 60);
    benchmark::DoNotOptimize(hud.hover.data());
  }
}
BENCHMARK(BM_HudUpdate);

}  // namespace
