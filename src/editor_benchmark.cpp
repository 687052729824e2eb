// Turns of the window loop without its sleep, in a real window on the
// display ($DISPLAY; run under Xvfb with llvmpipe): Editor::update (pads, App
// step, settle), Editor::render (the frame recorded into the canvas) and
// Editor::present (the canvas flushed through OpenGL, the buffers swapped).
//   BM_BusyDiveTurn: a dive at depth 7 with 100 fish, 20 shadows and the 5
//     spirits; 60 turns to warm up, then 3 s of turns at least.
//   BM_SliderDragTurn: a volume kelp dragged on the settings screen, which
//     raises a save on every pointer move; the profile goes to a real file
//     in a temporary directory through the background writer.
// Times are wall-clock: "turns/s" is what the window reaches. "main ms" is
// the main thread's CPU time a turn, "gl thread ms" that of the thread the
// GL driver does its own work on (Mesa's, which the game asks for on four
// processors or more, as the benchmark does before main; 0 without it) and
// "driver ms" the rest of the process's (that thread and llvmpipe's
// rasteriser threads), so a busy machine shows which side waits for the
// other. mesa_glthread=false or true runs without or with it, whatever
// the processors; taskset pins the run to fewer.
//
// The window's GL entry points go through the GL call counter
// (vellumine/renderer/opengl/testing/gl_call_counter.hpp), which adds a few
// nanoseconds a call: "gl calls", "draws", "changed draws" (draws after any
// other call), "programs", "stencil" (function, operation and mask calls),
// "uniforms" and "upload KB" are a turn's. MURK_GL_CALLS=1 prints every
// entry point's calls a turn. BM_BusyDiveTurnFloor is the driver's floor:
// the same turns with no state change between each frame's draws.
//
// The counts are exact; wall-clock figures move with the machine's load,
// so compare runs taken in turn. The renderers' design, with the
// measurements that chose each part of it and the probes dropped, is in
// vellumine/renderer/README.md.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "create_windows.hpp"
#include "editor.hpp"
#include "game/shadow.hpp"
#include "game/spirit.hpp"
#include "hearthloop/event_loop.hpp"
#include "ui/menu.hpp"
#include "vellumine/renderer/opengl/testing/gl_call_counter.hpp"

namespace {

constexpr float kStep = 1.0f / 60;

// The game's own configuration: the GL driver's work on a thread of its
// own where the processors allow, asked for before main, while the process
// has one thread.
const bool kThreadedGl = (editor::prefer_threaded_gl(), true);

// The one window of the process and its loop, made on first use.
struct Display {
  std::optional<hearthloop::EventLoop> loop;
  std::optional<editor::Editor::Windows> windows;
  hearthloop::WindowId id = 0;
};

Display& display() {
  static Display d = [] {
    Display made;
    auto loop = hearthloop::EventLoop::create();
    if (!loop) return made;
    made.loop.emplace(std::move(*loop));
    made.windows.emplace(editor::create_windows_wrapped(
        made.loop->active(), &vellumine::renderer::opengl::testing::counting_loader));
    made.windows->for_each([&](hearthloop::WindowId id, auto&) { made.id = id; });
    return made;
  }();
  return d;
}

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The seconds on a processor of the GL driver's own thread, which Mesa
// names "<program>:gl0" (0 where there is none): read from the scheduler's
// figures of each of the process's threads.
double gl_thread_seconds() {
  double seconds = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || !name.ends_with(":gl0")) continue;
    std::ifstream schedstat(task.path() / "schedstat");
    double nanoseconds = 0;
    if (schedstat >> nanoseconds) seconds += 1e-9 * nanoseconds;
  }
  return seconds;
}

// The window and its canvas; none, with the benchmark skipped, without a
// display.
auto* window_of(benchmark::State& state) {
  Display& d = display();
  auto* entry = d.windows ? d.windows->get(d.id) : nullptr;
  if (!entry) state.SkipWithError("no window: run on a display");
  return entry;
}

// Turns run before the measured ones, so that the driver's shader
// variants, the atlas and the heap are warm.
constexpr int kWarmUpTurns = 60;

// Runs turns as the loop does, without the sleep.
void run_turns(benchmark::State& state, editor::Editor& host, const std::function<void(int)>& before) {
  namespace gl = vellumine::renderer::opengl::testing;
  auto* entry = window_of(state);
  if (!entry) return;
  int turn = 0;
  const auto one_turn = [&] {
    before(turn++);
    host.update(kStep);
    host.render(entry->second);
    host.present(entry->second, entry->first);
  };
  for (int i = 0; i < kWarmUpTurns; ++i) one_turn();
  const int first_turn = turn;
  const gl::GlCallCounts calls_start = gl::gl_call_counts();
  const double thread_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  const double gl_thread_start = gl_thread_seconds();
  for (auto _ : state) one_turn();
  const double main = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_start;
  const double process = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
  const double gl_thread = gl_thread_seconds() - gl_thread_start;
  const gl::GlCallCounts calls = gl::gl_call_counts() - calls_start;
  host.drain_saves();
  const double turns = std::max(turn - first_turn, 1);
  state.counters["turns/s"] = benchmark::Counter(turns, benchmark::Counter::kIsRate);
  state.counters["main ms"] = 1000 * main / turns;
  state.counters["driver ms"] = 1000 * (process - main) / turns;
  state.counters["gl thread ms"] = 1000 * gl_thread / turns;
  // GL calls a turn (one frame each), through the counting loader.
  const auto per_turn = [&](double n) { return std::round(n / turns); };
  state.counters["gl calls"] = per_turn(static_cast<double>(calls.total()));
  state.counters["draws"] = per_turn(static_cast<double>(calls.of("DrawArrays")));
  state.counters["changed draws"] = per_turn(static_cast<double>(calls.changed_draws));
  state.counters["programs"] = per_turn(static_cast<double>(calls.of("UseProgram")));
  state.counters["stencil"] =
      per_turn(static_cast<double>(calls.of("StencilFunc") + calls.of("StencilOp") +
                                   calls.of("StencilOpSeparate") + calls.of("StencilMask")));
  state.counters["uniforms"] = per_turn(static_cast<double>(calls.of("Uniform4fv")));
  state.counters["upload KB"] = per_turn(static_cast<double>(calls.buffer_bytes) / 1024);
  if (std::getenv("MURK_GL_CALLS") != nullptr) {
    for (std::size_t i = 0; i < gl::counting::kEntryCount; ++i) {
      if (calls.calls[i] == 0) continue;
      fmt::print(stderr, "gl{}: {:.0f} a turn\n", gl::counting::kNames[i],
                 static_cast<double>(calls.calls[i]) / turns);
    }
  }
}

// The busy dive: 100 fish, 20 shadows, the 5 spirits.
void busy_dive_turns(benchmark::State& state, bool floor) {
  editor::Editor::Parts parts;
  parts.seed = 77;
  editor::Editor host(std::move(parts));
  app::App& app = host.app();
  app.start_depth = 7;
  app.activate(app::Action::Descend);
  game::Tank& tank = app.dive->tank;
  for (int i = 0; i < 200 && tank.living_fish() < 100; ++i) {
    tank.add_fish({static_cast<float>(i % 20) * 55 - 520, static_cast<float>(i / 20) * 40 - 150}, 2.0f);
  }
  for (int i = 0; i < 20; ++i) {
    const auto kind = game::kAllShadowKinds[static_cast<std::size_t>(i) % game::kAllShadowKinds.size()];
    tank.add_shadow(kind, {static_cast<float>(i % 10) * 100 - 450, static_cast<float>(i / 10) * 80 + 180});
  }
  for (const game::SpiritKind kind : game::kAllSpiritKinds) tank.add_spirit(kind);
  vellumine::renderer::opengl::testing::set_floor_probe(floor);
  run_turns(state, host, [](int) {});
  vellumine::renderer::opengl::testing::set_floor_probe(false);
}

void BM_BusyDiveTurn(benchmark::State& state) { busy_dive_turns(state, false); }
BENCHMARK(BM_BusyDiveTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The driver's floor for the same turns: each frame's draws with no state
// change between them (the GL call counter's floor probe). Its pictures are
// not the game's, and images drawn under it stay wrong: run it alone
// (--benchmark_filter=Floor).
void BM_BusyDiveTurnFloor(benchmark::State& state) { busy_dive_turns(state, true); }
BENCHMARK(BM_BusyDiveTurnFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The first turn of each screen change against the turns after it: a dive
// started in each depth band in turn (each band twice, so that the second
// visit shows what the first one built once), then the results screen after
// the last. Counters: "<what> first ms" is the first turn's wall time,
// "<what> first/median" its ratio to the median of the 20 turns after it,
// "<what> gl first ms" and "... gl median ms" the GL driver thread's CPU
// time; MURK_GL_CALLS=1 prints the GL entry points whose calls in the
// first turn differ from the second's.
void BM_FirstTurnOfEachScreen(benchmark::State& state) {
  namespace gl = vellumine::renderer::opengl::testing;
  auto* entry = window_of(state);
  if (!entry) return;
  editor::Editor::Parts parts;
  parts.seed = 77;
  editor::Editor host(std::move(parts));
  app::App& app = host.app();
  struct Turn {
    double wall = 0, gl = 0, main = 0;
    gl::GlCallCounts calls;
  };
  const auto one_turn = [&] {
    Turn t;
    const gl::GlCallCounts start = gl::gl_call_counts();
    const double gl_start = gl_thread_seconds();
    const double main_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const double wall_start = cpu_seconds(CLOCK_MONOTONIC);
    host.update(kStep);
    host.render(entry->second);
    host.present(entry->second, entry->first);
    t.wall = cpu_seconds(CLOCK_MONOTONIC) - wall_start;
    t.main = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - main_start;
    t.gl = gl_thread_seconds() - gl_start;
    t.calls = gl::gl_call_counts() - start;
    return t;
  };
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const auto measure = [&](const std::string& what) {
    std::vector<Turn> turns;
    for (int i = 0; i < 21; ++i) turns.push_back(one_turn());
    std::vector<double> walls, gls;
    for (std::size_t i = 1; i < turns.size(); ++i) {
      walls.push_back(turns[i].wall);
      gls.push_back(turns[i].gl);
    }
    state.counters[what + " first ms"] = 1000 * turns[0].wall;
    state.counters[what + " first/median"] = turns[0].wall / std::max(median(walls), 1e-9);
    state.counters[what + " gl first ms"] = 1000 * turns[0].gl;
    state.counters[what + " gl median ms"] = 1000 * median(gls);
    state.counters[what + " main first ms"] = 1000 * turns[0].main;
    if (std::getenv("MURK_GL_CALLS") != nullptr) {
      for (std::size_t i = 0; i < gl::counting::kEntryCount; ++i) {
        if (turns[0].calls.calls[i] == turns[1].calls.calls[i]) continue;
        fmt::print(stderr, "{}: gl{} {} first, {} second\n", what, gl::counting::kNames[i],
                   turns[0].calls.calls[i], turns[1].calls.calls[i]);
      }
      fmt::print(stderr, "{}: upload KB {} first, {} second\n", what,
                 turns[0].calls.buffer_bytes / 1024, turns[1].calls.buffer_bytes / 1024);
    }
  };
  for (auto _ : state) {
    for (int visit = 0; visit < 2; ++visit) {
      for (std::uint32_t band = 0; band < 6; ++band) {
        if (app.dive) app.activate(app::Action::Surface);
        app.start_depth = 3 * band;
        app.activate(app::Action::Descend);
        measure(fmt::format("band {}{}", band, visit == 0 ? "" : " again"));
      }
    }
    app.activate(app::Action::Surface);
    measure("results");
  }
  host.drain_saves();
}
BENCHMARK(BM_FirstTurnOfEachScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SliderDragTurn(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "murkmere-bench-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(pattern.data());
  auto storage = std::make_shared<game::profile::storage::Storage>(dir / "profile.txt");
  editor::Editor::Parts parts;
  parts.write = [storage](const game::profile::Profile& p) { storage->save(p); };
  editor::Editor host(std::move(parts));
  app::App& app = host.app();
  app.set_screen(app::Screen::SettingsFromTitle);
  const auto kelps = ui::menu::settings_kelps();
  app.slider_drag = kelps.front().slider;
  run_turns(state, host, [&app](int turn) {
    // Up and down along the kelp: every move changes the volume.
    app.pointer_moved(0, static_cast<float>(turn % 120) - 60);
  });
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SliderDragTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
