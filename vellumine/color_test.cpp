/*
 * Checks hex parsing, the hue conversion and premultiplication against hand-worked colours. The
 * hex and hue tests loop over tables of named cases, and SCOPED_TRACE adds the case name to a
 * failure message.
 */
#include "vellumine/color.hpp"

#include <gtest/gtest.h>

namespace vellumine::color {
namespace {

TEST(ColorTest, Hex) {
  struct Case {
    const char* name;
    std::string_view text;
    Color expected;
  };
  for (const Case& c : {
           Case{"six digits", "#ff8000", {1, 128 / 255.0f, 0, 1}},
           Case{"two hashes", "##ff8000", {1, 128 / 255.0f, 0, 1}},
           Case{"no hash, eight digits", "ff800080", {1, 128 / 255.0f, 0, 128 / 255.0f}},
           Case{"upper case", "#FFFFFF", {1, 1, 1, 1}},
           Case{"three digits is black", "#fff", {0, 0, 0, 1}},
           Case{"bad pair reads 0", "#gg0000", {0, 0, 0, 1}},
           Case{"bad middle pair", "#ffzz00", {1, 0, 0, 1}},
           Case{"plus sign pair", "+f0000", {15 / 255.0f, 0, 0, 1}},
           Case{"empty", "", {0, 0, 0, 1}},
           Case{"non-text bytes", "\xff\xfe\x00\x01\x02\x03", {0, 0, 0, 1}},
       }) {
    SCOPED_TRACE(c.name);
    // Exact float comparison works because the expected values use the same division by 255.0f as
    // the parser.
    EXPECT_EQ(Color::hex(c.text), c.expected);
  }
}

// Only one leading plus is skipped, so the second one in "++" is a bad digit. A minus or a space
// is not a digit either, and one bad character makes the whole result 0.
TEST(ColorTest, HexToU8) {
  EXPECT_EQ(hex_to_u8("7f"), 127);
  EXPECT_EQ(hex_to_u8("+a"), 10);
  EXPECT_EQ(hex_to_u8("-1"), 0);
  EXPECT_EQ(hex_to_u8("++"), 0);
  EXPECT_EQ(hex_to_u8(" 1"), 0);
}

TEST(ColorTest, Hsla) {
  struct Case {
    const char* name;
    float h, s, l, a;
    Color expected;
  };
  for (const Case& c : {
           Case{"red", 0, 1, 0.5f, 1, {1, 0, 0, 1}},
           Case{"green", 1 / 3.0f, 1, 0.5f, 1, {0, 1, 0, 1}},
           Case{"grey without saturation", 0.3f, 0, 0.25f, 1, {0.25f, 0.25f, 0.25f, 1}},
           Case{"negative hue and oversaturation", -0.25f, 2, 0.5f, 0.3f, {0.5f, 0, 1, 0.3f}},
           Case{"hue above one wraps", 1.5f, 1, 0.5f, 1, {0, 1, 1, 1}},
           Case{"white", 0.7f, 1, 1, 1, {1, 1, 1, 1}},
           Case{"alpha kept as given", 0, 1, 0.5f, 2, {1, 0, 0, 2}},
       }) {
    SCOPED_TRACE(c.name);
    // For the negative hue case, -0.25 wraps to 0.75 and saturation 2 clamps to 1, giving levels 0
    // and 1. Red samples 0.75 + 1/3, wrapped to 1/12, so 6/12 = 0.5; green at 0.75 gets 0; blue at
    // 5/12 gets 1.
    const Color got = Color::hsla(c.h, c.s, c.l, c.a);
    // The colour channels need a tolerance because thirds and sixths round in float; alpha passes
    // through untouched and is compared exactly.
    EXPECT_NEAR(got.r, c.expected.r, 1e-6f);
    EXPECT_NEAR(got.g, c.expected.g, 1e-6f);
    EXPECT_NEAR(got.b, c.expected.b, 1e-6f);
    EXPECT_EQ(got.a, c.expected.a);
  }
  EXPECT_EQ(Color::hsl(0, 1, 0.5f), Color::hsla(0, 1, 0.5f, 1));
}

TEST(ColorTest, Premultiplied) {
  EXPECT_EQ((Color{1, 0.5f, 0.25f, 0.5f}.premultiplied()), (Color{0.5f, 0.25f, 0.125f, 0.5f}));
}

}  // namespace
}  // namespace vellumine::color
