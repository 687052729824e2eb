#include "wispweave/shape.hpp"

#include <limits>

namespace wispweave::shape {

Point unit_or(Point v, Point fallback) noexcept {
  const float len = std::hypot(v.x, v.y);
  // A subnormal length would overflow its reciprocal into infinite or NaN
  // directions, so it counts as no length.
  if (!(len >= std::numeric_limits<float>::min()) || !std::isfinite(len)) return fallback;
  const float inv = 1 / len;
  return {v.x * inv, v.y * inv};
}

}  // namespace wispweave::shape
