/*
 * Derives the seed and public key of a numbered persona from one master seed, and words the sender
 * name and the refusal for the delegate. The public key goes through the seed derivation, so both
 * follow the same rule for persona 0.
 */
#include "orvale/identity_protocol/delegate.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include "orvale/domain/tags.hpp"
#include "orvale/encoding/base58.hpp"

namespace orvale::identity_protocol::delegate {

Seed persona_seed(const Seed& master, std::uint64_t persona) {
  // Persona 0 skips the hash, so its key is the one the master seed itself gives.
  if (persona == 0) return master;
  std::array<std::uint8_t, 8> index;
  // Highest byte first: for persona 256 the shift is 8 at i = 6, so index[6] is 1 and the others
  // are 0.
  for (std::size_t i = 0; i < index.size(); ++i)
    index[i] = static_cast<std::uint8_t>(persona >> (8 * (7 - i)));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, domain::kPersonaTag.data(), domain::kPersonaTag.size());
  crypto_hash_sha256_update(&state, master.data(), master.size());
  crypto_hash_sha256_update(&state, index.data(), index.size());
  Seed seed;
  crypto_hash_sha256_final(&state, seed.data());
  sodium_memzero(&state, sizeof state);
  return seed;
}

identity::keys::PublicKey persona_public_key(const Seed& master, std::uint64_t persona) {
  Seed seed = persona_seed(master, persona);
  const auto secret = identity::keys::SecretKey::from_seed(seed);
  // The seed can be wiped as soon as the signing key exists, because the public key is read from
  // that key.
  sodium_memzero(seed.data(), seed.size());
  return secret.public_key();
}

std::string who(const std::optional<AppId>& origin) {
  if (!origin) return "The orvale command line, or a page your node cannot name,";
  return fmt::format("The Freenet app {}", encoding::base58::encode(*origin));
}

protocol::Response refused(std::string_view reason) {
  return protocol::Response{protocol::reply::Refused{std::string(reason)}};
}

}  // namespace orvale::identity_protocol::delegate
