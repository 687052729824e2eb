#include "orvale/identity/keys.hpp"

#include <sodium.h>

#include <algorithm>
#include <cassert>
#include <ostream>

#include <fmt/format.h>

#include "orvale/domain/tags.hpp"
#include "orvale/encoding/base58.hpp"
#include "orvale/encoding/quote.hpp"
#include "orvale/internal/ed25519.hpp"
#include "orvale/internal/edwards25519.hpp"

namespace orvale::identity::keys {
namespace {

// The most characters a key text is decoded for; a 32-byte value never needs
// more than 44, so longer texts only matter for the length they report.
constexpr std::size_t kMaxDecodedText = 4096;

// The least number of bytes a Base58 text (all characters in the alphabet)
// can decode to: one per leading "1", and for the k remaining digits at
// least floor((k - 1) * log(58) / log(256)) + 1 bytes.
std::size_t least_decoded_length(std::string_view text) {
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  const std::size_t k = text.size() - ones;
  if (k == 0) return ones;
  // 0.7322 < log(58) / log(256) = 0.73226...
  return ones + static_cast<std::size_t>((k - 1) * 7322 / 10000) + 1;
}

}  // namespace

std::string KeyError::message() const {
  switch (kind) {
    case Kind::NotBase58: return fmt::format("{} is not base58", encoding::quoted_text(text));
    case Kind::WrongLength: return fmt::format("a key has 32 bytes, this has {}", length);
    case Kind::InvalidPoint: return "the bytes are not a valid public key";
  }
  return "unknown key error";
}

Bytes tagged_message(std::uint8_t tag, ByteView message) {
  const std::size_t prefix = domain::kSignaturePrefix.size();
  Bytes buffer(prefix + 1 + message.size());
  std::copy(domain::kSignaturePrefix.begin(), domain::kSignaturePrefix.end(), buffer.begin());
  buffer[prefix] = tag;
  std::copy(message.begin(), message.end(), buffer.begin() + static_cast<std::ptrdiff_t>(prefix + 1));
  return buffer;
}

std::expected<PublicKey, KeyError> PublicKey::from_bytes(const Raw& bytes) {
  if (!internal::decodes_to_point(bytes)) return std::unexpected(KeyError{KeyError::Kind::InvalidPoint, {}, 0});
  return PublicKey(bytes);
}

std::expected<PublicKey, KeyError> PublicKey::from_bytes(ByteView bytes) {
  if (bytes.size() != 32)
    return std::unexpected(KeyError{KeyError::Kind::WrongLength, {}, bytes.size()});
  Raw raw;
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  return from_bytes(raw);
}

std::expected<PublicKey, KeyError> PublicKey::from_str(std::string_view text) {
  if (!encoding::base58::is_base58(text))
    return std::unexpected(KeyError{KeyError::Kind::NotBase58, std::string(text), 0});
  if (text.size() > kMaxDecodedText)
    return std::unexpected(KeyError{KeyError::Kind::WrongLength, {}, least_decoded_length(text)});
  const auto decoded = encoding::base58::decode(text);
  if (!decoded) return std::unexpected(KeyError{KeyError::Kind::NotBase58, std::string(text), 0});
  return from_bytes(ByteView(*decoded));
}

std::string PublicKey::to_string() const { return encoding::base58::encode(bytes_); }

std::ostream& operator<<(std::ostream& out, const PublicKey& key) {
  return out << key.to_string();
}

bool PublicKey::verifies(std::uint8_t purpose, ByteView message,
                         const Signature& signature) const {
  // The key is decompressed again here: a key made by any path must be a
  // point, and libsodium's own check covers the strict rules on top.
  if (!internal::decodes_to_point(bytes_)) return false;
  return internal::ed25519_verify(bytes_, tagged_message(tag_of(purpose), message), signature);
}

SecretKey::SecretKey(const std::array<std::uint8_t, 64>& expanded, const PublicKey& key) noexcept
    : secret_(expanded), public_(key) {}

SecretKey::SecretKey(const SecretKey& other) noexcept
    : secret_(other.secret_), public_(other.public_) {}

SecretKey& SecretKey::operator=(const SecretKey& other) noexcept {
  secret_ = other.secret_;
  public_ = other.public_;
  return *this;
}

SecretKey::~SecretKey() { sodium_memzero(secret_.data(), secret_.size()); }

SecretKey SecretKey::from_seed(const Seed& seed) {
  std::array<std::uint8_t, 64> secret;
  PublicKey::Raw public_bytes;
  internal::ed25519_keypair(seed, secret, public_bytes);
  // Every public key made by the key expansion is a curve point.
  auto key = PublicKey::from_bytes(public_bytes);
  assert(key.has_value());
  SecretKey result(secret, *key);
  sodium_memzero(secret.data(), secret.size());
  return result;
}

Signature SecretKey::sign(std::uint8_t purpose, ByteView message) const {
  return sign_tagged(tag_of(purpose), message);
}

Signature SecretKey::sign_tagged(std::uint8_t tag, ByteView message) const {
  return internal::ed25519_sign(secret_, tagged_message(tag, message));
}

Seed SecretKey::seed() const noexcept {
  Seed seed;
  std::copy_n(secret_.begin(), seed.size(), seed.begin());
  return seed;
}

}  // namespace orvale::identity::keys
