// The GPU renderer draws every vertex range as an indexed triangle list, so
// fills, fringes and strokes share one pipeline and neighbouring draws of
// equal state join into one. `FrameIndices` turns a frame's ranges into
// indices once per frame, command by command, in drawing order: a fill's
// list, then its fringe's strip, then the command's triangles; then the
// fills rebuilt front-facing (renderer/front_fills.hpp), lists.
//
//   FrameIndices indices;
//   indices.build(frame);                      // before recording
//   builder.draw(indices.stroke(drawable));    // strip as list indices
//
// Threading: single-threaded, on the drawing thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vellumine/renderer.hpp"

namespace vellumine::renderer::gpu {

// Indices [first, first + count) of the frame's index list.
struct IndexRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;  // a multiple of 3; 0: nothing to draw
  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// Appends the triangle-list indices of a strip of `range`: triangle i is
// (i, i + 1 + i % 2, i + 2 - i % 2), the order and winding that Vulkan gives
// the strip's own triangles, so the rasterised pixels stay the same.
void append_strip_indices(std::vector<std::uint32_t>& indices, const VertexRange& range);

// The vertices the renderer appends after a frame's own: a quad over
// [0, extent] in both axes, which covers any target no larger than `extent`.
// Its texture coordinates map a target of width x height pixels onto a
// texture of that size stored bottom-up (canvas y = 0 on its last row), so
// that a nearest sample at each pixel's centre reads that pixel's texel.
inline constexpr std::size_t kFullTargetVertices = 4;
[[nodiscard]] std::array<Vertex, kFullTargetVertices> full_target_quad(float extent, float width,
                                                                      float height) noexcept;

class FrameIndices {
 public:
  // Rebuilds the index list for the frame and the rebuilt fills' ranges (of
  // the vertices the frame's are followed by), keeping the storage. Ranges
  // of drawables that no command names are empty.
  void build(const Frame& frame, std::span<const std::optional<VertexRange>> rebuilt = {});

  // Appends the rebuilt ranges past those `build` was given (the ranges
  // added since, as lists).
  void add_rebuilt(std::span<const std::optional<VertexRange>> rebuilt);
  // The drawable's fill (a triangle list) and fringe or stroke (a strip).
  [[nodiscard]] IndexRange fill(std::size_t drawable) const noexcept {
    return drawables_[drawable].fill;
  }
  [[nodiscard]] IndexRange stroke(std::size_t drawable) const noexcept {
    return drawables_[drawable].stroke;
  }
  // The command's triangles: a strip for a concave fill's cover, a list
  // otherwise.
  [[nodiscard]] IndexRange triangles(std::size_t command) const noexcept {
    return commands_[command];
  }
  // Rebuilt range i's triangles (empty for none).
  [[nodiscard]] IndexRange rebuilt(std::size_t range) const noexcept {
    return range < rebuilt_.size() ? rebuilt_[range] : IndexRange{};
  }
  // The full-target quad's two triangles, which follow the frame's vertices.
  [[nodiscard]] IndexRange full_target() const noexcept { return full_target_; }
  [[nodiscard]] std::span<const std::uint32_t> indices() const noexcept { return indices_; }

 private:
  struct DrawableIndices {
    IndexRange fill;
    IndexRange stroke;
  };
  std::vector<std::uint32_t> indices_;
  std::vector<DrawableIndices> drawables_;
  std::vector<IndexRange> commands_;
  std::vector<IndexRange> rebuilt_;
  IndexRange full_target_;
};

}  // namespace vellumine::renderer::gpu
