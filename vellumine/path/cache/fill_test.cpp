/*
 * Each test builds a small path, flattens it with `flat`, expands the resulting cache and compares
 * flags, convexity or vertices with values worked out by hand. Expansions overwrite the joins and
 * the contours' lists, so a test can expand one cache repeatedly, and each check refers to the
 * latest call. The last tests call the join and strip helpers directly, then use the contours'
 * lists as the reference for the expansion that writes into one vertex list.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "vellumine/path.hpp"
#include "vellumine/path/cache.hpp"

namespace vellumine::path::cache {
namespace {

// The reference comes from the path, so each test keeps its path in a named variable for as long
// as it uses the cache.
PathCache& flat(const Path& p) { return p.cache(Transform2D::identity(), 0.25f, 0.01f); }

// Needs at least one point, as pts[0] is read unchecked. Without a solidity the contour counts
// towards the area that decides whether a fringed fill reverses the points.
Path polygon(std::vector<Position> pts, std::optional<Solidity> solidity = std::nullopt) {
  Path p;
  p.move_to(pts[0].x, pts[0].y);
  for (std::size_t i = 1; i < pts.size(); ++i) p.line_to(pts[i].x, pts[i].y);
  p.close();
  if (solidity) p.set_solidity(*solidity);
  return p;
}

// Counter-clockwise on the screen (y down): positive area.
const std::vector<Position> kSquareCcw{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
// The same corners in the opposite order: the area is negative, so a fringe above 0 makes the
// expansion reverse the points for its duration.
const std::vector<Position> kSquareCw{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// Each step is two fifths of a turn (144 degrees), so five points join every second corner of a
// pentagon and the outline winds twice around the centre.
Path star() {
  std::vector<Position> pts;
  for (int i = 0; i < 5; ++i) {
    const float a = static_cast<float>(i * 2) * 2 * std::numbers::pi_v<float> / 5;
    pts.push_back({50 + 40 * std::sin(a), 50 + 40 * std::cos(a)});
  }
  return polygon(pts);
}

TEST(FillGeometryTest, SquareWithoutAntiAliasing) {
  const Path p = polygon(kSquareCw);
  PathCache& c = flat(p);
  c.expand_fill(0, LineJoin::Miter, 2.4f);
  // Four fan vertices give the triangles (0, 1, 2) and (0, 2, 3), so the last vertex is the fourth
  // point, (0, 10).
  ASSERT_EQ(c.contours[0].fill.size(), 6u);
  EXPECT_TRUE(c.contours[0].stroke.empty());
  EXPECT_EQ(c.contours[0].fill[0], (Vertex{0, 0, 0, 0.5f, 1}));
  EXPECT_EQ(c.contours[0].fill[5], (Vertex{0, 10, 0, 0.5f, 1}));
  // Clockwise without a winding: no left turns, so not convex.
  EXPECT_EQ(c.contours[0].convexity, Convexity::Concave);
  EXPECT_EQ(c.points[1].pos, (Position{10, 0}));  // never flipped
}

TEST(FillGeometryTest, ConvexityByWindingAndAntiAliasing) {
  struct Case {
    const char* name;
    std::vector<Position> pts;
    std::optional<Solidity> solidity;
    float fringe;
    Convexity expected;
  };
  // Reversal needs both a fringe and a contour without a solidity, so the hole stays concave even
  // with a fringe. The collinear points have no y direction at all: its sign changes 0 times
  // instead of the required 2.
  for (const Case& k : {
           Case{"ccw, no aa", kSquareCcw, std::nullopt, 0, Convexity::Convex},
           Case{"cw, no aa", kSquareCw, std::nullopt, 0, Convexity::Concave},
           Case{"cw, aa flips it", kSquareCw, std::nullopt, 1, Convexity::Convex},
           Case{"cw, solid", kSquareCw, Solidity::Solid, 0, Convexity::Convex},
           Case{"cw, solid, aa", kSquareCw, Solidity::Solid, 1, Convexity::Convex},
           Case{"ccw, hole", kSquareCcw, Solidity::Hole, 1, Convexity::Concave},
           Case{"collinear", {{0, 0}, {5, 0}, {10, 0}}, std::nullopt, 0, Convexity::Concave},
       }) {
    SCOPED_TRACE(k.name);
    const Path p = polygon(k.pts, k.solidity);
    PathCache& c = flat(p);
    c.expand_fill(k.fringe, LineJoin::Miter, 2.4f);
    EXPECT_EQ(c.contours[0].convexity, k.expected);
  }
  const Path s = star();
  PathCache& c = flat(s);
  c.expand_fill(1, LineJoin::Miter, 2.4f);
  EXPECT_EQ(c.contours[0].convexity, Convexity::Concave);  // turns one way, winds twice
  // The turns all agree, so the verdict rests on the direction signs: two windings change each
  // component's sign four times, not twice.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(has(c.points[i].flags, PointFlags::Left),
              has(c.points[0].flags, PointFlags::Left));
  }
}

TEST(FillGeometryTest, ClockwiseSquareIsInsetAndRestored) {
  const Path p = polygon(kSquareCw);
  PathCache& c = flat(p);
  // Copied by value, because the expansion reverses the points in place and then reverses them
  // back.
  const std::vector<Position> before{c.points[0].pos, c.points[1].pos, c.points[2].pos,
                                     c.points[3].pos};
  c.expand_fill(1, LineJoin::Miter, 2.4f);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(c.points[i].pos, before[i]);
  // The fan is the square inset by half a fringe.
  ASSERT_EQ(c.contours[0].fill.size(), 6u);
  // Checked by coordinate and not by index, since the fan is written while the points are
  // reversed. Without the reversal the offset would point outwards and give -0.5 and 10.5.
  for (const Vertex& v : c.contours[0].fill) {
    EXPECT_TRUE(std::fabs(v.x - 0.5f) < 1e-5f || std::fabs(v.x - 9.5f) < 1e-5f) << v.x;
    EXPECT_TRUE(std::fabs(v.y - 0.5f) < 1e-5f || std::fabs(v.y - 9.5f) < 1e-5f) << v.y;
  }
}

TEST(FillGeometryTest, ConvexFringeAlternatesInsetAndOutset) {
  const Path p = polygon(kSquareCcw);
  PathCache& c = flat(p);
  c.expand_fill(1, LineJoin::Miter, 2.4f);
  const auto& strip = c.contours[0].stroke;
  // Two vertices for each of the four mitered corners, then the closing pair that repeats the
  // first two positions.
  ASSERT_EQ(strip.size(), 4u * 2 + 2);
  // First point (0, 0): inset to (0.5, 0.5) with u 0.5, outset to (-0.5, -0.5) with u 1.
  EXPECT_NEAR(strip[0].x, 0.5f, 1e-5f);
  EXPECT_NEAR(strip[0].y, 0.5f, 1e-5f);
  EXPECT_EQ(strip[0].u, 0.5f);
  EXPECT_NEAR(strip[1].x, -0.5f, 1e-5f);
  EXPECT_EQ(strip[1].u, 1);
  EXPECT_EQ(strip[8].x, strip[0].x);  // closing copies
  EXPECT_EQ(strip[9].u, 1);
}

TEST(FillGeometryTest, TwoContoursUseTheWideFringe) {
  Path p = polygon(kSquareCcw);
  // A second contour rules out the convex case although both shapes are squares. The two areas are
  // equal in size, so their sum cannot be negative and the first contour keeps its order,
  // whichever way the rectangle winds.
  p.rect(20, 0, 10, 10);
  PathCache& c = flat(p);
  c.expand_fill(1, LineJoin::Miter, 2.4f);
  const auto& strip = c.contours[0].stroke;
  // lw = 1.5 fringes inside with u 0; rw = 0.5 outside with u 1.
  EXPECT_NEAR(strip[0].x, 1.5f, 1e-5f);
  EXPECT_EQ(strip[0].u, 0);
  EXPECT_NEAR(strip[1].x, -0.5f, 1e-5f);
}

TEST(FillGeometryTest, TwoPointContour) {
  Path p;
  p.move_to(0, 0);
  p.line_to(10, 0);
  PathCache& c = flat(p);
  c.expand_fill(0, LineJoin::Miter, 2.4f);
  // Without a fringe each point gives one fan vertex, and two vertices make no triangle.
  EXPECT_TRUE(c.contours[0].fill.empty());
  c.expand_fill(1, LineJoin::Miter, 2.4f);
  for (const Point& pt : c.contour_points(c.contours[0])) {
    EXPECT_TRUE(has(pt.flags, PointFlags::Bevel | PointFlags::InnerBevel));
    EXPECT_FALSE(has(pt.flags, PointFlags::Left));
  }
  // Two fan vertices per point: a quad, two triangles.
  EXPECT_EQ(c.contours[0].fill.size(), 6u);
}

TEST(FillGeometryTest, SharpCornerGetsBevel) {
  // A thin triangle: the tip turns by about 160 degrees.
  const Path p = polygon({{0, 0}, {0, 10}, {100, 5}});
  PathCache& c = flat(p);
  // A miter at the tip would reach about 20 half widths, against about 1.45 at points[1], so the
  // limit of 2.4 lies well between them.
  c.calculate_joins(1, LineJoin::Miter, 2.4f);
  EXPECT_TRUE(has(c.points[2].flags, PointFlags::Bevel));
  EXPECT_FALSE(has(c.points[1].flags, PointFlags::Bevel));
  c.calculate_joins(1, LineJoin::Round, 2.4f);
  EXPECT_TRUE(has(c.points[1].flags, PointFlags::Bevel));  // any corner under Round
}

TEST(FillGeometryTest, BevelJoinVertexCounts) {
  Point p;
  p.pos = {5, 5};
  p.dpos = {0, 1};
  p.dmpos = {0.7f, -0.7f};
  struct Case {
    const char* name;
    PointFlags flags;
    std::size_t count;
  };
  // Both sides write an opening and a closing pair. Between them a bevel adds 4 vertices (2 + 4 +
  // 2 = 8), and an inner bevel alone adds 6 that pass through the point itself (2 + 6 + 2 = 10).
  // Ten is also the room reserved for a join, so a larger count would overrun the scratch list.
  for (const Case& k : {Case{"left, bevel", PointFlags::Left | PointFlags::Bevel, 8},
                        Case{"left, inner only", PointFlags::Left | PointFlags::InnerBevel, 10},
                        Case{"right, bevel", PointFlags::Bevel, 8},
                        Case{"right, inner only", PointFlags::InnerBevel, 10}}) {
    SCOPED_TRACE(k.name);
    p.flags = k.flags;
    std::vector<Vertex> out;
    bevel_join(out, {1, 0}, p, 1, 1, 0, 1);
    EXPECT_EQ(out.size(), k.count);
  }
}

TEST(FillGeometryTest, ExtendStrip) {
  const std::vector<Vertex> strip{Vertex::make(9, 9, 0, 1), Vertex::make(8, 8, 0, 1)};
  struct Case {
    const char* name;
    std::size_t existing;
    std::size_t added;
  };
  // The joint repeats the last old vertex and the first new one, and the first new one again after
  // an odd length. The new strip thus starts at an even index (4 + 2 = 6, 5 + 3 = 8), which keeps
  // the winding of its triangles.
  for (const Case& k : {Case{"onto an empty list", 0, 2}, Case{"onto four", 4, 2 + 2},
                        Case{"onto five", 5, 3 + 2}}) {
    SCOPED_TRACE(k.name);
    std::vector<Vertex> list;
    for (std::size_t i = 0; i < k.existing; ++i) list.push_back(Vertex::make(float(i), 0, 0, 0));
    extend_strip(list, 0, strip);
    EXPECT_EQ(list.size(), k.existing + k.added);
    if (k.existing > 0) {
      EXPECT_EQ(list[k.existing], list[k.existing - 1]);  // repeated last vertex
      EXPECT_EQ(list[k.existing + 1], strip[0]);
    }
    EXPECT_EQ(list.back(), strip.back());
  }
  std::vector<Vertex> list(3);
  extend_strip(list, 3, strip);  // the current strip starts at the end: plain append
  EXPECT_EQ(list.size(), 5u);
}

// The canvas writes a flattening's first fill straight into its vertex list:
// the result must be the contours' triangles one after another, then their
// fringes joined into one strip, exactly as copied from the lists.
TEST(FillGeometryTest, FillIntoAListMatchesTheContoursLists) {
  Path ring;
  ring.circle(50, 50, 30);
  ring.circle(50, 50, 10);
  ring.set_solidity(Solidity::Hole);
  struct Case {
    const char* name;
    Path path;
    float fringe;
  };
  // Already in the list before the fill: it must survive, and the returned index must count it.
  const Vertex mark = Vertex::make(-1, -1, 0, 0);
  for (const Case& k : {Case{"clockwise square, reversed for the fringe", polygon(kSquareCw), 1},
                        Case{"concave star", star(), 1}, Case{"ring with a hole", ring, 1},
                        Case{"ring without a fringe", ring, 0}}) {
    SCOPED_TRACE(k.name);
    const Path copy = k.path;
    PathCache& lists = flat(k.path);
    lists.expand_fill(k.fringe, LineJoin::Miter, 2.4f);
    std::vector<Vertex> expected{mark};
    for (const Contour& c : lists.contours) expected.insert(expected.end(), c.fill.begin(), c.fill.end());
    const std::size_t strip_start = expected.size();
    // For the first strip the list ends at strip_start, so no joint links the fringe to the
    // triangles.
    for (const Contour& c : lists.contours) extend_strip(expected, strip_start, c.stroke);

    PathCache& direct = flat(copy);
    std::vector<Vertex> out{mark};
    EXPECT_EQ(direct.expand_fill_into(out, k.fringe, LineJoin::Miter, 2.4f), strip_start);
    EXPECT_EQ(out, expected);
    // Without a fringe no strip follows, and the list ends with the triangles.
    EXPECT_EQ(out.size() > strip_start, k.fringe > 0);
    // `expansion` describes what the contours' lists hold. Writing into `out` leaves those lists
    // empty, so it must stay unset, while `drawn` is set either way.
    EXPECT_FALSE(direct.expansion.has_value());
    EXPECT_TRUE(direct.drawn);
    for (const Contour& c : direct.contours) EXPECT_TRUE(c.fill.empty() && c.stroke.empty());
    // The points are restored after a reversed expansion, as with the lists.
    ASSERT_EQ(direct.points.size(), lists.points.size());
    for (std::size_t i = 0; i < direct.points.size(); ++i) {
      EXPECT_EQ(direct.points[i].pos, lists.points[i].pos);
    }
  }
}

}  // namespace
}  // namespace vellumine::path::cache
