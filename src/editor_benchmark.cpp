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
// GL driver does its own work on (Mesa's, which the game asks for, as the
// benchmark does before main) and "driver ms" the rest of the process's
// (that thread and llvmpipe's rasteriser threads), so a busy machine shows
// which side waits for the other. mesa_glthread=false runs without it.
//
// The window's GL entry points go through the GL call counter
// (vellumine/renderer/opengl/testing/gl_call_counter.hpp), which adds a few
// nanoseconds a call: "gl calls", "draws", "changed draws" (draws after any
// other call), "programs", "stencil" (function, operation and mask calls),
// "uniforms" and "upload KB" are a turn's. MURK_GL_CALLS=1 prints every
// entry point's calls a turn. BM_BusyDiveTurnFloor is the driver's floor:
// the same turns with no state change between each frame's draws.
//
// The busy dive (100 fish, 20 shadows, 5 spirits) under Xvfb with llvmpipe
// (the counts are exact; wall-clock figures move with the machine's load):
// - Before the OpenGL renderer drew apart commands' passes together: 20,800
//   GL calls a turn, 5,800 draws, 1,280 program and 6,900 stencil calls,
//   3,530 uniform uploads. Since: 12,150 GL calls, 5,300 draws (3,500
//   after a change), 480 programs, 2,150 stencil calls, 3,200 uniform
//   uploads, one vertex upload of 4.5 MB into kept storage.
// - On the quiet 8-core machine (load about 1), with every draw through
//   the clipping programs: 45.5 ms a turn (22.0 turns/s), main thread
//   34.8 ms, llvmpipe's threads 142 ms; the floor 43.1 ms (23.2 turns/s),
//   main thread 22.2 ms. With draws without a scissor through the
//   programs that leave the scissor mask out: 40.0 ms (25.0 turns/s),
//   main thread 31.3 ms, llvmpipe's threads 116 ms.
// - llvmpipe copies its fragment state (33 KB) into the frame's scene for
//   each draw whose fragment-stage state differs from the last draw's:
//   program, fragment uniforms, blend, stencil (its reference too) or
//   textures. 2,950 copies a turn took a fifth of the main thread. Since
//   the paint (colours, gradient transform and box) reaches the fragment
//   stage through the vertex stage, plain colours are drawn by the gradient
//   program and the batcher's window holds 256 commands: 850 copies a turn;
//   11,200 GL calls, 5,290 draws, 160 programs, 1,220 stencil calls, 3,830
//   uniform uploads (fragment blocks and paints).
// - On another 8-core machine, noisier (medians of interleaved runs):
//   before, 55 ms a turn, main thread 44.6 ms, llvmpipe's threads 152 ms;
//   since, 44.6 ms (22.4 turns/s), main thread 36.7 ms, llvmpipe's threads
//   120 ms; the floor 51.9 ms, main thread 32.8 ms (in a busier hour the
//   main threads took 45.2 and 36.7 ms). The floor's turn is longer than
//   the renderer's: with no culling and colour on, its rasteriser threads
//   paint more.
// - On a third 8-core machine (2.6 GHz, slower; medians of 5 interleaved
//   runs): 46.3 ms of main thread a turn, the floor 37.4 ms. By perf's
//   samples the main thread is the driver 41 %, its compiled vertex stage
//   and triangle setup 18 %, the C library 17 % (the fragment-state copies
//   among them) and the frame's own code 18 %, the batcher 5.6 % of it
//   before its window's boxes were tested four at a time and its scan read
//   the jobs' blockers side by side, 4.1 % since. Each four-float varying
//   the programs pass costs the vertex stage and the setup about 2 ms a
//   turn, and the driver neither packs them nor drops one the fragment
//   stage never reads: since the paint programs pass the texture
//   coordinate with the paint point, and the position only where it is
//   read, 39.1 ms a turn (48.4 ms wall, 20.7 turns/s) against 43.4 ms
//   (52.7 ms wall), the floor 31.2 ms. Plain colours drawn by a program of
//   their own (two varyings rather than four) saved under 1 ms net, as
//   they add 170 program changes a turn: they stay with the gradient
//   program. The stroke settings moved to the vertex stage cost a varying
//   more than the fragment-state changes they saved.
// - On the third machine, what the main thread spends over the floor's:
//   the fragment-state copies (about 880 a turn, 3 ms of copying) and the
//   state checks around them, and the paint uploads (about 3,200 a turn:
//   skipped, the main thread took 4.5 % less). By the calls before each
//   copied draw, half of the copies follow a stroke epoch's write-mask
//   change (its solid and fringe passes), a fifth a program change and a
//   tenth a blend change: what the pictures' passes need, in an order the
//   boxes' overlaps leave little room to change.
// - Tried there and not kept, in pairs of runs side by side (the median of
//   six ratios): a window of 1,024 commands, with the waiting jobs' boxes
//   in a grid of cells and the choice passing over the free jobs alone,
//   makes a fifth fewer state changes (565 a frame rather than 719) but
//   no faster turn (1.00); the stencil passes through the gradient
//   program, 12 program changes a turn rather than 154, no faster (1.00);
//   the paints in one uniform array, indexed from a vertex attribute so
//   that draws need no upload: the indexed reads alone made the main
//   thread 7 % slower, more than the uploads cost.
// - Tried on the third machine later, in pairs of runs side by side, and
//   not kept. By perf's samples the main thread was then the driver 44 %,
//   the frame's own code 18 %, the C library 17 %, the compiled vertex
//   stage and triangle setup 16 %.
//   - Stencil strokes' two passes sharing all their state: the fringe drew
//     a copy of each strip behind its repeated first vertex, so that its
//     triangles faced back, with culling off; back faces kept the stencil
//     and took the fringe's threshold (by gl_FrontFacing). Only strips
//     whose triangles all faced front beyond what snapping could turn (88 %
//     of the strokes) were copied, so the pixels would stay. Fragment-state
//     copies fell from 960 a turn to 863, draws after a change from 3,760
//     to 2,880 and write-mask calls from 516 to 224, yet the main thread
//     took 5 % longer (ratio 1.050): the strips' facing tests, the copies
//     and their upload cost more than the copies saved. With every strip
//     copied untested (a wrong picture), 1.009.
//   - Turning the front face (FrontFace, CullFace) for the fringe pass
//     instead: the driver copies its fragment state for a rasteriser
//     change too, so the copies stayed (1.007).
//   - Culling off for every draw, as a probe: 0.989; culling's changes cost
//     nothing that shows.
//   - Draws of one state held back and sent in one MultiDrawArrays: 375
//     fewer draw calls a turn, 0.998; a draw call costs little on its own.
//   - The paints in a buffer of the frame's, read through attributes of
//     one value an instance, each draw picking its paint as its base
//     instance: no paint uploads, yet 1.024, as each vertex fetches them.
//   - The batcher preferring a step whose paint the program holds: 400
//     fewer uploads a turn, 1.033, as its choice then seldom stops early
//     and scans the whole window.
// - The largest lever left, measured as a probe (a wrong picture): every
//   stencil stroke drawn as a plain stroke in one pass, without stencil,
//   took 16 % less of the main thread (ratio 0.839; 4,390 draws a turn
//   rather than 5,300, 2,610 after a change rather than 3,750). Its floor
//   fell too: the renderer over the floor, in runs side by side, 1.175
//   against 1.236. A stroke's two passes paint what one pass paints where
//   no pixel centre lies in two of its strip's triangles. A test of that,
//   exact under the driver's snapping (each pair of front faces whose
//   boxes meet parted by a line along an edge of one, beyond the snapping
//   error, or sharing an edge, or meeting at a point no pixel centre is
//   near), passed 60 % of the strokes but took 2.3-2.9 ms a frame, so the
//   turn was no faster (1.006, 1.015): a merge pays only with a test
//   several times cheaper.
// - Each lever as a probe (a wrong picture), renderer over its floor side
//   by side (medians of five), against 1.28 that hour: the concave fills
//   drawn in one pass as convex ones are, 1.152; with the stencil strokes
//   in one pass too, 1.063; with the paint uploads skipped as well, 1.035.
//   The strokes and the uploads without the fills: 1.129. So the bound
//   needs the concave fills' passes merged as well as the strokes'. The
//   concave fills whose fans face both ways (about 156 a frame, of 360)
//   drawn through their fans with the epoch passes, as fills that face
//   front are, as a probe: 0.914 of the main thread, 1.23 over the floor.
// - Since those fills are cut into front-facing ears (renderer/front_fills;
//   most of the rest cross themselves too near a pixel centre, more than 8
//   times, or have over 256 corners): 10,330 GL calls a turn rather than
//   11,350, 5,120 draws rather than 5,310 (3,710 after a change rather than
//   3,760), 39 programs rather than 150, 831 stencil calls rather than
//   1,234, 4.56 MB uploaded rather than 4.45. The main thread takes 0.95 to
//   0.98 of what it did (medians of six to twelve paired runs), still 1.22
//   to 1.26 over its floor. The cutting is under 1 % of the main thread. A
//   glFlush every 500 to 2,000 draws, so that llvmpipe's threads start
//   sooner, made the main thread far slower (41-50 ms against 34 ms).
// - Since a stencil stroke whose strips paint no pixel twice is drawn in
//   one pass, as a plain stroke (renderer/single_pass: about 810 of the
//   1,090 strokes a frame; the others overlap themselves at tight joins
//   and crossings, or a pixel centre lies by a cap's flat triangles):
//   8,100 GL calls a turn rather than 10,330, 4,290 draws rather than
//   5,120 (2,850 after a change rather than 3,710), 538 stencil calls
//   rather than 831, 2,880 uniform uploads rather than 3,970. The main
//   thread takes 0.925 of what it did (the median of eight pairs side by
//   side), the test about 4 % of it (about 1.9 us for a curve of 34 strip
//   vertices, vellumine_single_pass_benchmark); the renderer is 1.13 over
//   its floor (the median of ten on a quieter machine, 1.11 to 1.22). The
//   GPU stress frame and the recording frame at depth 9 are no slower side
//   by side (56.6-56.9 ms against 54.4-57.5, 33.4-36.2 against 34.4-36.5).
// - Tried since and not kept: a concave fill's fringe cannot join its fill
//   in one pass, as it reaches a fringe into the fill, where only the
//   stencil keeps it off the filled pixels; nor may its fringe mark as its
//   triangles do (one state for both passes) but where no pixel outside
//   the fill gets two fringes: 72 of 325 fills pass (a bevel join at a
//   convex corner paints a sliver outside the fill twice), and the test,
//   which scans each fan triangle's rows, made the main thread 17 % slower.
//   The paint uploads skipped, as a probe: 1.17 over the floor, within the
//   machine's noise.
// - Where the main thread's time over the floor's went (perf by call
//   site, on a loaded machine, 1.14 to 1.19 over the floor): nearly all of
//   it inside the draw calls that follow a state change, none in the state
//   calls themselves; two thirds of it in llvmpipe storing its fragment
//   state anew (a 33 KB copy, about 450 a turn), the rest in the state
//   checks. Probes, each a wrong picture, in runs in turn: every concave
//   fill's fringe under its fill's state (82 fewer changes a turn) took
//   0.982 of the main thread; with every stencil stroke in one pass as
//   well, 1.10 over the floor against 1.14 that hour. Box tests finer than
//   the jobs' boxes (4-pixel tiles of their triangles) or a window of
//   2,048 commands left the changes at 500 and 445 a frame rather than
//   504; additive draws taken as free to pass each other, and the choice
//   of the state most steps share when one must change, made none fewer
//   (the latter 819). The changes left are what the pictures need.
// - Since the driver does its work on Mesa's GL thread and the frame's
//   stroke tests are shared with a helper thread (single_pass::FrameStrokeChecker,
//   while the fills are rebuilt), in runs in turn on the quieter 8-core
//   machine (medians of six): 39.5 ms a turn (25.3 turns/s) against 42.8
//   ms (23.4) before, the main thread 8.5 ms against 32.4. Against the
//   floor, in turn: 39.7 ms a turn against 39.5, the main thread 8.6 ms
//   against 7.7, the GL thread 23.4 ms against 17.4 (the state changes'
//   cost, which now falls there); the rasteriser threads finish the frame
//   after it. The GL thread alone, without the helper: the main thread
//   12.9 ms against 39.4, 0.95 of the turn.
// What is left of the turn is the driver's own work for each triangle
// (setup and binning into tiles, on the GL thread) and the rasterising
// after it, the same under the floor probe.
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
// own, asked for before main, while the process has one thread.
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

// Turns run before the measured ones, so that the driver's shader
// variants, the atlas and the heap are warm.
constexpr int kWarmUpTurns = 60;

// Runs turns as the loop does, without the sleep.
void run_turns(benchmark::State& state, editor::Editor& host, const std::function<void(int)>& before) {
  namespace gl = vellumine::renderer::opengl::testing;
  Display& d = display();
  auto* entry = d.windows ? d.windows->get(d.id) : nullptr;
  if (!entry) {
    state.SkipWithError("no window: run on a display");
    return;
  }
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
