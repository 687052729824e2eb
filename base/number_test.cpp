/*
 * Tests the number helpers with tables of chosen inputs, with random values and with round trips
 * from value to text and back. Where the sign of a zero or the last bit matters, results are
 * compared through bits(), because == takes -0 and +0 as equal and no NaN as equal to itself. The
 * random engines have fixed seeds, so a failing input comes up again on the next run. SCOPED_TRACE
 * names the table row in a failure message. The tests share only constants and helper functions,
 * so they can run in any order.
 */
#include "base/number.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

constexpr float kFloatInf = std::numeric_limits<float>::infinity();
constexpr double kDoubleInf = std::numeric_limits<double>::infinity();
// A table that needs a NaN with the sign bit set writes it as the negation of this one.
constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kDoubleNaN = std::numeric_limits<double>::quiet_NaN();

// The overloads let one name serve both widths. As bits, +0.0f is 0 and -0.0f is 0x80000000, so a
// lost sign shows.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Keeps long expected texts readable: FLT_MAX has 39 digits, the eight significant ones "34028235"
// and then zeros(31).
std::string zeros(std::size_t count) { return std::string(count, '0'); }

// [SECTION] saturating_cast

TEST(SaturatingCast, UInt8FromFloat) {
  struct Case {
    float input;
    std::uint8_t expected;
  };
  // 254.99f lies below the upper bound and is cut by the cast, while 255.0f and everything above
  // it return early at value >= hi. The lower bound is 0, so negative fractions such as -0.9f
  // return early too. A NaN of either sign is caught first, as it differs from itself.
  const Case cases[] = {
      {0.0f, 0},        {-0.0f, 0},      {0.9f, 0},      {1.0f, 1},
      {-0.9f, 0},       {-1.0f, 0},      {-1e30f, 0},    {254.99f, 254},
      {255.0f, 255},    {255.9f, 255},   {256.0f, 255},  {1e30f, 255},
      {kFloatInf, 255}, {-kFloatInf, 0}, {kFloatNaN, 0}, {-kFloatNaN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(saturating_cast<std::uint8_t>(c.input), c.expected);
    // Every float widens to double exactly, so the same row must give the same result through the
    // double instantiation.
    EXPECT_EQ(saturating_cast<std::uint8_t>(static_cast<double>(c.input)), c.expected);
  }
}

TEST(SaturatingCast, Int32FromFloat) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    float input;
    std::int32_t expected;
  };
  // As a float, the maximum 2147483647 rounds up to 2^31. The row 2^31 therefore equals the bound
  // and has to be caught by >=; with > it would reach the cast, which is undefined for a value the
  // type cannot hold. The float just below, 2^31 - 128, has to pass through the cast unchanged.
  const Case cases[] = {
      {0.0f, 0},
      {-2.5f, -2},
      {2.5f, 2},
      {2147483520.0f, 2147483520},  // the largest float below 2^31
      {2147483648.0f, kMax},        // 2^31
      {-2147483648.0f, kMin},       // -2^31, exact
      {-2147483904.0f, kMin},       // the float below -2^31
      {kFloatInf, kMax},
      {-kFloatInf, kMin},
      {kFloatNaN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(saturating_cast<std::int32_t>(c.input), c.expected);
  }
}

TEST(SaturatingCast, Int32FromDouble) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    double input;
    std::int32_t expected;
  };
  // A double holds both int32 bounds exactly, so fractions next to them can be tested.
  // 2147483646.9 is cut to 2147483646, but 2147483647.9 is already past the bound and saturates.
  // On the other side -2147483647.9 is still above the minimum and is cut toward zero, while
  // -2147483648.9 saturates.
  const Case cases[] = {
      {2147483646.9, 2147483646},
      {2147483647.0, kMax},
      {2147483647.9, kMax},
      {2147483648.0, kMax},
      {-2147483647.9, -2147483647},
      {-2147483648.0, kMin},
      {-2147483648.9, kMin},
      {-1e300, kMin},
      {1e300, kMax},
      {kDoubleInf, kMax},
      {-kDoubleInf, kMin},
      {kDoubleNaN, 0},
      {-0.999, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(saturating_cast<std::int32_t>(c.input), c.expected);
  }
}

TEST(SaturatingCast, UInt64) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The maximum 2^64 - 1 rounds up to 2^64 both as a double and as a float. The largest double and
  // the largest float below 2^64 must come through the cast unchanged, and 2^64 itself must
  // saturate.
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709549568.0),  // 2^64 - 2^11
            18446744073709549568ull);
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551616.0), kMax);  // 2^64
  EXPECT_EQ(saturating_cast<std::uint64_t>(1e300), kMax);
  EXPECT_EQ(saturating_cast<std::uint64_t>(-1.0), 0u);
  EXPECT_EQ(saturating_cast<std::uint64_t>(kDoubleNaN), 0u);
  EXPECT_EQ(saturating_cast<std::uint64_t>(kDoubleInf), kMax);
  EXPECT_EQ(saturating_cast<std::uint64_t>(-kDoubleInf), 0u);
  // A float has 24 significant bits against a double's 53, so its last step below 2^64 is 2^40
  // rather than 2^11.
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446742974197923840.0f),  // 2^64 - 2^40
            18446742974197923840ull);
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551616.0f), kMax);
  EXPECT_EQ(saturating_cast<std::uint64_t>(kFloatNaN), 0u);
  EXPECT_EQ(saturating_cast<std::uint64_t>(-kFloatInf), 0u);
}

TEST(SaturatingCast, Int64) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The bounds are not alike: the maximum 2^63 - 1 rounds up to 2^63, while the minimum -2^63 is
  // exact. Below the minimum the next double is 2^11 away and saturates; above it the next is 2^10
  // away and must be kept.
  EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854774784.0),  // 2^63 - 2^10
            9223372036854774784ll);
  EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854775808.0), kMax);  // 2^63
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0), kMin);
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854777856.0), kMin);
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854774784.0), -9223372036854774784ll);
  EXPECT_EQ(saturating_cast<std::int64_t>(kDoubleNaN), 0);
  EXPECT_EQ(saturating_cast<std::int64_t>(kDoubleInf), kMax);
  EXPECT_EQ(saturating_cast<std::int64_t>(-kDoubleInf), kMin);
  EXPECT_EQ(saturating_cast<std::int64_t>(9223371487098961920.0f),  // 2^63 - 2^39
            9223371487098961920ll);
  EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854775808.0f), kMax);
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0f), kMin);
  EXPECT_EQ(saturating_cast<std::int64_t>(kFloatNaN), 0);
}

TEST(SaturatingCast, IsConstexpr) {
  // A constant expression may not contain undefined behaviour, so 300 and -300 must return before
  // the cast or this does not compile.
  static_assert(saturating_cast<std::uint8_t>(300.0f) == 255);
  static_assert(saturating_cast<std::int8_t>(-300.0) == -128);
  static_assert(saturating_cast<std::int16_t>(-1.5f) == -1);
}

// [SECTION] clamp, fmax/fmin, total order

TEST(Clamp, KeepsNaNAndClamps) {
  EXPECT_EQ(clamp(-1.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(clamp(2.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(clamp(0.5f, 0.0f, 1.0f), 0.5f);
  EXPECT_EQ(clamp(-kFloatInf, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(clamp(kFloatInf, 0.0f, 1.0f), 1.0f);
  // NaN fails both value < lo and value > hi, so it falls through to the final return. Rewriting
  // clamp with std::fmin and std::fmax would turn it into a bound instead.
  EXPECT_TRUE(std::isnan(clamp(kFloatNaN, 0.0f, 1.0f)));
  EXPECT_EQ(clamp(-5.0, -1.0, 1.0), -1.0);
  EXPECT_EQ(clamp(5.0, -1.0, 1.0), 1.0);
  EXPECT_TRUE(std::isnan(clamp(kDoubleNaN, -1.0, 1.0)));
  // NaN-ignoring max/min are std::fmax/std::fmin.
  EXPECT_EQ(std::fmax(kFloatNaN, 2.0f), 2.0f);
  EXPECT_EQ(std::fmin(2.0f, kFloatNaN), 2.0f);
}

TEST(FastFminFmax, MatchTheLibraryBitForBit) {
  // Pairing the 12 values with one another gives 144 ordered pairs. Equal values, the two zeros in
  // both orders, and a NaN on one or both sides reach the library call inside the fast versions;
  // the other pairs are settled by an inline comparison. FLT_MIN / 4 adds a subnormal.
  const float values[] = {0.0f,       -0.0f,     1.0f,       -1.0f,       2.5f,    kFloatInf,
                          -kFloatInf, kFloatNaN, -kFloatNaN, FLT_MIN / 4, FLT_MAX, -FLT_MAX};
  // Hides the namespace's bits overloads inside this test.
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  for (const float x : values) {
    for (const float y : values) {
      // Read through volatile, so that the compiler cannot fold the library
      // calls (its folding need not pick the zero the library picks).
      volatile float va = x, vb = y;
      const float a = va, b = vb;
      SCOPED_TRACE(testing::Message() << a << ", " << b);
      // The C standard does not require fmin to tell -0 from +0, so the expected zero is taken
      // from the library at run time instead of being written down.
      EXPECT_EQ(bits(fast_fmin(a, b)), bits(std::fmin(a, b)));
      EXPECT_EQ(bits(fast_fmax(a, b)), bits(std::fmax(a, b)));
    }
  }
}

TEST(TotalOrder, SortsFloats) {
  const float negative_nan = -kFloatNaN;
  // The first row of the table relies on unary minus setting the sign bit of a NaN, so the test
  // stops here if it does not.
  ASSERT_TRUE(std::signbit(negative_nan));
  // Listed in ascending total order: the negative NaN comes before -infinity, -0 before +0, and
  // the positive NaN last. The sorted values must match it position by position.
  const std::vector<float> expected = {negative_nan,  -kFloatInf, -FLT_MAX,  -1.0f,        -FLT_MIN,
                                       -FLT_TRUE_MIN, -0.0f,      0.0f,      FLT_TRUE_MIN, FLT_MIN,
                                       1.0f,          FLT_MAX,    kFloatInf, kFloatNaN};
  std::vector<float> values(expected.rbegin(), expected.rend());
  std::mt19937 rng(7);
  std::shuffle(values.begin(), values.end(), rng);
  // total_less is overloaded for float and double, so its bare name cannot be passed to std::sort;
  // the lambda picks the overload.
  std::sort(values.begin(), values.end(), [](float a, float b) { return total_less(a, b); });
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bits(values[i]), bits(expected[i]));
  }
  EXPECT_TRUE(total_less(-0.0f, 0.0f));
  EXPECT_FALSE(total_less(0.0f, -0.0f));
  // std::sort needs a strict order, in which nothing comes before itself. NaN meets this because
  // its integer key is compared, not the float.
  EXPECT_FALSE(total_less(kFloatNaN, kFloatNaN));
}

TEST(TotalOrder, SortsDoubles) {
  const double negative_nan = -kDoubleNaN;
  const std::vector<double> expected = {
      negative_nan, -kDoubleInf,  -DBL_MAX, -1.0, -DBL_MIN, -DBL_TRUE_MIN, -0.0,
      0.0,          DBL_TRUE_MIN, DBL_MIN,  1.0,  DBL_MAX,  kDoubleInf,    kDoubleNaN};
  // Starts from the exact reverse of the expected order, so a sort that did nothing would fail.
  std::vector<double> values(expected.rbegin(), expected.rend());
  std::sort(values.begin(), values.end(), [](double a, double b) { return total_less(a, b); });
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bits(values[i]), bits(expected[i]));
  }
}

TEST(TotalOrder, AgreesWithStrongOrder) {
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i) {
    const float a = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    const float b = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    // For IEEE types std::strong_order follows the standard's totalOrder, which makes it an
    // independent reference. About one random pattern in 256 has an exponent of all ones, so some
    // 16 of the 4000 values are NaNs with varied payloads.
    EXPECT_EQ(total_less(a, b), std::strong_order(a, b) < 0) << bits(a) << " " << bits(b);
  }
}

// [SECTION] format_shortest

TEST(FormatShortest, Floats) {
  struct Case {
    const char* name;
    float input;
    std::string expected;
  };
  // The rows reach each way of placing the point. 2^31 has the shortest digits 21474836 and
  // exponent 9, so 9 - 7 = 2 zeros are appended, giving "2147483600", which still reads back as
  // 2^31. 123.456 has exponent 2 and is split after three digits. FLT_MIN has exponent -38, so 37
  // zeros stand between the point and the digits.
  const Case cases[] = {
      {"zero", 0.0f, "0"},
      {"negative zero", -0.0f, "-0"},
      {"one", 1.0f, "1"},
      {"minus one and a half", -1.5f, "-1.5"},
      {"1e20", 1e20f, "100000000000000000000"},
      {"1e-7", 1e-7f, "0.0000001"},
      {"0.1", 0.1f, "0.1"},
      {"0.3", 0.3f, "0.3"},
      {"1/3", 1.0f / 3.0f, "0.33333334"},
      {"2^24", 16777216.0f, "16777216"},
      {"2^24 + 1 rounds to 2^24", 16777217.0f, "16777216"},
      {"123.456", 123.456f, "123.456"},
      {"1e10", 1e10f, "10000000000"},
      {"2^31", 2147483648.0f, "2147483600"},
      {"FLT_MAX", FLT_MAX, "34028235" + zeros(31)},
      {"-FLT_MAX", -FLT_MAX, "-34028235" + zeros(31)},
      {"FLT_MIN", FLT_MIN, "0." + zeros(37) + "11754944"},
      {"FLT_TRUE_MIN", FLT_TRUE_MIN, "0." + zeros(44) + "1"},
      {"-FLT_TRUE_MIN", -FLT_TRUE_MIN, "-0." + zeros(44) + "1"},
      {"1/60", 1.0f / 60.0f, "0.016666668"},
      {"inf", kFloatInf, "inf"},
      {"-inf", -kFloatInf, "-inf"},
      {"NaN", kFloatNaN, "NaN"},
      {"negative NaN", -kFloatNaN, "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_shortest(c.input), c.expected);
  }
}

TEST(FormatShortest, Doubles) {
  struct Case {
    const char* name;
    double input;
    std::string expected;
  };
  // 0.1f widened to double keeps the float's rounding error, so it takes 17 digits where the
  // double 0.1 needs one. DBL_MAX has 17 digits and exponent 308, which leaves 308 - 16 = 292
  // zeros to append. DBL_TRUE_MIN is 5e-324, so 323 zeros follow the point.
  const Case cases[] = {
      {"zero", 0.0, "0"},
      {"negative zero", -0.0, "-0"},
      {"1/3", 1.0 / 3.0, "0.3333333333333333"},
      {"2/3", 2.0 / 3.0, "0.6666666666666666"},
      {"0.1 + 0.2", 0.1 + 0.2, "0.30000000000000004"},
      {"1e20", 1e20, "100000000000000000000"},
      {"1e21", 1e21, "1000000000000000000000"},
      {"1e-7", 1e-7, "0.0000001"},
      {"f32 0.1 widened", static_cast<double>(0.1f), "0.10000000149011612"},
      {"2^53", 9007199254740992.0, "9007199254740992"},
      {"DBL_MAX", DBL_MAX, "17976931348623157" + zeros(292)},
      {"DBL_TRUE_MIN", DBL_TRUE_MIN, "0." + zeros(323) + "5"},
      {"inf", kDoubleInf, "inf"},
      {"-inf", -kDoubleInf, "-inf"},
      {"NaN", kDoubleNaN, "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_shortest(c.input), c.expected);
  }
}

// [SECTION] parse_float / parse_double

struct FloatCase {
  const char* name;
  // A std::string rather than a pointer, because some rows build their text with zeros().
  std::string input;
  std::optional<float> expected;  // compared bit for bit; NaN by isnan and sign
};

void check_float(const FloatCase& c) {
  SCOPED_TRACE(c.name);
  const std::optional<float> result = parse_float(c.input);
  // A failed ASSERT leaves only this helper, so the caller's loop goes on with the next row. Past
  // this line both optionals are full or both are empty, which is what makes reading *c.expected
  // valid below.
  ASSERT_EQ(result.has_value(), c.expected.has_value()) << "'" << c.input << "'";
  if (!result) return;
  if (std::isnan(*c.expected)) {
    EXPECT_TRUE(std::isnan(*result));
    // The sign of a NaN has to survive reading, as "-NaN" shows; its payload is not compared.
    EXPECT_EQ(std::signbit(*result), std::signbit(*c.expected));
  } else {
    EXPECT_EQ(bits(*result), bits(*c.expected)) << *result;
  }
}

TEST(ParseFloat, Accepted) {
  // The limits are probed from both sides. Values round to infinity from the midpoint above
  // FLT_MAX, about 3.40282357e38, so 3.40282356e38 stays finite and 3.4028236e38 does not. Half of
  // FLT_TRUE_MIN is about 7.006e-46, so 7e-46 falls to zero and 8e-46 rounds up. The long mantissa
  // has 306 characters, too many for read_decimal's 128-byte buffer, and so takes its std::string
  // path.
  const FloatCase cases[] = {
      {"whole", "1", 1.0f},
      {"plus", "+1", 1.0f},
      {"minus", "-1", -1.0f},
      {"leading zeros", "0007", 7.0f},
      {"no integer part", ".5", 0.5f},
      {"no fraction", "5.", 5.0f},
      {"signed no integer part", "-.5", -0.5f},
      {"signed no fraction", "+5.", 5.0f},
      {"fraction", "2.25", 2.25f},
      {"exponent", "1e5", 1e5f},
      {"upper exponent", "1E5", 1e5f},
      {"signed exponent", "1.5e+3", 1500.0f},
      {"negative exponent", "15e-1", 1.5f},
      {"point then exponent", "5.e1", 50.0f},
      {"zero", "0", 0.0f},
      {"negative zero", "-0", -0.0f},
      {"negative zero point", "-0.0e10", -0.0f},
      {"tenth", "0.1", 0.1f},
      {"1e20", "1e20", 1e20f},
      {"FLT_MAX", "3.4028235e38", FLT_MAX},
      {"just below overflow midpoint", "3.40282356e38", FLT_MAX},
      {"overflow", "3.4028236e38", kFloatInf},
      {"1e40", "1e40", kFloatInf},
      {"-1e40", "-1e40", -kFloatInf},
      {"huge exponent", "1e99999999999999999999", kFloatInf},
      {"FLT_MIN", "1.17549435e-38", FLT_MIN},
      {"subnormal 1e-40", "1e-40", std::bit_cast<float>(0x000116C2u)},
      {"negative subnormal", "-1e-40", std::bit_cast<float>(0x800116C2u)},
      {"FLT_TRUE_MIN", "1e-45", FLT_TRUE_MIN},
      {"above half of FLT_TRUE_MIN", "8e-46", FLT_TRUE_MIN},
      {"below half of FLT_TRUE_MIN", "7e-46", 0.0f},
      {"1e-50", "1e-50", 0.0f},
      {"-1e-50", "-1e-50", -0.0f},
      {"tiny exponent", "1e-99999999999999999999", 0.0f},
      {"zero huge exponent", "0e99999", 0.0f},
      // 1 + 2^-24 (the midpoint between 1 and the next float) plus a little:
      // read directly it rounds up; read via double it would land exactly on
      // the midpoint and round to even, giving 1.
      {"no double rounding", "1.00000005960464477550", std::bit_cast<float>(0x3F800001u)},
      {"exact midpoint rounds to even", "1.000000059604644775390625", 1.0f},
      {"many digits", "0." + zeros(100) + "1e101", 1.0f},
      {"long mantissa", "1" + zeros(300) + "e-300", 1.0f},
      {"inf", "inf", kFloatInf},
      {"INF", "INF", kFloatInf},
      {"+inf", "+inf", kFloatInf},
      {"-Inf", "-Inf", -kFloatInf},
      {"infinity", "infinity", kFloatInf},
      {"Infinity", "Infinity", kFloatInf},
      {"-InFiNiTy", "-InFiNiTy", -kFloatInf},
      {"nan", "nan", kFloatNaN},
      {"NaN", "NaN", kFloatNaN},
      {"+NAN", "+NAN", kFloatNaN},
      {"-NaN", "-NaN", -kFloatNaN},
  };
  for (const FloatCase& c : cases) check_float(c);
}

TEST(ParseFloat, Refused) {
  // strtod by itself would skip leading blanks, read hex and "nan(1)", and stop quietly at the
  // first character it cannot use, so these rows hold only because the text is checked before it
  // is converted. The last entry is split in two literals because a hex escape takes every hex
  // digit after it: "\xbf1" would be one escape and not a byte followed by the digit 1.
  const char* const cases[] = {
      "",
      "+",
      "-",
      ".",
      "+.",
      "-.",
      "e5",
      ".e5",
      "1e",
      "1e+",
      "1e-",
      "1e+-1",
      "1ee1",
      "1.2.3",
      "1..2",
      "++1",
      "+-1",
      "--1",
      " 1",
      "1 ",
      "\t1",
      "1\n",
      "0x10",
      "0X10",
      "0x1p3",
      "nan(1)",
      "nan()",
      "nan(",
      "in",
      "infin",
      "infinit",
      "infx",
      "inff",
      "infinityy",
      "nanx",
      "n",
      "i",
      " inf",
      "inf ",
      "1,5",
      "1_000",
      "1e5.0",
      "1f",
      "1.0f",
      "e",
      "E",
      "+e1",
      "0b1",
      "\xd9\xa1",  // ARABIC-INDIC DIGIT ONE
      "1\xc2\xa0",
      "\xef\xbb\xbf"
      "1",
  };
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse_float(input).has_value());
    EXPECT_FALSE(parse_double(input).has_value());
  }
  // An embedded NUL is not the end of the text.
  EXPECT_FALSE(parse_float(std::string_view("1\0"
                                            "5",
                                            3))
                   .has_value());
  // The length is passed explicitly, since a view made from the pointer alone would end before the
  // NUL and read as 1.
  EXPECT_FALSE(parse_double(std::string_view("1\0", 2)).has_value());
}

TEST(ParseDouble, Accepted) {
  struct Case {
    const char* name;
    std::string input;
    double expected;
  };
  // 1e40 and 1e-40 are ordinary values here, though as floats the first overflows and the second
  // is subnormal; a reader that went through float would fail both. The underflow rows expect a
  // zero that keeps the sign of the text.
  const Case cases[] = {
      {"1/3", "0.3333333333333333", 1.0 / 3.0},
      {".5", ".5", 0.5},
      {"5.", "5.", 5.0},
      {"1e40 fits", "1e40", 1e40},
      {"1e-40 normal", "1e-40", 1e-40},
      {"DBL_MAX", "1.7976931348623157e308", DBL_MAX},
      {"overflow", "1e309", kDoubleInf},
      {"negative overflow", "-1e309", -kDoubleInf},
      {"DBL_TRUE_MIN", "5e-324", DBL_TRUE_MIN},
      {"subnormal", "1e-310", 1e-310},
      {"underflow", "1e-400", 0.0},
      {"negative underflow", "-1e-400", -0.0},
      {"negative zero", "-0", -0.0},
      {"+inf", "+inf", kDoubleInf},
      {"-Infinity", "-Infinity", -kDoubleInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> result = parse_double(c.input);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(bits(*result), bits(c.expected)) << *result;
  }
  // Kept out of the table, whose rows compare every bit; here only the NaN itself and its sign are
  // checked.
  const std::optional<double> nan = parse_double("-nan");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_TRUE(std::signbit(*nan));
}

// Random decimal texts read the same as std::from_chars<float>, which rounds
// straight to float, wherever from_chars gives a value.
TEST(ParseFloat, AgreesWithFromChars) {
  std::mt19937_64 rng(2024);
  int compared = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    const int digits = 1 + static_cast<int>(rng() % 25);
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
    // The point may land anywhere from before the first digit to after the last, so forms such as
    // ".5" and "5." come up as well.
    text.insert(rng() % (text.size() + 1), ".");
    if (text == ".") text = "0.";
    // Exponents run from -70 to 39. With up to 25 digits in front, the values reach past both ends
    // of the float range as well as through its middle.
    text += "e" + std::to_string(static_cast<int>(rng() % 110) - 70);
    float expected = 0.0f;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), expected);
    // from_chars reports overflow and underflow as an error and gives no value, so there is
    // nothing to compare with. The texts carry no leading sign, which suits from_chars, as it
    // refuses a '+'.
    if (result.ec != std::errc()) continue;
    const std::optional<float> parsed = parse_float(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(bits(*parsed), bits(expected)) << text;
    ++compared;
  }
  // Guards against a test that passes because nearly every text was skipped.
  EXPECT_GT(compared, 3000);
}

// [SECTION] round trips

TEST(RoundTrip, RandomFloatBits) {
  std::mt19937 rng(0x5EED);
  for (int i = 0; i < 5000; ++i) {
    // Random bits spread evenly over the exponents, so very large, very small, subnormal and NaN
    // values all come up, which random decimal numbers would seldom give.
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    const std::string text = format_shortest(value);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    const std::optional<float> back = parse_float(text);
    ASSERT_TRUE(back.has_value()) << text;
    if (std::isnan(value)) {
      EXPECT_TRUE(std::isnan(*back));
    } else {
      EXPECT_EQ(bits(*back), bits(value)) << text;
    }
  }
}

TEST(RoundTrip, RandomDoubleBits) {
  std::mt19937_64 rng(0x5EED);
  for (int i = 0; i < 3000; ++i) {
    // This needs the 64-bit engine: 32-bit results would leave the upper half zero, and with it
    // the sign and the exponent.
    const double value = std::bit_cast<double>(static_cast<std::uint64_t>(rng()));
    const std::string text = format_shortest(value);
    const std::optional<double> back = parse_double(text);
    ASSERT_TRUE(back.has_value()) << text;
    if (std::isnan(value)) {
      EXPECT_TRUE(std::isnan(*back));
    } else {
      EXPECT_EQ(bits(*back), bits(value)) << text;
    }
  }
}

TEST(RoundTrip, FloatBoundaries) {
  // Values that random bits are unlikely to hit: both zeros and infinities, the largest subnormal
  // (the float below FLT_MIN), 2^24 - 1, and the float right after 1. No NaN is among them, so a
  // plain comparison of bits serves for every row.
  const float values[] = {0.0f,
                          -0.0f,
                          FLT_MIN,
                          FLT_MAX,
                          FLT_TRUE_MIN,
                          -FLT_MAX,
                          std::nextafter(FLT_MIN, 0.0f),
                          1e-40f,
                          16777215.0f,
                          kFloatInf,
                          -kFloatInf,
                          std::nextafter(1.0f, 2.0f)};
  for (const float value : values) {
    const std::string text = format_shortest(value);
    SCOPED_TRACE(text);
    const std::optional<float> back = parse_float(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(bits(*back), bits(value));
  }
}

// [SECTION] parse_whole

template <typename Int>
struct WholeCase {
  const char* input;
  // An empty optional means that the text must be refused.
  std::optional<Int> expected;
};

// Callers name Int explicitly, because it cannot be deduced from a braced list of rows.
template <typename Int>
void check_whole(const std::vector<WholeCase<Int>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(parse_whole<Int>(c.input), c.expected);
  }
}

// Texts no whole-number type accepts.
const char* const kNotWhole[] = {"",    "+",   "-",   "++1", "+-1", "-+1", " 1", "1 ",
                                 "\t1", "1\n", "0x1", "1e3", "1.0", "1.",  ".1", "1,000",
                                 "1_0", "a",   "٣",   "inf", "nan", "--1", "1+", "1-"};

TEST(ParseWhole, Unsigned) {
  // The reader checks before it multiplies. For "255" it holds 25 at the last digit, and (255 - 5)
  // / 10 = 25 lets it go on; for "256" the limit is (255 - 6) / 10 = 24, so 25 is refused. Leading
  // zeros keep the value at 0 and cost nothing. "-0" is refused because the unsigned reader strips
  // only a '+'.
  check_whole<std::uint8_t>({{"0", 0},
                             {"+0", 0},
                             {"255", 255},
                             {"+255", 255},
                             {"00255", 255},
                             {"256", std::nullopt},
                             {"1000", std::nullopt},
                             {"-0", std::nullopt},
                             {"-1", std::nullopt}});
  check_whole<std::uint16_t>({{"65535", 65535}, {"65536", std::nullopt}, {"-1", std::nullopt}});
  // "42949672950" is the maximum with one more digit. In 32 bits it would wrap to 4294967286, a
  // plausible value, so overflow has to be found before the multiplication.
  check_whole<std::uint32_t>({{"4294967295", 4294967295u},
                              {"+4294967295", 4294967295u},
                              {"4294967296", std::nullopt},
                              {"42949672950", std::nullopt}});
  // No wider type is there to catch overflow for 64 bits. The two texts just past the maximum fail
  // in different ways: one has a last digit that is too large, the other a prefix,
  // 1844674407370955162, that is already above a tenth of the maximum.
  check_whole<std::uint64_t>({{"18446744073709551615", 18446744073709551615ull},
                              {"018446744073709551615", 18446744073709551615ull},
                              {"18446744073709551616", std::nullopt},
                              {"18446744073709551620", std::nullopt},
                              {"99999999999999999999999999", std::nullopt},
                              {"-0", std::nullopt}});
  // The Arabic-Indic digit in this list is a decimal digit in Unicode, but its UTF-8 bytes lie
  // outside '0' to '9'.
  for (const char* input : kNotWhole) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse_whole<std::uint8_t>(input).has_value());
    EXPECT_FALSE(parse_whole<std::uint32_t>(input).has_value());
    EXPECT_FALSE(parse_whole<std::uint64_t>(input).has_value());
  }
  EXPECT_FALSE(parse_whole<std::uint32_t>(std::string_view("1\0", 2)).has_value());
}

TEST(ParseWhole, Signed) {
  // A minus sign raises the magnitude limit from 127 to 128. "-128" reads as magnitude 128, which
  // is negated in the unsigned type and converts to -128, while "128" without the sign is refused.
  // Unlike the unsigned reader, this one takes "-0" and gives 0.
  check_whole<std::int8_t>({{"0", 0},
                            {"-0", 0},
                            {"+0", 0},
                            {"127", 127},
                            {"+127", 127},
                            {"128", std::nullopt},
                            {"-128", -128},
                            {"-0128", -128},
                            {"-129", std::nullopt}});
  check_whole<std::int16_t>(
      {{"32767", 32767}, {"-32768", -32768}, {"32768", std::nullopt}, {"-32769", std::nullopt}});
  check_whole<std::int32_t>({{"2147483647", 2147483647},
                             {"-2147483648", -2147483647 - 1},
                             {"2147483648", std::nullopt},
                             {"-2147483649", std::nullopt},
                             {"+7", 7}});
  // The minimum is written as -max - 1 because 9223372036854775808 does not fit in long long, so
  // it cannot be written and then negated. "18446744073709551615" is 2^64 - 1, whose bits would be
  // -1 as a signed value; it must be refused rather than converted.
  check_whole<std::int64_t>({{"9223372036854775807", 9223372036854775807ll},
                             {"-9223372036854775808", -9223372036854775807ll - 1},
                             {"9223372036854775808", std::nullopt},
                             {"-9223372036854775809", std::nullopt},
                             {"18446744073709551615", std::nullopt}});
  for (const char* input : kNotWhole) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse_whole<std::int8_t>(input).has_value());
    EXPECT_FALSE(parse_whole<std::int32_t>(input).has_value());
    EXPECT_FALSE(parse_whole<std::int64_t>(input).has_value());
  }
}

TEST(ParseWhole, LongLongTypes) {
  // Where std::int64_t is long, as on 64-bit Linux, long long is a separate type of the same size.
  // The template body lives in number.cpp, so these calls link only because that file instantiates
  // both long long types by name.
  EXPECT_EQ(parse_whole<unsigned long long>("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(parse_whole<long long>("-9223372036854775808"), -9223372036854775807ll - 1);
}

}  // namespace
}  // namespace base
