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
#include <span>
#include <vector>

#include "wispweave/point.hpp"

namespace wispweave::shape {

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

}  // namespace wispweave::shape
