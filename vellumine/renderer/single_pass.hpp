// `SinglePass`: whether a stencil stroke paints each pixel as one pass
// would, so that a renderer may draw it in one pass, as a plain stroke,
// instead of its two (the fully covered pixels once each, marked, then the
// anti-aliased edge where no mark is). Each pass is a change of the
// fragment stage's state, which a software rasteriser pays for dearly.
//
// Where no pixel centre lies in two of the stroke's drawn triangles, each
// pixel gets one fragment: both passes paint it with that fragment (the
// solid pass where it is fully covered, else the fringe pass), and so does
// one pass, byte for byte.
//
// The test follows the rasteriser's rules from the safe side: each drawn
// triangle marks the pixel centres of its edges pushed out by `kMargin`,
// beyond what snapping corners to a 256th of a pixel can move them, and a
// centre marked twice fails the stroke. Except on the edge two triangles
// share (the same corners, bit for bit) with their third corners apart on
// either side beyond snapping: the rasteriser gives a pixel centre on it to
// one of them alone. Back faces (culled) and triangles with two corners in
// one place (the strips' joints) draw nothing and are left out.
//
// A fill's fringe is no such case: for a concave fill it reaches a fringe
// into the fill, where only the stencil keeps it off the filled pixels.
//
//   SinglePass single;
//   if (single.stroke(frame, command)) { /* one pass, no stencil */ }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vellumine/renderer.hpp"

namespace vellumine::renderer::single_pass {

class SinglePass {
 public:
  // How far past a triangle's edges a pixel centre still counts as under
  // it, in pixels: three times what snapping moves a corner.
  static constexpr double kMargin = 1.0 / 128;
  // Strokes whose box holds more pixel centres keep both passes, and so do
  // those whose triangles' rows to scan pass `kRowsPerTriangle` a triangle
  // and `kBoxScans` times the box's height (a long straight line's two
  // triangles each span it): the test's work stays in proportion to the
  // stroke's triangles and box.
  static constexpr std::size_t kMaxPixels = std::size_t{1} << 15;
  static constexpr std::size_t kRowsPerTriangle = 64;
  static constexpr std::size_t kBoxScans = 4;

  // Whether the stroke's strips (every drawable's stroke range) paint no
  // pixel twice under back-face culling; false for ranges outside the
  // frame and corners that are not finite.
  [[nodiscard]] bool stroke(const Frame& frame, const Command& command);

 private:
  bool paints_once();
  // Marks the triangle's pixel centres; false when one is marked already,
  // unless by a triangle it is apart from across a shared edge.
  bool mark(std::uint32_t id, std::size_t& rows);

  std::vector<std::span<const Vertex>> strips_;
  // By id (from 1): the triangle's corners, and whether it lies clear of
  // the margin (each height past it), which sharing an edge needs.
  struct Triangle {
    std::array<const Vertex*, 3> corners;
    bool clear = false;
  };
  std::vector<Triangle> triangles_;
  // The box's first pixel and its size in pixels.
  std::int64_t x0_ = 0, y0_ = 0;
  std::int64_t width_ = 0, height_ = 0;
  // Per pixel: the test's round (high half; another round's mark counts as
  // none) and the triangle that marked it, with kTwice set where one apart
  // from it across a shared edge marked it too.
  static constexpr std::uint32_t kNone = 0;
  static constexpr std::uint32_t kTwice = 0x80000000u;
  std::uint32_t round_ = 0;
  std::vector<std::uint64_t> marks_;
};

}  // namespace vellumine::renderer::single_pass
