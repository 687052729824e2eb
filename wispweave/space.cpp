/*
 * Turns 2D figure coordinates into boxes in 3D. Plane::map places a box's centre, the plane's two
 * axes scaled give its extents within the plane, and the unit normal times the length of u gives
 * its depth, so thickness follows the plane's scale. Nothing is kept between calls: results are
 * returned or appended to the caller's list.
 */
#include "wispweave/space.hpp"

#include "base/number.hpp"

namespace wispweave::space {

using internal::add;
using internal::cross;
using internal::length;
using internal::scale;

Vec3 internal::unit_or_zero(Vec3 a) noexcept {
  const float len = length(a);
  // Written as a negation so that a NaN length is refused too.
  if (!(len > 1e-12f) || !std::isfinite(len)) return {};
  return {a.x / len, a.y / len, a.z / len};
}

Vec3 Plane::normal() const noexcept { return internal::unit_or_zero(cross(u, v)); }

Vec3 Plane::map(Point p) const noexcept {
  return {origin.x + p.x * u.x + p.y * v.x, origin.y + p.x * u.y + p.y * v.y,
          origin.z + p.x * u.z + p.y * v.z};
}

// Requires len to be the nonzero distance from a to b, since the side vector is divided by it.
Piece internal::segment(const Plane& plane, Point a, Point b, float len, float h,
                        const Look& look) noexcept {
  const Point d{b.x - a.x, b.y - a.y};
  // Summed in double so that two large floats cannot overflow.
  const Point mid{static_cast<float>((double{a.x} + double{b.x}) * 0.5),
                  static_cast<float>((double{a.y} + double{b.y}) * 0.5)};
  Piece piece;
  piece.centre = plane.map(mid);
  piece.along = add(scale(plane.u, d.x / 2), scale(plane.v, d.y / 2));
  // (-d.y, d.x) / len is the direction turned a quarter: d = (3, 4) with len 5 gives (-0.8, 0.6).
  piece.side = add(scale(plane.u, -d.y / len * h), scale(plane.v, d.x / len * h));
  piece.depth = scale(plane.normal(), length(plane.u) * h);
  piece.look = look;
  return piece;
}

std::optional<Vec3> across(Vec3 d, Vec3 n) noexcept {
  const float len = length(d);
  if (!(len > 1e-12f) || !std::isfinite(len)) return std::nullopt;
  // d cannot be parallel to both the x and the y axis, so a fallback remains when n fails.
  for (const Vec3 c : {cross(d, n), Vec3{0, d.z, -d.y}, Vec3{-d.z, 0, d.x}}) {
    const float cl = length(c);
    if (cl > 1e-12f && std::isfinite(cl)) return Vec3{c.x / cl, c.y / cl, c.z / cl};
  }
  return std::nullopt;
}

void cube(std::vector<Piece>& pieces, const Plane& plane, Point point, float size,
          const Look& look) {
  if (!(size > 0) || !(look.alpha > 0)) return;
  pieces.push_back({plane.map(point), scale(plane.u, size), scale(plane.v, size),
                    scale(plane.normal(), length(plane.u) * size), look});
}

void glow(std::vector<Piece>& pieces, const Plane& plane, float size, float strength) {
  const float alpha = 0.4f * strength;
  if (!(alpha > 0)) return;
  pieces.push_back({plane.origin,
                    scale(plane.u, size),
                    scale(plane.v, size),
                    scale(plane.normal(), length(plane.u) * 0.01f * size),
                    {alpha, 0, Kind::Glow}});
}

Look light(float level) noexcept { return {base::clamp(level, 0.0f, 1.0f), 0.3f, Kind::Light}; }

}  // namespace wispweave::space
