// BLAKE3 (the plain hash mode, 32-byte output), written from the BLAKE3
// paper. The incremental state is a plain value: copying a Hasher
// copies the open chunk and the used part of the chaining-value stack, so a
// prepared prefix can be finished with many different suffixes.
// Long inputs are hashed many chunks at a time, and `finalize_many` finishes
// one prefix with many suffixes, on the widest SIMD kernel the CPU has (see
// internal/blake3_kernel.hpp); every kernel gives the same digests.
//
//   orvale::encoding::blake3::Hasher h;
//   h.update(prefix);
//   auto copy = h;  copy.update(suffix);  auto digest = copy.finalize();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "orvale/encoding/bytes.hpp"

namespace orvale::encoding::blake3 {

inline constexpr std::size_t kOutLen = 32;
inline constexpr std::size_t kBlockLen = 64;
inline constexpr std::size_t kChunkLen = 1024;

using Digest = std::array<std::uint8_t, kOutLen>;

// Incremental BLAKE3 hasher. update may be called any number of times with
// any split of the input; finalize does not change the state.
class Hasher {
 public:
  Hasher() noexcept;
  Hasher(const Hasher& other) noexcept;
  Hasher& operator=(const Hasher& other) noexcept;

  // Adds input to the hashed bytes.
  void update(ByteView input) noexcept;
  // The 32-byte hash of everything added so far.
  [[nodiscard]] Digest finalize() const noexcept;
  // The hashes of everything added so far followed by each of out.size()
  // suffixes of suffix_len bytes (at most kBlockLen), laid end to end in
  // `suffixes`; equal to copying the state, adding one suffix and
  // finalizing, for each. The state does not change.
  void finalize_many(ByteView suffixes, std::size_t suffix_len,
                     std::span<Digest> out) const noexcept;
  // The offset k < count of the first nonce n = from + k for which the hash
  // of everything added so far followed by n (8 bytes, little-endian) starts
  // with zero_bits zero bits, from the first byte's most significant bit;
  // count when none does. from + count is at most 2^64. The state does not
  // change.
  [[nodiscard]] std::uint64_t first_nonce_with_zero_bits(unsigned zero_bits, std::uint64_t from,
                                                         std::uint64_t count) const noexcept;

 private:
  using Words = std::array<std::uint32_t, 8>;
  // 2^54 chunks exceed any 64-bit length, so 54 entries always suffice.
  static constexpr std::size_t kMaxDepth = 54;

  // Pushes the chaining value of a subtree that ends the input so far,
  // merging completed subtrees; `total` counts the input in units of that
  // subtree's size.
  void push_chunk_chaining_value(Words cv, std::uint64_t total) noexcept;
  void update_chunk(ByteView input) noexcept;
  // Hashes whole chunks straight from the input, many at a time, when the
  // open chunk is empty and more than a chunk follows; the bytes taken.
  std::size_t update_wide(ByteView input) noexcept;
  friend class LaneFinish;

  // The open chunk.
  Words chunk_cv_;
  std::uint64_t chunk_counter_ = 0;
  std::array<std::uint8_t, kBlockLen> block_{};
  std::uint8_t block_len_ = 0;          // bytes in block_, 0..64
  std::uint8_t blocks_compressed_ = 0;  // full blocks of this chunk, 0..15
  // Chaining values of completed subtrees, oldest first.
  std::uint8_t stack_len_ = 0;
  std::array<Words, kMaxDepth> stack_;
};

// The BLAKE3 hash of input.
[[nodiscard]] Digest hash(ByteView input) noexcept;

}  // namespace orvale::encoding::blake3
