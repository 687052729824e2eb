#include "orvale/identity_protocol/agreement.hpp"

#include <sodium.h>

#include "orvale/domain/tags.hpp"
#include "orvale/internal/ed25519.hpp"
#include "orvale/internal/edwards25519.hpp"
#include "orvale/internal/field25519.hpp"

namespace orvale::identity_protocol::agreement {
namespace {

using Raw = std::array<std::uint8_t, 32>;

// The Montgomery u-coordinate of an Edwards point: u = (1 + y) / (1 - y)
// (RFC 7748, section 4.1). y = 1 has no image and gives 0, which X25519
// turns into an all-zero product.
Raw montgomery_u(const Raw& edwards) {
  namespace fe = internal::field25519;
  const fe::Fe y = fe::from_bytes(edwards.data());
  return fe::to_bytes(fe::mul(fe::add(fe::one(), y), fe::invert(fe::sub(fe::one(), y))));
}

}  // namespace

std::optional<AgreedKey> agree(const identity::keys::SecretKey& ours,
                               const identity::keys::PublicKey& theirs) {
  return agree(ours, theirs.bytes());
}

std::optional<AgreedKey> agree(const identity::keys::SecretKey& ours, const Raw& theirs) {
  // 1. Their key as a point (libsodium's own conversion refuses points of
  //    small or mixed order, which the delegate accepts).
  if (!internal::decodes_to_point(theirs)) return std::nullopt;
  const Raw u = montgomery_u(theirs);

  // 2. Our scalar as Ed25519 derives it: the first half of SHA-512 of the
  //    seed, clamped as X25519 clamps.
  internal::ensure_sodium();
  identity::keys::Seed seed = ours.seed();
  std::array<std::uint8_t, crypto_hash_sha512_BYTES> expanded;
  crypto_hash_sha512(expanded.data(), seed.data(), seed.size());
  sodium_memzero(seed.data(), seed.size());
  expanded[0] &= 248;
  expanded[31] &= 127;
  expanded[31] |= 64;

  // 3. The product; libsodium reports an all-zero one as -1.
  Raw product;
  const int status = crypto_scalarmult(product.data(), expanded.data(), u.data());
  sodium_memzero(expanded.data(), expanded.size());
  if (status != 0) {
    sodium_memzero(product.data(), product.size());
    return std::nullopt;
  }

  // 4. The agreed key over the tag, the product and both keys, lower first.
  const Raw& mine = ours.public_key().bytes();
  const Raw& lower = mine < theirs ? mine : theirs;
  const Raw& higher = mine < theirs ? theirs : mine;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, domain::kAgreementTag.data(), domain::kAgreementTag.size());
  crypto_hash_sha256_update(&state, product.data(), product.size());
  crypto_hash_sha256_update(&state, lower.data(), lower.size());
  crypto_hash_sha256_update(&state, higher.data(), higher.size());
  AgreedKey key;
  crypto_hash_sha256_final(&state, key.data());
  sodium_memzero(&state, sizeof state);
  sodium_memzero(product.data(), product.size());
  return key;
}

}  // namespace orvale::identity_protocol::agreement
