/*
 * Checks the building blocks that projected figures share: the plane's normal, perpendicular
 * directions, cubes, glows, light looks and flat lines. Most expected vectors are worked out by
 * hand on one plane whose axes are 2 long, so a missing or doubled scale shows up. Input that must
 * produce nothing is checked by the piece count staying the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "wispweave/space.hpp"

namespace wispweave::space {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const Plane kFlat{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, 0, 0};

void expect_vec(Vec3 expected, Vec3 actual) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6f);
  EXPECT_NEAR(actual.y, expected.y, 1e-6f);
  EXPECT_NEAR(actual.z, expected.z, 1e-6f);
}

TEST(SpaceTest, PlaneNormal) {
  struct Case {
    const char* name;
    Plane plane;
    Vec3 expected;
  };
  // The tilted axes give (0, 3, 0) x (0, 0, 5) = (15, 0, 0), which normalizes to (1, 0, 0). In the
  // last case 1e30 squared overflows a float, and the infinite length yields zero.
  const Case cases[] = {
      {"flat", kFlat, {0, 0, 1}},
      {"tilted", {{1, 1, 1}, {0, 3, 0}, {0, 0, 5}, 0, 0}, {1, 0, 0}},
      {"parallel axes", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0, 0}, {0, 0, 0}},
      {"infinite", {{0, 0, 0}, {1e30f, 0, 0}, {0, 1e30f, 0}, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_vec(c.expected, c.plane.normal());
  }
}

TEST(SpaceTest, Across) {
  struct Case {
    const char* name;
    Vec3 d, n;
    std::optional<Vec3> expected;
  };
  // For d = (3, 0, 0) both n and the x axis are parallel to d and give zero, so the y axis
  // decides: (0, 0, 3) becomes (0, 0, 1).
  const Case cases[] = {
      {"perpendicular", {1, 0, 0}, {0, 0, 1}, Vec3{0, -1, 0}},
      {"parallel falls back to the x axis", {0, 0, 1}, {0, 0, 1}, Vec3{0, 1, 0}},
      {"along x falls back to the y axis", {3, 0, 0}, {1, 0, 0}, Vec3{0, 0, 1}},
      {"no direction", {0, 0, 0}, {0, 0, 1}, std::nullopt},
      {"NaN direction", {kNaN, 0, 0}, {0, 0, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = across(c.d, c.n);
    ASSERT_EQ(s.has_value(), c.expected.has_value());
    if (s) expect_vec(*c.expected, *s);
  }
}

TEST(SpaceTest, CubeAndGlow) {
  std::vector<Piece> pieces;
  const Look look{0.5f, 0.3f, Kind::Dot};
  cube(pieces, kFlat, {1, 1}, 0.5f, look);
  ASSERT_EQ(pieces.size(), 1u);
  // (1, 1) maps to (2, 2, 0), and size 0.5 times an axis of length 2 gives a half edge of 1 in all
  // three directions.
  EXPECT_EQ(pieces[0], (Piece{{2, 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, look}));
  cube(pieces, kFlat, {1, 1}, 0, look);
  cube(pieces, kFlat, {1, 1}, 1, {0, 0, Kind::Dot});
  cube(pieces, kFlat, {1, 1}, kNaN, look);
  EXPECT_EQ(pieces.size(), 1u);

  pieces.clear();
  glow(pieces, kFlat, 3, 1);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].centre, (Vec3{0, 0, 0}));
  EXPECT_FLOAT_EQ(pieces[0].look.alpha, 0.4f);
  EXPECT_EQ(pieces[0].look.kind, Kind::Glow);
  EXPECT_EQ(pieces[0].along, (Vec3{6, 0, 0}));
  EXPECT_EQ(pieces[0].side, (Vec3{0, 6, 0}));
  // 0.01 x size 3 x axis length 2 = 0.06.
  expect_vec({0, 0, 0.06f}, pieces[0].depth);
  glow(pieces, kFlat, 3, 0);
  EXPECT_EQ(pieces.size(), 1u);
}

TEST(SpaceTest, LightLooks) {
  EXPECT_EQ(light(1.7f), (Look{1, 0.3f, Kind::Light}));
  EXPECT_EQ(light(-2), (Look{0, 0.3f, Kind::Light}));
  EXPECT_EQ(light(0.5f), (Look{0.5f, 0.3f, Kind::Light}));
}

TEST(SpaceTest, FlatLine) {
  const Look look{1, 0, Kind::Line};
  const auto constant = [](float) { return 0.25f; };
  struct Case {
    const char* name;
    std::vector<Point> points;
    bool closed;
    std::size_t expected;
  };
  // A single closed point does form one segment, back to itself, but its length is zero and it is
  // dropped.
  const Case cases[] = {
      {"empty", {}, false, 0},
      {"empty closed", {}, true, 0},
      {"one point closed", {{1, 1}}, true, 0},
      {"open triangle", {{0, 0}, {1, 0}, {0, 1}}, false, 2},
      {"closed triangle", {{0, 0}, {1, 0}, {0, 1}}, true, 3},
      {"zero-length segment", {{0, 0}, {0, 0}, {1, 0}}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Piece> pieces;
    flat_line(pieces, kFlat, c.points, c.closed, constant, look);
    EXPECT_EQ(pieces.size(), c.expected);
  }

  // The closed triangle's last piece runs back to the first point and uses
  // the fractions 2/3 and 1.
  std::vector<float> calls;
  std::vector<Piece> pieces;
  const std::vector<Point> triangle{{0, 0}, {1, 0}, {0, 1}};
  flat_line(
      pieces, kFlat, triangle, true,
      [&](float t) {
        calls.push_back(t);
        return t;
      },
      look);
  // Width is called once per segment boundary in rising order, four times for three segments,
  // because each end value is reused as the next start.
  EXPECT_EQ(calls, (std::vector<float>{0, 1.0f / 3, 2.0f / 3, 1}));
  ASSERT_EQ(pieces.size(), 3u);
  expect_vec({0, 1, 0}, pieces[2].centre);  // the plane map of (0, 0.5)
  expect_vec({0, -1, 0}, pieces[2].along);
  const float h = (2.0f / 3 + 1) / 2;
  // The segment runs along (0, -1), whose quarter turn is (1, 0); times h and the axis length 2
  // this gives 2h, about 1.67.
  expect_vec({2 * h, 0, 0}, pieces[2].side);
  expect_vec({0, 0, 2 * h}, pieces[2].depth);

  // A segment with zero width at both ends is skipped; a taper that is zero
  // at one end only keeps it.
  pieces.clear();
  const std::vector<Point> two{{0, 0}, {1, 0}};
  flat_line(
      pieces, kFlat, two, false, [](float) { return 0.0f; }, look);
  EXPECT_TRUE(pieces.empty());
  // The mean of 0 and 1 is 0.5, so the segment stays.
  flat_line(
      pieces, kFlat, two, false, [](float t) { return t; }, look);
  EXPECT_EQ(pieces.size(), 1u);
  // A look with zero alpha adds nothing, so the count is still 1.
  flat_line(pieces, kFlat, two, false, constant, {0, 0, Kind::Line});
  EXPECT_EQ(pieces.size(), 1u);
}

}  // namespace
}  // namespace wispweave::space
