// The library's figures laid into 3D: a `Plane` says where a figure's 2D
// coordinates sit in space (plus its time and seed), and each projected
// figure appends flat boxes (`Piece`) to a caller's list, one per stroke
// segment, dot or glow. Turning pieces into pixels is up to the caller.
//
//   std::vector<space::Piece> pieces;
//   space::Plane plane{{0, 0, 0}, {40, 0, 0}, {0, 0, 40}, time, seed};
//   space::ring(pieces, plane, arc, 0.8f);
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wispweave/point.hpp"

namespace wispweave::arc {
struct Arc;
}  // namespace wispweave::arc

namespace wispweave::emblem {
struct Emblem;
}  // namespace wispweave::emblem
namespace wispweave::mana {
struct Mana;
}  // namespace wispweave::mana

namespace wispweave::space {

// Where a figure's 2D point (x, y) lands: origin + x u + y v (affine).
struct Plane {
  Vec3 origin;             // the figure's (0, 0)
  Vec3 u;                  // one unit of the figure's x
  Vec3 v;                  // one unit of the figure's y
  float time = 0;          // the figure's time, seconds
  std::uint32_t seed = 0;  // the figure's seed

  // u x v divided by its length; zero when that length is not > 1e-12 or
  // not finite.
  [[nodiscard]] Vec3 normal() const noexcept;
  // The plane map of a 2D point.
  [[nodiscard]] Vec3 map(Point p) const noexcept;
};

// The families of pieces.
enum class Kind : std::uint8_t {
  Body = 0,
  Pulse = 1,
  Line = 2,
  Node = 3,
  Glow = 4,
  Spark = 5,
  Mote = 6,
  BrightMote = 7,
  Light = 8,
  Dot = 9,
};

// How a piece is to be lit.
struct Look {
  float alpha = 0;   // opacity and strength; no primitive emits alpha <= 0
  float whiten = 0;  // how far toward white, 0 = not at all
  Kind kind = Kind::Body;
  friend bool operator==(const Look&, const Look&) = default;
};

// A flat box: centre +- along +- side +- depth.
struct Piece {
  Vec3 centre;
  Vec3 along;  // half a segment, or size x u
  Vec3 side;   // the half-width vector across a segment, or size x v
  Vec3 depth;  // along the plane normal
  Look look;
  friend bool operator==(const Piece&, const Piece&) = default;
};

namespace internal {
[[nodiscard]] inline Vec3 add(Vec3 a, Vec3 b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
[[nodiscard]] inline Vec3 sub(Vec3 a, Vec3 b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
[[nodiscard]] inline Vec3 scale(Vec3 a, float k) noexcept { return {a.x * k, a.y * k, a.z * k}; }
[[nodiscard]] inline Vec3 cross(Vec3 a, Vec3 b) noexcept {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
[[nodiscard]] inline float length(Vec3 a) noexcept { return std::hypot(std::hypot(a.x, a.y), a.z); }
// a divided by its length, or the zero vector when that is not > 1e-12 or
// not finite.
[[nodiscard]] Vec3 unit_or_zero(Vec3 a) noexcept;
// The piece of one segment a -> b in plane coordinates, half width h.
[[nodiscard]] Piece segment(const Plane& plane, Point a, Point b, float len, float h,
                            const Look& look) noexcept;
}  // namespace internal

// A unit vector perpendicular to d: d x n, else d x (1, 0, 0), else
// d x (0, 1, 0), the first whose length is > 1e-12 and finite; none when d
// itself has no such length.
[[nodiscard]] std::optional<Vec3> across(Vec3 d, Vec3 n) noexcept;
// A cube at the plane point of `point`; nothing unless size > 0 and
// look.alpha > 0.
void cube(std::vector<Piece>& pieces, const Plane& plane, Point point, float size,
          const Look& look);
// A glow at the plane's origin of alpha 0.4 x strength; nothing unless that
// alpha is > 0.
void glow(std::vector<Piece>& pieces, const Plane& plane, float size, float strength);
// {clamp(level, 0, 1), 0.3, Light}.
[[nodiscard]] Look light(float level) noexcept;

// Lays a 2D polyline flat on the plane, one piece per segment (a closed line
// also runs back to its first point). Segment i of n takes the mean of
// width((i - 1) / n) and width(i / n) as its half width; segments of no
// length or no width, and looks of no alpha, give no piece.
template <class Width>
void flat_line(std::vector<Piece>& pieces, const Plane& plane, std::span<const Point> points,
               bool closed, Width&& width, const Look& look) {
  const std::size_t count = points.size() + (closed && !points.empty() ? 1 : 0);
  if (count < 2) return;
  const auto at = [&](std::size_t i) { return i < points.size() ? points[i] : points[0]; };
  const std::size_t n = count - 1;
  const float fn = static_cast<float>(n);
  float w0 = width(0.0f / fn);
  for (std::size_t i = 1; i <= n; ++i) {
    const float w1 = width(static_cast<float>(i) / fn);
    const Point a = at(i - 1), b = at(i);
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    const auto h = static_cast<float>((double{w0} + double{w1}) * 0.5);
    w0 = w1;
    if (!(len > 0) || !(h > 0) || !(look.alpha > 0)) continue;
    pieces.push_back(internal::segment(plane, a, b, len, h, look));
  }
}

// Beams, bolts and rays (the rays module).
void beam(std::vector<Piece>& pieces, Vec3 from, Vec3 to, float width, Vec3 facing,
          std::uint32_t seed, float time);
void bolt(std::vector<Piece>& pieces, const Plane& plane, Point to, float width, float jag,
          float rate);
void rays(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count, float age,
          float life);

// Rings, ripples and shockwaves (the arc module): the arc's centre lines
// laid flat, in plane units, as light pieces.
void ring(std::vector<Piece>& pieces, const Plane& plane, const arc::Arc& arc, float level);
void ripples(std::vector<Piece>& pieces, const Plane& plane, const arc::Arc& arc,
             std::uint32_t count, float period, bool inward);
void shockwave(std::vector<Piece>& pieces, const Plane& plane, const arc::Arc& arc, float age,
               float life);

// Motion figures (the motion module): wind lines and swirl arms as light
// pieces, orbit, spiral and scatter items as cubes of kind Dot, and a trail
// along a 3D polyline turning its flat side toward `facing`.
void wind(std::vector<Piece>& pieces, const Plane& plane, std::span<const Point> points,
          float amplitude, float waves, std::uint32_t lines, float width);
void swirl(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t arms, float inner,
           float turns, float speed, float width);
void orbit(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count, float speed);
void spiral(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count, float period,
            float turns, bool inward);
void scatter(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count);
void trail(std::vector<Piece>& pieces, std::span<const Vec3> points, float width, Vec3 facing);

// Particles (the particles module): a burst's flash glow and spark cubes,
// looping spark cubes, and mote cubes (dim or bright).
void burst(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count, float age);
void sparks(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count);
void motes(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count);

// The sigil on the plane (unit radius = one plane unit): a glow, its traced
// parts as line pieces of half width 0.0285 and its nodes as cubes.
void sigil(std::vector<Piece>& pieces, const Plane& plane, float progress);

// The emblem on the plane (size = one plane unit): its centre lines as line
// pieces {0.9, 0, Line} at their layers' half widths.
void emblem(std::vector<Piece>& pieces, const Plane& plane, const emblem::Emblem& emblem,
            float progress);
// A ribbon along 3D points (at most 64 used) turning its flat side toward
// `facing`: body pieces, then its pulse.
void ribbon(std::vector<Piece>& pieces, std::span<const Vec3> points, float width, Vec3 facing,
            float time, std::uint32_t seed);
// All three mana layers in field units on the plane (its seed and time):
// body pieces faded toward the field's edge, then each pulse.
void mana_field(std::vector<Piece>& pieces, const Plane& plane, mana::Mana mana);

}  // namespace wispweave::space
