// Plays the window game end to end on the test display: the real Editor in
// the real window on the app loop, driven by SDL events pushed into the
// platform queue as a player's keys and clicks would arrive. Frames chosen
// along the way are read back before their swap and written as PNG files;
// the sound goes through the real front to SDL's disk driver and is read
// back from its file.
//
// The run: Title, Confirm to the preparation, Confirm to dive, clicks into
// the water for a few seconds, a purchase at a shop lantern, pause and
// resume, Surface from the pause menu, Back to the title, Escape.
//
// The timed run (WindowDrive.DISABLED_TimesTurnsAroundMusicChanges, left
// out of the test run: it measures the machine and asserts nothing) plays
// the same script with a longer dive in which the music changes band after
// a descent and takes the attack's warning and danger songs, and prints each
// music take-over with the longest turn in the 2 s after it against the
// median turn. Run it alone (a process makes one event loop) under a
// display, with --gtest_also_run_disabled_tests
// --gtest_filter=WindowDrive.DISABLED_TimesTurnsAroundMusicChanges.
//
// Both runs print how long after the first video frame the title's music
// first sounded, counted in the device's own frames.
//
// The memory runs (WindowDrive.DISABLED_MeasuresMemoryOverDives, and
// ...WithoutSound, the same with no audio device) play the timed run's dive
// again and again for MURK_DRIVE_MINUTES minutes (15 by default), resting
// 10 s on the title before each dive, and print the process's resident
// memory as /proc/self/status gives it: on the title before the first dive,
// on the title after each dive (with the highest VmRSS seen in that dive),
// and the peak (VmHWM) of the whole run. Run them as the timed run, in a
// Release or RelWithDebInfo build: the sanitizers' allocator keeps memory of
// its own.

#include <gtest/gtest.h>

#include <SDL.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/memory.hpp"
#include "base/testing/time_scale.hpp"
#include "create_windows.hpp"
#include "editor.hpp"
#include "hearthloop/app_loop.hpp"
#include "sonorel/system/system.hpp"
#include "testing/readback_window.hpp"
#include "ui/hud.hpp"
#include "vellumine/renderer/opengl/testing/png.hpp"
#include "vellumine/text/canvas_text.hpp"
#include "vellumine/text/glyph_atlas.hpp"

namespace {

// The game's own configuration: the GL driver's work on a thread of its
// own where the processors allow, asked for before main, while the process
// has one thread.
const bool kThreadedGl = (editor::prefer_threaded_gl(), true);
// And its heaps, shared by every thread (run_window), before the first thread.
const bool kHeapsShared = (base::share_heaps(), true);

using vellumine::image::RgbaImage;
namespace png = vellumine::renderer::opengl::testing;

using murkmere::testing::ReadbackWindow;

using murkmere::testing::push_key;
using murkmere::testing::push_quit;

// A left click at a window pixel: the move, the press and the release.
void push_click(hearthloop::WindowId window, int x, int y) {
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.windowID = window;
  move.motion.x = x;
  move.motion.y = y;
  SDL_PushEvent(&move);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = window;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

// The run's window: half the game's size, so that llvmpipe under the
// sanitizers draws a turn in a few milliseconds; the scene scales by 0.5.
constexpr int kWidth = 640;
constexpr int kHeight = 360;

// The disk capture: 32-bit float stereo frames at 44,100 per second.
constexpr std::size_t kFrameBytes = 8;
constexpr std::size_t kRate = 44'100;

// Scene point to window pixel.
std::pair<int, int> pixel_of(vellumine::Position p) {
  return {static_cast<int>(p.x / 2 + kWidth / 2), static_cast<int>(p.y / 2 + kHeight / 2)};
}

// What the run saw: frames by name and the App's state at chosen turns.
struct Record {
  std::map<std::string, RgbaImage> frames;
  std::vector<std::pair<int, int>> clicks;  // window pixels of the water clicks
  std::vector<std::pair<int, int>> pellets;  // window pixels of the pellets in the "dive-clicks" frame
  std::vector<std::string> screens;         // screen after each scripted step
  std::uint32_t light_before_purchase = 0;
  std::uint32_t light_after_purchase = 0;
  bool bought = false;
  int turns = 0;
  // How many frames the audio device had written at chosen turns, by name.
  std::filesystem::path capture;
  std::map<std::string, std::size_t> written;
};

// What the calling thread used between two readings of getrusage(RUSAGE_THREAD):
// CPU time, minor page faults, and context switches, voluntary (it waited:
// a lock, a syscall) and involuntary (the scheduler took the processor).
struct ThreadUsage {
  double cpu_ms = 0;
  long minor_faults = 0;
  long waits = 0;
  long preemptions = 0;
};
struct ThreadClock {
  rusage at{};
  ThreadClock() { getrusage(RUSAGE_THREAD, &at); }
  [[nodiscard]] ThreadUsage since() const {
    rusage now{};
    getrusage(RUSAGE_THREAD, &now);
    const auto us = [](const rusage& r) {
      return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 +
             static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    return {(us(now) - us(at)) / 1000.0, now.ru_minflt - at.ru_minflt, now.ru_nvcsw - at.ru_nvcsw,
            now.ru_nivcsw - at.ru_nivcsw};
  }
};

// The timed run's record, on the steady clock: per turn, when its first
// window event or redraw came (after the loop's sleep) and when its update
// ended, and the music's take-over count after that update.
struct Timing {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> starts;
  std::vector<Clock::time_point> ends;
  std::vector<double> updates;  // per turn: milliseconds of the Editor's update (game, audio)
  std::vector<ThreadUsage> update_usage;  // per turn: what the game thread used in that update
  std::vector<std::uint64_t> take_overs;
  std::vector<std::string> notes;  // per turn: what the script did ("" for nothing)
  bool started = false;            // whether this turn's start is taken
};

// Seconds of dive the timed run adds before the pause, and its turns (from
// the dive's first) at which it moves the dive on: to depth 2 with light
// for the pearl pieces, whose third starts the descent to depth 3 (the
// second band); then the next attack's warning, whose arrival 5 s later
// brings the danger song.
constexpr int kTimedDiveTurns = 60 * 22;
constexpr int kTimedDescent = 60 * 4;
constexpr int kTimedAttack = 60 * 11;

// The process's resident memory now (VmRSS) and its peak so far (VmHWM),
// in KiB; 0 where /proc/self/status does not tell.
struct Rss {
  std::uint64_t now_kb = 0;
  std::uint64_t peak_kb = 0;
};
Rss read_rss() {
  Rss rss;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") status >> rss.now_kb;
    if (key == "VmHWM:") status >> rss.peak_kb;
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return rss;
}

double megabytes(std::uint64_t kb) { return static_cast<double>(kb) / 1024.0; }

// The heaps' own account (glibc's mallinfo2, summed over every heap): what
// live blocks hold, what lies free inside the heaps, and what large blocks
// mapped on their own hold, in KiB; zeros outside glibc. Beside VmRSS it
// tells a growing set of live blocks from free space the heaps keep.
struct HeapUse {
  std::uint64_t live_kb = 0;
  std::uint64_t free_kb = 0;
  std::uint64_t mapped_kb = 0;
};
HeapUse read_heaps() {
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  return {(info.uordblks) / 1024, info.fordblks / 1024, info.hblkhd / 1024};
#else
  return {};
#endif
}

// Turns the memory run rests on the title before each dive: long enough for
// the dive's song to fade out (3 s) and the title's to render and settle.
constexpr int kTitleRest = 60 * 10;

// The memory run's state and record.
struct Session {
  bool sound = true;                              // whether an audio device opens
  std::chrono::steady_clock::time_point end;      // no dive starts after it
  int rested = 0;                                 // turns rested on this cycle's title
  int dives = 0;                                  // dives ended so far
  bool ended = false;                             // the quit key has been pushed
  int ended_for = 0;                              // turns since
  std::uint64_t cycle_peak_kb = 0;                // highest VmRSS sampled since the last rest
  std::uint64_t first_title_kb = 0;               // VmRSS on the title before the first dive
  std::vector<std::uint64_t> after_dive_kb;       // VmRSS on the title after each dive
  std::vector<std::uint64_t> dive_peak_kb;        // highest VmRSS sampled in each dive
  const vellumine::text::GlyphAtlas* atlas = nullptr;  // the canvas's, once a frame is drawn

  void sample() { cycle_peak_kb = std::max(cycle_peak_kb, read_rss().now_kb); }
  // The canvas's glyph atlas: its images (each 512 x 512 RGBA) and glyphs.
  void print_atlas() const {
    if (atlas == nullptr) return;
    std::printf("memory: glyph atlas %zu images, %zu glyphs\n", atlas->textures().size(),
                atlas->rendered_glyph_count());
  }
  // The rest's end on the title: its reading, printed at once.
  void on_title() {
    const Rss rss = read_rss();
    if (dives == 0) {
      first_title_kb = rss.now_kb;
      const HeapUse heaps = read_heaps();
      std::printf("memory: title before the first dive %.1f MB (peak so far %.1f MB); heaps: "
                  "live %.1f MB, free %.1f MB, mapped %.1f MB\n",
                  megabytes(rss.now_kb), megabytes(rss.peak_kb), megabytes(heaps.live_kb),
                  megabytes(heaps.free_kb), megabytes(heaps.mapped_kb));
    } else {
      after_dive_kb.push_back(rss.now_kb);
      dive_peak_kb.push_back(cycle_peak_kb);
      const HeapUse heaps = read_heaps();
      std::printf("memory: title after dive %d %.1f MB (%+.1f MB against the first title), dive "
                  "peak %.1f MB, peak so far %.1f MB; heaps: live %.1f MB, free %.1f MB, "
                  "mapped %.1f MB\n",
                  dives, megabytes(rss.now_kb),
                  megabytes(rss.now_kb) - megabytes(first_title_kb), megabytes(cycle_peak_kb),
                  megabytes(rss.peak_kb), megabytes(heaps.live_kb), megabytes(heaps.free_kb),
                  megabytes(heaps.mapped_kb));
    }
    print_atlas();
    std::fflush(stdout);
    cycle_peak_kb = rss.now_kb;
  }
};

std::string screen_name(app::Screen s) {
  switch (s) {
    case app::Screen::Title: return "Title";
    case app::Screen::Prepare: return "Prepare";
    case app::Screen::Playing: return "Playing";
    case app::Screen::Paused: return "Paused";
    case app::Screen::Results: return "Results";
    default: return "other " + std::to_string(static_cast<int>(s));
  }
}

// The application the loop drives: the Editor, plus the script between turns.
struct Drive {
  editor::Editor editor;
  Record* record;
  hearthloop::WindowId window = 0;
  int turn = 0;
  std::optional<std::string> shot_name;  // read back the next frame under this name
  std::optional<RgbaImage> shot;
  std::optional<int> pending_click;  // the water click pushed and not yet handled
  int held = 0;                      // turns the script waited on the title for the music
  std::uintmax_t heard_to = 0;       // capture bytes read for the music so far
  bool heard = false;                // whether they hold a sound
  Timing* timing = nullptr;          // the timed run's record; null in the plain run
  Session* session = nullptr;        // the memory run's; null in the others
  int cycle = 0;                     // the script's turns before this dive's cycle began

  void update(float dt) {
    const ThreadClock usage;
    const auto update_start = Timing::Clock::now();
    editor.update(dt);
    if (timing) {
      timing->updates.push_back(
          std::chrono::duration<double, std::milli>(Timing::Clock::now() - update_start).count());
      timing->update_usage.push_back(usage.since());
    }
    ++turn;
    if (timing) timing->notes.emplace_back();
    script();
    record->turns = turn - held;  // the script's own turns
    if (timing) {
      // A turn with no event and no redraw before its update starts here.
      if (!timing->started) timing->starts.push_back(Timing::Clock::now());
      timing->ends.push_back(Timing::Clock::now());
      timing->take_overs.push_back(editor.audio().music_take_overs());
      timing->started = false;
    }
  }
  // The timed run's turn starts at its first window event or redraw.
  void turn_started() {
    if (!timing || timing->started) return;
    timing->starts.push_back(Timing::Clock::now());
    timing->started = true;
  }
  void render(vellumine::Canvas& canvas) {
    turn_started();
    if (session) session->atlas = &canvas.text().glyph_atlas();
    editor.render(canvas);
  }
  void present(vellumine::Canvas& canvas, hearthloop::WindowData& data) {
    // The timed run reads no frame back: a readback would lengthen its turn.
    if (timing) shot_name.reset();
    ReadbackWindow real(data, canvas, shot_name ? &shot : nullptr);
    editor.present_on(canvas, real);
    if (!record->written.contains("first video frame")) mark("first video frame");
    if (shot_name && shot) {
      if (*shot_name == "dive-clicks" && app().dive) {
        for (const auto& pellet : app().dive->tank.pellets) record->pellets.push_back(pixel_of({pellet.position.x, pellet.position.y}));
      }
      record->frames[*shot_name] = std::move(*shot);
      shot.reset();
      shot_name.reset();
    }
  }
  void input(hearthloop::WindowId id, const hearthloop::WindowEvent& event,
             hearthloop::ActiveEventLoop& loop, std::monostate& user, editor::Editor::Windows& windows) {
    turn_started();
    window = id;
    // The press of a water click: its sound starts from here on, the
    // refusal at once and a dropped pellet's plop in this turn's update, so
    // the device's count now is where it may start at the earliest, however
    // long the turns around it take on a slow machine.
    if (const auto* mouse = std::get_if<hearthloop::MouseInput>(&event);
        mouse && mouse->pressed && pending_click) {
      mark("click " + std::to_string(*pending_click));
      pending_click.reset();
    }
    editor.input(id, event, loop, user, windows);
  }


  app::App& app() { return editor.app(); }
  void note() { record->screens.push_back(screen_name(app().screen)); }
  // Names what the script did this turn in the timed run's record.
  void tell(const std::string& what) {
    if (timing) timing->notes.back() += (timing->notes.back().empty() ? "" : ", ") + what;
  }
  void mark(const std::string& name) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(record->capture, error);
    record->written[name] = error ? 0 : static_cast<std::size_t>(bytes / kFrameBytes);
  }
  // Whether the device has written any sound yet, reading on from where
  // the last call stopped.
  bool sounded() {
    if (heard) return true;
    std::ifstream in(record->capture, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(heard_to));
    float sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
      heard_to += sizeof sample;
      if (sample != 0) return heard = true;
    }
    return false;
  }

  // The first jelly of the screen doing `kind`, as a window pixel.
  std::optional<std::pair<int, int>> jelly(app::ActionKind kind) {
    for (const auto& j : app().jellies()) {
      if (j.action.kind == kind) return pixel_of(j.centre);
    }
    return std::nullopt;
  }

  // An affordable shop lantern's centre, found by its hit box.
  std::optional<std::pair<int, int>> lantern() {
    const game::Dive& dive = *app().dive;
    for (float y = -350; y < -200; y += 4) {
      for (float x = -630; x < 630; x += 4) {
        const auto item = ui::hud::Hud::lantern_at(dive, {x, y});
        if (!item) continue;
        const auto price = dive.price(*item);
        if (dive.is_available(*item) && price && *price <= dive.light) return pixel_of({x + 30, y + 40});
      }
    }
    return std::nullopt;
  }

  // Everything happens at a turn number (60 per second). Keys and clicks go
  // into SDL's queue and reach the Editor in the next turn's events.
  void script() {
    // The title's music must sound before the dive key; its first song is
    // built on the music's worker, which a busy machine slows. The script
    // waits for it on the title, within a scaled bound, and then goes on
    // from the same step.
    static const int kMostHeld = static_cast<int>(600 * base::testing::time_scale());
    if (session) {
      if (session->ended) {
        // As below: a run whose quit key got lost still ends.
        if (++session->ended_for == 200) push_quit();
        return;
      }
      if (turn % 60 == 0) session->sample();
    }
    const bool silent = session && !session->sound;
    if (turn - held - cycle == 24 && !silent && !sounded() && held < kMostHeld) {
      ++held;
      return;
    }
    // The memory run rests on the title before each dive, reads the memory
    // at the rest's end and quits there once its time is up.
    if (session && turn - held - cycle == 24 && session->rested < kTitleRest) {
      ++held;
      if (++session->rested == kTitleRest) {
        session->on_title();
        if (std::chrono::steady_clock::now() >= session->end) {
          session->ended = true;
          push_key(window, SDLK_ESCAPE);  // quit
        }
      }
      return;
    }
    const int at = turn - held - cycle;
    constexpr int kDive = 36;    // first turn in the dive
    constexpr int kShop = kDive + 4;
    constexpr int kClicks = 6;   // water clicks
    constexpr int kApart = 16;   // turns between clicks
    const int kPause = kShop + 10 + kApart * kClicks + (timing ? kTimedDiveTurns : 0);
    if (timing) timed(at - kDive);
    switch (at) {
      case 1: SDL_SetWindowSize(SDL_GetWindowFromID(window), kWidth, kHeight); break;
      case 20: shot_name = "title"; break;
      case 24: note(); mark("dive key"); push_key(window, SDLK_RETURN); break;  // Dive
      case 30: note(); push_key(window, SDLK_RETURN); break;  // Descend
      case kDive: note(); mark("dive"); shot_name = "dive-start"; break;
      case kShop:
        if (auto at = lantern()) {
          record->light_before_purchase = app().dive->light;
          push_click(window, at->first, at->second);
          record->bought = true;
        }
        break;
      case kShop + 2: record->light_after_purchase = app().dive->light; break;
      default: break;
    }
    // Its turn depends on the timed run's longer dive.
    if (at == kPause) {
      mark("pause");
      push_key(window, SDLK_SPACE);
    } else if (at == kPause + 2) {
      note();
      shot_name = "paused";
    } else if (at == kPause + 6) {
      push_key(window, SDLK_SPACE);
    } else if (at == kPause + 8) {
      note();
    } else if (at == kPause + 10) {
      push_key(window, SDLK_p);
    } else if (at == kPause + 14) {
      note();
      tell("surface");
      if (auto at = jelly(app::ActionKind::Surface)) push_click(window, at->first, at->second);
    } else if (at == kPause + 18) {
      note();
      shot_name = "results";
    } else if (at == kPause + 22) {
      push_key(window, SDLK_ESCAPE);  // Results -> Title
    } else if (at == kPause + 26) {
      note();
    } else if (at == kPause + 30 && session) {
      // Back on the title: the next cycle's rest starts with the next turn.
      ++session->dives;
      session->rested = 0;
      cycle = turn - held - 23;
      timed_landed = timed_warned = timed_arrived = false;
    } else if (at == kPause + 30) {
      mark("quit");
      push_key(window, SDLK_ESCAPE);  // quit
    } else if (at == kPause + 200) {
      push_quit();
    }
    const int first_click = kShop + 10;
    if (at >= first_click && at < first_click + kApart * kClicks &&
        (at - first_click) % kApart == 0) {
      // Spread over the middle of the water, clear of the shop row.
      const int i = (at - first_click) / kApart;
      const int x = (240 + (i * 157) % 800) / 2;
      const int y = (330 + (i * 53) % 200) / 2;
      record->clicks.emplace_back(x, y);
      pending_click = i;
      push_click(window, x, y);
      if (i == kClicks - 1) shot_name = "dive-clicks";
    }
  }

  // The timed run's moves at `in` turns into the dive (see kTimedDescent).
  void timed(int in) {
    if (!app().dive) return;
    game::Dive& dive = *app().dive;
    if (in == 0) tell("dive");
    if (in == kTimedDescent) {
      dive.depth = 2;
      dive.light = 1'000'000;
      for (int i = 0; i < 3; ++i) (void)dive.buy(game::ShopItem::PearlPiece);
      tell(dive.phase == game::DivePhase::Descending ? "descent" : "no descent");
    }
    if (in > kTimedDescent && dive.phase == game::DivePhase::Play && dive.depth == 3 &&
        !timed_landed) {
      timed_landed = true;
      tell("band " + std::to_string(dive.band().value));
    }
    if (in == kTimedAttack) {
      dive.next_attack_timer = 0;
      tell("attack due");
    }
    if (in > kTimedAttack && dive.attack_warning && !timed_warned) {
      timed_warned = true;
      tell("warning");
    }
    if (in > kTimedAttack && dive.attack_underway && !timed_arrived) {
      timed_arrived = true;
      tell("arrival");
    }
  }
  bool timed_landed = false;   // the descent reached the second band
  bool timed_warned = false;   // the attack was announced
  bool timed_arrived = false;  // the attack arrived
};

// The brightest channel sum in a box around a pixel.
int brightest(const RgbaImage& image, int cx, int cy, int half) {
  int best = 0;
  for (int y = std::max(0, cy - half); y < std::min<int>(image.height, cy + half); ++y) {
    for (int x = std::max(0, cx - half); x < std::min<int>(image.width, cx + half); ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
      best = std::max(best, image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2]);
    }
  }
  return best;
}

// The brightest channel sum over a rectangle.
int brightest_in(const RgbaImage& image, int x0, int y0, int x1, int y1) {
  int best = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
      best = std::max(best, image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2]);
    }
  }
  return best;
}

// The mean channel sum over a rectangle.
double mean_sum(const RgbaImage& image, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
      sum += image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2];
    }
  }
  return sum / ((x1 - x0) * (y1 - y0));
}

// The share of pixels in a rectangle whose channel sums differ by more than
// `threshold` between two frames of one size.
double changed_share(const RgbaImage& a, const RgbaImage& b, int x0, int y0, int x1, int y1,
                     int threshold) {
  int changed = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 4;
      const int sa = a.pixels[i] + a.pixels[i + 1] + a.pixels[i + 2];
      const int sb = b.pixels[i] + b.pixels[i + 1] + b.pixels[i + 2];
      changed += std::abs(sa - sb) > threshold;
    }
  }
  return static_cast<double>(changed) / ((x1 - x0) * (y1 - y0));
}

// The left channel of a disk capture (both carry the same mono mix).
std::vector<float> left_channel(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<float> left;
  float frame[2] = {};
  while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
  return left;
}

// The largest magnitude among samples [from, to), clipped to the capture.
float peak_in(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  float peak = 0;
  for (std::size_t i = from; i < std::min(to, samples.size()); ++i) {
    peak = std::max(peak, std::fabs(samples[i]));
  }
  return peak;
}

// How many frames after `from` the first sample above `level` lies; -1 when
// none does.
std::ptrdiff_t first_above(const std::vector<float>& samples, std::size_t from, float level) {
  for (std::size_t i = from; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > level) return static_cast<std::ptrdiff_t>(i - from);
  }
  return -1;
}

// Plays the script in the real window on the app loop, with the sound on
// SDL's disk driver into `out`/audio.raw; the timed run when `timing` is set,
// the memory run when `session` is too (with no audio device unless its
// `sound` is set).
void play(Record& record, std::vector<game::profile::Profile>& saves, Timing* timing,
          const std::filesystem::path& out, Session* session = nullptr) {
  auto loop = hearthloop::EventLoop::create();
  ASSERT_TRUE(loop) << loop.error();
  editor::Editor::Parts parts;
  parts.seed = 1234;
  parts.write = [&saves](const game::profile::Profile& p) { saves.push_back(p); };
  parts.save_mode = editor::SaveWriter::Mode::Inline;
  // The real front on SDL's disk driver: the device writes what it plays
  // to a file, at the device's own pace.
  std::filesystem::create_directories(out);
  const std::filesystem::path capture = out / "audio.raw";
  record.capture = capture;
  std::filesystem::remove(capture);
  // Effects at full and the music slider at half (a tenth of its gain), so
  // that a pellet's plop (about 0.07 here) stands clear of the music, which
  // peaks below 0.01.
  parts.profile.music = 0.5f;
  parts.profile.effects = 1.0f;
  // A driver SDL does not have opens no device: the game runs without sound.
  ::setenv("SDL_AUDIODRIVER", session && !session->sound ? "no-such-driver" : "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  // The disk device paces itself at a buffer per buffer's length of wall
  // time; on a slow or busy machine (a larger time scale) it plays that much
  // slower, so that the music's worker keeps ahead of it as it would of a
  // real device on a machine fit to play the game. Everything the test
  // measures is counted in the device's frames.
  const auto buffer_ms = sonorel::system::fixed_buffer_frames(kRate) * 1000.0 / kRate;
  const std::string device_delay =
      std::to_string(static_cast<int>(std::ceil(buffer_ms * base::testing::time_scale())));
  ::setenv("SDL_DISKAUDIODELAY", device_delay.c_str(), 1);
  parts.audio = editor::synthesised_audio(parts.profile.master, parts.profile.music,
                                          parts.profile.effects);
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("SDL_DISKAUDIOFILE");
  ::unsetenv("SDL_DISKAUDIODELAY");
  Drive drive{editor::Editor(std::move(parts)), &record, 0, 0, std::nullopt, std::nullopt,
              std::nullopt};
  drive.timing = timing;
  drive.session = session;
  hearthloop::run<vellumine::Canvas>(std::move(drive), *loop, 60, editor::create_windows);
}

// How long after the first video frame the title's music first sounded, in
// seconds of the device's own output; none when it never did.
std::optional<double> title_music_delay(Record& record, const std::vector<float>& left) {
  const std::size_t shown = record.written["first video frame"];
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (left[i] != 0) {
      return (static_cast<double>(i) - static_cast<double>(shown)) / static_cast<double>(kRate);
    }
  }
  return std::nullopt;
}

// Prints the title's music delay for the run's report.
void report_title_music(Record& record, const std::vector<float>& left) {
  if (const auto delay = title_music_delay(record, left)) {
    std::printf("title: first music frame %.3f s after the first video frame\n", *delay);
  } else {
    std::printf("title: no music frame\n");
  }
}

TEST(WindowDrive, PlaysFromTheTitleThroughADiveAndBack) {
  Record record;
  std::vector<game::profile::Profile> saves;
  const std::filesystem::path out = png::test_output_dir() / "window_drive";
  play(record, saves, nullptr, out);
  if (HasFatalFailure()) return;
  const std::filesystem::path& capture = record.capture;

  for (const auto& [name, frame] : record.frames) {
    EXPECT_TRUE(png::write_png(out / (name + ".png"), frame)) << name;
  }
  const std::vector<std::string> screens = {"Title", "Prepare", "Playing", "Paused",
                                            "Playing", "Paused", "Results", "Title"};
  EXPECT_EQ(record.screens, screens);
  EXPECT_LT(record.turns, 200) << "Escape on the title did not end the run";

  for (const char* name : {"title", "dive-start", "dive-clicks", "paused", "results"}) {
    ASSERT_TRUE(record.frames.contains(name)) << name;
    EXPECT_EQ(record.frames[name].width, static_cast<std::size_t>(kWidth));
    EXPECT_EQ(record.frames[name].height, static_cast<std::size_t>(kHeight));
  }
  // The title shows the tank under a dark sky: the band above the surface
  // (scene y < -250) is darker than the water below it.
  const RgbaImage& title = record.frames["title"];
  EXPECT_LT(mean_sum(title, 0, 0, kWidth, 40), mean_sum(title, 0, 80, kWidth, 160));
  // In the dive the HUD row (lanterns with their prices, the light counter)
  // lights the dark sky band above the surface; on the title it stays dark.
  const RgbaImage& dive = record.frames["dive-clicks"];
  EXPECT_GT(changed_share(dive, title, 0, 0, kWidth, 55, 90), 0.05);
  EXPECT_GT(brightest_in(dive, 0, 0, kWidth, 55), 600);
  EXPECT_LT(brightest_in(title, 0, 0, kWidth, 55), 400);
  // Pellets shine where they are, brighter than the same spots before the
  // first click.
  const RgbaImage& before = record.frames["dive-start"];
  ASSERT_FALSE(record.pellets.empty());
  for (const auto& [x, y] : record.pellets) {
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    EXPECT_GT(brightest(dive, x, y, 8), brightest(before, x, y, 8) + 60);
  }
  // Each pellet sinks from where a click dropped it.
  for (const auto& [px, py] : record.pellets) {
    const bool below_a_click = std::ranges::any_of(record.clicks, [&](const std::pair<int, int>& c) {
      return std::abs(px - c.first) <= 8 && py >= c.second - 2 && py <= c.second + 80;
    });
    EXPECT_TRUE(below_a_click) << px << ", " << py << " " << ::testing::PrintToString(record.clicks);
  }
  EXPECT_TRUE(record.bought);
  EXPECT_LT(record.light_after_purchase, record.light_before_purchase);
  // The dive's end and the quit each saved the profile.
  ASSERT_FALSE(saves.empty());
  EXPECT_EQ(saves.back().dives, 1u);

  // The sound: the device wrote the whole run, never beyond full scale.
  const std::vector<float> left = left_channel(capture);
  report_title_music(record, left);
  ASSERT_GE(left.size(), record.written["quit"]);
  ASSERT_GT(record.written["dive key"], 0u);
  EXPECT_TRUE(std::ranges::all_of(left, [](float s) { return std::isfinite(s); }));
  EXPECT_LE(peak_in(left, 0, left.size()), 1.0f);
  // On the title, before the first key, only the menu music can sound.
  EXPECT_GT(peak_in(left, 0, record.written["dive key"]), 0.0f);
  // From there on music plays without a break, through the dive, the pause
  // and back on the title: no quarter second falls silent (the mix of
  // nothing is exactly 0).
  for (std::size_t at = record.written["dive key"]; at + kRate / 4 <= record.written["quit"];
       at += kRate / 4) {
    SCOPED_TRACE(at);
    EXPECT_GT(peak_in(left, at, at + kRate / 4), 1e-5f);
  }
  // Each click in the water sounds above the music within a quarter second
  // of audio from the turn that handles its press, counted in the device's
  // frames: the first drops the one pellet the water takes, with its plop,
  // the others are refused while it is there. The device plays on at its
  // own pace however long a turn takes, so wall time (or a count taken a
  // turn earlier) would measure the machine.
  for (int i = 0; i < static_cast<int>(record.clicks.size()); ++i) {
    SCOPED_TRACE("click " + std::to_string(i));
    ASSERT_TRUE(record.written.contains("click " + std::to_string(i)));
    const std::size_t at = record.written["click " + std::to_string(i)];
    EXPECT_GT(peak_in(left, at, at + kRate / 4), 0.05f)
        << "the first louder sample lies " << first_above(left, at, 0.05f) << " frames on";
  }
}

// Milliseconds between two steady clock points.
double ms(Timing::Clock::time_point from, Timing::Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The middle value of a copy (the upper middle for an even count); 0 when empty.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::ranges::nth_element(values, middle);
  return *middle;
}

// The timed run: a dive whose music takes over from the menu, then from
// band 0 to band 1 after a descent, then to the warning and the danger
// songs of an attack, and back to the menu on the title. A turn's length is
// the time from one update's end to the next (what the loop's fixed period
// gives, 16.7 ms when the turn's work fits); its work is the part before
// the loop's sleep, from its first event or redraw to its update's end. It
// prints the median turn of the run and, for each take-over, the longest
// turn whose start lies within 2 s after it, and writes every turn to
// turns.csv. Nothing here is asserted but that the run played.
TEST(WindowDrive, DISABLED_TimesTurnsAroundMusicChanges) {
  Record record;
  Timing timing;
  std::vector<game::profile::Profile> saves;
  const std::filesystem::path out = png::test_output_dir() / "window_drive_timed";
  play(record, saves, &timing, out);
  if (HasFatalFailure()) return;
  // The last turn's events end the run before its update.
  ASSERT_GE(timing.starts.size(), timing.ends.size());
  timing.starts.resize(timing.ends.size());
  const std::size_t count = timing.ends.size();
  // The first turns make the window and load the fonts.
  constexpr std::size_t kSettled = 20;
  ASSERT_GT(count, kSettled + 1);
  std::vector<double> length(count, 0);
  std::vector<double> work(count, 0);
  for (std::size_t i = 1; i < count; ++i) {
    length[i] = ms(timing.ends[i - 1], timing.ends[i]);
    work[i] = ms(timing.starts[i], timing.ends[i]);
  }
  const std::vector<double> settled_length(length.begin() + kSettled, length.end());
  const std::vector<double> settled_work(work.begin() + kSettled, work.end());
  const double median_length = median(settled_length);
  const double median_work = median(settled_work);
  const auto longest = std::ranges::max_element(settled_length) - settled_length.begin();
  std::printf("turns %zu (from turn %zu): median turn %.2f ms (work %.2f ms); longest %.2f ms at turn %zu\n",
              count - kSettled, kSettled, median_length, median_work,
              settled_length[static_cast<std::size_t>(longest)],
              static_cast<std::size_t>(longest) + kSettled);

  std::ofstream csv(out / "turns.csv");
  csv << "turn,length_ms,work_ms,update_ms,update_cpu_ms,update_faults,update_waits,"
         "update_preemptions,take_overs,note\n";
  for (std::size_t i = 0; i < count; ++i) {
    const ThreadUsage& u = timing.update_usage[i];
    csv << i << ',' << length[i] << ',' << work[i] << ',' << timing.updates[i] << ',' << u.cpu_ms
        << ',' << u.minor_faults << ',' << u.waits << ',' << u.preemptions << ','
        << timing.take_overs[i] << ',' << timing.notes[i] << '\n';
  }

  std::string last_note;
  for (std::size_t i = 0; i < count; ++i) {
    if (!timing.notes[i].empty()) last_note = timing.notes[i] + " at turn " + std::to_string(i);
    const std::uint64_t before = i == 0 ? 0 : timing.take_overs[i - 1];
    if (timing.take_overs[i] == before) continue;
    const auto until = timing.ends[i] + std::chrono::seconds(2);
    std::size_t worst = i;
    std::size_t worst_work = i;
    for (std::size_t j = i; j < count && (j == i || timing.starts[j] < until); ++j) {
      if (length[j] > length[worst]) worst = j;
      if (work[j] > work[worst_work]) worst_work = j;
    }
    std::printf(
        "take-over %llu at turn %zu (last move: %s): longest turn within 2 s %.2f ms at turn %zu "
        "(%.2fx median), longest work %.2f ms at turn %zu (%.2fx median work); its update %.2f ms "
        "(CPU %.2f ms, %ld minor faults, %ld waits, %ld preemptions)%s\n",
        static_cast<unsigned long long>(timing.take_overs[i]), i,
        last_note.empty() ? "none" : last_note.c_str(), length[worst], worst,
        length[worst] / median_length, work[worst_work], worst_work,
        work[worst_work] / median_work, timing.updates[i], timing.update_usage[i].cpu_ms,
        timing.update_usage[i].minor_faults, timing.update_usage[i].waits,
        timing.update_usage[i].preemptions, i < kSettled ? " [start-up turns]" : "");
  }
  report_title_music(record, left_channel(record.capture));
  // The run played its script to the end.
  const std::vector<std::string> screens = {"Title", "Prepare", "Playing", "Paused",
                                            "Playing", "Paused", "Results", "Title"};
  EXPECT_EQ(record.screens, screens);
}

// The memory run (see the file's head): dives until MURK_DRIVE_MINUTES
// minutes (15 by default) have passed, then a summary of its readings.
// Nothing is asserted but that it dived.
void measure_memory(bool sound, const std::string& name) {
  Record record;
  Timing timing;
  std::vector<game::profile::Profile> saves;
  Session session;
  session.sound = sound;
  double minutes = 15;
  if (const char* text = std::getenv("MURK_DRIVE_MINUTES")) minutes = std::strtod(text, nullptr);
  session.end = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double, std::ratio<60>>(minutes));
  play(record, saves, &timing, png::test_output_dir() / name, &session);
  if (::testing::Test::HasFatalFailure()) return;
  const Rss end = read_rss();
  const auto& after = session.after_dive_kb;
  const std::uint64_t highest_after = after.empty() ? 0 : *std::ranges::max_element(after);
  const std::uint64_t highest_dive =
      session.dive_peak_kb.empty() ? 0 : *std::ranges::max_element(session.dive_peak_kb);
  std::printf("memory (%s): %d dives in %.1f min; title before the first dive %.1f MB; title "
              "after a dive at most %.1f MB (%+.1f MB), after the last %.1f MB; highest VmRSS in a "
              "dive %.1f MB; peak (VmHWM) %.1f MB; take-overs %llu\n",
              sound ? "sound" : "no sound", session.dives, minutes,
              megabytes(session.first_title_kb), megabytes(highest_after),
              megabytes(highest_after) - megabytes(session.first_title_kb),
              after.empty() ? 0.0 : megabytes(after.back()), megabytes(highest_dive),
              megabytes(end.peak_kb),
              static_cast<unsigned long long>(timing.take_overs.empty() ? 0 : timing.take_overs.back()));
  EXPECT_GT(session.dives, 0);
  EXPECT_TRUE(session.ended) << "the run ended before its time was up";
}

TEST(WindowDrive, DISABLED_MeasuresMemoryOverDives) { measure_memory(true, "window_drive_memory"); }

TEST(WindowDrive, DISABLED_MeasuresMemoryOverDivesWithoutSound) {
  measure_memory(false, "window_drive_memory_silent");
}

}  // namespace
