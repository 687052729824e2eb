/*
 * Builds PathCache objects from small paths and compares their contours, points, directions and
 * bounds with values worked out by hand or by plainly written reference code. Paths mostly go
 * through one helper that embeds their 2D verbs in 3D and lets new_3d flatten and finish them;
 * other tests call add_contour, add_point, tesselate_bezier and finalize themselves, in that
 * order, to see one step alone. A contour holds just a range into the cache's shared point array,
 * so the tests read points through contour_points when contours may have been dropped or merged.
 * Float results that must not drift are compared by bit pattern, which also tells signed zeros
 * apart. The last tests hold segment_length and midpoint to the same standard against hypot and
 * double arithmetic.
 */
#include "vellumine/path/cache.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "vellumine/path.hpp"

namespace vellumine::path::cache {
namespace {

// Limit on the squared sum of the two control points' distances from the chord: with 0.25 a piece
// counts as flat when the distances add up to less than 0.5.
constexpr float kTess = 0.25f;
// Points of one contour closer together than this are merged, so test coordinates 0.005 apart
// collapse and those a unit apart do not.
constexpr float kDist = 0.01f;

// The final 0 passed to new_3d gives z differences no weight, so the result depends on x and y
// alone.
PathCache flatten(const Path& p, const Transform2D& t = Transform2D::identity(),
                  float tess = kTess, float dist = kDist) {
  std::vector<Verb3> verbs;
  PathIter it = p.iter();
  while (auto v = it.next()) verbs.push_back(v->embed());
  return PathCache::new_3d(verbs, t, tess, dist, 0);
}

// Reads through the contour's range, so points left behind by dropped contours do not show up. The
// at() call throws when the contour is absent, which fails the test instead of reading out of
// bounds.
std::vector<Position> positions(const PathCache& c, std::size_t contour = 0) {
  std::vector<Position> out;
  for (const Point& p : c.contour_points(c.contours.at(contour))) out.push_back(p.pos);
  return out;
}

TEST(PathCacheTest, EmptyAndOrphanCommandsChangeNothing) {
  Path p;
  PathCache empty = flatten(p);
  EXPECT_TRUE(empty.contours.empty());
  EXPECT_TRUE(empty.points.empty());
  // Empty bounds are inverted, minimum above maximum, so that the first ordinary point added
  // replaces both ends.
  EXPECT_EQ(empty.bounds, (Bounds{1e6f, 1e6f, -1e6f, -1e6f}));

  // With no move_to before them these commands have no contour to extend, and they must not open
  // one at some default position.
  Path orphans;
  orphans.line_to(5, 5);
  orphans.close();
  orphans.bezier_to(1, 1, 2, 2, 3, 3);
  orphans.set_solidity(Solidity::Solid);
  PathCache none = flatten(orphans);
  EXPECT_TRUE(none.contours.empty());
  EXPECT_TRUE(none.points.empty());
}

TEST(PathCacheTest, CloseMarksOnlyAndLinesAfterItStayInTheContour) {
  Path p;
  p.move_to(0, 0);
  p.line_to(10, 0);
  p.close();
  p.line_to(10, 10);
  p.move_to(50, 50);
  p.line_to(60, 50);
  const PathCache c = flatten(p);
  ASSERT_EQ(c.contours.size(), 2u);
  EXPECT_TRUE(c.contours[0].closed);
  // The third point follows close() without a move_to and still lands in contour 0. The closing
  // edge is implied by the flag; the start point is not repeated at the end.
  EXPECT_EQ(positions(c, 0), (std::vector<Position>{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_FALSE(c.contours[1].closed);
}

// Both contours shrink to a single point, one by a gap of 0.005 against a limit of 0.01 and one by
// exact equality, and a contour that short has nothing to draw.
TEST(PathCacheTest, MergesNearPointsAndDropsShortContours) {
  Path p;
  p.move_to(10, 10);
  p.line_to(10.005f, 10);  // merged into the first point
  p.move_to(0, 0);
  p.line_to(0, 0);  // two equal points
  const PathCache c = flatten(p);
  EXPECT_TRUE(c.contours.empty());
  // One point per dropped contour remains, so points.size() is not the number of points in use.
  // Code that walks the points must go through the contours' ranges.
  EXPECT_EQ(c.points.size(), 2u);  // dropped contours leave their points behind
}

// Merging keeps the earlier position but must not lose what the later point said about itself, so
// the flags are united rather than replaced.
TEST(PathCacheTest, MergingOrsFlagsIntoTheLastPoint) {
  PathCache c;
  c.add_contour();
  c.add_point(0, 0, 0, PointFlags::Corner, kDist);
  c.add_point(0.001f, 0, 0, PointFlags::Bevel, kDist);
  ASSERT_EQ(c.points.size(), 1u);
  EXPECT_EQ(c.points[0].flags, PointFlags::Corner | PointFlags::Bevel);
  // The first point of a new contour is always added, however close.
  c.add_contour();
  // Lies exactly on the previous contour's last point, so a merge that looked at the shared
  // array's end without regard to the contour would swallow it.
  c.add_point(0, 0, 0, PointFlags::None, kDist);
  EXPECT_EQ(c.points.size(), 2u);
}

TEST(PathCacheTest, ReturningToTheStartClosesTheContour) {
  Path p;
  p.move_to(0, 0);
  p.line_to(10, 0);
  p.line_to(10, 10);
  p.line_to(0, 10);
  // Ends 0.005 from the start, within the merge distance. Adding points compares just neighbours,
  // so this one is still stored at first; the finishing step then compares last with first, drops
  // the last and sets closed, leaving 4 of the 5 points although close() was never called.
  p.line_to(0.005f, 0);
  const PathCache c = flatten(p);
  ASSERT_EQ(c.contours.size(), 1u);
  EXPECT_TRUE(c.contours[0].closed);
  EXPECT_EQ(c.contours[0].point_range.size(), 4u);
}

// Orientation follows the sign of polygon_area. The drawn order gives -1: its one contributing
// edge runs from (1, 1) to (0, 1) and adds (1 + 1) * (0 - 1) = -2, which is then halved. Solid
// turns that into +1 by reversing the points, while a hole keeps the negative order and a contour
// without solidity is left alone.
TEST(PathCacheTest, SolidityOrientsContours) {
  struct Case {
    const char* name;
    std::optional<Solidity> solidity;
    bool reversed;
  };
  for (const Case& k : {Case{"solid, drawn clockwise, is reversed", Solidity::Solid, true},
                        Case{"hole keeps the order", Solidity::Hole, false},
                        Case{"no winding keeps the order", std::nullopt, false}}) {
    SCOPED_TRACE(k.name);
    Path p;
    p.move_to(0, 0);
    p.line_to(1, 0);
    p.line_to(1, 1);
    p.line_to(0, 1);
    if (k.solidity) p.set_solidity(*k.solidity);
    const PathCache c = flatten(p);
    const std::vector<Position> drawn{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Reversal swaps the whole range end for end, so the contour also starts at a different point,
    // (0, 1) instead of (0, 0).
    const std::vector<Position> reversed{{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    EXPECT_EQ(positions(c), k.reversed ? reversed : drawn);
  }
}

TEST(PathCacheTest, PolygonArea) {
  // Fills in just the position, the one field the area depends on; length and direction stay zero.
  auto points = [](std::vector<Position> ps) {
    std::vector<Point> out;
    for (Position p : ps) out.push_back(Point{p, 0, {}, 0, {}, PointFlags::None});
    return out;
  };
  // Of the four edges only (0, 1) to (1, 1) counts: (1 + 1) * (1 - 0) = 2, halved to 1. Vertical
  // edges have no width and the other horizontal one lies at y 0.
  EXPECT_FLOAT_EQ(PathCache::polygon_area(points({{0, 0}, {0, 1}, {1, 1}, {1, 0}})), 1);
  EXPECT_FLOAT_EQ(PathCache::polygon_area(points({{1, 0}, {1, 1}, {0, 1}, {0, 0}})), -1);
  EXPECT_EQ(PathCache::polygon_area({}), 0);

  // Bit for bit the edges summed in order from the last point's, for odd and
  // even counts, with rounding in every sum.
  const auto sequential = [](const std::vector<Point>& pts) {
    float area = 0;
    // Needs at least one point, because back() on an empty vector is undefined; the loop below
    // starts at n = 1. Starting from the last point makes the closing edge the first term.
    const Point* prev = &pts.back();
    for (const Point& p : pts) {
      area += (prev->pos.y + p.pos.y) * (p.pos.x - prev->pos.x);
      prev = &p;
    }
    return area * 0.5f;
  };
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  std::vector<Position> ring;
  // Float addition is not associative, so a version that regroups the terms, for instance by
  // adding two edges at a time, would differ in the low bits. Growing the ring from 1 to 9 points
  // covers a lone point, whose single edge has no width, and leftovers after pairs.
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    ring.push_back({std::cos(0.7f * static_cast<float>(n)) * 1000.3f + 0.1f * static_cast<float>(n),
                    std::sin(0.7f * static_cast<float>(n)) * 999.7f});
    const std::vector<Point> pts = points(ring);
    EXPECT_EQ(bits(PathCache::polygon_area(pts)), bits(sequential(pts)));
  }
}

TEST(PathCacheTest, DirectionsLengthsAndBounds) {
  Path p;
  p.move_to(0, 0);
  p.line_to(3, 4);
  p.line_to(3, 0);
  // The transform is applied before anything is measured: the translation leaves lengths and
  // directions as they are but moves the bounds from 0..3 and 0..4 to 1..4 and 1..5.
  const PathCache c = flatten(p, Transform2D::translation(1, 1));
  ASSERT_EQ(c.points.size(), 3u);
  EXPECT_FLOAT_EQ(c.points[0].len, 5);
  EXPECT_FLOAT_EQ(c.points[0].dpos.x, 0.6f);
  EXPECT_FLOAT_EQ(c.points[0].dpos.y, 0.8f);
  EXPECT_FLOAT_EQ(c.points[2].len, 3);  // the last point looks back to the first
  EXPECT_FLOAT_EQ(c.points[2].dpos.x, -1);
  EXPECT_EQ(c.bounds, (Bounds{1, 1, 4, 5}));
}

// The bounds finalize widens must be what Bounds::add gives for every kept
// point in order, and each direction and length what segment_length gives
// toward the next point, bit for bit: signed zeros, NaN and infinite
// coordinates included. Only a bound at zero may differ in its sign: fmin
// and fmax leave which of an equal -0 and +0 they keep to the library, and
// the compiler may pass the two in either order.
TEST(PathCacheTest, FinalizeBoundsAndDirectionsMatchThePlainRules) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<std::vector<Position>> contours;
  };
  // In the case with differences beyond float, 3e38 - (-3e38) is 6e38, above the largest float of
  // about 3.4e38, so the difference and the length become infinite and their quotient NaN. The
  // signed zero cases place -0 and +0 in both orders, since their bit patterns differ though they
  // compare equal.
  const Case cases[] = {
      {"plain", {{{1, 2}, {5, -3}, {-4, 7}}}},
      {"zero then negative zero",
       {{{0, 0}, {-0.0f, -0.0f}, {3, 0}, {-0.0f, 4}, {0, -0.0f}, {2, 5}}}},
      {"negative zero then zero",
       {{{-0.0f, -0.0f}, {0, 0}, {-0.0f, 3}, {4, 0}, {-0.0f, -0.0f}, {6, 2}}}},
      {"only negative zeros", {{{-0.0f, -0.0f}, {-0.0f, 5}, {-0.0f, -0.0f}, {5, -0.0f}}}},
      {"a NaN coordinate", {{{0, 0}, {kNaN, 1}, {2, 2}, {3, 0}}}},
      {"a NaN point", {{{1, 1}, {kNaN, kNaN}, {2, 3}}}},
      {"an infinite coordinate", {{{1, 1}, {kInf, 2}, {3, 3}}}},
      {"differences beyond float", {{{-3e38f, 1}, {3e38f, -3e38f}, {0, 3e38f}}}},
      {"a second contour at zero", {{{1, 1}, {4, 1}, {4, 4}}, {{0, -0.0f}, {-0.0f, 2}, {2, 0}}}},
      {"a short contour dropped", {{{7, 7}}, {{1, 1}, {2, 3}, {3, 1}}}},
      // hypot(inf, NaN) is inf where the plain square root gives NaN.
      {"an infinite and a NaN difference", {{{0, 0}, {kInf, kNaN}, {1, 2}}}},
  };
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathCache cache;
    for (const std::vector<Position>& contour : c.contours) {
      cache.add_contour();
      for (const Position& q : contour) cache.add_point(q.x, q.y, 0, PointFlags::Corner, kDist);
    }
    // Lengths, directions and bounds are filled in here and not by add_point, so it has to run
    // before any of them is read.
    cache.finalize(kDist);
    // Computed from the contours that are left after finalize. Points of a dropped contour, such
    // as the lone (7, 7), must therefore not have widened the cache's bounds.
    Bounds expected;
    for (const Contour& contour : cache.contours) {
      for (const Point& q : cache.contour_points(contour)) expected.add(q.pos.x, q.pos.y);
    }
    const auto bound_bits = [&bits](float f) { return f == 0 ? 0u : bits(f); };
    EXPECT_EQ(bound_bits(cache.bounds.minx), bound_bits(expected.minx));
    EXPECT_EQ(bound_bits(cache.bounds.miny), bound_bits(expected.miny));
    EXPECT_EQ(bound_bits(cache.bounds.maxx), bound_bits(expected.maxx));
    EXPECT_EQ(bound_bits(cache.bounds.maxy), bound_bits(expected.maxy));
    for (const Contour& contour : cache.contours) {
      const auto pts = cache.contour_points(contour);
      for (std::size_t i = 0; i < pts.size(); ++i) {
        SCOPED_TRACE(i);
        // The index wraps round, so the last point is measured toward the first even in a contour
        // that is not closed.
        const Position next = pts[(i + 1) % pts.size()].pos;
        Vector d{next.x - pts[i].pos.x, next.y - pts[i].pos.y};
        const float len = segment_length(d.x, d.y);
        // A segment of 1e-6 or less keeps its raw difference as direction, which avoids dividing
        // by zero. A NaN length fails the comparison as well and leaves the difference undivided.
        if (len > 1e-6f) d = {d.x / len, d.y / len};
        EXPECT_EQ(bits(pts[i].len), bits(len));
        EXPECT_EQ(bits(pts[i].dpos.x), bits(d.x));
        EXPECT_EQ(bits(pts[i].dpos.y), bits(d.y));
      }
    }
  }
}

TEST(PathCacheTest, BezierFlattening) {
  {
    // Both controls are at distance 0 from the chord, so the flatness test passes before any split
    // and the curve acts as a line.
    SCOPED_TRACE("control points on the chord add only the end point");
    Path p;
    p.move_to(0, 0);
    p.bezier_to(3, 0, 6, 0, 9, 0);
    const PathCache c = flatten(p);
    EXPECT_EQ(positions(c), (std::vector<Position>{{0, 0}, {9, 0}}));
    EXPECT_EQ(c.points[1].flags, PointFlags::Corner);
  }
  {
    // The chord has length 0, and the flatness test is a strict comparison: 0 < 0 is false. The
    // curve is halved down to the deepest level and no end point is ever added, which leaves the
    // two points from before.
    SCOPED_TRACE("coincident points never flatten and add nothing");
    Path p;
    p.move_to(0, 0);
    p.line_to(5, 5);
    p.bezier_to(5, 5, 5, 5, 5, 5);
    EXPECT_EQ(flatten(p).points.size(), 2u);
  }
  {
    // No sum of squares is below 0, so no piece counts as flat. Even the curve's end at (30, 0) is
    // missing: an end point is added by a flat piece and by nothing else.
    SCOPED_TRACE("zero tolerance halves to the limit and adds nothing");
    Path p;
    p.move_to(0, 0);
    p.line_to(5, 0);
    p.bezier_to(10, 10, 20, 10, 30, 0);
    EXPECT_EQ(flatten(p, Transform2D::identity(), 0).points.size(), 2u);
  }
  {
    SCOPED_TRACE("a curve flattens within the tolerance, inner points unflagged");
    Path p;
    p.move_to(0, 0);
    p.bezier_to(0, 100, 100, 100, 100, 0);
    const PathCache c = flatten(p);
    ASSERT_GT(c.points.size(), 8u);
    // Skips the first and last points, which come from the path itself. Points made by splitting
    // lie on a smooth curve and must not be treated as corners.
    for (std::size_t i = 1; i + 1 < c.points.size(); ++i) {
      EXPECT_EQ(c.points[i].flags, PointFlags::None);
    }
    EXPECT_EQ(c.points.back().flags, PointFlags::Corner);
    // At t = 1/2 the controls weigh 3/8 each, so y is 0.375 * 100 + 0.375 * 100 = 75. The margin
    // allows for the flattening.
    EXPECT_NEAR(c.bounds.maxy, 75, 0.3f);  // the curve's peak is at y = 75
  }
  {
    // Start and end coincide, so the first flatness test is again 0 < 0 and forces a split. The
    // halves meet at (0, 75) and have chords of real length, so they flatten normally.
    SCOPED_TRACE("a loop back to its start is split");
    Path p;
    p.move_to(0, 0);
    p.bezier_to(100, 100, -100, 100, 0, 0);
    EXPECT_GT(flatten(p, Transform2D::identity(), kTess, kDist).points.size(), 4u);
  }
}

// Each split point is the midpoint of two float points, rounded to float
// before the next split uses it. Keeping the unrounded double midpoints
// between levels (as GCC 12's SLP vectorizer did at -O2 with the midpoint
// computed in double) moves the curve's middle point by an ulp: x is
// 0x1.599998p-1 rounded at each level and 0x1.59999ap-1 unrounded.
TEST(PathCacheTest, CurveSplitPointsAreRoundedAtEachLevel) {
  Path p;
  p.move_to(0, 0);
  p.bezier_to(0, 3, 0.7f, 3, 3.3f, 0);
  const std::vector<Position> points = positions(flatten(p));
  ASSERT_GT(points.size(), 2u);
  const Position middle{0x1.599998p-1f, 2.25f};
  // Exactly once, because each flat piece adds its end and not its start: the middle is the end of
  // the first half and the unadded start of the second.
  EXPECT_EQ(std::count(points.begin(), points.end(), middle), 1)
      << "no point at the curve's middle (" << middle.x << ", " << middle.y << ")";
}

// The halving by the rule, written plainly: each midpoint rounded to float
// (kept out of line, so that no optimization merges the rounding away), the
// end point added when the controls lie within the tolerance of the chord,
// nothing beyond level 10, points closer than dist_tol merged.
[[gnu::noinline]] float reference_midpoint(float a, float b) {
  // The double sum of two finite floats cannot overflow, so huge controls still get a finite
  // midpoint.
  return static_cast<float>((static_cast<double>(a) + static_cast<double>(b)) / 2.0);
}

// Appends the points of one cubic to out, which must already hold the start point, since back() is
// read for merging and the start is never added. Flags go to the curve's end alone.
void reference_halving(std::vector<Point>& out, std::array<Position, 4> p, int level,
                       PointFlags flags, float tess, float dist) {
  // Gives up on the piece without adding its end point. Starting from level 0 there are at most
  // 2^10 = 1024 pieces at the deepest level.
  if (level > 10) return;
  const float dx = p[3].x - p[0].x;
  const float dy = p[3].y - p[0].y;
  // This cross product is the control's distance from the chord times the chord's length.
  // Comparing the squared sum with the tolerance times the squared length cancels the length, with
  // no root or division.
  const float d2 = std::fabs((p[1].x - p[3].x) * dy - (p[1].y - p[3].y) * dx);
  const float d3 = std::fabs((p[2].x - p[3].x) * dy - (p[2].y - p[3].y) * dx);
  // Strict, so a chord of length 0 or a tolerance of 0 never passes. With a NaN coordinate the
  // comparison is false too, and the level limit is what ends the recursion.
  if ((d2 + d3) * (d2 + d3) < tess * (dx * dx + dy * dy)) {
    const float mx = p[3].x - out.back().pos.x;
    const float my = p[3].y - out.back().pos.y;
    if (mx * mx + my * my < dist * dist) {
      // The existing point stays where it is and takes over the flags, so a corner at the curve's
      // end survives a merge.
      out.back().flags = out.back().flags | flags;
    } else {
      Point q;
      q.pos = p[3];
      q.flags = flags;
      out.push_back(q);
    }
    return;
  }
  const auto mid = [](Position a, Position b) {
    return Position{reference_midpoint(a.x, b.x), reference_midpoint(a.y, b.y)};
  };
  const Position p12 = mid(p[0], p[1]), p23 = mid(p[1], p[2]), p34 = mid(p[2], p[3]);
  const Position p123 = mid(p12, p23), p234 = mid(p23, p34);
  const Position p1234 = mid(p123, p234);
  // The first half ends inside the curve, so it carries no flags; the second ends at the curve's
  // end and takes the caller's. The order matters as well: points are appended in curve order, and
  // merging compares with the last one appended.
  reference_halving(out, {p[0], p12, p123, p1234}, level + 1, PointFlags::None, tess, dist);
  reference_halving(out, {p1234, p234, p34, p[3]}, level + 1, flags, tess, dist);
}

// The plane flattening (points at depth 0, halved without recursion) gives
// the points of the rule, bit for bit, whatever the depth the halves reach.
TEST(PathCacheTest, PlaneFlatteningMatchesTheHalvingRule) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::array<Position, 4> p;
    float tess;
    float dist;
    int level;
  };
  // Starting at level 6 leaves four halvings, so at most 2^4 = 16 pieces. The last two cases have
  // start and end together, so they must split, and their equal controls sum past the float range:
  // two times 2^127 is 2^128, yet the midpoint is 2^127 again.
  const Case cases[] = {
      {"quarter circle", {{{10, 0}, {10, 5.5f}, {5.5f, 10}, {0, 10}}}, kTess, kDist, 0},
      {"s curve", {{{-12, 0}, {-4, -10}, {4, 10}, {12, 0}}}, kTess, kDist, 0},
      {"loop back to the start", {{{0, 0}, {100, 100}, {-100, 100}, {0, 0}}}, kTess, kDist, 0},
      {"fine tolerance, some halves past the deepest level",
       {{{0, 0}, {0, 300}, {300, 300}, {300, 0}}},
       1e-7f,
       kDist,
       0},
      {"no tolerance adds nothing", {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}}, 0, kDist, 0},
      {"points merged by a wide distance", {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}}, 0.01f, 2, 0},
      {"starting below the top level", {{{0, 0}, {0, 50}, {50, 50}, {50, 0}}}, kTess, kDist, 6},
      {"midpoints that round",
       {{{1000.3f, 500.7f}, {1012.1f, 480.2f}, {1040.9f, 530.3f}, {1060.1f, 499.9f}}},
       1e-3f,
       kDist,
       0},
      {"far from the origin",
       {{{1e7f, 1e7f}, {1e7f, 1e7f + 64}, {1e7f + 64, 1e7f}, {1e7f, 0}}},
       kTess,
       kDist,
       0},
      {"a NaN control", {{{0, 0}, {kNaN, 1}, {2, 2}, {3, 0}}}, kTess, kDist, 0},
      // Controls whose sums overflow float: the halved sum would be infinite.
      {"controls near the largest float",
       {{{0, 0}, {3e38f, 0}, {3e38f, 0}, {0, 0}}},
       kTess,
       kDist,
       0},
      {"controls at 2^127", {{{0, 0}, {0, -0x1p127f}, {0, -0x1p127f}, {0, 0}}}, kTess, kDist, 0},
  };
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathCache cache;
    cache.add_contour();
    // The start is added by hand because tesselate_bezier appends end points only; the expected
    // list below begins with the same point and flag.
    cache.add_point(c.p[0].x, c.p[0].y, 0, PointFlags::Corner, c.dist);
    cache.tesselate_bezier({c.p[0].x, c.p[0].y, 0}, {c.p[1].x, c.p[1].y, 0},
                           {c.p[2].x, c.p[2].y, 0}, {c.p[3].x, c.p[3].y, 0}, c.level,
                           PointFlags::Corner, c.tess, c.dist, 0);
    std::vector<Point> expected(1);
    expected[0].pos = c.p[0];
    expected[0].flags = PointFlags::Corner;
    reference_halving(expected, c.p, c.level, PointFlags::Corner, c.tess, c.dist);

    ASSERT_EQ(cache.points.size(), expected.size());
    // Besides storing points, flattening must extend the current contour's range, or the new
    // points would belong to no contour.
    EXPECT_EQ(cache.contours[0].point_range, (PointRange{0, expected.size()}));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(bits(cache.points[i].pos.x), bits(expected[i].pos.x));
      EXPECT_EQ(bits(cache.points[i].pos.y), bits(expected[i].pos.y));
      EXPECT_EQ(cache.points[i].flags, expected[i].flags);
    }
  }
}

// A contour without points has nothing to merge with: the first end is added
// even where an earlier contour's last point lies, at the origin included.
TEST(PathCacheTest, FlatteningIntoAnEmptyContourAddsItsFirstPoint) {
  struct Case {
    const char* name;
    bool earlier_contour;
  };
  for (const Case c : {Case{"first contour", false}, Case{"after a contour ending there", true}}) {
    SCOPED_TRACE(c.name);
    PathCache cache;
    if (c.earlier_contour) {
      cache.add_contour();
      cache.add_point(3, 3, 0, PointFlags::Corner, kDist);
      // Places the shared array's last point exactly where the curve will end. Merging with it
      // would leave the new contour empty and put the flags on a point of the earlier one.
      cache.add_point(0, 0, 0, PointFlags::Corner, kDist);
    }
    const std::size_t before = cache.points.size();
    cache.add_contour();
    // A straight cubic: flat at once, its end the only point.
    cache.tesselate_bezier({6, 6, 0}, {4, 4, 0}, {2, 2, 0}, {0, 0, 0}, 0, PointFlags::Corner, kTess,
                           kDist, 0);
    ASSERT_EQ(cache.points.size(), before + 1);
    // The range starts at the array's size before the curve, so it overlaps no earlier contour.
    EXPECT_EQ(cache.contours.back().point_range, (PointRange{before, before + 1}));
    EXPECT_EQ(cache.points.back().pos, (Position{0, 0}));
    EXPECT_EQ(cache.points.back().flags, PointFlags::Corner);
  }
}

// Seen in x and y the controls lie on the chord from 0 to 3, so with weight 0 the curve is one
// line. With weight 1 their z of 10 counts as distance from the chord and the curve is split.
TEST(PathCacheTest, DepthScaleWeighsZDifferences) {
  const std::vector<Verb3> verbs{
      {PackedVerb::MoveTo, {Point3{0, 0, 0}, {}, {}}},
      {PackedVerb::BezierTo, {Point3{1, 0, 10}, Point3{2, 0, 10}, Point3{3, 0, 0}}},
  };
  EXPECT_EQ(PathCache::new_3d(verbs, Transform2D::identity(), kTess, kDist, 0).points.size(), 2u);
  EXPECT_GT(PathCache::new_3d(verbs, Transform2D::identity(), kTess, kDist, 1).points.size(), 2u);
}

// A contour with a coordinate beyond kMaxCoordinate (after the transform)
// or one that is not finite is dropped; the others stay, with bounds of
// their own points.
TEST(PathCacheTest, ContoursTooLargeToRasteriseAreDropped) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float x, y, size;  // a second square beside the unit square at (1, 1)
    float scale;       // of the transform
    std::size_t contours;
  };
  // The limit itself is allowed: kMaxCoordinate - 2 plus a size of 2 ends right on it. NaN needs
  // care, as every ordering comparison with it is false and a plain test for being too large would
  // let it through. A scale of 1e25 also enlarges the unit square, so no contour is left.
  const Case cases[] = {
      {"an ordinary square stays", 5, 5, 2, 1, 2},
      {"a square of 1e30", 5, 5, 1e30f, 1, 1},
      {"a square at -1e20", -1e20f, 5, 2, 1, 1},
      {"a NaN corner", kNaN, 5, 2, 1, 1},
      {"an infinite corner", kInf, 5, 2, 1, 1},
      {"exactly at the limit stays", kMaxCoordinate - 2, 5, 2, 1, 2},
      {"just past the limit", kMaxCoordinate, 5, 4, 1, 1},
      {"made huge by the transform", 5, 5, 2, 1e25f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path path;
    path.rect(1, 1, 1, 1);
    path.rect(c.x, c.y, c.size, c.size);
    const PathCache cache = flatten(path, Transform2D::scaling(c.scale, c.scale));
    ASSERT_EQ(cache.contours.size(), c.contours);
    if (c.contours == 1) {
      // These are the unit square's own corners, so the dropped square has left no trace in the
      // bounds.
      EXPECT_EQ(cache.bounds, (Bounds{1, 1, 2, 2}));
    } else if (c.contours == 0) {
      EXPECT_EQ(cache.bounds, Bounds{});
    }
  }
}

TEST(PathCacheTest, FlattenedSkipsTheFinishingStep) {
  const std::vector<Verb> verbs{{PackedVerb::MoveTo, {Position{0, 0}, {}, {}}},
                                {PackedVerb::LineTo, {Position{4, 0}, {}, {}}},
                                {PackedVerb::LineTo, {Position{0, 0.001f}, {}, {}}}};
  // The last point is 0.001 from the first, so the finishing step would drop it and close the
  // contour. Here all three points stay, lengths are still 0 and the bounds still empty, so a
  // caller cannot rely on any of these after flattened().
  const PathCache c = PathCache::flattened(verbs, Transform2D::identity(), kTess, kDist, 0);
  ASSERT_EQ(c.points.size(), 3u);
  EXPECT_FALSE(c.contours[0].closed);
  EXPECT_EQ(c.points[0].len, 0);
  EXPECT_EQ(c.bounds, Bounds{});
}

TEST(PathCacheTest, ContainsPoint) {
  Path ring;  // outer square 0..10, inner square 3..7
  ring.rect(0, 0, 10, 10);
  ring.rect(3, 3, 4, 4);
  Path bowtie;  // self-intersecting: both lobes are inside under both rules
  bowtie.move_to(0, 0);
  bowtie.line_to(10, 10);
  bowtie.line_to(10, 0);
  bowtie.line_to(0, 10);
  bowtie.close();
  Path overlap;  // one contour winding twice around (4, 5)
  overlap.move_to(0, 0);
  overlap.line_to(0, 10);
  overlap.line_to(10, 10);
  overlap.line_to(10, 0);
  overlap.line_to(2, 0);
  overlap.line_to(2, 8);
  overlap.line_to(8, 8);
  overlap.line_to(8, 2);
  overlap.line_to(0, 2);
  overlap.close();

  struct Case {
    const char* name;
    const Path* path;
    float x, y;
    bool nonzero, evenodd;
  };
  // Crossings are not added up across contours: (5, 5) lies in both squares of the ring, which
  // would be an even count, and is still inside under even-odd. Within one contour they are. From
  // (4, 5) a ray to the right meets the edges at x = 8 and x = 10, both running the same way, so
  // the winding is 2: not zero, but even.
  for (const Case& c : {
           Case{"ring body", &ring, 1, 5, true, true},
           Case{"ring hole still counts", &ring, 5, 5, true, true},
           Case{"outside the bounds", &ring, 11, 5, false, false},
           Case{"NaN", &ring, NAN, 5, false, false},
           Case{"bowtie lobe", &bowtie, 8, 5, true, true},
           Case{"bowtie gap", &bowtie, 5, 8, false, false},
           Case{"double winding", &overlap, 5, 1, true, true},
           Case{"twice wound area", &overlap, 4, 5, true, false},
       }) {
    SCOPED_TRACE(c.name);
    const PathCache cache = flatten(*c.path);
    EXPECT_EQ(cache.contains_point(c.x, c.y, FillRule::NonZero), c.nonzero);
    EXPECT_EQ(cache.contains_point(c.x, c.y, FillRule::EvenOdd), c.evenodd);
  }
}

TEST(PathCacheTest, PathFillIsRect) {
  auto with_fill = [](std::vector<Vertex> fill) {
    PathCache c;
    c.contours.emplace_back().fill = std::move(fill);
    return c;
  };
  // Corners of one rectangle, named by their place in the six-vertex list of two triangles; places
  // 3 and 4 repeat v0 and v2.
  const Vertex v0 = Vertex::make(1, 2, 0.5f, 1), v1 = Vertex::make(1, 7, 0.5f, 1),
               v2 = Vertex::make(9, 7, 0.5f, 1), v5 = Vertex::make(9, 2, 0.5f, 1);
  // Opposite corners give the result: origin (1, 2), width 9 - 1 = 8, height 7 - 2 = 5. The first
  // edge, v0 to v1, has to be vertical.
  EXPECT_EQ(with_fill({v0, v1, v2, v0, v2, v5}).path_fill_is_rect(), (Rect{1, 2, 8, 5}));
  // Starting with a horizontal edge is not detected.
  EXPECT_EQ(with_fill({v0, v5, v2, v0, v2, v1}).path_fill_is_rect(), std::nullopt);
  // Texture coordinates are compared too.
  Vertex other = v0;
  other.u = 0;
  EXPECT_EQ(with_fill({v0, v1, v2, other, v2, v5}).path_fill_is_rect(), std::nullopt);
  EXPECT_EQ(with_fill({v0, v1, v2}).path_fill_is_rect(), std::nullopt);
  PathCache two = with_fill({v0, v1, v2, v0, v2, v5});
  // A second contour rules out the shortcut even though its fill is empty.
  two.contours.emplace_back();
  EXPECT_EQ(two.path_fill_is_rect(), std::nullopt);
}

TEST(PathCacheTest, TransformIntoAndTranslate) {
  Path p;
  p.rect(0, 0, 10, 10);
  p.set_solidity(Solidity::Solid);
  const PathCache source = flatten(p);
  PathCache out;
  out.contours.resize(3);  // cut to the source's count
  // Bounds and lengths have to describe the transformed points: the side of 10 becomes 20. The
  // solidity is carried over from the source.
  source.transform_into(Transform2D::scaling(2, 2), kDist, out);
  ASSERT_EQ(out.contours.size(), 1u);
  EXPECT_EQ(out.contours[0].solidity, Solidity::Solid);
  EXPECT_EQ(out.bounds, (Bounds{0, 0, 20, 20}));
  EXPECT_FLOAT_EQ(out.points[0].len, 20);

  PathCache moved = source;
  moved.contours[0].fill.push_back(Vertex::make(1, 1, 0, 0));
  // Moves points, bounds and fill vertices already built by the same offset, so the fill need not
  // be expanded again.
  moved.translate(5, -1);
  EXPECT_EQ(moved.bounds, (Bounds{5, -1, 15, 9}));
  EXPECT_EQ(moved.points[0].pos, (Position{source.points[0].pos.x + 5, source.points[0].pos.y - 1}));
  EXPECT_EQ(moved.contours[0].fill[0].x, 6);
}

TEST(PathCacheTest, PointPairsStartWithLastAndFirst) {
  Path p;
  p.move_to(0, 0);
  p.line_to(1, 0);
  p.line_to(1, 1);
  const PathCache c = flatten(p);
  // Each pair is an edge from the previous point to the current one, with the closing edge first.
  // Three points therefore give three pairs, and there is no special case for the wrap at the end.
  PointPairsIter it(c.contour_points(c.contours[0]));
  auto first = it.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first.pos, (Position{1, 1}));
  EXPECT_EQ(first->second.pos, (Position{0, 0}));
  EXPECT_TRUE(it.next());
  EXPECT_TRUE(it.next());
  EXPECT_FALSE(it.next());
  // An empty span has no last point to start from, so the iterator must end at once.
  PointPairsIter none({});
  EXPECT_FALSE(none.next());
}

}  // namespace
// The inline length must give the C library's hypot bit for bit, or the
// flattenings would change.
TEST(SegmentLengthTest, MatchesHypot) {
  struct Case {
    const char* name;
    float dx, dy;
  };
  // For 3e38 and 3e38 the true length is about 4.2e38, beyond float, so the answer is infinity.
  // The subnormal and tiny pairs have squares that would vanish in float arithmetic. An infinite
  // part wins over a NaN one, as hypot requires.
  const Case cases[] = {{"3-4-5", 3, 4},
                        {"negative", -3, -4},
                        {"zero", 0, 0},
                        {"negative zero", -0.0f, 0},
                        {"subnormal", 1e-45f, 3e-45f},
                        {"tiny", 1e-30f, 2e-30f},
                        {"huge", 3e38f, 3e38f},
                        {"uneven", 1e20f, 1e-20f},
                        {"infinite", INFINITY, NAN},
                        {"NaN", NAN, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const float want = std::hypot(k.dx, k.dy);
    const float got = segment_length(k.dx, k.dy);
    // A NaN has many bit patterns, so just being NaN is compared here.
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want));
    }
  }
  EXPECT_EQ(segment_length(3, 4), 5.0f);
  // A sweep over many magnitudes and directions.
  std::uint32_t state = 12345;
  // The top 24 bits of the state divided by 2^24 give an exact float in [0, 1). The exponents run
  // from -30 to 29 and from -8 to 8; as 60 and 17 share no factor, every combination occurs. The
  // fixed seed repeats the same sequence on each run.
  for (int i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    const float a = std::ldexp(static_cast<float>(state >> 8) / 16777216.0f, (i % 60) - 30);
    state = state * 1664525u + 1013904223u;
    const float b = std::ldexp(static_cast<float>(state >> 8) / 16777216.0f, (i % 17) - 8);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(segment_length(a, -b)),
              std::bit_cast<std::uint32_t>(std::hypot(a, -b)))
        << a << ", " << b;
  }
}

// The float midpoint must give the double one rounded to float, bit for
// bit, from subnormals to sums that overflow float.
TEST(MidpointTest, MatchesTheDoubleMidpoint) {
  const auto reference = [](float a, float b) {
    return static_cast<float>((static_cast<double>(a) + static_cast<double>(b)) / 2.0);
  };
  const float max = std::numeric_limits<float>::max();
  const float tiny = std::numeric_limits<float>::denorm_min();
  struct Case {
    const char* name;
    float a, b;
  };
  // Half of the smallest subnormal is a tie between 0 and 1 unit and goes to the even 0; half of 3
  // units, 1.5, goes to 2. The largest float is 2^128 - 2^104, so adding 2^104 gives exactly
  // 2^128, which overflows although the midpoint 2^127 is an ordinary float.
  const Case cases[] = {{"halves", 1, 2},
                        {"signed zeros", -0.0f, -0.0f},
                        {"opposite zeros", -0.0f, 0.0f},
                        {"opposite values", -3.5f, 3.5f},
                        {"smallest subnormal, tie to zero", tiny, 0},
                        {"odd subnormal, tie to even", 3 * tiny, 0},
                        {"subnormal and normal", tiny, std::numeric_limits<float>::min()},
                        {"inexact sum", 1, 0x1.8p-24f},
                        {"far apart", 1e30f, 1e-30f},
                        {"largest", max, max},
                        {"largest, negative", -max, -max},
                        {"sum overflows by one ulp", max, 0x1p104f},
                        {"largest and a small value", max, 1e-30f},
                        {"opposite largest", max, -max},
                        {"infinite", INFINITY, 1},
                        {"infinities", INFINITY, -INFINITY},
                        {"NaN", NAN, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const float want = reference(k.a, k.b);
    // Both argument orders must agree, so a version that halves one operand before adding cannot
    // favour either side.
    for (const float got : {midpoint(k.a, k.b), midpoint(k.b, k.a)}) {
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want));
      }
    }
  }
  // A sweep over random bit patterns, and over pairs of nearby magnitudes
  // whose sums round.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  // Advances the shared state and returns its upper half, since the low bits of such a generator
  // repeat with short periods.
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 32);
  };
  for (int i = 0; i < 200000; ++i) {
    const float a = std::bit_cast<float>(next());
    // Two independent patterns often have exponents so far apart that the smaller value hardly
    // matters. Odd rounds therefore scale a by a power of two from 2^-32 to 2^31 and pick a sign,
    // which brings rounding, cancellation and overflow into play. Raw patterns also include NaN
    // and infinities.
    const float b = i % 2 == 0 ? std::bit_cast<float>(next())
                               : std::ldexp(a, static_cast<int>(next() % 64) - 32) *
                                     (next() % 2 == 0 ? 1.0f : -1.0f);
    const float want = reference(a, b);
    const float got = midpoint(a, b);
    if (std::isnan(want)) {
      ASSERT_TRUE(std::isnan(got)) << a << ", " << b;
    } else {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
          << std::hexfloat << a << ", " << b;
    }
  }
}

}  // namespace vellumine::path::cache
