// Vertex writing for the fill and stroke expansions: vertices are written
// through a plain pointer (no capacity check per vertex) into room for an
// upper bound of what a contour can add: the scratch list, from which they
// are appended to a contour's list in one copy, or a target list grown ahead
// and cut to what was written. The canvas's list (VertexList) grows without
// zeroing the vertices about to be written.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "base/number.hpp"
#include "vellumine/path/cache.hpp"

namespace vellumine::path::cache::emit {

// std::allocator, except that value-initialising an element does nothing,
// so that a list grown by resize() leaves the new elements unset for the
// caller to write (for aggregates of numbers such as Vertex, whose storage
// holds them once written). Copies and other constructions are as usual.
template <typename T>
struct UninitializedAllocator {
  using value_type = T;
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  [[nodiscard]] T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const UninitializedAllocator&, const UninitializedAllocator&) noexcept {
    return true;
  }
};

// The canvas's frame vertices: appended to by the expansions without
// zeroing first what they then write.
using VertexList = std::vector<Vertex, UninitializedAllocator<Vertex>>;

// expand_fill_into and expand_stroke_into for the canvas's list.
std::size_t fill_into(PathCache& cache, VertexList& out, float fringe, LineJoin join,
                      float miter_limit);
void stroke_into(PathCache& cache, VertexList& out, float w, float aa, LineCap cap_start,
                 LineCap cap_end, LineJoin join, float miter_limit, float tess_tol);

// A scratch list that only ever grows (so that writing into it never
// clears or fills storage), one per thread. open() returns room for `most`
// vertices at its start; commit() appends what was written from `begin` up
// to `end` to a list, growing that with a quarter to spare so that counts
// that vary a little from frame to frame stop reallocating.
[[nodiscard]] inline Vertex* open(std::size_t most);
void commit(std::vector<Vertex>& verts, const Vertex* begin, const Vertex* end);

// Appends the vertices from `begin` up to `end` (in the scratch list) to a
// list in one memcpy, growing it by exactly as many (a VertexList grows
// without zeroing them first).
template <typename List>
void append(List& verts, const Vertex* begin, const Vertex* end) {
  const auto count = static_cast<std::size_t>(end - begin);
  if (count == 0) return;
  const std::size_t old = verts.size();
  verts.resize(old + count);
  std::memcpy(verts.data() + old, begin, count * sizeof(Vertex));
}

// Makes a list at least `size` long (with a quarter to spare when it grows,
// so that the next call is likely to find room) and returns its start; the
// caller writes past what it holds and cuts the list to what it wrote.
template <typename List>
[[nodiscard]] Vertex* grow(List& verts, std::size_t size) {
  if (verts.size() < size) verts.resize(size + size / 4);
  return verts.data();
}

// Strips of several contours written one after another as one strip, as
// extend_strip joins them: a strip that follows `used` vertices starts after
// joint_size(used) slots, which fill_joint fills once the strip is written.
[[nodiscard]] inline std::size_t joint_size(std::size_t used) noexcept {
  return used == 0 ? 0 : 2 + used % 2;
}
// The joint at base + used: the last vertex before it, then the first after
// it once or, after an odd count, twice. The strip after it is not empty.
inline void fill_joint(Vertex* base, std::size_t used) noexcept {
  if (used == 0) return;
  Vertex* joint = base + used;
  const Vertex first = joint[joint_size(used)];
  joint[0] = joint[-1];
  joint[1] = first;
  if (used % 2 == 1) joint[2] = first;
}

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

// The join at p1 after a point of direction d0 and length len0, for a width
// of inverse iw: sets p1's dmpos and its flags (Corner kept; Left,
// InnerBevel and Bevel anew), adds 1 to `left` for a left turn and to
// `bevels` when both bevel flags are set.
inline void join_point(Point& p1, Vector d0, float len0, float iw, LineJoin join, float miter_limit,
                       std::size_t& left, std::uint32_t& bevels) noexcept {
  const Vector d1 = p1.dpos;
  Vector dm{(d0.y + d1.y) * 0.5f, (-d0.x - d1.x) * 0.5f};
  const float dmr2 = dm.x * dm.x + dm.y * dm.y;
  if (dmr2 > 0.000001f) {
    const float scale = base::fast_fmin(1.0f / dmr2, 600.0f);
    dm.x *= scale;
    dm.y *= scale;
  }
  p1.dmpos = dm;

  PointFlags flags = p1.flags & PointFlags::Corner;
  if (d1.x * d0.y - d0.x * d1.y > 0) {
    ++left;
    flags = flags | PointFlags::Left;
  }
  // The limit is at least 1.01 and float products do not fall when a factor
  // grows, so a dmr2 that passes at 1.01 passes at every limit.
  if (!(dmr2 * 1.01f * 1.01f >= 1)) {
    const float limit = base::fast_fmax(1.01f, base::fast_fmin(len0, p1.len) * iw);
    if (dmr2 * limit * limit < 1) flags = flags | PointFlags::InnerBevel;
  }
  if (has(flags, PointFlags::Corner) &&
      (join != LineJoin::Miter || dmr2 * miter_limit * miter_limit < 1)) {
    flags = flags | PointFlags::Bevel;
  }
  bevels += has(flags, PointFlags::Bevel | PointFlags::InnerBevel) ? 1 : 0;
  p1.flags = flags;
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

namespace vellumine::path::cache {

// extend_strip for the canvas's list.
void extend_strip(emit::VertexList& verts, std::size_t start, std::span<const Vertex> strip);

}  // namespace vellumine::path::cache
