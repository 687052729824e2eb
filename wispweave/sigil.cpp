/*
 * Draws a line figure that builds itself up as progress goes from 0 to 1, either into flat paths
 * or as pieces on a plane in space. Both routes clamp the progress, give each part its own share
 * of it, trace that much of the part's length and then add the nodes, which grow and pulsate with
 * time. The part and node tables are shared, so a change to them shows in both.
 */
#include "wispweave/sigil.hpp"

#include <cmath>
#include <numbers>

#include "base/number.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/path.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/internal/math.hpp"
#include "wispweave/shape.hpp"
#include "wispweave/space.hpp"

namespace wispweave::sigil {
namespace {
using wispweave::internal::kPi;
}  // namespace

Point Part::vertex(std::uint64_t index) const noexcept {
  if (kind == Kind::Ring) {
    const float r = static_cast<float>(radius_milli) / 1000;
    // Avoids dividing by zero below; such a ring is just its top point. Otherwise index `sides` is
    // a full turn and comes back to the top, which closes the ring.
    if (sides == 0) return {0, -r};
    const float theta = static_cast<float>(index) * 2 * kPi / static_cast<float>(sides) - kPi / 2;
    return {r * std::cos(theta), r * std::sin(theta)};
  }
  // The modulo needs at least one point. The length walk asks for vertex 0 even when the part has
  // none, so this case can be reached.
  if (points.empty()) return {0, 0};
  return points[index % points.size()];
}

bool Part::trace(Point centre, float size, float progress, std::vector<Point>& out) const {
  out.clear();
  if (!(progress > 0)) return false;
  const std::size_t count =
      kind == Kind::Ring ? std::size_t{sides} + 1 : points.size() + (closed ? 1 : 0);
  shape::internal::trace_along(
      count, [this](std::size_t i) { return vertex(i); }, progress,
      [&](Point p) {
        return Point{centre.x + size * p.x, centre.y + size * p.y};
      },
      out);
  return true;
}

float part_progress(float progress, std::uint64_t index) noexcept {
  // Parts are drawn one after another, each in a sixth of the progress. At 0.4, parts 0 and 1 are
  // complete, part 2 is at 0.4 and part 3 has not begun. An index of 6 or more would stay at zero
  // for any progress up to 1.
  return base::clamp(6 * progress - static_cast<float>(index), 0.0f, 1.0f);
}

float node_progress(float progress) noexcept {
  // Stays at zero until progress passes 1/6, when the first part is complete, then rises evenly to
  // 1.
  return base::clamp(1.2f * progress - 0.2f, 0.0f, 1.0f);
}

namespace {
float pulse(float time) noexcept { return 0.85f + 0.15f * std::sin(3.1f * time); }
}  // namespace

float node_radius(float size, float progress, float time) noexcept {
  return node_progress(progress) * 0.081f * size * pulse(time);
}

}  // namespace wispweave::sigil

namespace wispweave::draw {

void append_mark(Path& path, const shape::Mark& mark, Point centre, float size, float angle,
                 std::vector<Point>& scratch) {
  if (size <= 0) return;
  // A circle goes in as a true ellipse instead of the 16-point outline, and its angle does not
  // matter.
  if (mark.kind == shape::Mark::Kind::Circle) {
    path.ellipse(centre.x, centre.y, size, size);
    return;
  }
  mark.outline(centre, size, angle, scratch);
  append_polygon(path, scratch);
}

void append_sigil(Path& lines, Path& nodes, const Spot& spot, float progress) {
  const float p = base::clamp(progress, 0.0f, 1.0f);
  std::vector<Point> traced;
  traced.reserve(4);
  for (std::size_t k = 0; k < sigil::PARTS.size(); ++k) {
    // A part that has not begun returns false and is skipped. The check for an empty list protects
    // the access to its first point.
    if (!sigil::PARTS[k].trace(spot.pos, spot.size, sigil::part_progress(p, k), traced) ||
        traced.empty()) {
      continue;
    }
    lines.move_to(traced[0].x, traced[0].y);
    for (std::size_t i = 1; i < traced.size(); ++i) lines.line_to(traced[i].x, traced[i].y);
  }
  const float q = sigil::node_progress(p);
  if (!(q > 0)) return;
  const float r = q * 0.081f * spot.size * sigil::pulse(spot.time);
  for (const Point n : sigil::NODES) {
    nodes.ellipse(spot.pos.x + spot.size * n.x, spot.pos.y + spot.size * n.y, r, r);
  }
}

void Batch::sigil(const Spot& spot, float progress) {
  const float p = base::clamp(progress, 0.0f, 1.0f);
  if (p <= 0) return;
  // All sigils of a batch share the `Lines` width, so one far larger than
  // any target (its own lines lie beyond what the canvas draws) would
  // stroke every other sigil's lines tens of millions wide: it is left out.
  if (!(spot.size <= vellumine::Canvas::kMaxCoordinate)) return;
  glows.push_back({spot.pos, 1.9f * spot.size, p});
  // The shared width grows to suit the largest sigil and never falls below 1: size 100 asks for
  // 5.7, size 10 only for 0.57.
  stroke_width = std::fmax(stroke_width, std::fmax(0.057f * spot.size, 1.0f));
  append_sigil(layer(Layer::Lines), layer(Layer::Nodes), spot, progress);
}

}  // namespace wispweave::draw

namespace wispweave::space {

void sigil(std::vector<Piece>& pieces, const Plane& plane, float progress) {
  const float p = base::clamp(progress, 0.0f, 1.0f);
  if (p <= 0) return;
  glow(pieces, plane, 1.9f, p);
  // Half of the 0.057 line width used by the flat drawing, per unit of size.
  constexpr float kHalf = 0.0285f;
  const Look look{0.9f, 0, Kind::Line};
  const Vec3 normal = plane.normal();
  const float u_length = internal::length(plane.u);
  std::vector<Point> traced;
  for (std::size_t k = 0; k < sigil::PARTS.size(); ++k) {
    // Traced at the origin with size 1, because the plane's own axes supply position and scale.
    if (!sigil::PARTS[k].trace({0, 0}, 1, sigil::part_progress(p, k), traced)) continue;
    for (std::size_t i = 1; i < traced.size(); ++i) {
      const Point a = traced[i - 1], b = traced[i];
      const Point d{b.x - a.x, b.y - a.y};
      const float len = std::hypot(d.x, d.y);
      // Repeated points would otherwise divide by zero when the side vector is normalised.
      if (!(len > 0)) continue;
      const Point mid{static_cast<float>((double{a.x} + double{b.x}) * 0.5),
                      static_cast<float>((double{a.y} + double{b.y}) * 0.5)};
      // The segment turned by a quarter within the plane's axes. It still carries the segment's
      // length, which the division by `len` below removes: (0.3, 0.4) becomes (-0.4, 0.3) and then
      // (-0.8, 0.6) before the half width is applied.
      const Vec3 across =
          internal::add(internal::scale(plane.u, -d.y), internal::scale(plane.v, d.x));
      pieces.push_back(
          {plane.map(mid),
           internal::add(internal::scale(plane.u, d.x / 2), internal::scale(plane.v, d.y / 2)),
           {across.x * kHalf / len, across.y * kHalf / len, across.z * kHalf / len},
           internal::scale(internal::scale(normal, u_length), kHalf),
           look});
    }
  }
  const float q = sigil::node_progress(p);
  if (!(q > 0)) return;
  // The same size as `node_radius` gives for a sigil of size 1, since the plane scales it.
  const float s = q * 0.081f * sigil::pulse(plane.time);
  for (const Point n : sigil::NODES) cube(pieces, plane, n, s, {1.0f, 0.35f, Kind::Node});
}

}  // namespace wispweave::space
