// The BLAKE3 kernel for AVX-512 (F and VL): sixteen inputs per call. Built
// with -mavx512f -mavx512vl; called only when the CPU has both.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <array>

#include "orvale/encoding/internal/blake3_simd.hpp"

namespace orvale::encoding::blake3::internal {
namespace {

// The two-source word indices of one butterfly step at distance d (see
// transpose): for row a the low half of each 2d block stays, the rest comes
// from row a + d shifted down by d; row a + d mirrors it.
constexpr std::array<std::int32_t, 16> butterfly(int d, bool upper) {
  std::array<std::int32_t, 16> index{};
  for (int p = 0; p < 16; ++p) {
    const bool low = (p & d) == 0;
    if (!upper) index[p] = low ? p : 16 + p - d;
    else index[p] = low ? p + d : 16 + p;
  }
  return index;
}

struct Avx512 {
  using Reg = __m512i;
  static constexpr std::size_t kLanes = 16;
  // All lanes; the zero-masking form is the same instruction and, unlike the
  // plain one, gives g++ 12 no false warning of an uninitialized source.
  static constexpr __mmask16 kAll = 0xFFFF;

  static Reg set1(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
  static Reg add(Reg a, Reg b) { return _mm512_add_epi32(a, b); }
  static Reg xor_(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
  static Reg rot16(Reg x) { return _mm512_maskz_ror_epi32(kAll, x, 16); }
  static Reg rot12(Reg x) { return _mm512_maskz_ror_epi32(kAll, x, 12); }
  static Reg rot8(Reg x) { return _mm512_maskz_ror_epi32(kAll, x, 8); }
  static Reg rot7(Reg x) { return _mm512_maskz_ror_epi32(kAll, x, 7); }
  static Reg load(const void* p) { return _mm512_loadu_si512(p); }
  static void store(void* p, Reg x) { _mm512_storeu_si512(p, x); }
  static Reg and_(Reg a, Reg b) { return _mm512_and_si512(a, b); }
  static Reg or_(Reg a, Reg b) { return _mm512_or_si512(a, b); }
  template <int n> static Reg shl(Reg x) { return _mm512_maskz_slli_epi32(kAll, x, n); }
  template <int n> static Reg shr(Reg x) { return _mm512_maskz_srli_epi32(kAll, x, n); }
  static std::uint32_t zero_lanes(Reg x) { return _mm512_testn_epi32_mask(x, x); }

  // Butterfly transpose: at distance d, rows a and a + d swap the
  // off-diagonal blocks of d words. Written out step by step, so that the
  // rows stay in registers and the index vectors are constants.
  template <int d>
  MURK_BLAKE3_INLINE static void butterfly_step(Reg* r) {
    static constexpr auto lo = butterfly(d, false);
    static constexpr auto hi = butterfly(d, true);
    const Reg lo_index = _mm512_loadu_si512(lo.data());
    const Reg hi_index = _mm512_loadu_si512(hi.data());
#pragma GCC unroll 16
    for (int a = 0; a < 16; ++a) {
      if ((a & d) != 0) continue;
      const Reg x = r[a], y = r[a + d];
      r[a] = _mm512_permutex2var_epi32(x, lo_index, y);
      r[a + d] = _mm512_permutex2var_epi32(x, hi_index, y);
    }
  }
  MURK_BLAKE3_INLINE static void transpose(Reg* r) {
    butterfly_step<1>(r);
    butterfly_step<2>(r);
    butterfly_step<4>(r);
    butterfly_step<8>(r);
  }
};

}  // namespace

const Kernel& avx512_kernel() noexcept {
  static constexpr Kernel kernel{"avx512", Avx512::kLanes, hash_many<Avx512>,
                                 compress_lanes<Avx512>,
                                 search_nonces<Avx512>};
  return kernel;
}

}  // namespace orvale::encoding::blake3::internal

#endif
