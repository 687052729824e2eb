// Every BLAKE3 kernel this CPU supports against the portable code: the
// b3sum table, long random inputs split at random points with copies taken
// midway, and one prefix finished with many suffixes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "orvale/encoding/blake3.hpp"
#include "orvale/encoding/internal/blake3_kernel.hpp"

namespace orvale::encoding::blake3 {
namespace {

using internal::Kernel;

Bytes pattern(std::size_t length) {
  Bytes input(length);
  for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::uint8_t>(i % 251);
  return input;
}

Bytes random_bytes(std::mt19937_64& rng, std::size_t length) {
  Bytes out(length);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

std::string hex(const Digest& d) {
  std::string out;
  for (const auto b : d) out += fmt::format("{:02x}", b);
  return out;
}

// Runs body once per supported kernel with that kernel in use, then puts the
// kernel in use before back.
template <class Body>
void for_each_kernel(Body body) {
  const Kernel& before = internal::active_kernel();
  for (const Kernel* kernel : internal::supported_kernels()) {
    SCOPED_TRACE(kernel->name);
    internal::use_kernel(*kernel);
    body(*kernel);
  }
  internal::use_kernel(before);
}

// The portable hash of input fed in the given pieces.
Digest portable_hash(ByteView input) {
  const Kernel& before = internal::active_kernel();
  internal::use_kernel(internal::portable_kernel());
  const Digest digest = hash(input);
  internal::use_kernel(before);
  return digest;
}

TEST(Blake3Kernels, PortableComesFirstAndTheWidestIsTheDefault) {
  const auto kernels = internal::supported_kernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_STREQ(kernels.front()->name, "portable");
  EXPECT_EQ(kernels.front()->lanes, 1u);
  for (std::size_t i = 1; i < kernels.size(); ++i)
    EXPECT_GT(kernels[i]->lanes, kernels[i - 1]->lanes);
  // MURK_BLAKE3_KERNEL may pick another; without it the widest is used.
  if (std::getenv("MURK_BLAKE3_KERNEL") == nullptr) {
    EXPECT_EQ(&internal::active_kernel(), kernels.back());
  }
}

TEST(Blake3Kernels, EachMatchesTheB3sumTable) {
  std::ifstream in("encoding/testdata/blake3_vectors.txt");
  std::vector<std::pair<std::size_t, std::string>> vectors;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::size_t length;
    std::string digest;
    fields >> length >> digest;
    vectors.emplace_back(length, digest);
  }
  ASSERT_EQ(vectors.size(), 18u);
  for_each_kernel([&](const Kernel&) {
    for (const auto& [length, digest] : vectors) {
      SCOPED_TRACE(length);
      const Bytes input = pattern(length);
      EXPECT_EQ(hex(hash(input)), digest);
      Hasher pieces;
      for (std::size_t at = 0; at < input.size(); at += 1000)
        pieces.update(ByteView(input).subspan(at, std::min<std::size_t>(1000, input.size() - at)));
      EXPECT_EQ(hex(pieces.finalize()), digest);
    }
  });
}

TEST(Blake3Kernels, RandomLengthsSplitsAndCopiesMatchThePortableCode) {
  // Lengths up to 1 MiB + 1 (the largest subtree taken at once is 256 KiB),
  // the edges of chunks and of subtrees among them.
  std::mt19937_64 rng(20261215);
  std::vector<std::size_t> lengths = {0,         1,           1023,        1024,
                                      1025,      16 * 1024,   16 * 1024 + 1, 256 * 1024 - 1,
                                      256 * 1024, 256 * 1024 + 1, (1u << 20) + 1};
  for (int i = 0; i < 8; ++i) lengths.push_back(rng() % ((1u << 20) + 2));
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(fmt::format("length {}", length));
    const Bytes input = random_bytes(rng, length);
    const Digest expected = portable_hash(input);
    const std::size_t split = length == 0 ? 0 : rng() % (length + 1);
    const std::size_t copy_at = split == 0 ? 0 : rng() % (split + 1);
    for_each_kernel([&](const Kernel&) {
      EXPECT_EQ(hash(input), expected);
      // Pieces at random points; a copy taken midway finishes on its own.
      Hasher hasher;
      hasher.update(ByteView(input).first(copy_at));
      Hasher copy = hasher;
      hasher.update(ByteView(input).subspan(copy_at, split - copy_at));
      hasher.update(ByteView(input).subspan(split));
      copy.update(ByteView(input).subspan(copy_at));
      EXPECT_EQ(hasher.finalize(), expected);
      EXPECT_EQ(copy.finalize(), expected);
    });
  }
}

TEST(Blake3Kernels, HashManyTakesWholeGroupsAndMatchesThePortableCode) {
  // Counts around one and two groups of the widest kernel's lanes, chunks
  // and single blocks (parents), counters whose low word wraps among the
  // inputs, with and without a counter per input.
  std::mt19937_64 rng(53);
  const std::size_t counts[] = {0, 1, 3, 4, 8, 15, 16, 17, 31, 32, 33, 47, 48, 64, 70};
  const std::uint64_t counters[] = {0, 5, 0xFFFFFFFFull - 20, 0x1234'5678'9ABCull};
  const Bytes input = random_bytes(rng, 70 * kChunkLen);
  for (const std::size_t blocks : {std::size_t{1}, kChunkLen / kBlockLen}) {
    const std::size_t stride = blocks * kBlockLen;
    for (const std::size_t count : counts) {
      for (const std::uint64_t counter : counters) {
        for (const bool increment : {false, true}) {
          SCOPED_TRACE(fmt::format("blocks {} count {} counter {:#x} increment {}", blocks, count,
                                   counter, increment));
          std::vector<std::uint8_t> expected(32 * count);
          internal::portable_kernel().hash_many(input.data(), stride, count, blocks,
                                                internal::kIv.data(), counter, increment, 0,
                                                internal::kChunkStart, internal::kChunkEnd,
                                                expected.data());
          for (const Kernel* kernel : internal::supported_kernels()) {
            SCOPED_TRACE(kernel->name);
            // One byte past the outputs shows a kernel writing beyond them.
            std::vector<std::uint8_t> got(32 * count + 1, 0xA5);
            const std::size_t done =
                kernel->hash_many(input.data(), stride, count, blocks, internal::kIv.data(),
                                  counter, increment, 0, internal::kChunkStart,
                                  internal::kChunkEnd, got.data());
            ASSERT_EQ(done, count - count % kernel->lanes);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + 32 * done, expected.begin()));
            EXPECT_EQ(got[32 * done], 0xA5);
          }
        }
      }
    }
  }
}

TEST(Blake3Kernels, FinalizeManyEqualsOneCopyPerSuffix) {
  // Prefixes that leave the open block empty, partly filled or full, at a
  // chunk's end (the suffix then closes the chunk and merges the stack) and
  // deep in a tree; suffixes up to one block; counts around the lane widths.
  std::mt19937_64 rng(7);
  const std::size_t prefixes[] = {0, 1, 56, 63, 64, 100, 1016, 1020, 1023, 1024, 2048, 3000,
                                  4096, 7 * 1024, 8 * 1024 - 3, 70000};
  const std::size_t suffix_lengths[] = {0, 1, 8, 9, 63, 64};
  const std::size_t counts[] = {0, 1, 5, 16, 17, 40};
  for (const std::size_t prefix_len : prefixes) {
    const Bytes prefix = random_bytes(rng, prefix_len);
    Hasher prepared;
    prepared.update(prefix);
    for (const std::size_t suffix_len : suffix_lengths) {
      for (const std::size_t count : counts) {
        SCOPED_TRACE(fmt::format("prefix {} suffix {} count {}", prefix_len, suffix_len, count));
        const Bytes suffixes = random_bytes(rng, suffix_len * count);
        std::vector<Digest> expected(count);
        for (std::size_t k = 0; k < count; ++k) {
          Hasher one = prepared;
          one.update(ByteView(suffixes).subspan(k * suffix_len, suffix_len));
          expected[k] = one.finalize();
        }
        for_each_kernel([&](const Kernel&) {
          std::vector<Digest> got(count);
          prepared.finalize_many(suffixes, suffix_len, got);
          EXPECT_EQ(got, expected);
        });
      }
    }
  }
}

}  // namespace
}  // namespace orvale::encoding::blake3
