/*
 * Turns tints, shapes and alphas into canvas calls, and supplies the colour maths and hash behind
 * them. Fills and strokes pass through one alpha test that drops faded light before anything is
 * recorded. The additive shapes switch the shared composite operation to Lighter and leave
 * SourceOver behind, so a glow or sparkle drawn inside an additive block ends that block's
 * blending early.
 */
#include "render/light.hpp"

#include <cmath>
#include <cstddef>

#include "base/number.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/paint.hpp"

namespace render {

// The xor keeps 0 from staying 0 through the multiplications and shifts. Sixteen bits fit a float
// exactly, so the largest result is 65535 / 65536, below 1.
float unit_hash(std::uint32_t x) noexcept {
  std::uint32_t h = x * 0x9E3779B9u;
  h ^= 0x85EBCA6Bu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFFu) / 65536.0f;
}

}  // namespace render

namespace render::light {

namespace {

using vellumine::Canvas;
using vellumine::CompositeOperation;
using vellumine::Paint;
using vellumine::Path;
using vellumine::Position;

[[nodiscard]] float unit(float t) noexcept { return base::clamp(t, 0.0f, 1.0f); }

}  // namespace

Tint Tint::desaturate(float t) const noexcept {
  const float k = unit(t);
  const float grey = 0.3f * r + 0.55f * g + 0.15f * b;
  return {r + (grey - r) * k, g + (grey - g) * k, b + (grey - b) * k};
}

// Clamping t lets callers chain mixes over one range: draw_pellet passes 2c and then 2c - 1, and
// the part outside 0..1 has no effect.
Tint Tint::mix(const Tint& other, float t) const noexcept {
  const float k = unit(t);
  return {r + (other.r - r) * k, g + (other.g - g) * k, b + (other.b - b) * k};
}

Tint Tint::lift(float t) const noexcept {
  const float k = unit(t);
  return {r + (1.0f - r) * k, g + (1.0f - g) * k, b + (1.0f - b) * k};
}

Tint Tint::scale(float k) const noexcept { return {unit(r * k), unit(g * k), unit(b * k)}; }

vellumine::Color Tint::color(float alpha) const noexcept {
  return vellumine::Color::rgbaf(r, g, b, unit(alpha));
}

Path circle(Position centre, float radius) {
  Path path;
  path.ellipse(centre.x, centre.y, radius, radius);
  return path;
}

// A NaN quotient becomes 0, as fmax returns its other argument. With e0 equal to e1 the curve is
// therefore a step: 0 up to the edge, 1 above it.
float smoothstep(float e0, float e1, float x) noexcept {
  float t = (x - e0) / (e1 - e0);
  t = std::fmin(1.0f, std::fmax(0.0f, t));
  return t * t * (3.0f - 2.0f * t);
}

void fill_tint(Canvas& canvas, const Path& path, const Tint& tint, float alpha) {
  // Written as a negated comparison so that a NaN alpha returns as well.
  if (!(alpha > kAlphaFloor)) return;
  canvas.fill_path(path, Paint::color(tint.color(alpha)));
}

void stroke_tint(Canvas& canvas, const Path& path, const Tint& tint, float alpha, float width) {
  if (!(alpha > kAlphaFloor)) return;
  vellumine::StrokeSettings settings;
  settings.miter_limit = 10;
  settings.line_width = width;
  settings.stencil_strokes = true;
  settings.line_cap_start = vellumine::LineCap::Round;
  settings.line_cap_end = vellumine::LineCap::Round;
  settings.line_join = vellumine::LineJoin::Round;
  canvas.stroke_path(path, Paint::color(tint.color(alpha)), settings);
}

void glow(Canvas& canvas, Position centre, float radius, const Tint& tint, float alpha) {
  if (!(radius > 0.0f) || !(alpha > kAlphaFloor)) return;
  const Path disc = circle(centre, radius);
  // The outer stop is the same tint at alpha 0, so the disc's edge does not show.
  const Paint paint = Paint::radial_gradient(centre, 0, radius, tint.color(alpha), tint.color(0));
  canvas.set_composite_operation(CompositeOperation::Lighter);
  canvas.fill_path(disc, paint);
  canvas.set_composite_operation(CompositeOperation::SourceOver);
}

void sparkle(Canvas& canvas, Position centre, float size, const Tint& tint, float alpha) {
  if (!(size > 0.0f) || !(alpha > kAlphaFloor)) return;
  const float cx = centre.x;
  const float cy = centre.y;
  const float s = size;
  // Control points this near the centre pull the sides inward: at size 10 they sit 1.2 out on both
  // axes, and a side's middle lies at 3.1, 3.1 instead of 5, 5.
  const float f = 0.12f * s;
  Path star;
  star.move_to(cx, cy - s);
  star.quad_to(cx + f, cy - f, cx + s, cy);
  star.quad_to(cx + f, cy + f, cx, cy + s);
  star.quad_to(cx - f, cy + f, cx - s, cy);
  star.quad_to(cx - f, cy - f, cx, cy - s);
  star.close();
  canvas.set_composite_operation(CompositeOperation::Lighter);
  fill_tint(canvas, star, tint, alpha);
  canvas.set_composite_operation(CompositeOperation::SourceOver);
  glow(canvas, centre, 0.6f * s, tint, 0.6f * alpha);
}

void begin_additive(Canvas& canvas) { canvas.set_composite_operation(CompositeOperation::Lighter); }

void end_additive(Canvas& canvas) {
  canvas.set_composite_operation(CompositeOperation::SourceOver);
}

Path tapered_ribbon(std::span<const Position> points, float (*width)(const void*, float),
                    const void* context) {
  Path path;
  const std::size_t n = points.size();
  if (n < 2) return path;
  // Offsets point i sideways by the half-width, using the direction between its neighbours, or
  // from the one neighbour at an end. The length floor avoids dividing by 0 when those points
  // coincide; the width there becomes 0.
  const auto edge = [&](std::size_t i, float side) {
    const Position a = points[i == 0 ? 0 : i - 1];
    const Position b = points[i == n - 1 ? n - 1 : i + 1];
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float l = std::fmax(std::sqrt(dx * dx + dy * dy), 0.0001f);
    const float ux = dx / l;
    const float uy = dy / l;
    const float t = static_cast<float>(i) / static_cast<float>(n - 1);
    const float w = side * width(context, t);
    const Position p = points[i];
    return Position{p.x - uy * w, p.y + ux * w};
  };
  const Position first = edge(0, 1.0f);
  path.move_to(first.x, first.y);
  for (std::size_t i = 1; i < n; ++i) {
    const Position e = edge(i, 1.0f);
    path.line_to(e.x, e.y);
  }
  // Coming back along the other side closes the shape without crossing it. For (0, 0) to (10, 0)
  // and half-width 2 the corners run (0, 2), (10, 2), (10, -2), (0, -2).
  for (std::size_t i = n; i-- > 0;) {
    const Position e = edge(i, -1.0f);
    path.line_to(e.x, e.y);
  }
  path.close();
  return path;
}

}  // namespace render::light
