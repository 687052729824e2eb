/*
 * Runs a table of texts through parse_time_scale and compares either the parsed number or the
 * whole error message. The texts go straight to the parser, so the environment does not change
 * what a row expects.
 */
#include "base/testing/time_scale.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The values scripts/test-verdict-test.sh gives the test command's rule:
// the two must take and refuse the same ones.
struct Case {
  const char* text;
  std::optional<double> scale;  // none: refused
};
constexpr Case kCases[] = {
    {nullptr, 1.0}, {"", 1.0},        {"3", 3.0},         {"1.5", 1.5},
    {".5", 0.5},    {"2.", 2.0},      {"2e1", 20.0},      {"1E+1", 10.0},
    {"0", {}},      {"0.0", {}},      {"-1", {}},         {"-0", {}},
    {"abc", {}},    {"3x", {}},       {" 3", {}},         {"3 ", {}},
    {"+3", {}},     {"0x10", {}},     {"inf", {}},        {"nan", {}},
    {"1e400", {}},  {"1e", {}},       {".", {}},          {"1,5", {}},
};

TEST(TimeScale, TakesPositiveNumbersAndNamesTheVariableOtherwise) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    const auto parsed = base::testing::parse_time_scale(c.text);
    if (c.scale) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_DOUBLE_EQ(*parsed, *c.scale);
    } else {
      // A failed ASSERT returns from the test and leaves the later rows unchecked, while a failed
      // EXPECT lets the loop go on.
      ASSERT_FALSE(parsed.has_value()) << *parsed;
      // Joining c.text to a string needs it non-null, which holds here because the null row
      // expects a scale.
      EXPECT_EQ(parsed.error(), std::string("MURK_TEST_TIME_SCALE is '") + c.text +
                                    "': it must be a positive number");
    }
  }
}

}  // namespace
