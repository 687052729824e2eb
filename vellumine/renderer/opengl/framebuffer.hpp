// `Framebuffer`: a GL framebuffer object that makes an image's texture a
// render target, with a stencil (or depth and stencil) renderbuffer; also
// the screen target, a framebuffer handed in from outside without one.
// Destroying it deletes the framebuffer object and its renderbuffer.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "vellumine/error.hpp"
#include "vellumine/renderer/opengl/context.hpp"
#include "vellumine/renderer/opengl/gl_texture.hpp"

namespace vellumine::renderer::opengl::framebuffer {

class Framebuffer {
 public:
  // A complete framebuffer over level 0 of the texture, with a stencil-only
  // (or, with depth, depth-and-stencil) renderbuffer of its size; framebuffer
  // 0 is bound afterwards. RenderTargetError "(<status>) Framebuffer ..."
  // when incomplete; GeneralError when an object cannot be made.
  [[nodiscard]] static std::expected<Framebuffer, Error> make(
      std::shared_ptr<Context> context, const gl_texture::GlTexture& texture, bool with_depth);
  // Takes ownership of an existing framebuffer object, without renderbuffer.
  [[nodiscard]] static Framebuffer adopt(std::shared_ptr<Context> context, std::uint32_t fbo);

  Framebuffer(Framebuffer&& other) noexcept;
  Framebuffer& operator=(Framebuffer&& other) noexcept;
  ~Framebuffer();

  // Binds the framebuffer object / binds framebuffer 0.
  void bind() const;
  void unbind() const;
  [[nodiscard]] std::uint32_t fbo() const noexcept { return fbo_; }
  [[nodiscard]] std::uint32_t renderbuffer() const noexcept { return depth_stencil_rbo_; }

 private:
  Framebuffer(std::shared_ptr<Context> context, std::uint32_t fbo, std::uint32_t rbo)
      : context_(std::move(context)), fbo_(fbo), depth_stencil_rbo_(rbo) {}
  void release() noexcept;

  std::shared_ptr<Context> context_;
  std::uint32_t fbo_ = 0;
  std::uint32_t depth_stencil_rbo_ = 0;  // 0: none
};

// The text of an incomplete status: "(36061) Framebuffer unsupported", ...
[[nodiscard]] std::string status_text(std::uint32_t status);

}  // namespace vellumine::renderer::opengl::framebuffer
