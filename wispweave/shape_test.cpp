/*
 * Pins down the geometry of guarded normalisation and stroke outlines. Most cases feed a small
 * polyline with a known answer through `stroke` and compare the whole outline, left side out and
 * right side back, point by point. The rest watch the width function itself: how often it is
 * called, with which parameter, and how its result and the miter limit set the distance from the
 * centre line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "wispweave/shape.hpp"

namespace wispweave::shape {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void expect_points(const std::vector<Point>& expected, const std::vector<Point>& actual,
                   float tolerance = 1e-5f) {
  // Ends this helper before the loop could read past the shorter list. The calling test itself
  // goes on.
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(expected[i].x, actual[i].x, tolerance);
    EXPECT_NEAR(expected[i].y, actual[i].y, tolerance);
  }
}

TEST(ShapeTest, UnitOrNormalisesOrFallsBack) {
  struct Case {
    const char* name;
    Point v;
    Point expected;
  };
  // Not of unit length, so a returned fallback cannot be mistaken for a normalised vector.
  const Point f{7, -7};
  const float tiny = std::numeric_limits<float>::min();
  // The cases sit on both sides of each limit. (3e38, 3e38) has length 4.2e38, beyond the largest
  // float, and falls back, whereas (2e38, 2e38) has 2.8e38 and is still normalised.
  const Case cases[] = {
      {"three four five", {3, 4}, {0.6f, 0.8f}},
      {"negative", {0, -2}, {0, -1}},
      {"zero", {0, 0}, f},
      {"infinite component", {kInf, 1}, f},
      {"NaN component", {1, kNaN}, f},
      {"subnormal length", {1e-40f, 0}, f},
      {"smallest subnormal", {std::numeric_limits<float>::denorm_min(), 0}, f},
      {"smallest normal length", {tiny, 0}, {1, 0}},
      {"overflowing length", {3e38f, 3e38f}, f},
      {"huge but finite length", {2e38f, 2e38f}, {0.70710677f, 0.70710677f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Point u = unit_or(c.v, f);
    EXPECT_FLOAT_EQ(u.x, c.expected.x);
    EXPECT_FLOAT_EQ(u.y, c.expected.y);
  }
}

TEST(ShapeTest, StrokeOutlines) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    bool closed;
    float half;
    std::vector<Point> expected;
  };
  const Case cases[] = {
      {"empty", {}, false, 2, {}},
      {"one point", {{3, 4}}, true, 2, {}},
      {"two points open", {{0, 0}, {10, 0}}, false, 2, {{0, 2}, {10, 2}, {10, -2}, {0, -2}}},
      // Both ends of the closed line turn fully back: each normal is the
      // perpendicular of the outgoing direction.
      {"two points closed",
       {{0, 0}, {10, 0}},
       true,
       2,
       {{0, 2}, {10, -2}, {0, 2}, {0, -2}, {10, 2}, {0, -2}}},
      // Miter factor sqrt(2) at the corner: (10, 0) +- sqrt(2) (-1, 1) / sqrt(2).
      {"right angle",
       {{0, 0}, {10, 0}, {10, 10}},
       false,
       1,
       {{0, 1}, {9, 1}, {9, 10}, {11, 10}, {11, -1}, {0, -1}}},
      {"all points coincide",
       {{5, 5}, {5, 5}, {5, 5}},
       false,
       3,
       {{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}}},
      // The repeated point takes the direction of its other neighbour; the
      // first point has no direction at all and stays on the centre line.
      {"repeated point",
       {{0, 0}, {0, 0}, {10, 0}},
       false,
       1,
       {{0, 0}, {0, 1}, {10, 1}, {10, -1}, {0, -1}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with a stray point, so a case that expects no outline also proves that `stroke`
    // empties the list.
    std::vector<Point> out{{99, 99}};
    stroke(
        c.points, c.closed, [&](float) { return c.half; }, out);
    expect_points(c.expected, out);
  }
}

// For a turn of 170 degrees the full miter factor would be 1 / cos(85 degrees), about 11.5. The
// limit of 2 brings the corner to 2 x 1.5 = 3 from the centre line.
TEST(ShapeTest, SharpTurnsAreLimitedToTwiceTheHalfWidth) {
  const float a = 170 * std::numbers::pi_v<float> / 180;
  const std::vector<Point> points{{0, 0}, {10, 0}, {10 + 10 * std::cos(a), 10 * std::sin(a)}};
  std::vector<Point> out;
  stroke(
      points, false, [](float) { return 1.5f; }, out);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_NEAR(std::hypot(out[1].x - 10, out[1].y), 3.0f, 1e-5f);
  // Sample 1 of 3 has its right side at 2 x 3 - 1 - 1 = 4.
  EXPECT_NEAR(std::hypot(out[4].x - 10, out[4].y), 3.0f, 1e-5f);
}

TEST(ShapeTest, WidthIsCalledOncePerSampleInOrder) {
  struct Case {
    const char* name;
    std::size_t n;
    bool closed;
    std::vector<float> expected;
  };
  // A closed line visits its first point again, so four points give five samples and the same
  // parameters as an open line of five.
  const Case cases[] = {
      {"open", 5, false, {0, 0.25f, 0.5f, 0.75f, 1}},
      {"closed", 4, true, {0, 0.25f, 0.5f, 0.75f, 1}},
      {"closed three", 3, true, {0, 1.0f / 3, 2.0f / 3, 1}},
      {"too short", 1, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point> points;
    // Squares make the spacing uneven (0, 1, 4, 9, 16), which shows that the parameter follows the
    // index and not the length.
    for (std::size_t i = 0; i < c.n; ++i) points.push_back({static_cast<float>(i * i), 1});
    std::vector<float> calls;
    std::vector<Point> out;
    stroke(
        points, c.closed,
        [&](float t) {
          calls.push_back(t);
          return 1.0f;
        },
        out);
    EXPECT_EQ(calls, c.expected);
    EXPECT_EQ(out.size(), c.n < 2 ? 0 : 2 * c.expected.size());
  }
}

TEST(ShapeTest, WidthScalesEachSample) {
  // The parameters are 0, 0.5 and 1, so the half widths are 0, 2 and 4, and both sides meet in the
  // first point.
  std::vector<Point> out;
  stroke(
      std::vector<Point>{{0, 0}, {0, 10}, {0, 20}}, false, [](float t) { return 4 * t; }, out);
  // Going down (+y), the left-hand side is -x.
  expect_points({{0, 0}, {-2, 10}, {-4, 20}, {4, 20}, {2, 10}, {0, 0}}, out);
}

}  // namespace
}  // namespace wispweave::shape
