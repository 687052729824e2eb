/*
 * Creates, fills and deletes the GL texture behind a canvas image. `make` allocates level 0,
 * zeroes it and sets the filters and wraps; `update` validates a source and writes it over part of
 * level 0; both rebuild the mipmaps when the image asks for them. Both bind on whichever texture
 * unit is active and leave 0 bound there, so a caller that remembers bindings must forget them.
 * The pixel-store settings they change go back to GL's defaults before a successful return.
 */
#include "vellumine/renderer/opengl/gl_texture.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "vellumine/renderer/opengl/internal/gl.hpp"

namespace vellumine::renderer::opengl::gl_texture {

namespace {

// (internal format, pixel format) of a canvas pixel format.
struct Formats {
  GLint internal;
  GLenum pixel;
};

// OpenGL ES 2.0 wants the internal format equal to the pixel format and has no core red format,
// hence luminance for gray there.
Formats formats(PixelFormat format, bool is_opengles_2_0) {
  switch (format) {
    case PixelFormat::Rgb8: return {GL_RGB, GL_RGB};
    case PixelFormat::Rgba8: return {GL_RGBA, GL_RGBA};
    case PixelFormat::Gray8:
      return is_opengles_2_0 ? Formats{GL_LUMINANCE, GL_LUMINANCE} : Formats{GL_R8, GL_RED};
  }
  return {GL_RGBA, GL_RGBA};
}

GLsizei gl_size(std::size_t value) {
  return static_cast<GLsizei>(std::min<std::size_t>(value, std::numeric_limits<GLsizei>::max()));
}

}  // namespace

std::expected<GlTexture, Error> GlTexture::make(const Context& context, const ImageInfo& info,
                                                bool is_opengles_2_0) {
  const internal::Functions& gl = context.gl();
  GLuint id = 0;
  gl.GenTextures(1, &id);
  if (id == 0) {
    return std::unexpected(Error(ErrorKind::GeneralError,
                                 fmt::format("cannot create texture (GL error {})", gl.GetError())));
  }
  gl.BindTexture(GL_TEXTURE_2D, id);
  // Rows are tightly packed: under the default alignment of 4, an RGB row 3 pixels wide would be
  // read as 12 bytes instead of 9.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (!is_opengles_2_0) {
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, gl_size(info.width));
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  }
  const Formats f = formats(info.format, is_opengles_2_0);
  const GLsizei width = gl_size(info.width);
  const GLsizei height = gl_size(info.height);
  // A null pointer allocates the storage but leaves its contents undefined.
  gl.TexImage2D(GL_TEXTURE_2D, 0, f.internal, width, height, 0, f.pixel, GL_UNSIGNED_BYTE,
                nullptr);
  // New textures start as zero, the same pixels as the GPU renderer's; the
  // zeros go up in bands of rows to bound the scratch buffer.
  const std::size_t row_bytes = info.width * image::bytes_per_pixel(info.format);
  // A zero width would divide by zero below, and a zero height would give the clamp an upper bound
  // under its lower one.
  if (row_bytes > 0 && info.height > 0) {
    // About 1 MiB of rows at a time: with 4000-byte rows and a height of 600, the bands are 262,
    // 262 and 76 rows. A row longer than 1 MiB makes the quotient 0, which the clamp raises to 1
    // so that the loop advances.
    const std::size_t band = std::clamp<std::size_t>((1u << 20) / row_bytes, 1, info.height);
    const std::vector<std::uint8_t> zeros(band * row_bytes, 0);
    for (std::size_t row = 0; row < info.height; row += band) {
      const std::size_t rows = std::min(band, info.height - row);
      gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, gl_size(row), width, gl_size(rows), f.pixel,
                       GL_UNSIGNED_BYTE, zeros.data());
    }
  }

  const bool nearest = has_flag(info.flags, ImageFlags::Nearest);
  const bool mipmaps = has_flag(info.flags, ImageFlags::GenerateMipmaps);
  GLint min_filter = nearest ? GL_NEAREST : GL_LINEAR;
  if (mipmaps) min_filter = nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  // Magnification has no mipmap filters, so it takes the plain one even for a mipmapped image.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                   has_flag(info.flags, ImageFlags::RepeatX) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                   has_flag(info.flags, ImageFlags::RepeatY) ? GL_REPEAT : GL_CLAMP_TO_EDGE);

  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (!is_opengles_2_0) {
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  }
  // Comes after the zero upload so that the smaller levels derive from defined texels; without
  // those levels a mipmap filter would leave the texture incomplete.
  if (mipmaps) gl.GenerateMipmap(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  return GlTexture{info, id, true};
}

std::expected<void, Error> GlTexture::update(const Context& context, const ImageSource& source,
                                             std::size_t x, std::size_t y,
                                             bool is_opengles_2_0) const {
  // Runs before any GL call, so a rejected source leaves texture and GL state untouched.
  if (auto checked = source.check_update(info, x, y); !checked) {
    return std::unexpected(checked.error());
  }
  if (source.width == 0 || source.height == 0) return {};

  // OpenGL ES 2.0 cannot unpack a row length: copy strided rows together.
  const std::uint8_t* pixels = source.pixels.data();
  std::vector<std::uint8_t> packed;
  // The stride counts pixels, not bytes. With a stride of 10 and a width of 4, the copy keeps the
  // first 4 pixels of each row and drops the other 6.
  if (is_opengles_2_0 && source.stride != source.width) {
    const std::size_t row_bytes = source.width * image::bytes_per_pixel(source.format);
    packed.reserve(row_bytes * source.height);
    for (std::size_t r = 0; r < source.height; ++r) {
      const auto row = source.row(r);
      packed.insert(packed.end(), row.begin(), row.end());
    }
    pixels = packed.data();
  }

  const internal::Functions& gl = context.gl();
  gl.BindTexture(GL_TEXTURE_2D, id);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Makes GL step a whole stride between rows while it reads only `width` pixels of each.
  if (!is_opengles_2_0) gl.PixelStorei(GL_UNPACK_ROW_LENGTH, gl_size(source.stride));
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, gl_size(x), gl_size(y), gl_size(source.width),
                   gl_size(source.height), formats(source.format, is_opengles_2_0).pixel,
                   GL_UNSIGNED_BYTE, pixels);
  // The smaller levels still hold the old pixels until they are rebuilt from level 0.
  if (has_flag(info.flags, ImageFlags::GenerateMipmaps)) gl.GenerateMipmap(GL_TEXTURE_2D);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (!is_opengles_2_0) gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  return {};
}

// There is no destructor and copies share one GL name, so the holder calls this once and then
// drops the struct; `id` keeps the deleted name.
void GlTexture::remove(const Context& context) const {
  if (owned && id != 0) context.gl().DeleteTextures(1, &id);
}

}  // namespace vellumine::renderer::opengl::gl_texture
