// Raw Ed25519 (RFC 8032, pure form) over libsodium, beneath the tagged
// signatures of identity/keys.
#pragma once

#include <array>
#include <cstdint>

#include "orvale/encoding/bytes.hpp"

namespace orvale::internal {

// Initialises libsodium once, before any of its calls (thread-safe).
void ensure_sodium();

// The 64-byte secret in libsodium's layout (seed, then public key) and the
// public key derived from a seed by the RFC 8032 key expansion.
void ed25519_keypair(const std::array<std::uint8_t, 32>& seed,
                     std::array<std::uint8_t, 64>& secret,
                     std::array<std::uint8_t, 32>& public_key);

// The deterministic signature of message.
[[nodiscard]] std::array<std::uint8_t, 64> ed25519_sign(const std::array<std::uint8_t, 64>& secret,
                                                        ByteView message);

// Strict verification: the RFC 8032 equation, S below the group order, R and
// the key canonical and not of small order.
[[nodiscard]] bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key,
                                  ByteView message,
                                  const std::array<std::uint8_t, 64>& signature);

}  // namespace orvale::internal
