// Marks, the polyline tracer and the sigil with its three front ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "wispweave/draw.hpp"
#include "wispweave/shape.hpp"
#include "wispweave/sigil.hpp"
#include "wispweave/space.hpp"

namespace wispweave {
namespace {

using shape::Mark;
using vellumine::path::PackedVerb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each sub-path opens with one MoveTo and each ellipse takes four BezierTo, so the tests count
// verbs to learn how many outlines a path holds.
std::size_t count_verbs(const vellumine::Path& path, PackedVerb kind) {
  return static_cast<std::size_t>(std::count(path.verbs().begin(), path.verbs().end(), kind));
}

// The vector starts with a stray point (9, 9), so each comparison also checks that Mark::outline
// drops old content. Centre (0, 0), size 1 and angle 0 leave the unit vertices unchanged.
std::vector<Point> outline(const Mark& mark) {
  std::vector<Point> out{{9, 9}};
  mark.outline({0, 0}, 1, 0, out);
  return out;
}

// The sizes are asserted first because the loop indexes both vectors by the expected length. A
// failed ASSERT leaves only this helper, so the calling test carries on with its next case.
void expect_points(const std::vector<Point>& expected, const std::vector<Point>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(expected[i].x, actual[i].x, 1e-6f);
    EXPECT_NEAR(expected[i].y, actual[i].y, 1e-6f);
  }
}

TEST(SigilTest, MarkOutlines) {
  // The vertex a third of a turn from the top is (sin 120, -cos 120) = (0.866, 0.5), with y
  // pointing down.
  const float s = std::sqrt(3.0f) / 2;
  const std::vector<Point> triangle{{0, -1}, {s, 0.5f}, {-s, 0.5f}};
  struct Case {
    const char* name;
    Mark mark;
    std::vector<Point> expected;
  };
  // Counts that are too low are raised: polygons of 0 or 2 sides become triangles, and stars of 0
  // or 1 points become two-pointed stars with four vertices. An inner radius of 3 is kept although
  // it passes the outer radius of 1.
  const Case cases[] = {
      {"polygon of 0 sides", Mark::polygon(0), triangle},
      {"polygon of 2 sides", Mark::polygon(2), triangle},
      {"polygon of 3 sides", Mark::polygon(3), triangle},
      {"square", Mark::polygon(4), {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}},
      {"star of 0 points", Mark::star(0, 0.4f), {{0, -1}, {0.4f, 0}, {0, 1}, {-0.4f, 0}}},
      {"star of 2 points", Mark::star(2, 0.4f), {{0, -1}, {0.4f, 0}, {0, 1}, {-0.4f, 0}}},
      {"star keeps an outsized inner radius", Mark::star(1, 3), {{0, -1}, {3, 0}, {0, 1}, {-3, 0}}},
      {"diamond", Mark::diamond(), {{0, -1}, {0.6f, 0}, {0, 1}, {-0.6f, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_points(c.expected, outline(c.mark));
  }
  // With 16 vertices clockwise from the top, index 4 is a quarter turn on, at (1, 0).
  EXPECT_EQ(outline(Mark::circle()).size(), 16u);
  EXPECT_NEAR(outline(Mark::circle())[4].x, 1, 1e-6f);
}

// The outline has four points per corner. The rounding is limited to 0..1, so -1 acts as 0 and 5
// as 1.
TEST(SigilTest, RoundedSquares) {
  // k is the square root of one half, which puts the corners (k, k) at distance 1 from the centre.
  const float k = 0.70710677f;
  std::vector<Point> square;
  // The corners run clockwise from the top right. With no rounding, the four points of a corner's
  // arc all fall on the corner itself, hence each is pushed four times.
  for (const Point corner : {Point{k, -k}, Point{k, k}, Point{-k, k}, Point{-k, -k}}) {
    for (int j = 0; j < 4; ++j) square.push_back(corner);
  }
  expect_points(square, outline(Mark::rounded_square(0)));
  expect_points(outline(Mark::rounded_square(0)), outline(Mark::rounded_square(-1)));
  expect_points(outline(Mark::rounded_square(1)), outline(Mark::rounded_square(5)));
  // At full rounding the four arcs join into a circle of radius k, half the square's side, so
  // every point is at distance k.
  const auto round = outline(Mark::rounded_square(1));
  ASSERT_EQ(round.size(), 16u);
  for (const Point p : round) EXPECT_NEAR(std::hypot(p.x, p.y), k, 1e-6f);
  EXPECT_NEAR(round[3].x, round[4].x, 1e-6f);  // the seam points doubled
}

TEST(SigilTest, MarkPlacement) {
  std::vector<Point> out;
  // The top point (0, -1) turns to (1, 0), is scaled by 2 and moved by (10, 10), which gives (12,
  // 10).
  Mark::diamond().outline({10, 10}, 2, std::numbers::pi_v<float> / 2, out);
  // A quarter turn clockwise on screen takes the top point to the right.
  EXPECT_NEAR(out[0].x, 12, 1e-5f);
  EXPECT_NEAR(out[0].y, 10, 1e-5f);

  vellumine::Path path;
  std::vector<Point> scratch;
  // A size of zero or below must leave the path empty; the counts further down rely on that.
  draw::append_mark(path, Mark::circle(), {0, 0}, 0, 0, scratch);
  draw::append_mark(path, Mark::polygon(5), {0, 0}, -1, 0, scratch);
  EXPECT_TRUE(path.is_empty());
  draw::append_mark(path, Mark::circle(), {3, 4}, 2, 1.3f, scratch);
  EXPECT_EQ(count_verbs(path, PackedVerb::BezierTo), 4u);  // one ellipse, whatever the angle
  draw::append_mark(path, Mark::star(5, 0.5f), {3, 4}, 2, 0, scratch);
  // The ellipse has 13 coordinates, one start plus three for each of its four curves; the
  // five-pointed star adds ten, an outer and an inner vertex per point.
  EXPECT_EQ(path.coords().size(), 13u + 10u);
}

TEST(SigilTest, TracePolylines) {
  const std::vector<Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  struct Case {
    const char* name;
    std::vector<Point> points;
    bool closed;
    float progress;
    bool result;
    std::vector<Point> expected;
  };
  // The closed square is 4 long, so half of it is two whole sides, ending at (1, 1). The open one
  // is 3 long, so a quarter is 0.75 along the first side. A line of no length still succeeds and
  // keeps both points.
  const Case cases[] = {
      {"one point", {{1, 1}}, false, 1, false, {}},
      {"no progress", square, false, 0, false, {}},
      {"NaN progress", square, false, kNaN, false, {}},
      {"half a closed square", square, true, 0.5f, true, {{0, 0}, {1, 0}, {1, 1}}},
      {"a quarter of the open square", square, false, 0.25f, true, {{0, 0}, {0.75f, 0}}},
      {"progress 2 is the whole", square, true, 2, true, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
      {"zero length", {{2, 2}, {2, 2}}, false, 0.5f, true, {{2, 2}, {2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stray point must be gone after a failed trace as well, since those cases expect an empty
    // vector.
    std::vector<Point> out{{7, 7}};
    EXPECT_EQ(shape::trace(c.points, c.closed, c.progress, out), c.result);
    expect_points(c.expected, out);
  }
}

TEST(SigilTest, PartVertices) {
  const sigil::Part& outer = sigil::PARTS[0];
  EXPECT_NEAR(outer.vertex(0).x, 0, 1e-6f);
  EXPECT_FLOAT_EQ(outer.vertex(0).y, -1);
  // Index 48 is a full turn computed without wrapping, so its sine is only close to 0 and needs a
  // tolerance.
  EXPECT_NEAR(outer.vertex(48).x, 0, 1e-6f);
  EXPECT_NEAR(outer.vertex(12).x, 1, 1e-6f);                        // a quarter turn clockwise
  // Index 4 of three points reduces to 1 before the lookup, so the two results are exactly equal.
  EXPECT_EQ(sigil::PARTS[2].vertex(4), sigil::PARTS[2].vertex(1));  // polylines wrap
  EXPECT_EQ((sigil::Part{sigil::Part::Kind::Polyline, 0, 0, false, {}}.vertex(3)), (Point{0, 0}));
  std::vector<Point> out;
  const sigil::Part no_sides{sigil::Part::Kind::Ring, 500, 0, false, {}};
  // A ring without sides still counts as traced, because the result depends on progress alone; its
  // output is the single top vertex.
  EXPECT_TRUE(no_sides.trace({1, 1}, 2, 1, out));
  EXPECT_EQ(out.size(), 1u);
  // The vector still holds the point from the trace above, so this also shows that a trace at
  // progress 0 empties it.
  EXPECT_FALSE(outer.trace({0, 0}, 1, 0, out));
  EXPECT_TRUE(out.empty());
}

TEST(SigilTest, SigilDrawsItselfIn) {
  struct Case {
    const char* name;
    float progress;
    std::size_t parts;  // sub-paths of the lines
    std::size_t nodes;  // node ellipses
  };
  // At 0.3 the line progress is 6 x 0.3 = 1.8, so the first part is whole and the second 80 %
  // drawn. The nodes stand at 1.2 x 0.3 - 0.2 = 0.16 and appear all seven together. At 0.1 that
  // value is negative, so there are none.
  const Case cases[] = {
      {"not started", 0, 0, 0},
      {"part of the outer ring", 0.1f, 1, 0},
      {"two parts and the nodes", 0.3f, 2, 7},
      {"complete", 1, 6, 7},
      {"beyond", 3, 6, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vellumine::Path lines, nodes;
    draw::append_sigil(lines, nodes, {{100, 100}, 50, 0, 0}, c.progress);
    EXPECT_EQ(count_verbs(lines, PackedVerb::MoveTo), c.parts);
    EXPECT_EQ(count_verbs(nodes, PackedVerb::MoveTo), c.nodes);
  }
  // At 0.1 the outer ring is 60 % traced: 28.8 of its 48 sides.
  vellumine::Path lines, nodes;
  draw::append_sigil(lines, nodes, {{0, 0}, 1, 0, 0}, 0.1f);
  // Vertices 0 to 28 make 29 points, and the cut 0.8 of the way along the next side makes 30.
  EXPECT_EQ(lines.coords().size(), 30u);
  const Point end = lines.coords().back();
  // Swapping the arguments measures the angle clockwise from the top. 60 % of a turn is 216
  // degrees, which atan2 reports as -144, so a full turn is added. The end lies on a straight side
  // rather than on the circle, hence the wider tolerance.
  EXPECT_NEAR(std::atan2(end.x, -end.y) + 2 * std::numbers::pi_v<float>,
              0.6f * 2 * std::numbers::pi_v<float>, 1e-3f);
  // At 1/6 the outer ring is complete and the nodes have no size yet.
  vellumine::Path ring, none;
  draw::append_sigil(ring, none, {{0, 0}, 1, 0, 0}, 1.0f / 6);
  // Vertices 0 to 48, the last repeating the first. The second ring has not begun, or it would add
  // points.
  EXPECT_EQ(ring.coords().size(), 49u);
  EXPECT_NEAR(sigil::node_progress(1.0f / 6), 0, 1e-6f);
  // Rounding may leave the node progress just above 0, which draws ellipses of almost no radius;
  // both outcomes pass.
  if (!none.is_empty()) {  // the first node's ellipse starts at (cx - r, cy) = (0, -1)
    EXPECT_NEAR(none.coords()[0].x, 0, 1e-6f);
    EXPECT_NEAR(none.coords()[0].y, -1, 1e-6f);
  }
}

TEST(SigilTest, BatchSigil) {
  draw::Batch batch = draw::Batch::make();
  batch.sigil({{0, 0}, 10, 0, 0}, 0);
  batch.sigil({{0, 0}, 10, 0, 0}, -1);
  EXPECT_TRUE(batch.glows.empty());
  EXPECT_EQ(batch.stroke_width, 0);
  batch.sigil({{5, 5}, 10, 0, 0}, 0.5f);
  ASSERT_EQ(batch.glows.size(), 1u);
  EXPECT_EQ(batch.glows[0].radius, 19);
  EXPECT_EQ(batch.glows[0].alpha, 0.5f);
  EXPECT_EQ(batch.stroke_width, 1);  // 0.57 raised to 1
  // 0.057 x 100 = 5.7 is above the stored 1, so the width grows. The smaller sigil that follows
  // needs only 1 and must not shrink it.
  batch.sigil({{5, 5}, 100, 0, 0}, 1);
  EXPECT_FLOAT_EQ(batch.stroke_width, 5.7f);
  batch.sigil({{5, 5}, 10, 0, 0}, 1);
  EXPECT_FLOAT_EQ(batch.stroke_width, 5.7f);  // only raised
  // The sigil's lines and nodes go into layers 2 and 3 alone; the other layers stay empty.
  for (std::size_t i = 0; i < draw::kLayerCount; ++i) {
    EXPECT_EQ(batch.layers[i].is_empty(), i != 2 && i != 3) << i;
  }
}

// A sigil larger than any target (above 2^24) or of NaN size adds nothing:
// no glow, no width, no lines or nodes; one of 2^24 is still drawn.
TEST(SigilTest, BatchSigilBeyondAnyTargetIsLeftOut) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Floats just above 2^24 are 2 apart, so 16777218 is the smallest size over the limit.
  for (const float size : {1e9f, 16777218.0f, std::numeric_limits<float>::infinity(), kNaN}) {
    SCOPED_TRACE(size);
    draw::Batch batch = draw::Batch::make();
    batch.sigil({{5, 5}, size, 0, 0}, 1);
    EXPECT_TRUE(batch.glows.empty());
    EXPECT_EQ(batch.stroke_width, 0);
    for (const auto& layer : batch.layers) EXPECT_TRUE(layer.is_empty());
  }
  draw::Batch batch = draw::Batch::make();
  batch.sigil({{5, 5}, 16777216.0f, 0, 0}, 1);
  EXPECT_EQ(batch.glows.size(), 1u);
  EXPECT_FLOAT_EQ(batch.stroke_width, 0.057f * 16777216.0f);
}

TEST(SigilTest, SpaceSigil) {
  std::vector<space::Piece> pieces;
  const space::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0};
  space::sigil(pieces, plane, 0);
  EXPECT_TRUE(pieces.empty());
  space::sigil(pieces, plane, 1);
  // A glow, 48 + 40 ring pieces, 3 triangle sides, 3 spokes and 7 nodes.
  ASSERT_EQ(pieces.size(), 1u + 48 + 40 + 3 + 3 + 7);
  EXPECT_EQ(pieces[0].look.kind, space::Kind::Glow);
  EXPECT_EQ(pieces[1].look, (space::Look{0.9f, 0, space::Kind::Line}));
  // The plane's axes have length 1, so the side vector's length is the half width itself.
  EXPECT_NEAR(std::hypot(pieces[1].side.x, pieces[1].side.y), 0.0285f, 1e-6f);
  EXPECT_EQ(pieces.back().look, (space::Look{1, 0.35f, space::Kind::Node}));

  std::vector<space::Piece> flat;
  // Parallel axes have no normal. The pieces are still emitted, but with zero depth.
  space::sigil(flat, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0, 0}, 1);
  ASSERT_FALSE(flat.empty());
  for (const space::Piece& p : flat) EXPECT_EQ(p.depth, (Vec3{0, 0, 0}));
}

}  // namespace
}  // namespace wispweave
