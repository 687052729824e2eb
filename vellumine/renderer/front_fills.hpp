// `FrontFills`: front-facing triangles for the non-zero fills whose own
// triangles face both ways (a concave contour's fan), so that a renderer
// can paint them as it paints a fill whose triangles all face front: each
// pixel under any triangle once, marked, then the fringes where no mark is.
// That takes two passes where counting windings in the stencil and
// covering them takes four, each a change of the fragment stage's state,
// which a software rasteriser pays for dearly.
//
// Cutting a contour's corner (a, b, c) off leaves a contour whose winding
// number at every point is the old one less the triangle's, whatever the
// contour's shape. So when every triangle cut off faces front, the winding
// number at a point is the count of those triangles over it, and the
// filled pixels are exactly those under any of them: the same pixels the
// stencil gives, under the rasteriser's own rules (a gradient's paint point,
// interpolated over other triangles, may round a level apart). The corners
// cut are a simple contour's ears (no reflex corner inside), which it
// always has.
//
// A contour that crosses itself (a thin ribbon whose inset sides cross near
// its tip) is first split at its crossings into loops that only touch
// there, each cut into ears in its own winding and turned to face front.
// The non-zero fill is every loop's inside as long as no loop lies inside
// one of the other winding and no loop of the other winding meets another
// contour's box (where their windings could cancel). A contour of the
// other winding alone is one such loop. The crossing points are new
// corners, rounded, so the loops' edges there stray from the contour's by
// a rounding step and the rasteriser's snapping: a contour is split only
// where no pixel centre lies that near the edges that cross.
//
// A range's triangles are taken as fans one after another, each of its own
// contour: a fan ends where a triangle does not keep its first corner or
// go on from the last one's third. Whatever contours they came from, each
// fan's triangles add up to its contour's winding.
//
// Every triangle is front-facing on the rasteriser's grid too, or reaches
// no pixel centre there (`draws_as_counted`): an ear that might face back
// once snapped (a corner of almost no turn) waits for other neighbours.
//
// What is left to the stencil: a hole (a loop of the other winding in
// another contour's box), loops of both windings one inside the other,
// edges that touch rather than cross, a crossing with a pixel centre next
// to its edges, a corner that no neighbours cut off as counted, and
// contours past the bounds on corners and crossings.
//
//   FrontFills fills;
//   fills.start(frame.vertices.size());
//   if (const auto first = fills.rebuild(frame, command)) {
//     // drawable i's triangles: fills.ranges()[*first + i]
//   }
//   // then the vertices drawn: frame.vertices, followed by fills.vertices()
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vellumine/renderer.hpp"
#include "vellumine/renderer/fill_rules.hpp"

namespace vellumine::renderer::front_fills {

class FrontFills {
 public:
  // Contours of more corners keep the stencil: cutting ears costs up to the
  // square of the corners.
  static constexpr std::size_t kMaxCorners = 256;
  // Contours crossing themselves more often keep the stencil.
  static constexpr std::size_t kMaxCrossings = 8;
  // Fills whose loops of the other winding times their fans pass this keep
  // the stencil: each such loop's box is tested against every fan's.
  static constexpr std::size_t kMaxBoxTests = std::size_t{1} << 16;

  // Forgets the frame's rebuilt fills; the next ones index the vertices
  // that follow `base` (the frame's own).
  void start(std::size_t base) noexcept;

  // For a non-zero fill without depth that has its cover rectangle and
  // ranges inside the frame: one range a drawable, in order (none for a
  // drawable without a fill; a drawable whose triangles face front keeps
  // its own), every triangle in them front-facing, and the index of the
  // first in `ranges()`. None, with nothing kept, when some fan of the
  // fill cannot be drawn so (see above), or the vertices would pass 2^32.
  [[nodiscard]] std::optional<std::size_t> rebuild(const Frame& frame, const Command& command);

  // Appends triangles of the caller's own (a list) as one more range, its
  // index in `ranges()` returned; no triangles give a range of none. None,
  // with nothing kept, when the vertices would pass 2^32.
  [[nodiscard]] std::optional<std::size_t> append(std::span<const Vertex> triangles);
  // The index of the first vertex that follows the frame's.
  [[nodiscard]] std::size_t base() const noexcept { return base_; }
  // The rebuilt triangles since `start`, to follow the frame's vertices.
  [[nodiscard]] std::span<const Vertex> vertices() const noexcept { return vertices_; }
  // Every rebuilt fill's ranges, into the frame's vertices followed by
  // `vertices()`.
  [[nodiscard]] std::span<const std::optional<VertexRange>> ranges() const noexcept {
    return ranges_;
  }

 private:
  // Cuts `ring_`'s ears off into `vertices_`; false when a turn around
  // the contour finds none, or the work runs past its bound.
  bool cut_ears();
  // Splits `contour_` at its crossings (if any) into loops and cuts each,
  // turned to face front; false when that cannot be done (see above).
  bool cut_loops();
  // Whether a reflex corner other than the ear's own lies in the ear
  // (a, b, c), inside or on its edges; counts the corners looked at.
  bool reflex_inside(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::size_t& work) const;

  std::size_t base_ = 0;
  std::vector<Vertex> vertices_;
  std::vector<std::optional<VertexRange>> ranges_;
  // A crossing of edges a and b (from corner a to the next) at ta, tb
  // along them.
  struct Crossing {
    std::uint32_t a = 0, b = 0;
    double ta = 0, tb = 0;
    Vertex at;
  };
  // The contour rebuilt, its crossings, and the corners of its loops one
  // after another, each loop ending where the next begins.
  std::vector<Vertex> contour_;
  std::vector<Crossing> crossings_;
  std::vector<Vertex> loop_corners_;
  std::vector<std::uint32_t> loop_ends_;
  // Their scratch: the contour's corners and crossings in order along it
  // (kCorner for a corner), each crossing's two places there, the
  // crossings along one edge, the places already left, which loop corners
  // are crossings, and the loops' areas.
  static constexpr std::uint32_t kCorner = 0xffffffff;
  struct Stop {
    const Vertex* at;
    std::uint32_t crossing;
  };
  std::vector<Stop> stops_;
  std::vector<std::array<std::uint32_t, 2>> places_;
  std::vector<std::pair<double, std::uint32_t>> along_;
  std::vector<std::uint8_t> used_;
  std::vector<std::uint8_t> crossing_corner_;
  std::vector<double> areas_;
  // A fan of the command's: its drawable and its first triangle there.
  struct Fan {
    std::uint32_t drawable = 0;
    std::uint32_t triangle = 0;
  };
  // The fan being rebuilt, and the loops turned to face front: their fans
  // and boxes.
  struct BackLoop {
    Fan fan;
    Bounds box;
  };
  Fan fan_;
  std::vector<BackLoop> back_loops_;
  // The contour or loop being cut: its corners and the links around what is left.
  std::vector<Vertex> ring_;
  std::vector<std::uint32_t> prev_;
  std::vector<std::uint32_t> next_;
  std::vector<std::uint8_t> reflex_;
};

}  // namespace vellumine::renderer::front_fills
