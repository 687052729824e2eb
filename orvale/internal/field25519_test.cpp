#include "orvale/internal/field25519.hpp"

#include <gtest/gtest.h>

namespace orvale::internal::field25519 {
namespace {

using Raw = std::array<std::uint8_t, 32>;

Raw small(std::uint8_t n) {
  Raw r{};
  r[0] = n;
  return r;
}

// p - k for small k: ED..FF 7F with k subtracted from the lowest byte.
Raw p_minus(std::uint8_t k) {
  Raw r;
  r.fill(0xFF);
  r[0] = static_cast<std::uint8_t>(0xED - k);
  r[31] = 0x7F;
  return r;
}

TEST(Field25519, InvertsEveryNonZeroElement) {
  struct Case {
    std::string name;
    Raw value;
  };
  Raw mixed;
  for (std::size_t i = 0; i < 32; ++i) mixed[i] = static_cast<std::uint8_t>(37 * i + 11);
  mixed[31] &= 0x7F;
  const Case cases[] = {
      {"one", small(1)},     {"two", small(2)},     {"nineteen", small(19)},
      {"p - 1", p_minus(1)}, {"p - 2", p_minus(2)}, {"mixed bytes", mixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fe a = from_bytes(c.value.data());
    EXPECT_EQ(to_bytes(mul(a, invert(a))), small(1));
  }
  // 1/2 = (p + 1) / 2 = 2^254 - 9: F7 FF .. FF 3F.
  Raw half;
  half.fill(0xFF);
  half[0] = 0xF7;
  half[31] = 0x3F;
  EXPECT_EQ(to_bytes(invert(from_bytes(small(2).data()))), half);
  // p - 1 = -1 is its own inverse; zero has none and gives zero.
  EXPECT_EQ(to_bytes(invert(from_bytes(p_minus(1).data()))), p_minus(1));
  EXPECT_EQ(to_bytes(invert(zero())), Raw{});
}

}  // namespace
}  // namespace orvale::internal::field25519
