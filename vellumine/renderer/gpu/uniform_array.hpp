// The GPU renderer's per-draw uniform block: `Params` laid out as the WGSL
// struct `Params` (224 bytes). It differs from the OpenGL block only in bytes
// 180-191, where sigma comes before the blur direction.
#pragma once

#include <array>
#include <cstdint>

#include "vellumine/renderer/params.hpp"

namespace vellumine::renderer::gpu {

struct UniformArray {
  std::array<float, 56> values{};

  // Packs the fields in the member order of the WGSL struct; sigma at float
  // 45 and the blur direction at 46-47.
  [[nodiscard]] static UniformArray from(const Params& params) noexcept;
  // The 224 bytes, each float little-endian, in order.
  [[nodiscard]] std::array<std::uint8_t, 224> bits() const noexcept;
};

}  // namespace vellumine::renderer::gpu
