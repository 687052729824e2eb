#include "hearthloop/window.hpp"

#include <SDL.h>

#include <algorithm>
#include <utility>

namespace hearthloop {

namespace {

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
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return {static_cast<std::uint32_t>(std::max(0, w)), static_cast<std::uint32_t>(std::max(0, h))};
}

std::pair<std::uint32_t, std::uint32_t> WindowData::drawable_size() const {
  if (!window_) return {0, 0};
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return {static_cast<std::uint32_t>(std::max(0, w)), static_cast<std::uint32_t>(std::max(0, h))};
}

void WindowData::set_cursor_visible(bool visible) {
  if (window_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void WindowData::set_fullscreen(bool fullscreen) {
  if (window_) SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

}  // namespace hearthloop
