// Ribbon fields: ribbon draws, sample counts, each layout mode, fading and
// the phases' loop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "wispweave/field.hpp"
#include "wispweave/noise.hpp"

namespace wispweave::field {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A level band centred at (400, 300) whose ribbons fade out at x = 40 and x = 760. Morph, wave,
// fan and flicker stay 0 and both layouts stay Straight, so each test switches on just what it
// examines.
Moment band() {
  Moment m;
  m.origin = {400, 300};
  m.half_length = 300;
  m.spread = 120;
  m.centre = {400, 300};
  m.fade = 60;
  m.wavelength = 200;
  m.spacing = 8;
  m.reach = 500;
  m.twist_radius = 100;
  m.spiral_radius = 200;
  m.pull_radius = 50;
  m.flow_scale = 300;
  return m;
}

TEST(FieldTest, CountsReachAndVisibility) {
  struct Count {
    float length, spacing;
    std::uint32_t expected;
  };
  // The cases sit around the limits: 10 / 10 = 1 is raised to 6 segments, 61 / 10 rounds up to 7,
  // 5120 / 10 is exactly 512, and a spacing of 0 gives an infinite quotient that must end at 512.
  for (const Count c :
       {Count{60, 10, 7}, Count{10, 10, 7}, Count{61, 10, 8}, Count{5120, 10, 513},
        Count{5121, 10, 513}, Count{1e9f, 1, 513}, Count{kNaN, 1, 7}, Count{100, 0, 513}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(sample_count(c.length, c.spacing), c.expected);
  }
  // An empty canvas gives the floor of 1. The next two are 3-4-5 triangles: 50 from a corner and
  // half of that from the middle.
  EXPECT_EQ(reach({0, 0}, {0, 0}), 1);
  EXPECT_EQ(reach({30, 40}, {0, 0}), 50);
  EXPECT_EQ(reach({30, 40}, {15, 20}), 25);

  struct Visible {
    const char* name;
    std::vector<Sample> samples;
    bool expected;
  };
  // A half width of exactly 0.01 is still too thin, since the comparison is strict. In the last
  // case a visible sample comes before a NaN of width 0, so returning at the first visible sample
  // would fail it.
  const Visible cases[] = {
      {"none", {}, false},
      {"on the canvas", {{50, 50, 1}}, true},
      {"thin only", {{50, 50, 0.01f}, {60, 50, 0}}, false},
      {"its width reaches in", {{-0.5f, 50, 1}}, true},
      {"off the canvas", {{-2, 50, 1}, {50, 200, 1}}, false},
      {"a NaN anywhere", {{50, 50, 1}, {kNaN, 3, 0}}, false},
  };
  for (const Visible& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visible(c.samples, {100, 100}), c.expected);
  }
}

TEST(FieldTest, RibbonsSpreadOverTheirLanes) {
  for (std::uint32_t i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    const Ribbon r = Ribbon::make(5, i, 24, {200, 400}, {2, 6});
    // The jitter stays between 0.15 and 0.85 of a slot, which leaves at least 0.3 / 24 = 0.0125
    // between neighbouring lanes. The 1e-6 covers float rounding.
    EXPECT_GE(r.lane, (0.15f + static_cast<float>(i)) / 24 - 1e-6f);
    EXPECT_LT(r.lane, (0.85f + static_cast<float>(i)) / 24 + 1e-6f);
    EXPECT_GE(r.length, 200);
    EXPECT_LT(r.length, 400);
    EXPECT_GE(r.speed, 0.7f);
    EXPECT_LT(r.speed, 1.3f);
    EXPECT_GE(std::fabs(r.spin), 0.7f);
    EXPECT_GE(std::fabs(r.sway), 0.6f);
    EXPECT_LE(std::fabs(r.arm_jitter), 0.22f);
    EXPECT_EQ(r.index, i);
    for (const float p : r.phases) {
      EXPECT_GE(p, 0);
      EXPECT_LT(p, 2 * std::numbers::pi_v<float>);
    }
  }
}

TEST(FieldTest, LengthsAndWidthsAreFusedLerpsOverTheirRanges) {
  const std::pair<float, float> lengths{37.3f, 211.9f};
  const std::pair<float, float> widths{0.7f, 5.3f};
  // The comparison below is exact, so the lerp must round once, as fma does; multiplying and
  // adding with two roundings can differ in the last bit.
  const auto fused = [](std::pair<float, float> range, float u) {
    return std::fma(range.second - range.first, u, range.first);
  };
  for (std::uint64_t seed = 0; seed < 64; ++seed) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", ribbon " << i);
      // Repeats the draw made inside Ribbon::make, with keys 3 for the length and 4 for the width,
      // so changing either key there fails this test.
      const auto u = [&](std::uint64_t k) {
        return static_cast<float>(noise::hash({seed, i, k}) >> 48) / 65536.0f;
      };
      const Ribbon r = Ribbon::make(seed, i, 4, lengths, widths);
      EXPECT_EQ(r.length, fused(lengths, u(3)));
      EXPECT_EQ(r.width, fused(widths, u(4)));
    }
  }
}

TEST(FieldTest, PhasesLoopWithThePeriod) {
  const Ribbon r = Ribbon::make(1, 3, 8, {200, 300}, {2, 4});
  const Moment m = band();
  const Turns a = Turns::at(r, m, Clocks::linear(), 20.0, 3.25);
  // One period of 20 after the first time, so each phase must be back where it was.
  const Turns b = Turns::at(r, m, Clocks::linear(), 20.0, 23.25);
  const float fa[] = {a.travel, a.wave, a.flicker, a.swirl,  a.loop,  a.breathe,
                      a.lean,   a.sway, a.flow_x,  a.flow_y, a.wobble};
  const float fb[] = {b.travel, b.wave, b.flicker, b.swirl,  b.loop,  b.breathe,
                      b.lean,   b.sway, b.flow_x,  b.flow_y, b.wobble};
  for (std::size_t i = 0; i < 11; ++i) EXPECT_NEAR(fa[i], fb[i], 1e-5f) << i;
  EXPECT_GT(std::fabs(a.loop), 0);
  // The sign of the loop phase is the ribbon's spin, which is why that phase is compared with its
  // sign and not just its size.
  EXPECT_EQ(a.loop < 0, r.spin < 0);
}

TEST(FieldTest, StraightRibbonsIgnoreTheMorphAndFadeAtTheEnds) {
  Moment m = band();
  // Both ends of the length range are 300, which fixes the length whatever the draw: 300 / 8 =
  // 37.5, rounded up to 38 segments.
  const Ribbon r = Ribbon::make(2, 4, 10, {300, 300}, {6, 6});
  const Turns t = Turns::at(r, m, Clocks::linear(), std::nullopt, 1.5);
  std::vector<Sample> rest, morphed;
  m.samples(r, t, rest);
  ASSERT_EQ(rest.size(), sample_count(300, 8));  // 38 segments
  EXPECT_EQ(rest.front()[2], 0);
  EXPECT_EQ(rest.back()[2], 0);
  m.morph = 0.7f;
  m.gather = 0.5f;
  m.stagger = 0.4f;
  m.samples(r, t, morphed);
  ASSERT_EQ(rest.size(), morphed.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {  // (1 - S) P + S P, rounded
    EXPECT_NEAR(rest[i][0], morphed[i][0], 1e-4f);
    EXPECT_NEAR(rest[i][1], morphed[i][1], 1e-4f);
    // Positions pass through the blend and may pick up rounding, but the widths match exactly:
    // with no Spiral layout on either side, gathering has no effect on them.
    EXPECT_EQ(rest[i][2], morphed[i][2]);
  }
  // Without a wave the samples lie on the lane's line; beyond the band's
  // run-out the width is 0.
  for (const Sample& s : rest) {
    EXPECT_NEAR(s[1], 300 + (2 * r.lane - 1) * 120, 1e-3f);
    // 360 is half_length + fade, the point where the edge fade reaches 0.
    if (std::fabs(s[0] - 400) >= 360) {
      EXPECT_EQ(s[2], 0);
    }
  }
}

TEST(FieldTest, GatheredRibbonsLieOnTheirSpiralArms) {
  Moment m = band();
  m.to = Mode::Spiral;
  // With morph and gather both at 1 the stagger no longer holds any sample back, so each lies
  // fully on its arm and the edge fade is lifted entirely.
  m.morph = 1;
  m.gather = 1;
  m.stagger = 0.5f;
  m.coil = 1.2f;
  m.arms = 3;
  for (std::uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const Ribbon r = Ribbon::make(8, i, 6, {200, 300}, {4, 4});
    const Turns t = Turns::at(r, m, Clocks::linear(), std::nullopt, 2);
    std::vector<Sample> out;
    m.samples(r, t, out);
    const float n = static_cast<float>(out.size() - 1);
    for (std::size_t k = 0; k < out.size(); ++k) {
      const float u = static_cast<float>(k) / n;
      const float rho = 8 + r.coil_scale * 200 * std::pow(1 - 0.8f * u, 0.9f);
      EXPECT_NEAR(std::hypot(out[k][0] - 400, out[k][1] - 300), rho, 1e-2f);
      // No edge fade; narrowing toward the head by 1 - 0.55 t.
      const float swell = std::pow(std::fmax(std::sin(std::numbers::pi_v<float> * u), 0.0f), 0.75f);
      // The 2 is half of the fixed width of 4; flicker is 0 and adds nothing.
      EXPECT_NEAR(out[k][2], 2 * swell * (1 - 0.55f * u), 1e-4f);
    }
  }
}

TEST(FieldTest, EachLayoutMovesPointsItsOwnWay) {
  Moment m = band();
  m.twist = 1.2f;
  // So strong that the clamp decides the step: at distance 300 the raw step is about 142857
  // against a limit of 0.85 * 300 = 255.
  m.pull = 1e6f;
  m.gather = 1;
  const Ribbon r0 = [] {
    Ribbon r = Ribbon::make(3, 0, 9, {200, 300}, {4, 4});
    r.arm_jitter = 0;
    return r;
  }();
  // Copies of r0 that differ only in index, so any difference between them on a spiral comes from
  // the choice of arm.
  Ribbon r3 = r0;
  r3.index = 3;
  Ribbon r1 = r0;
  r1.index = 1;
  const Turns t = Turns::at(r0, m, Clocks::linear(), std::nullopt, 0.5);
  const auto ctx = [&](const Ribbon& r) { return Context{r, t, {1, 0}, {0, 1}, 0.3f, 0.2f}; };

  // Twist: the full angle at the centre fades to half at twist_radius.
  const Point at_radius = m.place(Mode::Twist, {500, 300}, ctx(r0));
  // The point is 100 from the centre, exactly twist_radius, so half of the 1.2 radians remains.
  EXPECT_NEAR(std::atan2(at_radius.y - 300, at_radius.x - 400), 0.6f, 1e-5f);
  EXPECT_NEAR(std::hypot(at_radius.x - 400, at_radius.y - 300), 100, 1e-3f);
  EXPECT_EQ(m.place(Mode::Twist, {400, 300}, ctx(r0)), (Point{400, 300}));

  // Pull: at most 85 % of the way, never past the centre; the centre stays.
  for (const Point p : {Point{700, 300}, Point{401, 299}, Point{0, 0}}) {
    const Point q = m.place(Mode::Pull, p, ctx(r0));
    const Point before{p.x - 400, p.y - 300}, after{q.x - 400, q.y - 300};
    // A dot product that is not negative means the point is still on its own side of the centre.
    // The next line checks that 15 % of the distance is left, for example 45 of 300.
    EXPECT_GE(before.x * after.x + before.y * after.y, 0);
    EXPECT_NEAR(std::hypot(after.x, after.y), 0.15f * std::hypot(before.x, before.y), 1e-2f);
  }
  EXPECT_EQ(m.place(Mode::Pull, {400, 300}, ctx(r0)), (Point{400, 300}));
  m.pull = -1e6f;  // pushing moves at most four times the distance away
  const Point pushed = m.place(Mode::Pull, {410, 300}, ctx(r0));
  // The distance is 10, so the push stops at 4 * 10 = 40 beyond the start, at 450.
  EXPECT_NEAR(pushed.x, 450, 1e-3f);

  // Spiral arms: with 3 arms, ribbons 0 and 3 share an arm; 0 arms count as 1.
  m.arms = 3;
  // Arms are taken by index modulo the arm count: 3 % 3 is 0, the arm of ribbon 0, while ribbon 1
  // has the next one.
  EXPECT_EQ(m.place(Mode::Spiral, {0, 0}, ctx(r0)), m.place(Mode::Spiral, {0, 0}, ctx(r3)));
  EXPECT_NE(m.place(Mode::Spiral, {0, 0}, ctx(r0)), m.place(Mode::Spiral, {0, 0}, ctx(r1)));
  m.arms = 0;
  const Point zero = m.place(Mode::Spiral, {0, 0}, ctx(r1));
  m.arms = 1;
  EXPECT_EQ(zero, m.place(Mode::Spiral, {0, 0}, ctx(r1)));

  // Flow: off at 0, a bounded stir otherwise.
  EXPECT_EQ(m.place(Mode::Flow, {123, 45}, ctx(r0)), (Point{123, 45}));
  m.flow = 20;
  const Point flowed = m.place(Mode::Flow, {123, 45}, ctx(r0));
  EXPECT_NE(flowed, (Point{123, 45}));
  // A loose bound that catches a runaway value; it does not fix the shape of the flow.
  EXPECT_LT(std::hypot(flowed.x - 123, flowed.y - 45), 2000);
  EXPECT_EQ(m.place(Mode::Straight, {7, 8}, ctx(r0)), (Point{7, 8}));
}

TEST(FieldTest, ClippedFieldsFadeAtTheirBounds) {
  Moment m = band();
  m.clip = true;
  m.bounds = {0, 0, 800, 600};
  m.fade = 40;
  const Ribbon r = Ribbon::make(4, 1, 4, {500, 500}, {6, 6});
  // The phases are taken at time 0 and then only the travel is replaced, which sets the ribbon's
  // position directly.
  Turns t = Turns::at(r, m, Clocks::linear(), std::nullopt, 0);
  // With clip the run is half_length alone, so the tail is at 0.5 * (500 + 600) - 300 - 500 = -250
  // and the middle of the 500 long ribbon at 0.
  t.travel = 0.5f;  // the ribbon's middle at the band's centre
  std::vector<Sample> out;
  m.samples(r, t, out);
  for (const Sample& s : out) {
    if (s[0] <= 0 || s[0] >= 800) {
      EXPECT_EQ(s[2], 0);
    }
  }
  EXPECT_TRUE(visible(out, {800, 600}));
  std::vector<Sample> again;
  m.samples(r, t, again);
  // Equal to the last bit: sampling depends on nothing but its arguments and the moment.
  EXPECT_EQ(out, again);
}

}  // namespace
}  // namespace wispweave::field
