#include "vellumine/renderer/fill_rules.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

namespace vellumine::renderer {

namespace {

// Twice the triangle's area, unsigned.
double twice_area(const Vertex& a, const Vertex& b, const Vertex& c) noexcept {
  return std::fabs((double{b.x} - a.x) * (double{c.y} - a.y) -
                   (double{c.x} - a.x) * (double{b.y} - a.y));
}

}  // namespace

bool pixel_centre_near(const Vertex& p, const Vertex& q, double margin) noexcept {
  // Edges longer than this many pixels along their major axis count as
  // near one.
  constexpr double kMaxColumns = 4096;
  const double dx = double{q.x} - p.x, dy = double{q.y} - p.y;
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(margin)) return true;
  // Along the edge's major axis u, across it w: a centre within the margin
  // of the edge lies within twice the margin across of the edge's point at
  // its own u (clamped to the edge), as the edge rises by at most one
  // across for one along.
  const bool x_major = std::fabs(dx) >= std::fabs(dy);
  const double pu = x_major ? p.x : p.y, pw = x_major ? p.y : p.x;
  const double du = x_major ? dx : dy, dw = x_major ? dy : dx;
  const double u0 = std::ceil(std::min(pu, pu + du) - margin - 0.5);
  const double u1 = std::floor(std::max(pu, pu + du) + margin - 0.5);
  if (u1 - u0 + 1 > kMaxColumns) return true;
  const double length2 = dx * dx + dy * dy;
  for (double i = u0; i <= u1; ++i) {
    const double cu = i + 0.5;
    const double w = du != 0 ? pw + std::clamp((cu - pu) / du, 0.0, 1.0) * dw : pw;
    for (double j = std::ceil(w - 2 * margin - 0.5); j <= std::floor(w + 2 * margin - 0.5); ++j) {
      const double ou = cu - pu, ow = j + 0.5 - pw;
      const double t = length2 > 0 ? std::clamp((ou * du + ow * dw) / length2, 0.0, 1.0) : 0.0;
      const double eu = ou - t * du, ew = ow - t * dw;
      if (eu * eu + ew * ew < margin * margin) return true;
    }
  }
  return false;
}

bool draws_as_counted(const Vertex& a, const Vertex& b, const Vertex& c) noexcept {
  if (same_place(a, b) || same_place(b, c) || same_place(c, a) ||
      (a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y)) {
    return true;
  }
  const double turn = twice_turn_exact(a, b, c);
  if (!std::isfinite(turn)) return false;
  // Each corner moves by up to r on either axis, rho = r sqrt(2) in all.
  constexpr double r = kSnapReach;
  constexpr double rho = r * std::numbers::sqrt2;
  const double ux = double{b.x} - a.x, uy = double{b.y} - a.y;
  const double vx = double{c.x} - a.x, vy = double{c.y} - a.y;
  const double wx = double{c.x} - b.x, wy = double{c.y} - b.y;
  // The longest edge (p, q), of length l; the third corner's foot on it
  // lies between its ends, at the height h = |turn| / l.
  const Vertex* p = &a;
  const Vertex* q = &b;
  double l2 = ux * ux + uy * uy;
  if (const double e = vx * vx + vy * vy; e > l2) {
    l2 = e;
    q = &c;
  }
  if (const double e = wx * wx + wy * wy; e > l2) {
    l2 = e;
    p = &b;
    q = &c;
  }
  const double l = std::sqrt(l2);
  const double height = std::fabs(turn) / l;
  constexpr double kRounding = 1 + 1e-9;
  if (turn < 0) {
    // Faces front however snapped: the turn, the cross product of the
    // edges u = b - a and v = c - a, moves by at most 2r (|u|1 + |v|1) +
    // 8r^2; or, over the longest edge, the snapped third corner stays on
    // its side of the snapped edge while h (l - 2 rho) > 2 rho (l + 2 rho)
    // (each end and the corner move by rho at most).
    const double turn_reach =
        2 * r * (std::fabs(ux) + std::fabs(uy) + std::fabs(vx) + std::fabs(vy)) + 8 * r * r;
    if (-turn > turn_reach * kRounding) return true;
    if (l > 2 * rho && height * (l - 2 * rho) > 2 * rho * (l + 2 * rho) * kRounding) return true;
  }
  // A sliver: every point of it lies within h of its longest edge, and
  // snapped within rho more.
  return !pixel_centre_near(*p, *q, (height + rho) * kRounding);
}

bool may_fill_front_facing(const Frame& frame, const Command& command) noexcept {
  if (command.fill_rule != FillRule::NonZero || command.depth_mode != DepthMode::Off ||
      !command.triangles || !std::holds_alternative<command::ConcaveFill>(command.command_type)) {
    return false;
  }
  if (!frame.holds_drawables_of(command)) return false;
  const std::size_t n = frame.vertices.size();
  if (!command.triangles->within(n)) return false;
  for (const Drawable& drawable : frame.drawables_of(command)) {
    for (const auto& range : {drawable.fill_range, drawable.stroke_range}) {
      if (range && !range->within(n)) return false;
    }
  }
  return true;
}

bool paints_front_facing_exactly(const Frame& frame, const Command& command) noexcept {
  if (!may_fill_front_facing(frame, command)) return false;
  const auto& fill = std::get<command::ConcaveFill>(command.command_type).fill_params;
  // A plain colour, an image pattern (whose point and mip level come from
  // the pixel's centre) and a gradient taken at the pixel's centre give a
  // pixel the same colour through whichever triangle draws it.
  const auto type = static_cast<ShaderType>(fill.shader_type);
  const bool from_pixel = type == ShaderType::FillColor || type == ShaderType::FillImage ||
                          fill.paints_gradient_at_pixel();
  // The scissor's mask is taken at the pixel's centre too.
  return from_pixel && fill.glyph_texture_type == 0;
}

bool fills_front_facing(const Frame& frame, const Command& command) noexcept {
  if (!may_fill_front_facing(frame, command)) return false;
  for (const Drawable& drawable : frame.drawables_of(command)) {
    if (!drawable.fill_range) continue;
    const VertexRange& fill = *drawable.fill_range;
    for (std::uint32_t i = 0; i + 2 < fill.count; i += 3) {
      const Vertex* v = &frame.vertices[fill.first + i];
      if (!faces_front(v[0], v[1], v[2]) || !draws_as_counted(v[0], v[1], v[2])) return false;
    }
  }
  return true;
}

bool cover_with_fills(const Frame& frame, const Command& command) noexcept {
  if (!command.triangles || command.depth_mode != DepthMode::Off) return false;
  const std::size_t n = frame.vertices.size();
  const VertexRange& strip = *command.triangles;
  if (!strip.within(n)) return false;
  if (!frame.holds_drawables_of(command)) return false;
  double cover = 0;
  for (std::uint32_t i = 2; i < strip.count; ++i) {
    const Vertex* v = &frame.vertices[strip.first + i - 2];
    cover += twice_area(v[0], v[1], v[2]);
  }
  double fills = 0;
  for (const Drawable& drawable : frame.drawables_of(command)) {
    if (!drawable.fill_range) continue;
    const VertexRange& fill = *drawable.fill_range;
    if (!fill.within(n)) return false;
    for (std::uint32_t i = 0; i + 2 < fill.count; i += 3) {
      const Vertex* v = &frame.vertices[fill.first + i];
      fills += twice_area(v[0], v[1], v[2]);
      // Stops early once the rectangle is cheaper.
      if (!(fills < cover)) return false;
    }
  }
  return fills < cover;
}

}  // namespace vellumine::renderer
