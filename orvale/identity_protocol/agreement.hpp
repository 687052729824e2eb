// Key agreement: our Ed25519 secret key and their Ed25519 public key give a
// 32-byte key that both sides compute alike, through X25519 on the
// Montgomery forms of the two keys.
//
//   auto shared = agree(our_secret, their_key);
//   if (!shared) { /* their key is unusable */ }
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "orvale/identity/keys.hpp"

namespace orvale::identity_protocol::agreement {

using AgreedKey = std::array<std::uint8_t, 32>;

// SHA-256 of (agreement tag, the X25519 product, the lower of the two public
// keys, the higher one). Nothing when their 32 bytes are not a point
// (RFC 8032, section 5.1.3) or the product is all zero (a key of small
// order). Keys of mixed order are accepted. Every secret made on the way is
// wiped. The raw form serves the delegate, whose Agree requests carry the
// other party's key untested.
[[nodiscard]] std::optional<AgreedKey> agree(const identity::keys::SecretKey& ours,
                                             const std::array<std::uint8_t, 32>& theirs);
[[nodiscard]] std::optional<AgreedKey> agree(const identity::keys::SecretKey& ours,
                                             const identity::keys::PublicKey& theirs);

}  // namespace orvale::identity_protocol::agreement
