// The canvas's small geometric values: the affine `Transform2D`, points
// (`Position`), directions (`Vector`), rectangles (`Rect`) and bounding boxes
// (`Bounds`). All coordinates are f32.
//
//   Transform2D t = Transform2D::translation(10, 0) * Transform2D::scaling(2, 2);
//   Position p = t.transform_point({1, 1});   // (22, 2): translate, then scale
#pragma once

#include <array>
#include <cstdint>

#include "base/number.hpp"

namespace vellumine::geometry {

struct Position {
  float x = 0;
  float y = 0;

  // Squared distance from this point to the segment from s to e (to s when
  // the segment is a single point).
  [[nodiscard]] float segment_distance(Position s, Position e) const noexcept;

  friend bool operator==(const Position&, const Position&) = default;
};

struct Vector {
  float x = 0;
  float y = 0;

  // Divides the vector by its length when that is above 1e-6 (else leaves it
  // as it is) and returns the length before normalising.
  float normalize() noexcept;

  friend bool operator==(const Vector&, const Vector&) = default;
};

// Maps (x, y) to (a*x + c*y + e, b*x + d*y + f).
struct Transform2D {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  [[nodiscard]] static constexpr Transform2D identity() noexcept { return {}; }
  [[nodiscard]] static constexpr Transform2D translation(float x, float y) noexcept {
    return {1, 0, 0, 1, x, y};
  }
  [[nodiscard]] static constexpr Transform2D scaling(float sx, float sy) noexcept {
    return {sx, 0, 0, sy, 0, 0};
  }
  // Rotation by an angle in radians; a positive angle turns +x toward +y.
  [[nodiscard]] static Transform2D rotation(float angle) noexcept;

  // Inline: drawing calls it for every vertex.
  [[nodiscard]] Position transform_point(Position p) const noexcept {
    return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
  }

  // The transform that applies *this first and o second.
  [[nodiscard]] Transform2D then(const Transform2D& o) const noexcept;
  // The inverse, computed in f64 and rounded to f32; the identity when
  // |determinant| < 1e-6.
  [[nodiscard]] Transform2D inverse() const noexcept;
  // (sqrt(a^2 + c^2) + sqrt(b^2 + d^2)) / 2.
  [[nodiscard]] float average_scale() const noexcept;
  // The transform followed by a shear of x by y (angle in radians).
  void skew_x(float angle) noexcept;
  // The transform followed by a shear of y by x (angle in radians).
  void skew_y(float angle) noexcept;
  // FNV-1a (64 bit) over the six f32 bit patterns, little-endian, a..f:
  // equal keys mean bit-identical transforms (0 and -0 differ).
  [[nodiscard]] std::uint64_t cache_key() const noexcept;
  // Three columns of four: (a, b, 0, 0), (c, d, 0, 0), (e, f, 1, 0).
  [[nodiscard]] std::array<float, 12> to_mat3x4() const noexcept;

  friend bool operator==(const Transform2D&, const Transform2D&) = default;
};

// t * o applies t first, then o.
[[nodiscard]] inline Transform2D operator*(const Transform2D& t, const Transform2D& o) noexcept {
  return t.then(o);
}
// t / o applies t, then the inverse of o.
[[nodiscard]] inline Transform2D operator/(const Transform2D& t, const Transform2D& o) noexcept {
  return t.then(o.inverse());
}

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;

  // From a position and a size; negative sizes are kept.
  [[nodiscard]] static constexpr Rect from(Position pos, Position size) noexcept {
    return {pos.x, pos.y, size.x, size.y};
  }
  // Larger left and top, smaller right and bottom; sizes never below 0.
  [[nodiscard]] Rect intersect(const Rect& o) const noexcept;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// A bounding box; the default is the inverted box that any point widens.
struct Bounds {
  float minx = 1e6f, miny = 1e6f, maxx = -1e6f, maxy = -1e6f;

  // True when minx <= x <= maxx and miny <= y <= maxy.
  [[nodiscard]] bool contains(float x, float y) const noexcept;
  // True when the boxes share a point, edges included; a NaN bound counts
  // as sharing.
  [[nodiscard]] bool overlaps(const Bounds& o) const noexcept {
    return !(maxx < o.minx || o.maxx < minx || maxy < o.miny || o.maxy < miny);
  }
  // Widens the box by a point; a NaN coordinate leaves its bounds unchanged.
  void add(float x, float y) noexcept {
    minx = base::fast_fmin(minx, x);
    miny = base::fast_fmin(miny, y);
    maxx = base::fast_fmax(maxx, x);
    maxy = base::fast_fmax(maxy, y);
  }

  friend bool operator==(const Bounds&, const Bounds&) = default;
};

}  // namespace vellumine::geometry

namespace vellumine {
using geometry::Bounds;
using geometry::Position;
using geometry::Rect;
using geometry::Transform2D;
using geometry::Vector;
}  // namespace vellumine
