// Both uniform packings share everything but floats 45-47.
#include <algorithm>
#include <bit>
#include <cstring>

#include "vellumine/renderer/gpu/uniform_array.hpp"
#include "vellumine/renderer/opengl/uniform_array.hpp"

namespace vellumine::renderer {

namespace {

std::array<float, 56> pack_common(const Params& p) noexcept {
  std::array<float, 56> v{};
  // Block copies: a frame packs a block per draw.
  std::copy_n(p.scissor_mat.begin(), 12, v.begin());
  std::copy_n(p.paint_mat.begin(), 12, v.begin() + 12);
  std::copy_n(p.inner_col.begin(), 4, v.begin() + 24);
  std::copy_n(p.outer_col.begin(), 4, v.begin() + 28);
  v[32] = p.scissor_ext[0];
  v[33] = p.scissor_ext[1];
  v[34] = p.scissor_scale[0];
  v[35] = p.scissor_scale[1];
  v[36] = p.extent[0];
  v[37] = p.extent[1];
  v[38] = p.radius;
  v[39] = p.feather;
  v[40] = p.stroke_mult;
  v[41] = p.stroke_thr;
  v[42] = p.tex_type;
  v[43] = static_cast<float>(p.shader_type);
  v[44] = static_cast<float>(p.glyph_texture_type);
  if (p.glyph_texture_type != 0 && p.glyph_texels_from_pixel) {
    // A glyph draw never blurs: its texel sampling takes the blur's
    // coefficients' vector and the one after (floats 48-55). The programs
    // that sample at the interpolated coordinate never read them: their
    // draws keep zeros there, and share their blocks whatever their
    // transforms.
    std::copy_n(p.glyph_mat.begin(), 6, v.begin() + 48);
    v[54] = p.glyph_texel[0];
    v[55] = p.glyph_texel[1];
  } else {
    v[48] = p.image_blur_filter_coeff[0];
    v[49] = p.image_blur_filter_coeff[1];
    v[50] = p.image_blur_filter_coeff[2];
  }
  return v;
}

std::array<std::uint8_t, 224> to_bytes(const std::array<float, 56>& values) noexcept {
  std::array<std::uint8_t, 224> out;
  static_assert(sizeof out == sizeof values);
  // A draw packs a block each: where floats are stored little-endian
  // already, their bytes are the block.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out.data(), values.data(), sizeof out);
    return out;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(values[i]);
    for (std::size_t k = 0; k < 4; ++k) {
      out[4 * i + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
  }
  return out;
}

}  // namespace

namespace opengl::uniform_array {

UniformArray UniformArray::from(const Params& params) noexcept {
  UniformArray u{pack_common(params)};
  u.values[45] = params.image_blur_filter_direction[0];
  u.values[46] = params.image_blur_filter_direction[1];
  u.values[47] = params.image_blur_filter_sigma;
  return u;
}

std::array<std::uint8_t, 224> UniformArray::bits() const noexcept { return to_bytes(values); }

}  // namespace opengl::uniform_array

namespace gpu {

UniformArray UniformArray::from(const Params& params) noexcept {
  UniformArray u{pack_common(params)};
  u.values[45] = params.image_blur_filter_sigma;
  u.values[46] = params.image_blur_filter_direction[0];
  u.values[47] = params.image_blur_filter_direction[1];
  return u;
}

std::array<std::uint8_t, 224> UniformArray::bits() const noexcept { return to_bytes(values); }

}  // namespace gpu

}  // namespace vellumine::renderer
