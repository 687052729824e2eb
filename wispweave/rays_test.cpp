/*
 * Checks the beam, bolt and ray generators against closed forms, then the 3D pieces built from
 * them. Expected values either repeat the generator's own formula, noise included, or use layouts
 * with round numbers, such as a beam of length 110 sampled every 10. Degenerate input is covered
 * too: zero length, zero life, NaN age, zero count and zero rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "wispweave/noise.hpp"
#include "wispweave/rays.hpp"
#include "wispweave/space.hpp"

namespace wispweave::rays {
namespace {

TEST(RaysTest, BeamHalfWidth) {
  struct Case {
    const char* name;
    float t;
    float expected;  // before the noise factor
  };
  // Width 20 gives a full half width of 10; t = 1.5 checks that the taper stays at 0 instead of
  // turning into NaN.
  const Case cases[] = {
      {"start", 0, 10},
      {"end", 1, 0},
      {"beyond the end", 1.5f, 0},
      {"middle", 0.5f, 10 * std::pow(0.5f, 0.35f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Repeats the generator's noise argument for time 1.5, so the ripple is the same on both sides
    // of the comparison.
    const float n = noise::noise1(7, std::fma(c.t, 3.0f, 1.5f * -2.0f));
    EXPECT_FLOAT_EQ(beam_half(c.t, 20, 7, 1.5f), c.expected * (1 + 0.15f * n));
  }
}

TEST(RaysTest, BeamFlickerStaysInItsBand) {
  for (int i = 0; i < 2000; ++i) {
    const float level =
        beam_flicker(static_cast<std::uint32_t>(i * 31), static_cast<float>(i) * 0.01f);
    EXPECT_GE(level, 0.75f);
    EXPECT_LT(level, 1.0f);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(beam_flicker(3, 0.25f), std::fma(0.125f, noise::noise1(3 ^ 0xB1, 9 * 0.25f), 0.875f));
}

TEST(RaysTest, BeamOutlineSamplesTwelvePoints) {
  // The leftover point must be gone afterwards, which the size of 24 shows.
  std::vector<Point> out{{1, 1}};
  beam({0, 0}, {110, 0}, 20, 5, 0.7f, out);
  ASSERT_EQ(out.size(), 24u);
  // Entries i and 23 - i are the two sides of the same sample, since the outline runs out on one
  // side and back on the other.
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

namespace wispweave::rays {
namespace {

TEST(RaysTest, RayOutline) {
  const auto kite = Ray{{0, 0}, {0, -10}, 2, 1}.outline();
  EXPECT_EQ(kite[0], (Point{0, 0}));
  EXPECT_EQ(kite[1], (Point{1, -7.5f}));
  EXPECT_EQ(kite[2], (Point{0, -10}));
  EXPECT_EQ(kite[3], (Point{-1, -7.5f}));
  for (const Point p : Ray{{3, 3}, {3, 3}, 2, 1}.outline()) EXPECT_EQ(p, (Point{3, 3}));
}

TEST(RaysTest, RayLife) {
  struct Case {
    const char* name;
    float age, life;
    bool alive;
  };
  const Case cases[] = {
      {"birth", 0, 1, true},       {"middle", 0.5f, 1, true},        {"end", 1, 1, false},
      {"before", -0.1f, 1, false}, {"NaN", std::nanf(""), 1, false}, {"no life", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ray(4, 2, 6, c.age, c.life).has_value(), c.alive);
  }
  // At t = 0 both ends are still at the centre, and the width is the undiminished draw from [0.03,
  // 0.06).
  const auto born = ray(4, 2, 6, 0, 1);
  ASSERT_TRUE(born);
  EXPECT_EQ(born->from, (Point{0, 0}));
  EXPECT_EQ(born->to, (Point{0, 0}));
  EXPECT_EQ(born->alpha, 1);
  EXPECT_GE(born->width, 0.03f);
  EXPECT_LT(born->width, 0.06f);
  // Count 0 spaces the fan as count 1: a step of a full turn.
  const auto zero = ray(4, 1, 0, 0.5f, 1), one = ray(4, 1, 1, 0.5f, 1);
  ASSERT_TRUE(zero && one);
  EXPECT_EQ(zero->to, one->to);
  // Rays of a fan point around the circle within 0.35 of their spacing.
  for (std::uint32_t i = 0; i < 8; ++i) {
    const auto r = ray(9, i, 8, 0.5f, 1);
    ASSERT_TRUE(r);
    // Inverts the generator's direction (sin a, -cos a), in which angle 0 points up.
    const float a = std::atan2(r->to.x, -r->to.y);
    const float expected = static_cast<float>(i) * std::numbers::pi_v<float> / 4;
    // atan2 returns angles within half a turn of 0 while expected runs up to 7/4 pi: ray 6
    // compares about -pi/2 with 3/2 pi, and remainder removes the full turn between them.
    float diff = std::remainder(a - expected, 2 * std::numbers::pi_v<float>);
    EXPECT_LE(std::fabs(diff), 0.35f * std::numbers::pi_v<float> / 4 + 1e-5f) << i;
  }
}

TEST(RaysTest, BoltShape) {
  std::vector<Point> line;
  // With no jag the midpoints stay on the line, so 32 units split into 33 points one unit apart.
  bolt(1, 0.3f, 4, {0, 0}, {32, 0}, 0, line);
  ASSERT_EQ(line.size(), 33u);
  for (std::size_t i = 0; i < line.size(); ++i) {
    EXPECT_FLOAT_EQ(line[i].x, static_cast<float>(i)) << i;
    EXPECT_FLOAT_EQ(line[i].y, 0) << i;
  }
  std::vector<Point> a, b, c;
  // Time x rate is 1.2, 1.96 and 2.04 in these three calls, so the frames are 1, 1 and 2.
  bolt(1, 0.30f, 4, {0, 0}, {0, 300}, 0.25f, a);
  bolt(1, 0.49f, 4, {0, 0}, {0, 300}, 0.25f, b);  // same quarter second
  bolt(1, 0.51f, 4, {0, 0}, {0, 300}, 0.25f, c);  // the next one
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a.front(), (Point{0, 0}));
  EXPECT_EQ(a.back(), (Point{0, 300}));
  // The middle point moves by at most jag x length.
  EXPECT_LE(std::fabs(a[16].x), 0.25f * 300 + 1e-3f);
  std::vector<Point> still, later;
  // Rate 0 keeps the frame at 0 for both times, so the bolt freezes in one shape.
  bolt(1, 0, 0, {0, 0}, {0, 300}, 0.25f, still);
  bolt(1, 1e6f, 0, {0, 0}, {0, 300}, 0.25f, later);
  EXPECT_EQ(still, later);
}

}  // namespace
}  // namespace wispweave::rays

namespace wispweave::space {
namespace {

TEST(RaysTest, ProjectedBeams) {
  std::vector<Piece> pieces;
  beam(pieces, {0, 0, 0}, {0, 11, 0}, 2, {0, 0, 1}, 3, 0.5f);
  // Eleven segments; the last one ends in a point but keeps half its start's width.
  ASSERT_EQ(pieces.size(), 11u);
  for (const Piece& p : pieces) {
    // alpha is compared with itself, so this line checks the other two fields.
    EXPECT_EQ(p.look, (Look{p.look.alpha, 0.3f, Kind::Light}));
    EXPECT_GE(p.look.alpha, 0.75f);
    EXPECT_NEAR(p.along.y, 0.5f, 1e-5f);
    EXPECT_NEAR(p.side.y, 0, 1e-6f);  // across the beam, in the plane facing the viewer
    EXPECT_NEAR(p.side.z, 0, 1e-6f);
  }
  EXPECT_NEAR(pieces[0].centre.y, 0.5f, 1e-5f);
  EXPECT_GT(std::fabs(pieces[0].side.x), std::fabs(pieces[10].side.x));

  // Facing along the beam: the side falls back to d x (1, 0, 0).
  pieces.clear();
  beam(pieces, {0, 0, 0}, {0, 0, 5}, 2, {0, 0, 1}, 3, 0.5f);
  ASSERT_FALSE(pieces.empty());
  // (0, 0, d) x (1, 0, 0) = (0, d, 0), so the side has to lie along y.
  EXPECT_NEAR(pieces[0].side.x, 0, 1e-6f);
  EXPECT_GT(std::fabs(pieces[0].side.y), 0);
  pieces.clear();
  beam(pieces, {1, 1, 1}, {1, 1, 1}, 2, {0, 0, 1}, 3, 0.5f);
  EXPECT_TRUE(pieces.empty());
}

TEST(RaysTest, ProjectedBoltsAndRays) {
  const Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2.5f, 8};
  std::vector<Piece> pieces;
  bolt(pieces, plane, {0, 10}, 0.4f, 0.2f, 1);
  // The bolt's 33 points make 32 segments.
  EXPECT_EQ(pieces.size(), 32u);
  for (const Piece& p : pieces) EXPECT_NEAR(p.look.alpha, 0.7f, 1e-6f);  // frac(2.5): level 0.7
  pieces.clear();
  rays(pieces, plane, 5, 0.5f, 1);
  ASSERT_EQ(pieces.size(), 5u);
  for (const Piece& p : pieces) EXPECT_EQ(p.look, (Look{0.5f, 0.3f, Kind::Light}));
  pieces.clear();
  // The first call is past its life; the second loops zero times, although ray alone treats count
  // 0 as 1.
  rays(pieces, plane, 5, 2, 1);
  rays(pieces, plane, 0, 0.5f, 1);
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace wispweave::space
