// BLAKE3 (the plain hash mode, 32-byte output), written from the BLAKE3
// paper. The incremental state is a plain value: copying a Hasher
// copies the open chunk and the used part of the chaining-value stack, so a
// prepared prefix can be finished with many different suffixes.
//
//   orvale::encoding::blake3::Hasher h;
//   h.update(prefix);
//   auto copy = h;  copy.update(suffix);  auto digest = copy.finalize();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

 private:
  using Words = std::array<std::uint32_t, 8>;
  // 2^54 chunks exceed any 64-bit length, so 54 entries always suffice.
  static constexpr std::size_t kMaxDepth = 54;

  void push_chunk_chaining_value(Words cv, std::uint64_t total_chunks) noexcept;
  void update_chunk(ByteView input) noexcept;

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
