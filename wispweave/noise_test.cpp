// The noises, the hash and the hash stream against golden values computed by
// testdata/noise_golden.py from the formulas with exact f32 rounding; plus the
// properties the figures rely on (ranges, lattice values, loops).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "wispweave/noise.hpp"

namespace wispweave::noise {
namespace {

// Rows that expect NaN must go through same_float, since NaN does not compare equal to itself and
// EXPECT_EQ would fail.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Equal bits, or both NaN.
::testing::AssertionResult same_float(float expected, float actual) {
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  // Comparing bit patterns makes a difference in the last bit fail and tells +0 from -0, which ==
  // on floats treats as equal.
  if (std::bit_cast<std::uint32_t>(expected) == std::bit_cast<std::uint32_t>(actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected " << expected << " (0x" << std::hex << std::bit_cast<std::uint32_t>(expected)
         << "), got " << actual << " (0x" << std::bit_cast<std::uint32_t>(actual) << ")";
}

// noise1, noise2 and noise3 all draw their lattice values from this hash, so a change to it breaks
// their golden tables as well; look here first.
TEST(NoiseTest, HashMatchesGoldenValues) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> values;
    std::uint64_t expected;
  };
  // The empty row returns the starting state without a mix. The negative cell row carries -1 as 64
  // one bits, the form in which noise1 hashes cell -1.
  const Case cases[] = {
      {"empty", {}, 0x9E3779B97F4A7C15ull},
      {"zero", {0x0000000000000000ull}, 0x6E789E6AA1B965F4ull},
      {"one", {0x0000000000000001ull}, 0xBEEB8DA1658EEC67ull},
      {"max", {0xFFFFFFFFFFFFFFFFull}, 0x738B10AF171367FFull},
      {"pair", {0x0000000000000007ull, 0x0000000000000003ull}, 0x265AE77E0F042476ull},
      {"triple",
       {0x0000000000001234ull, 0xFFFFFFFFFFFFFFFFull, 0x0000000000000005ull},
       0xC096516FF26F2B12ull},
      {"negative cell", {0x0000000000000009ull, 0xFFFFFFFFFFFFFFFFull}, 0xEF0BCE845B27E5D9ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hash(c.values), c.expected);
  }
  // The first step of one value folds into a single mix.
  EXPECT_EQ(hash({0}), mix(0x3C6EF372FE94F82Aull));
  // The state starts at kGolden and kGolden is added again before the xor, so the constant is 2 *
  // kGolden modulo 2^64, with the carry out of the top bit dropped.
  EXPECT_EQ(hash({12345}), mix(12345 ^ 0x3C6EF372FE94F82Aull));
}

TEST(NoiseTest, Noise1MatchesGoldenValues) {
  struct Case {
    const char* name;
    std::uint64_t seed;
    float x;
    float expected;
  };
  // Inputs and results are bit patterns, so no decimal literal is rounded on the way in. Beyond
  // the i64 range the cell saturates and the fraction x - floor(x) is 0, so the result is that one
  // cell's value. Infinity minus its own floor is NaN, which is why the infinite row expects NaN
  // although its cell is well defined.
  const Case cases[] = {
      {"integer", 0x0000000000000001ull, std::bit_cast<float>(std::uint32_t{0x40400000}),
       std::bit_cast<float>(std::uint32_t{0x3F08E200})},
      {"half", 0x0000000000000001ull, std::bit_cast<float>(std::uint32_t{0x40600000}),
       std::bit_cast<float>(std::uint32_t{0x3ED41400})},
      {"quarter below zero", 0x0000000000000001ull, std::bit_cast<float>(std::uint32_t{0xBE800000}),
       std::bit_cast<float>(std::uint32_t{0x3DA45380})},
      {"fraction", 0x000000000000004Dull, std::bit_cast<float>(std::uint32_t{0x41460000}),
       std::bit_cast<float>(std::uint32_t{0xBE57DD48})},
      {"large", 0x0000000000000005ull, std::bit_cast<float>(std::uint32_t{0x4E6E6B28}),
       std::bit_cast<float>(std::uint32_t{0x3E506000})},
      {"beyond i64", 0x0000000000000005ull, std::bit_cast<float>(std::uint32_t{0x7149F2CA}),
       std::bit_cast<float>(std::uint32_t{0xBEB22800})},
      {"below i64", 0x0000000000000005ull, std::bit_cast<float>(std::uint32_t{0xF149F2CA}),
       std::bit_cast<float>(std::uint32_t{0xBE3BE800})},
      {"negative", 0x00000000000000B1ull, std::bit_cast<float>(std::uint32_t{0xC0F9999A}),
       std::bit_cast<float>(std::uint32_t{0x3EF96E29})},
      {"seed max", 0xFFFFFFFFFFFFFFFFull, std::bit_cast<float>(std::uint32_t{0x3DCCCCCD}),
       std::bit_cast<float>(std::uint32_t{0x3F1CFAA8})},
      {"infinite", 0x0000000000000003ull, kInf, kNaN},
      {"NaN", 0x0000000000000003ull, kNaN, kNaN},
      {"tiny", 0x0000000000000002ull, std::bit_cast<float>(std::uint32_t{0x000116C2}),
       std::bit_cast<float>(std::uint32_t{0xBD6A8000})},
      {"fused differs 0", 0x000000000000002Aull, std::bit_cast<float>(std::uint32_t{0x3F102DE0}),
       std::bit_cast<float>(std::uint32_t{0xBF21BE9D})},
      {"fused differs 1", 0x000000000000002Aull, std::bit_cast<float>(std::uint32_t{0x3FD4F0D6}),
       std::bit_cast<float>(std::uint32_t{0xBE33E811})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_float(c.expected, noise1(c.seed, c.x)));
  }
}

// Lattice value of cell c, mapped to [-1, 1).
float cell_value(std::uint64_t seed, std::int64_t c) {
  // Rebuilds the lattice value from the public hash, because the helper in noise.cpp has internal
  // linkage. The top 16 bits k become k / 32768 - 1: k = 0 gives -1 and k = 65535 gives 1 - 2^-15,
  // both exact in a float.
  return std::fma(static_cast<float>(hash({seed, static_cast<std::uint64_t>(c)}) >> 48) * 0x1p-16f,
                  2.0f, -1.0f);
}

TEST(NoiseTest, Noise1IsTheCellValueAtIntegersAndTheAverageHalfway) {
  for (const std::uint64_t seed : {0ull, 1ull, 0xB1ull, ~0ull}) {
    SCOPED_TRACE(seed);
    // At an integer the fraction and its smoothstep weight are 0, so the blend must return the
    // left cell bit for bit. For -1 the floor is -1 itself, which checks that negative integers
    // are not moved to a neighbouring cell.
    EXPECT_TRUE(same_float(cell_value(seed, 3), noise1(seed, 3.0f)));
    EXPECT_TRUE(same_float(cell_value(seed, -1), noise1(seed, -1.0f)));
    // smoothstep(0.5) = 0.5: the plain average (up to the fused rounding).
    EXPECT_NEAR(noise1(seed, 3.5f), (cell_value(seed, 3) + cell_value(seed, 4)) / 2, 1e-7f);
    // -0.25 lies in cell -1 at u = 0.75.
    const float a = cell_value(seed, -1), b = cell_value(seed, 0);
    // The smoothstep weight written out: 0.5625 * 1.5 = 0.84375, so cell 0 counts for about 84
    // percent. This plain arithmetic rounds differently from the fused form, hence the tolerance
    // below.
    const float s = 0.75f * 0.75f * (3 - 2 * 0.75f);
    EXPECT_NEAR(noise1(seed, -0.25f), a + (b - a) * s, 1e-6f);
  }
}

TEST(NoiseTest, Noise2MatchesGoldenValues) {
  struct Case {
    const char* name;
    std::uint64_t seed;
    float x, y;
    float expected;
  };
  // Results stay in [0, 1) here; only noise1 and noise3 stretch to [-1, 1). In the NaN row x alone
  // is NaN, yet its weight enters both row blends, so the valid y cannot save the result. With
  // both coordinates beyond i64 both weights are 0 and a single corner is left.
  const Case cases[] = {
      {"origin", 0x0000000000000001ull, std::bit_cast<float>(std::uint32_t{0x00000000}),
       std::bit_cast<float>(std::uint32_t{0x00000000}),
       std::bit_cast<float>(std::uint32_t{0x3CC74000})},
      {"inside", 0x0000000000000009ull, std::bit_cast<float>(std::uint32_t{0x3E800000}),
       std::bit_cast<float>(std::uint32_t{0x3F400000}),
       std::bit_cast<float>(std::uint32_t{0x3E798806})},
      {"negative", 0x0000000000000009ull, std::bit_cast<float>(std::uint32_t{0xC0533333}),
       std::bit_cast<float>(std::uint32_t{0xBC23D70A}),
       std::bit_cast<float>(std::uint32_t{0x3EA16516})},
      {"far", 0x000000000000007Bull, std::bit_cast<float>(std::uint32_t{0x49742400}),
       std::bit_cast<float>(std::uint32_t{0xCB989680}),
       std::bit_cast<float>(std::uint32_t{0x3F4B1A00})},
      {"beyond i64", 0x0000000000000004ull, std::bit_cast<float>(std::uint32_t{0x7149F2CA}),
       std::bit_cast<float>(std::uint32_t{0xF149F2CA}),
       std::bit_cast<float>(std::uint32_t{0x3F382800})},
      {"NaN", 0x0000000000000004ull, kNaN, std::bit_cast<float>(std::uint32_t{0x3F000000}), kNaN},
      {"seed max", 0xFFFFFFFFFFFFFFFFull, std::bit_cast<float>(std::uint32_t{0x418F3333}),
       std::bit_cast<float>(std::uint32_t{0x40466666}),
       std::bit_cast<float>(std::uint32_t{0x3EB080FE})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_float(c.expected, noise2(c.seed, {c.x, c.y})));
  }
}

TEST(NoiseTest, NoisesStayInTheirRanges) {
  for (int i = 0; i < 4000; ++i) {
    // x runs from -700 to about 780 and y from 3 down to about -437, in steps that are not whole
    // cells, so the samples fall on both signs and at many fractions.
    const float x = static_cast<float>(i) * 0.37f - 700.0f;
    const float y = static_cast<float>(i) * -0.11f + 3.0f;
    const float n1 = noise1(static_cast<std::uint64_t>(i), x);
    // The lower bound is inclusive because a hash whose top 16 bits are zero maps to exactly -1;
    // the upper one is strict because the largest lattice value is 1 - 2^-15.
    EXPECT_GE(n1, -1.0f);
    EXPECT_LT(n1, 1.0f);
    const float n2 = noise2(static_cast<std::uint64_t>(i) * 7, {x, y});
    EXPECT_GE(n2, 0.0f);
    EXPECT_LT(n2, 1.0f);
    // Stops at the first bad sample, so one broken formula does not print thousands of failures.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(NoiseTest, Noise3MatchesGoldenValues) {
  struct Case {
    const char* name;
    std::uint64_t seed;
    float x, y;
    std::optional<std::int64_t> period;
    std::int64_t index;
    float fraction;
    float expected;
  };
  // The four rows of period 4 or -4 share one result: indices 3, 7 and -1 all wrap to cell 3, and
  // their successors 4, 8 and 0 all wrap to cell 0. For -1 the remainder of the magnitude is 1,
  // and 4 - 1 = 3. Period 0 must match the row without a period. The i64 extremes check that the
  // magnitude of the period and index + 1 are computed unsigned, where they cannot overflow.
  const Case cases[] = {
      {"no period", 0x0000000000000005ull, std::bit_cast<float>(std::uint32_t{0x3E99999A}),
       std::bit_cast<float>(std::uint32_t{0x3F19999A}), std::nullopt, 12,
       std::bit_cast<float>(std::uint32_t{0x3E800000}),
       std::bit_cast<float>(std::uint32_t{0x3C83D8DA})},
      {"period 4 index 3", 0x0000000000000005ull, std::bit_cast<float>(std::uint32_t{0x3E99999A}),
       std::bit_cast<float>(std::uint32_t{0x3F19999A}), std::int64_t{4}, 3,
       std::bit_cast<float>(std::uint32_t{0x3F000000}),
       std::bit_cast<float>(std::uint32_t{0xBCC63990})},
      {"period 4 index 7", 0x0000000000000005ull, std::bit_cast<float>(std::uint32_t{0x3E99999A}),
       std::bit_cast<float>(std::uint32_t{0x3F19999A}), std::int64_t{4}, 7,
       std::bit_cast<float>(std::uint32_t{0x3F000000}),
       std::bit_cast<float>(std::uint32_t{0xBCC63990})},
      {"period 4 index -1", 0x0000000000000005ull, std::bit_cast<float>(std::uint32_t{0x3E99999A}),
       std::bit_cast<float>(std::uint32_t{0x3F19999A}), std::int64_t{4}, -1,
       std::bit_cast<float>(std::uint32_t{0x3F000000}),
       std::bit_cast<float>(std::uint32_t{0xBCC63990})},
      {"negative period", 0x0000000000000005ull, std::bit_cast<float>(std::uint32_t{0x3E99999A}),
       std::bit_cast<float>(std::uint32_t{0x3F19999A}), std::int64_t{-4}, -1,
       std::bit_cast<float>(std::uint32_t{0x3F000000}),
       std::bit_cast<float>(std::uint32_t{0xBCC63990})},
      {"period 0", 0x0000000000000005ull, std::bit_cast<float>(std::uint32_t{0x3E99999A}),
       std::bit_cast<float>(std::uint32_t{0x3F19999A}), std::int64_t{0}, 12,
       std::bit_cast<float>(std::uint32_t{0x3E800000}),
       std::bit_cast<float>(std::uint32_t{0x3C83D8DA})},
      {"period i64 min", 0x0000000000000008ull, std::bit_cast<float>(std::uint32_t{0x3FC00000}),
       std::bit_cast<float>(std::uint32_t{0x40200000}), std::numeric_limits<std::int64_t>::min(),
       -3, std::bit_cast<float>(std::uint32_t{0x3F400000}),
       std::bit_cast<float>(std::uint32_t{0x3E6D2DF0})},
      {"index i64 max", 0x0000000000000008ull, std::bit_cast<float>(std::uint32_t{0x3FC00000}),
       std::bit_cast<float>(std::uint32_t{0x40200000}), std::nullopt,
       std::numeric_limits<std::int64_t>::max(), std::bit_cast<float>(std::uint32_t{0x3DCCCCCD}),
       std::bit_cast<float>(std::uint32_t{0xBEF21363})},
      {"NaN fraction", 0x0000000000000008ull, std::bit_cast<float>(std::uint32_t{0x3FC00000}),
       std::bit_cast<float>(std::uint32_t{0x40200000}), std::nullopt, 1, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(
        same_float(c.expected, noise3(c.seed, {c.x, c.y}, {c.period, c.index, c.fraction})));
  }
}

// Exact equality is right here: after wrapping, the same two cells are hashed, so the arithmetic
// is identical. The fraction 1.0 further down lies just outside Tick's documented range and is
// used on purpose: its smoothstep weight is 1, which leaves only the second layer.
TEST(NoiseTest, Noise3LoopsOverItsPeriod) {
  const Point p{1.7f, -4.2f};
  for (const float fraction : {0.0f, 0.3f, 0.99f}) {
    SCOPED_TRACE(fraction);
    const float at3 = noise3(11, p, {4, 3, fraction});
    EXPECT_EQ(at3, noise3(11, p, {4, 7, fraction}));
    EXPECT_EQ(at3, noise3(11, p, {4, -1, fraction}));
    EXPECT_EQ(at3, noise3(11, p, {4, 4003, fraction}));
  }
  // At index 3 the second layer is cell 0: the end of the loop is its start.
  EXPECT_EQ(noise3(11, p, {4, 3, 1.0f}), noise3(11, p, {4, 0, 0.0f}));
  for (int i = 0; i < 500; ++i) {
    // Without a period the index grows freely, while i % 100 keeps the fraction between 0 and
    // 0.99. Since y is a whole number, each layer is blended along x only.
    const float v = noise3(static_cast<std::uint64_t>(i), {0.37f * static_cast<float>(i), 2},
                           {std::nullopt, i, 0.01f * static_cast<float>(i % 100)});
    EXPECT_GE(v, -1.0f);
    EXPECT_LT(v, 1.0f);
  }
}

TEST(NoiseTest, StreamMatchesGoldenValues) {
  struct Case {
    const char* name;
    std::uint32_t seed, n, salt;
    std::uint32_t expected[4];
  };
  // Each output is also the next state, so an error in one step carries into the later values of
  // its row. The zero row shows that an all-zero key still gives a lively stream: lowbias32 maps 0
  // to 0, and the constants added in keyed and next keep the state from sticking there.
  const Case cases[] = {
      {"zero",
       0x00000000u,
       0x00000000u,
       0x00000000u,
       {0x73025FBEu, 0x3FFA02ABu, 0x4DF0F799u, 0x899725FCu}},
      {"ray",
       0x00000007u,
       0x00000003u,
       0xC9270542u,
       {0x48B77CC1u, 0x74A9AC89u, 0x53C79A5Fu, 0x836E4D42u}},
      {"max",
       0xFFFFFFFFu,
       0xFFFFFFFFu,
       0xFFFFFFFFu,
       {0x75807FF2u, 0xECEB9380u, 0x32480DCFu, 0xC79F63D2u}},
      {"bolt",
       0xDEADBEEFu,
       0x0000000Cu,
       0xDAD7C470u,
       {0xB48EED26u, 0x4BC641F2u, 0x08BB6D53u, 0xF4B8AC7Bu}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s = Stream::keyed(c.seed, c.n, c.salt);
    for (const std::uint32_t value : c.expected) EXPECT_EQ(s.next(), value);
  }
  // These belong to the key of the ray row above. Its first value 0x48B77CC1 loses the low 8 bits,
  // and 0x48B77C / 2^24 is about 0.284; 24 bits fit a float's significand, so nothing is rounded.
  const float units[] = {std::bit_cast<float>(std::uint32_t{0x3E916EF8}),
                         std::bit_cast<float>(std::uint32_t{0x3EE95358}),
                         std::bit_cast<float>(std::uint32_t{0x3EA78F34}),
                         std::bit_cast<float>(std::uint32_t{0x3F036E4D})};
  Stream s = Stream::keyed(7, 3, 0xC9270542u);
  for (const float u : units) EXPECT_TRUE(same_float(u, s.unit()));
}

TEST(NoiseTest, StreamUnitIsBelowOneAndRepeatsPerKey) {
  Stream a = Stream::keyed(1, 2, 3), b = Stream::keyed(1, 2, 3), other = Stream::keyed(1, 2, 4);
  // Two unrelated streams agree at one position with a chance of 1 in 2^24, about 0.0006 matches
  // in 10000 draws. The limit of 5 allows for chance but catches a salt that has no effect.
  int same_as_other = 0;
  for (int i = 0; i < 10000; ++i) {
    const float u = a.unit();
    // Dropping 8 bits before the conversion is what keeps this strict: 0xFFFFFFFF converted whole
    // would round up to 2^32 and give 1.
    EXPECT_LT(u, 1.0f);
    EXPECT_GE(u, 0.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(u), std::bit_cast<std::uint32_t>(b.unit()));
    same_as_other += u == other.unit() ? 1 : 0;
  }
  EXPECT_LT(same_as_other, 5);
}

}  // namespace
}  // namespace wispweave::noise
