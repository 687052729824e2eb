/*
 * Turns arc dashes, rune circles and blade trails into textured quads. Every shape ends in the
 * same helper, which fixes the vertex order and the texture layout across the strip. Arcs and rune
 * circles work out flat figure points and send them through the plane's map, while trails already
 * hold points in space. Output is only ever appended. What lasts between calls is the caller's
 * dash counter and the trail's queue, so arcs sharing one strip must be emitted in strip order.
 */
#include "wispweave/vertex.hpp"

#include <cmath>
#include <span>

#include "wispweave/arc.hpp"
#include "wispweave/internal/math.hpp"

namespace wispweave::vertex {

namespace {
using internal::kTau;

// A quad as two triangles: (a0, b0, a1) and (a1, b0, b1), a the inner edge
// (tex 0) and b the outer (tex 1), from u0 to u1.
void quad(std::vector<Vertex>& out, Vec3 a0, Vec3 b0, Vec3 a1, Vec3 b1, float u0, float u1,
          Tint tint) {
  out.push_back({{u0, 0}, a0, tint});
  out.push_back({{u0, 1}, b0, tint});
  out.push_back({{u1, 0}, a1, tint});
  out.push_back({{u1, 0}, a1, tint});
  out.push_back({{u0, 1}, b0, tint});
  out.push_back({{u1, 1}, b1, tint});
}

// Scales about the figure's origin, so a factor moves a point on a circle around it to another
// radius at the same angle.
Point scaled(Point p, float k) noexcept { return {p.x * k, p.y * k}; }

// A point at the angle (from straight up, clockwise) and radius.
Point polar(float angle, float radius) noexcept {
  // Up is negative y: angle 0 gives (0, -radius) and a quarter turn gives (radius, 0).
  return {radius * std::sin(angle), -radius * std::cos(angle)};
}
}  // namespace

void emit_arc_strip(std::vector<Vertex>& out, const arc::Arc& arc, const ArcStrip& strip,
                    std::uint32_t& counter, Tint tint) {
  const float total = static_cast<float>(strip.total);
  const auto [r0, r1] = strip.range;
  arc.centre_lines([&](std::span<const Point> dash, bool) {
    // Returning before the increment keeps the texture free of a gap for a dash that drew nothing.
    if (dash.empty()) return;
    const float k = static_cast<float>(counter);
    // With range (0, 2 pi) and total 8, dash 2 runs from 0.25 to 0.375.
    const float ua = internal::lerp(r0, r1, k / total) / kTau;
    const float ub = internal::lerp(r0, r1, (k + 1) / total) / kTau;
    const Point f = dash.front(), l = dash.back();
    const space::Plane& p = strip.plane;
    quad(out, p.map(scaled(f, strip.inner)), p.map(scaled(f, strip.outer)),
         p.map(scaled(l, strip.inner)), p.map(scaled(l, strip.outer)), ua, ub, tint);
    ++counter;
  });
}

void RuneCircle::emit(std::vector<Vertex>& out, const space::Plane& plane, float scale, float base,
                      Tint tint) const {
  const float band_outer = base - band.first * scale;
  const float band_inner = base - band.second * scale;
  if (band_outer > band_inner && segments > 0) {
    const float n = static_cast<float>(segments);
    for (std::uint32_t i = 0; i < segments; ++i) {
      // A segment's end and the next one's start come from the same expression, so their vertices
      // coincide exactly and the band shows no cracks.
      const float u0 = static_cast<float>(i) / n, u1 = static_cast<float>(i + 1) / n;
      const float a0 = kTau * u0, a1 = kTau * u1;
      quad(out, plane.map(polar(a0, band_inner)), plane.map(polar(a0, band_outer)),
           plane.map(polar(a1, band_inner)), plane.map(polar(a1, band_outer)), u0, u1, tint);
    }
  }
  // Tiles pushed past the centre collapse to radius 0 at both edges, and the check below then
  // drops them.
  const float tile_outer = std::fmax(0.0f, base - tiles.first * scale);
  const float tile_inner = std::fmax(0.0f, base - tiles.second * scale);
  if (!(tile_outer > tile_inner) || runes == 0) return;
  const float share = kTau / static_cast<float>(runes);
  const float turn = spin * plane.time;
  for (std::uint32_t j = 0; j < runes; ++j) {
    const float centre = share * static_cast<float>(j) + turn;
    // With 6 runes a share is 60 degrees: the tile takes 36 and leaves a gap of 24.
    const float a0 = centre - 0.3f * share, a1 = centre + 0.3f * share;
    const float u = static_cast<float>(j);
    quad(out, plane.map(polar(a0, tile_inner)), plane.map(polar(a0, tile_outer)),
         plane.map(polar(a1, tile_inner)), plane.map(polar(a1, tile_outer)), u, u + 1, tint);
  }
}

void Trail::record(const BladeSample& sample) {
  samples.push_back(sample);
  // A NaN time fails the comparison for all samples, so it empties the trail, the new sample
  // included.
  const float now = sample.time;
  while (!samples.empty() && !(now - samples.front().time <= life)) samples.pop_front();
  while (samples.size() > kMaxSamples) samples.pop_front();
}

void Trail::strip(std::vector<Vertex>& out, float now, Tint tint) const {
  std::vector<BladeSample> live;
  live.reserve(4);
  // Filters again because now may be later than the last record; the queue itself is left as it
  // is.
  for (const BladeSample& s : samples) {
    if (now - s.time <= life) live.push_back(s);
  }
  if (live.size() < 2) return;
  const auto age = [&](const BladeSample& s) { return (now - s.time) / life; };
  for (std::size_t i = 1; i < live.size(); ++i) {
    const BladeSample& a = live[i - 1];
    const BladeSample& b = live[i];
    quad(out, a.base, a.tip, b.base, b.tip, age(a), age(b), tint);
  }
}

}  // namespace wispweave::vertex
