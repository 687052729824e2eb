#include "vellumine/renderer.hpp"

#include <algorithm>

namespace vellumine::renderer {

Renderer::~Renderer() = default;

void add_range_bounds(Bounds& bounds, std::span<const Vertex> vertices,
                      const std::optional<VertexRange>& range) noexcept {
  if (!range || !range->within(vertices.size())) return;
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

}  // namespace vellumine::renderer
