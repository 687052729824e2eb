// BLAKE3 hash mode after the BLAKE3 paper (section 2: compression
// function, chunk chaining, binary tree with a chaining-value stack).
#include "orvale/encoding/blake3.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvale::encoding::blake3 {
namespace {

constexpr std::array<std::uint32_t, 8> kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372,
                                              0xA54FF53A, 0x510E527F, 0x9B05688C,
                                              0x1F83D9AB, 0x5BE0CD19};
constexpr std::array<std::size_t, 16> kPermutation = {2, 6,  3,  10, 7, 0,  4,  13,
                                                      1, 11, 12, 5,  9, 14, 15, 8};

constexpr std::uint32_t kChunkStart = 1 << 0;
constexpr std::uint32_t kChunkEnd = 1 << 1;
constexpr std::uint32_t kParent = 1 << 2;
constexpr std::uint32_t kRoot = 1 << 3;

using Words = std::array<std::uint32_t, 8>;
using Block = std::array<std::uint32_t, 16>;

inline std::uint32_t load32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline Block load_block(const std::uint8_t* p) noexcept {
  Block m;
  for (std::size_t i = 0; i < 16; ++i) m[i] = load32(p + 4 * i);
  return m;
}

inline void g(std::array<std::uint32_t, 16>& s, std::size_t a, std::size_t b, std::size_t c,
              std::size_t d, std::uint32_t mx, std::uint32_t my) noexcept {
  s[a] = s[a] + s[b] + mx;
  s[d] = std::rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = std::rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = std::rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = std::rotr(s[b] ^ s[c], 7);
}

// The compression function: seven rounds, message permuted between rounds.
std::array<std::uint32_t, 16> compress(const Words& cv, Block m, std::uint64_t counter,
                                       std::uint32_t block_len, std::uint32_t flags) noexcept {
  std::array<std::uint32_t, 16> s = {cv[0],  cv[1],  cv[2],  cv[3],
                                     cv[4],  cv[5],  cv[6],  cv[7],
                                     kIv[0], kIv[1], kIv[2], kIv[3],
                                     static_cast<std::uint32_t>(counter),
                                     static_cast<std::uint32_t>(counter >> 32),
                                     block_len,
                                     flags};
  for (int round = 0; round < 7; ++round) {
    g(s, 0, 4, 8, 12, m[0], m[1]);
    g(s, 1, 5, 9, 13, m[2], m[3]);
    g(s, 2, 6, 10, 14, m[4], m[5]);
    g(s, 3, 7, 11, 15, m[6], m[7]);
    g(s, 0, 5, 10, 15, m[8], m[9]);
    g(s, 1, 6, 11, 12, m[10], m[11]);
    g(s, 2, 7, 8, 13, m[12], m[13]);
    g(s, 3, 4, 9, 14, m[14], m[15]);
    if (round < 6) {
      Block permuted;
      for (std::size_t i = 0; i < 16; ++i) permuted[i] = m[kPermutation[i]];
      m = permuted;
    }
  }
  for (std::size_t i = 0; i < 8; ++i) {
    s[i] ^= s[i + 8];
    s[i + 8] ^= cv[i];
  }
  return s;
}

inline Words first_eight(const std::array<std::uint32_t, 16>& s) noexcept {
  Words w;
  std::copy_n(s.begin(), 8, w.begin());
  return w;
}

Words parent_cv(const Words& left, const Words& right, std::uint32_t extra_flags) noexcept {
  Block m;
  std::copy(left.begin(), left.end(), m.begin());
  std::copy(right.begin(), right.end(), m.begin() + 8);
  return first_eight(compress(kIv, m, 0, kBlockLen, kParent | extra_flags));
}

}  // namespace

Hasher::Hasher() noexcept : chunk_cv_(kIv) {}

Hasher::Hasher(const Hasher& other) noexcept { *this = other; }

Hasher& Hasher::operator=(const Hasher& other) noexcept {
  // Only the used part of the stack is copied, which keeps a copy cheap.
  chunk_cv_ = other.chunk_cv_;
  chunk_counter_ = other.chunk_counter_;
  block_ = other.block_;
  block_len_ = other.block_len_;
  blocks_compressed_ = other.blocks_compressed_;
  stack_len_ = other.stack_len_;
  std::copy_n(other.stack_.begin(), other.stack_len_, stack_.begin());
  return *this;
}

void Hasher::push_chunk_chaining_value(Words cv, std::uint64_t total_chunks) noexcept {
  // Each trailing zero bit of the chunk count closes one complete subtree.
  while ((total_chunks & 1) == 0) {
    cv = parent_cv(stack_[--stack_len_], cv, 0);
    total_chunks >>= 1;
  }
  stack_[stack_len_++] = cv;
}

void Hasher::update_chunk(ByteView input) noexcept {
  // A full block is compressed only once more input arrives, so the last
  // block of the chunk is still open when the chunk ends.
  while (!input.empty()) {
    if (block_len_ == kBlockLen) {
      const std::uint32_t start = blocks_compressed_ == 0 ? kChunkStart : 0;
      chunk_cv_ = first_eight(
          compress(chunk_cv_, load_block(block_.data()), chunk_counter_, kBlockLen, start));
      ++blocks_compressed_;
      block_len_ = 0;
    }
    // Whole blocks that are not the last of the input go straight from it.
    if (block_len_ == 0) {
      while (input.size() > kBlockLen) {
        const std::uint32_t start = blocks_compressed_ == 0 ? kChunkStart : 0;
        chunk_cv_ = first_eight(
            compress(chunk_cv_, load_block(input.data()), chunk_counter_, kBlockLen, start));
        ++blocks_compressed_;
        input = input.subspan(kBlockLen);
      }
    }
    const std::size_t take = std::min<std::size_t>(kBlockLen - block_len_, input.size());
    std::memcpy(block_.data() + block_len_, input.data(), take);
    block_len_ = static_cast<std::uint8_t>(block_len_ + take);
    input = input.subspan(take);
  }
}

void Hasher::update(ByteView input) noexcept {
  while (!input.empty()) {
    const std::size_t chunk_len = kBlockLen * blocks_compressed_ + block_len_;
    if (chunk_len == kChunkLen) {
      // The chunk is complete and more input follows: close it.
      const Block m = load_block(block_.data());
      const std::uint32_t flags = kChunkEnd | (blocks_compressed_ == 0 ? kChunkStart : 0);
      const Words cv = first_eight(compress(chunk_cv_, m, chunk_counter_, block_len_, flags));
      push_chunk_chaining_value(cv, chunk_counter_ + 1);
      ++chunk_counter_;
      chunk_cv_ = kIv;
      block_.fill(0);
      block_len_ = 0;
      blocks_compressed_ = 0;
      continue;
    }
    const std::size_t take = std::min(kChunkLen - chunk_len, input.size());
    update_chunk(input.first(take));
    input = input.subspan(take);
  }
}

Digest Hasher::finalize() const noexcept {
  // The open chunk's output node, then its parents up the stack; the last
  // node compressed is the root.
  std::array<std::uint8_t, kBlockLen> last{};
  std::memcpy(last.data(), block_.data(), block_len_);
  Words input_cv = chunk_cv_;
  Block m = load_block(last.data());
  std::uint64_t counter = chunk_counter_;
  std::uint32_t block_len = block_len_;
  std::uint32_t flags = kChunkEnd | (blocks_compressed_ == 0 ? kChunkStart : 0);
  for (std::size_t i = stack_len_; i > 0; --i) {
    const Words right = first_eight(compress(input_cv, m, counter, block_len, flags));
    std::copy(stack_[i - 1].begin(), stack_[i - 1].end(), m.begin());
    std::copy(right.begin(), right.end(), m.begin() + 8);
    input_cv = kIv;
    counter = 0;
    block_len = kBlockLen;
    flags = kParent;
  }
  const auto out = compress(input_cv, m, counter, block_len, flags | kRoot);
  Digest digest;
  for (std::size_t i = 0; i < 8; ++i) {
    digest[4 * i + 0] = static_cast<std::uint8_t>(out[i]);
    digest[4 * i + 1] = static_cast<std::uint8_t>(out[i] >> 8);
    digest[4 * i + 2] = static_cast<std::uint8_t>(out[i] >> 16);
    digest[4 * i + 3] = static_cast<std::uint8_t>(out[i] >> 24);
  }
  return digest;
}

Digest hash(ByteView input) noexcept {
  Hasher hasher;
  hasher.update(input);
  return hasher.finalize();
}

}  // namespace orvale::encoding::blake3
