// Variable-width strokes: `stroke` turns a centre line and a half-width
// function into one closed outline polygon, which is filled like any other
// figure (so its width can change from point to point); `unit_or` is the
// guarded normalisation it uses.
//
//   std::vector<Point> out;
//   shape::stroke(points, false, [](float t) { return 4 * t; }, out);
//   draw::append_polygon(path, out);
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "wispweave/point.hpp"

namespace wispweave::shape {

// max(sin(pi t), 0)^0.75: zero at both ends, 1 in the middle; the taper of
// bolts, wind lines, swirl arms and swelling arcs.
[[nodiscard]] inline float swell(float t) noexcept {
  return std::pow(std::fmax(std::sin(std::numbers::pi_v<float> * t), 0.0f), 0.75f);
}

// v scaled to length 1, or the fallback when v's length is 0, subnormal,
// infinite or NaN.
[[nodiscard]] Point unit_or(Point v, Point fallback) noexcept;

// Fills `out` (emptied first) with the outline of the polyline: the left side
// from the first sample to the last, then the right side back. An open line
// of n points gives 2n points, a closed one 2(n + 1) (its first point is
// visited again); fewer than 2 points give none. `width` maps t in [0, 1] to
// the half width; it is called once per sample, in order, with
// t = i / (samples - 1). Corners are widened by a miter factor of at most 2;
// open ends are square.
template <class Width>
void stroke(std::span<const Point> points, bool closed, Width&& width, std::vector<Point>& out) {
  out.clear();
  const std::size_t n = points.size();
  if (n < 2) return;
  const std::size_t total = closed ? n + 1 : n;
  out.reserve(2 * total);
  const auto direction = [](Point from, Point to) {
    return unit_or({to.x - from.x, to.y - from.y}, {0, 0});
  };
  const float last = static_cast<float>(total - 1);
  // The left side goes out in order; the right side goes after it and is
  // reversed at the end, so no second list is needed.
  out.resize(2 * total);
  for (std::size_t i = 0; i < total; ++i) {
    const std::size_t idx = i % n;
    const Point p = points[idx];
    const bool has_in = idx > 0 || closed;
    const bool has_out = idx + 1 < n || closed;
    Point d_in{}, d_out{};
    if (has_in) d_in = direction(idx > 0 ? points[idx - 1] : points[n - 1], p);
    if (has_out) d_out = direction(p, idx + 1 < n ? points[idx + 1] : points[0]);
    if (!has_in) d_in = d_out;
    if (!has_out) d_out = d_in;
    const Point s{d_in.x + d_out.x, d_in.y + d_out.y};
    const Point nrm = unit_or({-s.y, s.x}, {-d_out.y, d_out.x});
    const float c = d_out.x * nrm.y - d_out.y * nrm.x;
    const float miter = c > 0 ? std::fmin(1 / c, 2.0f) : 1.0f;
    const float t = static_cast<float>(i) / last;
    const float h = width(t) * miter;
    out[i] = {p.x + h * nrm.x, p.y + h * nrm.y};
    out[2 * total - 1 - i] = {p.x - h * nrm.x, p.y - h * nrm.y};
  }
}

// A small closed shape drawn at a centre, size and rotation. Unit outlines
// put their first point straight above the centre and run clockwise on
// screen.
struct Mark {
  enum class Kind : std::uint32_t {
    Circle = 0,         // 16 points on the unit circle
    Polygon = 1,        // max(count, 3) vertices on the unit circle
    Star = 2,           // 2 max(count, 2) vertices, radius 1 and `value` in turn
    Diamond = 3,        // (0, -1), (0.6, 0), (0, 1), (-0.6, 0)
    RoundedSquare = 4,  // corners on the unit circle, rounded by clamp(value, 0, 1); 16 points
  };
  Kind kind = Kind::Circle;
  std::uint32_t count = 0;  // Polygon: sides; Star: points
  float value = 0;          // Star: inner radius (not clamped); RoundedSquare: roundness

  [[nodiscard]] static constexpr Mark circle() noexcept { return {Kind::Circle, 0, 0}; }
  [[nodiscard]] static constexpr Mark polygon(std::uint32_t sides) noexcept {
    return {Kind::Polygon, sides, 0};
  }
  [[nodiscard]] static constexpr Mark star(std::uint32_t points, float inner) noexcept {
    return {Kind::Star, points, inner};
  }
  [[nodiscard]] static constexpr Mark diamond() noexcept { return {Kind::Diamond, 0, 0}; }
  [[nodiscard]] static constexpr Mark rounded_square(float roundness) noexcept {
    return {Kind::RoundedSquare, 0, roundness};
  }

  // Fills `out` (emptied first) with the outline: unit point (x, y) goes to
  // centre + size (x cos a - y sin a, x sin a + y cos a).
  void outline(Point centre, float size, float angle, std::vector<Point>& out) const;
};

namespace internal {
// Walks the first min(progress, 1) of the length of the polyline through
// vertex(0) .. vertex(count - 1), pushing place(point) for its start and for
// the end of every segment reached (the last one cut short); stops once the
// remaining length is used up.
template <class Vertex, class Place>
void trace_along(std::size_t count, Vertex&& vertex, float progress, Place&& place,
                 std::vector<Point>& out) {
  const auto distance = [](Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); };
  float total = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) total += distance(vertex(i), vertex(i + 1));
  float remaining = std::fmin(progress, 1.0f) * total;
  out.push_back(place(vertex(0)));
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const Point a = vertex(i), b = vertex(i + 1);
    const float len = distance(a, b);
    if (remaining >= len) {
      out.push_back(place(b));
    } else {
      const float f = remaining / len;
      out.push_back(place({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}));
    }
    remaining -= len;
    if (remaining <= 0) break;
  }
}
}  // namespace internal

// Fills `out` (emptied first) with the first min(progress, 1) of the
// polyline's length (running back to the first point when closed). False,
// with `out` empty, when progress is not > 0 or there are fewer than 2 points.
bool trace(std::span<const Point> points, bool closed, float progress, std::vector<Point>& out);

}  // namespace wispweave::shape
