#include "hearthloop/window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace hearthloop {

namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

Size size_of(int w, int h) {
  return {static_cast<std::uint32_t>(std::max(0, w)), static_cast<std::uint32_t>(std::max(0, h))};
}

// The window's size as the X server holds it; nothing off X11, where SDL's
// record is the window's. SDL2 makes no high-density scaling on X11, so it is
// both the window's size and its drawable's.
std::optional<Size> server_size(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return std::nullopt;
  }
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  if (XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border,
                   &depth) == 0) {
    return std::nullopt;
  }
  return Size{w, h};
#else
  (void)window;
  return std::nullopt;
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
      id_(other.id_) {}

WindowData& WindowData::operator=(WindowData&& other) noexcept {
  if (this != &other) {
    destroy();
    window_ = std::exchange(other.window_, nullptr);
    context_ = std::exchange(other.context_, nullptr);
    id_ = other.id_;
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

std::expected<void, std::string> WindowData::set_fullscreen(bool fullscreen) {
  if (!window_) return {};
  const Size before = drawable_size();
  if (SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::string error = SDL_GetError();
    agree_sizes();
    return std::unexpected(std::move(error));
  }
  if (fullscreen && server_size(window_)) {
    // SDL waits a moment for the window manager; by then the window covers
    // its screen, or no window manager is going to make it.
    SDL_Rect screen{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    const Size now = drawable_size();
    if (display >= 0 && SDL_GetDisplayBounds(display, &screen) == 0 &&
        (now.first < size_of(screen.w, screen.h).first ||
         now.second < size_of(screen.w, screen.h).second)) {
      SDL_SetWindowFullscreen(window_, 0);
      SDL_SetWindowSize(window_, static_cast<int>(before.first), static_cast<int>(before.second));
      agree_sizes();
      return std::unexpected(std::string("no window manager made the window cover the screen"));
    }
  }
  agree_sizes();
  return {};
}

}  // namespace hearthloop
