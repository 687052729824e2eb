/*
 * Turns lines and outlines into point lists for the pen. Ring building hands resampled points to
 * the pen's noise, while hatching runs a longer chain: outlines are turned so that the hatch
 * direction lies along x, scanlines collect edge crossings, crossings are paired into inside
 * spans, and the finished lines are turned back. No state outlives a call, and the irregularities
 * come from hashes of the seed with row and span numbers, so equal input gives equal lines. Caps
 * on points per segment, rows and estimated work bound the cost.
 */
#include "wispweave/hand_stroke.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number.hpp"
#include "wispweave/internal/math.hpp"
#include "wispweave/noise.hpp"

namespace wispweave::hand::stroke {

float distance(Point a, Point b) noexcept { return internal::guarded_length(b.x - a.x, b.y - a.y); }

// Points (0, 0), (3, 4), (3, 10) give 0, 5, 11. The closing edge of a closed line is not counted.
std::vector<float> arc_lengths(std::span<const Point> points) {
  std::vector<float> out;
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    out.push_back(i == 0 ? 0.0f : out.back() + distance(points[i - 1], points[i]));
  }
  return out;
}

std::vector<Point> resample(std::span<const Point> points, bool closed, float spacing) {
  std::vector<Point> out;
  const std::size_t m = points.size();
  if (m == 0) return out;
  out.push_back(points[0]);
  // The early return above keeps m - 1 from wrapping when there are no points.
  const std::size_t segments = closed ? m : m - 1;
  for (std::size_t s = 0; s < segments; ++s) {
    const Point a = points[s], b = points[(s + 1) % m];
    const float steps = distance(a, b) / spacing;
    // NaN has to be skipped before the cast below, which is undefined for it.
    if (std::isnan(steps)) continue;
    // Length 10 at spacing 4 gives 2.5 steps, so n = 3 and the points lie 3.33 apart. A
    // zero-length segment still adds its end point, and an infinite ratio becomes the cap.
    const auto n = static_cast<std::uint32_t>(
        std::fmin(std::fmax(std::ceil(steps), 1.0f), static_cast<float>(kMaxSegmentPoints)));
    const float fn = static_cast<float>(n);
    for (std::uint32_t k = 1; k <= n; ++k) {
      const float f = static_cast<float>(k) / fn;
      out.push_back({std::fma(b.x - a.x, f, a.x), std::fma(b.y - a.y, f, a.y)});
    }
  }
  if (closed) out.pop_back();
  return out;
}

std::optional<Point> direction(Point from, Point to) noexcept {
  const float dx = to.x - from.x, dy = to.y - from.y;
  // Squaring in f64 keeps long segments finite: 1e30 squared overflows an f32 but not an f64.
  const double len = std::sqrt(double{dx} * dx + double{dy} * dy);
  const auto inv = static_cast<float>(1 / len);
  const Point d{dx * inv, dy * inv};
  // Equal points arrive here as 0 x infinity, which is NaN.
  if (!std::isfinite(d.x) || !std::isfinite(d.y) || (d.x == 0 && d.y == 0)) return std::nullopt;
  return d;
}

std::vector<Polyline> pieces(const Polyline& line) {
  const std::span<const Point> p = line.points;
  const std::size_t m = p.size();
  std::vector<std::size_t> corners;
  // The limit 0.6 is a turn of about 53 degrees: a right angle (dot 0) is cut, a 45 degree bend
  // (0.71) is not. A point that repeats its neighbour has no direction and so is no corner.
  const auto corner = [&](std::size_t i) {
    const auto in = direction(p[(i + m - 1) % m], p[i]);
    const auto out = direction(p[i], p[(i + 1) % m]);
    return in && out && in->x * out->x + in->y * out->y < 0.6f;
  };
  if (line.closed) {
    for (std::size_t i = 0; i < m; ++i) {
      if (corner(i)) corners.push_back(i);
    }
  } else {
    for (std::size_t i = 1; i + 1 < m; ++i) {
      if (corner(i)) corners.push_back(i);
    }
  }
  std::vector<Polyline> out;
  if (corners.empty()) {
    out.push_back(line);
    return out;
  }
  const auto piece = [&](auto&& at, std::size_t from, std::size_t to) {
    Polyline part;
    part.points.reserve(to - from + 1);
    for (std::size_t j = from; j <= to; ++j) part.points.push_back(at(j));
    out.push_back(std::move(part));
  };
  if (!line.closed) {
    const auto at = [&](std::size_t j) { return p[j]; };
    std::size_t from = 0;
    for (const std::size_t c : corners) {
      piece(at, from, c);
      from = c;
    }
    piece(at, from, m - 1);
    return out;
  }
  // Indices now count from the first corner, so the last piece can run past the end of the list
  // and back to that corner. With 4 points and corners 1 and 3, the pieces are 1, 2, 3 and 3, 0,
  // 1. A single corner gives one open piece that starts and ends on it.
  const std::size_t first = corners[0];
  const auto ring = [&](std::size_t j) { return p[(first + j) % m]; };
  std::size_t from = 0;
  for (std::size_t t = 1; t < corners.size(); ++t) {
    const std::size_t o = corners[t] - first;
    piece(ring, from, o);
    from = o;
  }
  piece(ring, from, m);
  return out;
}

std::vector<std::vector<Point>> outline_rings(const Pen& pen, std::span<const Polyline> outlines,
                                              std::uint64_t seed, Point shift) {
  std::vector<std::vector<Point>> rings;
  for (std::size_t i = 0; i < outlines.size(); ++i) {
    std::vector<Point> ring = resample(outlines[i].points, true, pen.step());
    pen.wander(ring, true, noise::hash({seed, i}), shift);
    if (!ring.empty()) rings.push_back(std::move(ring));
  }
  return rings;
}

// For windings +1, +1, -1, -1 at x = 0, 2, 8, 10, non-zero gives the span 0 to 10, and even-odd
// gives 0 to 2 and 8 to 10. The caller's crossings are reordered in place.
std::vector<std::pair<float, float>> spans(std::span<Crossing> crossings, bool even_odd) {
  std::stable_sort(crossings.begin(), crossings.end(),
                   [](const Crossing& a, const Crossing& b) { return base::total_less(a.x, b.x); });
  std::vector<std::pair<float, float>> out;
  const auto inside = [even_odd](std::int64_t w) { return even_odd ? (w & 1) != 0 : w != 0; };
  std::int64_t w = 0;
  float u = 0;
  for (const Crossing& c : crossings) {
    const std::int64_t next = w + c.winding;
    const bool before = inside(w), after = inside(next);
    if (before && !after) {
      if (c.x - u > 0.5f) out.emplace_back(u, c.x);
    } else if (!before && after) {
      u = c.x;
    }
    w = next;
  }
  return out;
}

double hatch_points(double width, double height, double gap, std::uint8_t kind,
                    const Pen& pen) noexcept {
  const double step = pen.step();
  const double row = std::fmin(width / step, double{kMaxSegmentPoints}) + 5;
  const double joins = kind == 2 ? std::fmin(1.5 * gap / step, 3.0 * kMaxSegmentPoints) : 0.0;
  return (height / gap + 1) * (row + joins);
}

// With the default pen, gap and step are both 6, so kind 1 counts 121 rows of about 218.3 points,
// and the budget is four times that, about 105,700.
double hatch_budget(std::uint8_t kind, const Pen& pen) noexcept {
  const double gap = std::fmax(pen.hatch_gap * pen.hatch_width, 0.5f);
  return kHatchScreens * hatch_points(1280, 720, gap, kind, pen);
}

std::vector<Polyline> hatch(std::span<const Polyline> outlines, bool even_odd, std::uint8_t kind,
                            const Pen& pen, std::uint64_t seed) {
  std::vector<Polyline> out;
  const float a = pen.hatch_angle * 0.0174532924f;
  const float sin_a = std::sin(a), cos_a = std::cos(a);
  std::vector<std::vector<Point>> turned;
  turned.reserve(outlines.size());
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float xmin = kInf, xmax = -kInf, ymin = kInf, ymax = -kInf;
  for (const Polyline& line : outlines) {
    std::vector<Point>& t = turned.emplace_back();
    t.reserve(line.points.size());
    for (const Point p : line.points) {
      const Point q{p.x * cos_a - p.y * sin_a, p.x * sin_a + p.y * cos_a};
      if (!std::isnan(q.x)) {
        xmin = std::fmin(xmin, q.x);
        xmax = std::fmax(xmax, q.x);
      }
      if (!std::isnan(q.y)) {
        ymin = std::fmin(ymin, q.y);
        ymax = std::fmax(ymax, q.y);
      }
      t.push_back(q);
    }
  }
  // Also true when no point gave a usable y, as the bounds are then still infinite and reversed.
  if (!(ymin < ymax)) return out;
  float l = std::fmax(pen.hatch_gap * pen.hatch_width, 0.5f);
  // Widen the spacing until the estimate fits; a single row always does.
  const double width = std::fmax(double{xmax} - xmin, 0.0), height = double{ymax} - ymin;
  const double budget = hatch_budget(kind, pen);
  const auto work = [&](double gap) { return hatch_points(width, height, gap, kind, pen); };
  double gap = l;
  for (int i = 0; i < 256 && !(work(gap) <= budget); ++i) {
    if (!std::isfinite(work(gap))) return out;
    // Work falls roughly as the gap grows, so ten times the budget widens the gap tenfold. At
    // least doubling keeps the loop short when the parts that do not shrink leave the estimate
    // just above the budget.
    gap *= std::fmax(work(gap) / budget, 2.0);
  }
  if (!(work(gap) <= budget) || !(gap <= std::numeric_limits<float>::max())) return out;
  if (gap != l) l = static_cast<float>(gap);
  const float jitter = 0.4f * pen.hatch_width + 0.5f * pen.overshoot;
  const float tilt = 0.35f * l;
  const float bow = 0.6f * l;
  float y = ymin + 0.5f * l * lattice(noise::hash({seed, 0x10}));
  if (!(ymax > y)) return out;

  std::vector<Crossing> crossings;
  // For each span position, the index in `out` of its latest line. Indices stay valid when `out`
  // reallocates, where pointers would not.
  std::vector<std::optional<std::size_t>> slots;
  for (std::uint32_t o = 0; o < kMaxScanlines && ymax > y; ++o) {
    crossings.clear();
    for (const std::vector<Point>& t : turned) {
      const std::size_t n = t.size();
      for (std::size_t j = 1; j <= n; ++j) {
        const Point pa = t[j - 1], pb = t[j % n];
        std::int32_t winding = 0;
        // The half-open test counts a vertex lying on the scanline once per edge passing through
        // it, and skips level edges, so the division below never meets a zero height. Edges with a
        // NaN y fail both tests.
        if (pa.y <= y && y < pb.y) {
          winding = 1;
        } else if (pb.y <= y && y < pa.y) {
          winding = -1;
        } else {
          continue;
        }
        crossings.push_back({std::fma(pb.x - pa.x, (y - pa.y) / (pb.y - pa.y), pa.x), winding});
      }
    }
    const auto found = spans(crossings, even_odd);
    // A changed span count means position j may now belong to another part of the shape, so
    // zigzags start afresh instead of joining across it.
    if (found.size() != slots.size()) slots.assign(found.size(), std::nullopt);
    const bool forward = kind == 1 || o % 2 == 0;
    const float b = o % 2 == 0 ? -bow : bow;
    const std::uint64_t row = noise::hash({seed, o});
    for (std::size_t j = 0; j < found.size(); ++j) {
      const auto [x0, x1] = found[j];
      const float a1 = lattice(noise::hash({row, j, 1}));
      const float a2 = lattice(noise::hash({row, j, 2}));
      const float a3 = lattice(noise::hash({row, j, 3}));
      // The factor runs from 0.2 to 1.2, so with a positive jitter both ends pass the outline: by
      // 0.48 to 2.88 for the default pen's jitter of 2.4.
      const float xs = x0 - jitter * (0.7f + 0.5f * (2 * a1 - 1));
      const float xe = x1 + jitter * (0.7f + 0.5f * (2 * a2 - 1));
      const float t = (2 * a3 - 1) * tilt;
      const Point left{xs, y - t}, right{xe, y + t};
      const Point f = forward ? left : right;
      const Point e = forward ? right : left;
      // Zigzag rows alternate direction, so f lies on the side where the previous row ended. The
      // join bulges outward there, since b is positive on odd rows, joined at the right, and
      // negative on even rows, joined at the left.
      if (kind == 2 && slots[j]) {
        std::vector<Point>& line = out[*slots[j]].points;
        if (!line.empty()) {
          const Point p = line.back();
          const float dx = f.x - p.x, dy = f.y - p.y;
          line.push_back({p.x + 0.25f * dx + 0.75f * b, p.y + 0.25f * dy});
          line.push_back({p.x + 0.5f * dx + b, p.y + 0.5f * dy});
          line.push_back({p.x + 0.75f * dx + 0.75f * b, p.y + 0.75f * dy});
        }
        line.push_back(f);
        line.push_back(e);
      } else {
        out.push_back({{f, e}, false});
        slots[j] = out.size() - 1;
      }
    }
    // The step stays between 0.75 and 1.25 times l, so the rows keep moving toward ymax.
    y += l * (1 + 0.25f * signed_lattice(noise::hash({row, 0x20})));
  }
  // The inverse of the turn applied to the outlines, done last because the rows above need level
  // scanlines.
  for (Polyline& line : out) {
    for (Point& p : line.points) p = {p.x * cos_a + p.y * sin_a, -p.x * sin_a + p.y * cos_a};
  }
  return out;
}

}  // namespace wispweave::hand::stroke
