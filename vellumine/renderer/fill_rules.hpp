// The fill rules the pass plan (renderer/pass_plan.hpp) and its shortcuts
// decide by: whether a concave fill's cover pass draws the fill's own
// triangles, whether a fill may be drawn as front-facing triangles are, and
// the orientation tests they share with the ears (`front_fills`) and the
// one-pass strokes (`single_pass`). Renderer-neutral: no renderer decides
// one of its own.
#pragma once

#include <cstdint>

#include "vellumine/renderer.hpp"

namespace vellumine::renderer {

// Whether a concave fill's cover pass draws the fill's own triangles rather
// than its cover rectangle. The cover paints the pixels whose stencil the
// fill's triangles counted, and each of them lies in one of those
// triangles, so both cover the same pixels; the triangles cost fewer when a
// path's contours are spread over a wide box (motes, bubbles, weeds drawn as
// one path). Only for a command with a rectangle, depth off and ranges
// inside the frame; true when the triangles' summed area is the smaller.
[[nodiscard]] bool cover_with_fills(const Frame& frame, const Command& command) noexcept;

// Twice the triangle's signed area on the canvas (y down): negative when it
// turns clockwise there, as front-facing triangles do (the canvas's winding
// and the cover rectangle's).
[[nodiscard]] inline float twice_turn(const Vertex& a, const Vertex& b, const Vertex& c) noexcept {
  return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}
// twice_turn in double: exact for the floats' differences, so that its
// sign holds unless the corners are all but on one line.
[[nodiscard]] inline double twice_turn_exact(const Vertex& a, const Vertex& b,
                                             const Vertex& c) noexcept {
  return (double{b.x} - a.x) * (double{c.y} - a.y) - (double{c.x} - a.x) * (double{b.y} - a.y);
}
// Whether two vertices lie in one place on the canvas.
[[nodiscard]] inline bool same_place(const Vertex& a, const Vertex& b) noexcept {
  return a.x == b.x && a.y == b.y;
}
// Front-facing or degenerate; NaN counts as neither.
[[nodiscard]] inline bool faces_front(const Vertex& a, const Vertex& b, const Vertex& c) noexcept {
  return twice_turn(a, b, c) <= 0;
}

// The rasteriser's snapping the shortcuts are taken at or finer (see
// `PassPlan::Settings::kFineSnapping`): a corner moves to the nearest 256th
// of a pixel.
inline constexpr std::uint32_t kSnappingBits = 8;
// How far a corner may move on either axis between the canvas and the
// rasteriser's grid: half a step of that snapping, and the f32 rounding of
// the viewport's transform before it.
inline constexpr double kSnapReach = 0.5 / (1u << kSnappingBits) + 1.0 / 4096;

// Whether a pixel centre (x + 0.5, y + 0.5 on the canvas) lies within
// `margin` of the segment (p, q); a segment of more than 4096 pixels along
// its major axis, or not a number, counts as near.
[[nodiscard]] bool pixel_centre_near(const Vertex& p, const Vertex& q, double margin) noexcept;

// Whether the triangle, drawn with back faces culled, gives every pixel
// centre what it gives the winding count (one where it covers the centre,
// none elsewhere), wherever the rasteriser snaps its corners: it faces
// front by more than the snapping can turn it (`kSnapReach`), or it stays
// of no area (two corners in one place, or all on one row or column), or
// snapped in any way it reaches no pixel centre (a sliver or a corner of no
// turn, whose long edge passes no centre). A sliver that faces front on
// the canvas may face back on the rasteriser's grid, where it takes one
// from the winding count and culled adds none: a pixel centre in it is
// filled by the count and left by the front-facing triangles (or the other
// way), as a glyph's corner of almost no turn on an edge through a centre
// did. Every triangle a fill is drawn as front-facing through holds this.
[[nodiscard]] bool draws_as_counted(const Vertex& a, const Vertex& b, const Vertex& c) noexcept;

// Whether a fill's pixels may be found through front-facing triangles: a
// non-zero concave fill without depth, with its cover rectangle, its
// drawables and their ranges inside the frame. Those triangles mark the
// pixels that counting windings would; whether they may paint them too is
// `paints_front_facing_exactly`.
[[nodiscard]] bool may_fill_front_facing(const Frame& frame, const Command& command) noexcept;

// Whether such a fill's front-facing triangles give the bytes its cover
// gives when they paint: a fill whose paint at a pixel comes from the pixel
// alone (a plain colour, an image pattern, whose point and mip level the
// programs take from the pixel's centre, or a gradient taken there,
// `Params::gradient_at_pixel`). The scissor's mask is taken at the pixel's
// centre in every program. A gradient whose point is interpolated is
// painted through the cover over the pixels the triangles marked: its
// point is interpolated over the triangles that paint, and over other
// triangles than the cover's it rounds to other levels (2 to 4 on steep
// gradients, dozens at a conic seam).
[[nodiscard]] bool paints_front_facing_exactly(const Frame& frame,
                                               const Command& command) noexcept;

// Whether a non-zero fill without depth has only front-facing triangles (the
// canvas's winding; degenerate ones aside), each drawn as counted
// (`draws_as_counted`), so that every pixel's winding number is the count
// of triangles over it and the filled pixels are exactly those under any of
// them: it can be drawn as a stencil stroke is.
[[nodiscard]] bool fills_front_facing(const Frame& frame, const Command& command) noexcept;

}  // namespace vellumine::renderer
