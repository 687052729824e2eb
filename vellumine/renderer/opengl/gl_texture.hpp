// `GlTexture`: the GL texture of one canvas image, made and updated as its
// flags and pixel format ask (luminance textures and no row-length unpacking
// on OpenGL ES 2.0).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "vellumine/error.hpp"
#include "vellumine/image.hpp"
#include "vellumine/renderer/opengl/context.hpp"

namespace vellumine::renderer::opengl::gl_texture {

struct GlTexture {
  ImageInfo info;       // the description it was made for
  std::uint32_t id = 0;  // GL texture name
  bool owned = true;     // deleting the image deletes the GL texture

  // A texture of the info's size, format, filters and wraps, every texel
  // zero. GeneralError when no texture object can be made.
  [[nodiscard]] static std::expected<GlTexture, Error> make(const Context& context,
                                                            const ImageInfo& info,
                                                            bool is_opengles_2_0);
  // Writes the source with its top-left at (x, y). ImageUpdateOutOfBounds
  // (width tested first), then ImageUpdateWithDifferentFormat, then
  // ImageError for a source whose stride or buffer is too small; an error
  // changes nothing.
  [[nodiscard]] std::expected<void, Error> update(const Context& context,
                                                  const ImageSource& source, std::size_t x,
                                                  std::size_t y, bool is_opengles_2_0) const;
  // Deletes the GL texture when owned.
  void remove(const Context& context) const;
};

}  // namespace vellumine::renderer::opengl::gl_texture
