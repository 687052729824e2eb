/*
 * Computes the geometry that drawing needs beyond the header's inline helpers: products and
 * inverses of affine transforms, distances, intersections. The functions share no state, so their
 * calls need no order. Degenerate input yields a defined value, such as the identity for a
 * singular matrix, and no error comes back to check.
 */
#include "vellumine/geometry.hpp"

#include <bit>
#include <cmath>

#include "base/number.hpp"

namespace vellumine::geometry {

float Position::segment_distance(Position s, Position e) const noexcept {
  const float dx = e.x - s.x;
  const float dy = e.y - s.y;
  const float dd = dx * dx + dy * dy;
  float t = dx * (x - s.x) + dy * (y - s.y);
  // With s equal to e both t and dd are 0, and the test avoids 0/0. Otherwise t becomes the
  // fraction along the segment: (13, 4) against (0, 0)-(10, 0) gives 130/100, clamped to 1, so the
  // result is 9 + 16 = 25.
  if (dd > 0) t /= dd;
  t = base::clamp(t, 0.0f, 1.0f);
  const float px = s.x + t * dx - x;
  const float py = s.y + t * dy - y;
  return px * px + py * py;
}

float Vector::normalize() noexcept {
  const float length = std::sqrt(x * x + y * y);
  if (length > 1e-6f) {
    x /= length;
    y /= length;
  }
  return length;
}

Transform2D Transform2D::rotation(float angle) noexcept {
  const float cs = std::cos(angle);
  const float sn = std::sin(angle);
  return {cs, sn, -sn, cs, 0, 0};
}

Transform2D Transform2D::then(const Transform2D& o) const noexcept {
  // The offset (e, f) passes through o's linear part before o's own offset is added:
  // translation(10, 0) then scaling(2, 3) has e = 10 * 2 = 20.
  return {a * o.a + b * o.c,       a * o.b + b * o.d,       c * o.a + d * o.c,
          c * o.b + d * o.d,       e * o.a + f * o.c + o.e, e * o.b + f * o.d + o.f};
}

Transform2D Transform2D::inverse() const noexcept {
  const double da = a, db = b, dc = c, dd = d, de = e, df = f;
  const double det = da * dd - dc * db;
  // The limit is absolute: scaling(1e-4, 1e-3) has determinant 1e-7 and counts as singular.
  if (std::fabs(det) < 1e-6) return identity();
  const double r = 1.0 / det;
  return {static_cast<float>(dd * r),
          static_cast<float>(-db * r),
          static_cast<float>(-dc * r),
          static_cast<float>(da * r),
          static_cast<float>((dc * df - dd * de) * r),
          static_cast<float>((db * de - da * df) * r)};
}

float Transform2D::average_scale() const noexcept {
  const float sx = std::sqrt(a * a + c * c);
  const float sy = std::sqrt(b * b + d * d);
  return (sx + sy) * 0.5f;
}

void Transform2D::skew_x(float angle) noexcept {
  const float t = std::tan(angle);
  a += b * t;
  c += d * t;
  e += f * t;
}

void Transform2D::skew_y(float angle) noexcept {
  const float t = std::tan(angle);
  b += a * t;
  d += c * t;
  f += e * t;
}

std::uint64_t Transform2D::cache_key() const noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (float value : {a, b, c, d, e, f}) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Shifts, unlike a byte copy, give the same key whatever the machine's byte order.
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (bits >> shift) & 0xffu;
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

std::array<float, 12> Transform2D::to_mat3x4() const noexcept {
  return {a, b, 0, 0, c, d, 0, 0, e, f, 1, 0};
}

Rect Rect::intersect(const Rect& o) const noexcept {
  const float nx = std::fmax(x, o.x);
  const float ny = std::fmax(y, o.y);
  const float right = std::fmin(x + w, o.x + o.w);
  const float bottom = std::fmin(y + h, o.y + o.h);
  return {nx, ny, std::fmax(0.0f, right - nx), std::fmax(0.0f, bottom - ny)};
}

bool Bounds::contains(float x, float y) const noexcept {
  return minx <= x && x <= maxx && miny <= y && y <= maxy;
}

}  // namespace vellumine::geometry
