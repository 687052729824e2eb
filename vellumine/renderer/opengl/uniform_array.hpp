// The OpenGL renderer's per-draw uniform block: `Params` packed into the 14
// four-float vectors of the GLSL program's "frag" array (224 bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vellumine/renderer/params.hpp"

namespace vellumine::renderer::opengl::uniform_array {

struct UniformArray {
  std::array<float, 56> values{};

  // Packs the fields in the order of the GLSL "frag" vectors; blur direction
  // at floats 45-46 and sigma at 47.
  [[nodiscard]] static UniformArray from(const Params& params) noexcept;
  // The 224 bytes, each float little-endian, in order.
  [[nodiscard]] std::array<std::uint8_t, 224> bits() const noexcept;
};

}  // namespace vellumine::renderer::opengl::uniform_array
