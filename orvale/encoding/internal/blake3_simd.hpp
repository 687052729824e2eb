// The BLAKE3 compression function over vectors of lanes, written once for
// any vector type. Each SIMD kernel file (compiled with its own target flags)
// defines a traits type V and instantiates `hash_many<V>` and
// `compress_lanes<V>`. Everything here has internal linkage, so the copies
// built with different flags never meet at link time.
//
// V provides: `using Reg`, `kLanes`, `kGroups` (how many groups of kLanes
// inputs hash_many runs interleaved: as many as the state of each, 16 Regs,
// fits in the registers), `set1`, `add`, `xor_`, `and_`, `or_`,
// `rot16`, `rot12`, `rot8`, `rot7`, `shl<n>` / `shr<n>`, `load` / `store`
// (unaligned, one Reg of 32-bit words), `zero_lanes` (bit j set when lane j
// is zero) and `transpose(Reg* rows)`, which transposes kLanes rows of
// kLanes words.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "orvale/encoding/internal/blake3_kernel.hpp"

namespace orvale::encoding::blake3::internal {
namespace {

// Inlined whatever the optimizer would choose: the state stays in
// registers only when g and the rounds are one body with fixed indices.
// Not under the sanitizers, whose checks on every step of such a body make
// this file take minutes to build instead of seconds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MURK_BLAKE3_INLINE inline
#define MURK_BLAKE3_INLINE_LAMBDA
#else
#define MURK_BLAKE3_INLINE inline __attribute__((always_inline))
#define MURK_BLAKE3_INLINE_LAMBDA __attribute__((always_inline))
#endif

// The state of N independent groups of lanes: v[n][i] is word i of group n.
// Each step below runs on every group before the next step, so that one
// group's steps fill the others' latency (a single state's half-round has
// only four independent chains, too few to keep the vector units busy).
template <class V, std::size_t N>
using States = typename V::Reg[N][16];

// Runs f(n) for n = 0 .. N-1, written out.
template <std::size_t N, class F>
MURK_BLAKE3_INLINE void each_group(F f) noexcept {
  [&]<std::size_t... n>(std::index_sequence<n...>) MURK_BLAKE3_INLINE_LAMBDA {
    (f(n), ...);
  }(std::make_index_sequence<N>());
}

// Half of the G function on words a, b, c, d of every group, with message
// word w of each group's m; d and b turn by rot_d and rot_b. The message
// word is added to a first: that sum does not wait for b, the step that
// made b last, so the chain through the steps is one add shorter.
template <class V, std::size_t N, typename V::Reg (*rot_d)(typename V::Reg),
          typename V::Reg (*rot_b)(typename V::Reg)>
MURK_BLAKE3_INLINE void half_g(States<V, N>& v, int a, int b, int c, int d,
                               const States<V, N>& m, int w) noexcept {
  each_group<N>([&](std::size_t n) MURK_BLAKE3_INLINE_LAMBDA {
    v[n][a] = V::add(V::add(v[n][a], m[n][w]), v[n][b]);
  });
  each_group<N>([&](std::size_t n) MURK_BLAKE3_INLINE_LAMBDA {
    v[n][d] = rot_d(V::xor_(v[n][d], v[n][a]));
  });
  each_group<N>([&](std::size_t n) MURK_BLAKE3_INLINE_LAMBDA {
    v[n][c] = V::add(v[n][c], v[n][d]);
  });
  each_group<N>([&](std::size_t n) MURK_BLAKE3_INLINE_LAMBDA {
    v[n][b] = rot_b(V::xor_(v[n][b], v[n][c]));
  });
}

// The G function on words a, b, c, d of every group, with message words x
// and y of each group's m.
template <class V, std::size_t N>
MURK_BLAKE3_INLINE void g(States<V, N>& v, int a, int b, int c, int d, const States<V, N>& m,
                          int x, int y) noexcept {
  half_g<V, N, V::rot16, V::rot12>(v, a, b, c, d, m, x);
  half_g<V, N, V::rot8, V::rot7>(v, a, b, c, d, m, y);
}

// Round r over the states v with the message words m (round 0's order); the
// schedule's indices are constants of the instantiation.
template <class V, std::size_t N, std::size_t r>
MURK_BLAKE3_INLINE void round(States<V, N>& v, const States<V, N>& m) noexcept {
  constexpr std::array<std::uint8_t, 16> s = kSchedule[r];
  g<V, N>(v, 0, 4, 8, 12, m, s[0], s[1]);
  g<V, N>(v, 1, 5, 9, 13, m, s[2], s[3]);
  g<V, N>(v, 2, 6, 10, 14, m, s[4], s[5]);
  g<V, N>(v, 3, 7, 11, 15, m, s[6], s[7]);
  g<V, N>(v, 0, 5, 10, 15, m, s[8], s[9]);
  g<V, N>(v, 1, 6, 11, 12, m, s[10], s[11]);
  g<V, N>(v, 2, 7, 8, 13, m, s[12], s[13]);
  g<V, N>(v, 3, 4, 9, 14, m, s[14], s[15]);
}

// The rounds r..., written out.
template <class V, std::size_t N, std::size_t... r>
MURK_BLAKE3_INLINE void rounds(States<V, N>& v, const States<V, N>& m,
                               std::index_sequence<r...>) noexcept {
  (round<V, N, r>(v, m), ...);
}

// One block for every lane of N groups: h[n] is group n's chaining value
// (8 Regs), updated; counter_lo[n] and counter_hi[n] its counters.
template <class V, std::size_t N>
MURK_BLAKE3_INLINE void compress_block(typename V::Reg (&h)[N][8], const States<V, N>& m,
                                       const typename V::Reg* counter_lo,
                                       const typename V::Reg* counter_hi,
                                       std::uint32_t block_len, std::uint32_t flags) noexcept {
  States<V, N> v;
  each_group<N>([&](std::size_t n) MURK_BLAKE3_INLINE_LAMBDA {
    for (int i = 0; i < 8; ++i) v[n][i] = h[n][i];
    for (int i = 0; i < 4; ++i) v[n][8 + i] = V::set1(kIv[i]);
    v[n][12] = counter_lo[n];
    v[n][13] = counter_hi[n];
    v[n][14] = V::set1(block_len);
    v[n][15] = V::set1(flags);
  });
  rounds<V, N>(v, m, std::make_index_sequence<kSchedule.size()>());
  each_group<N>([&](std::size_t n) MURK_BLAKE3_INLINE_LAMBDA {
    for (int i = 0; i < 8; ++i) h[n][i] = V::xor_(v[n][i], v[n][i + 8]);
  });
}

// The message words of one block of kLanes inputs, lane j's block at
// block + j * stride: row j of each group of kLanes words holds kLanes
// consecutive words of lane j's block, and the transpose turns the rows into
// one Reg per message word.
template <class V>
MURK_BLAKE3_INLINE void load_message(const std::uint8_t* block, std::size_t stride,
                                     typename V::Reg (&m)[16]) noexcept {
  constexpr std::size_t L = V::kLanes;
#pragma GCC unroll 16
  for (std::size_t group = 0; group < 16 / L; ++group) {
    typename V::Reg* rows = m + group * L;
#pragma GCC unroll 16
    for (std::size_t j = 0; j < L; ++j) rows[j] = V::load(block + j * stride + group * L * 4);
    V::transpose(rows);
  }
}

// hash_many on N groups of kLanes inputs at once.
template <class V, std::size_t N>
void hash_groups(const std::uint8_t* base, std::size_t stride, std::size_t blocks,
                 const std::uint32_t* key, std::uint64_t counter, bool increment_counter,
                 std::uint32_t flags, std::uint32_t flags_start, std::uint32_t flags_end,
                 std::uint8_t* out) noexcept {
  using Reg = typename V::Reg;
  constexpr std::size_t L = V::kLanes;
  Reg counter_lo[N];
  Reg counter_hi[N];
  Reg h[N][8];
  for (std::size_t n = 0; n < N; ++n) {
    std::uint32_t lo[L];
    std::uint32_t hi[L];
    for (std::size_t j = 0; j < L; ++j) {
      const std::uint64_t c = counter + (increment_counter ? n * L + j : 0);
      lo[j] = static_cast<std::uint32_t>(c);
      hi[j] = static_cast<std::uint32_t>(c >> 32);
    }
    counter_lo[n] = V::load(lo);
    counter_hi[n] = V::load(hi);
    for (int i = 0; i < 8; ++i) h[n][i] = V::set1(key[i]);
  }
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::uint8_t* block = base + b * kBlockBytes;
    States<V, N> m;
    each_group<N>([&](std::size_t n) MURK_BLAKE3_INLINE_LAMBDA {
      load_message<V>(block + n * L * stride, stride, m[n]);
    });
    // Each lane's block of the inputs the next call hashes is fetched into
    // the cache now, a whole call ahead: the lanes read N * kLanes streams a
    // chunk apart, which the hardware's prefetchers follow late or not at
    // all (from memory this is about a third faster than fetching a few
    // blocks ahead in the same lanes). Chunks only: parents are one block
    // each, read in order. Past the input's end this fetches bytes never
    // hashed; a prefetch never faults (the address is made as an integer,
    // as it may lie past the input).
    if (blocks > 1) {
      const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(block) + N * L * stride;
#pragma GCC unroll 32
      for (std::size_t j = 0; j < N * L; ++j)
        __builtin_prefetch(reinterpret_cast<const void*>(next + j * stride));
    }
    std::uint32_t block_flags = flags;
    if (b == 0) block_flags |= flags_start;
    if (b + 1 == blocks) block_flags |= flags_end;
    compress_block<V, N>(h, m, counter_lo, counter_hi, kBlockBytes, block_flags);
  }
  for (std::size_t n = 0; n < N; ++n) {
    std::uint32_t words[8][L];
    for (int i = 0; i < 8; ++i) V::store(words[i], h[n][i]);
    for (std::size_t j = 0; j < L; ++j)
      for (int i = 0; i < 8; ++i) {
        const std::uint32_t w = words[i][j];
        std::uint8_t* p = out + 32 * (n * L + j) + 4 * i;
        p[0] = static_cast<std::uint8_t>(w);
        p[1] = static_cast<std::uint8_t>(w >> 8);
        p[2] = static_cast<std::uint8_t>(w >> 16);
        p[3] = static_cast<std::uint8_t>(w >> 24);
      }
  }
}

// V::kGroups groups of lanes at a time while the inputs last, then one.
template <class V>
std::size_t hash_many(const std::uint8_t* base, std::size_t stride, std::size_t count,
                      std::size_t blocks, const std::uint32_t* key, std::uint64_t counter,
                      bool increment_counter, std::uint32_t flags, std::uint32_t flags_start,
                      std::uint32_t flags_end, std::uint8_t* out) noexcept {
  constexpr std::size_t L = V::kLanes;
  constexpr std::size_t G = V::kGroups;
  std::size_t done = 0;
  const auto at = [&](std::size_t i) { return counter + (increment_counter ? i : 0); };
  if constexpr (G > 1) {
    for (; count - done >= G * L; done += G * L)
      hash_groups<V, G>(base + done * stride, stride, blocks, key, at(done), increment_counter,
                        flags, flags_start, flags_end, out + 32 * done);
  }
  for (; count - done >= L; done += L)
    hash_groups<V, 1>(base + done * stride, stride, blocks, key, at(done), increment_counter,
                      flags, flags_start, flags_end, out + 32 * done);
  return done;
}

template <class V>
void compress_lanes(const std::uint32_t* cv, const std::uint32_t* m_words, std::uint64_t counter,
                    std::uint32_t block_len, std::uint32_t flags, std::uint32_t* out) noexcept {
  using Reg = typename V::Reg;
  constexpr std::size_t L = V::kLanes;
  Reg h[1][8];
  States<V, 1> m;
  for (std::size_t i = 0; i < 8; ++i) h[0][i] = V::load(cv + i * L);
  for (std::size_t i = 0; i < 16; ++i) m[0][i] = V::load(m_words + i * L);
  const Reg counter_lo = V::set1(static_cast<std::uint32_t>(counter));
  const Reg counter_hi = V::set1(static_cast<std::uint32_t>(counter >> 32));
  compress_block<V, 1>(h, m, &counter_lo, &counter_hi, block_len, flags);
  for (std::size_t i = 0; i < 8; ++i) V::store(out + i * L, h[0][i]);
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
  States<V, 1> m;
  for (std::size_t i = 0; i < 16; ++i) m[0][i] = V::set1(s.m[i]);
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
  States<V, 1> start_state;
  for (std::size_t i = 0; i < 8; ++i) {
    start_state[0][i] = V::set1(s.cv[i]);
    start_state[0][i + 8] = V::set1(i < 4 ? kIv[i] : 0);
  }
  start_state[0][12] = block_counter_lo;
  start_state[0][13] = block_counter_hi;
  start_state[0][14] = V::set1(s.block_len);
  start_state[0][15] = V::set1(s.flags);
  for (int c = 0; c < 4; ++c)
    if ((varying_columns >> c & 1) == 0)
      g<V, 1>(start_state, c, c + 4, c + 8, c + 12, m, 2 * c, 2 * c + 1);
  // Only the nonce's words of the message change from group to group. The
  // nonces go across the lanes of N groups at once, interleaved as in
  // hash_many.
  constexpr std::size_t N = V::kGroups;
  States<V, N> msg;
  for (std::size_t n = 0; n < N; ++n)
    for (std::size_t i = 0; i < 16; ++i) msg[n][i] = m[0][i];
  for (std::uint64_t done = 0; done < count; done += N * L) {
    States<V, N> v;
    for (std::size_t n = 0; n < N; ++n) {
      const std::uint64_t start = from + done + n * L;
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
        msg[n][w] = V::or_(m[0][w], lo);
        msg[n][w + 1] = V::or_(m[0][w + 1], hi);
      } else {
        msg[n][w] = V::or_(m[0][w], V::template shl<shift>(lo));
        msg[n][w + 1] = V::or_(
            m[0][w + 1], V::or_(V::template shr<32 - shift>(lo), V::template shl<shift>(hi)));
        msg[n][w + 2] = V::or_(m[0][w + 2], V::template shr<32 - shift>(hi));
      }
      for (std::size_t i = 0; i < 16; ++i) v[n][i] = start_state[0][i];
    }
    for (int c = 0; c < 4; ++c)
      if ((varying_columns >> c & 1) != 0)
        g<V, N>(v, c, c + 4, c + 8, c + 12, msg, 2 * c, 2 * c + 1);
    // The rest of round 0 (its message order is the identity), then rounds 1 to 6.
    g<V, N>(v, 0, 5, 10, 15, msg, 8, 9);
    g<V, N>(v, 1, 6, 11, 12, msg, 10, 11);
    g<V, N>(v, 2, 7, 8, 13, msg, 12, 13);
    g<V, N>(v, 3, 4, 9, 14, msg, 14, 15);
    rounds<V, N>(v, msg, std::index_sequence<1, 2, 3, 4, 5, 6>());
    Reg tested[N];
    if constexpr (root_word0) {
      for (std::size_t n = 0; n < N; ++n)
        tested[n] = V::and_(V::xor_(v[n][0], v[n][8]), V::set1(s.mask[0]));
    } else {
      Reg h[N][8];
      for (std::size_t n = 0; n < N; ++n)
        for (std::size_t i = 0; i < 8; ++i) h[n][i] = V::xor_(v[n][i], v[n][i + 8]);
      const Reg zeros[N] = {};
      for (std::size_t p = 0; p < s.parents; ++p) {
        States<V, N> node;
        for (std::size_t n = 0; n < N; ++n)
          for (std::size_t i = 0; i < 8; ++i) {
            node[n][i] = V::set1(s.lefts[p][i]);
            node[n][i + 8] = h[n][i];
            h[n][i] = V::set1(kIv[i]);
          }
        compress_block<V, N>(h, node, zeros, zeros, kBlockBytes,
                             p + 1 == s.parents ? kParent | kRoot : kParent);
      }
      for (std::size_t n = 0; n < N; ++n) {
        tested[n] = zero;
        for (std::size_t i = 0; i < 8; ++i)
          if (s.mask[i] != 0) tested[n] = V::or_(tested[n], V::and_(h[n][i], V::set1(s.mask[i])));
      }
    }
    std::uint64_t hits = 0;
    for (std::size_t n = 0; n < N; ++n)
      hits |= static_cast<std::uint64_t>(V::zero_lanes(tested[n])) << (n * L);
    if (count - done < N * L) hits &= (std::uint64_t{1} << (count - done)) - 1;
    if (hits != 0) return done + static_cast<std::uint64_t>(std::countr_zero(hits));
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
