// The interface's per-frame costs: one menu frame's widgets (five labelled
// jellies, three kelps and a wrapped paragraph) recorded into a canvas with
// warm text caches, reported in microseconds per frame; one Hud step over
// the ten shop lanterns; and a Playing frame's overlay with a warning, the
// item panel and a warm glyph atlas, with its commands per frame; and the
// codex screen (23 portraits, the tree and a picked entry's panel).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>

#include "ui/hud.hpp"
#include "ui/screens.hpp"
#include "ui/testing/menu_frame.hpp"
#include "vellumine/testing/null_renderer.hpp"

namespace {

// Runs one frame's drawing per iteration on the null renderer, after a first
// frame that fills the shaping caches and the glyph atlas; reports the
// commands of the last frame.
template <class Draw>
void run_frames(benchmark::State& state, Draw&& draw) {
  auto canvas = vellumine::Canvas::make(std::make_unique<vellumine::testing::NullRenderer>());
  canvas->set_size(1280, 720, 1);
  const auto fonts = view::Fonts::load(*canvas);
  if (!fonts) {
    state.SkipWithError("fonts did not load");
    return;
  }
  view::apply_view(*canvas);
  draw(*canvas, *fonts, 0.0f);
  canvas->flush();
  float time = 0;
  std::size_t commands = 0;
  for (auto _ : state) {
    view::apply_view(*canvas);
    draw(*canvas, *fonts, time);
    commands = canvas->commands().size();
    benchmark::DoNotOptimize(commands);
    canvas->flush();
    time += 1.0f / 60;
  }
  state.counters["commands"] = static_cast<double>(commands);
  state.SetItemsProcessed(state.iterations());
}

void BM_MenuFrame(benchmark::State& state) {
  run_frames(state, [](vellumine::Canvas& canvas, const view::Fonts& fonts, float time) {
    ui::testing::draw_menu_frame(canvas, fonts, time);
  });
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

void BM_HudFrame(benchmark::State& state) {
  game::Dive dive(7, 4, {}, 0);
  dive.light = 1500;
  dive.attack_warning = 3;
  dive.attack_centre_x = 200;
  ui::hud::Hud hud;
  const vellumine::Position on_lantern{ui::hud::lantern_x(3, 10), -296};
  hud.update(dive, on_lantern, 1.0f / 60);
  hud.shown_light = 1500;
  hud.shown_pearls = 2;
  run_frames(state, [&](vellumine::Canvas& canvas, const view::Fonts& fonts, float time) {
    hud.render(canvas, fonts, dive, on_lantern.x, on_lantern.y, time);
  });
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

void BM_CodexFrame(benchmark::State& state) {
  game::profile::Profile profile;
  profile.discovered = game::form_bit(game::Form::Grazer) | game::form_bit(game::Form::Hunter) |
                       game::form_bit(game::Form::Dart);
  profile.seen_shadows = 0b111;
  profile.spirits = 0b11;
  profile.dives = 9;
  profile.best_depth = 6;
  profile.light_total = 48210;
  const ui::menu::CodexEntry picked = game::Form::Hunter;
  ui::screens::AppView app;
  app.screen = ui::screens::Screen::Codex;
  app.pointer = ui::menu::tree_position(game::Form::Dart);
  app.profile = &profile;
  app.codex_selected = &picked;
  run_frames(state, [&](vellumine::Canvas& canvas, const view::Fonts& fonts, float time) {
    app.time = time;
    ui::screens::codex(app, canvas, fonts, 1);
  });
}
BENCHMARK(BM_CodexFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
