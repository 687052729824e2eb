// Point decoding on edwards25519 (RFC 8032, section 5.1.3), used to decide
// whether 32 bytes form a public key. Only the decision is needed; the
// decoded point is not kept.
#pragma once

#include <array>
#include <cstdint>

namespace orvale::internal {

// True when the 32 bytes are the encoding of a point of edwards25519 under
// RFC 8032 section 5.1.3: y below p, x recoverable from y, and not the
// encoding of x = 0 with the sign bit set. Small-order points are accepted.
[[nodiscard]] bool decodes_to_point(const std::array<std::uint8_t, 32>& encoding) noexcept;

}  // namespace orvale::internal
