/*
 * Checks encode and decode against fixed pairs, refused characters and generated byte strings of 0
 * to 70 bytes.
 */
#include "orvale/encoding/base58.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvale::encoding::base58 {
namespace {

TEST(Base58, KnownTexts) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::string text;
  };
  // 57 is the last value with one digit, "z"; 58 is 1 * 58 + 0, hence "21".
  const Case cases[] = {
      {"empty", {}, ""},
      {"one zero", {0x00}, "1"},
      {"zeros then value", {0x00, 0x00, 0x28, 0x7F, 0xB4, 0xCD}, "11233QC4"},
      {"hello world", to_bytes("Hello World!"), "2NEpo7TZRRrLZSi2U"},
      {"58", {0x3A}, "21"},
      {"57", {0x39}, "z"},
      {"all ff", Bytes(4, 0xFF), "7YXq9G"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.bytes), c.text);
    EXPECT_EQ(decode(c.text), c.bytes);
  }
}

TEST(Base58, RefusesCharactersOutsideTheAlphabet) {
  // The last text holds bytes above 0x7F, which are negative where char is signed and so test the
  // table's index cast.
  for (const std::string text : {"0", "O", "I", "l", "abc def", "12+", "1\n", "\xC3\xA9"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(is_base58(text));
    EXPECT_EQ(decode(text), std::nullopt);
  }
}

TEST(Base58, RoundTripsEveryLengthAndNeverGrows) {
  // A fixed start value makes every run check the same bytes.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (std::size_t length = 0; length <= 70; ++length) {
    Bytes bytes(length);
    for (auto& b : bytes) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<std::uint8_t>(state >> 56);
    }
    if (length % 3 == 0 && length > 0) bytes[0] = 0;  // leading zeros too
    SCOPED_TRACE(length);
    const std::string text = encode(bytes);
    EXPECT_TRUE(is_base58(text));
    const auto back = decode(text);
    // Stops the test here on failure, before an empty optional is dereferenced below.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes);
    EXPECT_LE(back->size(), text.size());
  }
}

}  // namespace
}  // namespace orvale::encoding::base58
