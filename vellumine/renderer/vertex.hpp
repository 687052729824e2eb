// `Vertex`: the five f32 (x, y, z, u, v) shared by the canvas and every
// renderer; 20 bytes, no padding.
#pragma once

#include "vellumine/geometry.hpp"

namespace vellumine::renderer {

struct Vertex {
  float x = 0;  // canvas pixels, already transformed
  float y = 0;  // canvas pixels
  float z = 0;  // depth 0..1; 0 unless the state sets a depth value
  float u = 0;  // across a stroke or fringe 0..1 (0.5 without anti-aliasing)
  float v = 0;  // edge coverage; 0 only on the outer rim of butt and square caps

  [[nodiscard]] static constexpr Vertex make(float x, float y, float u, float v) noexcept {
    return {x, y, 0, u, v};
  }
  [[nodiscard]] static constexpr Vertex make(Position p, float u, float v) noexcept {
    return {p.x, p.y, 0, u, v};
  }

  friend bool operator==(const Vertex&, const Vertex&) = default;
};
static_assert(sizeof(Vertex) == 20);

}  // namespace vellumine::renderer

namespace vellumine {
using renderer::Vertex;
}  // namespace vellumine
