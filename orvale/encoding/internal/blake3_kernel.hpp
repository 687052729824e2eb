// BLAKE3 compression kernels: the portable code and SIMD kernels that run
// the compression function on several independent inputs at once, one input
// per vector lane (SSE4.1: 4 lanes, AVX2: 8, AVX-512: 16). The AVX-512
// kernel's hash_many runs two groups of 16 inputs interleaved, as one
// group's compression is bound by its steps' latency.
//
// The kernel in use is chosen once, on first use: MURK_BLAKE3_KERNEL
// (portable, sse41, avx2 or avx512) when set and supported by this CPU, else
// the widest kernel the CPU supports (CPUID). Every kernel gives the same
// results; tests and benchmarks switch between them with `use_kernel`.
//
// Threading: `active_kernel` and `use_kernel` are safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvale::encoding::blake3::internal {

inline constexpr std::array<std::uint32_t, 8> kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372,
                                                     0xA54FF53A, 0x510E527F, 0x9B05688C,
                                                     0x1F83D9AB, 0x5BE0CD19};
inline constexpr std::array<std::size_t, 16> kPermutation = {2, 6,  3,  10, 7, 0,  4,  13,
                                                             1, 11, 12, 5,  9, 14, 15, 8};

inline constexpr std::uint32_t kChunkStart = 1 << 0;
inline constexpr std::uint32_t kChunkEnd = 1 << 1;
inline constexpr std::uint32_t kParent = 1 << 2;
inline constexpr std::uint32_t kRoot = 1 << 3;

inline constexpr std::size_t kBlockBytes = 64;
inline constexpr std::size_t kChunkBytes = 1024;
inline constexpr std::size_t kMaxLanes = 16;

// The message words of round r are those of round 0 taken through the
// permutation r times: kSchedule[r][i] is the index of round 0's word.
inline constexpr std::array<std::array<std::uint8_t, 16>, 7> kSchedule = [] {
  std::array<std::array<std::uint8_t, 16>, 7> schedule{};
  for (std::size_t i = 0; i < 16; ++i) schedule[0][i] = static_cast<std::uint8_t>(i);
  for (std::size_t r = 1; r < 7; ++r)
    for (std::size_t i = 0; i < 16; ++i) schedule[r][i] = schedule[r - 1][kPermutation[i]];
  return schedule;
}();

// Hashes the first `count` inputs of `blocks` whole blocks each (input j
// starts at base + j * stride) that make whole groups of `lanes`, each from
// `key` as its chaining value, and returns how many it hashed (count less
// count % lanes). Input j uses counter + j when increment_counter is set,
// else counter. Every block gets `flags`, the first also flags_start and the
// last flags_end. Writes each input's 32-byte chaining value to
// out + 32 * j.
using HashMany = std::size_t (*)(const std::uint8_t* base, std::size_t stride, std::size_t count,
                                 std::size_t blocks, const std::uint32_t* key,
                                 std::uint64_t counter, bool increment_counter,
                                 std::uint32_t flags, std::uint32_t flags_start,
                                 std::uint32_t flags_end, std::uint8_t* out);

// Compresses `lanes` independent blocks with one counter, block length and
// flags: cv is 8 words and m 16 words, word-major (cv[w * lanes + j] is word
// w of lane j). Writes the first 8 output words, word-major, to out (the
// next chaining value, or the first 32 bytes of a root's output).
using CompressLanes = void (*)(const std::uint32_t* cv, const std::uint32_t* m,
                               std::uint64_t counter, std::uint32_t block_len,
                               std::uint32_t flags, std::uint32_t* out);

// A search over 8-byte nonces (little-endian) that end an input: every
// nonce's last block is this block with the nonce at byte nonce_at, and the
// block's chaining value is the right child of `parents` parent nodes whose
// left children are shared (lefts[0] nearest the block), the last of them
// the root. With no parents the block itself is the root (flags has kRoot).
// A nonce hits when every word of its hash ANDed with mask is zero.
struct NonceSearch {
  std::array<std::uint32_t, 8> cv;
  std::array<std::uint32_t, 16> m;  // zero at the nonce's bytes
  std::uint32_t nonce_at;           // 0 to 56
  std::uint64_t counter;
  std::uint32_t block_len;
  std::uint32_t flags;
  std::size_t parents;
  const std::array<std::uint32_t, 8>* lefts;
  std::array<std::uint32_t, 8> mask;
};

// The offset k < count of the first nonce from + k that hits, else count.
// Nonces go across the lanes in order, with the message, chaining values and
// the test kept in registers; from + count is at most 2^64.
using SearchNonces = std::uint64_t (*)(const NonceSearch& search, std::uint64_t from,
                                       std::uint64_t count);

struct Kernel {
  const char* name;  // "portable", "sse41", "avx2", "avx512"
  std::size_t lanes;  // inputs per vector: 1, 4, 8 or 16
  HashMany hash_many;
  CompressLanes compress_lanes;
  SearchNonces search_nonces;
};

// The whole compression output of one block (16 words), portable code.
[[nodiscard]] std::array<std::uint32_t, 16> compress(const std::array<std::uint32_t, 8>& cv,
                                                     const std::array<std::uint32_t, 16>& m,
                                                     std::uint64_t counter,
                                                     std::uint32_t block_len,
                                                     std::uint32_t flags) noexcept;

[[nodiscard]] const Kernel& portable_kernel() noexcept;
[[nodiscard]] const Kernel& sse41_kernel() noexcept;
[[nodiscard]] const Kernel& avx2_kernel() noexcept;
[[nodiscard]] const Kernel& avx512_kernel() noexcept;

// The kernels this CPU can run, portable first, widest last.
[[nodiscard]] std::span<const Kernel* const> supported_kernels() noexcept;
// The kernel in use.
[[nodiscard]] const Kernel& active_kernel() noexcept;
// Makes `kernel` the one in use; it must be among the supported kernels.
void use_kernel(const Kernel& kernel) noexcept;

}  // namespace orvale::encoding::blake3::internal
