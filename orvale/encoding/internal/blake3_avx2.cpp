// The BLAKE3 kernel for AVX2: eight inputs per call. Built with -mavx2;
// called only when the CPU has it.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "orvale/encoding/internal/blake3_simd.hpp"

namespace orvale::encoding::blake3::internal {
namespace {

// The vector operations from which the shared templates build this kernel. Each 32-bit element of
// a register belongs to a different input, so 256 bits give eight lanes.
struct Avx2 {
  using Reg = __m256i;
  static constexpr std::size_t kLanes = 8;
  static constexpr std::size_t kGroups = 1;

  static Reg set1(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static Reg add(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
  static Reg xor_(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  // A rotation by whole bytes is a single byte shuffle: 0x11223344 becomes 0x33441122. The indices
  // repeat because the shuffle works within each 128-bit half.
  static Reg rot16(Reg x) {
    return _mm256_shuffle_epi8(
        x, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6,
                            7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
  }
  static Reg rot8(Reg x) {
    return _mm256_shuffle_epi8(
        x, _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0, 5,
                            6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
  }
  // AVX2 has no 32-bit rotate, so two shifts whose distances add up to 32 are joined.
  static Reg rot12(Reg x) { return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20)); }
  static Reg rot7(Reg x) { return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25)); }
  static Reg load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static void store(void* p, Reg x) { _mm256_storeu_si256(static_cast<__m256i*>(p), x); }
  static Reg and_(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static Reg or_(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  template <int n> static Reg shl(Reg x) { return _mm256_slli_epi32(x, n); }
  template <int n> static Reg shr(Reg x) { return _mm256_srli_epi32(x, n); }
  // Bit i is set when lane i is zero: the comparison fills such a lane with ones and movemask
  // gathers the top bits. Zeros in lanes 0 and 3 alone give 9.
  static std::uint32_t zero_lanes(Reg x) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(x, _mm256_setzero_si256()))));
  }

  // Butterfly transpose: at distance d, rows a and a + d swap the
  // off-diagonal blocks of d words.
  static void transpose(Reg* r) {
    // Mask 0xAA takes the odd words from the second operand, so rows x and y become x0 y0 x2 y2
    // ... and x1 y1 x3 y3 ...; the 64-bit shifts first bring the wanted words into place.
    for (int a : {0, 2, 4, 6}) {
      const Reg x = r[a], y = r[a + 1];
      r[a] = _mm256_blend_epi32(x, _mm256_slli_epi64(y, 32), 0xAA);
      r[a + 1] = _mm256_blend_epi32(_mm256_srli_epi64(x, 32), y, 0xAA);
    }
    for (int a : {0, 1, 4, 5}) {
      const Reg x = r[a], y = r[a + 2];
      r[a] = _mm256_unpacklo_epi64(x, y);
      r[a + 2] = _mm256_unpackhi_epi64(x, y);
    }
    // 0x20 joins the low halves and 0x31 the high halves, after which r[i] holds word i of all
    // eight rows.
    for (int a : {0, 1, 2, 3}) {
      const Reg x = r[a], y = r[a + 4];
      r[a] = _mm256_permute2x128_si256(x, y, 0x20);
      r[a + 4] = _mm256_permute2x128_si256(x, y, 0x31);
    }
  }
};

}  // namespace

const Kernel& avx2_kernel() noexcept {
  static constexpr Kernel kernel{"avx2", Avx2::kLanes, hash_many<Avx2>, compress_lanes<Avx2>,
                                 search_nonces<Avx2>};
  return kernel;
}

}  // namespace orvale::encoding::blake3::internal

#endif
