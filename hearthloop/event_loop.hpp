// The platform event loop: one per process, on the main thread.
//
//   auto loop = hearthloop::EventLoop::create();
//   if (!loop) print "Failed to create event loop: " + loop.error();
//   hearthloop::run(app, *loop, 60, create_windows);
//
// Threading: main thread only; create() refuses any other thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "hearthloop/event.hpp"

namespace hearthloop {

// The loop while it runs, as window factories and applications see it.
class ActiveEventLoop {
 public:
  // Asks the loop to end after the current callback.
  void exit() { exiting_ = true; }
  [[nodiscard]] bool exiting() const { return exiting_; }

  // Queues a redraw event for the window; one per window per turn.
  void request_redraw(WindowId id);

  // Takes the queued redraws, in request order.
  [[nodiscard]] std::vector<WindowId> take_redraws();

 private:
  bool exiting_ = false;
  std::vector<WindowId> redraws_;
};

// Owns the platform's video and event subsystems.
class EventLoop {
 public:
  // Starts the platform layer. Fails on a thread other than the main thread,
  // on a second loop in the process, when the platform cannot start, or when
  // there is no display (SDL's offscreen and dummy drivers serve only when
  // SDL_VIDEODRIVER names them).
  [[nodiscard]] static std::expected<EventLoop, std::string> create();

  EventLoop(EventLoop&& other) noexcept;
  EventLoop& operator=(EventLoop&&) = delete;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  [[nodiscard]] ActiveEventLoop& active() { return active_; }

  // Delivers pending platform events to handle(window, event), in order.
  // With wait set, first blocks until at least one event arrives. Stops early
  // once the loop is exiting. A platform quit request (Ctrl-C, the session
  // ending) is delivered as a close request to every window in `windows`.
  void pump(bool wait, const std::vector<WindowId>& windows,
            const std::function<void(WindowId, const WindowEvent&)>& handle);

 private:
  EventLoop() = default;
  bool owns_platform_ = false;
  ActiveEventLoop active_;
};

}  // namespace hearthloop
