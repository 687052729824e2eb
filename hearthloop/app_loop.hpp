// Drives an application at a fixed frame rate over the platform event loop.
//
// Per loop turn: the window events, then one redraw per window (input, then
// render, then present), then exactly one update with the fixed period, a
// sleep for whatever is left of the period, and a redraw request per window.
// An overrunning turn neither sleeps nor catches up, so a slow machine plays
// slower rather than skipping steps.
//
// States: Waiting (before the first resume: events dropped, no update) ->
// Running (windows built by the one-shot factory, possibly none) -> Ended
// (the application asked the loop to exit; the application, then the
// windows, are dropped).
//
// Threading: main thread only; no locks.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "hearth/hearth.hpp"
#include "hearthloop/event.hpp"
#include "hearthloop/event_loop.hpp"
#include "hearthloop/window.hpp"

namespace hearthloop {

// Shows the frame drawn into a window's surface.
template <class A, class C>
concept Present = requires(A& app, C& surface, WindowData& data) { app.present(surface, data); };

// Handles one window event, after the loop's own handling of it.
template <class A, class U, class C>
concept WindowInput = requires(A& app, WindowId id, const WindowEvent& event,
                               ActiveEventLoop& loop, U& user, Windows<C>& windows) {
  app.input(id, event, loop, user, windows);
};

// The real clock: monotonic time and a sleeping thread.
struct SteadyClock {
  using time_point = std::chrono::steady_clock::time_point;
  time_point now() const { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds span) const { std::this_thread::sleep_for(span); }
};

// The frame period for a rate: 1 s / fps in whole nanoseconds, the remainder
// dropped (16,666,666 ns at 60). fps must not be 0.
[[nodiscard]] constexpr std::chrono::nanoseconds frame_period(std::uint64_t fps) {
  return std::chrono::nanoseconds(1'000'000'000ULL / fps);
}

// The period as the f32 seconds an update receives: whole seconds plus
// nanoseconds / 1e9 (0.016666666 at 60).
[[nodiscard]] constexpr float period_seconds(std::chrono::nanoseconds period) {
  const auto count = static_cast<std::uint64_t>(period.count());
  return static_cast<float>(count / 1'000'000'000ULL) +
         static_cast<float>(count % 1'000'000'000ULL) / 1e9f;
}

// Keyboard events this soon after a window gains focus are dropped, so the key
// that switched to the window does not also act in it.
inline constexpr std::chrono::milliseconds kFocusKeyBlock{50};

template <class U, class C, class A, class Clock = SteadyClock>
  requires hearth::Update<A> && hearth::Render<A, C> && Present<A, C> && WindowInput<A, U, C>
class AppState {
 public:
  using Factory = std::function<Windows<C>(ActiveEventLoop&)>;

  AppState(A app, std::uint64_t fps, Factory factory, U user = U{}, Clock clock = Clock{})
      : app_(std::move(app)),
        period_(frame_period(fps)),
        clock_(std::move(clock)),
        last_update_(clock_.now()),
        factory_(std::move(factory)),
        user_(std::move(user)) {}

  // First resume builds the windows, once; later resumes do nothing.
  void resumed(ActiveEventLoop& loop) {
    if (windows_ || !factory_) return;
    Factory factory = std::move(factory_);
    factory_ = nullptr;
    windows_.emplace(factory(loop));
    last_update_ = clock_.now();
  }

  void window_event(ActiveEventLoop& loop, WindowId id, const WindowEvent& event) {
    if (!windows_) return;
    if (const auto* focus = std::get_if<Focused>(&event)) {
      keyboard_blocked_until_ =
          focus->gained ? std::optional(clock_.now() + kFocusKeyBlock) : std::nullopt;
    }
    if (std::holds_alternative<KeyboardInput>(event) && keyboard_blocked_until_ &&
        clock_.now() < *keyboard_blocked_until_) {
      return;
    }
    if (const auto* resized = std::get_if<Resized>(&event)) {
      if (auto* entry = windows_->get(id)) entry->first.resize_surface(resized->width, resized->height);
    }
    app_.input(id, event, loop, user_, *windows_);
    if (std::holds_alternative<RedrawRequested>(event)) {
      // The application may have dropped the window while handling the event.
      if (auto* entry = windows_->get(id)) {
        app_.render(entry->second);
        app_.present(entry->second, entry->first);
      }
    }
  }

  // Once per loop turn: one fixed step, the sleep, the redraw requests.
  void about_to_wait(ActiveEventLoop& loop) {
    if (!windows_) return;
    app_.update(period_seconds(period_));
    const auto elapsed = clock_.now() - last_update_;
    if (elapsed < period_) clock_.sleep_for(period_ - elapsed);
    windows_->for_each([&](WindowId id, auto&) { loop.request_redraw(id); });
    last_update_ = clock_.now();
  }

  [[nodiscard]] A& app() { return app_; }
  [[nodiscard]] Windows<C>* windows() { return windows_ ? &*windows_ : nullptr; }

 private:
  // Declared first so that it is destroyed last: the application goes before
  // the windows.
  std::optional<Windows<C>> windows_;
  A app_;
  std::chrono::nanoseconds period_;
  Clock clock_;
  typename Clock::time_point last_update_;
  std::optional<typename Clock::time_point> keyboard_blocked_until_;
  Factory factory_;
  U user_;
};

// Runs the application on the event loop at fps frames per second until the
// application asks the loop to exit. The factory builds the windows on the
// first resume. Returns after the application and every window are dropped.
template <class C, class A, class U = std::monostate>
void run(A app, EventLoop& loop, std::uint64_t fps,
         std::function<Windows<C>(ActiveEventLoop&)> factory) {
  auto state = std::make_unique<AppState<U, C, A>>(std::move(app), fps, std::move(factory));
  ActiveEventLoop& active = loop.active();
  state->resumed(active);
  std::vector<WindowId> ids;
  bool first_turn = true;
  while (!active.exiting()) {
    std::vector<WindowId> redraws = active.take_redraws();
    ids.clear();
    if (auto* windows = state->windows()) windows->for_each([&](WindowId id, auto&) { ids.push_back(id); });
    // The redraw requested each turn is what starts the next one; without one
    // the loop waits for the platform's next event.
    loop.pump(redraws.empty() && !first_turn, ids, [&](WindowId id, const WindowEvent& event) {
      state->window_event(active, id, event);
    });
    for (WindowId id : redraws) {
      if (active.exiting()) break;
      state->window_event(active, id, RedrawRequested{});
    }
    if (active.exiting()) break;
    state->about_to_wait(active);
    first_turn = false;
  }
  state.reset();
}

}  // namespace hearthloop
