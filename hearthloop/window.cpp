#include "hearthloop/window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#if HEARTHLOOP_X11
#include <X11/Xatom.h>
#endif

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace hearthloop {

namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

Size size_of(int w, int h) {
  return {static_cast<std::uint32_t>(std::max(0, w)), static_cast<std::uint32_t>(std::max(0, h))};
}

#if HEARTHLOOP_X11
// The X connection and window of an SDL window on X11.
struct X11Window {
  Display* display = nullptr;
  ::Window window = 0;
};

// Nothing when the window is not on SDL's X11 driver (which the build may
// have while another driver runs).
std::optional<X11Window> x11_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return std::nullopt;
  }
  return X11Window{info.info.x11.display, info.info.x11.window};
}
#endif

// The window's size as the X server holds it; nothing off X11, where SDL's
// record is the window's. SDL2 makes no high-density scaling on X11, so it is
// both the window's size and its drawable's.
std::optional<Size> server_size(SDL_Window* window) {
#if HEARTHLOOP_X11
  const std::optional<X11Window> x11 = x11_of(window);
  if (!x11) return std::nullopt;
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  if (XGetGeometry(x11->display, x11->window, &root, &x, &y, &w, &h, &border, &depth) == 0) {
    return std::nullopt;
  }
  return Size{w, h};
#else
  (void)window;
  return std::nullopt;
#endif
}

// Whether a window manager runs that says it makes windows fullscreen: the
// root window's _NET_SUPPORTING_WM_CHECK names a window that still exists,
// and its _NET_SUPPORTED lists _NET_WM_STATE_FULLSCREEN. A manager that has
// gone leaves the properties behind but not its window.
bool manager_grants_fullscreen(SDL_Window* window) {
#if HEARTHLOOP_X11
  const std::optional<X11Window> x11 = x11_of(window);
  if (!x11) return false;
  Display* display = x11->display;
  const ::Window root = DefaultRootWindow(display);
  // The items of one property of the root window, each of 32 bits.
  const auto root_items = [&](const char* name, Atom type) {
    std::vector<unsigned long> items;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, XInternAtom(display, name, False), 0, 4096, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        actual == type && format == 32 && data) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
  };
  const std::vector<unsigned long> check = root_items("_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.empty()) return false;
  ::Window parent = 0, tree_root = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  bool alive = false;
  if (XQueryTree(display, root, &tree_root, &parent, &children, &count) != 0) {
    alive = std::find(children, children + count, check.front()) != children + count;
  }
  if (children) XFree(children);
  if (!alive) return false;
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  const std::vector<unsigned long> supported = root_items("_NET_SUPPORTED", XA_ATOM);
  return std::find(supported.begin(), supported.end(), fullscreen) != supported.end();
#else
  (void)window;
  return false;
#endif
}

// Asks the window manager to add fullscreen to the window's state or to
// remove it (EWMH, "_NET_WM_STATE": a client message to the root window,
// action 1 add or 0 remove, from a normal application). SDL's own request
// waits up to 100 ms for the manager's answer on the caller's thread; this
// returns at once and the answer is seen in the turns that follow. False
// off X11, where SDL's request stands.
bool send_fullscreen_state(SDL_Window* window, bool add) {
#if HEARTHLOOP_X11
  const std::optional<X11Window> x11 = x11_of(window);
  if (!x11) return false;
  Display* display = x11->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = x11->window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = add ? 1 : 0;
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
  event.xclient.data.l[2] = 0;
  event.xclient.data.l[3] = 1;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return true;
#else
  (void)window, (void)add;
  return false;
#endif
}

void set_pixel_format() {
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  // Without stencil bits every concave fill would paint its bounding box.
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

}  // namespace

std::expected<WindowData, std::string> WindowData::new_opengl(ActiveEventLoop&,
                                                              const WindowAttributes& attributes) {
  SDL_GL_ResetAttributes();
  set_pixel_format();
  SDL_Window* window = SDL_CreateWindow(
      attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
      static_cast<int>(std::max<std::uint32_t>(attributes.width, 1)),
      static_cast<int>(std::max<std::uint32_t>(attributes.height, 1)),
      SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) return std::unexpected(std::string(SDL_GetError()));

  // Desktop OpenGL with default attributes first, then OpenGL ES of any
  // version; only the second attempt's error is reported.
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    context = SDL_GL_CreateContext(window);
    if (!context) {
      std::string error = SDL_GetError();
      SDL_DestroyWindow(window);
      return std::unexpected(error);
    }
  }
  if (SDL_GL_MakeCurrent(window, context) != 0) {
    std::string error = SDL_GetError();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    return std::unexpected(error);
  }
  return WindowData(window, context, SDL_GetWindowID(window));
}

WindowData WindowData::detached(WindowId id) { return WindowData(nullptr, nullptr, id); }

WindowData::WindowData(WindowData&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)),
      context_(std::exchange(other.context_, nullptr)),
      id_(other.id_),
      fullscreen_deadline_(std::exchange(other.fullscreen_deadline_, std::nullopt)) {}

WindowData& WindowData::operator=(WindowData&& other) noexcept {
  if (this != &other) {
    destroy();
    window_ = std::exchange(other.window_, nullptr);
    context_ = std::exchange(other.context_, nullptr);
    id_ = other.id_;
    fullscreen_deadline_ = std::exchange(other.fullscreen_deadline_, std::nullopt);
  }
  return *this;
}

WindowData::~WindowData() { destroy(); }

void WindowData::destroy() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  context_ = nullptr;
  window_ = nullptr;
}

void WindowData::resize_surface(std::uint32_t, std::uint32_t) {
  // SDL's GL surfaces follow their window; keep the context current on it.
  make_current();
}

std::expected<void, std::string> WindowData::swap_buffers() {
  if (window_) SDL_GL_SwapWindow(window_);
  return {};
}

void WindowData::make_current() {
  if (window_ && context_) SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
}

void* WindowData::get_proc_address(const char* name) const {
  return context_ ? SDL_GL_GetProcAddress(name) : nullptr;
}

std::pair<std::uint32_t, std::uint32_t> WindowData::window_size() const {
  if (!window_) return {0, 0};
  if (const auto real = server_size(window_)) return *real;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return size_of(w, h);
}

std::pair<std::uint32_t, std::uint32_t> WindowData::drawable_size() const {
  if (!window_) return {0, 0};
  if (const auto real = server_size(window_)) return *real;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return size_of(w, h);
}

void WindowData::set_cursor_visible(bool visible) {
  if (window_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void WindowData::agree_sizes() {
  const std::optional<Size> real = server_size(window_);
  if (!real || real->first == 0 || real->second == 0) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  // Asking for the size the window already has changes nothing on the
  // server; SDL takes it as its record and sends the size event that tells
  // the application.
  if (size_of(w, h) != *real) {
    SDL_SetWindowSize(window_, static_cast<int>(real->first), static_cast<int>(real->second));
  }
}

bool WindowData::covers_screen() const {
  SDL_Rect screen{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display < 0 || SDL_GetDisplayBounds(display, &screen) != 0) return false;
  const Size now = drawable_size();
  const Size full = size_of(screen.w, screen.h);
  return now.first >= full.first && now.second >= full.second;
}

std::expected<void, std::string> WindowData::set_fullscreen(bool fullscreen) {
  if (!window_) return {};
  if (server_size(window_)) {
    // X11: the manager is asked and nothing waits for it here.
    if (!fullscreen) {
      fullscreen_deadline_.reset();
      send_fullscreen_state(window_, false);
      agree_sizes();
      return {};
    }
    if (!manager_grants_fullscreen(window_)) {
      // No one is going to make the window cover its screen.
      fullscreen_deadline_.reset();
      return std::unexpected(std::string("no window manager made the window cover the screen"));
    }
    if (send_fullscreen_state(window_, true)) {
      if (!fullscreen_deadline_) {
        fullscreen_deadline_ = std::chrono::steady_clock::now() + kFullscreenBound;
      }
      return {};
    }
  }
  if (SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::string error = SDL_GetError();
    agree_sizes();
    return std::unexpected(std::move(error));
  }
  agree_sizes();
  return {};
}

std::optional<std::expected<void, std::string>> WindowData::take_fullscreen_answer() {
  if (!window_ || !fullscreen_deadline_) return std::nullopt;
  if (covers_screen()) {
    fullscreen_deadline_.reset();
    agree_sizes();
    return std::expected<void, std::string>{};
  }
  if (std::chrono::steady_clock::now() < *fullscreen_deadline_) return std::nullopt;
  // Withdrawn, so that a manager that wakes later does not make the window
  // fullscreen behind the caller's back.
  fullscreen_deadline_.reset();
  send_fullscreen_state(window_, false);
  agree_sizes();
  return std::unexpected(std::string("the window manager did not make the window cover the screen in time"));
}

std::optional<std::pair<double, double>> WindowData::pointer_position() const {
  if (!window_) return std::nullopt;
#if HEARTHLOOP_X11
  if (const std::optional<X11Window> x11 = x11_of(window_)) {
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (XQueryPointer(x11->display, x11->window, &root, &child, &root_x, &root_y, &x, &y, &mask) ==
        False) {
      return std::nullopt;  // on another screen
    }
    const Size size = window_size();
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= size.first ||
        static_cast<std::uint32_t>(y) >= size.second) {
      return std::nullopt;
    }
    return std::pair{static_cast<double>(x), static_cast<double>(y)};
  }
#endif
  if (SDL_GetMouseFocus() != window_) return std::nullopt;
  int x = 0, y = 0;
  SDL_GetMouseState(&x, &y);
  return std::pair{static_cast<double>(x), static_cast<double>(y)};
}

}  // namespace hearthloop
