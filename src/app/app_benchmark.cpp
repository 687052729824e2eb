// One frame of a busy dive as the host runs it: App::update with the fixed
// step, then App::render into a canvas with the fonts (the HUD and toasts
// included) and the canvas flushed to a renderer that draws nothing. The
// dive holds about 100 fish, one shadow of each of the six kinds, three
// spirits, an attack warning and effects raised by a stream of events.
// Every iteration starts again from the same snapshot, copied outside the
// timing, so each measures the same frame. Reports microseconds, heap
// allocations and canvas commands per frame; a title-screen frame beside it.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "app/testing/busy_dive.hpp"
#include "capture.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/testing/counting_allocator.hpp"
#include "vellumine/testing/null_renderer.hpp"
#include "view.hpp"

namespace {

using game::Event;

constexpr float kStep = 1.0f / 60;

using app::testing::busy_dive;
using app::testing::event_stream;

// What one iteration measures.
enum class Part { Update, Render, Both };

void run_frames(benchmark::State& state, const app::App& snapshot, bool inject_events, Part part) {
  auto made = vellumine::Canvas::make(std::make_unique<vellumine::testing::NullRenderer>());
  if (!made) {
    state.SkipWithError("no canvas");
    return;
  }
  vellumine::Canvas& canvas = *made;
  canvas.set_size(1280, 720, 1);
  const std::optional<view::Fonts> fonts = view::Fonts::load(canvas);
  if (!fonts) {
    state.SkipWithError("fonts did not load");
    return;
  }
  const std::vector<Event> events = event_stream(3);
  app::App app = snapshot;
  // A first frame fills the shaping caches, the glyph atlas and the paths.
  app.update(kStep);
  capture::render_frame(canvas, app, fonts);
  canvas.flush();

  std::size_t allocations = 0;
  std::size_t commands = 0;
  for (auto _ : state) {
    state.PauseTiming();
    app = snapshot;
    if (inject_events && app.dive) app.dive->tank.events = events;
    if (part == Part::Render) app.update(kStep);
    state.ResumeTiming();
    const std::size_t before = vellumine::testing::allocations();
    if (part != Part::Render) app.update(kStep);
    if (part != Part::Update) {
      capture::render_frame(canvas, app, fonts);
      commands = canvas.commands().size();
      canvas.flush();
    }
    allocations += vellumine::testing::allocations() - before;
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["allocs/frame"] = static_cast<double>(allocations) / frames;
  state.counters["commands"] = static_cast<double>(commands);
  state.SetItemsProcessed(state.iterations());
}

void BM_BusyDiveFrame(benchmark::State& state) {
  const app::App snapshot = busy_dive();
  state.counters["fish"] = static_cast<double>(snapshot.dive->tank.living_fish());
  run_frames(state, snapshot, true, Part::Both);
}
BENCHMARK(BM_BusyDiveFrame)->Unit(benchmark::kMicrosecond);

// The two halves of the same frame.
void BM_BusyDiveUpdate(benchmark::State& state) {
  run_frames(state, busy_dive(), true, Part::Update);
}
BENCHMARK(BM_BusyDiveUpdate)->Unit(benchmark::kMicrosecond);

void BM_BusyDiveRender(benchmark::State& state) {
  run_frames(state, busy_dive(), true, Part::Render);
}
BENCHMARK(BM_BusyDiveRender)->Unit(benchmark::kMicrosecond);

void BM_TitleFrame(benchmark::State& state) {
  app::App snapshot(game::profile::Profile{}, 2024);
  for (int i = 0; i < 60; ++i) snapshot.update(kStep);
  run_frames(state, snapshot, false, Part::Both);
}
BENCHMARK(BM_TitleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
