#include "vellumine/path/cache.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vellumine::path::cache {

// The float sum is the exact sum rounded once (double rounding through double
// would give the same), and halving a float is exact unless the sum is
// subnormal, where the sum itself was exact: so sum / 2 is the double
// midpoint rounded. Only a float sum that overflows needs halving first,
// which is exact for operands that large.
float midpoint(float a, float b) noexcept {
  const float sum = a + b;
  if (std::isinf(sum) && std::isfinite(a) && std::isfinite(b)) return a * 0.5f + b * 0.5f;
  return sum * 0.5f;
}

namespace {

constexpr int kMaxBezierLevel = 10;

Point3 apply(const Transform2D& t, Point3 p) noexcept {
  return {t.a * p.x + t.c * p.y + t.e, t.b * p.x + t.d * p.y + t.f, p.z};
}

Point3 midpoint(Point3 a, Point3 b) noexcept {
  return {cache::midpoint(a.x, b.x), cache::midpoint(a.y, b.y), cache::midpoint(a.z, b.z)};
}

// Length of the cross product of d and q (their 2D cross product's magnitude
// when no depth differs).
float cross_length(float dx, float dy, float dz, float qx, float qy, float qz) noexcept {
  if (dz == 0 && qz == 0) return std::fabs(qx * dy - qy * dx);
  const float cx = dy * qz - dz * qy;
  const float cy = dz * qx - dx * qz;
  const float cz = dx * qy - dy * qx;
  return std::sqrt(cx * cx + cy * cy + cz * cz);
}

}  // namespace

float segment_length(float dx, float dy) noexcept {
  const double x = dx;
  const double y = dy;
  // Finite exactly when both coordinates are (their squares cannot
  // overflow a double).
  const double length = std::sqrt(x * x + y * y);
  if (!std::isfinite(length)) [[unlikely]]
    return std::hypot(dx, dy);
  return static_cast<float>(length);
}

namespace {

// Sets p's dpos and len toward `next` and returns len. Unchecked, the length
// skips segment_length's test for coordinates that are not finite: it is then
// not finite either (NaN or infinite) but may differ from segment_length's
// (hypot(inf, NaN) is inf); when finite it is segment_length's.
template <bool kChecked>
inline float set_direction(Point& p, Position next) noexcept {
  Vector d{next.x - p.pos.x, next.y - p.pos.y};
  float len;
  if constexpr (kChecked) {
    len = segment_length(d.x, d.y);
  } else {
    const double x = d.x;
    const double y = d.y;
    len = static_cast<float>(std::sqrt(x * x + y * y));
  }
  if (len > 1e-6f) {
    d.x /= len;
    d.y /= len;
  }
  p.dpos = d;
  p.len = len;
  return len;
}

// set_directions, widening `bounds` by every point in the same pass with
// kWiden; false when the bounds are left for the caller to widen with
// Bounds::add. The lengths are summed: the sum is finite only when every
// length is (none is negative), and then every coordinate is finite and the
// unchecked lengths are segment_length's. Otherwise the loop runs again
// checked. With finite coordinates the plain selects below agree with
// Bounds::add (fmin and fmax) except for which zero an equal -0 and +0 keep,
// so a bound that ends at zero, or any coordinate that is not finite, is
// left to Bounds::add.
template <bool kWiden>
inline bool set_directions_within(std::span<Point> pts, Bounds& bounds) noexcept {
  if (pts.empty()) return true;
  float minx = bounds.minx, miny = bounds.miny, maxx = bounds.maxx, maxy = bounds.maxy;
  float total = 0;
  const auto step = [&](Point& p, Position next) {
    if constexpr (kWiden) {
      const Position q = p.pos;
      minx = minx < q.x ? minx : q.x;
      miny = miny < q.y ? miny : q.y;
      maxx = maxx > q.x ? maxx : q.x;
      maxy = maxy > q.y ? maxy : q.y;
    }
    total += set_direction<false>(p, next);
  };
  // The last point turns toward the first.
  Point* p = pts.data();
  Point* const last = p + (pts.size() - 1);
  for (; p != last; ++p) step(*p, p[1].pos);
  step(*last, pts[0].pos);
  const bool finite = std::isfinite(total);
  if (!finite) [[unlikely]] {
    for (p = pts.data(); p != last; ++p) set_direction<true>(*p, p[1].pos);
    set_direction<true>(*last, pts[0].pos);
  }
  if constexpr (kWiden) {
    const auto settled = [](float v) { return v < 0 || v > 0; };
    if (!finite || !(settled(minx) && settled(miny) && settled(maxx) && settled(maxy)))
        [[unlikely]] {
      return false;
    }
    bounds = Bounds{minx, miny, maxx, maxy};
  }
  return true;
}

}  // namespace

void set_directions(std::span<Point> pts) noexcept {
  Bounds unused;
  set_directions_within<false>(pts, unused);
}

PathCache PathCache::new_3d(std::span<const Verb3> verbs, const Transform2D& transform,
                            float tess_tol, float dist_tol, float z_scale) {
  PathCache cache;
  for (const Verb3& verb : verbs) cache.add_verb(verb, transform, tess_tol, dist_tol, z_scale);
  cache.finalize(dist_tol);
  return cache;
}

PathCache PathCache::flattened(std::span<const Verb> verbs, const Transform2D& transform,
                               float tess_tol, float dist_tol, float z_scale) {
  PathCache cache;
  for (const Verb& verb : verbs) {
    cache.add_verb(verb.embed(), transform, tess_tol, dist_tol, z_scale);
  }
  return cache;
}

void PathCache::add_verb(const Verb3& verb, const Transform2D& transform, float tess_tol,
                         float dist_tol, float z_scale) {
  switch (verb.kind) {
    case PackedVerb::MoveTo: {
      add_contour();
      const Point3 p = apply(transform, verb.points[0]);
      add_point(p.x, p.y, p.z, PointFlags::Corner, dist_tol);
      break;
    }
    case PackedVerb::LineTo: {
      if (contours.empty()) break;
      const Point3 p = apply(transform, verb.points[0]);
      add_point(p.x, p.y, p.z, PointFlags::Corner, dist_tol);
      break;
    }
    case PackedVerb::BezierTo: {
      if (points.empty()) break;
      const Point& last = points.back();
      const Point3 start{last.pos.x, last.pos.y, last.z};
      tesselate_bezier(start, apply(transform, verb.points[0]), apply(transform, verb.points[1]),
                       apply(transform, verb.points[2]), 0, PointFlags::Corner, tess_tol, dist_tol,
                       z_scale);
      break;
    }
    case PackedVerb::Solid:
    case PackedVerb::Hole:
    case PackedVerb::Close:
      mark_last_contour(verb.kind);
      break;
  }
}

void PathCache::mark_last_contour(PackedVerb kind) noexcept {
  if (contours.empty()) return;
  Contour& contour = contours.back();
  if (kind == PackedVerb::Solid) contour.solidity = Solidity::Solid;
  if (kind == PackedVerb::Hole) contour.solidity = Solidity::Hole;
  if (kind == PackedVerb::Close) contour.closed = true;
}

void PathCache::add_plane_verbs(std::span<const PackedVerb> verbs, std::span<const Position> coords,
                                const Transform2D& t, float tess_tol, float dist_tol) {
  const auto apply = [&t](Position p) {
    return Position{t.a * p.x + t.c * p.y + t.e, t.b * p.x + t.d * p.y + t.f};
  };
  std::size_t c = 0;
  for (const PackedVerb kind : verbs) {
    const std::size_t n = point_count(kind);
    if (c + n > coords.size()) break;
    const Position* q = coords.data() + c;
    c += n;
    switch (kind) {
      case PackedVerb::MoveTo: {
        add_contour();
        const Position p = apply(q[0]);
        add_point(p.x, p.y, 0, PointFlags::Corner, dist_tol);
        break;
      }
      case PackedVerb::LineTo: {
        const Position p = apply(q[0]);
        add_point(p.x, p.y, 0, PointFlags::Corner, dist_tol);
        break;
      }
      case PackedVerb::BezierTo: {
        if (points.empty()) break;
        const Position start = points.back().pos;
        const Position p2 = apply(q[0]);
        const Position p3 = apply(q[1]);
        const Position p4 = apply(q[2]);
        flatten_plane_bezier({start.x, start.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y}, 0,
                             PointFlags::Corner, tess_tol, dist_tol);
        break;
      }
      case PackedVerb::Solid:
      case PackedVerb::Hole:
      case PackedVerb::Close:
        mark_last_contour(kind);
        break;
    }
  }
}

void PathCache::clear() noexcept {
  // Contours whose lists never held vertices (flattenings expanded straight
  // into a frame) have no storage to keep: dropping them spares touching the
  // spares' storage, which for many paths per frame is out of the caches.
  const bool storage = std::any_of(contours.begin(), contours.end(), [](const Contour& c) {
    return c.fill.capacity() > 0 || c.stroke.capacity() > 0;
  });
  if (!storage) {
    contours.clear();
  } else if (spare.empty()) {
    // spare never holds more contours than the cache had at once, so once
    // it has grown this moves without allocating. Pushed last first, so
    // that add_contour gives each contour of a rebuild the lists it had
    // before. Here the cheaper way: the lists trade places (a one-contour
    // path moves nothing).
    contours.swap(spare);
    std::reverse(spare.begin(), spare.end());
  } else {
    for (auto it = contours.rbegin(); it != contours.rend(); ++it) spare.push_back(std::move(*it));
    contours.clear();
  }
  points.clear();
  bounds = Bounds{};
  expansion.reset();
  drawn = false;
}

Contour& PathCache::add_contour() {
  if (spare.empty()) {
    Contour& contour = contours.emplace_back();
    contour.point_range = {points.size(), points.size()};
    // Room for every contour in the spares, so that the next clear() moves
    // them there without allocating.
    if (spare.capacity() < contours.capacity()) spare.reserve(contours.capacity());
    return contour;
  }
  Contour& contour = contours.emplace_back(std::move(spare.back()));
  spare.pop_back();
  contour.point_range = {points.size(), points.size()};
  contour.closed = false;
  contour.bevel = 0;
  contour.solidity.reset();
  contour.fill.clear();
  contour.stroke.clear();
  contour.convexity = Convexity::Unknown;
  return contour;
}

namespace {

// Appends a point with only its position, depth and flags set. The one use
// of the vector's append, which GCC 12 at -O2 inlines here and this into its
// two callers, add_point and the plane flattening; a third caller, or a
// second use of the append, makes them calls again (as emplace_back was).
inline void append_point(std::vector<Point>& points, float x, float y, float z, PointFlags flags) {
  points.push_back(Point{{x, y}, z, {}, 0, {}, flags});
}

}  // namespace

void PathCache::add_point(float x, float y, float z, PointFlags flags, float dist_tol) {
  if (contours.empty()) return;
  Contour& contour = contours.back();
  if (contour.point_range.size() > 0 && !points.empty()) {
    Point& last = points.back();
    const float dx = x - last.pos.x;
    const float dy = y - last.pos.y;
    if (dx * dx + dy * dy < dist_tol * dist_tol) {
      last.flags = last.flags | flags;
      return;
    }
  }
  append_point(points, x, y, z, flags);
  contour.point_range.end += 1;
}

void PathCache::tesselate_bezier(Point3 p1, Point3 p2, Point3 p3, Point3 p4, int level,
                                 PointFlags flags, float tess_tol, float dist_tol, float z_scale) {
  if (level > kMaxBezierLevel) return;
  if (p1.z == 0 && p2.z == 0 && p3.z == 0 && p4.z == 0 && std::isfinite(z_scale)) {
    // Every depth difference is then 0 (and so every midpoint's depth): the
    // plane flattening gives the same points.
    flatten_plane_bezier({p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y}, level, flags, tess_tol,
                         dist_tol);
    return;
  }

  const float dx = p4.x - p1.x;
  const float dy = p4.y - p1.y;
  const float dz = (p4.z - p1.z) * z_scale;
  const float d2 = cross_length(dx, dy, dz, p2.x - p4.x, p2.y - p4.y, (p2.z - p4.z) * z_scale);
  const float d3 = cross_length(dx, dy, dz, p3.x - p4.x, p3.y - p4.y, (p3.z - p4.z) * z_scale);

  if ((d2 + d3) * (d2 + d3) < tess_tol * (dx * dx + dy * dy + dz * dz)) {
    add_point(p4.x, p4.y, p4.z, flags, dist_tol);
    return;
  }

  const Point3 p12 = midpoint(p1, p2);
  const Point3 p23 = midpoint(p2, p3);
  const Point3 p34 = midpoint(p3, p4);
  const Point3 p123 = midpoint(p12, p23);
  const Point3 p234 = midpoint(p23, p34);
  const Point3 p1234 = midpoint(p123, p234);
  tesselate_bezier(p1, p12, p123, p1234, level + 1, PointFlags::None, tess_tol, dist_tol, z_scale);
  tesselate_bezier(p1234, p234, p34, p4, level + 1, flags, tess_tol, dist_tol, z_scale);
}

namespace {

// An (x, y) pair without Position's member initializers, so that the
// flattening's stack of pending pieces is not zeroed on every call.
struct Pair {
  float x, y;
};

Pair midpoint(Pair a, Pair b) noexcept {
  return {cache::midpoint(a.x, b.x), cache::midpoint(a.y, b.y)};
}

}  // namespace

void PathCache::flatten_plane_bezier(const PlaneCubic& cubic, int level, PointFlags flags,
                                     float tess_tol, float dist_tol) {
  // add_point adds nothing without a contour.
  if (contours.empty()) return;
  Contour& contour = contours.back();
  const float tol2 = dist_tol * dist_tol;
  // The last point while the contour has one, for add_point's merge test;
  // NaN without one, which no distance test passes.
  const bool has_last = contour.point_range.size() > 0 && !points.empty();
  constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
  float last_x = has_last ? points.back().pos.x : kNone;
  float last_y = has_last ? points.back().pos.y : kNone;

  // Depth first, first halves first, as the recursive halving: one pending
  // second half per level.
  struct Piece {
    Pair p1, p2, p3, p4;
    int level;
    PointFlags flags;
  };
  const auto run = [&](auto mid) {
    std::array<Piece, kMaxBezierLevel + 2> pending;
    std::size_t waiting = 0;
    Piece piece{Pair{cubic.x1, cubic.y1},
                Pair{cubic.x2, cubic.y2},
                Pair{cubic.x3, cubic.y3},
                Pair{cubic.x4, cubic.y4},
                level,
                flags};
    for (;;) {
      const float x4 = piece.p4.x, y4 = piece.p4.y;
      const float dx = x4 - piece.p1.x;
      const float dy = y4 - piece.p1.y;
      const float d2 = std::fabs((piece.p2.x - x4) * dy - (piece.p2.y - y4) * dx);
      const float d3 = std::fabs((piece.p3.x - x4) * dy - (piece.p3.y - y4) * dx);
      if ((d2 + d3) * (d2 + d3) < tess_tol * (dx * dx + dy * dy)) {
        const float mx = x4 - last_x;
        const float my = y4 - last_y;
        if (mx * mx + my * my < tol2) {
          points.back().flags = points.back().flags | piece.flags;
        } else {
          append_point(points, x4, y4, 0, piece.flags);
          contour.point_range.end += 1;
          last_x = x4;
          last_y = y4;
        }
      } else if (piece.level < kMaxBezierLevel) {
        // Halves beyond the deepest level add nothing.
        const Pair p12 = mid(piece.p1, piece.p2);
        const Pair p23 = mid(piece.p2, piece.p3);
        const Pair p34 = mid(piece.p3, piece.p4);
        const Pair p123 = mid(p12, p23);
        const Pair p234 = mid(p23, p34);
        const Pair p1234 = mid(p123, p234);
        const int next = piece.level + 1;
        pending[waiting++] = {p1234, p234, p34, piece.p4, next, piece.flags};
        piece = {piece.p1, p12, p123, p1234, next, PointFlags::None};
        continue;
      }
      if (waiting == 0) return;
      piece = pending[--waiting];
    }
  };
  // Every midpoint lies between its operands, so when the control points
  // are all below 2^127 in magnitude so is every point of every half, and
  // no sum of two of them overflows: the midpoint is then the halved sum.
  // Anything else (large, infinite or NaN) takes the checked midpoint.
  constexpr float kSafe = 0x1p127f;
  const bool safe = std::fabs(cubic.x1) < kSafe && std::fabs(cubic.y1) < kSafe &&
                    std::fabs(cubic.x2) < kSafe && std::fabs(cubic.y2) < kSafe &&
                    std::fabs(cubic.x3) < kSafe && std::fabs(cubic.y3) < kSafe &&
                    std::fabs(cubic.x4) < kSafe && std::fabs(cubic.y4) < kSafe;
  if (safe) {
    run([](Pair a, Pair b) { return Pair{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; });
  } else {
    run([](Pair a, Pair b) { return midpoint(a, b); });
  }
}

void PathCache::finalize(float dist_tol) {
  expansion.reset();
  drawn = false;
  const float tol2 = dist_tol * dist_tol;
  // False once a contour took the checked bounds path: its coordinates may
  // not all be finite.
  bool finite = true;
  std::size_t kept = 0;
  for (std::size_t c = 0; c < contours.size(); ++c) {
    Contour& contour = contours[c];
    PointRange& range = contour.point_range;
    if (range.end < range.start || range.end > points.size() || range.end == range.start) {
      continue;
    }
    const Point& first = points[range.start];
    const Point& last = points[range.end - 1];
    const float dx = last.pos.x - first.pos.x;
    const float dy = last.pos.y - first.pos.y;
    if (dx * dx + dy * dy < tol2) {
      range.end -= 1;
      contour.closed = true;
    }
    if (range.size() < 2) continue;

    const auto span = std::span(points).subspan(range.start, range.size());
    if (contour.solidity) {
      const float area = polygon_area(span);
      if ((*contour.solidity == Solidity::Solid && area < 0) ||
          (*contour.solidity == Solidity::Hole && area > 0)) {
        std::reverse(span.begin(), span.end());
      }
    }

    if (!set_directions_within<true>(span, bounds)) [[unlikely]] {
      finite = false;
      // In a local, which the point writes cannot alias.
      Bounds b = bounds;
      for (const Point& p : span) b.add(p.pos.x, p.pos.y);
      bounds = b;
    }

    // A swap keeps the dropped contour's lists for the spares.
    if (kept != c) std::swap(contours[kept], contour);
    ++kept;
  }
  if (kept != contours.size()) {
    for (std::size_t c = kept; c < contours.size(); ++c) spare.push_back(std::move(contours[c]));
    contours.resize(kept);
  }
  const auto beyond = [](float v) { return std::fabs(v) > kMaxCoordinate; };
  // The bounds ignore NaN, so a contour that took the checked path is
  // looked at point by point; otherwise the bounds tell.
  if (!finite || beyond(bounds.minx) || beyond(bounds.miny) || beyond(bounds.maxx) ||
      beyond(bounds.maxy)) [[unlikely]] {
    drop_unrasterisable();
  }
}

void PathCache::drop_unrasterisable() {
  const auto drawable = [&](const Contour& contour) {
    for (std::size_t i = contour.point_range.start; i < contour.point_range.end; ++i) {
      const Position p = points[i].pos;
      if (!(std::fabs(p.x) <= kMaxCoordinate && std::fabs(p.y) <= kMaxCoordinate)) return false;
    }
    return true;
  };
  std::size_t kept = 0;
  for (std::size_t c = 0; c < contours.size(); ++c) {
    if (!drawable(contours[c])) continue;
    if (kept != c) std::swap(contours[kept], contours[c]);
    ++kept;
  }
  if (kept == contours.size()) return;
  for (std::size_t c = kept; c < contours.size(); ++c) spare.push_back(std::move(contours[c]));
  contours.resize(kept);
  Bounds b;
  for (const Contour& contour : contours) {
    for (std::size_t i = contour.point_range.start; i < contour.point_range.end; ++i) {
      b.add(points[i].pos.x, points[i].pos.y);
    }
  }
  bounds = b;
}

float PathCache::polygon_area(std::span<const Point> pts) noexcept {
  if (pts.empty()) return 0;
  float area = 0;
  const auto edge = [&area](Position a, Position b) { area += (a.y + b.y) * (b.x - a.x); };
  // Two edges a step, the same sums in the same order: the previous point
  // stays in a register instead of being copied every step.
  Position prev = pts.back().pos;
  std::size_t i = 0;
  for (; i + 1 < pts.size(); i += 2) {
    const Position a = pts[i].pos;
    const Position b = pts[i + 1].pos;
    edge(prev, a);
    edge(a, b);
    prev = b;
  }
  if (i < pts.size()) edge(prev, pts[i].pos);
  return area * 0.5f;
}

void PathCache::transform_into(const Transform2D& transform, float dist_tol, PathCache& out) const {
  if (out.contours.size() > contours.size()) {
    out.contours.resize(contours.size());
  }
  while (out.contours.size() < contours.size()) out.contours.emplace_back();
  for (std::size_t i = 0; i < contours.size(); ++i) {
    Contour& target = out.contours[i];
    target.point_range = contours[i].point_range;
    target.closed = contours[i].closed;
    target.solidity = contours[i].solidity;
    target.bevel = 0;
    target.convexity = Convexity::Unknown;
  }
  out.points.clear();
  out.points.reserve(points.size());
  for (const Point& p : points) {
    Point q;
    q.pos = transform.transform_point(p.pos);
    q.z = p.z;
    q.flags = p.flags;
    out.points.push_back(q);
  }
  out.bounds = Bounds{};
  out.finalize(dist_tol);
}

void PathCache::translate(float dx, float dy) noexcept {
  for (Contour& contour : contours) {
    for (Vertex& v : contour.fill) {
      v.x += dx;
      v.y += dy;
    }
    for (Vertex& v : contour.stroke) {
      v.x += dx;
      v.y += dy;
    }
  }
  for (Point& p : points) {
    p.pos.x += dx;
    p.pos.y += dy;
  }
  bounds.minx += dx;
  bounds.maxx += dx;
  bounds.miny += dy;
  bounds.maxy += dy;
}

bool PathCache::contains_point(float x, float y, FillRule rule) const noexcept {
  // Written so that a NaN coordinate counts as outside.
  if (!(x >= bounds.minx && x <= bounds.maxx && y >= bounds.miny && y <= bounds.maxy)) {
    return false;
  }
  for (const Contour& contour : contours) {
    const PointRange& range = contour.point_range;
    if (range.end <= range.start || range.end > points.size()) continue;
    PointPairsIter pairs(contour_points(contour));
    if (rule == FillRule::NonZero) {
      int winding = 0;
      while (auto pair = pairs.next()) {
        const Position a = pair->first.pos;
        const Position b = pair->second.pos;
        if (a.y <= y && y < b.y) {
          if ((y - a.y) * (b.x - a.x) > (x - a.x) * (b.y - a.y)) ++winding;
        } else if (b.y <= y && y < a.y) {
          if ((x - a.x) * (b.y - a.y) > (y - a.y) * (b.x - a.x)) --winding;
        }
      }
      if (winding != 0) return true;
    } else {
      bool inside = false;
      while (auto pair = pairs.next()) {
        const Position a = pair->first.pos;
        const Position b = pair->second.pos;
        if ((y < a.y) != (y < b.y) && x < (y - b.y) * (a.x - b.x) / (a.y - b.y) + b.x) {
          inside = !inside;
        }
      }
      if (inside) return true;
    }
  }
  return false;
}

std::optional<Rect> PathCache::path_fill_is_rect() const noexcept {
  if (contours.size() != 1) return std::nullopt;
  const std::vector<Vertex>& v = contours[0].fill;
  if (v.size() != 6) return std::nullopt;
  if (!(v[3] == v[0]) || !(v[4] == v[2])) return std::nullopt;
  if (v[1].x != v[0].x || v[5].y != v[0].y || v[5].x != v[2].x || v[4].y != v[1].y) {
    return std::nullopt;
  }
  return Rect{v[0].x, v[0].y, v[5].x - v[0].x, v[1].y - v[0].y};
}

}  // namespace vellumine::path::cache
