#include "editor.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio.hpp"
#include "audio/testing/tone_songs.hpp"
#include "create_windows.hpp"
#include "sonorel/system/system.hpp"
#include "sonorel/testing/measure.hpp"
#include "vellumine/testing/null_renderer.hpp"

namespace editor {
namespace {

using hearthloop::CloseRequested;
using hearthloop::CursorMoved;
using hearthloop::Key;
using hearthloop::KeyboardInput;
using hearthloop::MouseButton;
using hearthloop::MouseInput;
using hearthloop::NamedKey;
using hearthloop::Resized;
using hearthloop::Touch;
using hearthloop::TouchPhase;

// Every call the editor makes on the audio, one line each.
struct AudioLog {
  std::vector<std::string> calls;
  std::vector<std::uint8_t> bands;
  std::vector<std::pair<bool, float>> alarms;
};

class FakeAudio final : public AudioFront {
 public:
  explicit FakeAudio(AudioLog* log) : log_(log) {}
  void events(std::span<const game::Event> events) override {
    log_->calls.push_back("events " + std::to_string(events.size()));
  }
  void ui(app::UiSound sound) override {
    log_->calls.push_back("ui " + std::to_string(static_cast<int>(sound)));
  }
  void set_band(std::uint8_t band) override {
    log_->bands.push_back(band);
    log_->calls.push_back("band");
  }
  void set_alarm(bool on, float level) override {
    log_->alarms.emplace_back(on, level);
    log_->calls.push_back("alarm");
  }
  void set_volumes(float master, float music, float effects) override {
    log_->calls.push_back("volumes " + std::to_string(master) + " " + std::to_string(music) + " " +
                          std::to_string(effects));
  }
  void set_host_gain(float gain) override { log_->calls.push_back("gain " + std::to_string(gain)); }
  void update(float dt) override { log_->calls.push_back("update " + std::to_string(dt)); }

 private:
  AudioLog* log_;
};

// The window calls of present, one line each. Its drawable is `windowed`
// in a normal window and `screen` in fullscreen; without a screen,
// fullscreen is refused and the window stays as it is, as on an X server
// without a window manager. With `later` a fullscreen request is only
// asked: the window stays as it is until the test hands an `answer`, which
// take_fullscreen_answer gives once (a grant makes the window full).
class FakeWindow final : public WindowControl {
 public:
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  std::vector<std::string> calls;
  Size windowed{1280, 720};
  std::optional<Size> screen = Size{1920, 1080};
  bool full = false;
  bool later = false;
  std::optional<std::expected<void, std::string>> answer;
  // The pointer on the screen, and where the normal window stands on it
  // (fullscreen stands at the screen's origin); no pointer without one.
  std::optional<std::pair<double, double>> pointer;
  std::pair<double, double> origin{0, 0};

  void set_cursor_visible(bool visible) override {
    calls.push_back(visible ? "cursor shown" : "cursor hidden");
  }
  std::expected<void, std::string> set_fullscreen(bool fullscreen) override {
    calls.push_back(fullscreen ? "fullscreen" : "windowed");
    if (fullscreen && !screen) return std::unexpected(std::string("no window manager"));
    if (fullscreen && later) return {};
    full = fullscreen;
    return {};
  }
  std::optional<std::expected<void, std::string>> take_fullscreen_answer() override {
    if (answer && *answer) full = true;
    return std::exchange(answer, std::nullopt);
  }
  std::optional<std::pair<double, double>> pointer_position() const override {
    if (!pointer) return std::nullopt;
    return full ? *pointer : std::pair{pointer->first - origin.first, pointer->second - origin.second};
  }
  std::expected<void, std::string> swap_buffers() override {
    calls.push_back("swap");
    return {};
  }
  Size drawable_size() const override { return full ? *screen : windowed; }
};

// What standard error receives while it lives.
class CapturedErrors {
 public:
  CapturedErrors() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedErrors() { std::cerr.rdbuf(old_); }
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

class ScriptedPads final : public gamepad::PadSource {
 public:
  explicit ScriptedPads(std::vector<gamepad::PadState>* now) : now_(now) {}
  std::vector<gamepad::PadState> read() override { return *now_; }

 private:
  std::vector<gamepad::PadState>* now_;
};

constexpr hearthloop::WindowId kWindow = 3;

struct Rig {
  AudioLog audio;
  std::vector<game::profile::Profile> saves;
  std::vector<gamepad::PadState> pads;
  hearthloop::ActiveEventLoop loop;
  std::monostate user;
  Editor::Windows windows;
  Editor editor;

  explicit Rig(game::profile::Profile profile = {})
      : editor(Editor::Parts{
            .profile = std::move(profile),
            .seed = 42,
            .audio = std::make_unique<FakeAudio>(&audio),
            .gamepads = gamepad::Gamepads(std::make_unique<ScriptedPads>(&pads)),
            .write = [this](const game::profile::Profile& p) { saves.push_back(p); },
            .save_mode = SaveWriter::Mode::Inline,
        }) {
    auto canvas = vellumine::Canvas::make(std::make_unique<vellumine::testing::NullRenderer>());
    windows.insert(hearthloop::WindowData::detached(kWindow), std::move(*canvas));
  }

  void send(const hearthloop::WindowEvent& event) {
    editor.input(kWindow, event, loop, user, windows);
  }
  void press(NamedKey named, std::string text = {}, bool repeat = false) {
    send(KeyboardInput{Key{named, std::move(text)}, true, repeat});
  }
  app::App& app() { return editor.app(); }
};

// The window asks for the GL driver's thread only on enough processors, and
// never over the player's own setting, whatever it is.
TEST(ThreadedGl, AskedForOnEnoughCoresUnlessThePlayerChose) {
  struct Case {
    const char* name;
    bool player_chose;
    unsigned cores;
    bool asks;
  };
  for (const Case& c : {Case{"one core", false, 1, false},
                        Case{"one short of the bound", false, kThreadedGlCores - 1, false},
                        Case{"at the bound", false, kThreadedGlCores, true},
                        Case{"eight cores", false, 8, true},
                        Case{"the player's setting, eight cores", true, 8, false},
                        Case{"the player's setting, two cores", true, 2, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(asks_for_threaded_gl(c.player_chose, c.cores), c.asks);
  }
  // The player's "false" stays.
  const char* before = std::getenv("mesa_glthread");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("mesa_glthread", "false", 1);
  prefer_threaded_gl();
  EXPECT_STREQ(std::getenv("mesa_glthread"), "false");
  if (before != nullptr) {
    ::setenv("mesa_glthread", kept.c_str(), 1);
  } else {
    ::unsetenv("mesa_glthread");
  }
}

TEST(ScenePoint, MapsWindowPixelsIntoTheScene) {
  struct Case {
    const char* name;
    float w, h;
    double x, y;
    std::pair<float, float> expected;
  };
  const Case cases[] = {
      {"2560 x 1440, centre", 2560, 1440, 1280, 720, {0, 0}},
      {"2560 x 1440, top left", 2560, 1440, 0, 0, {-640, -360}},
      {"2560 x 1440, bottom right", 2560, 1440, 2560, 1440, {640, 360}},
      {"1920 x 720: scale 1, outside the scene", 1920, 720, 0, 360, {-960, 0}},
      {"640 x 720: width decides", 640, 720, 0, 0, {-640, -720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = scene_point(c.x, c.y, c.w, c.h);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->first, c.expected.first);
    EXPECT_FLOAT_EQ(p->second, c.expected.second);
  }
}

TEST(ScenePoint, AWindowWithoutAreaHasNoScene) {
  EXPECT_FALSE(scene_point(640, 0, 1280, 0));
  EXPECT_FALSE(scene_point(0, 0, 0, 0));
  EXPECT_FALSE(scene_point(0, 100, 0, 720));
}

TEST(Editor, CursorTouchAndResizeFollowTheWindowSize) {
  Rig rig;
  rig.send(Resized{2560, 1440});
  EXPECT_EQ(rig.editor.window_size(), (std::pair{2560.0f, 1440.0f}));
  EXPECT_EQ(rig.windows.get(kWindow)->second.width(), 2560u);
  EXPECT_EQ(rig.windows.get(kWindow)->second.height(), 1440u);
  rig.send(CursorMoved{1280, 720});
  EXPECT_FLOAT_EQ(rig.app().pointer.x, 0);
  EXPECT_FLOAT_EQ(rig.app().pointer.y, 0);
  rig.send(CursorMoved{0, 0});
  EXPECT_FLOAT_EQ(rig.app().pointer.x, -640);
  EXPECT_FLOAT_EQ(rig.app().pointer.y, -360);
  rig.send(Resized{1920, 720});
  rig.send(Touch{TouchPhase::Moved, 0, 360, 1});
  EXPECT_FLOAT_EQ(rig.app().pointer.x, -960);
  EXPECT_FLOAT_EQ(rig.app().pointer.y, 0);
  // A window without area keeps the last pointer.
  rig.send(Resized{1920, 0});
  rig.send(CursorMoved{10, 0});
  EXPECT_FLOAT_EQ(rig.app().pointer.x, -960);
  EXPECT_FLOAT_EQ(rig.app().pointer.y, 0);
}

TEST(AppKey, TheKeyTable) {
  struct Case {
    const char* name;
    Key key;
    std::optional<app::AppKey> expected;
  };
  const Case cases[] = {
      {"Escape", {NamedKey::Escape, {}}, app::AppKey::Back},
      {"Space", {NamedKey::Space, {}}, app::AppKey::Pause},
      {"Enter", {NamedKey::Enter, {}}, app::AppKey::Confirm},
      {"F11", {NamedKey::F11, {}}, app::AppKey::Fullscreen},
      {"p", {NamedKey::Character, "p"}, app::AppKey::Pause},
      {"P with Shift", {NamedKey::Character, "P"}, app::AppKey::Pause},
      {"q", {NamedKey::Character, "q"}, std::nullopt},
      {"pp", {NamedKey::Character, "pp"}, std::nullopt},
      {"Tab", {NamedKey::Tab, {}}, std::nullopt},
      {"an arrow", {NamedKey::ArrowUp, {}}, std::nullopt},
      {"unidentified", {NamedKey::Unidentified, {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app_key(c.key), c.expected);
  }
}

TEST(Editor, KeysReachTheApp) {
  Rig rig;
  rig.press(NamedKey::Enter);  // Title -> Prepare
  EXPECT_EQ(rig.app().screen, app::Screen::Prepare);
  rig.press(NamedKey::Escape);  // back to Title
  EXPECT_EQ(rig.app().screen, app::Screen::Title);
  rig.app().start_dive();
  rig.app().set_screen(app::Screen::Playing);
  rig.press(NamedKey::Character, "P");
  EXPECT_EQ(rig.app().screen, app::Screen::Paused);
  // A held key repeats; only the first press counts.
  rig.press(NamedKey::Space, {}, true);
  EXPECT_EQ(rig.app().screen, app::Screen::Paused);
  rig.send(KeyboardInput{Key{NamedKey::Space, {}}, false, false});  // a release
  EXPECT_EQ(rig.app().screen, app::Screen::Paused);
  rig.press(NamedKey::Character, "p");
  EXPECT_EQ(rig.app().screen, app::Screen::Playing);
  rig.press(NamedKey::Space);
  EXPECT_EQ(rig.app().screen, app::Screen::Paused);
  EXPECT_FALSE(rig.loop.exiting());
}

TEST(Editor, EscapeOnTheTitleSavesAndEndsTheLoop) {
  Rig rig;
  rig.press(NamedKey::Escape);
  EXPECT_TRUE(rig.loop.exiting());
  EXPECT_FALSE(rig.app().quit_request);
  ASSERT_EQ(rig.saves.size(), 1u);
  EXPECT_EQ(rig.saves[0], game::profile::Profile{});
  // The window stays; the loop's end drops it.
  EXPECT_EQ(rig.windows.size(), 1u);
}

TEST(Editor, ACloseSavesWithoutSettling) {
  Rig rig;
  rig.app().sounds.push_back(app::UiSound::Bell);
  rig.app().profile.dives = 3;
  rig.send(CloseRequested{});
  ASSERT_EQ(rig.saves.size(), 1u);
  EXPECT_EQ(rig.saves[0].dives, 3u);
  EXPECT_TRUE(rig.windows.empty());
  EXPECT_TRUE(rig.loop.exiting());
  // Nothing was settled: the sound still waits and the audio heard nothing.
  EXPECT_EQ(rig.app().sounds.size(), 1u);
  EXPECT_TRUE(rig.audio.calls.empty());
}

TEST(Editor, SettleCarriesOutEachRequestOnceInOrder) {
  Rig rig;
  // The App starts with its volumes request set.
  rig.app().sounds = {app::UiSound::Confirm, app::UiSound::Purchase};
  rig.app().events.push_back(game::Event{});
  rig.app().fullscreen_request = true;
  rig.editor.settle_requests();
  const std::vector<std::string> first = {
      "events 1", "ui 1", "ui 2", "band", "alarm", "volumes 0.800000 0.700000 0.800000",
  };
  EXPECT_EQ(rig.audio.calls, first);
  EXPECT_EQ(rig.editor.pending_fullscreen(), true);
  EXPECT_TRUE(rig.app().sounds.empty());
  EXPECT_TRUE(rig.app().events.empty());
  EXPECT_FALSE(rig.app().volumes_request);
  EXPECT_FALSE(rig.app().fullscreen_request);
  // Nothing is queued any more: only the band and the alarm come again.
  rig.audio.calls.clear();
  rig.editor.settle_requests();
  EXPECT_EQ(rig.audio.calls, (std::vector<std::string>{"events 0", "band", "alarm"}));
  // A later request replaces one not yet applied.
  rig.app().fullscreen_request = false;
  rig.editor.settle_requests();
  EXPECT_EQ(rig.editor.pending_fullscreen(), false);
}

TEST(Editor, SavesAtMostOncePerTurn) {
  Rig rig;
  // Two events of one turn raise a save each.
  rig.app().save_request = true;
  rig.send(CursorMoved{10, 10});
  rig.app().save_request = true;
  rig.send(CursorMoved{20, 20});
  EXPECT_TRUE(rig.saves.empty());
  EXPECT_FALSE(rig.app().save_request);
  rig.app().profile.music = 0.25f;
  rig.editor.update(1.0f / 60);
  ASSERT_EQ(rig.saves.size(), 1u);
  EXPECT_EQ(rig.saves[0].music, 0.25f);
  rig.editor.update(1.0f / 60);
  EXPECT_EQ(rig.saves.size(), 1u);
}

TEST(Editor, BandAndAlarmFollowTheScreen) {
  struct Case {
    const char* name;
    app::Screen screen;
    std::optional<std::uint32_t> depth;  // none: no dive
    std::optional<float> warning;
    std::uint8_t band;
    std::pair<bool, float> alarm;
  };
  const Case cases[] = {
      {"Title", app::Screen::Title, 4, 2.5f, kNoBand, {false, 0}},
      {"Codex", app::Screen::Codex, 4, 2.5f, kNoBand, {false, 0}},
      {"Settings from Title", app::Screen::SettingsFromTitle, 4, 2.5f, kNoBand, {false, 0}},
      {"Settings from Paused", app::Screen::SettingsFromPaused, 4, 2.5f, 1, {true, 2.5f}},
      {"Paused", app::Screen::Paused, 7, std::nullopt, 2, {false, 0}},
      {"Playing at 0", app::Screen::Playing, 0, std::nullopt, 0, {false, 0}},
      {"Playing at 14", app::Screen::Playing, 14, 4.0f, 4, {true, 4.0f}},
      {"Playing at 15", app::Screen::Playing, 15, std::nullopt, 5, {false, 0}},
      {"Playing at 40", app::Screen::Playing, 40, std::nullopt, 5, {false, 0}},
      {"Playing without a dive", app::Screen::Playing, std::nullopt, std::nullopt, kNoBand, {false, 0}},
      {"Results", app::Screen::Results, 9, 1.0f, kNoBand, {false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.depth) {
      rig.app().dive.emplace(1, *c.depth, std::span<const game::SpiritKind>{}, 0);
      rig.app().dive->attack_warning = c.warning;
    }
    rig.app().screen = c.screen;
    rig.editor.settle_requests();
    ASSERT_EQ(rig.audio.bands.size(), 1u);
    EXPECT_EQ(rig.audio.bands[0], c.band);
    ASSERT_EQ(rig.audio.alarms.size(), 1u);
    EXPECT_EQ(rig.audio.alarms[0], c.alarm);
  }
}

TEST(Editor, TheFirstPresentTakesTheProfilesFullscreen) {
  struct Case {
    const char* name;
    bool profile_fullscreen;
    std::optional<bool> early_request;
    std::vector<std::string> first;
  };
  const Case cases[] = {
      {"windowed profile", false, std::nullopt, {"cursor hidden", "windowed", "swap"}},
      {"fullscreen profile", true, std::nullopt, {"cursor hidden", "fullscreen", "swap"}},
      {"an early toggle yields", false, true, {"cursor hidden", "windowed", "swap"}},
      {"an early toggle yields to fullscreen", true, false, {"cursor hidden", "fullscreen", "swap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::profile::Profile profile;
    profile.fullscreen = c.profile_fullscreen;
    Rig rig(profile);
    rig.app().fullscreen_request = c.early_request;
    rig.editor.settle_requests();
    FakeWindow window;
    auto& canvas = rig.windows.get(kWindow)->second;
    rig.editor.present_on(canvas, window);
    EXPECT_EQ(window.calls, c.first);
    EXPECT_FALSE(rig.editor.pending_fullscreen());
    window.calls.clear();
    rig.editor.present_on(canvas, window);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"swap"}));
  }
}

TEST(Editor, F11AfterTheFirstPresentSwitchesOnce) {
  Rig rig;
  FakeWindow window;
  auto& canvas = rig.windows.get(kWindow)->second;
  rig.editor.present_on(canvas, window);
  window.calls.clear();
  rig.press(NamedKey::F11);
  EXPECT_TRUE(rig.app().profile.fullscreen);
  EXPECT_EQ(rig.editor.pending_fullscreen(), true);
  rig.editor.present_on(canvas, window);
  // The frame fits what the window now is, before any size event.
  EXPECT_EQ(canvas.width(), 1920u);
  EXPECT_EQ(canvas.height(), 1080u);
  EXPECT_EQ(rig.editor.window_size(), (std::pair{1920.0f, 1080.0f}));
  rig.editor.present_on(canvas, window);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"fullscreen", "swap", "swap"}));
  rig.editor.update(1.0f / 60);
  ASSERT_FALSE(rig.saves.empty());
  EXPECT_TRUE(rig.saves.back().fullscreen);
}

// Where fullscreen cannot be had (an X server without a window manager),
// the window stays a normal one and the frame keeps to its real size; the
// profile says windowed and the save after it does too, so that the next
// start asks nothing; standard error hears of it once in the run, however
// often the player asks again. From the start with a fullscreen profile,
// and from F11 in a windowed one.
TEST(Editor, FullscreenThatCannotBeHadStaysWindowedAndIsNotSaved) {
  struct Case {
    const char* name;
    bool profile_fullscreen;
  };
  const Case cases[] = {{"a fullscreen profile at the start", true}, {"F11", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedErrors errors;
    game::profile::Profile profile;
    profile.fullscreen = c.profile_fullscreen;
    Rig rig(profile);
    FakeWindow window;
    window.screen.reset();
    window.windowed = {1000, 600};
    auto& canvas = rig.windows.get(kWindow)->second;
    rig.editor.present_on(canvas, window);
    for (int ask = 0; ask < 3; ++ask) {
      SCOPED_TRACE(ask);
      if (ask > 0 || !c.profile_fullscreen) {
        rig.press(NamedKey::F11);
        ASSERT_EQ(rig.editor.pending_fullscreen(), true);
        rig.editor.present_on(canvas, window);
      }
      EXPECT_FALSE(rig.app().profile.fullscreen);
      EXPECT_FALSE(window.full);
      EXPECT_EQ(canvas.width(), 1000u);
      EXPECT_EQ(canvas.height(), 600u);
      EXPECT_EQ(rig.editor.window_size(), (std::pair{1000.0f, 600.0f}));
      rig.saves.clear();
      rig.editor.update(1.0f / 60);
      ASSERT_EQ(rig.saves.size(), 1u);
      EXPECT_FALSE(rig.saves.back().fullscreen);
      EXPECT_EQ(errors.text(), "Fullscreen unavailable, staying in a window: no window manager\n");
      // The player is told in the game each time: one toast, in full view.
      const auto told = std::ranges::count(rig.app().toasts, app::fullscreen_refused_toast().title,
                                           &app::Toast::title);
      EXPECT_EQ(told, 1);
      for (const app::Toast& toast : rig.app().toasts) {
        if (toast.title == app::fullscreen_refused_toast().title) {
          EXPECT_LE(toast.age, 1.0f / 3 + 1.0f / 60 + 1e-6f);
        }
      }
      // Time passes between the asks.
      for (int turn = 0; turn < 60; ++turn) rig.app().update(1.0f / 60);
    }
  }
}

// A window manager that answers in its own time: the present that asks
// returns with the window as it was, frames go on turn after turn while
// the answer is out (the profile already saying fullscreen), and the turn
// whose present sees the answer fits the frame to it. A grant keeps the
// profile; a refusal makes it windowed, saves that, raises the toast and
// tells standard error once.
TEST(Editor, AFullscreenAnswerThatComesLaterHoldsNoFrame) {
  struct Case {
    const char* name;
    std::expected<void, std::string> answer;
    std::pair<std::uint32_t, std::uint32_t> canvas;
    bool saved_fullscreen;
  };
  const Case cases[] = {
      {"granted", {}, {1920, 1080}, true},
      {"refused", std::unexpected(std::string("no answer in time")), {1280, 720}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedErrors errors;
    Rig rig;
    FakeWindow window;
    window.later = true;
    auto& canvas = rig.windows.get(kWindow)->second;
    rig.editor.present_on(canvas, window);
    rig.press(NamedKey::F11);
    window.calls.clear();
    for (int turn = 0; turn < 30; ++turn) {
      rig.editor.update(1.0f / 60);
      rig.editor.render(canvas);
      rig.editor.present_on(canvas, window);
      EXPECT_EQ(canvas.width(), 1280u);
      EXPECT_TRUE(rig.app().profile.fullscreen);
    }
    std::vector<std::string> expected(31, "swap");
    expected.front() = "fullscreen";
    EXPECT_EQ(window.calls, expected);
    window.answer = c.answer;
    rig.saves.clear();
    rig.editor.present_on(canvas, window);
    EXPECT_EQ(canvas.width(), c.canvas.first);
    EXPECT_EQ(canvas.height(), c.canvas.second);
    EXPECT_EQ(rig.app().profile.fullscreen, c.saved_fullscreen);
    rig.editor.update(1.0f / 60);
    if (!c.saved_fullscreen) {
      ASSERT_EQ(rig.saves.size(), 1u);
      EXPECT_FALSE(rig.saves.back().fullscreen);
      EXPECT_EQ(errors.text(), "Fullscreen unavailable, staying in a window: no answer in time\n");
      ASSERT_FALSE(rig.app().toasts.empty());
      EXPECT_EQ(rig.app().toasts.back().title, app::fullscreen_refused_toast().title);
      EXPECT_EQ(rig.app().toasts.back().body, app::fullscreen_refused_toast().body);
    } else {
      EXPECT_TRUE(rig.saves.empty());
      EXPECT_EQ(errors.text(), "");
      EXPECT_TRUE(rig.app().toasts.empty());
    }
  }
}

// After the window changes (fullscreen either way, at the start too) the
// App's pointer is where the pointer is over the new frame, before any
// move. The 1280 x 720 window stands at (320, 180) of a 1920 x 1080 screen
// and the pointer rests at the screen's (640, 360): the window's (320, 180),
// the scene's (-320, -180). Fullscreen puts that spot at the window's
// (640, 360), the scene's (-213.3, -120); back in the window it is the
// scene's (-320, -180) again.
TEST(Editor, ThePointerIsReadAfterEveryWindowChange) {
  struct Case {
    const char* name;
    bool profile_fullscreen;
    bool later;
  };
  const Case cases[] = {
      {"F11", false, false},
      {"F11 answered later", false, true},
      {"a start that opens fullscreen", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::profile::Profile profile;
    profile.fullscreen = c.profile_fullscreen;
    Rig rig(profile);
    FakeWindow window;
    window.later = c.later;
    window.origin = {320, 180};
    window.pointer = std::pair{640.0, 360.0};
    auto& canvas = rig.windows.get(kWindow)->second;
    rig.send(CursorMoved{320, 180});
    EXPECT_NEAR(rig.app().pointer.x, -320, 1e-3);
    if (!c.profile_fullscreen) {
      rig.editor.present_on(canvas, window);
      rig.press(NamedKey::F11);
    }
    rig.editor.present_on(canvas, window);
    if (c.later) {
      window.answer = std::expected<void, std::string>{};
      rig.editor.present_on(canvas, window);
    }
    ASSERT_EQ(canvas.width(), 1920u);
    EXPECT_NEAR(rig.app().pointer.x, -213.333, 1e-2);
    EXPECT_NEAR(rig.app().pointer.y, -120, 1e-2);
    rig.press(NamedKey::F11);
    rig.editor.present_on(canvas, window);
    ASSERT_EQ(canvas.width(), 1280u);
    EXPECT_NEAR(rig.app().pointer.x, -320, 1e-3);
    EXPECT_NEAR(rig.app().pointer.y, -180, 1e-3);
  }
}

TEST(Editor, MouseButtonsPressAndRelease) {
  Rig rig;
  rig.app().start_dive();
  rig.app().set_screen(app::Screen::Playing);
  rig.app().dive->more_light_level = 6;  // room for more pellets at once
  const std::size_t pellets = rig.app().dive->tank.pellets.size();
  rig.send(CursorMoved{640, 400});  // the water, below the centre
  rig.send(MouseInput{MouseButton::Middle, true});
  EXPECT_EQ(rig.app().dive->tank.pellets.size(), pellets);
  rig.send(MouseInput{MouseButton::Left, true});
  EXPECT_EQ(rig.app().dive->tank.pellets.size(), pellets + 1);
  rig.send(MouseInput{MouseButton::Left, false});
  rig.send(Touch{TouchPhase::Started, 500, 420, 1});
  ASSERT_EQ(rig.app().dive->tank.pellets.size(), pellets + 2);
  // The touch moved the pointer first, then pressed there.
  EXPECT_FLOAT_EQ(rig.app().pointer.x, -140);
  EXPECT_FLOAT_EQ(rig.app().pointer.y, 60);
}

TEST(Editor, PadsSteerAndPressThroughTheTurn) {
  Rig rig;
  rig.app().start_dive();
  rig.app().set_screen(app::Screen::Playing);
  rig.app().pointer = {0, 100};
  gamepad::PadState pad;
  pad.dpad_right = true;
  rig.pads = {pad};
  rig.editor.update(0.1f);
  // A full deflection moves the pointer by 900 x dt.
  EXPECT_NEAR(rig.app().pointer.x, 90, 1e-3);
  EXPECT_NEAR(rig.app().pointer.y, 100, 1e-3);
  const std::size_t pellets = rig.app().dive->tank.pellets.size();
  pad = {};
  pad.south = true;
  rig.pads = {pad};
  rig.editor.update(1.0f / 60);
  EXPECT_EQ(rig.app().dive->tank.pellets.size(), pellets + 1);
  rig.editor.update(1.0f / 60);  // still held: no second press
  EXPECT_EQ(rig.app().dive->tank.pellets.size(), pellets + 1);
  pad = {};
  pad.start = true;
  rig.pads = {pad};
  rig.editor.update(1.0f / 60);
  EXPECT_EQ(rig.app().screen, app::Screen::Paused);
}

TEST(Editor, TheTurnsAudioCalls) {
  Rig rig;
  rig.audio.calls.clear();
  rig.editor.update(0.5f);
  ASSERT_GE(rig.audio.calls.size(), 2u);
  EXPECT_EQ(rig.audio.calls[0], "gain 1.000000");
  EXPECT_EQ(rig.audio.calls[1], "update 0.500000");
}

// The synthesising front over a test output, the songs small tones: the
// Editor's settles reach it as music on the title and as UI sounds, at the
// sliders the App asks for.
TEST(Editor, TheSynthesisedFrontSoundsTheTitleAtTheSliders) {
  const struct {
    const char* name;
    float master, music, effects;
    bool music_sounds, click_sounds;
  } cases[] = {
      {"all full", 1, 1, 1, true, true},
      {"music slider 0: the click alone", 1, 0, 1, false, true},
      {"effects slider 0: the music alone", 1, 1, 0, true, false},
      {"master 0: nothing", 0, 1, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [system, output] = sonorel::system::SoundSystem::with_test_output({2, 44'100, 2048});
    game::profile::Profile profile;
    profile.master = c.master;
    profile.music = c.music;
    profile.effects = c.effects;
    // The front starts at other levels: the App's first volumes request sets them.
    Editor::Parts parts;
    parts.profile = profile;
    parts.audio = synthesised_front(murkmere::audio::Audio(
        std::move(system), {0.5f, 0.5f, 0.5f, 1}, murkmere::audio::test_songs::tone_songs(),
        murkmere::audio::music::Preparation::Inline));
    parts.save_mode = SaveWriter::Mode::Inline;
    Editor editor(std::move(parts));
    ASSERT_EQ(editor.app().screen, app::Screen::Title);
    // The menu fades in over its first turns; then a second of it.
    for (int turn = 0; turn < 240; ++turn) editor.update(1.0f / 60);
    const float music = sonorel::testing::peak(output->pull(44'100));
    EXPECT_EQ(music > 0.01f, c.music_sounds) << music;
    EXPECT_LE(music, 1.0f);
    // A Confirm over the music: louder than the music alone when it sounds.
    editor.app().sounds.push_back(app::UiSound::Confirm);
    editor.settle_requests();
    const float with_click = sonorel::testing::peak(output->pull(4'410));
    EXPECT_EQ(with_click > music + 0.01f, c.click_sounds) << with_click << " over " << music;
    EXPECT_LE(with_click, 1.0f);
  }
}

TEST(SaveWriter, KeepsOnlyTheNewestAndDrainsBeforeTheEnd) {
  std::mutex mutex;
  std::vector<std::uint32_t> written;  // guarded by mutex
  std::atomic<bool> hold{true};
  std::atomic<int> started{0};
  {
    SaveWriter writer([&](const game::profile::Profile& p) {
      ++started;
      while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard lock(mutex);
      written.push_back(p.dives);
    });
    game::profile::Profile p;
    p.dives = 1;
    writer.submit(p);
    // Wait until the writer holds the first profile, so the next three queue.
    while (started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (std::uint32_t d : {2u, 3u, 4u}) {
      p.dives = d;
      writer.submit(p);
    }
    hold = false;
    writer.drain();
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(written, (std::vector<std::uint32_t>{1, 4}));
    }
    p.dives = 5;
    writer.submit(p);
  }
  // The destructor wrote the last one.
  EXPECT_EQ(written, (std::vector<std::uint32_t>{1, 4, 5}));
}

}  // namespace
}  // namespace editor
