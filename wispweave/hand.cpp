/*
 * Turns exact lines into hand-drawn ones by moving points with seeded noise. Strokes are cut into
 * pieces, and each piece becomes one outline per pass: lengthened, resampled, wandered, then
 * widened to both sides. Fills become wandered rings, or hatch lines that go through the same
 * stroke passes. No state is kept between calls: the random choices are hashed from seeds and from
 * line and pass numbers, so equal inputs give equal shapes. A pen is boiled first when its shapes
 * should change over time.
 */
#include "wispweave/hand.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/number.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/hand_stroke.hpp"

namespace wispweave::hand {

namespace {

// Small integers and frame indices enter a hash as their 64-bit words.
std::uint64_t word(std::int64_t v) noexcept { return static_cast<std::uint64_t>(v); }

}  // namespace

std::uint64_t pass_seed(std::uint64_t seed, std::uint8_t pass) noexcept {
  return noise::hash({seed, pass});
}

// An eighth of the wavelength, held between 1.5 and 6: wavelength 30 gives 3.75 and 100 gives 6.
float Pen::step() const noexcept { return std::fmin(std::fmax(wavelength * 0.125f, 1.5f), 6.0f); }

// Moves the points in place. In planar mode the offset depends on position and the pen's own seed,
// not on the seed passed in, so points at the same place in different lines move together, apart
// from shift. Otherwise it follows the length along the line.
void Pen::wander(std::span<Point> points, bool closed, std::uint64_t seed, Point shift) const {
  if (planar) {
    const std::uint64_t sx = noise::hash({this->seed, 1}), sy = noise::hash({this->seed, 2});
    const noise::Tick tick = boil.value_or(noise::Tick{});
    const auto channel = [&](std::uint64_t c, Point q) {
      return wobble * (0.7f * noise::noise3(c, q, tick) +
                       0.6f * noise::noise3(noise::hash({c, 9}), {q.x * 0.25f, q.y * 0.25f}, tick));
    };
    for (Point& p : points) {
      const Point q{p.x / wavelength, p.y / wavelength};
      p = {p.x + (channel(sx, q) + shift.x), p.y + (channel(sy, q) + shift.y)};
    }
    return;
  }
  if (points.empty()) return;
  const std::vector<float> d = stroke::arc_lengths(points);
  const std::uint64_t sx = noise::hash({seed, 1}), sy = noise::hash({seed, 2});
  // With boil set, the noise of frame k is eased into that of k + 1: a fraction of 0.25 gives a
  // weight of about 0.156, and a fraction nearing 1 reaches the next frame without a jump.
  const auto n = [&](std::uint64_t c, float u) {
    if (!boil) return noise::noise1(c, u);
    const std::uint64_t k = word(boil->index);
    const float a = noise::noise1(noise::hash({c, k}), u);
    const float b = noise::noise1(noise::hash({c, k + 1}), u);
    const float f = boil->fraction;
    return a + (b - a) * (f * f * (3 - 2 * f));
  };
  const auto f = [&](std::uint64_t c, float at) {
    return wobble *
           (0.7f * n(c, at / wavelength) + 0.6f * n(noise::hash({c, 9}), at / (4 * wavelength)));
  };
  if (!closed) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      points[i] = {points[i].x + (f(sx, d[i]) + shift.x), points[i].y + (f(sy, d[i]) + shift.y)};
    }
    return;
  }
  // The loop length includes the closing edge. Noise at its end differs from noise at 0 by gx and
  // gy, and taking off a share that grows with distance makes the two meet: with gx 0.8, a point
  // halfway round loses 0.4.
  const float loop = d.back() + stroke::distance(points.back(), points.front());
  const float gx = f(sx, loop) - f(sx, 0), gy = f(sy, loop) - f(sy, 0);
  const float span = std::fmax(loop, 0.001f);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float cx = f(sx, d[i]) - gx * d[i] / span;
    const float cy = f(sy, d[i]) - gy * d[i] / span;
    points[i] = {points[i].x + (cx + shift.x), points[i].y + (cy + shift.y)};
  }
}

Polyline Pen::wobbled(const Polyline& line, std::uint64_t seed, Point shift) const {
  Polyline out{stroke::resample(line.points, line.closed, step()), line.closed};
  wander(out.points, line.closed, seed, shift);
  return out;
}

// The first pass stays in place. With wobble 2 and width 3 a later one moves by its two draws
// times 3, which is 1.8 + 1.2.
Point Pen::pass_shift(std::uint64_t seed, bool later, float width) const noexcept {
  if (!later) return {0, 0};
  const float k = 0.9f * wobble + 0.4f * width;
  return {signed_lattice(noise::hash({seed, 0x51})) * k,
          signed_lattice(noise::hash({seed, 0x52})) * k};
}

// Negative and NaN times count as 0. Smooth and planar pens keep one seed and carry the frame in
// boil, while any other pen hashes the frame into its seed and clears boil, jumping to new noise
// at each frame.
Pen Pen::boiled(double time, double rate) const noexcept {
  Pen out = *this;
  const double x = std::fmax(std::isnan(time) ? 0.0 : time, 0.0) * rate;
  const double floor_x = std::floor(x);
  const std::int64_t frame = time > 0 ? base::saturating_cast<std::int64_t>(floor_x) : 0;
  if (smooth_boil) {
    out.boil = noise::Tick{std::nullopt, base::saturating_cast<std::int64_t>(floor_x),
                           static_cast<float>(x - floor_x)};
    out.seed = noise::hash({seed, 0});
  } else if (planar) {
    out.boil = noise::Tick{std::nullopt, frame, 0};
    out.seed = noise::hash({seed, 0});
  } else {
    out.boil.reset();
    out.seed = noise::hash({seed, word(frame)});
  }
  return out;
}

Pen Pen::salted(std::uint64_t salt) const noexcept {
  Pen out = *this;
  out.seed = noise::hash({seed, salt});
  return out;
}

// Returns one outline running start tip, left side, end tip, right side backwards, or nothing when
// fewer than two points remain or no direction can be found.
std::optional<std::vector<Point>> Pen::ribbon(const Polyline& line, std::uint64_t seed, float width,
                                              Point shift) const {
  std::vector<Point> work = line.points;
  const float over = overshoot;
  if (over > 0 || std::isnan(over)) {
    float total = 0;
    for (std::size_t i = 1; i < work.size(); ++i) total += stroke::distance(work[i - 1], work[i]);
    // Caps the overshoot at half the line plus 1, so that a short line is not swamped by it:
    // length 10 allows 6. A NaN overshoot takes the cap.
    const float cap = 0.5f * total + 1;
    const float capped = std::isnan(over) ? cap : std::fmin(over, cap);
    const float end = capped * (0.6f + 0.6f * lattice(noise::hash({seed, 0x0E})));
    if (line.closed && !work.empty()) {
      // Walk on past the last point: along the closing edge, then the line.
      const std::size_t m = line.points.size();
      Point at = line.points.back();
      float walked = 0;
      for (std::size_t j = 0; j < m; ++j) {
        const Point next = line.points[j];
        const float len = stroke::distance(at, next);
        if (walked + len >= end) {
          const float f = (end - walked) / std::fmax(len, 0.001f);
          work.push_back({at.x + (next.x - at.x) * f, at.y + (next.y - at.y) * f});
          break;
        }
        work.push_back(next);
        walked += len;
        at = next;
      }
    } else if (!line.closed && work.size() >= 2) {
      const std::size_t m = work.size();
      // The ends and the tail direction are read before the insert at the front shifts the
      // indices.
      const Point first = work[0], last = work[m - 1];
      const auto tail = stroke::direction(work[m - 2], last);
      if (const auto head = stroke::direction(work[1], first)) {
        const float k = 0.5f * capped * lattice(noise::hash({seed, 5}));
        work.insert(work.begin(), {first.x + head->x * k, first.y + head->y * k});
      }
      if (tail) work.push_back({last.x + tail->x * end, last.y + tail->y * end});
    }
  } else if (line.closed && !work.empty()) {
    // Repeating the first point puts the closing edge into the line, which is resampled as an open
    // one below.
    work.push_back(work.front());
  }

  std::vector<Point> w = stroke::resample(work, false, step());
  wander(w, false, seed, shift);
  if (w.size() < 2) return std::nullopt;
  const std::vector<float> s = stroke::arc_lengths(w);
  const float total = s.back();
  const float h = width / 2;
  const float taper_length = std::fmax(3 * width, 1.0f);
  const std::uint64_t sigma = noise::hash({seed, 0x70});
  const float omega = 0.7f * wavelength;

  std::vector<Point> left, right;
  left.reserve(w.size());
  right.reserve(w.size());
  const std::size_t last = w.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    const auto tangent = stroke::direction(w[i > 0 ? i - 1 : 0], w[std::min(i + 1, last)]);
    // Skips both sides together, so left and right stay paired.
    if (!tangent) continue;
    const float press = 1 + pressure * noise::noise1(sigma, s[i] / omega);
    const float q = base::clamp(std::fmin(s[i], total - s[i]) / taper_length, 0.0f, 1.0f);
    // Eases from taper at the tips to 1 at taper_length inside: taper 0.4 and q 0.5 give 0.85.
    const float tau = taper + (1 - taper) * q * (2 - q);
    const float half = std::fmax(press * h * tau, 0.35f);
    const Point n{-tangent->y, tangent->x};
    left.push_back({w[i].x + half * n.x, w[i].y + half * n.y});
    right.push_back({w[i].x - half * n.x, w[i].y - half * n.y});
  }
  std::vector<Point> outline;
  outline.reserve(left.size() + right.size() + 2);
  if (const auto d0 = stroke::direction(w[1], w[0])) {
    const float r0 = std::fmax(taper * (1 + pressure * noise::noise1(sigma, 0)) * h, 0.35f);
    outline.push_back({w[0].x + r0 * d0->x, w[0].y + r0 * d0->y});
  }
  outline.insert(outline.end(), left.begin(), left.end());
  if (const auto d1 = stroke::direction(w[last - 1], w[last])) {
    const float r1 =
        std::fmax(taper * (1 + pressure * noise::noise1(sigma, total / omega)) * h, 0.35f);
    outline.push_back({w[last].x + r1 * d1->x, w[last].y + r1 * d1->y});
  }
  outline.insert(outline.end(), right.rbegin(), right.rend());
  if (outline.empty()) return std::nullopt;
  return outline;
}

std::vector<Pass> Pen::stroke_passes(std::span<const Polyline> lines, std::uint64_t seed,
                                     float width) const {
  std::vector<Pass> out;
  for (std::uint64_t b = 0; b < passes; ++b) {
    Pass pass;
    for (std::size_t e = 0; e < lines.size(); ++e) {
      // Line and pass numbers both enter the seed, so each outline gets its own noise. Later
      // passes are shifted and drawn at 0.8 of the width.
      const std::uint64_t s = noise::hash({noise::hash({seed, e}), b});
      auto outline = b == 0 ? ribbon(lines[e], s, width, {0, 0})
                            : ribbon(lines[e], s, 0.8f * width, pass_shift(s, true, width));
      if (outline) pass.polygons.push_back(std::move(*outline));
    }
    // Passes without polygons are dropped, so fewer than the pen's number can come back.
    if (!pass.polygons.empty()) out.push_back(std::move(pass));
  }
  return out;
}

std::vector<Pass> Pen::strokes(std::span<const Polyline> lines, float width,
                               std::uint64_t seed) const {
  std::vector<Polyline> cut;
  for (const Polyline& line : lines) {
    std::vector<Polyline> parts = stroke::pieces(line);
    std::move(parts.begin(), parts.end(), std::back_inserter(cut));
  }
  // The tag 2 here and 1 in fills keep a stroke and a fill given the same seed apart.
  return stroke_passes(cut, noise::hash({noise::hash({this->seed, seed}), 2}), width);
}

std::vector<Pass> Pen::fills(std::span<const Polyline> outlines, bool even_odd,
                             std::uint64_t seed) const {
  const std::uint64_t f = noise::hash({noise::hash({this->seed, seed}), 1});
  if (hatch != 0) {
    // Hatch lines skip the cutting that strokes does, and even_odd is used up in making them; the
    // rings below carry it on in their Pass.
    const std::vector<Polyline> lines = stroke::hatch(outlines, even_odd, hatch, *this, f);
    return stroke_passes(lines, f, hatch_width);
  }
  std::vector<Pass> out;
  for (std::uint64_t b = 0; b < passes; ++b) {
    const std::uint64_t s = noise::hash({f, b});
    const Point shift = pass_shift(s, b > 0, 0);
    auto rings = stroke::outline_rings(*this, outlines, s, shift);
    if (!rings.empty()) out.push_back({std::move(rings), even_odd});
  }
  return out;
}

}  // namespace wispweave::hand

namespace wispweave::draw {

void append_hand_line(vellumine::Path& path, const hand::Polyline& line) {
  if (line.points.empty()) return;
  path.move_to(line.points[0].x, line.points[0].y);
  for (std::size_t i = 1; i < line.points.size(); ++i) {
    path.line_to(line.points[i].x, line.points[i].y);
  }
  if (line.closed) path.close();
}

void append_hand_pass(vellumine::Path& path, const hand::Pass& pass) {
  // Only the polygons are added; the pass's even_odd is not recorded in the path.
  for (const auto& polygon : pass.polygons) append_polygon(path, polygon);
}

}  // namespace wispweave::draw
