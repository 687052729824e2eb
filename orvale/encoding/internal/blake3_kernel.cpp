// The portable BLAKE3 compression (after the BLAKE3 paper, section 2.2) and
// the choice of kernel.
#include "orvale/encoding/internal/blake3_kernel.hpp"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace orvale::encoding::blake3::internal {
namespace {

using State = std::array<std::uint32_t, 16>;

// Mixes two message words into four state words, mx in the first half and my in the second. Each
// step uses the result of the one before, so the order is fixed; the unsigned additions wrap
// modulo 2^32.
inline void g(State& s, std::size_t a, std::size_t b, std::size_t c, std::size_t d,
              std::uint32_t mx, std::uint32_t my) noexcept {
  s[a] = s[a] + s[b] + mx;
  s[d] = std::rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = std::rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = std::rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = std::rotr(s[b] ^ s[c], 7);
}

// Builds the word from little-endian bytes whatever the host's byte order: 01 02 03 04 gives
// 0x04030201. The casts keep a high byte from being shifted into the sign bit of an int.
inline std::uint32_t load32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Hashes the inputs one after another, each starting from key. With a single lane there is no
// partial group to leave over, so it returns count.
std::size_t portable_hash_many(const std::uint8_t* base, std::size_t stride, std::size_t count,
                               std::size_t blocks, const std::uint32_t* key,
                               std::uint64_t counter, bool increment_counter,
                               std::uint32_t flags, std::uint32_t flags_start,
                               std::uint32_t flags_end, std::uint8_t* out) {
  for (std::size_t j = 0; j < count; ++j) {
    std::array<std::uint32_t, 8> cv;
    std::memcpy(cv.data(), key, sizeof cv);
    const std::uint8_t* input = base + j * stride;
    for (std::size_t b = 0; b < blocks; ++b) {
      std::array<std::uint32_t, 16> m;
      for (std::size_t i = 0; i < 16; ++i) m[i] = load32(input + b * kBlockBytes + 4 * i);
      std::uint32_t block_flags = flags;
      // An input of one block gets both the start and the end flags.
      if (b == 0) block_flags |= flags_start;
      if (b + 1 == blocks) block_flags |= flags_end;
      const State s = compress(cv, m, counter + (increment_counter ? j : 0), kBlockBytes,
                               block_flags);
      // The first eight words chain into the next block, so the blocks of one input must run in
      // order.
      std::memcpy(cv.data(), s.data(), sizeof cv);
    }
    std::uint8_t* o = out + 32 * j;
    for (std::size_t i = 0; i < 8; ++i)
      for (std::size_t k = 0; k < 4; ++k)
        o[4 * i + k] = static_cast<std::uint8_t>(cv[i] >> (8 * k));
  }
  return count;
}

void portable_compress_lanes(const std::uint32_t* cv, const std::uint32_t* m,
                             std::uint64_t counter, std::uint32_t block_len, std::uint32_t flags,
                             std::uint32_t* out) {
  std::array<std::uint32_t, 8> h;
  std::array<std::uint32_t, 16> words;
  std::memcpy(h.data(), cv, sizeof h);
  std::memcpy(words.data(), m, sizeof words);
  const State s = compress(h, words, counter, block_len, flags);
  std::memcpy(out, s.data(), 8 * sizeof(std::uint32_t));
}

std::uint64_t portable_search_nonces(const NonceSearch& s, std::uint64_t from,
                                     std::uint64_t count) {
  // The nonce may start at any byte of the block. With nonce_at 13, w is 3 and shift is 8: 24 bits
  // go to word 3, 32 to word 4 and the last 8 to word 5.
  const std::size_t w = s.nonce_at / 4;
  const unsigned shift = 8 * (s.nonce_at % 4);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t nonce = from + k;
    // A fresh copy for each nonce; the ORs below give the right bytes only if s.m holds zeros
    // where the nonce goes.
    std::array<std::uint32_t, 16> m = s.m;
    m[w] |= static_cast<std::uint32_t>(nonce << shift);
    m[w + 1] |= static_cast<std::uint32_t>(nonce >> (32 - shift));
    // At shift 0 the nonce fills exactly two words. The test avoids a shift by 64, which is
    // undefined, and an index of 16 when nonce_at is 56.
    if (shift != 0) m[w + 2] |= static_cast<std::uint32_t>(nonce >> (64 - shift));
    State out = compress(s.cv, m, s.counter, s.block_len, s.flags);
    // Climbs the tree with the result so far as right child and lefts[p] as left child. Only the
    // last parent is the root; with no parents, the first compression's output is tested directly.
    for (std::size_t p = 0; p < s.parents; ++p) {
      std::array<std::uint32_t, 16> node;
      std::memcpy(node.data(), s.lefts[p].data(), 8 * sizeof(std::uint32_t));
      std::memcpy(node.data() + 8, out.data(), 8 * sizeof(std::uint32_t));
      out = compress(kIv, node, 0, kBlockBytes, p + 1 == s.parents ? kParent | kRoot : kParent);
    }
    // The mask marks the bits that must be zero. Nonces are tried in rising order, so the first
    // match is the smallest offset.
    std::uint32_t tested = 0;
    for (std::size_t i = 0; i < 8; ++i) tested |= out[i] & s.mask[i];
    if (tested == 0) return k;
  }
  return count;
}

// The first count entries of supported are set, from the fewest lanes to the most; the rest stay
// null.
struct Choice {
  std::array<const Kernel*, 4> supported{};
  std::size_t count = 0;
  const Kernel* initial = nullptr;
};

const Choice& choice() noexcept {
  // Built once, on the first call, so later changes to the environment variable have no effect.
  static const Choice made = [] {
    Choice c;
    c.supported[c.count++] = &portable_kernel();
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse4.1")) c.supported[c.count++] = &sse41_kernel();
    if (__builtin_cpu_supports("avx2")) c.supported[c.count++] = &avx2_kernel();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
      c.supported[c.count++] = &avx512_kernel();
#endif
    c.initial = c.supported[c.count - 1];
    // A forced kernel the CPU lacks (or an unknown name) leaves the best one.
    if (const char* forced = std::getenv("MURK_BLAKE3_KERNEL")) {
      for (std::size_t i = 0; i < c.count; ++i)
        if (std::string_view(forced) == c.supported[i]->name) c.initial = c.supported[i];
    }
    return c;
  }();
  return made;
}

// Relaxed: the kernels are stateless and all give the same results, so a
// thread seeing the old kernel for a while is harmless.
std::atomic<const Kernel*> active{nullptr};

}  // namespace

// Words 12 and 13 take the low and high halves of the counter: 0x100000005 gives 5 and 1.
State compress(const std::array<std::uint32_t, 8>& cv, const std::array<std::uint32_t, 16>& m,
               std::uint64_t counter, std::uint32_t block_len, std::uint32_t flags) noexcept {
  State s = {cv[0],  cv[1],  cv[2],  cv[3],
             cv[4],  cv[5],  cv[6],  cv[7],
             kIv[0], kIv[1], kIv[2], kIv[3],
             static_cast<std::uint32_t>(counter),
             static_cast<std::uint32_t>(counter >> 32),
             block_len,
             flags};
  // Each row of the schedule is one round: four calls of g on the columns of the 4x4 state, then
  // four on its diagonals, which carry changes between columns.
  for (const auto& order : kSchedule) {
    g(s, 0, 4, 8, 12, m[order[0]], m[order[1]]);
    g(s, 1, 5, 9, 13, m[order[2]], m[order[3]]);
    g(s, 2, 6, 10, 14, m[order[4]], m[order[5]]);
    g(s, 3, 7, 11, 15, m[order[6]], m[order[7]]);
    g(s, 0, 5, 10, 15, m[order[8]], m[order[9]]);
    g(s, 1, 6, 11, 12, m[order[10]], m[order[11]]);
    g(s, 2, 7, 8, 13, m[order[12]], m[order[13]]);
    g(s, 3, 4, 9, 14, m[order[14]], m[order[15]]);
  }
  // s[i] must be folded first, because the next line overwrites the s[i + 8] it needs.
  for (std::size_t i = 0; i < 8; ++i) {
    s[i] ^= s[i + 8];
    s[i + 8] ^= cv[i];
  }
  return s;
}

const Kernel& portable_kernel() noexcept {
  static constexpr Kernel kernel{"portable", 1, portable_hash_many, portable_compress_lanes,
                                 portable_search_nonces};
  return kernel;
}

// The span points into the static Choice, so it stays valid after the call.
std::span<const Kernel* const> supported_kernels() noexcept {
  const Choice& c = choice();
  return {c.supported.data(), c.count};
}

// Threads that both find null here take the same initial pointer from choice().
const Kernel& active_kernel() noexcept {
  const Kernel* kernel = active.load(std::memory_order_relaxed);
  if (kernel == nullptr) {
    kernel = choice().initial;
    active.store(kernel, std::memory_order_relaxed);
  }
  return *kernel;
}

// Keeps only the address, so the kernel must outlive its use, and the CPU must support it, as
// nothing is checked here.
void use_kernel(const Kernel& kernel) noexcept { active.store(&kernel, std::memory_order_relaxed); }

}  // namespace orvale::encoding::blake3::internal
