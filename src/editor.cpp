#include "editor.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audio.hpp"
#include "capture.hpp"
#include "game/achievements.hpp"
#include "game/band.hpp"
#include "orvale/play/client.hpp"

namespace editor {

// [SECTION] The save writer

struct SaveWriter::Shared {
  Write write;
  Mode mode = Mode::Thread;
  std::mutex mutex;
  std::condition_variable wake;                   // the writer: work or stop
  std::condition_variable idle;                   // drain: nothing waiting, nothing writing
  std::optional<game::profile::Profile> waiting;  // guarded by mutex
  bool writing = false;                           // guarded by mutex
  bool stopping = false;                          // guarded by mutex
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return waiting || stopping; });
      if (!waiting) return;  // stopping with nothing left
      game::profile::Profile profile = std::move(*waiting);
      waiting.reset();
      writing = true;
      lock.unlock();
      if (write) write(profile);
      lock.lock();
      writing = false;
      if (!waiting) idle.notify_all();
    }
  }
};

SaveWriter::SaveWriter(Write write, Mode mode) : shared_(std::make_unique<Shared>()) {
  shared_->write = std::move(write);
  shared_->mode = mode;
  if (mode == Mode::Thread) shared_->thread = std::thread([s = shared_.get()] { s->run(); });
}

SaveWriter::SaveWriter(SaveWriter&&) noexcept = default;

SaveWriter& SaveWriter::operator=(SaveWriter&& other) noexcept {
  if (this != &other) {
    stop();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

SaveWriter::~SaveWriter() { stop(); }

void SaveWriter::stop() {
  if (!shared_) return;
  if (shared_->thread.joinable()) {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stopping = true;
    }
    shared_->wake.notify_one();
    // The writer takes what is still waiting before it sees the stop.
    shared_->thread.join();
  }
  shared_.reset();
}

void SaveWriter::submit(game::profile::Profile profile) {
  if (!shared_) return;
  if (shared_->mode == Mode::Inline) {
    if (shared_->write) shared_->write(profile);
    return;
  }
  {
    std::lock_guard lock(shared_->mutex);
    shared_->waiting = std::move(profile);
  }
  shared_->wake.notify_one();
}

void SaveWriter::drain() {
  if (!shared_ || shared_->mode == Mode::Inline) return;
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait(lock, [&] { return !shared_->waiting && !shared_->writing; });
}

// [SECTION] Mapping

std::optional<app::AppKey> app_key(const hearthloop::Key& key) {
  using hearthloop::NamedKey;
  switch (key.named) {
    case NamedKey::Escape: return app::AppKey::Back;
    case NamedKey::Space: return app::AppKey::Pause;
    case NamedKey::Enter: return app::AppKey::Confirm;
    case NamedKey::F11: return app::AppKey::Fullscreen;
    case NamedKey::Character:
      if (key.text == "p" || key.text == "P") return app::AppKey::Pause;
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<std::pair<float, float>> scene_point(double x, double y, float w, float h) {
  const float sx = w / 1280.0f;
  const float sy = h / 720.0f;
  const float scale = std::isnan(sy) ? sx : std::min(sx, sy);
  if (!(scale > 0)) return std::nullopt;
  return std::pair{(static_cast<float>(x) - w / 2) / scale, (static_cast<float>(y) - h / 2) / scale};
}

namespace {

// The screens on which the music and the alarm follow the dive.
bool follows_dive(const app::App& app) {
  return app.dive && (app.screen == app::Screen::Playing || app.screen == app::Screen::Paused ||
                      app.screen == app::Screen::SettingsFromPaused);
}

// Window coordinates to drawable pixels along one axis; 1 when either size
// is unknown.
double pixel_ratio(std::uint32_t pixels, std::uint32_t window) {
  return pixels == 0 || window == 0 ? 1.0 : static_cast<double>(pixels) / window;
}

std::uint64_t wall_clock_seed() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0x5EED;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

}  // namespace

std::uint8_t music_band(const app::App& app) {
  return follows_dive(app) ? game::Band::of_depth(app.dive->depth).value : kNoBand;
}

std::pair<bool, float> alarm(const app::App& app) {
  if (!follows_dive(app) || !app.dive->attack_warning) return {false, 0.0f};
  return {true, *app.dive->attack_warning};
}

// [SECTION] The synthesising front

namespace {

// The host's calls on the game audio: the band and alarm as the Editor
// worked them out by screen, the sliders and the host gain into its levels.
class SynthesisedFront final : public AudioFront {
 public:
  explicit SynthesisedFront(murkmere::audio::Audio&& audio) : audio_(std::move(audio)) {}
  void events(std::span<const game::Event> events) override { audio_.events(events); }
  void ui(app::UiSound sound) override { audio_.ui(sound); }
  void set_band(std::uint8_t band) override { audio_.set_band(band); }
  void set_alarm(bool on, float level) override { audio_.set_alarm(on, level); }
  void set_volumes(float master, float music, float effects) override {
    murkmere::audio::volume::Levels& levels = audio_.levels();
    levels.master = master;
    levels.music = music;
    levels.effects = effects;
  }
  void set_host_gain(float gain) override { audio_.levels().host = gain; }
  void update(float dt) override { audio_.update(dt); }
  std::uint64_t music_take_overs() const override { return audio_.music().take_overs(); }

 private:
  murkmere::audio::Audio audio_;
};

}  // namespace

std::unique_ptr<AudioFront> synthesised_audio(float master, float music, float effects) {
  return synthesised_front(murkmere::audio::Audio({master, music, effects, 1.0f}));
}

std::unique_ptr<AudioFront> synthesised_front(murkmere::audio::Audio&& audio) {
  return std::make_unique<SynthesisedFront>(std::move(audio));
}

// [SECTION] Editor

Editor Editor::create(const AudioFactory& audio) {
  auto storage = std::make_shared<game::profile::storage::Storage>(
      game::profile::storage::Storage::from_environment());
  Parts parts;
  parts.profile = storage->load(std::cerr);
  if (audio) parts.audio = audio(parts.profile.master, parts.profile.music, parts.profile.effects);
  parts.seed = wall_clock_seed();
  parts.write = [storage](const game::profile::Profile& profile) { storage->save(profile, std::cerr); };
  // The App comes before the pads, as the profile and the audio before it.
  Editor editor(std::move(parts));
  editor.gamepads_ = gamepad::Gamepads::start(std::cerr);
  return editor;
}

Editor::Editor(Parts parts)
    : app_(std::make_unique<app::App>(std::move(parts.profile), parts.seed)),
      audio_(parts.audio ? std::move(parts.audio) : std::make_unique<AudioFront>()),
      gamepads_(std::move(parts.gamepads)),
      saves_(std::move(parts.write), parts.save_mode) {}

Editor::Editor(Editor&&) noexcept = default;
Editor& Editor::operator=(Editor&&) noexcept = default;
Editor::~Editor() = default;

void Editor::save_now() {
  save_due_ = false;
  saves_.submit(app_->profile);
}

void Editor::update(float dt) {
  // Pads first: their edges become App calls before the step.
  const gamepad::Turn pads = gamepads_.poll();
  if (portal_.suspended) {
    audio_->set_host_gain(0.0f);
    audio_->update(0.0f);
    return;
  }
  audio_->set_host_gain(portal_.audio_gain);
  const float step = dt * portal_.time_scale;
  app_->gamepad_moved(pads.stick, step);
  if (pads.south_pressed) app_->pointer_pressed(false);
  if (pads.south_released) app_->pointer_released();
  if (pads.east_pressed) app_->pointer_pressed(true);
  if (pads.east_released) app_->pointer_released();
  if (pads.start_pressed) app_->gamepad_start();
  app_->update(step);
  audio_->update(step);
  settle_requests();
  // At most one save per turn, however many events raised one.
  if (save_due_) save_now();
}

void Editor::render(Canvas& canvas) {
  if (!fonts_requested_) {
    fonts_requested_ = true;
    fonts_ = view::Fonts::load(canvas);
  }
  capture::render_frame(canvas, *app_, fonts_);
}

void Editor::present(Canvas& canvas, hearthloop::WindowData& window) {
  RealWindow real(window);
  present_on(canvas, real);
}

void Editor::fit_canvas(std::uint32_t width, std::uint32_t height, Canvas& canvas) {
  pixel_ratio_.reset();
  width_ = static_cast<float>(width);
  height_ = static_cast<float>(height);
  canvas.set_size(width, height, 1.0f);
}

void Editor::follow_pointer(std::optional<std::pair<double, double>> position,
                            std::pair<double, double> ratio) {
  if (!position) return;
  if (const auto point = scene_point(position->first * ratio.first,
                                     position->second * ratio.second, width_, height_)) {
    app_->pointer_moved(point->first, point->second);
  }
}

void Editor::fit_to_window(Canvas& canvas, const WindowControl& window) {
  // The frame is drawn for the size the window has now, whatever size
  // events follow, and the pointer mark stands where the pointer is.
  const auto [w, h] = window.drawable_size();
  if (w == 0 || h == 0) return;
  fit_canvas(w, h, canvas);
  const auto [ww, wh] = window.window_size();
  follow_pointer(window.pointer_position(), {pixel_ratio(w, ww), pixel_ratio(h, wh)});
}

void Editor::fullscreen_refused(const std::string& reason) {
  if (!std::exchange(fullscreen_refusal_told_, true)) {
    std::cerr << "Fullscreen unavailable, staying in a window: " << reason << '\n';
  }
  // Windowed it is, and the profile keeps what the window is, so that the
  // next start does not ask again for what was refused.
  app_->fullscreen_refused();
}

void Editor::apply_fullscreen(bool fullscreen, Canvas& canvas, WindowControl& window) {
  if (auto asked = window.set_fullscreen(fullscreen); !asked && fullscreen) {
    fullscreen_refused(asked.error());
  }
  fit_to_window(canvas, window);
}

void Editor::present_on(Canvas& canvas, WindowControl& window) {
  // Input: the pending fullscreen request, the window's answer to an
  // earlier one. State: the canvas's size, the App's pointer and profile.
  // Output: the frame on screen.
  if (!first_present_done_) {
    first_present_done_ = true;
    window.set_cursor_visible(false);
    // The profile decides the first state; an earlier toggle is superseded.
    pending_fullscreen_.reset();
    apply_fullscreen(app_->profile.fullscreen, canvas, window);
  } else if (pending_fullscreen_) {
    apply_fullscreen(*std::exchange(pending_fullscreen_, std::nullopt), canvas, window);
  }
  // A window manager answers in its own time; each turn looks once.
  if (auto answer = window.take_fullscreen_answer()) {
    if (!*answer) fullscreen_refused(answer->error());
    fit_to_window(canvas, window);
  }
  canvas.flush();
  if (auto swapped = window.swap_buffers(); !swapped) {
    std::cerr << "swap_buffers failed: " << swapped.error() << '\n';
  }
}

void Editor::input(hearthloop::WindowId id, const hearthloop::WindowEvent& event,
                   hearthloop::ActiveEventLoop& loop, std::monostate&, Windows& windows) {
  if (std::holds_alternative<hearthloop::CloseRequested>(event)) {
    // Nothing else runs for a close: no settling, no quit check.
    save_now();
    windows.remove(id);
    if (windows.empty()) loop.exit();
    return;
  }
  auto* entry = windows.get(id);
  // Cursor positions come in window coordinates; the scene maps pixels.
  const auto to_pixels = [&](double x, double y) {
    if (!entry) return std::pair{x, y};
    if (!pixel_ratio_) {
      const auto [pw, ph] = entry->first.drawable_size();
      const auto [ww, wh] = entry->first.window_size();
      pixel_ratio_ = std::pair{pixel_ratio(pw, ww), pixel_ratio(ph, wh)};
    }
    return std::pair{x * pixel_ratio_->first, y * pixel_ratio_->second};
  };
  const auto move_to = [&](double x, double y) {
    if (const auto point = scene_point(x, y, width_, height_)) {
      app_->pointer_moved(point->first, point->second);
    }
  };

  if (const auto* resized = std::get_if<hearthloop::Resized>(&event)) {
    std::uint32_t w = resized->width;
    std::uint32_t h = resized->height;
    if (entry) {
      if (const auto [pw, ph] = entry->first.drawable_size(); pw != 0 || ph != 0) {
        w = pw;
        h = ph;
      }
    }
    if (entry) {
      fit_canvas(w, h, entry->second);
      const auto [ww, wh] = entry->first.window_size();
      follow_pointer(entry->first.pointer_position(), {pixel_ratio(w, ww), pixel_ratio(h, wh)});
    } else {
      width_ = static_cast<float>(w);
      height_ = static_cast<float>(h);
    }
  } else if (const auto* key = std::get_if<hearthloop::KeyboardInput>(&event)) {
    if (key->pressed && !key->repeat) {
      if (const auto k = app_key(key->key)) app_->key_pressed(*k);
    }
  } else if (const auto* cursor = std::get_if<hearthloop::CursorMoved>(&event)) {
    const auto [x, y] = to_pixels(cursor->x, cursor->y);
    move_to(x, y);
  } else if (const auto* mouse = std::get_if<hearthloop::MouseInput>(&event)) {
    if (mouse->button == hearthloop::MouseButton::Left ||
        mouse->button == hearthloop::MouseButton::Right) {
      const bool secondary = mouse->button == hearthloop::MouseButton::Right;
      if (mouse->pressed) {
        app_->pointer_pressed(secondary);
      } else {
        app_->pointer_released();
      }
    }
  } else if (const auto* touch = std::get_if<hearthloop::Touch>(&event)) {
    // Touch positions already come in pixels.
    move_to(touch->x, touch->y);
    if (touch->phase == hearthloop::TouchPhase::Started) app_->pointer_pressed(false);
    if (touch->phase == hearthloop::TouchPhase::Ended ||
        touch->phase == hearthloop::TouchPhase::Cancelled) {
      app_->pointer_released();
    }
  }

  settle_requests();
  if (app_->quit_request) {
    app_->quit_request = false;
    save_now();
    loop.exit();
  }
}

void Editor::settle_requests() {
  app::App& app = *app_;
  if (app.save_request) {
    app.save_request = false;
    save_due_ = true;
  }
  const std::vector<game::Event> events = std::exchange(app.events, {});
  audio_->events(events);
  for (const game::achievements::Trophy trophy : app.trophies.take_new_ids()) {
    orvale::play::unlock(game::achievements::id_text(trophy));
  }
  for (const app::UiSound sound : std::exchange(app.sounds, {})) audio_->ui(sound);
  audio_->set_band(music_band(app));
  const auto [on, level] = alarm(app);
  audio_->set_alarm(on, level);
  if (app.volumes_request) {
    app.volumes_request = false;
    audio_->set_volumes(app.profile.master, app.profile.music, app.profile.effects);
  }
  if (app.fullscreen_request) pending_fullscreen_ = std::exchange(app.fullscreen_request, std::nullopt);
}

}  // namespace editor
