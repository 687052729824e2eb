#include "vellumine/path/cache/emit.hpp"

namespace vellumine::path::cache::emit {

namespace {

thread_local std::vector<Vertex> scratch;

}  // namespace

Vertex* open(std::size_t most) {
  if (scratch.size() < most) scratch.resize(most + most / 4);
  return scratch.data();
}

void commit(std::vector<Vertex>& verts, const Vertex* end) {
  const Vertex* begin = scratch.data();
  const auto count = static_cast<std::size_t>(end - begin);
  const std::size_t need = verts.size() + count;
  if (verts.capacity() < need) verts.reserve(need + need / 4);
  verts.insert(verts.end(), begin, end);
}

}  // namespace vellumine::path::cache::emit
