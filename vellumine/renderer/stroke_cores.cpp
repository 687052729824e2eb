#include "vellumine/renderer/stroke_cores.hpp"

#include <array>
#include <cmath>
#include <cstddef>

namespace vellumine::renderer::stroke_cores {

namespace {

struct Corner {
  double x, y, z, u;
};

// A triangle cut by five lines: eight corners at most.
struct Polygon {
  std::array<Corner, 8> corners{};
  std::size_t size = 0;
};

// Sutherland-Hodgman against one side of a line: keeps the corners where
// side(corner) >= 0 and the crossings of the edges that leave or enter.
template <typename Side>
Polygon clip(const Polygon& in, Side side) {
  Polygon out;
  for (std::size_t i = 0; i < in.size; ++i) {
    const Corner& a = in.corners[i];
    const Corner& b = in.corners[(i + 1) % in.size];
    const double fa = side(a), fb = side(b);
    if (fa >= 0 && out.size < out.corners.size()) out.corners[out.size++] = a;
    if ((fa >= 0) != (fb >= 0) && out.size < out.corners.size()) {
      const double t = fa / (fa - fb);
      out.corners[out.size++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                                 a.z + (b.z - a.z) * t, a.u + (b.u - a.u) * t};
    }
  }
  return out;
}

bool finite(const Vertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u) &&
         std::isfinite(v.v);
}

}  // namespace

void append(std::span<const Vertex> strip, float stroke_mult, std::vector<Vertex>& out,
            std::span<const std::uint8_t> wanted) {
  // (1 - |2u - 1|) * mult >= 1 + margin where |2u - 1| <= reach.
  const double reach = 1.0 - (1.0 + kMargin) / double{stroke_mult};
  if (!(reach > 0) || strip.size() < 3) return;
  const double low = (1.0 - reach) / 2, high = (1.0 + reach) / 2;
  struct Edge {
    double x, y, dx, dy, scale;  // a corner, the direction, the sign over the length
  };
  std::array<Edge, 3> edges{};
  for (std::size_t i = 0; i + 2 < strip.size(); ++i) {
    if (!wanted.empty() && (i >= wanted.size() || wanted[i] == 0)) continue;
    // Triangle i of a strip is (i, i + 1, i + 2), the odd ones turned.
    const Vertex& a = strip[i % 2 == 0 ? i : i + 1];
    const Vertex& b = strip[i % 2 == 0 ? i + 1 : i];
    const Vertex& c = strip[i + 2];
    if (!finite(a) || !finite(b) || !finite(c)) continue;
    if (!(a.v >= 1 && b.v >= 1 && c.v >= 1)) continue;
    Polygon polygon;
    polygon.size = 3;
    for (std::size_t k = 0; const Vertex* v : {&a, &b, &c}) {
      polygon.corners[k++] = {v->x, v->y, v->z, v->u};
    }
    // Inside each edge by kInset, on the side of the third corner.
    bool flat = false;
    for (std::size_t e = 0; e < 3; ++e) {
      const Corner p = polygon.corners[e], q = polygon.corners[(e + 1) % 3],
                   r = polygon.corners[(e + 2) % 3];
      const double dx = q.x - p.x, dy = q.y - p.y;
      const double turn = dx * (r.y - p.y) - dy * (r.x - p.x);
      const double length = std::hypot(dx, dy);
      if (!(turn != 0 && length > 0)) flat = true;
      edges[e] = {p.x, p.y, dx, dy, (turn > 0 ? 1.0 : -1.0) / length};
    }
    if (flat) continue;
    for (const Edge& edge : edges) {
      polygon = clip(polygon, [&](const Corner& k) {
        return (edge.dx * (k.y - edge.y) - edge.dy * (k.x - edge.x)) * edge.scale - kInset;
      });
    }
    polygon = clip(polygon, [&](const Corner& k) { return k.u - low; });
    polygon = clip(polygon, [&](const Corner& k) { return high - k.u; });
    for (std::size_t k = 1; k + 1 < polygon.size; ++k) {
      for (const Corner* p : {&polygon.corners[0], &polygon.corners[k], &polygon.corners[k + 1]}) {
        out.push_back({static_cast<float>(p->x), static_cast<float>(p->y), static_cast<float>(p->z),
                       0.5f, 1.0f});
      }
    }
  }
}

}  // namespace vellumine::renderer::stroke_cores
