#include "orvale/internal/edwards25519.hpp"

#include <cstddef>

#include "orvale/internal/field25519.hpp"

namespace orvale::internal {
namespace {

using namespace field25519;

constexpr std::uint8_t kD[32] = {0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75,
                                 0xab, 0xd8, 0x41, 0x41, 0x4d, 0x0a, 0x70, 0x00,
                                 0x98, 0xe8, 0x79, 0x77, 0x79, 0x40, 0xc7, 0x8c,
                                 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52};

// True when the low 255 bits are at least p = 2^255 - 19.
bool at_least_p(const std::array<std::uint8_t, 32>& s) noexcept {
  if ((s[31] & 0x7F) != 0x7F) return false;
  for (std::size_t i = 1; i < 31; ++i)
    if (s[i] != 0xFF) return false;
  return s[0] >= 0xED;
}

}  // namespace

// RFC 8032, section 5.1.3, steps 1 to 4 (the recovered x itself is dropped).
bool decodes_to_point(const std::array<std::uint8_t, 32>& encoding) noexcept {
  // 1. y is the low 255 bits and must be below p; bit 255 is the sign of x.
  if (at_least_p(encoding)) return false;
  const bool x_sign = (encoding[31] & 0x80) != 0;
  const Fe y = from_bytes(encoding.data());
  const Fe d = from_bytes(kD);

  // 2. x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1; the candidate root is
  //    x = u v^3 (u v^7)^((p - 5) / 8).
  const Fe y2 = mul(y, y);
  const Fe u = sub(y2, one());
  const Fe v = add(mul(d, y2), one());
  const Fe v3 = mul(mul(v, v), v);
  const Fe v7 = mul(mul(v3, v3), v);
  const Fe x = mul(mul(u, v3), pow_p58(mul(u, v7)));

  // 3. v x^2 = u gives a root, v x^2 = -u gives x * sqrt(-1); else no root.
  //    Both roots are zero exactly when x is.
  const Fe vx2 = mul(v, mul(x, x));
  if (!equal(vx2, u) && !equal(vx2, sub(zero(), u))) return false;

  // 4. x = 0 has no negative form.
  if (x_sign && is_zero(x)) return false;
  return true;
}

}  // namespace orvale::internal
