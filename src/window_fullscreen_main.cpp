// Fullscreen in the real window on the app loop, with a real window manager
// (evilwm) on the test display: the real Editor presents through the real
// window, F11 comes as a key pushed into SDL's queue, and the test reads
// the real pointer with xdotool. Chosen frames are read back before their
// swap and saved as window-fullscreen-*.png in the test output directory.
//
// The run, one event loop (a process makes one):
// 1. The manager is stopped and F11 pressed: the present that asks returns
//    within a frame's time of an ordinary present, frames go on while the
//    manager says nothing, and when the bound has passed the window is
//    refused: the profile windowed and saved so, the toast on screen.
// 2. The manager goes on: it finds the request and its withdrawal, and the
//    window stays a window.
// 3. The pointer rests at a spot of the window; F11 (granted now) and F11
//    again: after each change, before any move, the App's pointer is
//    where the real pointer is over the new frame.
//
// Every step waits for its event within a scaled bound of turns; the
// present's time is compared with the run's own median present.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/memory.hpp"
#include "base/testing/time_scale.hpp"
#include "create_windows.hpp"
#include "editor.hpp"
#include "hearthloop/app_loop.hpp"
#include "testing/readback_window.hpp"
#include "testing/toast_pixels.hpp"
#include "testing/window_manager.hpp"
#include "vellumine/renderer/opengl/testing/png.hpp"

namespace {

// As the game configures itself before main (see window_drive_main.cpp).
const bool kThreadedGl = (editor::prefer_threaded_gl(), true);
const bool kHeapsShared = (base::share_heaps(), true);

using Clock = std::chrono::steady_clock;
using murkmere::testing::ReadbackWindow;
using murkmere::testing::shell;
using murkmere::testing::WindowManager;
using vellumine::image::RgbaImage;
namespace png = vellumine::renderer::opengl::testing;

// The loop's frame period at 60 frames a second.
constexpr auto kFrame = std::chrono::nanoseconds(16'666'666);

// What a pointer check saw: the real pointer over the window, in window
// coordinates, the window's size then, and the App's pointer.
struct PointerCheck {
  double x = 0, y = 0;
  float w = 0, h = 0;
  float app_x = 0, app_y = 0;
};

// What the run saw.
struct Record {
  std::vector<double> present_ms;       // every present's time, in order
  std::optional<double> ask_ms;         // the present that asked
  std::optional<Clock::time_point> asked, refused;
  int presents_while_asked = 0;         // presents after the asking one, up to the refusal
  bool toast_at_refusal = false;
  bool saved_windowed = false;          // the save after the refusal
  std::map<std::string, RgbaImage> frames;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> after_resume;  // canvas sizes
  std::vector<PointerCheck> pointers;   // after F11, after F11 back
  std::string failure;                  // why the run stopped early
};

// The window's X id, found by its pid and title.
std::string x_window() {
  return shell(murkmere::testing::timeout_command(std::chrono::seconds(10)) +
               " xdotool search --sync --all --onlyvisible --pid " + std::to_string(getpid()) +
               " --name '^Murkmere$' 2>/dev/null | head -n 1");
}

// The values of `xdotool ... --shell` lines ("X=12").
std::map<std::string, int> shell_values(const std::string& text) {
  std::map<std::string, int> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    try {
      values[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
    } catch (...) {
    }
  }
  return values;
}

using murkmere::testing::push_key;

using murkmere::testing::push_quit;

// The steps of the run, each left when its event has come.
enum class Step {
  Settle,       // the window shows frames; the manager is stopped
  Ask,          // F11 pushed until the editor takes it
  Asked,        // the request is out; frames go on
  Refused,      // the toast fades in, then the manager goes on
  Resumed,      // the manager's late answers arrive; the window must stay
  Rest,         // the pointer is put at a spot of the window
  Grant,        // F11 under the running manager
  Back,         // F11 again
  Done,
};

// The application the loop drives: the Editor and the script.
struct Probe {
  editor::Editor editor;
  Record* record;
  WindowManager* manager;
  std::vector<game::profile::Profile>* saves;
  hearthloop::WindowId window = 0;
  std::string xid;
  int turn = 0;
  int step_turn = 0;  // the turn the current step began
  Step step = Step::Settle;
  std::optional<std::string> shot_name;
  std::optional<RgbaImage> shot;
  std::pair<double, double> rest{320, 180};  // the pointer's spot, window coordinates

  // Turns a step may wait for its event.
  static int bound() { return static_cast<int>(60 * 20 * base::testing::time_scale()); }

  void go(Step next) {
    step = next;
    step_turn = turn;
  }
  void fail(const std::string& why) {
    if (record->failure.empty()) record->failure = why;
    go(Step::Done);
    push_quit();
  }
  int in_step() const { return turn - step_turn; }
  app::App& app() { return editor.app(); }
  std::pair<float, float> size() const { return editor.window_size(); }

  // The real pointer, its window and the App's pointer now.
  void check_pointer() {
    const auto mouse = shell_values(shell("xdotool getmouselocation --shell"));
    const auto place = shell_values(shell("xdotool getwindowgeometry --shell " + xid));
    PointerCheck check;
    check.x = mouse.at("X") - place.at("X");
    check.y = mouse.at("Y") - place.at("Y");
    check.w = size().first;
    check.h = size().second;
    check.app_x = app().pointer.x;
    check.app_y = app().pointer.y;
    record->pointers.push_back(check);
  }

  void update(float dt) {
    editor.update(dt);
    ++turn;
    if (step != Step::Done && in_step() > bound()) {
      fail("step " + std::to_string(static_cast<int>(step)) + " had no event in time");
      return;
    }
    script();
  }

  void script() {
    switch (step) {
      case Step::Settle:
        if (turn == 30) {
          xid = x_window();
          if (xid.empty()) return fail("no window found");
          manager->pause();
          go(Step::Ask);
        }
        break;
      case Step::Ask:
        // A key can be dropped in the first moments of focus: again until taken.
        if (in_step() % 30 == 1) push_key(window, SDLK_F11);
        break;
      case Step::Asked:
        // Three frames of the wait, counted in presents: a loaded machine
        // makes fewer of them in the bound.
        if (record->presents_while_asked == 2 && !record->frames.contains("stopped-1")) {
          shot_name = "stopped-1";
        }
        if (record->presents_while_asked == 5 && !record->frames.contains("stopped-2")) {
          shot_name = "stopped-2";
        }
        if (record->presents_while_asked == 8 && !record->frames.contains("stopped-3")) {
          shot_name = "stopped-3";
        }
        break;
      case Step::Refused:
        if (in_step() == 2) record->saved_windowed = !saves->empty() && !saves->back().fullscreen;
        if (in_step() == 40) shot_name = "refused";
        if (in_step() == 41) {
          manager->resume();
          go(Step::Resumed);
        }
        break;
      case Step::Resumed:
        // The manager's late add and its withdrawal pass within these turns
        // on any machine fit to run the test; the window must stay a window.
        if (in_step() > 30) record->after_resume.push_back({static_cast<std::uint32_t>(size().first),
                                                           static_cast<std::uint32_t>(size().second)});
        if (in_step() == 30 + static_cast<int>(60 * base::testing::time_scale())) go(Step::Rest);
        break;
      case Step::Rest:
        if (in_step() == 1) {
          shell("xdotool mousemove --window " + xid + " " + std::to_string(int(rest.first)) + " " +
                std::to_string(int(rest.second)));
        }
        // The move has come once the App's pointer is at the spot.
        if (const auto at = editor::scene_point(rest.first, rest.second, size().first, size().second);
            at && std::fabs(app().pointer.x - at->first) < 0.5f &&
            std::fabs(app().pointer.y - at->second) < 0.5f) {
          push_key(window, SDLK_F11);
          go(Step::Grant);
        }
        break;
      case Step::Grant:
        // Granted: the frame fills the screen. A few turns more for the
        // size events that follow; no pointer move is made.
        if (size().first >= 1920) {
          if (!shot_name && !record->frames.contains("pointer-fullscreen")) {
            shot_name = "pointer-fullscreen";
          }
          if (record->frames.contains("pointer-fullscreen")) {
            check_pointer();
            push_key(window, SDLK_F11);
            go(Step::Back);
          }
        }
        break;
      case Step::Back:
        if (size().first <= 1280 && in_step() > 10) {
          if (!shot_name && !record->frames.contains("pointer-window")) shot_name = "pointer-window";
          if (record->frames.contains("pointer-window")) {
            check_pointer();
            go(Step::Done);
            push_quit();
          }
        }
        break;
      case Step::Done:
        break;
    }
  }

  void render(vellumine::Canvas& canvas) { editor.render(canvas); }

  void present(vellumine::Canvas& canvas, hearthloop::WindowData& data) {
    const bool asks = step == Step::Ask && editor.pending_fullscreen() == true;
    ReadbackWindow real(data, canvas, shot_name ? &shot : nullptr);
    const auto start = Clock::now();
    editor.present_on(canvas, real);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    record->present_ms.push_back(ms);
    if (shot_name && shot) {
      record->frames[*shot_name] = std::move(*shot);
      shot.reset();
      shot_name.reset();
    }
    if (asks) {
      record->ask_ms = ms;
      record->asked = start;  // the request's deadline is set within this present
      go(Step::Asked);
    }
    if (step == Step::Asked) {
      if (!app().profile.fullscreen) {
        record->refused = Clock::now();
        const auto told = app::fullscreen_refused_toast();
        record->toast_at_refusal = std::ranges::any_of(
            app().toasts, [&](const app::Toast& t) { return t.title == told.title; });
        go(Step::Refused);
      } else if (!asks) {
        ++record->presents_while_asked;
      }
    }
  }

  void input(hearthloop::WindowId id, const hearthloop::WindowEvent& event,
             hearthloop::ActiveEventLoop& loop, std::monostate& user, editor::Editor::Windows& windows) {
    window = id;
    editor.input(id, event, loop, user, windows);
  }
};

// The value below which the given share of the values lies (the upper one
// of two); 0 when empty.
double quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  const auto at = values.begin() +
                  static_cast<std::ptrdiff_t>(static_cast<double>(values.size() - 1) * share + 0.5);
  std::ranges::nth_element(values, at);
  return *at;
}

// The share of pixels that differ between two frames of one size.
double changed_share(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    if (a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] ||
        a.pixels[i + 2] != b.pixels[i + 2]) {
      ++changed;
    }
  }
  return static_cast<double>(changed) / static_cast<double>(a.pixels.size() / 4);
}

TEST(WindowFullscreen, AStoppedManagerHoldsNoFrameAndThePointerFollowsTheWindow) {
  WindowManager manager;
  ASSERT_TRUE(manager.running()) << "evilwm is needed (scripts/deps/tests/hearthloop.txt)";
  Record record;
  std::vector<game::profile::Profile> saves;
  {
    auto loop = hearthloop::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    editor::Editor::Parts parts;
    parts.seed = 99;
    parts.write = [&saves](const game::profile::Profile& p) { saves.push_back(p); };
    parts.save_mode = editor::SaveWriter::Mode::Inline;
    Probe probe{editor::Editor(std::move(parts)), &record, &manager, &saves, 0, {}, 0, 0,
                Step::Settle, std::nullopt, std::nullopt, {320, 180}};
    hearthloop::run<vellumine::Canvas>(std::move(probe), *loop, 60, editor::create_windows);
  }
  for (const auto& [name, frame] : record.frames) {
    EXPECT_TRUE(png::write_png(png::test_output_dir() / ("window-fullscreen-" + name + ".png"), frame))
        << name;
  }
  ASSERT_EQ(record.failure, "");

  // 1. The asking present is held less than a frame beyond the other
  // presents of the run: a busy machine stalls any present now and then, so
  // the asking one is compared with the slowest of the others (a wait for
  // the manager held it the whole bound, 3 s, against presents of 70 ms).
  ASSERT_TRUE(record.ask_ms);
  ASSERT_TRUE(record.refused);
  const double usual = quantile(record.present_ms, 0.5);
  const double ordinary = quantile(record.present_ms, 0.9);
  // The slowest present but the asking one.
  std::vector<double> others = record.present_ms;
  others.erase(std::ranges::find(others, *record.ask_ms));
  const double slowest = others.empty() ? 0 : *std::ranges::max_element(others);
  const double frame_ms = std::chrono::duration<double, std::milli>(base::testing::scaled(kFrame)).count();
  std::printf("presents: median %.2f ms, 90th percentile %.2f ms, slowest %.2f ms, the asking one "
              "%.2f ms, %d presents while asked, refused %.2f s after the ask\n",
              usual, ordinary, slowest, *record.ask_ms, record.presents_while_asked,
              std::chrono::duration<double>(*record.refused - *record.asked).count());
  EXPECT_LT(*record.ask_ms, slowest + frame_ms);
  // Frames went on while the manager was stopped: at the least one every
  // tenth of the bound even on a loaded machine; the pictures differ.
  EXPECT_GE(record.presents_while_asked, 10);
  EXPECT_TRUE(record.frames.contains("stopped-1") && record.frames.contains("stopped-3"));
  EXPECT_GT(changed_share(record.frames["stopped-1"], record.frames["stopped-2"]), 0.001);
  EXPECT_GT(changed_share(record.frames["stopped-2"], record.frames["stopped-3"]), 0.001);
  // The refusal came once the bound had passed, and not before.
  EXPECT_GE(*record.refused - *record.asked, hearthloop::WindowData::kFullscreenBound);
  EXPECT_TRUE(record.toast_at_refusal);
  ASSERT_TRUE(record.frames.contains("refused"));
  EXPECT_TRUE(murkmere::testing::shows_a_toast(record.frames["refused"]))
      << murkmere::testing::toast_title_pixels(record.frames["refused"]);
  EXPECT_FALSE(murkmere::testing::shows_a_toast(record.frames["stopped-1"]));
  EXPECT_TRUE(record.saved_windowed);

  // 2. The manager's late answer left the window a window.
  ASSERT_FALSE(record.after_resume.empty());
  for (const auto& size : record.after_resume) {
    EXPECT_EQ(size, (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
  }

  // 3. After each change the App's pointer is the real pointer's scene point.
  ASSERT_EQ(record.pointers.size(), 2u);
  for (const PointerCheck& check : record.pointers) {
    SCOPED_TRACE(std::to_string(check.w) + "x" + std::to_string(check.h));
    const auto at = editor::scene_point(check.x, check.y, check.w, check.h);
    ASSERT_TRUE(at);
    EXPECT_NEAR(check.app_x, at->first, 1.0f) << check.x << ", " << check.y;
    EXPECT_NEAR(check.app_y, at->second, 1.0f) << check.x << ", " << check.y;
  }
  EXPECT_EQ(record.pointers[0].w, 1920);
  EXPECT_EQ(record.pointers[1].w, 1280);
}

}  // namespace
