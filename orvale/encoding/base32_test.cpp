/*
 * Checks encode against worked bit patterns, and value_of against digits, both letter cases,
 * look-alikes and refused characters. Each test walks a table of named cases, and the trace puts
 * the case name into a failure message.
 */
#include "orvale/encoding/base32.hpp"

#include <gtest/gtest.h>

namespace orvale::encoding::base32 {
namespace {

// Covers both endings: 0 and 40 bits divide evenly into digits, while a single byte leaves 3 bits
// that need zero padding.
TEST(Base32, WritesMostSignificantBitsFirst) {
  struct Case {
    std::string name;
    Bytes input;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", {}, ""},
      // 00000 000 -> "0", then the 3 bits padded: 000 00 -> "0".
      {"zero byte", {0x00}, "00"},
      // 11111 111(00) -> 31, 28.
      {"all ones", {0xFF}, "zw"},
      // 00001 000(00) -> 1, 0.
      {"one bit early", {0x08}, "10"},
      // 5 bytes are exactly 8 characters: 0x01 0x23 0x45 0x67 0x89 =
      // 00000 00100 10001 10100 01010 11001 11100 01001 = 0 4 17 20 10 25 28 9.
      {"five bytes", {0x01, 0x23, 0x45, 0x67, 0x89}, "04hmasw9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.input), c.expected);
  }
}

// Letters on both sides of the alphabet's gaps are sampled, so a shifted table would show: H is 17
// and j 18, k 19 and m 20, T 26 and v 27.
TEST(Base32, ReadsDigitsWithCaseAndLookAlikes) {
  struct Case {
    std::string name;
    char32_t input;
    std::optional<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"zero", U'0', 0},
      {"o", U'o', 0},
      {"O", U'O', 0},
      {"one", U'1', 1},
      {"i", U'i', 1},
      {"I", U'I', 1},
      {"l", U'l', 1},
      {"L", U'L', 1},
      {"nine", U'9', 9},
      {"a", U'a', 10},
      {"H", U'H', 17},
      {"j", U'j', 18},
      {"k", U'k', 19},
      {"m", U'm', 20},
      {"n", U'n', 21},
      {"p", U'p', 22},
      {"T", U'T', 26},
      {"v", U'v', 27},
      {"z", U'z', 31},
      {"u", U'u', std::nullopt},
      {"U", U'U', std::nullopt},
      {"dash", U'-', std::nullopt},
      {"NUL", U'\0', std::nullopt},
      {"e acute", U'\u00E9', std::nullopt},
      {"fullwidth A", U'\uFF21', std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value_of(c.input), c.expected);
  }
}

}  // namespace
}  // namespace orvale::encoding::base32
