// Vertex writing for the fill and stroke expansions: a list grows once by an
// upper bound of what one contour can add, is written through a plain
// pointer (no capacity check per vertex), and is cut back to what was
// written.
#pragma once

#include <cstddef>
#include <vector>

#include "vellumine/path/cache.hpp"

namespace vellumine::path::cache::emit {

// Grows `verts` by `most` vertices; returns where the new ones start. The
// storage grows with a quarter to spare, so that bounds that vary a little
// from frame to frame stop reallocating.
[[nodiscard]] inline Vertex* grow(std::vector<Vertex>& verts, std::size_t most) {
  const std::size_t size = verts.size();
  const std::size_t need = size + most;
  if (verts.capacity() < need) verts.reserve(need + need / 4);
  verts.resize(need);
  return verts.data() + size;
}

// Cuts `verts` back to end at `end`, a pointer into it.
inline void finish(std::vector<Vertex>& verts, const Vertex* end) {
  verts.resize(static_cast<std::size_t>(end - verts.data()));
}

// Writes vertices of one depth at a cursor.
struct Writer {
  Vertex*& out;
  float z;
  void operator()(float x, float y, float u, float v = 1) const { *out++ = Vertex{x, y, z, u, v}; }
};

// bevel_join at a cursor: at most 10 vertices.
void bevel_join(Vertex*& out, Vector d0, const Point& p1, float lw, float rw, float lu, float ru);

}  // namespace vellumine::path::cache::emit
