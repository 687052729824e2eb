// The BLAKE3 compression function over vectors of lanes, written once for
// any vector type. Each SIMD kernel file (compiled with its own target flags)
// defines a traits type V and instantiates `hash_many<V>` and
// `compress_lanes<V>`. Everything here has internal linkage, so the copies
// built with different flags never meet at link time.
//
// V provides: `using Reg`, `kLanes`, `set1`, `add`, `xor_`, `rot16`, `rot12`,
// `rot8`, `rot7`, `load` / `store` (unaligned, one Reg of 32-bit words) and
// `transpose(Reg* rows)`, which transposes kLanes rows of kLanes words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "orvale/encoding/internal/blake3_kernel.hpp"

namespace orvale::encoding::blake3::internal {
namespace {

// Inlined whatever the optimizer would choose: the state stays in
// registers only when g and the rounds are one body with fixed indices.
#define MURK_BLAKE3_INLINE inline __attribute__((always_inline))

template <class V>
MURK_BLAKE3_INLINE void g(typename V::Reg* v, int a, int b, int c, int d, typename V::Reg mx,
                          typename V::Reg my) noexcept {
  v[a] = V::add(V::add(v[a], v[b]), mx);
  v[d] = V::rot16(V::xor_(v[d], v[a]));
  v[c] = V::add(v[c], v[d]);
  v[b] = V::rot12(V::xor_(v[b], v[c]));
  v[a] = V::add(V::add(v[a], v[b]), my);
  v[d] = V::rot8(V::xor_(v[d], v[a]));
  v[c] = V::add(v[c], v[d]);
  v[b] = V::rot7(V::xor_(v[b], v[c]));
}

// Round r over the state v with the message words m (round 0's order); the
// schedule's indices are constants of the instantiation.
template <class V, std::size_t r>
MURK_BLAKE3_INLINE void round(typename V::Reg* v, const typename V::Reg* m) noexcept {
  constexpr std::array<std::uint8_t, 16> s = kSchedule[r];
  g<V>(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
  g<V>(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
  g<V>(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
  g<V>(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
  g<V>(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
  g<V>(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
  g<V>(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
  g<V>(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
}

// The seven rounds, written out.
template <class V, std::size_t... r>
MURK_BLAKE3_INLINE void rounds(typename V::Reg* v, const typename V::Reg* m,
                               std::index_sequence<r...>) noexcept {
  (round<V, r>(v, m), ...);
}

// One block for every lane: h is the chaining value (8 Regs), updated.
template <class V>
MURK_BLAKE3_INLINE void compress_block(typename V::Reg* h, const typename V::Reg* m, typename V::Reg counter_lo,
                           typename V::Reg counter_hi, std::uint32_t block_len,
                           std::uint32_t flags) noexcept {
  typename V::Reg v[16] = {h[0],
                           h[1],
                           h[2],
                           h[3],
                           h[4],
                           h[5],
                           h[6],
                           h[7],
                           V::set1(kIv[0]),
                           V::set1(kIv[1]),
                           V::set1(kIv[2]),
                           V::set1(kIv[3]),
                           counter_lo,
                           counter_hi,
                           V::set1(block_len),
                           V::set1(flags)};
  rounds<V>(v, m, std::make_index_sequence<kSchedule.size()>());
  for (int i = 0; i < 8; ++i) h[i] = V::xor_(v[i], v[i + 8]);
}

template <class V>
void hash_many(const std::uint8_t* base, std::size_t stride, std::size_t blocks,
               const std::uint32_t* key, std::uint64_t counter, bool increment_counter,
               std::uint32_t flags, std::uint32_t flags_start, std::uint32_t flags_end,
               std::uint8_t* out) noexcept {
  using Reg = typename V::Reg;
  constexpr std::size_t L = V::kLanes;
  std::uint32_t lo[L];
  std::uint32_t hi[L];
  for (std::size_t j = 0; j < L; ++j) {
    const std::uint64_t c = counter + (increment_counter ? j : 0);
    lo[j] = static_cast<std::uint32_t>(c);
    hi[j] = static_cast<std::uint32_t>(c >> 32);
  }
  const Reg counter_lo = V::load(lo);
  const Reg counter_hi = V::load(hi);
  Reg h[8];
  for (int i = 0; i < 8; ++i) h[i] = V::set1(key[i]);
  for (std::size_t b = 0; b < blocks; ++b) {
    // Row j of each group holds kLanes consecutive words of lane j's block;
    // the transpose turns rows into one Reg per message word.
    Reg m[16];
    for (std::size_t group = 0; group < 16 / L; ++group) {
      Reg* rows = m + group * L;
      for (std::size_t j = 0; j < L; ++j)
        rows[j] = V::load(base + j * stride + b * kBlockBytes + group * L * 4);
      V::transpose(rows);
    }
    std::uint32_t block_flags = flags;
    if (b == 0) block_flags |= flags_start;
    if (b + 1 == blocks) block_flags |= flags_end;
    compress_block<V>(h, m, counter_lo, counter_hi, kBlockBytes, block_flags);
  }
  std::uint32_t words[8][L];
  for (int i = 0; i < 8; ++i) V::store(words[i], h[i]);
  for (std::size_t j = 0; j < L; ++j)
    for (int i = 0; i < 8; ++i) {
      const std::uint32_t w = words[i][j];
      std::uint8_t* p = out + 32 * j + 4 * i;
      p[0] = static_cast<std::uint8_t>(w);
      p[1] = static_cast<std::uint8_t>(w >> 8);
      p[2] = static_cast<std::uint8_t>(w >> 16);
      p[3] = static_cast<std::uint8_t>(w >> 24);
    }
}

template <class V>
void compress_lanes(const std::uint32_t* cv, const std::uint32_t* m_words, std::uint64_t counter,
                    std::uint32_t block_len, std::uint32_t flags, std::uint32_t* out) noexcept {
  using Reg = typename V::Reg;
  constexpr std::size_t L = V::kLanes;
  Reg h[8];
  Reg m[16];
  for (std::size_t i = 0; i < 8; ++i) h[i] = V::load(cv + i * L);
  for (std::size_t i = 0; i < 16; ++i) m[i] = V::load(m_words + i * L);
  compress_block<V>(h, m, V::set1(static_cast<std::uint32_t>(counter)),
                    V::set1(static_cast<std::uint32_t>(counter >> 32)), block_len, flags);
  for (std::size_t i = 0; i < 8; ++i) V::store(out + i * L, h[i]);
}

}  // namespace
}  // namespace orvale::encoding::blake3::internal
