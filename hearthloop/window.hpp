// One window with its OpenGL context, and the map of an application's windows
// with their drawing surfaces.
//
//   auto data = hearthloop::WindowData::new_opengl(loop, {"Murkmere", 1280, 720});
//   if (!data) print "Cannot create window: " + data.error();
//   windows.insert(std::move(*data), std::move(canvas));
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "hearthloop/event.hpp"

struct SDL_Window;

namespace hearthloop {

class ActiveEventLoop;

// What a new window looks like.
struct WindowAttributes {
  std::string title;
  std::uint32_t width = 800;  // inner size in physical pixels
  std::uint32_t height = 600;
};

// A window, its OpenGL context and the context's window surface. Dropping it
// destroys all three (the window closes). Move-only.
class WindowData {
 public:
  // Creates the window and an OpenGL context current on it: desktop OpenGL
  // with default attributes, else OpenGL ES; RGBA8, 24-bit depth, 8-bit
  // stencil, no multisampling. Returns the platform's error text on failure.
  [[nodiscard]] static std::expected<WindowData, std::string> new_opengl(
      ActiveEventLoop& loop, const WindowAttributes& attributes);

  // A window-less stand-in with the given id, for driving the loop in tests;
  // every operation on it does nothing.
  [[nodiscard]] static WindowData detached(WindowId id);

  WindowData(WindowData&& other) noexcept;
  WindowData& operator=(WindowData&& other) noexcept;
  WindowData(const WindowData&) = delete;
  WindowData& operator=(const WindowData&) = delete;
  ~WindowData();

  [[nodiscard]] WindowId id() const { return id_; }

  // Resizes the GL surface to the window's new inner size (the platform's
  // surfaces follow their window, so this only keeps the context current).
  void resize_surface(std::uint32_t width, std::uint32_t height);

  // Shows the frame drawn into the surface. SDL reports no swap failure, so
  // this cannot fail today; the result keeps callers honest for others.
  [[nodiscard]] std::expected<void, std::string> swap_buffers();

  // Makes this window's context current on its surface.
  void make_current();

  // Resolves an OpenGL entry point through the context's display; null when
  // the context lacks it.
  [[nodiscard]] void* get_proc_address(const char* name) const;

  // The window's inner size in window coordinates (what Resized and
  // CursorMoved carry) and its drawable size in pixels; (0, 0) for a detached
  // window. They differ on high-density displays. On X11 both are the size
  // the X server holds, asked of it on each call: SDL's own record can
  // disagree with the window (see set_fullscreen), and a frame drawn for the
  // wrong size shows cut off and zoomed.
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> window_size() const;
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> drawable_size() const;

  void set_cursor_visible(bool visible);
  // Asks for borderless fullscreen on the window's current monitor, or for a
  // normal window, and returns at once. On X11 fullscreen is the window
  // manager's to grant: without a running manager that says it grants it
  // (EWMH's _NET_SUPPORTED lists _NET_WM_STATE_FULLSCREEN) the request is
  // refused here, with an error, and the window is left as it is. With one,
  // the manager is asked and the answer comes later through
  // take_fullscreen_answer; asking again while it is out keeps the first
  // deadline. A normal window is asked for at once and withdraws an
  // outstanding request; the manager resizes the window when it gets to it,
  // which size events tell. Elsewhere SDL switches at once; an error text
  // from SDL when that fails.
  [[nodiscard]] std::expected<void, std::string> set_fullscreen(bool fullscreen);

  // The answer to an outstanding fullscreen request, once: nothing while the
  // manager has neither made the window cover its screen nor run out of
  // time (nor when nothing is asked); {} once the window covers its screen;
  // the error once kFullscreenBound has passed since the request without
  // that, the request then withdrawn and the window windowed. Meant to be
  // called once a turn: each call asks the X server for the window's size
  // (one round trip) while a request is out.
  [[nodiscard]] std::optional<std::expected<void, std::string>> take_fullscreen_answer();

  // How long a window manager that grants fullscreen is given to make the
  // window cover its screen: a busy machine may leave it without a turn for
  // a while, and nothing waits meanwhile.
  static constexpr std::chrono::milliseconds kFullscreenBound{3000};

  // The pointer's place in window coordinates as the platform knows it now,
  // when it is over the window; nothing otherwise or for a detached window.
  // On X11 it is asked of the X server (one round trip): SDL's own record
  // moves only with the pointer, so after the window changes size or place
  // under a pointer at rest it names the old window-relative spot.
  [[nodiscard]] std::optional<std::pair<double, double>> pointer_position() const;

 private:
  WindowData(SDL_Window* window, void* context, WindowId id)
      : window_(window), context_(context), id_(id) {}
  void destroy();
  // SDL's size record set to the window's real size where they differ.
  void agree_sizes();
  // Whether the window covers its screen now; false when either is unknown.
  [[nodiscard]] bool covers_screen() const;

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;  // SDL_GLContext
  WindowId id_ = 0;
  // The outstanding fullscreen request's deadline on the steady clock.
  std::optional<std::chrono::steady_clock::time_point> fullscreen_deadline_;
};

// The windows of an application: window id -> (window data, drawing surface).
// It owns its entries; removing one drops the window with its surface.
template <class C>
class Windows {
 public:
  using Entry = std::pair<WindowData, C>;

  // Inserts under the window's id; an entry with the same id is replaced and
  // dropped. Returns the id.
  WindowId insert(WindowData data, C surface) {
    const WindowId id = data.id();
    entries_.erase(id);
    entries_.emplace(id, Entry(std::move(data), std::move(surface)));
    return id;
  }

  // Removes the entry of a window; nothing when it is not in the map.
  std::optional<Entry> remove(WindowId id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    std::optional<Entry> entry(std::move(it->second));
    entries_.erase(it);
    return entry;
  }

  // The entry of a window, or null.
  [[nodiscard]] Entry* get(WindowId id) {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
  }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }

  // Calls f(id, entry) for every window.
  template <class F>
  void for_each(F&& f) {
    for (auto& [id, entry] : entries_) f(id, entry);
  }

 private:
  std::unordered_map<WindowId, Entry> entries_;
};

}  // namespace hearthloop
