// Arithmetic in GF(2^255 - 19), the field of edwards25519 and Curve25519,
// in five limbs of 51 bits: enough for point decoding and the Edwards-to-
// Montgomery map. equal and is_zero return at the first differing byte, so
// callers pass public values only.
//
//   Fe y = from_bytes(key.data());
//   Fe u = mul(add(one(), y), invert(sub(one(), y)));
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvale::internal::field25519 {

// An element of GF(2^255 - 19) in five limbs of 51 bits (each limb may carry
// a few bits more between reductions).
struct Fe {
  std::uint64_t v[5];
};

constexpr std::uint64_t kMask51 = (std::uint64_t{1} << 51) - 1;
using u128 = unsigned __int128;

inline std::uint64_t load64(const std::uint8_t* p) noexcept {
  std::uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
}

// The low 255 bits of a little-endian 32-byte number.
inline Fe from_bytes(const std::uint8_t* s) noexcept {
  const std::uint64_t w0 = load64(s), w1 = load64(s + 8), w2 = load64(s + 16),
                      w3 = load64(s + 24) & 0x7FFFFFFFFFFFFFFFULL;
  return Fe{{w0 & kMask51, ((w0 >> 51) | (w1 << 13)) & kMask51, ((w1 >> 38) | (w2 << 26)) & kMask51,
             ((w2 >> 25) | (w3 << 39)) & kMask51, (w3 >> 12) & kMask51}};
}

// Brings every limb below 2^51 plus a little (value unchanged mod p).
inline Fe carry(Fe a) noexcept {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) {
      a.v[i + 1] += a.v[i] >> 51;
      a.v[i] &= kMask51;
    }
    a.v[0] += 19 * (a.v[4] >> 51);
    a.v[4] &= kMask51;
  }
  return a;
}

inline Fe add(const Fe& a, const Fe& b) noexcept {
  Fe r;
  for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
  return carry(r);
}

inline Fe sub(const Fe& a, const Fe& b) noexcept {
  // Adds 4p first so that no limb goes below zero.
  constexpr std::uint64_t k4p0 = 4 * ((std::uint64_t{1} << 51) - 19);
  constexpr std::uint64_t k4p = 4 * kMask51;
  Fe r;
  r.v[0] = a.v[0] + k4p0 - b.v[0];
  for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + k4p - b.v[i];
  return carry(r);
}

inline Fe mul(const Fe& a, const Fe& b) noexcept {
  const std::uint64_t* x = a.v;
  const std::uint64_t* y = b.v;
  const std::uint64_t y1 = 19 * y[1], y2 = 19 * y[2], y3 = 19 * y[3], y4 = 19 * y[4];
  u128 r0 =
      (u128)x[0] * y[0] + (u128)x[1] * y4 + (u128)x[2] * y3 + (u128)x[3] * y2 + (u128)x[4] * y1;
  u128 r1 =
      (u128)x[0] * y[1] + (u128)x[1] * y[0] + (u128)x[2] * y4 + (u128)x[3] * y3 + (u128)x[4] * y2;
  u128 r2 =
      (u128)x[0] * y[2] + (u128)x[1] * y[1] + (u128)x[2] * y[0] + (u128)x[3] * y4 + (u128)x[4] * y3;
  u128 r3 = (u128)x[0] * y[3] + (u128)x[1] * y[2] + (u128)x[2] * y[1] + (u128)x[3] * y[0] +
            (u128)x[4] * y4;
  u128 r4 = (u128)x[0] * y[4] + (u128)x[1] * y[3] + (u128)x[2] * y[2] + (u128)x[3] * y[1] +
            (u128)x[4] * y[0];
  r1 += static_cast<std::uint64_t>(r0 >> 51);
  r2 += static_cast<std::uint64_t>(r1 >> 51);
  r3 += static_cast<std::uint64_t>(r2 >> 51);
  r4 += static_cast<std::uint64_t>(r3 >> 51);
  Fe r{{static_cast<std::uint64_t>(r0) & kMask51, static_cast<std::uint64_t>(r1) & kMask51,
        static_cast<std::uint64_t>(r2) & kMask51, static_cast<std::uint64_t>(r3) & kMask51,
        static_cast<std::uint64_t>(r4) & kMask51}};
  r.v[0] += 19 * static_cast<std::uint64_t>(r4 >> 51);
  r.v[1] += r.v[0] >> 51;
  r.v[0] &= kMask51;
  return r;
}

// The canonical 32-byte encoding, fully reduced below p.
inline std::array<std::uint8_t, 32> to_bytes(Fe a) noexcept {
  a = carry(a);
  // Now a < 2^255; it is at least p exactly when a + 19 reaches 2^255.
  std::uint64_t q = (a.v[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (a.v[i] + q) >> 51;
  a.v[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    a.v[i + 1] += a.v[i] >> 51;
    a.v[i] &= kMask51;
  }
  a.v[4] &= kMask51;
  const std::uint64_t w[4] = {a.v[0] | (a.v[1] << 51), (a.v[1] >> 13) | (a.v[2] << 38),
                              (a.v[2] >> 26) | (a.v[3] << 25), (a.v[3] >> 39) | (a.v[4] << 12)};
  std::array<std::uint8_t, 32> out;
  for (std::size_t i = 0; i < 32; ++i)
    out[i] = static_cast<std::uint8_t>(w[i / 8] >> (8 * (i % 8)));
  return out;
}

inline bool equal(const Fe& a, const Fe& b) noexcept { return to_bytes(a) == to_bytes(b); }

inline bool is_zero(const Fe& a) noexcept {
  for (const std::uint8_t b : to_bytes(a))
    if (b != 0) return false;
  return true;
}

inline Fe square(const Fe& a) noexcept { return mul(a, a); }

inline Fe square_times(Fe a, int times) noexcept {
  for (int i = 0; i < times; ++i) a = square(a);
  return a;
}

inline Fe zero() noexcept { return Fe{{0, 0, 0, 0, 0}}; }
inline Fe one() noexcept { return Fe{{1, 0, 0, 0, 0}}; }

// a^11 and a^(2^250 - 1), the common start of the two power chains below,
// through a^(2^k - 1) for k = 5, 10, 20, 40, 50, 100, 200, 250.
struct PowerChain {
  Fe a11;
  Fe e250;
};

inline PowerChain power_chain(const Fe& a) noexcept {
  const Fe a2 = square(a);                             // 2
  const Fe a9 = mul(a, square_times(a2, 2));           // 9
  const Fe a11 = mul(a2, a9);                          // 11
  const Fe e5 = mul(a9, square(a11));                  // 2^5 - 1
  const Fe e10 = mul(square_times(e5, 5), e5);         // 2^10 - 1
  const Fe e20 = mul(square_times(e10, 10), e10);      // 2^20 - 1
  const Fe e40 = mul(square_times(e20, 20), e20);      // 2^40 - 1
  const Fe e50 = mul(square_times(e40, 10), e10);      // 2^50 - 1
  const Fe e100 = mul(square_times(e50, 50), e50);     // 2^100 - 1
  const Fe e200 = mul(square_times(e100, 100), e100);  // 2^200 - 1
  const Fe e250 = mul(square_times(e200, 50), e50);    // 2^250 - 1
  return PowerChain{a11, e250};
}

// a^(2^252 - 3) = a^((p - 5) / 8), for square roots: 2^2 (2^250 - 1) + 1.
inline Fe pow_p58(const Fe& a) noexcept { return mul(square_times(power_chain(a).e250, 2), a); }

// a^(p - 2) = a^(2^255 - 21), the inverse of a non-zero a (0 gives 0):
// 2^5 (2^250 - 1) + 11.
inline Fe invert(const Fe& a) noexcept {
  const PowerChain chain = power_chain(a);
  return mul(square_times(chain.e250, 5), chain.a11);
}

}  // namespace orvale::internal::field25519
