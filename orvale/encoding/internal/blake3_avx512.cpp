// The BLAKE3 kernel for AVX-512 (F and VL): sixteen inputs a vector, two
// vectors of them interleaved in hash_many (kGroups). Built
// with -mavx512f -mavx512vl; called only when the CPU has both.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <array>

#include "orvale/encoding/internal/blake3_simd.hpp"

namespace orvale::encoding::blake3::internal {
namespace {

struct Avx512 {
  using Reg = __m512i;
  static constexpr std::size_t kLanes = 16;
  static constexpr std::size_t kGroups = 2;
  // All lanes; the zero-masking form is the same instruction and, unlike the
  // plain one, gives g++ 12 no false warning of an uninitialized source.
  static constexpr __mmask16 kAll = 0xFFFF;
  static constexpr __mmask8 kAll8 = 0xFF;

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

  // Transposes 16 rows of 16 words: within each 128-bit lane, words of row
  // pairs interleave, then word pairs of row quads (unpack, four a cycle
  // where two-source permutes run two); then the 128-bit lanes move across
  // the four row quads (two 4x4 transposes of lanes).
  MURK_BLAKE3_INLINE static void transpose(Reg* r) {
    Reg t[16];
#pragma GCC unroll 8
    for (int q = 0; q < 16; q += 2) {
      t[q] = _mm512_maskz_unpacklo_epi32(kAll, r[q], r[q + 1]);
      t[q + 1] = _mm512_maskz_unpackhi_epi32(kAll, r[q], r[q + 1]);
    }
    // u[4 * g + k]: lane L holds word 4L + k of rows 4g .. 4g + 3.
    Reg u[16];
#pragma GCC unroll 4
    for (int g = 0; g < 16; g += 4) {
      u[g + 0] = _mm512_maskz_unpacklo_epi64(kAll8, t[g], t[g + 2]);
      u[g + 1] = _mm512_maskz_unpackhi_epi64(kAll8, t[g], t[g + 2]);
      u[g + 2] = _mm512_maskz_unpacklo_epi64(kAll8, t[g + 1], t[g + 3]);
      u[g + 3] = _mm512_maskz_unpackhi_epi64(kAll8, t[g + 1], t[g + 3]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      // Lanes 0, 2 then 1, 3 of quads 0 and 1, then of quads 2 and 3.
      const Reg x = _mm512_maskz_shuffle_i32x4(kAll, u[k], u[4 + k], 0x88);
      const Reg y = _mm512_maskz_shuffle_i32x4(kAll, u[k], u[4 + k], 0xDD);
      const Reg z = _mm512_maskz_shuffle_i32x4(kAll, u[8 + k], u[12 + k], 0x88);
      const Reg w = _mm512_maskz_shuffle_i32x4(kAll, u[8 + k], u[12 + k], 0xDD);
      r[k] = _mm512_maskz_shuffle_i32x4(kAll, x, z, 0x88);
      r[8 + k] = _mm512_maskz_shuffle_i32x4(kAll, x, z, 0xDD);
      r[4 + k] = _mm512_maskz_shuffle_i32x4(kAll, y, w, 0x88);
      r[12 + k] = _mm512_maskz_shuffle_i32x4(kAll, y, w, 0xDD);
    }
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
