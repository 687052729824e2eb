#include "orvale/internal/ed25519.hpp"

#include <sodium.h>

#include <cassert>

namespace orvale::internal {
// sodium_init is thread-safe and idempotent; the static runs it once.
void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  assert(ready);
  (void)ready;
}

void ed25519_keypair(const std::array<std::uint8_t, 32>& seed,
                     std::array<std::uint8_t, 64>& secret,
                     std::array<std::uint8_t, 32>& public_key) {
  ensure_sodium();
  crypto_sign_ed25519_seed_keypair(public_key.data(), secret.data(), seed.data());
}

std::array<std::uint8_t, 64> ed25519_sign(const std::array<std::uint8_t, 64>& secret,
                                          ByteView message) {
  ensure_sodium();
  std::array<std::uint8_t, 64> signature;
  crypto_sign_ed25519_detached(signature.data(), nullptr, message.data(), message.size(),
                               secret.data());
  return signature;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, ByteView message,
                    const std::array<std::uint8_t, 64>& signature) {
  ensure_sodium();
  // libsodium (built without ED25519_COMPAT) refuses a non-canonical S, a
  // small-order R, and a small-order or non-canonical key, besides checking
  // the RFC 8032 equation.
  return crypto_sign_ed25519_verify_detached(signature.data(), message.data(), message.size(),
                                             public_key.data()) == 0;
}

}  // namespace orvale::internal
