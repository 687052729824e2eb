/*
 * Checks the motion figures first as bare generators and then through the two front ends.
 * Generator results are compared with their formulas written out, at fixed seeds and times, with
 * tolerances where float rounding or noise enters. Batch output is judged by which layers hold
 * outlines and how many, and projected output by the number, look and geometry of its pieces.
 * Degenerate input such as no points, one point, a count of 0 or a period of 0 is covered along
 * the way.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include <algorithm>
#include <vector>

#include "wispweave/draw.hpp"
#include "wispweave/motion.hpp"
#include "wispweave/shape.hpp"
#include "wispweave/space.hpp"

namespace wispweave::motion {
namespace {

constexpr float kTau = 2 * std::numbers::pi_v<float>;

TEST(MotionTest, TrailHalfWidth) {
  struct Case {
    const char* name;
    float t;
    float expected;
  };
  // Width 10 gives a half width of 5 at the head, and t outside 0 to 1 is clamped. At the middle
  // 0.5^0.6 = 0.66, so the half width is still about 3.3.
  const Case cases[] = {
      {"tail", 0, 0},
      {"head", 1, 5},
      {"past the head", 2, 5},
      {"before", -1, 0},
      {"middle", 0.5f, 5 * std::pow(0.5f, 0.6f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(trail_half(c.t, 10), c.expected);
  }
}

TEST(MotionTest, SwirlArmWindsOutFromTheInnerRadius) {
  std::array<Point, 24> arm;
  // Arm 0 at time 0 has phase 0, so its first point lies straight up at the inner radius.
  swirl(0, 3, 0, 0.12f, 1.1f, 0.5f, arm);
  EXPECT_FLOAT_EQ(arm[0].x, 0);
  EXPECT_FLOAT_EQ(arm[0].y, -0.12f);
  const float end = kTau * 1.1f;
  EXPECT_NEAR(arm[23].x, std::sin(end), 1e-5f);
  EXPECT_NEAR(arm[23].y, -std::cos(end), 1e-5f);
  for (std::size_t k = 0; k < 24; ++k) {
    // The radius grows linearly with the point's index, from 0.12 to 0.12 + 0.88 = 1 at k = 23.
    const float r = 0.12f + 0.88f * static_cast<float>(k) / 23;
    EXPECT_NEAR(std::hypot(arm[k].x, arm[k].y), r, 1e-5f) << k;
  }

  // Arm 1 of 3 is arm 0 turned by a third of a turn (clockwise on screen).
  std::array<Point, 24> other;
  swirl(1, 3, 0, 0.12f, 1.1f, 0.5f, other);
  const float a = kTau / 3;
  for (std::size_t k = 0; k < 24; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(other[k].x, arm[k].x * std::cos(a) - arm[k].y * std::sin(a), 1e-5f);
    EXPECT_NEAR(other[k].y, arm[k].x * std::sin(a) + arm[k].y * std::cos(a), 1e-5f);
  }

  // Count 0 counts as 1; one turn of `speed` later the arm is back in place.
  std::array<Point, 24> zero, later;
  swirl(0, 0, 0, 0.2f, 1, 0.5f, zero);
  swirl(0, 0, 2, 0.2f, 1, 0.5f, later);
  for (std::size_t k = 0; k < 24; ++k) {
    EXPECT_NEAR(zero[k].x, later[k].x, 1e-5f);
    EXPECT_NEAR(zero[k].y, later[k].y, 1e-5f);
  }
}

// A gently bending line whose points are all distinct, so no interior direction vanishes and a
// zero normal can't hide a missing swing.
std::vector<Point> line_of(std::size_t n) {
  std::vector<Point> points;
  for (std::size_t i = 0; i < n; ++i) {
    const float f = static_cast<float>(i);
    points.push_back({3 * f, 0.01f * f * f});
  }
  return points;
}

TEST(MotionTest, WindLines) {
  struct Case {
    const char* name;
    std::size_t n;
    float amplitude, waves, phase;
    bool unchanged;
  };
  // The still cases each stop the swing differently: an amplitude of 0, a sine that stays at 0,
  // and a single point without a direction. The last case exceeds 64 points and so goes through
  // the sampling.
  const Case cases[] = {
      {"no amplitude", 30, 0, 2, 1, true}, {"no waves, no phase", 30, 5, 0, 0, true},
      {"one point", 1, 5, 2, 1, true},     {"waving", 30, 5, 2, 1, false},
      {"long", 100, 5, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto points = line_of(c.n);
    // Starts with a stale point, so the size check fails if the output isn't emptied first.
    std::vector<Point> out{{9, 9}};
    wind(points, c.amplitude, c.waves, c.phase, out);
    ASSERT_EQ(out.size(), std::min<std::size_t>(c.n, 64));
    // The ends stay in place; the rest moves unless nothing swings.
    EXPECT_EQ(out.front(), points.front());
    // Exact equality is intended: the envelope has to be exactly 0 at both ends, not merely small.
    EXPECT_EQ(out.back(), points.back());
    bool moved = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Output point i belongs to the sampled input point, which differs from input i once there
      // are more than 64.
      moved = moved || !(out[i] == points[sample_index(i, c.n)]);
    }
    EXPECT_EQ(moved, !c.unchanged);
  }
  std::vector<Point> out{{1, 1}};
  wind({}, 1, 1, 1, out);
  EXPECT_TRUE(out.empty());
  // 100 points: 64 samples, evenly spread, rounded to the nearest index.
  EXPECT_EQ(sample_index(0, 100), 0u);
  EXPECT_EQ(sample_index(1, 100), 2u);  // 99 / 63 = 1.57
  // (31 + 63 x 99) / 63 = 6268 / 63, which integer division cuts to 99, so the last point is kept.
  EXPECT_EQ(sample_index(63, 100), 99u);
}

TEST(MotionTest, Placements) {
  const Placement first = orbit(5, 0, 4, 0, 0.3f);
  EXPECT_NEAR(first.pos.x, 0, 1e-6f);
  // Item 0 starts straight up. The wide tolerance on y is the 6 percent breathing of the radius,
  // while x is 0 whatever the radius.
  EXPECT_NEAR(first.pos.y, -1, 0.06f);
  EXPECT_EQ(first.alpha, 1);
  const Placement second = orbit(5, 1, 4, 0, 0.3f);
  // Item 1 of 4 is a quarter turn on, so now x carries the breathing and y stays near 0.
  EXPECT_NEAR(second.pos.x, 1, 0.06f);
  EXPECT_NEAR(second.pos.y, 0, 1e-5f);
  EXPECT_NEAR(second.angle, kTau / 4, 1e-6f);

  // An inward spiral item starts at the rim and ends at the centre, dark at
  // both ends of its trip.
  for (std::uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    for (int step = 0; step < 50; ++step) {
      // Fifty steps of 0.04 cover 1.96 of the period of 2, so nearly a whole trip is sampled
      // wherever the item starts.
      const Placement p = spiral(8, i, 6, 0.04f * static_cast<float>(step), 2, 1.5f, true);
      // The distance from the centre is d itself, which lets the expected alpha and size be
      // derived from the position alone.
      const float d = std::hypot(p.pos.x, p.pos.y);
      // alpha = sin(pi p) with d = 1 - p.
      EXPECT_NEAR(p.alpha, std::fmax(std::sin(std::numbers::pi_v<float> * (1 - d)), 0.0f), 1e-5f);
      EXPECT_NEAR(p.size, 0.045f * (0.5f + 0.5f * d), 1e-6f);
    }
  }
  EXPECT_EQ(spiral(8, 0, 6, 1, 0, 1.5f, false).alpha, 0);  // a period of 0 is dark

  for (std::uint32_t i = 0; i < 200; ++i) {
    const Placement p = scatter(3, i, 0.1f * static_cast<float>(i));
    // Each axis drifts by up to 0.03, so an item on the rim can leave the unit disc by 0.03 x
    // sqrt(2) = 0.042.
    EXPECT_LE(std::hypot(p.pos.x, p.pos.y), 1 + 0.03f * std::sqrt(2.0f));
    EXPECT_GE(p.size, 0.025f);
    EXPECT_LT(p.size, 0.05f);
    EXPECT_GE(p.alpha, 0.1f - 1e-6f);
    EXPECT_LE(p.alpha, 1.0f);
  }
}

TEST(MotionTest, BatchMotionFigures) {
  // A count of 0 items, lines or arms has to leave each layer untouched.
  draw::Batch none = draw::Batch::make();
  none.orbit({{0, 0}, 100, 0, 1}, shape::Mark::circle(), 0, 0.5f);
  none.wind(line_of(10), 4, 2, 0, 1, 3);
  none.swirl({{0, 0}, 100, 0, 1}, 0, 0.1f, 1, 1, 3);
  for (const auto& layer : none.layers) EXPECT_TRUE(layer.is_empty());

  draw::Batch batch = draw::Batch::make();
  batch.orbit({{50, 50}, 100, 0.3f, 1}, shape::Mark::circle(), 5, 0.5f);
  // Orbit items have alpha 1 and so land in the brightest light bucket, which is layer 14.
  const auto& light = batch.layers[14];
  // Five ellipses of radius 0.04 x 100 x (0.8 + 0.2 sin(...)): 2.4 to 4.
  EXPECT_EQ(
      std::count(light.verbs().begin(), light.verbs().end(), vellumine::path::PackedVerb::MoveTo),
      5);
  for (std::size_t e = 0; e < 5; ++e) {
    // Each ellipse takes 13 points, a start and four curves of three points each. Points 0 and 6
    // are therefore opposite ends, and half their x distance is the radius.
    const Point left = light.coords()[13 * e], right = light.coords()[13 * e + 6];
    const float radius = (right.x - left.x) / 2;
    EXPECT_GE(radius, 2.4f - 1e-4f);
    EXPECT_LE(radius, 4.0f + 1e-4f);
  }
  draw::Batch winds = draw::Batch::make();
  winds.wind(line_of(40), 6, 2, 3, 0.5f, 4);
  winds.swirl({{0, 0}, 60, 0.5f, 1}, 3, 0.12f, 1.1f, 0.5f, 3);
  // Three wind lines and three swirl arms share the same layer, one outline each.
  EXPECT_EQ(std::count(winds.layers[14].verbs().begin(), winds.layers[14].verbs().end(),
                       vellumine::path::PackedVerb::MoveTo),
            6);
  for (std::size_t i = 0; i < 14; ++i) EXPECT_TRUE(winds.layers[i].is_empty()) << i;

  draw::Batch spread = draw::Batch::make();
  spread.scatter({{0, 0}, 200, 1.5f, 9}, shape::Mark::star(5, 0.5f), 60);
  std::size_t layers_used = 0;
  // The light layers 11 to 14 are four alpha buckets. Twinkling spreads the items' alphas between
  // 0.1 and 1, so 60 stars should reach more than one of them.
  for (std::size_t b = 0; b < 4; ++b) layers_used += spread.layers[11 + b].is_empty() ? 0 : 1;
  EXPECT_GE(layers_used, 2u);
}

TEST(MotionTest, ProjectedMotionFigures) {
  const space::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.7f, 4};
  std::vector<space::Piece> pieces;
  space::orbit(pieces, plane, 6, 0.5f);
  ASSERT_EQ(pieces.size(), 6u);
  for (const auto& p : pieces) EXPECT_EQ(p.look, (space::Look{1, 0.3f, space::Kind::Dot}));
  pieces.clear();
  space::swirl(pieces, plane, 2, 0.1f, 1, 1, 0.05f);
  // Two arms of 24 points have 2 x 23 = 46 segments. The lower bound leaves room for segments left
  // out where the width profile narrows to nothing.
  EXPECT_LE(pieces.size(), 46u);
  EXPECT_GE(pieces.size(), 40u);
  for (const auto& p : pieces) EXPECT_EQ(p.look, (space::Look{0.8f, 0.3f, space::Kind::Light}));

  pieces.clear();
  const Vec3 two[] = {{0, 0, 0}, {10, 0, 0}};
  space::trail(pieces, two, 8, {0, 0, 1});
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].look, (space::Look{1, 0, space::Kind::Body}));
  // The tail half width is 0 and the head's is 4, so the single piece gets their mean, 2.
  EXPECT_NEAR(std::hypot(pieces[0].side.x, pieces[0].side.y), 2, 1e-6f);  // width / 4
  EXPECT_EQ(pieces[0].centre, (Vec3{5, 0, 0}));
  pieces.clear();
  // One point makes no segment, so nothing may be added.
  space::trail(pieces, std::span<const Vec3>(two, 1), 8, {0, 0, 1});
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace wispweave::motion
