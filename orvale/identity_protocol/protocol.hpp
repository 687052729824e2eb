// Identity protocol 2: the requests an application sends to the identity
// delegate in the person's node (Envelope) and the delegate's replies
// (Response). Both are the version byte 2 followed by one field body.
//
//   Envelope sign{pass, request::Sign{0, 7, statement}};
//   send(sign.encode());
//   auto reply = Response::decode(received);   // reply->value holds a reply::...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "orvale/encoding/bytes.hpp"
#include "orvale/fields/fields.hpp"
#include "orvale/identity/keys.hpp"

namespace orvale::identity_protocol::protocol {

// The version byte that starts every message of this protocol.
inline constexpr std::uint8_t kVersion = 2;

using Bytes32 = std::array<std::uint8_t, 32>;

// 32 secret bytes (a seed), wiped when dropped.
struct SecretBytes {
  Bytes32 bytes{};

  SecretBytes() = default;
  explicit SecretBytes(const Bytes32& value) noexcept : bytes(value) {}
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  ~SecretBytes();
  friend bool operator==(const SecretBytes&, const SecretBytes&) = default;
};

// Why a message could not be decoded.
struct ProtocolError {
  enum class Kind : std::uint8_t {
    Protocol,    // empty, or the first byte is not 2
    Field,       // field: the body or one of its fields does not read
    Purpose,     // purpose: a Sign purpose of 256 or more
    InvalidKey,  // a PublicKey reply whose bytes are not a valid key
  };
  Kind kind = Kind::Protocol;
  fields::FieldError field{fields::FieldError::Kind::Truncated};
  std::uint64_t purpose = 0;

  // The display text; Field shows the field error's own text.
  [[nodiscard]] std::string message() const;
  friend bool operator==(const ProtocolError&, const ProtocolError&) = default;
};

// The request kinds, by their kind numbers. The persona index (0 for the
// person's main persona) belongs to PublicKey, Sign and Agree only.
namespace request {
struct PublicKey {  // 1
  std::uint64_t persona = 0;
  bool probe = false;  // field 9, written as 0 when set
  friend bool operator==(const PublicKey&, const PublicKey&) = default;
};
struct Sign {  // 2
  std::uint64_t persona = 0;
  std::uint8_t tag_byte = 0;  // the tag byte to sign under (7 for records)
  Bytes message;              // possibly empty
  friend bool operator==(const Sign&, const Sign&) = default;
};
struct Agree {  // 3
  std::uint64_t persona = 0;
  Bytes32 other;  // the other party's key, not tested as a key here
  friend bool operator==(const Agree&, const Agree&) = default;
};
struct Join {  // 4
  friend bool operator==(const Join&, const Join&) = default;
};
struct Kind5 {
  friend bool operator==(const Kind5&, const Kind5&) = default;
};
struct Kind6 {
  Bytes32 value;
  friend bool operator==(const Kind6&, const Kind6&) = default;
};
struct Kind7 {
  Bytes32 value;
  friend bool operator==(const Kind7&, const Kind7&) = default;
};
struct Kind8 {
  friend bool operator==(const Kind8&, const Kind8&) = default;
};
struct Kind9 {
  SecretBytes value;  // field 7, the field of a seed
  bool flag = false;  // field 8, written as 1 when set
  friend bool operator==(const Kind9&, const Kind9&) = default;
};
struct Unknown {  // 0, 10 and above
  std::uint64_t kind = 0;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
using Any = std::variant<PublicKey, Sign, Agree, Join, Kind5, Kind6, Kind7, Kind8, Kind9, Unknown>;
}  // namespace request

// One request with its optional pass.
struct Envelope {
  std::optional<Bytes32> pass;  // field 2, written last
  request::Any request;

  // The byte 2, then field 1 (kind), field 3 (persona, when not 0, for
  // kinds 1 to 3), the kind's own fields and field 2 (pass).
  [[nodiscard]] Bytes encode() const;
  // The envelope, or the first fault: Protocol, then Field for the body,
  // the pass, the persona and the kind, then the kind's own fields.
  [[nodiscard]] static std::expected<Envelope, ProtocolError> decode(ByteView message);

  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// The reply kinds, by their kind numbers.
namespace reply {
struct PublicKey {  // 1, field 11
  identity::keys::PublicKey key;
  friend bool operator==(const PublicKey&, const PublicKey&) = default;
};
struct Signature {  // 2, field 12
  identity::keys::Signature signature;
  friend bool operator==(const Signature&, const Signature&) = default;
};
struct Shared {  // 3, field 13
  Bytes32 key;
  friend bool operator==(const Shared&, const Shared&) = default;
};
struct Done {  // 4
  friend bool operator==(const Done&, const Done&) = default;
};
struct Joined {  // 5
  friend bool operator==(const Joined&, const Joined&) = default;
};
struct NotJoined {  // 6
  friend bool operator==(const NotJoined&, const NotJoined&) = default;
};
struct NoIdentity {  // 7
  friend bool operator==(const NoIdentity&, const NoIdentity&) = default;
};
struct Seed {  // 8, field 7
  SecretBytes seed;
  friend bool operator==(const Seed&, const Seed&) = default;
};
struct Unsupported {  // 9, field 15
  std::uint64_t number = 0;
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
struct Refused {       // 10, field 14
  std::string reason;  // UTF-8, possibly empty
  friend bool operator==(const Refused&, const Refused&) = default;
};
struct Unknown {  // 0, 11 and above
  std::uint64_t kind = 0;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
using Any = std::variant<PublicKey, Signature, Shared, Done, Joined, NotJoined, NoIdentity, Seed,
                         Unsupported, Refused, Unknown>;
}  // namespace reply

// One reply of the delegate.
struct Response {
  reply::Any value;

  // The byte 2, then field 1 (kind) and the kind's payload field.
  [[nodiscard]] Bytes encode() const;
  // The reply, or the first fault: Protocol, Field for the body and the
  // kind, then the payload (InvalidKey for a key that is not a point).
  [[nodiscard]] static std::expected<Response, ProtocolError> decode(ByteView message);
  // The variant and its contents: "NotJoined", "Refused(\"x\")",
  // "Unknown(12)", keys in Base58, byte arrays in lower-case hex; a seed is
  // shown as "Seed(redacted)".
  [[nodiscard]] std::string debug_text() const;

  friend bool operator==(const Response&, const Response&) = default;
};

// The first field of the tag as exactly N bytes: Missing when absent,
// Malformed for another length.
template <std::size_t N>
[[nodiscard]] std::expected<std::array<std::uint8_t, N>, fields::FieldError> required_array(
    const fields::Fields& fields, std::uint64_t tag) {
  auto found = fields.array<N>(tag);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(fields::FieldError{fields::FieldError::Kind::Missing, tag});
  return **found;
}

}  // namespace orvale::identity_protocol::protocol
