/*
 * Checks the hasher's output against digests stored in a text table, then checks that the
 * different ways of feeding, copying and finishing it agree. load_vectors reads length and digest
 * pairs, pattern rebuilds the input for a length, and hex turns a Digest into the table's
 * lower-case form. No kernel is selected here, so the tests run on whichever one is active.
 */
#include "orvale/encoding/blake3.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvale::encoding::blake3 {
namespace {

struct Vector {
  std::size_t length;
  std::string hex;
};

// The official input pattern: byte i is i mod 251.
Bytes pattern(std::size_t length) {
  Bytes input(length);
  for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::uint8_t>(i % 251);
  return input;
}

std::string hex(const Digest& d) {
  std::string out;
  for (const auto b : d) out += fmt::format("{:02x}", b);
  return out;
}

// The table made once with b3sum (tests run in the component directory).
std::vector<Vector> load_vectors() {
  std::ifstream in("encoding/testdata/blake3_vectors.txt");
  std::vector<Vector> vectors;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Vector v;
    fields >> v.length >> v.hex;
    vectors.push_back(v);
  }
  return vectors;
}

TEST(Blake3, OfficialVectorsInOneUpdate) {
  const auto vectors = load_vectors();
  // A table that does not open yields no lines and thus an empty vector; this count turns that
  // into a failure.
  ASSERT_EQ(vectors.size(), 18u);
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.length);
    EXPECT_EQ(hex(hash(pattern(v.length))), v.hex);
  }
}

TEST(Blake3, IncrementalUpdatesAtOddSplitPoints) {
  const auto vectors = load_vectors();
  // 63, 64 and 65 fall around the 64-byte block, 1023 and 1025 around the 1024-byte chunk, so the
  // pieces drift across both boundaries.
  for (const std::size_t step : {1u, 7u, 63u, 64u, 65u, 1000u, 1023u, 1025u}) {
    for (const Vector& v : vectors) {
      SCOPED_TRACE(fmt::format("length {} step {}", v.length, step));
      const Bytes input = pattern(v.length);
      Hasher hasher;
      // For length 0 the loop does not run, so finalize sees a hasher that was never updated.
      for (std::size_t at = 0; at < input.size(); at += step)
        hasher.update(ByteView(input).subspan(at, std::min(step, input.size() - at)));
      EXPECT_EQ(hex(hasher.finalize()), v.hex);
    }
  }
}

TEST(Blake3, CopiesTakenMidChunkFinishIndependently) {
  // A state copied at a split point and finished with the rest gives the
  // whole input's hash, while the original goes on unaffected.
  const auto vectors = load_vectors();
  for (const Vector& v : vectors) {
    const Bytes input = pattern(v.length);
    for (const std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{100},
                                    std::size_t{1024}, std::size_t{3000}, v.length / 2}) {
      // ByteView::first needs split to be within the input.
      if (split > input.size()) continue;
      SCOPED_TRACE(fmt::format("length {} split {}", v.length, split));
      Hasher prefix;
      prefix.update(ByteView(input).first(split));
      Hasher copy = prefix;
      Hasher assigned;
      // 5000 bytes are four whole chunks and 904 bytes, so leftovers the assignment failed to
      // replace would change the digest.
      assigned.update(pattern(5000));  // overwritten by the assignment
      assigned = prefix;
      prefix.update(to_bytes("something else"));
      copy.update(ByteView(input).subspan(split));
      assigned.update(ByteView(input).subspan(split));
      EXPECT_EQ(hex(copy.finalize()), v.hex);
      EXPECT_EQ(hex(assigned.finalize()), v.hex);
      EXPECT_NE(hex(prefix.finalize()), v.hex);
    }
  }
}

TEST(Blake3, FinalizeLeavesTheStateUsable) {
  // 2049 bytes are two chunks and one byte; the early finalize at 1500 falls inside the second
  // chunk.
  const Bytes input = pattern(2049);
  Hasher hasher;
  hasher.update(ByteView(input).first(1500));
  const Digest early = hasher.finalize();
  EXPECT_EQ(early, hasher.finalize());
  EXPECT_EQ(early, hash(ByteView(input).first(1500)));
  hasher.update(ByteView(input).subspan(1500));
  EXPECT_EQ(hasher.finalize(), hash(input));
}

}  // namespace
}  // namespace orvale::encoding::blake3
