#include "orvale/work/work.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <string>
#include <vector>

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

TEST(Work, SearchMatchesOneHashAtATimeForEveryLayout) {
  // The search places the nonce into the prepared last block across the
  // lanes; this checks it against hashing one nonce at a time for every
  // place the nonce can fall: each offset in a block (so each shift within a
  // word and across two blocks), after a full block, after a full chunk and
  // below parents, under each kernel, for nonces whose low word wraps and at
  // the top of the range.
  namespace internal = encoding::blake3::internal;
  constexpr std::size_t kTag = domain::kWorkTag.size();
  std::vector<std::size_t> prefixes;  // tag plus statement
  for (std::size_t p = kTag; p < 132; ++p) prefixes.push_back(p);
  for (const std::size_t chunk_edge : {1024u, 2048u, 3072u, 4096u})
    for (std::size_t p = chunk_edge - 9; p <= chunk_edge + 1; ++p) prefixes.push_back(p);
  struct Range {
    std::uint64_t from, to;
  };
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  const Range ranges[] = {{0, 97}, {(1ULL << 32) - 7, (1ULL << 32) + 60}, {kTop - 70, kTop}};
  const internal::Kernel& before = internal::active_kernel();
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  for (const std::size_t prefix : prefixes) {
    Bytes statement(prefix - kTag);
    for (std::uint8_t& byte : statement) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<std::uint8_t>(seed >> 56);
    }
    const auto prepared = prepare(statement);
    const unsigned bits = static_cast<unsigned>(prefix % 7);  // 0 to 6
    const Range& range = ranges[prefix % std::size(ranges)];
    SCOPED_TRACE(fmt::format("prefix {} bytes, {} bits in [{}, {})", prefix, bits, range.from,
                             range.to));
    SearchResult expected{false, range.to};
    for (std::uint64_t n = range.from; n < range.to; ++n)
      if (bits_with(prepared, n) >= bits) {
        expected = {true, n};
        break;
      }
    for (const internal::Kernel* kernel : internal::supported_kernels()) {
      SCOPED_TRACE(kernel->name);
      internal::use_kernel(*kernel);
      const SearchResult got = search(statement, bits, range.from, range.to);
      EXPECT_EQ(got.found, expected.found);
      EXPECT_EQ(got.nonce, expected.nonce);
      // Bits past the first hash word are tested too, and more bits than a
      // hash has are never reached.
      for (const unsigned rare : {48u, 256u, 257u}) {
        const SearchResult never = search(statement, rare, range.from, range.from + 40);
        EXPECT_FALSE(never.found) << rare;
        EXPECT_EQ(never.nonce, range.from + 40) << rare;
      }
    }
    internal::use_kernel(before);
  }
}

TEST(Work, SearchReachesPastTheFirstHashWord) {
  // Nonces found once offline, each the first from 0 whose hash starts with
  // 33 zero bits: one bit into the second 32-bit hash word. Searched for from
  // just before, every kernel finds it at 33 bits and refuses it at 34; a
  // kernel that tested the first word alone would take it at 34 as well. One
  // statement hashes as the root block, one below a parent after a whole
  // chunk, and one nonce needs its high word.
  namespace internal = encoding::blake3::internal;
  struct Case {
    std::string name;
    std::string statement;
    std::uint64_t nonce;
  };
  const Case cases[] = {
      {"the root block, a nonce past 2^32", "a nonce past the first hash word", 8378672901ULL},
      {"below a parent after a whole chunk",
       "a nonce past the first hash word, after a whole chunk: " + std::string(1100, 'x'),
       1345632574ULL},
  };
  constexpr unsigned kBits = 33;
  constexpr std::uint64_t kBefore = 3000;
  const internal::Kernel& before = internal::active_kernel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes statement = to_bytes(c.statement);
    const auto prepared = prepare(statement);
    ASSERT_EQ(bits_with(prepared, c.nonce), kBits);
    for (std::uint64_t n = c.nonce - kBefore; n < c.nonce; ++n)
      ASSERT_LT(bits_with(prepared, n), kBits) << n;
    for (const internal::Kernel* kernel : internal::supported_kernels()) {
      SCOPED_TRACE(kernel->name);
      internal::use_kernel(*kernel);
      const SearchResult found = search(statement, kBits, c.nonce - kBefore, c.nonce + kBefore);
      EXPECT_TRUE(found.found);
      EXPECT_EQ(found.nonce, c.nonce);
      const SearchResult refused = search(statement, kBits + 1, c.nonce - kBefore, c.nonce + 1);
      EXPECT_FALSE(refused.found);
      EXPECT_EQ(refused.nonce, c.nonce + 1);
      // Starting at the nonce itself, where a lane's first try is the hit.
      EXPECT_EQ(search(statement, kBits, c.nonce, c.nonce + 1).nonce, c.nonce);
    }
    internal::use_kernel(before);
  }
}

TEST(Work, SearchFindsTheSameNoncesOverManySeedsAndDifficulties) {
  // Longer searches at higher difficulties (4 to 12 bits, all within the
  // first hash word; SearchReachesPastTheFirstHashWord goes past it).
  namespace internal = encoding::blake3::internal;
  const internal::Kernel& before = internal::active_kernel();
  for (int seed = 0; seed < 24; ++seed) {
    const Bytes statement = to_bytes(fmt::format("statement {} {}", seed, std::string(seed * 5, 'x')));
    const auto prepared = prepare(statement);
    const unsigned bits = 4 + static_cast<unsigned>(seed % 9);  // 4 to 12
    SCOPED_TRACE(fmt::format("seed {}, {} bits", seed, bits));
    std::uint64_t expected = 0;
    while (bits_with(prepared, expected) < bits) ++expected;
    for (const internal::Kernel* kernel : internal::supported_kernels()) {
      SCOPED_TRACE(kernel->name);
      internal::use_kernel(*kernel);
      EXPECT_EQ(mine(statement, bits), expected);
    }
    internal::use_kernel(before);
  }
}

}  // namespace
}  // namespace orvale::work
