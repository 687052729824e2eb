/*
 * Turns marks and polylines into point lists that a caller can fill or stroke. Outlines are
 * computed on a unit figure and then rotated, scaled and moved in one step, while partial lines go
 * through the shared length walk in the header. Both overwrite the caller's vector, so one buffer
 * can serve many calls.
 */
#include "wispweave/shape.hpp"

#include <algorithm>
#include <limits>
#include <numbers>

#include "base/number.hpp"
#include "wispweave/internal/math.hpp"

namespace wispweave::shape {

Point unit_or(Point v, Point fallback) noexcept {
  const float len = std::hypot(v.x, v.y);
  // A subnormal length would overflow its reciprocal into infinite or NaN
  // directions, so it counts as no length.
  if (!(len >= std::numeric_limits<float>::min()) || !std::isfinite(len)) return fallback;
  const float inv = 1 / len;
  return {v.x * inv, v.y * inv};
}

namespace {
using wispweave::internal::kPi;
using wispweave::internal::kTau;

// Angle i of n around the circle, from the top.
float around(std::size_t i, std::size_t n) noexcept {
  // The quarter turn back puts index 0 at the top, since y grows downwards. With n = 4, index 1
  // has angle 0 and lies to the right, so the order is clockwise on screen. n must not be zero.
  return static_cast<float>(i) * kTau / static_cast<float>(n) - kPi / 2;
}
}  // namespace

void Mark::outline(Point centre, float size, float angle, std::vector<Point>& out) const {
  out.clear();
  const float ca = std::cos(angle), sa = std::sin(angle);
  const auto push = [&](float x, float y) {
    out.push_back({centre.x + size * (x * ca - y * sa), centre.y + size * (x * sa + y * ca)});
  };
  switch (kind) {
    case Kind::Circle:
    case Kind::Polygon: {
      const std::size_t n = kind == Kind::Circle ? 16 : std::max<std::uint32_t>(count, 3);
      for (std::size_t i = 0; i < n; ++i) push(std::cos(around(i, n)), std::sin(around(i, n)));
      break;
    }
    case Kind::Star: {
      // Widened before doubling, so that a count of 2^31 does not wrap to zero in 32 bits.
      const std::size_t n = 2 * std::size_t{std::max<std::uint32_t>(count, 2)};
      for (std::size_t i = 0; i < n; ++i) {
        const float r = i % 2 == 0 ? 1.0f : value;
        push(r * std::cos(around(i, n)), r * std::sin(around(i, n)));
      }
      break;
    }
    case Kind::Diamond:
      push(0, -1);
      push(0.6f, 0);
      push(0, 1);
      push(-0.6f, 0);
      break;
    case Kind::RoundedSquare: {
      const float half_diagonal = 0.70710677f;
      const float r = base::clamp(value, 0.0f, 1.0f) * half_diagonal;
      // k + r stays at half the diagonal, so rounding never moves the straight sides. Roundness 0
      // puts four coincident points on each corner; roundness 1 gives a circle of radius 0.707.
      const float k = half_diagonal - r;
      const Point corners[] = {{k, -k}, {k, k}, {-k, k}, {-k, -k}};
      const float thirds[] = {0, 0.33333334f, 0.6666667f, 1};
      for (std::size_t c = 0; c < 4; ++c) {
        for (const float third : thirds) {
          // Corner c sweeps a quarter turn: the first goes from straight up to straight right.
          const float theta = (static_cast<float>(c) + third) * kPi / 2 - kPi / 2;
          push(corners[c].x + r * std::cos(theta), corners[c].y + r * std::sin(theta));
        }
      }
      break;
    }
  }
}

bool trace(std::span<const Point> points, bool closed, float progress, std::vector<Point>& out) {
  out.clear();
  if (!(progress > 0) || points.size() < 2) return false;
  // The extra vertex wraps round to point 0 through the modulo below.
  const std::size_t count = points.size() + (closed ? 1 : 0);
  internal::trace_along(
      count, [&](std::size_t i) { return points[i % points.size()]; }, progress,
      [](Point p) { return p; }, out);
  return true;
}

}  // namespace wispweave::shape
