// `Editor`: the game's host in window mode, the application the app loop
// drives. Inward it turns window events and gamepads into `App` calls in
// scene coordinates; outward `settle_requests` carries out what the App
// queued: saves, tank events and UI sounds for the audio, trophies for the
// achievement client, the music band and alarm, volumes and fullscreen.
//
//   auto editor = editor::Editor::create();      // profile, audio, seed, App, pads
//   hearthloop::run<vellumine::Canvas>(std::move(editor), *loop, 60, create_windows);
//
// Each turn: window events (each followed by settle_requests and the quit
// check, a close request excepted), a redraw (render, then present), then
// update: pads, App step, audio step, settle_requests.
//
// Threading: main thread; saves are written by one background thread of
// `SaveWriter`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "app/app.hpp"
#include "app/ui_sound.hpp"
#include "audio/threat.hpp"
#include "game/profile.hpp"
#include "game/tank.hpp"
#include "gamepad.hpp"
#include "hearthloop/event.hpp"
#include "hearthloop/event_loop.hpp"
#include "hearthloop/window.hpp"
#include "view.hpp"
#include "vellumine/canvas.hpp"

namespace murkmere::audio {
class Audio;
}  // namespace murkmere::audio

namespace editor {

// The music band value that means "no band": the menu music plays.
using murkmere::audio::kNoBand;

// The calls the host makes on the game's audio. This base is the silent
// front: every call does nothing. The synthesising front derives from it.
class AudioFront {
 public:
  virtual ~AudioFront() = default;
  // One turn's tank events, in order: the mood from the attacks, cues from the rest.
  virtual void events(std::span<const game::Event> events) { (void)events; }
  // Plays one UI sound's cue.
  virtual void ui(app::UiSound sound) { (void)sound; }
  // The depth band 0..5 whose music plays, or kNoBand.
  virtual void set_band(std::uint8_t band) { (void)band; }
  // The attack alarm: on, and the warning's seconds left.
  virtual void set_alarm(bool on, float level) { (void)on, (void)level; }
  // The three slider values, 0..1 each.
  virtual void set_volumes(float master, float music, float effects) {
    (void)master, (void)music, (void)effects;
  }
  // The gain over music and effects: 0 while the game is suspended.
  virtual void set_host_gain(float gain) { (void)gain; }
  // Advances the front's clock and fades by dt seconds (0 while suspended).
  virtual void update(float dt) { (void)dt; }
  // How many music switches have taken effect so far; 0 for the silent front.
  [[nodiscard]] virtual std::uint64_t music_take_overs() const { return 0; }
};

// Builds the audio front from the profile's master, music and effects volumes.
using AudioFactory = std::function<std::unique_ptr<AudioFront>(float, float, float)>;

// The synthesising front on the default output device at these volumes
// (silent, every call doing nothing, when no device opens); an AudioFactory.
[[nodiscard]] std::unique_ptr<AudioFront> synthesised_audio(float master, float music,
                                                            float effects);
// The synthesising front over a given game audio (tests hand one on a test output).
[[nodiscard]] std::unique_ptr<AudioFront> synthesised_front(murkmere::audio::Audio&& audio);

// Writes profiles off the main thread: a crash-safe write syncs twice and
// would stall a turn. Only the newest profile submitted and not yet taken is
// kept; older ones are superseded. `drain` and the destructor wait until the
// newest one is written.
//
// Threading: submit and drain on one thread; writes on the writer's thread,
// or inline on the caller's when made with Mode::Inline (tests).
class SaveWriter {
 public:
  using Write = std::function<void(const game::profile::Profile&)>;
  enum class Mode : std::uint8_t { Thread, Inline };

  explicit SaveWriter(Write write, Mode mode = Mode::Thread);
  SaveWriter(SaveWriter&&) noexcept;
  SaveWriter& operator=(SaveWriter&&) noexcept;
  SaveWriter(const SaveWriter&) = delete;
  SaveWriter& operator=(const SaveWriter&) = delete;
  // Drains, then stops the thread.
  ~SaveWriter();

  // Hands a profile to the writer, replacing one still waiting.
  void submit(game::profile::Profile profile);
  // Returns once everything submitted so far is written.
  void drain();

 private:
  struct Shared;
  void stop();
  std::unique_ptr<Shared> shared_;
};

// What the host asks of a window when presenting: the real window's calls,
// or a test's fake.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void set_cursor_visible(bool visible) = 0;
  // Asks for fullscreen or a normal window and returns at once; an error
  // when fullscreen is refused outright, the window then staying a normal
  // one. A request the platform answers later is answered through
  // take_fullscreen_answer.
  [[nodiscard]] virtual std::expected<void, std::string> set_fullscreen(bool fullscreen) = 0;
  // Asked once a turn: nothing while no answer is due; {} when fullscreen
  // was granted, the error when it was refused (the window a normal one).
  [[nodiscard]] virtual std::optional<std::expected<void, std::string>> take_fullscreen_answer() {
    return std::nullopt;
  }
  [[nodiscard]] virtual std::expected<void, std::string> swap_buffers() = 0;
  // The window's real drawable size in pixels; (0, 0) when unknown.
  [[nodiscard]] virtual std::pair<std::uint32_t, std::uint32_t> drawable_size() const {
    return {0, 0};
  }
  // The window's size in window coordinates (what cursor positions use).
  [[nodiscard]] virtual std::pair<std::uint32_t, std::uint32_t> window_size() const {
    return drawable_size();
  }
  // The pointer's place over the window now, in window coordinates;
  // nothing when it is elsewhere or unknown.
  [[nodiscard]] virtual std::optional<std::pair<double, double>> pointer_position() const {
    return std::nullopt;
  }
};

// The real window's calls, as present makes them; a test derives from it
// to read each frame back before its swap.
class RealWindow : public WindowControl {
 public:
  explicit RealWindow(hearthloop::WindowData& data) : data_(data) {}
  void set_cursor_visible(bool visible) override { data_.set_cursor_visible(visible); }
  std::expected<void, std::string> set_fullscreen(bool fullscreen) override {
    return data_.set_fullscreen(fullscreen);
  }
  std::optional<std::expected<void, std::string>> take_fullscreen_answer() override {
    return data_.take_fullscreen_answer();
  }
  std::expected<void, std::string> swap_buffers() override { return data_.swap_buffers(); }
  std::pair<std::uint32_t, std::uint32_t> drawable_size() const override {
    return data_.drawable_size();
  }
  std::pair<std::uint32_t, std::uint32_t> window_size() const override {
    return data_.window_size();
  }
  std::optional<std::pair<double, double>> pointer_position() const override {
    return data_.pointer_position();
  }

 protected:
  hearthloop::WindowData& data_;
};

// The window's time scale and audio gain; nothing in this program changes
// them after creation.
struct PortalState {
  float time_scale = 1.0f;
  float audio_gain = 1.0f;
  bool suspended = false;
};

// The physical keys the game answers, as App keys: Escape Back, Space and
// "p"/"P" Pause, Enter Confirm, F11 Fullscreen; nothing for any other key.
[[nodiscard]] std::optional<app::AppKey> app_key(const hearthloop::Key& key);

// A window position in pixels as a scene point, for a w x h pixel window:
// scale = min(w / 1280, h / 720) (w / 1280 when h / 720 is not a number),
// ((x - w / 2) / scale, (y - h / 2) / scale). Points outside the scene pass.
// Nothing when the scale is not positive (a window without area, e.g.
// minimised): there is no scene to point into, and dividing by it would hand
// the App a NaN pointer, which a volume drag would write into the profile.
[[nodiscard]] std::optional<std::pair<float, float>> scene_point(double x, double y, float w,
                                                                 float h);

// The music band of the App's screen and dive: the dive's band on Playing,
// Paused and Settings opened from Paused while a dive exists, else kNoBand.
[[nodiscard]] std::uint8_t music_band(const app::App& app);
// The alarm on the same screens: on while the dive's attack warning runs,
// with its seconds left; off with level 0 elsewhere.
[[nodiscard]] std::pair<bool, float> alarm(const app::App& app);

class Editor {
 public:
  using Canvas = vellumine::Canvas;
  using Windows = hearthloop::Windows<Canvas>;

  // What a host is made of; `create` fills it from the environment, tests
  // with fakes.
  struct Parts {
    game::profile::Profile profile;
    std::uint64_t seed = 0x5EED;
    std::unique_ptr<AudioFront> audio;  // null: the silent front
    gamepad::Gamepads gamepads;
    SaveWriter::Write write;            // null: saves go nowhere
    SaveWriter::Mode save_mode = SaveWriter::Mode::Thread;
  };

  // Loads the profile, builds the audio front (the silent one without a
  // factory) from its volumes, seeds from the wall clock, builds the App and
  // starts the gamepads ("Gamepads unavailable: " on standard error when
  // they cannot start).
  [[nodiscard]] static Editor create(const AudioFactory& audio = {});
  explicit Editor(Parts parts);

  Editor(Editor&&) noexcept;
  Editor& operator=(Editor&&) noexcept;
  ~Editor();

  // hearth::Update: pads, then the App's and the audio's step, then
  // settle_requests; only the audio (at gain 0) while suspended.
  void update(float dt);

  // hearth::Render: loads the fonts on the first call, then draws the frame.
  void render(Canvas& canvas);

  // hearthloop::Present: window state (cursor hidden and the profile's
  // fullscreen on the first call, a pending fullscreen request later, and
  // the window's answer to an earlier one once it comes), the canvas sized
  // to the window's real drawable size and the pointer put where it now is
  // after a change, then the canvas flushed and the buffers swapped.
  // Nothing here waits for a window manager: frames go on while one
  // thinks. When fullscreen could not be had the window stays a normal
  // one, the profile says so (and is saved so), the player is told by a
  // toast each time (App::fullscreen_refused), and standard error once in
  // the run: "Fullscreen unavailable, staying in a window: " and the
  // window's reason.
  void present(Canvas& canvas, hearthloop::WindowData& window);
  void present_on(Canvas& canvas, WindowControl& window);

  // hearthloop::WindowInput: one window event (see the file comment). A
  // resize sizes the canvas to the window's real drawable size (the event's
  // size when the window cannot tell it) and moves the App's pointer to
  // where the pointer now is over the resized window: without a move its
  // last position names a spot of the old frame.
  void input(hearthloop::WindowId id, const hearthloop::WindowEvent& event,
             hearthloop::ActiveEventLoop& loop, std::monostate& user, Windows& windows);

  // Carries out what the App queued, in order: save, tank events, trophies,
  // UI sounds, band, alarm, volumes, fullscreen request.
  void settle_requests();

  [[nodiscard]] app::App& app() { return *app_; }
  [[nodiscard]] const AudioFront& audio() const { return *audio_; }
  [[nodiscard]] const std::optional<bool>& pending_fullscreen() const { return pending_fullscreen_; }
  [[nodiscard]] std::pair<float, float> window_size() const { return {width_, height_}; }
  // Waits until every save handed to the writer is on disk.
  void drain_saves() { saves_.drain(); }

 private:
  void save_now();
  // Asks the window for a fullscreen state and sizes the canvas to what the
  // window then is.
  void apply_fullscreen(bool fullscreen, Canvas& canvas, WindowControl& window);
  // The refusal: the App told, standard error once in the run.
  void fullscreen_refused(const std::string& reason);
  // The canvas sized to the window's drawable, and the pointer put where it is.
  void fit_to_window(Canvas& canvas, const WindowControl& window);
  void fit_canvas(std::uint32_t width, std::uint32_t height, Canvas& canvas);
  // The App's pointer moved to a window position, given in window
  // coordinates with the window's drawable-to-window ratio; nothing without
  // a position.
  void follow_pointer(std::optional<std::pair<double, double>> position,
                      std::pair<double, double> ratio);

  std::unique_ptr<app::App> app_;
  std::unique_ptr<AudioFront> audio_;
  gamepad::Gamepads gamepads_;
  PortalState portal_;
  std::optional<view::Fonts> fonts_;
  float width_ = 1280;
  float height_ = 720;
  // Window coordinates to drawable pixels, x and y, asked of the window on
  // the first cursor event after the size may have changed (a size event, a
  // fullscreen change): the window's answers can take a server round trip.
  std::optional<std::pair<double, double>> pixel_ratio_;
  bool fonts_requested_ = false;
  bool first_present_done_ = false;
  bool save_due_ = false;  // a settle raised a save; written at the turn's end
  bool fullscreen_refusal_told_ = false;  // standard error has heard it once
  std::optional<bool> pending_fullscreen_;
  SaveWriter saves_;
};

}  // namespace editor
