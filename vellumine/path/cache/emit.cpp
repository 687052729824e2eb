/*
 * Keeps one growing vertex buffer per thread and copies finished vertices from it into a caller's
 * list.
 */
#include "vellumine/path/cache/emit.hpp"

namespace vellumine::path::cache::emit {

namespace {

thread_local std::vector<Vertex> scratch;

}  // namespace

namespace internal {

thread_local Vertex* scratch_data = nullptr;
thread_local std::size_t scratch_size = 0;

Vertex* grow_scratch(std::size_t most) {
  if (scratch.size() < most) scratch.resize(most + most / 4);
  // Resizing can move the storage, so both cached values are refreshed together; open() trusts
  // them without looking at the vector.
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

}  // namespace vellumine::path::cache::emit
