/*
 * Gathers figures into a batch's shared layer paths and glow list, then paints them all from one
 * base colour. The fill methods only append; colours are chosen in flush, so figures in one layer
 * share one look and a level survives only as its bucket. The free functions below derive the
 * colours and gradients, and append_smooth builds curved closed shapes.
 */
#include "wispweave/draw.hpp"

#include <algorithm>
#include <cmath>

#include "base/number.hpp"
#include "vellumine/canvas.hpp"
#include "wispweave/motion.hpp"
#include "wispweave/shape.hpp"

namespace wispweave::draw {

std::uint32_t bucket(float level) noexcept {
  // A NaN level stays NaN through the cap and so converts to bucket 0.
  const float capped = level > 1 ? 1.0f : level;
  // A level of 1 gives 4, which the min brings back to the last bucket, 3. The saturating cast
  // takes negative levels to 0, where a plain cast would be undefined.
  return std::min(base::saturating_cast<std::uint32_t>(4 * capped), 3u);
}

Batch Batch::make() { return Batch{}; }

void Batch::clear() {
  // New paths release the old ones' storage and flattening caches.
  for (Path& path : layers) path = Path{};
  glows.clear();
  // Drawing methods only raise this width, so without the reset one wide frame would thicken the
  // lines of all later ones.
  stroke_width = 0;
}

void Batch::glow(const Spot& spot) { glows.push_back({spot.pos, spot.size, 1.0f}); }

void Batch::halo(const Spot& spot, float alpha) {
  if (alpha > 0) glows.push_back({spot.pos, spot.size, std::fmin(alpha, 1.0f)});
}

void Batch::trail(std::span<const Point> points, float width) {
  shape::stroke(
      points, false, [width](float t) { return motion::trail_half(t, width); }, scratch);
  // Two points already give an outline of four, so anything shorter has no area to fill.
  if (scratch.size() > 3) append_polygon(layer(Layer::Body), scratch);
}

// Input: the batch and a base colour c. Output: fills (and one stroke) on the
// canvas; the batch is unchanged.
//   1. Under the caller's blending: body, lines (stroked), nodes, emblems,
//      motes, bright motes.
//   2. Additively, inside save/restore: glows in push order, pulses, sparks
//      from young to old, light from dim to bright.
void Batch::flush(vellumine::Canvas& canvas, Color c) const {
  const auto fill = [&](Layer which, std::uint32_t b, Color colour) {
    const Path& path = layer(which, b);
    if (!path.is_empty()) canvas.fill_path(path, Paint::color(colour));
  };
  fill(Layer::Body, 0, c);
  if (const Path& lines = layer(Layer::Lines); !lines.is_empty()) {
    vellumine::StrokeSettings settings;
    settings.miter_limit = 10;
    // A width still at 0 is drawn as 1.
    settings.line_width = std::fmax(stroke_width, 1.0f);
    settings.stencil_strokes = true;
    settings.line_cap_start = vellumine::LineCap::Round;
    settings.line_cap_end = vellumine::LineCap::Round;
    settings.line_join = vellumine::LineJoin::Round;
    canvas.stroke_path(lines, Paint::color(with_alpha(c, 0.9f)), settings);
  }
  fill(Layer::Nodes, 0, brighten(c, 0.35f));
  fill(Layer::Emblems, 0, with_alpha(c, 0.9f));
  fill(Layer::Motes, 0, with_alpha(c, 0.45f));
  fill(Layer::BrightMotes, 0, with_alpha(brighten(c, 0.4f), 0.8f));

  // Everything up to restore is added to the canvas as light. Leaving in between would keep the
  // additive mode on for the caller.
  canvas.save();
  canvas.set_composite_operation(vellumine::CompositeOperation::Lighter);
  for (const Glow& g : glows) {
    // Each glow needs a path of its own because its gradient is centred on that glow.
    Path path;
    path.ellipse(g.centre.x, g.centre.y, g.radius, g.radius);
    canvas.fill_path(path, glow_paint(g.centre, g.radius, with_alpha(c, g.alpha)));
  }
  fill(Layer::Pulse, 0, with_alpha(brighten(c, 0.5f), 0.95f));
  for (std::uint32_t b = 0; b < 4; ++b) {
    // A bucket is drawn at the age in its middle: 0.125, 0.375, 0.625 or 0.875. The youngest is
    // 0.75 of the way to white with 0.875 of the alpha.
    fill(Layer::Sparks, b, spark_color(c, (static_cast<float>(b) + 0.5f) / 4));
  }
  const Color light = brighten(c, 0.25f);
  for (std::uint32_t b = 0; b < 4; ++b) {
    // Levels 0.3 and 0.45 both sit in bucket 1 and so are both drawn at 0.375.
    fill(Layer::Light, b, with_alpha(light, (static_cast<float>(b) + 0.5f) / 4));
  }
  canvas.restore();
}

Color with_alpha(Color c, float k) noexcept {
  c.a = c.a * base::clamp(k, 0.0f, 1.0f);
  return c;
}

namespace {
// x moved toward 1 by w, one rounding.
float toward_white(float x, float w) noexcept { return std::fma(1 - x, w, x); }
}  // namespace

Color brighten(Color c, float k) noexcept {
  const float w = base::clamp(k, 0.0f, 1.0f);
  return {toward_white(c.r, w), toward_white(c.g, w), toward_white(c.b, w), c.a};
}

Color spark_color(Color c, float age) noexcept {
  const float w = base::clamp(1 - 2 * age, 0.0f, 1.0f);
  return {toward_white(c.r, w), toward_white(c.g, w), toward_white(c.b, w),
          c.a * base::clamp(1 - age, 0.0f, 1.0f)};
}

namespace {
// Unlike with_alpha this does not clamp k, so callers pass factors from 0 to 1.
Color alpha_times(Color c, float k) noexcept { return {c.r, c.g, c.b, c.a * k}; }
}  // namespace

Paint glow_paint(Point centre, float radius, Color c) {
  const vellumine::GradientStop stops[] = {
      {0.0f, alpha_times(c, 0.4f)}, {0.5f, alpha_times(c, 0.15f)}, {1.0f, alpha_times(c, 0.0f)}};
  return Paint::radial_gradient_stops(centre, 0, radius, stops);
}

Paint faded(const Spot& spot, Color c) {
  // For size 100 the gradient reaches 105 and the colour stays solid out to 57.75.
  const vellumine::GradientStop stops[] = {{0.0f, c}, {0.55f, c}, {1.0f, alpha_times(c, 0.0f)}};
  return Paint::radial_gradient_stops(spot.pos, 0, 1.05f * spot.size, stops);
}

void append_smooth(Path& path, std::span<const Point> points) {
  const std::size_t n = points.size();
  if (n == 0) return;
  // Adding in double keeps two large coordinates from overflowing before they are halved.
  const auto mid = [](Point a, Point b) {
    return Point{static_cast<float>((double{a.x} + double{b.x}) * 0.5),
                 static_cast<float>((double{a.y} + double{b.y}) * 0.5)};
  };
  // The last turn of the loop wraps to this same midpoint, so the curve closes without a gap. For
  // the square (0,0), (2,0), (2,2), (0,2) it starts at (0,1) and bends around (0,0) to (1,0).
  const Point start = mid(points[n - 1], points[0]);
  path.move_to(start.x, start.y);
  for (std::size_t i = 0; i < n; ++i) {
    const Point end = mid(points[i], points[(i + 1) % n]);
    // Neighbouring curves meet at an edge's midpoint and both run along that edge there, which
    // leaves no corner.
    path.quad_to(points[i].x, points[i].y, end.x, end.y);
  }
  path.close();
}

}  // namespace wispweave::draw
