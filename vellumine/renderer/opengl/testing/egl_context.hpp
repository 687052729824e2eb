// For tests only: a surfaceless EGL context of Mesa (desktop OpenGL, no
// display or window), current on the calling thread, and an off-screen
// target for it (colour texture, depth-and-stencil renderbuffer) that a
// renderer can take as its screen. Header-only, so that only test programs,
// which link EGL, include it.
//
//   auto egl = EglContext::make();
//   auto gl = OpenGl::new_from_function_cstr(egl->loader());
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vellumine/renderer/opengl/context.hpp"
#include "vellumine/renderer/opengl/internal/gl.hpp"

namespace vellumine::renderer::opengl::testing {

class EglContext {
 public:
  // The context, current; the EGL step that failed otherwise.
  [[nodiscard]] static std::expected<std::unique_ptr<EglContext>, std::string> make() {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_display == nullptr) return std::unexpected("no eglGetPlatformDisplayEXT");
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return std::unexpected("no surfaceless display");
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
      return std::unexpected("eglInitialize failed");
    }
    std::unique_ptr<EglContext> out(new EglContext(display));
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return std::unexpected("eglBindAPI failed");
    out->context_ = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (out->context_ == EGL_NO_CONTEXT) return std::unexpected("eglCreateContext failed");
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, out->context_) != EGL_TRUE) {
      return std::unexpected("eglMakeCurrent failed");
    }
    return out;
  }

  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;
  ~EglContext() {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    // The display stays initialised: terminating it unloads the driver,
    // and its process-lifetime allocations could no longer be attributed
    // (and suppressed) by the leak checker.
  }

  // Makes the context current on the calling thread again, as a test with
  // two contexts needs before it draws through the other one; false when
  // EGL refuses.
  [[nodiscard]] bool make_current() const {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }

  // The GL loader of the context.
  [[nodiscard]] static Loader loader() {
    return [](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); };
  }

 private:
  explicit EglContext(EGLDisplay display) : display_(display) {}
  EGLDisplay display_;
  EGLContext context_ = EGL_NO_CONTEXT;
};

// An RGBA8 texture with a depth-and-stencil renderbuffer behind a
// framebuffer object. `take_fbo` hands the framebuffer object to a renderer
// (which deletes it); the texture and renderbuffer stay with this object.
class OffscreenTarget {
 public:
  OffscreenTarget(std::shared_ptr<Context> context, int width, int height)
      : context_(std::move(context)), width_(width), height_(height) {
    const internal::Functions& gl = context_->gl();
    gl.GenTextures(1, &texture_);
    gl.BindTexture(GL_TEXTURE_2D, texture_);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.GenRenderbuffers(1, &renderbuffer_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    gl.GenFramebuffers(1, &fbo_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                               renderbuffer_);
    complete_ = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;
  ~OffscreenTarget() {
    const internal::Functions& gl = context_->gl();
    if (fbo_ != 0) gl.DeleteFramebuffers(1, &fbo_);
    gl.DeleteRenderbuffers(1, &renderbuffer_);
    gl.DeleteTextures(1, &texture_);
  }

  [[nodiscard]] bool complete() const noexcept { return complete_; }
  [[nodiscard]] std::uint32_t take_fbo() noexcept { return std::exchange(fbo_, 0); }
  [[nodiscard]] std::uint32_t fbo() const noexcept { return fbo_; }

 private:
  std::shared_ptr<Context> context_;
  int width_;
  int height_;
  GLuint texture_ = 0;
  GLuint renderbuffer_ = 0;
  GLuint fbo_ = 0;
  bool complete_ = false;
};

}  // namespace vellumine::renderer::opengl::testing
