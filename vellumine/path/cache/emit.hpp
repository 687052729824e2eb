// Vertex writing for the fill and stroke expansions: one contour's vertices
// are written through a plain pointer (no capacity check per vertex) into
// scratch storage of an upper bound of what the contour can add, then
// appended to the contour's list in one copy.
#pragma once

#include <cstddef>
#include <vector>

#include "vellumine/path/cache.hpp"

namespace vellumine::path::cache::emit {

// A scratch list that only ever grows (so that writing into it never
// clears or fills storage), one per thread. open() returns room for `most`
// vertices at its start; commit() appends what was written up to `end` to a
// list, growing that with a quarter to spare so that counts that vary a
// little from frame to frame stop reallocating.
[[nodiscard]] inline Vertex* open(std::size_t most);
void commit(std::vector<Vertex>& verts, const Vertex* end);

namespace internal {
// The scratch list's storage as plain values, so that open() reads them
// inline (no call and no construction guard) once the list is big enough.
extern thread_local Vertex* scratch_data;
extern thread_local std::size_t scratch_size;
// Grows the scratch list to hold `most` vertices and returns its start.
[[nodiscard]] Vertex* grow_scratch(std::size_t most);
}  // namespace internal

inline Vertex* open(std::size_t most) {
  if (most <= internal::scratch_size) return internal::scratch_data;
  return internal::grow_scratch(most);
}

// Writes vertices of one depth at a cursor.
struct Writer {
  Vertex*& out;
  float z;
  void operator()(float x, float y, float u, float v = 1) const { *out++ = Vertex{x, y, z, u, v}; }
};

// bevel_join at a cursor: at most 10 vertices; returns the cursor after
// them. The cursor goes in and out by value so that callers keep theirs in a
// register rather than in memory.
[[nodiscard]] Vertex* bevel_join(Vertex* out, Vector d0, const Point& p1, float lw, float rw,
                                 float lu, float ru);

}  // namespace vellumine::path::cache::emit
