// BLAKE3 hash mode after the BLAKE3 paper (section 2: compression
// function, chunk chaining, binary tree with a chaining-value stack), with
// the compression running on several inputs at once where the tree allows
// it (section 5.3: many chunks, then their parents, across SIMD lanes).
#include "orvale/encoding/blake3.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "orvale/encoding/internal/blake3_kernel.hpp"

namespace orvale::encoding::blake3 {
namespace {

using internal::kChunkEnd;
using internal::kChunkStart;
using internal::kIv;
using internal::kParent;
using internal::kRoot;

using Words = std::array<std::uint32_t, 8>;
using Block = std::array<std::uint32_t, 16>;

// The largest subtree hashed in one go: 256 chunks (256 KiB of input, 8 KiB
// of chaining values on the stack).
constexpr std::size_t kMaxSubtreeChunks = 256;

inline std::uint32_t load32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline Block load_block(const std::uint8_t* p) noexcept {
  Block m;
  for (std::size_t i = 0; i < 16; ++i) m[i] = load32(p + 4 * i);
  return m;
}

inline Words first_eight(const std::array<std::uint32_t, 16>& s) noexcept {
  Words w;
  std::copy_n(s.begin(), 8, w.begin());
  return w;
}

inline Words compress_cv(const Words& cv, const Block& m, std::uint64_t counter,
                         std::uint32_t block_len, std::uint32_t flags) noexcept {
  return first_eight(internal::compress(cv, m, counter, block_len, flags));
}

Words parent_cv(const Words& left, const Words& right) noexcept {
  Block m;
  std::copy(left.begin(), left.end(), m.begin());
  std::copy(right.begin(), right.end(), m.begin() + 8);
  return compress_cv(kIv, m, 0, kBlockLen, kParent);
}

// Runs hash_many over `count` inputs: what makes whole groups on the kernel,
// what is left on each narrower kernel the CPU has (the last levels of
// parents are fewer than the widest kernel's lanes), the rest on the
// portable code.
void hash_inputs(const internal::Kernel& kernel, const std::uint8_t* base, std::size_t stride,
                 std::size_t count, std::size_t blocks, std::uint64_t counter,
                 bool increment_counter, std::uint32_t flags, std::uint32_t flags_start,
                 std::uint32_t flags_end, std::uint8_t* out) noexcept {
  std::size_t done = 0;
  const auto run = [&](const internal::Kernel& k) {
    done += k.hash_many(base + done * stride, stride, count - done, blocks, kIv.data(),
                        counter + (increment_counter ? done : 0), increment_counter, flags,
                        flags_start, flags_end, out + 32 * done);
  };
  run(kernel);
  const auto kernels = internal::supported_kernels();  // the portable one first
  for (auto k = kernels.rbegin(); k != kernels.rend() && done < count; ++k) {
    if ((*k)->lanes < kernel.lanes) run(**k);
  }
}

// The chaining value of a subtree of `chunks` whole chunks (a power of two)
// starting at chunk `counter`; never a root.
Words subtree_cv(const std::uint8_t* input, std::size_t chunks, std::uint64_t counter) noexcept {
  const internal::Kernel& kernel = internal::active_kernel();
  alignas(64) std::uint8_t cvs[kMaxSubtreeChunks * 32];
  hash_inputs(kernel, input, kChunkLen, chunks, kChunkLen / kBlockLen, counter, true, 0,
              kChunkStart, kChunkEnd, cvs);
  // Each level's parents read adjacent pairs and write in place: a group's
  // outputs land on inputs already read.
  for (std::size_t count = chunks; count > 1; count /= 2)
    hash_inputs(kernel, cvs, 2 * 32, count / 2, 1, 0, false, kParent, 0, 0, cvs);
  Words cv;
  for (std::size_t i = 0; i < 8; ++i) cv[i] = load32(cvs + 4 * i);
  return cv;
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

void Hasher::push_chunk_chaining_value(Words cv, std::uint64_t total) noexcept {
  // Each trailing zero bit of the count closes one complete subtree. The
  // merged nodes are never the root, since more input follows.
  while ((total & 1) == 0) {
    cv = parent_cv(stack_[--stack_len_], cv);
    total >>= 1;
  }
  stack_[stack_len_++] = cv;
}

void Hasher::update_chunk(ByteView input) noexcept {
  // A full block is compressed only once more input arrives, so the last
  // block of the chunk is still open when the chunk ends.
  while (!input.empty()) {
    if (block_len_ == kBlockLen) {
      const std::uint32_t start = blocks_compressed_ == 0 ? kChunkStart : 0;
      chunk_cv_ = compress_cv(chunk_cv_, load_block(block_.data()), chunk_counter_, kBlockLen, start);
      ++blocks_compressed_;
      block_len_ = 0;
    }
    // Whole blocks that are not the last of the input go straight from it.
    if (block_len_ == 0) {
      while (input.size() > kBlockLen) {
        const std::uint32_t start = blocks_compressed_ == 0 ? kChunkStart : 0;
        chunk_cv_ = compress_cv(chunk_cv_, load_block(input.data()), chunk_counter_, kBlockLen, start);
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

std::size_t Hasher::update_wide(ByteView input) noexcept {
  // The last chunk of the input stays open (it may be the root), so only
  // chunks followed by at least one more byte are hashed here, as one
  // subtree aligned to its size in the tree.
  const std::uint64_t whole = (input.size() - 1) / kChunkLen;
  std::uint64_t chunks = std::bit_floor(std::min<std::uint64_t>(whole, kMaxSubtreeChunks));
  if (chunk_counter_ != 0) chunks = std::min(chunks, chunk_counter_ & (~chunk_counter_ + 1));
  const Words cv = subtree_cv(input.data(), chunks, chunk_counter_);
  chunk_counter_ += chunks;
  push_chunk_chaining_value(cv, chunk_counter_ >> std::countr_zero(chunks));
  return chunks * kChunkLen;
}

void Hasher::update(ByteView input) noexcept {
  while (!input.empty()) {
    const std::size_t chunk_len = kBlockLen * blocks_compressed_ + block_len_;
    if (chunk_len == kChunkLen) {
      // The chunk is complete and more input follows: close it.
      const Block m = load_block(block_.data());
      const std::uint32_t flags = kChunkEnd | (blocks_compressed_ == 0 ? kChunkStart : 0);
      const Words cv = compress_cv(chunk_cv_, m, chunk_counter_, block_len_, flags);
      push_chunk_chaining_value(cv, chunk_counter_ + 1);
      ++chunk_counter_;
      chunk_cv_ = kIv;
      block_.fill(0);
      block_len_ = 0;
      blocks_compressed_ = 0;
      continue;
    }
    if (chunk_len == 0 && input.size() > kChunkLen) {
      input = input.subspan(update_wide(input));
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
    const Words right = compress_cv(input_cv, m, counter, block_len, flags);
    std::copy(stack_[i - 1].begin(), stack_[i - 1].end(), m.begin());
    std::copy(right.begin(), right.end(), m.begin() + 8);
    input_cv = kIv;
    counter = 0;
    block_len = kBlockLen;
    flags = kParent;
  }
  const auto out = internal::compress(input_cv, m, counter, block_len, flags | kRoot);
  Digest digest;
  for (std::size_t i = 0; i < 8; ++i) {
    digest[4 * i + 0] = static_cast<std::uint8_t>(out[i]);
    digest[4 * i + 1] = static_cast<std::uint8_t>(out[i] >> 8);
    digest[4 * i + 2] = static_cast<std::uint8_t>(out[i] >> 16);
    digest[4 * i + 3] = static_cast<std::uint8_t>(out[i] >> 24);
  }
  return digest;
}

// Adds one short suffix per lane to a copy of a hasher and finalizes all
// lanes together. All lanes take the same steps as Hasher::update and
// Hasher::finalize would for one suffix (the suffixes have one length), so
// each compression runs once across the lanes; only the chaining values and
// message words differ between lanes. Word-major arrays: x[w * lanes + j]
// is word w of lane j. The open block is kept as message words, zero past
// its length, so it goes to the kernel as it is.
class LaneFinish {
 public:
  LaneFinish(const Hasher& base, const internal::Kernel& kernel) noexcept
      : base_(&base), kernel_(&kernel), lanes_(kernel.lanes) {
    set_broadcast(cv_, base.chunk_cv_);
    std::array<std::uint8_t, kBlockLen> open{};
    std::memcpy(open.data(), base.block_.data(), base.block_len_);
    const Block words = load_block(open.data());
    for (std::size_t i = 0; i < 16; ++i)
      for (std::size_t j = 0; j < lanes_; ++j) m_[i * lanes_ + j] = words[i];
    block_len_ = base.block_len_;
    blocks_compressed_ = base.blocks_compressed_;
    counter_ = base.chunk_counter_;
    shared_stack_len_ = base.stack_len_;
  }

  // Adds lane j's suffix, suffixes + j * len, for every lane; len is at most
  // one block.
  void update(const std::uint8_t* suffixes, std::size_t len) noexcept {
    std::size_t at = 0;
    while (at < len) {
      const std::size_t chunk_len = kBlockLen * blocks_compressed_ + block_len_;
      if (chunk_len == kChunkLen) {
        close_chunk();
        continue;
      }
      if (block_len_ == kBlockLen) {
        std::uint32_t next[8 * internal::kMaxLanes];
        kernel_->compress_lanes(cv_, m_, counter_, kBlockLen,
                                blocks_compressed_ == 0 ? kChunkStart : 0, next);
        std::memcpy(cv_, next, sizeof(std::uint32_t) * 8 * lanes_);
        std::memset(m_, 0, sizeof m_);
        ++blocks_compressed_;
        block_len_ = 0;
      }
      const std::size_t take =
          std::min({kBlockLen - block_len_, kChunkLen - chunk_len, len - at});
      // Each lane's bytes go into a zeroed block at their place, and the
      // words they touch are merged into the open block's words.
      const std::size_t first_word = block_len_ / 4;
      const std::size_t end_word = (block_len_ + take + 3) / 4;
      for (std::size_t j = 0; j < lanes_; ++j) {
        std::uint8_t placed[kBlockLen + 4] = {};
        std::memcpy(placed + block_len_, suffixes + j * len + at, take);
        for (std::size_t w = first_word; w < end_word; ++w)
          m_[w * lanes_ + j] |= load32(placed + 4 * w);
      }
      block_len_ += take;
      at += take;
    }
  }

  void finalize(Digest* out) noexcept {
    std::uint32_t input_cv[8 * internal::kMaxLanes];
    std::memcpy(input_cv, cv_, sizeof(std::uint32_t) * 8 * lanes_);
    std::uint64_t counter = counter_;
    std::uint32_t block_len = static_cast<std::uint32_t>(block_len_);
    std::uint32_t flags = kChunkEnd | (blocks_compressed_ == 0 ? kChunkStart : 0);
    const std::size_t depth = shared_stack_len_ + (has_lane_top_ ? 1 : 0);
    for (std::size_t level = depth; level > 0; --level) {
      std::uint32_t right[8 * internal::kMaxLanes];
      kernel_->compress_lanes(input_cv, m_, counter, block_len, flags, right);
      // Left: the lanes' own top of the stack, else a shared entry.
      if (has_lane_top_ && level == depth) {
        std::memcpy(m_, lane_top_, sizeof(std::uint32_t) * 8 * lanes_);
      } else {
        set_broadcast(m_, base_->stack_[level - 1]);
      }
      std::memcpy(m_ + 8 * lanes_, right, sizeof(std::uint32_t) * 8 * lanes_);
      if (level == depth) set_broadcast(input_cv, kIv);
      counter = 0;
      block_len = kBlockLen;
      flags = kParent;
    }
    std::uint32_t words[8 * internal::kMaxLanes];
    kernel_->compress_lanes(input_cv, m_, counter, block_len, flags | kRoot, words);
    for (std::size_t i = 0; i < 8; ++i) {
      for (std::size_t j = 0; j < lanes_; ++j) {
        const std::uint32_t w = words[i * lanes_ + j];
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(out[j].data() + 4 * i, &w, 4);
        } else {
          for (std::size_t k = 0; k < 4; ++k)
            out[j][4 * i + k] = static_cast<std::uint8_t>(w >> (8 * k));
        }
      }
    }
  }

 private:
  void set_broadcast(std::uint32_t* x, const Words& w) const noexcept {
    for (std::size_t i = 0; i < 8; ++i)
      for (std::size_t j = 0; j < lanes_; ++j) x[i * lanes_ + j] = w[i];
  }

  // Closes the full chunk and pushes its chaining value, merging with the
  // shared stack as Hasher::push_chunk_chaining_value does. A suffix of at
  // most one block closes at most one chunk.
  void close_chunk() noexcept {
    const std::uint32_t flags = kChunkEnd | (blocks_compressed_ == 0 ? kChunkStart : 0);
    kernel_->compress_lanes(cv_, m_, counter_, static_cast<std::uint32_t>(block_len_), flags,
                            lane_top_);
    std::uint32_t iv[8 * internal::kMaxLanes];
    set_broadcast(iv, kIv);
    for (std::uint64_t total = counter_ + 1; (total & 1) == 0; total >>= 1) {
      set_broadcast(m_, base_->stack_[--shared_stack_len_]);
      std::memcpy(m_ + 8 * lanes_, lane_top_, sizeof(std::uint32_t) * 8 * lanes_);
      kernel_->compress_lanes(iv, m_, 0, kBlockLen, kParent, lane_top_);
    }
    has_lane_top_ = true;
    ++counter_;
    std::memcpy(cv_, iv, sizeof(std::uint32_t) * 8 * lanes_);
    std::memset(m_, 0, sizeof m_);
    block_len_ = 0;
    blocks_compressed_ = 0;
  }

  const Hasher* base_;
  const internal::Kernel* kernel_;
  std::size_t lanes_;
  std::uint32_t cv_[8 * internal::kMaxLanes];
  std::uint32_t m_[16 * internal::kMaxLanes];
  std::size_t block_len_;
  std::size_t blocks_compressed_;
  std::uint64_t counter_;
  // The stack: base_->stack_[0, shared_stack_len_) shared by all lanes, then
  // lane_top_ when a chunk closed within the suffix.
  std::size_t shared_stack_len_;
  bool has_lane_top_ = false;
  std::uint32_t lane_top_[8 * internal::kMaxLanes];
};

void Hasher::finalize_many(ByteView suffixes, std::size_t suffix_len,
                           std::span<Digest> out) const noexcept {
  assert(suffix_len <= kBlockLen && suffixes.size() == out.size() * suffix_len);
  const internal::Kernel& kernel = internal::active_kernel();
  const std::size_t lanes = kernel.lanes;
  // The shared start of every group, made once.
  const LaneFinish start(*this, kernel);
  std::uint8_t padded[internal::kMaxLanes * kBlockLen];
  Digest digests[internal::kMaxLanes];
  for (std::size_t at = 0; at < out.size(); at += lanes) {
    // A short last group repeats its final suffix in the spare lanes.
    const std::size_t count = std::min(lanes, out.size() - at);
    const std::uint8_t* group = suffixes.data() + at * suffix_len;
    if (count < lanes && suffix_len > 0) {
      std::memcpy(padded, group, count * suffix_len);
      for (std::size_t j = count; j < lanes; ++j)
        std::memcpy(padded + j * suffix_len, group + (count - 1) * suffix_len, suffix_len);
      group = padded;
    }
    LaneFinish finish = start;
    finish.update(group, suffix_len);
    finish.finalize(digests);
    std::copy_n(digests, count, out.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

std::uint64_t Hasher::first_nonce_with_zero_bits(unsigned zero_bits, std::uint64_t from,
                                                  std::uint64_t count) const noexcept {
  if (zero_bits > 8 * kOutLen) return count;
  internal::NonceSearch search{};
  for (std::size_t i = 0; i < 8; ++i) {
    const unsigned bits = std::clamp<unsigned>(zero_bits, 32 * i, 32 * (i + 1)) - 32 * i;
    // Bit 0 of the digest is the top bit of word 0's low byte.
    search.mask[i] = bits == 0 ? 0 : std::byteswap(~0u << (32 - bits));
  }
  // What adding the nonce does before its own bytes does not depend on it:
  // a full chunk closes (merging subtrees), or a full block is compressed.
  Words cv = chunk_cv_;
  std::array<std::uint8_t, kBlockLen> block{};
  std::memcpy(block.data(), block_.data(), block_len_);
  std::size_t block_len = block_len_;
  std::size_t blocks_compressed = blocks_compressed_;
  std::uint64_t counter = chunk_counter_;
  std::array<Words, kMaxDepth> stack;
  std::size_t depth = stack_len_;
  std::copy_n(stack_.begin(), depth, stack.begin());
  const std::uint32_t start = blocks_compressed == 0 ? kChunkStart : 0;
  if (kBlockLen * blocks_compressed + block_len == kChunkLen) {
    Words node = compress_cv(cv, load_block(block.data()), counter, kBlockLen, kChunkEnd | start);
    for (std::uint64_t total = counter + 1; (total & 1) == 0; total >>= 1)
      node = parent_cv(stack[--depth], node);
    stack[depth++] = node;
    ++counter;
    cv = kIv;
    block.fill(0);
    block_len = 0;
    blocks_compressed = 0;
  } else if (block_len == kBlockLen) {
    cv = compress_cv(cv, load_block(block.data()), counter, kBlockLen, start);
    block.fill(0);
    block_len = 0;
    ++blocks_compressed;
  }
  if (block_len + 8 > kBlockLen) {
    // The nonce spans two blocks: hash the nonces a batch at a time.
    constexpr std::uint64_t kBatch = 64;
    std::uint8_t suffixes[kBatch * 8];
    Digest digests[kBatch];
    for (std::uint64_t done = 0; done < count;) {
      const std::uint64_t n = std::min(kBatch, count - done);
      for (std::uint64_t k = 0; k < n; ++k)
        for (int i = 0; i < 8; ++i)
          suffixes[8 * k + i] = static_cast<std::uint8_t>((from + done + k) >> (8 * i));
      finalize_many(ByteView(suffixes, 8 * n), 8, std::span(digests, n));
      for (std::uint64_t k = 0; k < n; ++k) {
        std::uint32_t tested = 0;
        for (std::size_t i = 0; i < 8; ++i) tested |= load32(digests[k].data() + 4 * i) & search.mask[i];
        if (tested == 0) return done + k;
      }
      done += n;
    }
    return count;
  }
  search.cv = cv;
  search.m = load_block(block.data());
  search.nonce_at = static_cast<std::uint32_t>(block_len);
  search.counter = counter;
  search.block_len = static_cast<std::uint32_t>(block_len + 8);
  search.flags = kChunkEnd | (blocks_compressed == 0 ? kChunkStart : 0) | (depth == 0 ? kRoot : 0);
  // Parents from the chunk up: the stack's newest entry is the first left.
  std::array<Words, kMaxDepth> lefts;
  for (std::size_t i = 0; i < depth; ++i) lefts[i] = stack[depth - 1 - i];
  search.parents = depth;
  search.lefts = lefts.data();
  return internal::active_kernel().search_nonces(search, from, count);
}

Digest hash(ByteView input) noexcept {
  Hasher hasher;
  hasher.update(input);
  return hasher.finalize();
}

}  // namespace orvale::encoding::blake3
