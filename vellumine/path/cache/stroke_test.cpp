#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "vellumine/path.hpp"
#include "vellumine/path/cache.hpp"

namespace vellumine::path::cache {
namespace {

PathCache& flat(const Path& p) { return p.cache(Transform2D::identity(), 0.25f, 0.01f); }

Path line(float length = 10) {
  Path p;
  p.move_to(0, 0);
  p.line_to(length, 0);
  return p;
}

TEST(StrokeGeometryTest, ButtLine) {
  const Path p = line();
  PathCache& c = flat(p);
  c.expand_stroke(1, 1, LineCap::Butt, LineCap::Butt, LineJoin::Miter, 10, 0.25f);
  const auto& s = c.contours[0].stroke;
  ASSERT_EQ(s.size(), 8u);
  // W = 1.5; the start cap's rim lies half a fringe before the start, v 0.
  EXPECT_EQ(s[0].v, 0);
  EXPECT_EQ(s[1].v, 0);
  EXPECT_FLOAT_EQ(s[0].x, -0.5f);
  EXPECT_FLOAT_EQ(s[0].y, -1.5f);  // the left normal of +x points to -y
  EXPECT_EQ(s[0].u, 0);
  EXPECT_EQ(s[1].u, 1);
  EXPECT_FLOAT_EQ(s[2].x, 0.5f);
  EXPECT_EQ(s[2].v, 1);
  EXPECT_FLOAT_EQ(s[6].x, 10.5f);
  EXPECT_EQ(s[6].v, 0);
}

TEST(StrokeGeometryTest, WithoutAntiAliasingEverythingIsCentred) {
  const Path p = line();
  PathCache& c = flat(p);
  c.expand_stroke(1, 0, LineCap::Butt, LineCap::Butt, LineJoin::Miter, 10, 0.25f);
  const auto& s = c.contours[0].stroke;
  ASSERT_EQ(s.size(), 8u);
  for (const Vertex& v : s) EXPECT_EQ(v.u, 0.5f);
  EXPECT_EQ(s[0].x, s[2].x);  // the rim coincides with the end vertices
  EXPECT_EQ(s[0].y, s[2].y);
}

TEST(StrokeGeometryTest, SquareAndRoundCaps) {
  const Path p = line();
  PathCache& c = flat(p);
  c.expand_stroke(1, 1, LineCap::Round, LineCap::Square, LineJoin::Miter, 10, 0.25f);
  const auto& s = c.contours[0].stroke;
  // Round start (ncap 3: 2*3 + 2) and square end (4).
  ASSERT_EQ(s.size(), 8u + 4u);
  // Square end: stroke extends by w = 1 beyond the end, fade centred there.
  EXPECT_FLOAT_EQ(s[8].x, 10.5f);
  EXPECT_FLOAT_EQ(s[10].x, 11.5f);
  EXPECT_EQ(s[9].v, 1);
  EXPECT_EQ(s[11].v, 0);
  // Round start: a half disc through the centre vertices.
  EXPECT_FLOAT_EQ(s[1].x, 0);
  EXPECT_EQ(s[1].u, 0.5f);
  EXPECT_NEAR(s[2].x, -1.5f, 1e-5f);  // a = pi/2: straight back along -d
}

TEST(StrokeGeometryTest, ClosedSquareJoins) {
  Path p;
  p.rect(0, 0, 100, 100);
  struct Case {
    const char* name;
    LineJoin join;
    std::size_t count;
  };
  for (const Case& k : {Case{"miter", LineJoin::Miter, 10}, Case{"bevel", LineJoin::Bevel, 34},
                        Case{"round, two steps per right angle", LineJoin::Round, 4 * (4 + 2 * 2) + 2}}) {
    SCOPED_TRACE(k.name);
    PathCache& c = flat(p);
    c.expand_stroke(1, 1, LineCap::Butt, LineCap::Butt, k.join, 10, 0.25f);
    const auto& s = c.contours[0].stroke;
    EXPECT_EQ(s.size(), k.count);
    EXPECT_EQ(s[s.size() - 2].x, s[0].x);  // closing pair
    EXPECT_EQ(s.back().y, s[1].y);
  }
}

TEST(StrokeGeometryTest, RoundJoinOnAStraightCorner) {
  Path p;  // a LineTo in the middle of a straight line is a corner
  p.move_to(0, 0);
  p.line_to(10, 0);
  p.line_to(20, 0);
  PathCache& c = flat(p);
  c.expand_stroke(1, 1, LineCap::Butt, LineCap::Butt, LineJoin::Round, 10, 0.25f);
  EXPECT_EQ(c.contours[0].stroke.size(), 4u + 8u + 4u);
}

TEST(StrokeGeometryTest, CurveInnerPointsStayPlain) {
  Path p;
  p.move_to(0, 0);
  p.bezier_to(30, 0, 60, 30, 60, 60);
  PathCache& c = flat(p);
  const std::size_t n = c.points.size();
  c.expand_stroke(1, 1, LineCap::Butt, LineCap::Butt, LineJoin::Round, 10, 0.25f);
  EXPECT_EQ(c.contours[0].stroke.size(), 8 + 2 * (n - 2));
}

TEST(StrokeGeometryTest, RoundPiecesAreBounded) {
  const Path p = line(1e6f);
  PathCache& c = flat(p);
  // A zero tolerance would make the cap segment count unbounded.
  c.expand_stroke(100, 1, LineCap::Round, LineCap::Round, LineJoin::Round, 10, 0);
  EXPECT_LE(c.contours[0].stroke.size(), 2u * (2 * 511 + 2));
  EXPECT_GT(c.contours[0].stroke.size(), 100u);
}

// A flattening's first stroke goes straight into the canvas's vertex list:
// every contour's strip joined onto the list's new strip, as copied from the
// lists.
TEST(StrokeGeometryTest, StrokeIntoAListMatchesTheContoursLists) {
  Path two;
  two.move_to(0, 0);
  two.line_to(10, 0);
  two.line_to(10, 10);
  two.move_to(20, 0);
  two.bezier_to(25, 10, 30, -10, 40, 0);
  two.close();
  const Vertex mark = Vertex::make(-1, -1, 0, 0);
  for (const LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
    SCOPED_TRACE(static_cast<int>(join));
    const Path copy = two;
    PathCache& lists = flat(two);
    lists.expand_stroke(1.5f, 1, LineCap::Round, LineCap::Square, join, 4, 0.25f);
    std::vector<Vertex> expected{mark, mark};
    for (const Contour& c : lists.contours) extend_strip(expected, 2, c.stroke);

    PathCache& direct = flat(copy);
    std::vector<Vertex> out{mark, mark};
    direct.expand_stroke_into(out, 1.5f, 1, LineCap::Round, LineCap::Square, join, 4, 0.25f);
    EXPECT_EQ(out, expected);
    EXPECT_GT(out.size(), 30u);
    EXPECT_FALSE(direct.expansion.has_value());
    for (const Contour& c : direct.contours) EXPECT_TRUE(c.stroke.empty());
  }
}

// A contour whose stroke outline would reach past kMaxCoordinate, or whose
// width is not finite, gets an empty strip, into the lists and straight into
// a list alike; the other contours keep theirs, as drawn alone.
TEST(StrokeGeometryTest, OutlinesTooWideToRasteriseAreDropped) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float near_x;      // the left edge of a second 10-unit square
    float half_width;  // of the stroke
    LineJoin join;
    bool kept;  // whether the second square's strip stays
  };
  const Case cases[] = {
      {"an ordinary stroke stays", 100, 2, LineJoin::Miter, true},
      {"a round stroke 1e6 wide stays", 100, 5e5f, LineJoin::Round, true},
      {"1e10 wide", 100, 5e9f, LineJoin::Miter, false},
      {"1e20 wide", 100, 5e19f, LineJoin::Bevel, false},
      {"1e30 wide", 100, 5e29f, LineJoin::Round, false},
      {"infinitely wide", 100, kInf, LineJoin::Miter, false},
      {"a NaN width", 100, kNaN, LineJoin::Round, false},
      {"inside the limit at its edge", kMaxCoordinate - 20, 4, LineJoin::Miter, true},
      {"reaching past the limit at its edge", kMaxCoordinate - 12, 4, LineJoin::Miter, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path square;
    square.rect(c.near_x, 0, 10, 10);
    Path both;
    both.rect(0, 0, 10, 10);
    both.rect(c.near_x, 0, 10, 10);
    const Path copy = both;
    // The unit square's strip at a sane width, and the second square's at
    // the case's.
    PathCache& lists = flat(both);
    ASSERT_EQ(lists.contours.size(), 2u);
    lists.expand_stroke(c.half_width, 1, LineCap::Butt, LineCap::Butt, c.join, 10, 0.25f);
    EXPECT_EQ(lists.contours[1].stroke.empty(), !c.kept);
    for (const Vertex& v : lists.contours[1].stroke) {
      EXPECT_LE(std::fabs(v.x), kMaxCoordinate);
      EXPECT_LE(std::fabs(v.y), kMaxCoordinate);
    }
    PathCache& alone = flat(square);
    alone.expand_stroke(c.half_width, 1, LineCap::Butt, LineCap::Butt, c.join, 10, 0.25f);
    EXPECT_EQ(alone.contours[0].stroke.empty(), !c.kept);

    // Straight into a list: the same strips, joined.
    std::vector<Vertex> expected;
    for (const Contour& contour : lists.contours) extend_strip(expected, 0, contour.stroke);
    std::vector<Vertex> out;
    flat(copy).expand_stroke_into(out, c.half_width, 1, LineCap::Butt, LineCap::Butt, c.join, 10,
                                  0.25f);
    EXPECT_EQ(out, expected);
  }
  // Every contour too wide: nothing at all.
  Path square;
  square.rect(0, 0, 10, 10);
  std::vector<Vertex> out;
  flat(square).expand_stroke_into(out, 5e9f, 1, LineCap::Round, LineCap::Round, LineJoin::Round, 10,
                                  0.25f);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vellumine::path::cache
