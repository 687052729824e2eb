#include "vellumine/path/cache/emit.hpp"

#include <cstring>

namespace vellumine::path::cache::emit {

namespace {

thread_local std::vector<Vertex> scratch;

}  // namespace

namespace internal {

thread_local Vertex* scratch_data = nullptr;
thread_local std::size_t scratch_size = 0;

Vertex* grow_scratch(std::size_t most) {
  if (scratch.size() < most) scratch.resize(most + most / 4);
  scratch_data = scratch.data();
  scratch_size = scratch.size();
  return scratch_data;
}

}  // namespace internal

void commit(std::vector<Vertex>& verts, const Vertex* begin, const Vertex* end) {
  const auto count = static_cast<std::size_t>(end - begin);
  const std::size_t need = verts.size() + count;
  if (verts.capacity() < need) verts.reserve(need + need / 4);
  verts.insert(verts.end(), begin, end);
}

void append(std::vector<Vertex>& verts, const Vertex* begin, const Vertex* end) {
  // Growing the list zeroes the new vertices (5 instructions each) and the
  // copy is one memcpy, where an insert copies vertex by vertex (8 each).
  const auto count = static_cast<std::size_t>(end - begin);
  if (count == 0) return;
  const std::size_t old = verts.size();
  verts.resize(old + count);
  std::memcpy(verts.data() + old, begin, count * sizeof(Vertex));
}

}  // namespace vellumine::path::cache::emit
