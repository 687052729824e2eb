// Keys and tagged signatures of the social layer: Ed25519 (RFC 8032) over
// "prefix, tag byte, message", with Base58 key texts.
//
//   auto key = orvale::identity::keys::PublicKey::from_str(text);
//   if (key && key->verifies(6, statement, signature)) { ... }
//   auto secret = orvale::identity::keys::SecretKey::from_seed(seed);
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "orvale/encoding/bytes.hpp"

namespace orvale::identity::keys {

// A 64-byte Ed25519 signature (R then S), carried raw.
using Signature = std::array<std::uint8_t, 64>;
// A 32-byte seed from which a SecretKey is derived.
using Seed = std::array<std::uint8_t, 32>;

// Why a key could not be made from bytes or text.
struct KeyError {
  enum class Kind : std::uint8_t {
    NotBase58,     // text: the given text
    WrongLength,   // length: the decoded length
    InvalidPoint,  // the bytes do not decompress to a curve point
  };
  Kind kind;
  std::string text;         // NotBase58 only
  std::size_t length = 0;   // WrongLength only

  // The display text, e.g. "a key has 32 bytes, this has 31".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const KeyError&, const KeyError&) = default;
};

// The tag byte of a purpose: purpose + 1 in 8 bits (255 gives 0).
[[nodiscard]] constexpr std::uint8_t tag_of(std::uint8_t purpose) noexcept {
  return static_cast<std::uint8_t>(purpose + 1);
}

// The bytes that are signed for a tag: the signature prefix, the tag byte,
// then the message.
[[nodiscard]] Bytes tagged_message(std::uint8_t tag, ByteView message);

// An Ed25519 public key whose 32 bytes decompress to a curve point (small-
// order points included). Ordered and compared by its bytes.
class PublicKey {
 public:
  using Raw = std::array<std::uint8_t, 32>;

  // The key of these bytes, or InvalidPoint.
  [[nodiscard]] static std::expected<PublicKey, KeyError> from_bytes(const Raw& bytes);
  // The key of a view that must hold exactly 32 bytes; another length is
  // WrongLength.
  [[nodiscard]] static std::expected<PublicKey, KeyError> from_bytes(ByteView bytes);
  // The key of a Base58 text: NotBase58, then WrongLength, then InvalidPoint.
  // Texts over 4096 characters are not decoded; their WrongLength carries
  // the least length such a text can decode to.
  [[nodiscard]] static std::expected<PublicKey, KeyError> from_str(std::string_view text);

  [[nodiscard]] const Raw& bytes() const noexcept { return bytes_; }
  // The Base58 text of the key.
  [[nodiscard]] std::string to_string() const;

  // True only when signature is a valid Ed25519 signature under this key of
  // the tagged message with tag purpose + 1, under strict verification
  // (canonical S, R not of small order, the key not of small order).
  [[nodiscard]] bool verifies(std::uint8_t purpose, ByteView message,
                              const Signature& signature) const;

  // Written out because not every standard library gives std::array a <=>.
  friend std::strong_ordering operator<=>(const PublicKey& a, const PublicKey& b) noexcept {
    for (std::size_t i = 0; i < a.bytes_.size(); ++i)
      if (a.bytes_[i] != b.bytes_[i]) return a.bytes_[i] <=> b.bytes_[i];
    return std::strong_ordering::equal;
  }
  friend bool operator==(const PublicKey&, const PublicKey&) = default;

 private:
  explicit PublicKey(const Raw& bytes) noexcept : bytes_(bytes) {}
  Raw bytes_;
};

std::ostream& operator<<(std::ostream& out, const PublicKey& key);

// An Ed25519 signing key derived from a 32-byte seed (RFC 8032 key
// expansion), with its public key. Its bytes are wiped when it is dropped and
// never written anywhere by this component.
class SecretKey {
 public:
  // Derives the signing key and its public key; every seed is accepted.
  [[nodiscard]] static SecretKey from_seed(const Seed& seed);

  SecretKey(const SecretKey& other) noexcept;
  SecretKey& operator=(const SecretKey& other) noexcept;
  ~SecretKey();

  // sign_tagged with tag purpose + 1.
  [[nodiscard]] Signature sign(std::uint8_t purpose, ByteView message) const;
  // The deterministic Ed25519 signature of the tagged message with this tag.
  [[nodiscard]] Signature sign_tagged(std::uint8_t tag, ByteView message) const;

  [[nodiscard]] const PublicKey& public_key() const noexcept { return public_; }
  // The seed the key was made from (for key agreement).
  [[nodiscard]] Seed seed() const noexcept;

 private:
  SecretKey(const std::array<std::uint8_t, 64>& expanded, const PublicKey& key) noexcept;
  std::array<std::uint8_t, 64> secret_;  // seed, then public key (libsodium layout)
  PublicKey public_;
};

}  // namespace orvale::identity::keys

template <>
struct std::hash<orvale::identity::keys::PublicKey> {
  std::size_t operator()(const orvale::identity::keys::PublicKey& key) const noexcept {
    // Keys are uniformly distributed; eight of their bytes make a fine hash.
    std::size_t h = 0;
    for (std::size_t i = 0; i < sizeof h; ++i) h = (h << 8) | key.bytes()[i];
    return h;
  }
};
