// The looping phase, the travel along the time axis and the sway field
// against golden values of testdata/noise_golden.py, and their loops.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "wispweave/cycles.hpp"
#include "wispweave/sway.hpp"

namespace wispweave::sway {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// In the case tables NaN stands for "no period", which keeps those columns plain doubles; in the
// time column it is a real NaN input.
constexpr double kNaNd = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfd = std::numeric_limits<double>::infinity();

// Turns the tables' NaN marker into an empty optional. A period that is itself NaN therefore
// cannot be tested through this helper.
std::optional<double> period_of(double p) {
  return std::isnan(p) ? std::nullopt : std::optional<double>(p);
}

::testing::AssertionResult same_float(float expected, float actual) {
  // Any NaN matches any other NaN, whatever its payload, while all other values must agree bit for
  // bit. The comparison is stricter than ==, as +0 and -0 count as different.
  if ((std::isnan(expected) && std::isnan(actual)) ||
      std::bit_cast<std::uint32_t>(expected) == std::bit_cast<std::uint32_t>(actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

TEST(SwayTest, CyclesMatchGoldenValues) {
  struct Case {
    const char* name;
    bool squared;
    double period, t, rate;
    float expected;
  };
  // Without a period the phase is the fraction of t * rate, counted upwards for negative values
  // too: -0.5 * 0.5 = -0.25 gives 0.75. With a period, the cycles in one period come out as a
  // whole number: period 2 at rate 1.3 holds 2.6 cycles, taken as 3, so each odd t lies halfway,
  // at 1.5 cycles, and gives 0.5. A zero total stays at phase 0. Period -3 gives the same 2/3 as
  // period 3 would: 2.1 cycles become 2, and t = 4 is a third of the way through.
  const Case cases[] = {
      {"no period", false, kNaNd, 3.0, 0.5, std::bit_cast<float>(std::uint32_t{0x3F000000})},
      {"negative time", false, kNaNd, -0.5, 0.5, std::bit_cast<float>(std::uint32_t{0x3F400000})},
      {"period odd 1", false, 2.0, 1.0, 1.3, std::bit_cast<float>(std::uint32_t{0x3F000000})},
      {"period odd 3", false, 2.0, 3.0, 1.3, std::bit_cast<float>(std::uint32_t{0x3F000000})},
      {"period odd -1", false, 2.0, -1.0, 1.3, std::bit_cast<float>(std::uint32_t{0x3F000000})},
      {"period odd 101", false, 2.0, 101.0, 1.3, std::bit_cast<float>(std::uint32_t{0x3F000000})},
      {"zero total", false, 2.0, 5.0, 0.0, std::bit_cast<float>(std::uint32_t{0x00000000})},
      {"negative period", false, -3.0, 4.0, 0.7, std::bit_cast<float>(std::uint32_t{0x3F2AAAAB})},
      {"NaN time", false, 2.0, kNaNd, 1.0, kNaN},
      {"infinite time", false, kNaNd, kInfd, 1.0, kNaN},
      {"eased", true, 4.0, 1.7, 0.45, std::bit_cast<float>(std::uint32_t{0x3E875C29})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The eased row shows that the whole-cycle fit scales the curve's value, not the time. t * t
    // reaches 16 at the end of period 4, which is 7.2 cycles at rate 0.45, taken as 7. At t = 1.7
    // that makes 2.89 / 16 * 7 = 1.264 cycles, so the phase is 0.264.
    const float phase =
        c.squared ? cycles([](double t) { return t * t; }, period_of(c.period), c.t, c.rate)
                  : cycles([](double t) { return t; }, period_of(c.period), c.t, c.rate);
    EXPECT_TRUE(same_float(c.expected, phase));
  }
}

TEST(SwayTest, CyclesStayBelowOne) {
  // The largest float under 1, which is 1 - 2^-24. A double phase closer to 1 than half that gap,
  // such as 1 - 2^-40, would become exactly 1.0f when narrowed, so the phase has to be held at
  // this value to stay in [0, 1).
  const float below_one = std::nextafter(1.0f, 0.0f);
  const struct {
    const char* name;
    double period, t, rate;
    float expected;
  } cases[] = {
      {"just below a whole cycle", kNaNd, 1 - 0x1p-40, 1.0, below_one},
      {"tiny negative phase", kNaNd, -0x1p-60, 1.0, below_one},
      {"end of a period", 2.0, std::nextafter(2.0, 0.0), 1.5, below_one},
      {"on the last f32 below 1", kNaNd, below_one, 1.0, below_one},
      {"a whole cycle wraps to 0", kNaNd, 3.0, 1.0, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const float phase = cycles([](double t) { return t; }, period_of(c.period), c.t, c.rate);
    EXPECT_TRUE(same_float(c.expected, phase));
    EXPECT_LT(phase, 1.0f);
  }
}

TEST(SwayTest, CyclesRepeatEveryPeriod) {
  // A curve with a varying slope, so that a phase taken from the unreduced time would not repeat
  // by chance. Over its period it climbs to 25 * (3 - 2) = 25, which at rate 0.8 is 20 cycles,
  // already a whole number.
  const auto eased = [](double t) { return t * t * (3 - 2 * t / 5); };
  for (const double t : {0.1, 1.3, 2.9, 4.4}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(cycles(eased, 5.0, t, 0.8), cycles(eased, 5.0, t + 5, 0.8));
    // Three periods back makes all four times negative, so the reduction has to wrap upwards: 0.1
    // - 15 = -14.9 must land on 0.1 again.
    EXPECT_EQ(cycles(eased, 5.0, t, 0.8), cycles(eased, 5.0, t - 15, 0.8));
  }
}

TEST(SwayTest, TravelMatchesGoldenValues) {
  struct Case {
    const char* name;
    double base, period, t, scale;
    double position;
    std::int64_t cells;  // -1: none
  };
  // The position is the base plus the distance travelled within the current period: 23.5 in period
  // 10 leaves 3.5, and -3 wraps to 7. The cell count is the distance of one period as a whole
  // number, with 2 as the least. A scale of 0.04 covers only 0.4 in a period, so it is stretched
  // to 2 cells and half a period gives position 1. With a zero total there is nothing to stretch:
  // the position stays at the base, yet the count is still 2.
  const Case cases[] = {
      {"no period", 1.5, kNaNd, 7.25, 1.0, 8.75, -1},
      {"period 10", 0.0, 10.0, 23.5, 1.0, 3.5, 10},
      {"period 10 negative t", 0.0, 10.0, -3.0, 1.0, 7.0, 10},
      {"small total", 0.0, 10.0, 5.0, 0.04, 1.0, 2},
      {"zero total", 2.0, 10.0, 5.0, 0.0, 2.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double scale = c.scale;
    const Travel tr =
        travel([scale](double t) { return t * scale; }, c.base, period_of(c.period), c.t);
    EXPECT_EQ(tr.position, c.position);
    EXPECT_EQ(tr.cells, c.cells < 0 ? std::nullopt : std::optional<std::int64_t>(c.cells));
  }
  // A NaN total counts as 2 cells.
  EXPECT_EQ(travel([](double) { return kNaNd; }, 0, 3.0, 1).cells, 2);
}

TEST(SwayTest, FieldExistsForPositiveAmplitudes) {
  struct Case {
    const char* name;
    double amplitude;
    bool exists;
  };
  // The amplitude counts as a float. 2^-150 is half the smallest subnormal and rounds to zero, so
  // no field is made, while 1e-45 rounds up to that subnormal and gives one. NaN also gives a
  // field, so a check written as "amplitude > 0" would break this row.
  const Case cases[] = {
      {"zero", 0, false},
      {"negative", -1, false},
      {"rounds to zero", 0x1p-150, false},
      {"smallest f32", 1e-45, true},
      {"NaN", kNaNd, true},
      {"one", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Field::make(c.amplitude, 30, 0, 1, {}).has_value(), c.exists);
  }
  // Both settings lie outside their range: scale 0.5 is raised to 1 and detail 7 is lowered to 1.
  // The position splits by floor, not by truncation, so -2.25 becomes index -3 and fraction 0.75.
  // The detail layer runs at twice the position, -4.5, hence index -5 and fraction 0.5, and its
  // period doubles from 5 to 10 so that both layers close their loop together.
  const auto field = Field::make(2, 0.5, 7, 3, {-2.25, 5});
  ASSERT_TRUE(field);
  EXPECT_EQ(field->scale, 1);
  EXPECT_EQ(field->detail, 1);
  EXPECT_EQ(field->base_tick.index, -3);
  EXPECT_EQ(field->base_tick.fraction, 0.75f);
  EXPECT_EQ(field->base_tick.period, 5);
  EXPECT_EQ(field->detail_tick.index, -5);
  EXPECT_EQ(field->detail_tick.fraction, 0.5f);
  EXPECT_EQ(field->detail_tick.period, 10);
}

TEST(SwayTest, FieldOffsetMatchesGoldenValues) {
  struct Case {
    const char* name;
    double amplitude, scale, detail;
    std::uint64_t seed;
    double position;
    std::int64_t cells;  // -1: none
    float x, y;
    float ox, oy;
  };
  // The first two rows differ only in detail, which separates an error in the base layer from one
  // in the detail layer. In the looping row, position 7.75 of 8 cells lies in the last cell before
  // the seam. A NaN scale must still give ordinary numbers.
  const Case cases[] = {
      {"base only", 12.0, 30.0, 0.0, 3, 0.4, -1, std::bit_cast<float>(std::uint32_t{0x41880000}),
       std::bit_cast<float>(std::uint32_t{0xC2200000}),
       std::bit_cast<float>(std::uint32_t{0x3FEB0BDC}),
       std::bit_cast<float>(std::uint32_t{0xBF79697A})},
      {"with detail", 12.0, 30.0, 0.5, 3, 0.4, -1, std::bit_cast<float>(std::uint32_t{0x41880000}),
       std::bit_cast<float>(std::uint32_t{0xC2200000}),
       std::bit_cast<float>(std::uint32_t{0x3F8537E6}),
       std::bit_cast<float>(std::uint32_t{0xBEFC4ACE})},
      {"looping", 6.0, 50.0, 1.0, 99, 7.75, 8, std::bit_cast<float>(std::uint32_t{0x43964000}),
       std::bit_cast<float>(std::uint32_t{0x42F08000}),
       std::bit_cast<float>(std::uint32_t{0xBFC6885F}),
       std::bit_cast<float>(std::uint32_t{0x3E88BC90})},
      {"small scale", 2.0, 0.25, 2.0, 1, 1.0, -1, std::bit_cast<float>(std::uint32_t{0x3E99999A}),
       std::bit_cast<float>(std::uint32_t{0x3F333333}),
       std::bit_cast<float>(std::uint32_t{0xBF838728}),
       std::bit_cast<float>(std::uint32_t{0x3F0D035C})},
      {"NaN scale", 2.0, kNaNd, 0.3, 1, 2.5, 4, std::bit_cast<float>(std::uint32_t{0x40A00000}),
       std::bit_cast<float>(std::uint32_t{0x40C00000}),
       std::bit_cast<float>(std::uint32_t{0xBF7C45CD}),
       std::bit_cast<float>(std::uint32_t{0xBFDFEDCD})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The travel is filled in by hand, so a failure here points at the field and not at the time
    // mapping.
    const Travel tr{c.position, c.cells < 0 ? std::nullopt : std::optional<std::int64_t>(c.cells)};
    const auto field = Field::make(c.amplitude, c.scale, c.detail, c.seed, tr);
    ASSERT_TRUE(field);
    const Point o = field->offset({c.x, c.y});
    EXPECT_TRUE(same_float(c.ox, o.x));
    EXPECT_TRUE(same_float(c.oy, o.y));
    const Point m = field->moved({c.x, c.y});
    EXPECT_EQ(m.x, c.x + o.x);
    EXPECT_EQ(m.y, c.y + o.y);
  }
}

TEST(SwayTest, FieldStepAndPieces) {
  struct Case {
    const char* name;
    double scale, detail;
    float length;
    float step;
    std::uint16_t pieces;
  };
  // The expected steps fit scale / 12, or scale / 24 with detail, kept between 1.5 and 8: 30 / 12
  // = 2.5, 30 / 24 = 1.25 is raised to 1.5, and 200 / 12 is cut to 8. Pieces are length / step
  // rounded up, so 100 / 1.5 = 66.7 gives 67. They stop at 512 for a huge length, a zero length
  // still gives one, and a NaN length gives none.
  const Case cases[] = {
      {"scale 30", 30.0, 0.0, std::bit_cast<float>(std::uint32_t{0x42C80000}),
       std::bit_cast<float>(std::uint32_t{0x40200000}), 40},
      {"detail", 30.0, 0.5, std::bit_cast<float>(std::uint32_t{0x42C80000}),
       std::bit_cast<float>(std::uint32_t{0x3FC00000}), 67},
      {"scale 200", 200.0, 0.0, std::bit_cast<float>(std::uint32_t{0x4E6E6B28}),
       std::bit_cast<float>(std::uint32_t{0x41000000}), 512},
      {"zero length", 30.0, 0.0, std::bit_cast<float>(std::uint32_t{0x00000000}),
       std::bit_cast<float>(std::uint32_t{0x40200000}), 1},
      {"NaN length", 30.0, 0.0, kNaN, std::bit_cast<float>(std::uint32_t{0x40200000}), 0},
      {"odd", 47.0, 0.2, std::bit_cast<float>(std::uint32_t{0x42053333}),
       std::bit_cast<float>(std::uint32_t{0x3FFAAAAB}), 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto field = Field::make(1, c.scale, c.detail, 0, {});
    ASSERT_TRUE(field);
    EXPECT_TRUE(same_float(c.step, field->step()));
    EXPECT_EQ(field->pieces(c.length), c.pieces);
  }
}

TEST(SwayTest, LoopingFieldReturnsToItsStart) {
  const auto identity = [](double t) { return t; };
  const Point p{123.5f, -40.25f};
  for (const double t : {0.0, 0.7, 3.3}) {
    SCOPED_TRACE(t);
    // The identity covers 8 cells in a period of 8, so no stretching is involved. Detail is above
    // 0 so that the second layer must close its loop as well.
    const auto a = Field::make(5, 40, 0.6, 9, travel(identity, 0, 8.0, t));
    const auto b = Field::make(5, 40, 0.6, 9, travel(identity, 0, 8.0, t + 8));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->offset(p), b->offset(p));
  }
}

}  // namespace
}  // namespace wispweave::sway
