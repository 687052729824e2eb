#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "wispweave/noise.hpp"
#include "wispweave/rays.hpp"

namespace wispweave::rays {
namespace {

TEST(RaysTest, BeamHalfWidth) {
  struct Case {
    const char* name;
    float t;
    float expected;  // before the noise factor
  };
  const Case cases[] = {
      {"start", 0, 10},
      {"end", 1, 0},
      {"beyond the end", 1.5f, 0},
      {"middle", 0.5f, 10 * std::pow(0.5f, 0.35f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float n = noise::noise1(7, std::fma(c.t, 3.0f, 1.5f * -2.0f));
    EXPECT_FLOAT_EQ(beam_half(c.t, 20, 7, 1.5f), c.expected * (1 + 0.15f * n));
  }
}

TEST(RaysTest, BeamFlickerStaysInItsBand) {
  for (int i = 0; i < 2000; ++i) {
    const float level = beam_flicker(static_cast<std::uint32_t>(i * 31), static_cast<float>(i) * 0.01f);
    EXPECT_GE(level, 0.75f);
    EXPECT_LT(level, 1.0f);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(beam_flicker(3, 0.25f),
            std::fma(0.125f, noise::noise1(3 ^ 0xB1, 9 * 0.25f), 0.875f));
}

TEST(RaysTest, BeamOutlineSamplesTwelvePoints) {
  std::vector<Point> out{{1, 1}};
  beam({0, 0}, {110, 0}, 20, 5, 0.7f, out);
  ASSERT_EQ(out.size(), 24u);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const float x = 10.0f * static_cast<float>(i);
    const float h = beam_half(static_cast<float>(i) / 11.0f, 20, 5, 0.7f);
    EXPECT_NEAR(out[static_cast<std::size_t>(i)].x, x, 1e-4f);
    EXPECT_NEAR(out[static_cast<std::size_t>(i)].y, h, 1e-5f);
    EXPECT_NEAR(out[static_cast<std::size_t>(23 - i)].x, x, 1e-4f);
    EXPECT_NEAR(out[static_cast<std::size_t>(23 - i)].y, -h, 1e-5f);
  }
  EXPECT_EQ(out[11], out[12]);  // the point at the end
}

TEST(RaysTest, BeamIsDeterministic) {
  std::vector<Point> a, b;
  for (int run = 0; run < 3; ++run) {
    beam({3, 4}, {-50, 200}, 30, 99, 12.5f, a);
    beam({3, 4}, {-50, 200}, 30, 99, 12.5f, b);
    EXPECT_EQ(a, b);
  }
}

}  // namespace
}  // namespace wispweave::rays
