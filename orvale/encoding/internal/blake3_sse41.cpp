// The BLAKE3 kernel for SSE4.1: four inputs per call. Built with -msse4.1;
// called only when the CPU has it.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "orvale/encoding/internal/blake3_simd.hpp"

namespace orvale::encoding::blake3::internal {
namespace {

// Supplies the 128-bit vector operations from which the shared templates build four-lane hashing,
// compression and nonce search; the function at the end gathers those instantiations into one
// constant table.
struct Sse41 {
  using Reg = __m128i;
  static constexpr std::size_t kLanes = 4;
  static constexpr std::size_t kGroups = 1;

  static Reg set1(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static Reg add(Reg a, Reg b) { return _mm_add_epi32(a, b); }
  static Reg xor_(Reg a, Reg b) { return _mm_xor_si128(a, b); }
  // Each index names the source byte for its position, so 2, 3, 0, 1 swaps a word's halves in one
  // shuffle.
  static Reg rot16(Reg x) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
  }
  static Reg rot8(Reg x) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
  }
  // Twelve bits is no whole number of bytes, so a byte shuffle cannot do this turn.
  static Reg rot12(Reg x) { return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20)); }
  static Reg rot7(Reg x) { return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25)); }
  static Reg load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void store(void* p, Reg x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }
  static Reg and_(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg or_(Reg a, Reg b) { return _mm_or_si128(a, b); }
  template <int n> static Reg shl(Reg x) { return _mm_slli_epi32(x, n); }
  template <int n> static Reg shr(Reg x) { return _mm_srli_epi32(x, n); }
  // The compare fills zero lanes with ones and movemask gathers their top bits: lanes 0 and 2 zero
  // give 5.
  static std::uint32_t zero_lanes(Reg x) {
    return static_cast<std::uint32_t>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, _mm_setzero_si128()))));
  }

  // Butterfly transpose: at distance d, rows a and a + d swap the
  // off-diagonal blocks of d words.
  static void transpose(Reg* r) {
    for (int a : {0, 2}) {
      const Reg x = r[a], y = r[a + 1];
      // Mask 0xCC takes 32-bit words 1 and 3 from the second operand: rows a0..a3 and b0..b3
      // become a0 b0 a2 b2 and a1 b1 a3 b3.
      r[a] = _mm_blend_epi16(x, _mm_slli_epi64(y, 32), 0xCC);
      r[a + 1] = _mm_blend_epi16(_mm_srli_epi64(x, 32), y, 0xCC);
    }
    for (int a : {0, 1}) {
      const Reg x = r[a], y = r[a + 2];
      r[a] = _mm_unpacklo_epi64(x, y);
      r[a + 2] = _mm_unpackhi_epi64(x, y);
    }
  }
};

}  // namespace

const Kernel& sse41_kernel() noexcept {
  // Static storage keeps the returned reference valid after the call.
  static constexpr Kernel kernel{"sse41", Sse41::kLanes, hash_many<Sse41>, compress_lanes<Sse41>,
                                 search_nonces<Sse41>};
  return kernel;
}

}  // namespace orvale::encoding::blake3::internal

#endif
