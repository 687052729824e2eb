#include "vellumine/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace vellumine::renderer {

Renderer::~Renderer() = default;

namespace {

// Twice the triangle's area, unsigned.
double twice_area(const Vertex& a, const Vertex& b, const Vertex& c) noexcept {
  return std::fabs((double{b.x} - a.x) * (double{c.y} - a.y) -
                   (double{c.x} - a.x) * (double{b.y} - a.y));
}

bool inside(const VertexRange& range, std::size_t vertex_count) noexcept {
  return range.first <= vertex_count && range.count <= vertex_count - range.first;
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

void add_range_bounds(Bounds& bounds, std::span<const Vertex> vertices,
                      const std::optional<VertexRange>& range) noexcept {
  if (!range || !inside(*range, vertices.size())) return;
  // In locals, as through the reference every vertex would store the box
  // back (the vertices might alias it); two of them, for every other vertex,
  // so that each comparison waits on the one two vertices back; and with
  // plain comparisons, which skip NaN as Bounds::add does and differ from it
  // only in which zero a bound of 0 keeps, which no box test tells apart.
  const auto widen = [](Bounds& box, const Vertex& v) {
    box.minx = v.x < box.minx ? v.x : box.minx;
    box.miny = v.y < box.miny ? v.y : box.miny;
    box.maxx = v.x > box.maxx ? v.x : box.maxx;
    box.maxy = v.y > box.maxy ? v.y : box.maxy;
  };
  Bounds even = bounds, odd = bounds;
  const std::span<const Vertex> span = vertices.subspan(range->first, range->count);
  std::size_t i = 0;
  for (; i + 1 < span.size(); i += 2) {
    widen(even, span[i]);
    widen(odd, span[i + 1]);
  }
  if (i < span.size()) widen(even, span[i]);
  bounds = {std::min(even.minx, odd.minx), std::min(even.miny, odd.miny),
            std::max(even.maxx, odd.maxx), std::max(even.maxy, odd.maxy)};
}

bool may_fill_front_facing(const Frame& frame, const Command& command) noexcept {
  if (command.fill_rule != FillRule::NonZero || command.depth_mode != DepthMode::Off ||
      !command.triangles || !std::holds_alternative<command::ConcaveFill>(command.command_type)) {
    return false;
  }
  const auto& drawables = command.drawables;
  if (drawables.first > frame.drawables.size() ||
      drawables.count > frame.drawables.size() - drawables.first) {
    return false;
  }
  const std::size_t n = frame.vertices.size();
  if (!inside(*command.triangles, n)) return false;
  for (const Drawable& drawable : frame.drawables_of(command)) {
    for (const auto& range : {drawable.fill_range, drawable.stroke_range}) {
      if (range && !inside(*range, n)) return false;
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
  if (!inside(strip, n)) return false;
  const auto& range = command.drawables;
  if (range.first > frame.drawables.size() || range.count > frame.drawables.size() - range.first) {
    return false;
  }
  double cover = 0;
  for (std::uint32_t i = 2; i < strip.count; ++i) {
    const Vertex* v = &frame.vertices[strip.first + i - 2];
    cover += twice_area(v[0], v[1], v[2]);
  }
  double fills = 0;
  for (const Drawable& drawable : frame.drawables_of(command)) {
    if (!drawable.fill_range) continue;
    const VertexRange& fill = *drawable.fill_range;
    if (!inside(fill, n)) return false;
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
