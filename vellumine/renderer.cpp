#include "vellumine/renderer.hpp"

#include <cmath>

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

}  // namespace

void add_range_bounds(Bounds& bounds, std::span<const Vertex> vertices,
                      const std::optional<VertexRange>& range) noexcept {
  if (!range || !inside(*range, vertices.size())) return;
  // In locals, as through the reference every vertex would store the box
  // back (the vertices might alias it); and with plain comparisons, which
  // skip NaN as Bounds::add does and differ from it only in which zero a
  // bound of 0 keeps, which no box test tells apart.
  float minx = bounds.minx, miny = bounds.miny, maxx = bounds.maxx, maxy = bounds.maxy;
  for (const Vertex& v : vertices.subspan(range->first, range->count)) {
    minx = v.x < minx ? v.x : minx;
    miny = v.y < miny ? v.y : miny;
    maxx = v.x > maxx ? v.x : maxx;
    maxy = v.y > maxy ? v.y : maxy;
  }
  bounds = {minx, miny, maxx, maxy};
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
