/*
 * Checks the number reader against fixed byte strings, and the writer by reading its output back.
 * Both tests compare the position as well as the value, because a caller that reads several
 * numbers in a row continues from it.
 */
#include "orvale/encoding/leb128.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace orvale::encoding::leb128 {
namespace {

TEST(Leb128, ReadsCasesAndRefusesBadForms) {
  struct Case {
    std::string name;
    Bytes input;
    std::expected<std::uint64_t, ReadError> expected;
    // Stays 0 for refused inputs, since a failed read must leave pos where it started.
    std::size_t end;  // pos after a successful read
  };
  // Nine FF bytes supply 63 one bits and all ask for more, so the tenth byte decides: 01 adds bit
  // 63, 00 leaves it clear, 02 is refused.
  const Bytes nine_ff(9, 0xFF);
  auto with = [](Bytes b, std::initializer_list<std::uint8_t> tail) {
    b.insert(b.end(), tail);
    return b;
  };
  const Case cases[] = {
      {"zero", {0x00}, 0, 1},
      {"one byte max", {0x7F}, 127, 1},
      {"300", {0xAC, 0x02}, 300, 2},
      {"padded zero", {0x80, 0x00}, 0, 2},
      {"stops at last byte", {0x05, 0x07}, 5, 1},
      {"max value", with(nine_ff, {0x01}), std::numeric_limits<std::uint64_t>::max(), 10},
      {"tenth byte zero", with(nine_ff, {0x00}), 0x7FFFFFFFFFFFFFFFULL, 10},
      {"empty", {}, std::unexpected(ReadError::Truncated), 0},
      {"cut inside", {0x85}, std::unexpected(ReadError::Truncated), 0},
      {"nine continuation bytes", nine_ff, std::unexpected(ReadError::Truncated), 0},
      {"tenth byte 2", with(nine_ff, {0x02}), std::unexpected(ReadError::Overlong), 0},
      {"tenth byte 0x81", with(nine_ff, {0x81, 0x00}), std::unexpected(ReadError::Overlong), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t pos = 0;
    const auto got = read(c.input, pos);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(pos, c.end);
  }
}

TEST(Leb128, WritesShortestFormsThatReadBack) {
  // The values lie on both sides of a length change: 127 takes one byte and 128 two, 16383 two and
  // 16384 three.
  for (const std::uint64_t value :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{127}, std::uint64_t{128},
        std::uint64_t{16383}, std::uint64_t{16384}, std::uint64_t{1} << 63,
        std::numeric_limits<std::uint64_t>::max()}) {
    SCOPED_TRACE(value);
    Bytes out{0xEE};  // appends after what is there
    append(out, value);
    std::size_t expected_length = 1;
    for (std::uint64_t v = value; v >= 0x80; v >>= 7) ++expected_length;
    ASSERT_EQ(out.size(), 1 + expected_length);
    EXPECT_EQ(out.back() & 0x80, 0);
    // Starts after the EE byte that was there before the append.
    std::size_t pos = 1;
    EXPECT_EQ(read(out, pos), value);
    EXPECT_EQ(pos, out.size());
  }
}

}  // namespace
}  // namespace orvale::encoding::leb128
