#include "orvale/work/work.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "orvale/domain/tags.hpp"
#include "orvale/encoding/internal/blake3_kernel.hpp"

namespace orvale::work {
namespace {

using encoding::blake3::Digest;

TEST(Work, LeadingZeroBits) {
  struct Case {
    std::string name;
    Digest digest;
    unsigned bits;
  };
  Digest top{}, seven{}, twenty{}, last{};
  top[0] = 0x80;
  seven[0] = 0x01;
  twenty[2] = 0x0F;
  last[31] = 0x01;
  const Case cases[] = {
      {"all zero", Digest{}, 256}, {"top bit", top, 0}, {"first byte 1", seven, 7},
      {"two bytes and four bits", twenty, 20}, {"only the last bit", last, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leading_zero_bits(c.digest), c.bits);
  }
}

TEST(Work, HashesTagStatementAndLittleEndianNonce) {
  const Bytes statement = to_bytes("a work statement");
  const auto prepared = prepare(statement);
  for (const std::uint64_t nonce : {0ULL, 1ULL, 0x0102030405060708ULL}) {
    SCOPED_TRACE(nonce);
    Bytes input(domain::kWorkTag.begin(), domain::kWorkTag.end());
    input.insert(input.end(), statement.begin(), statement.end());
    for (int i = 0; i < 8; ++i) input.push_back(static_cast<std::uint8_t>(nonce >> (8 * i)));
    const unsigned expected = leading_zero_bits(encoding::blake3::hash(input));
    EXPECT_EQ(bits_with(prepared, nonce), expected);
    EXPECT_EQ(work_bits(statement, nonce), expected);
  }
}

TEST(Work, MineFindsTheFirstNonce) {
  const Bytes statement = to_bytes("mine me");
  EXPECT_EQ(mine(statement, 0), 0u);
  const std::uint64_t nonce = mine(statement, 10);
  EXPECT_GE(work_bits(statement, nonce), 10u);
  for (std::uint64_t n = 0; n < nonce; ++n) ASSERT_LT(work_bits(statement, n), 10u) << n;
}

TEST(Work, SearchIsBoundedAndResumable) {
  const Bytes statement = to_bytes("search me");
  const std::uint64_t first = mine(statement, 9);
  ASSERT_GT(first, 0u);

  struct Case {
    std::string name;
    std::uint64_t from, to;
    SearchResult expected;
  };
  const Case cases[] = {
      {"empty range", 5, 5, {false, 5}},
      {"reversed range", 9, 3, {false, 9}},
      {"range before the nonce", 0, first, {false, first}},
      {"range holding it", 0, first + 1, {true, first}},
      {"starting at it", first, first + 1, {true, first}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchResult got = search(statement, 9, c.from, c.to);
    EXPECT_EQ(got.found, c.expected.found);
    EXPECT_EQ(got.nonce, c.expected.nonce);
  }

  // Searching in slices from where the last one stopped finds the same nonce.
  std::uint64_t at = 0;
  SearchResult result{false, 0};
  while (!result.found) {
    result = search(statement, 9, at, at + 37);
    at = result.nonce;
  }
  EXPECT_EQ(result.nonce, first);
}

TEST(Work, EveryHashKernelFindsTheSameNonces) {
  // The search tries nonces across the kernel's lanes; the first found is
  // still the lowest, so every kernel gives the scalar answer.
  namespace internal = encoding::blake3::internal;
  const Bytes statement = to_bytes("a statement mined under every kernel");
  const auto prepared = prepare(statement);
  struct Case {
    unsigned bits;
    std::uint64_t from, to;
  };
  const Case cases[] = {{0, 3, 4}, {6, 0, 5000}, {8, 17, 3000}, {10, 0, 20000}, {12, 1, 30}};
  const internal::Kernel& before = internal::active_kernel();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bits in [{}, {})", c.bits, c.from, c.to));
    SearchResult expected{false, c.to};
    for (std::uint64_t n = c.from; n < c.to; ++n)
      if (bits_with(prepared, n) >= c.bits) {
        expected = {true, n};
        break;
      }
    for (const internal::Kernel* kernel : internal::supported_kernels()) {
      SCOPED_TRACE(kernel->name);
      internal::use_kernel(*kernel);
      const SearchResult got = search(statement, c.bits, c.from, c.to);
      EXPECT_EQ(got.found, expected.found);
      EXPECT_EQ(got.nonce, expected.nonce);
    }
    internal::use_kernel(before);
  }
}

}  // namespace
}  // namespace orvale::work
