/*
 * Turns a texture into a render target by attaching it as colour and a new renderbuffer as
 * stencil, or as depth and stencil, then asking GL whether the combination is complete. The
 * wrapper holds the context and both GL names, with 0 meaning none, so moving and destroying it
 * come down to passing on or deleting non-zero names. Making, binding and destroying all call GL,
 * so the context must be current for each of them.
 */
#include "vellumine/renderer/opengl/framebuffer.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "vellumine/renderer/opengl/internal/gl.hpp"

namespace vellumine::renderer::opengl::framebuffer {

// The endings carry the closing parenthesis because the format string only opens it: 36054 gives
// "(36054) Framebuffer incomplete attachment". A status without a case, such as the 0 of a failed
// check, gets the general ending.
std::string status_text(std::uint32_t status) {
  const char* ending = ") Framebuffer not complete!";
  switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: ending = ") Framebuffer incomplete attachment"; break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      ending = ") Framebuffer incomplete missing attachment";
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
      ending = ") Framebuffer incomplete multisample";
      break;
    case GL_FRAMEBUFFER_UNSUPPORTED: ending = ") Framebuffer unsupported"; break;
    default: break;
  }
  return fmt::format("({}{}", status, ending);
}

std::expected<Framebuffer, Error> Framebuffer::make(std::shared_ptr<Context> context,
                                                    const gl_texture::GlTexture& texture,
                                                    bool with_depth) {
  const internal::Functions& gl = context->gl();
  GLuint fbo = 0;
  gl.GenFramebuffers(1, &fbo);
  if (fbo == 0) {
    return std::unexpected(Error(
        ErrorKind::GeneralError, fmt::format("cannot create framebuffer (GL error {})", gl.GetError())));
  }
  // From here the wrapper deletes what has been made on every return.
  Framebuffer framebuffer(std::move(context), fbo, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.id, 0);

  GLuint rbo = 0;
  gl.GenRenderbuffers(1, &rbo);
  if (rbo == 0) {
    // Read before the unbind, so that an error raised by the unbind cannot be the one reported.
    const GLenum error = gl.GetError();
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return std::unexpected(
        Error(ErrorKind::GeneralError, fmt::format("cannot create renderbuffer (GL error {})", error)));
  }
  // Handed to the wrapper before any further step, so that an incomplete framebuffer deletes the
  // renderbuffer as well.
  framebuffer.depth_stencil_rbo_ = rbo;
  // Sizes above 2147483647 are capped, since a plain cast could turn them negative.
  const auto size = [](std::size_t v) {
    return static_cast<GLsizei>(std::min<std::size_t>(v, std::numeric_limits<GLsizei>::max()));
  };
  gl.BindRenderbuffer(GL_RENDERBUFFER, rbo);
  gl.RenderbufferStorage(GL_RENDERBUFFER, with_depth ? GL_DEPTH24_STENCIL8 : GL_STENCIL_INDEX8,
                         size(texture.info.width), size(texture.info.height));
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER,
                             with_depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_STENCIL_ATTACHMENT,
                             GL_RENDERBUFFER, rbo);

  // The check looks at the bound framebuffer, so it comes before the unbind; the unbind comes
  // before the test, so that success and failure both leave framebuffer 0 bound.
  const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    return std::unexpected(Error(ErrorKind::RenderTargetError, status_text(status)));
  }
  return framebuffer;
}

// A non-zero `fbo` is deleted with the wrapper, so the caller must not delete it too; 0, the
// default framebuffer, is left alone.
Framebuffer Framebuffer::adopt(std::shared_ptr<Context> context, std::uint32_t fbo) {
  return Framebuffer(std::move(context), fbo, 0);
}

Framebuffer::Framebuffer(Framebuffer&& other) noexcept
    : context_(std::move(other.context_)),
      fbo_(std::exchange(other.fbo_, 0)),
      depth_stencil_rbo_(std::exchange(other.depth_stencil_rbo_, 0)) {}

Framebuffer& Framebuffer::operator=(Framebuffer&& other) noexcept {
  if (this != &other) {
    // Deletes the old objects through the old context, so it has to run before `context_` is
    // replaced.
    release();
    context_ = std::move(other.context_);
    fbo_ = std::exchange(other.fbo_, 0);
    depth_stencil_rbo_ = std::exchange(other.depth_stencil_rbo_, 0);
  }
  return *this;
}

Framebuffer::~Framebuffer() { release(); }

void Framebuffer::release() noexcept {
  // A moved-from wrapper has no context and nothing to delete.
  if (!context_) return;
  const internal::Functions& gl = context_->gl();
  if (fbo_ != 0) gl.DeleteFramebuffers(1, &fbo_);
  if (depth_stencil_rbo_ != 0) gl.DeleteRenderbuffers(1, &depth_stencil_rbo_);
  fbo_ = 0;
  depth_stencil_rbo_ = 0;
}

void Framebuffer::bind() const { context_->gl().BindFramebuffer(GL_FRAMEBUFFER, fbo_); }

void Framebuffer::unbind() const { context_->gl().BindFramebuffer(GL_FRAMEBUFFER, 0); }

}  // namespace vellumine::renderer::opengl::framebuffer
