#include "vellumine/renderer/fill_rules.hpp"

#include <cmath>
#include <variant>

namespace vellumine::renderer {

namespace {

// Twice the triangle's area, unsigned.
double twice_area(const Vertex& a, const Vertex& b, const Vertex& c) noexcept {
  return std::fabs((double{b.x} - a.x) * (double{c.y} - a.y) -
                   (double{c.x} - a.x) * (double{b.y} - a.y));
}

// Whether the scissor's mask is exactly 1 at every point of the convex
// hull of the vertices: each lies inside the scissor by half a fringe and a
// 32nd of one more, beyond what the position interpolated over any of the
// rasteriser's triangles may stray.
bool unclipped_over(const Params& params, std::span<const Vertex> vertices) noexcept {
  constexpr double kInside = -0.5 - 1.0 / 32;
  const auto& m = params.scissor_mat;
  for (const Vertex& v : vertices) {
    const double sx = double{m[0]} * v.x + double{m[4]} * v.y + m[8];
    const double sy = double{m[1]} * v.x + double{m[5]} * v.y + m[9];
    const double ux = (std::fabs(sx) - params.scissor_ext[0]) * params.scissor_scale[0];
    const double uy = (std::fabs(sy) - params.scissor_ext[1]) * params.scissor_scale[1];
    if (!(ux <= kInside && uy <= kInside)) return false;
  }
  return true;
}

}  // namespace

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
  if (fill.shader_type != static_cast<std::uint8_t>(ShaderType::FillColor)) return false;
  // The cover rectangle holds the fill's triangles and fringes.
  return !fill.clips() ||
         unclipped_over(fill, frame.vertices.subspan(command.triangles->first,
                                                     command.triangles->count));
}

bool fills_front_facing(const Frame& frame, const Command& command) noexcept {
  if (!may_fill_front_facing(frame, command)) return false;
  for (const Drawable& drawable : frame.drawables_of(command)) {
    if (!drawable.fill_range) continue;
    const VertexRange& fill = *drawable.fill_range;
    for (std::uint32_t i = 0; i + 2 < fill.count; i += 3) {
      const Vertex* v = &frame.vertices[fill.first + i];
      if (!faces_front(v[0], v[1], v[2])) return false;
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
