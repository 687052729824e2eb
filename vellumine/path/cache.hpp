// `PathCache`: one path flattened under one transform, in device pixels:
// contours of points with directions, lengths and flags, the bounds, and the
// fill and stroke vertices built from them.
//
//   PathCache cache = PathCache::new_3d(verbs, transform, 0.25f, 0.01f, 0);
//   bool inside = cache.contains_point(x, y, FillRule::NonZero);
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vellumine/geometry.hpp"
#include "vellumine/path/verb.hpp"
#include "vellumine/renderer/vertex.hpp"
#include "vellumine/style.hpp"

namespace vellumine::path::cache {

enum class PointFlags : std::uint8_t {
  None = 0,
  Corner = 1,
  Left = 2,
  Bevel = 4,
  InnerBevel = 8,
};
[[nodiscard]] constexpr PointFlags operator|(PointFlags a, PointFlags b) noexcept {
  return static_cast<PointFlags>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
[[nodiscard]] constexpr PointFlags operator&(PointFlags a, PointFlags b) noexcept {
  return static_cast<PointFlags>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
// True when every bit of `flag` is set.
[[nodiscard]] constexpr bool has(PointFlags flags, PointFlags flag) noexcept {
  return (flags & flag) == flag;
}

enum class Convexity : std::uint8_t { Concave = 0, Convex = 1, Unknown = 2 };

// One flattened point.
struct Point {
  Position pos;   // device pixels
  float z = 0;    // depth; 0 on 2D paths
  Vector dpos;    // toward the next point of the contour, unit when len > 1e-6
  float len = 0;  // distance to the next point
  Vector dmpos;   // scaled average normal (set by the join calculation)
  PointFlags flags = PointFlags::None;
};

// Start and end (exclusive) indices into PathCache::points.
struct PointRange {
  std::size_t start = 0;
  std::size_t end = 0;
  [[nodiscard]] std::size_t size() const noexcept { return end > start ? end - start : 0; }
  friend bool operator==(const PointRange&, const PointRange&) = default;
};

// One flattened sub-path.
struct Contour {
  // Written out so that a new contour (contours.emplace_back()) sets its
  // fields only, instead of zeroing all its bytes first.
  Contour() noexcept {}

  PointRange point_range;
  bool closed = false;
  std::uint32_t bevel = 0;  // points with both Bevel and InnerBevel after the joins
  std::optional<Solidity> solidity;
  std::vector<Vertex> fill;    // triangle list
  std::vector<Vertex> stroke;  // one triangle strip: the fill's fringe or the stroke
  Convexity convexity = Convexity::Unknown;
};

// hypot(dx, dy) as the C library computes it for finite values (the sum of
// squares in double precision, its square root rounded to float), without
// the call; other values go to std::hypot.
[[nodiscard]] float segment_length(float dx, float dy) noexcept;

// (a + b) / 2 computed in double and rounded to float, bit for bit, but in
// float: with no conversions, the optimizer cannot drop a rounding between
// nested midpoints (GCC 12's SLP vectorizer at -O2 kept the unrounded double
// of one split level for the next).
[[nodiscard]] float midpoint(float a, float b) noexcept;

// Sets every point's dpos and len toward the next point of the closed loop
// (the last toward the first); dpos is unit when len > 1e-6.
void set_directions(std::span<Point> pts) noexcept;

// Walks a contour's points as (previous, current) pairs, the first pair being
// (last, first); an empty contour yields nothing.
class PointPairsIter {
 public:
  explicit PointPairsIter(std::span<const Point> points) noexcept : points_(points) {}
  [[nodiscard]] std::optional<std::pair<const Point&, const Point&>> next() noexcept {
    if (index_ >= points_.size()) return std::nullopt;
    const std::size_t prev = index_ == 0 ? points_.size() - 1 : index_ - 1;
    const std::size_t cur = index_++;
    return std::pair<const Point&, const Point&>(points_[prev], points_[cur]);
  }

 private:
  std::span<const Point> points_;
  std::size_t index_ = 0;
};

namespace dash {
struct DashPattern;
}  // namespace dash

// What the contours' fill and stroke lists were last built with: the fill's
// fringe, join and miter limit, or the stroke's half width, fringe, caps,
// join, miter limit and tolerance. Equal when every field has the same bit
// pattern, so that a reuse is exact.
struct Expansion {
  enum class Kind : std::uint8_t { Fill, Stroke };
  Kind kind = Kind::Fill;
  float width = 0;   // the fill's fringe, the stroke's half width
  float fringe = 0;  // the stroke's fringe; 0 for fills
  LineCap cap_start = LineCap::Butt;
  LineCap cap_end = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 0;
  float tess_tol = 0;  // 0 for fills

  [[nodiscard]] static Expansion fill(float fringe, LineJoin join, float miter_limit) noexcept {
    return {Kind::Fill, fringe, 0, LineCap::Butt, LineCap::Butt, join, miter_limit, 0};
  }
  [[nodiscard]] static Expansion stroke(float w, float aa, LineCap cap_start, LineCap cap_end,
                                        LineJoin join, float miter_limit, float tess_tol) noexcept {
    return {Kind::Stroke, w, aa, cap_start, cap_end, join, miter_limit, tess_tol};
  }
  friend bool operator==(const Expansion& a, const Expansion& b) noexcept {
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    return a.kind == b.kind && bits(a.width) == bits(b.width) && bits(a.fringe) == bits(b.fringe) &&
           a.cap_start == b.cap_start && a.cap_end == b.cap_end && a.join == b.join &&
           bits(a.miter_limit) == bits(b.miter_limit) && bits(a.tess_tol) == bits(b.tess_tol);
  }
};

// The largest coordinate, in target pixels, a drawn contour may reach: 2^24,
// far outside any target and where f32 still holds whole pixels. A contour
// beyond it, or with a coordinate that is not finite, would be rasterised
// differently by each renderer (or not at all), so it is dropped.
inline constexpr float kMaxCoordinate = 16'777'216.0f;

class PathCache {
 public:
  std::vector<Contour> contours;  // in path order
  Bounds bounds;                  // of the points; starts at (1e6, 1e6, -1e6, -1e6)
  std::vector<Point> points;      // shared by all contours, each owns a range
  std::vector<Vertex> fan;        // scratch of the fill expansion, kept for reuse
  // Contours emptied by clear() or dropped by finalize(), kept so that new
  // contours reuse their lists' storage.
  std::vector<Contour> spare;
  // Set by expand_fill and expand_stroke to what they built; reset when the
  // points change (finalize, clear) and when a build starts. Callers that
  // move points themselves reset it.
  std::optional<Expansion> expansion;
  // False until the points are expanded; reset with them. The canvas writes
  // the first expansion of a flattening straight into its frame's vertices
  // and keeps the contours' lists only for flattenings drawn again, so that
  // paths built anew every frame never write the lists.
  bool drawn = false;

  // Empties the cache (no contours or points, bounds at their initial
  // values, no expansion) and keeps the storage of every list.
  void clear() noexcept;

  // Flattens the verbs through the transform and finishes the contours.
  [[nodiscard]] static PathCache new_3d(std::span<const Verb3> verbs, const Transform2D& transform,
                                        float tess_tol, float dist_tol, float z_scale);
  // The same flattening without the finishing step: dpos, len and dmpos 0,
  // bounds at their initial values.
  [[nodiscard]] static PathCache flattened(std::span<const Verb> verbs,
                                           const Transform2D& transform, float tess_tol,
                                           float dist_tol, float z_scale);

  // One step of the flattening loop: applies a verb under the transform.
  void add_verb(const Verb3& verb, const Transform2D& transform, float tess_tol, float dist_tol,
                float z_scale);
  // add_verb for every verb with its points at depth 0 (z_scale 0), the
  // points taken in order from `coords`; stops at a verb without enough
  // points left.
  void add_plane_verbs(std::span<const PackedVerb> verbs, std::span<const Position> coords,
                       const Transform2D& transform, float tess_tol, float dist_tol);
  // Solid, Hole or Close: marks the last contour; nothing without one.
  void mark_last_contour(PackedVerb kind) noexcept;
  // Appends an empty contour starting at the end of `points` (taking a
  // spare contour's storage when there is one).
  Contour& add_contour();
  // Appends a point to the last contour, or ORs its flags into the last
  // point when closer than dist_tol; nothing without a contour.
  void add_point(float x, float y, float z, PointFlags flags, float dist_tol);
  // Flattens a cubic by recursive halving (nothing added beyond level 10).
  void tesselate_bezier(Point3 p1, Point3 p2, Point3 p3, Point3 p4, int level, PointFlags flags,
                        float tess_tol, float dist_tol, float z_scale);
  // A cubic in the plane: start, two controls, end.
  struct PlaneCubic {
    float x1, y1, x2, y2, x3, y3, x4, y4;
  };
  // tesselate_bezier for points at depth 0: the same points, without the
  // depth arithmetic or the recursion.
  void flatten_plane_bezier(const PlaneCubic& cubic, int level, PointFlags flags, float tess_tol,
                            float dist_tol);
  // Drops empty and one-point contours, and contours with a coordinate that
  // is not finite or lies beyond kMaxCoordinate (too large to rasterise);
  // closes contours whose ends meet, orients contours with a solidity, sets
  // dpos and len, widens the bounds.
  void finalize(float dist_tol);

  // finalize's last step: drops the contours that reach past kMaxCoordinate
  // or hold a coordinate that is not finite, and rebuilds the bounds from
  // the rest when any went.
  void drop_unrasterisable();

  // Signed area; > 0 for a loop counter-clockwise on the screen (y down).
  [[nodiscard]] static float polygon_area(std::span<const Point> points) noexcept;

  // Makes `out` this cache mapped through the transform and finished anew.
  void transform_into(const Transform2D& transform, float dist_tol, PathCache& out) const;
  // Moves every point, vertex and the bounds by (dx, dy).
  void translate(float dx, float dy) noexcept;
  // Hit test: true as soon as one contour contains the point by the rule.
  [[nodiscard]] bool contains_point(float x, float y, FillRule rule) const noexcept;
  // The axis-aligned rectangle when the cache is one contour whose fill is
  // the two triangles of a rectangle starting with a vertical edge.
  [[nodiscard]] std::optional<Rect> path_fill_is_rect() const noexcept;

  // Fill geometry (fill.cpp). Sets every point's dmpos and join flags and
  // every contour's bevel count and convexity, for a width w.
  void calculate_joins(float w, LineJoin join, float miter_limit);
  // Builds every contour's fill triangles and, with a fringe above 0, its
  // anti-aliasing fringe strip; unwound contours are oriented for the
  // expansion and restored afterwards.
  void expand_fill(float fringe, LineJoin join, float miter_limit);
  // expand_fill written into `out` as the canvas records a fill: every
  // contour's triangles, then their fringe strips joined into one strip by
  // extend_strip. The contours' lists are left empty and no expansion is
  // kept. Returns the size of `out` after the triangles (the strip's start).
  std::size_t expand_fill_into(std::vector<Vertex>& out, float fringe, LineJoin join,
                               float miter_limit);
  // expand_fill without the orientation step; into `out` as expand_fill_into
  // when given, returning the size of `out` after the triangles (0 without).
  std::size_t expand_oriented_fill(float fringe, LineJoin join, float miter_limit,
                                   std::vector<Vertex>* out = nullptr);
  // Reverses the points of every contour without a solidity and recomputes
  // their dpos and len.
  void reverse_unoriented_contours();

  // Stroke geometry (stroke.cpp): rewrites every contour's stroke strip for
  // half width w and fringe aa, with the caps, join, miter limit and the
  // tessellation tolerance of round pieces. A contour whose strip would reach
  // past kMaxCoordinate or hold a coordinate that is not finite (a width
  // that is not finite gives such) gets an empty strip, as finalize drops a
  // contour with such points.
  void expand_stroke(float w, float aa, LineCap cap_start, LineCap cap_end, LineJoin join,
                     float miter_limit, float tess_tol);
  // expand_stroke written into `out` as the canvas records a stroke: every
  // contour's strip appended with extend_strip from the size `out` had. The
  // contours' lists are left empty and no expansion is kept.
  void expand_stroke_into(std::vector<Vertex>& out, float w, float aa, LineCap cap_start,
                          LineCap cap_end, LineJoin join, float miter_limit, float tess_tol);

  // Dashing (dash.cpp): a copy cut into one open contour per dash, with the
  // dash lengths times `scale`; none when there is no valid pattern (the
  // stroke is then drawn solid).
  [[nodiscard]] std::optional<PathCache> dashed(std::span<const float> dashes, float offset,
                                                float scale) const;
  // The same cut written into `out` (cleared first, its storage kept) with
  // `pattern` as the scaled pattern's storage; false, with `out` empty, when
  // there is no valid pattern.
  bool dashed_into(std::span<const float> dashes, float offset, float scale,
                   dash::DashPattern& pattern, PathCache& out) const;

 private:
  // The stroke expansion into the contours' lists, or into `target` when
  // given.
  void stroke_contours(float w, float aa, LineCap cap_start, LineCap cap_end, LineJoin join,
                       float miter_limit, float tess_tol, std::vector<Vertex>* target);

 public:
  // The points of one contour (empty for an invalid range).
  [[nodiscard]] std::span<Point> contour_points(const Contour& contour) noexcept {
    const PointRange& r = contour.point_range;
    if (r.end <= r.start || r.end > points.size()) return {};
    return {points.data() + r.start, r.end - r.start};
  }
  [[nodiscard]] std::span<const Point> contour_points(const Contour& contour) const noexcept {
    const PointRange& r = contour.point_range;
    if (r.end <= r.start || r.end > points.size()) return {};
    return {points.data() + r.start, r.end - r.start};
  }
};

// Appends one beveled or inner-beveled join at p1 (d0 the direction of the
// point before) to a strip: 8 vertices with BEVEL, 10 without.
void bevel_join(std::vector<Vertex>& verts, Vector d0, const Point& p1, float lw, float rw,
                float lu, float ru);

// Appends the four vertices of a butt or square end cap at p (direction d,
// widened half width w, offset s, fringe aa, u of the two sides).
void butt_cap_end(std::vector<Vertex>& verts, const Point& p, Vector d, float w, float s, float aa,
                  float u0, float u1);

// Appends a strip to the strip that began at `start` in `verts`, joined by
// degenerate triangles (one more repeat when the old strip has odd length, to
// keep the winding); a plain append when either is empty.
void extend_strip(std::vector<Vertex>& verts, std::size_t start, std::span<const Vertex> strip);

}  // namespace vellumine::path::cache

namespace vellumine::path {
using cache::PathCache;
}  // namespace vellumine::path
