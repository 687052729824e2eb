#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "wispweave/motion.hpp"

namespace wispweave::motion {
namespace {

constexpr float kTau = 2 * std::numbers::pi_v<float>;

TEST(MotionTest, TrailHalfWidth) {
  struct Case {
    const char* name;
    float t;
    float expected;
  };
  const Case cases[] = {
      {"tail", 0, 0},   {"head", 1, 5},        {"past the head", 2, 5},
      {"before", -1, 0}, {"middle", 0.5f, 5 * std::pow(0.5f, 0.6f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(trail_half(c.t, 10), c.expected);
  }
}

TEST(MotionTest, SwirlArmWindsOutFromTheInnerRadius) {
  std::array<Point, 24> arm;
  swirl(0, 3, 0, 0.12f, 1.1f, 0.5f, arm);
  EXPECT_FLOAT_EQ(arm[0].x, 0);
  EXPECT_FLOAT_EQ(arm[0].y, -0.12f);
  const float end = kTau * 1.1f;
  EXPECT_NEAR(arm[23].x, std::sin(end), 1e-5f);
  EXPECT_NEAR(arm[23].y, -std::cos(end), 1e-5f);
  for (std::size_t k = 0; k < 24; ++k) {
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

}  // namespace
}  // namespace wispweave::motion
