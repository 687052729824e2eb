// The BLAKE3 compression function over vectors of lanes, written once for
// any vector type. Each SIMD kernel file (compiled with its own target flags)
// defines a traits type V and instantiates `hash_many<V>` and
// `compress_lanes<V>`. Everything here has internal linkage, so the copies
// built with different flags never meet at link time.
//
// V provides: `using Reg`, `kLanes`, `set1`, `add`, `xor_`, `and_`, `or_`,
// `rot16`, `rot12`, `rot8`, `rot7`, `shl<n>` / `shr<n>`, `load` / `store`
// (unaligned, one Reg of 32-bit words), `zero_lanes` (bit j set when lane j
// is zero) and `transpose(Reg* rows)`, which transposes kLanes rows of
// kLanes words.
#pragma once

#include <algorithm>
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

// The search with the nonce `shift` bits into its first word (0, 8, 16 or
// 24): the nonce's words are written into the broadcast block, the rest
// stays as it is, and only the words the mask tests decide a hit. With
// `root_word0` (the block is the root and the mask tests word 0 alone) only
// that word is made, and the last round's steps it does not need are dropped.
template <class V, int shift, bool root_word0>
std::uint64_t search_nonces_at(const NonceSearch& s, std::uint64_t from,
                               std::uint64_t count) noexcept {
  using Reg = typename V::Reg;
  constexpr std::size_t L = V::kLanes;
  Reg m[16];
  for (std::size_t i = 0; i < 16; ++i) m[i] = V::set1(s.m[i]);
  std::uint32_t lane_index[L];
  for (std::size_t j = 0; j < L; ++j) lane_index[j] = static_cast<std::uint32_t>(j);
  const Reg iota = V::load(lane_index);
  const std::size_t w = s.nonce_at / 4;
  const Reg block_counter_lo = V::set1(static_cast<std::uint32_t>(s.counter));
  const Reg block_counter_hi = V::set1(static_cast<std::uint32_t>(s.counter >> 32));
  const Reg zero = V::set1(0);
  // Round 0's column steps whose message words hold no nonce byte are the
  // same for every nonce: they run once, here.
  const std::size_t nonce_words = shift == 0 ? 2 : 3;
  unsigned varying_columns = 0;
  for (std::size_t i = w; i < w + nonce_words; ++i)
    if (i < 8) varying_columns |= 1u << (i / 2);
  Reg start_state[16];
  for (std::size_t i = 0; i < 8; ++i) {
    start_state[i] = V::set1(s.cv[i]);
    start_state[i + 8] = V::set1(i < 4 ? kIv[i] : 0);
  }
  start_state[12] = block_counter_lo;
  start_state[13] = block_counter_hi;
  start_state[14] = V::set1(s.block_len);
  start_state[15] = V::set1(s.flags);
  for (int c = 0; c < 4; ++c)
    if ((varying_columns >> c & 1) == 0)
      g<V>(start_state, c, c + 4, c + 8, c + 12, m[2 * c], m[2 * c + 1]);
  // Only the nonce's words of the message change from group to group.
  Reg msg[16];
  for (std::size_t i = 0; i < 16; ++i) msg[i] = m[i];
  for (std::uint64_t done = 0; done < count; done += L) {
    const std::uint64_t start = from + done;
    const auto start_lo = static_cast<std::uint32_t>(start);
    Reg lo, hi;
    if (start_lo <= 0xFFFFFFFFu - (L - 1)) {
      lo = V::add(V::set1(start_lo), iota);
      hi = V::set1(static_cast<std::uint32_t>(start >> 32));
    } else {  // the low word wraps within the group
      std::uint32_t los[L], his[L];
      for (std::size_t j = 0; j < L; ++j) {
        los[j] = static_cast<std::uint32_t>(start + j);
        his[j] = static_cast<std::uint32_t>((start + j) >> 32);
      }
      lo = V::load(los);
      hi = V::load(his);
    }
    if constexpr (shift == 0) {
      msg[w] = V::or_(m[w], lo);
      msg[w + 1] = V::or_(m[w + 1], hi);
    } else {
      msg[w] = V::or_(m[w], V::template shl<shift>(lo));
      msg[w + 1] =
          V::or_(m[w + 1], V::or_(V::template shr<32 - shift>(lo), V::template shl<shift>(hi)));
      msg[w + 2] = V::or_(m[w + 2], V::template shr<32 - shift>(hi));
    }
    Reg v[16];
    for (std::size_t i = 0; i < 16; ++i) v[i] = start_state[i];
    for (int c = 0; c < 4; ++c)
      if ((varying_columns >> c & 1) != 0)
        g<V>(v, c, c + 4, c + 8, c + 12, msg[2 * c], msg[2 * c + 1]);
    // The rest of round 0 (its message order is the identity), then rounds 1 to 6.
    g<V>(v, 0, 5, 10, 15, msg[8], msg[9]);
    g<V>(v, 1, 6, 11, 12, msg[10], msg[11]);
    g<V>(v, 2, 7, 8, 13, msg[12], msg[13]);
    g<V>(v, 3, 4, 9, 14, msg[14], msg[15]);
    rounds<V>(v, msg, std::index_sequence<1, 2, 3, 4, 5, 6>());
    Reg tested = zero;
    if constexpr (root_word0) {
      tested = V::and_(V::xor_(v[0], v[8]), V::set1(s.mask[0]));
    } else {
      Reg h[8];
      for (std::size_t i = 0; i < 8; ++i) h[i] = V::xor_(v[i], v[i + 8]);
      for (std::size_t p = 0; p < s.parents; ++p) {
        Reg node[16];
        for (std::size_t i = 0; i < 8; ++i) {
          node[i] = V::set1(s.lefts[p][i]);
          node[i + 8] = h[i];
          h[i] = V::set1(kIv[i]);
        }
        compress_block<V>(h, node, zero, zero, kBlockBytes,
                          p + 1 == s.parents ? kParent | kRoot : kParent);
      }
      for (std::size_t i = 0; i < 8; ++i)
        if (s.mask[i] != 0) tested = V::or_(tested, V::and_(h[i], V::set1(s.mask[i])));
    }
    std::uint32_t hits = V::zero_lanes(tested);
    if (count - done < L) hits &= (1u << (count - done)) - 1;
    if (hits != 0) return done + static_cast<std::uint64_t>(__builtin_ctz(hits));
  }
  return count;
}

template <class V>
std::uint64_t search_nonces(const NonceSearch& s, std::uint64_t from,
                            std::uint64_t count) noexcept {
  const bool root_word0 = s.parents == 0 && std::all_of(s.mask.begin() + 1, s.mask.end(),
                                                          [](std::uint32_t x) { return x == 0; });
  if (root_word0) {
    switch (s.nonce_at % 4) {
      case 0: return search_nonces_at<V, 0, true>(s, from, count);
      case 1: return search_nonces_at<V, 8, true>(s, from, count);
      case 2: return search_nonces_at<V, 16, true>(s, from, count);
      default: return search_nonces_at<V, 24, true>(s, from, count);
    }
  }
  switch (s.nonce_at % 4) {
    case 0: return search_nonces_at<V, 0, false>(s, from, count);
    case 1: return search_nonces_at<V, 8, false>(s, from, count);
    case 2: return search_nonces_at<V, 16, false>(s, from, count);
    default: return search_nonces_at<V, 24, false>(s, from, count);
  }
}

}  // namespace
}  // namespace orvale::encoding::blake3::internal
