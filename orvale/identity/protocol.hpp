// Identity request protocol 1: the first form of the messages to the
// identity delegate, each a kind byte and a fixed payload with no field
// body. Nothing in this program sends it (the achievement client speaks
// identity protocol 2); both sides of the format are here.
//
//   Request sign = Request::with_pass(request::Sign{6, statement}, pass);
//   auto reply = Response::decode(received);
//
// Requests: 01 public key; 02, purpose, message; 03 and 32 key bytes; 04;
// 05, a 32-byte pass, then another request. Responses: 01 and a key; 02 and
// a signature; 03; 04; FF and a UTF-8 reason.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "orvale/encoding/bytes.hpp"
#include "orvale/identity/keys.hpp"

namespace orvale::identity::protocol {

using Bytes32 = std::array<std::uint8_t, 32>;

// Why a message of protocol 1 could not be decoded (or served).
struct ProtocolError {
  enum class Kind : std::uint8_t {
    Kind,        // an unknown kind byte, or bytes where none belong
    Purpose,     // purpose: a purpose the answering side does not serve
    Length,      // a payload of the wrong length
    InvalidKey,  // a public key that is not a point
    Reason,      // a refusal reason that is not UTF-8
  };
  Kind kind = Kind::Kind;
  std::uint8_t purpose = 0;  // Purpose only

  [[nodiscard]] std::string message() const;
  friend bool operator==(const ProtocolError&, const ProtocolError&) = default;
};

namespace request {
struct PublicKey {  // 01
  friend bool operator==(const PublicKey&, const PublicKey&) = default;
};
struct Sign {  // 02: a signature for a purpose (tag byte purpose + 1)
  std::uint8_t purpose = 0;
  Bytes message;  // all remaining bytes, possibly none
  friend bool operator==(const Sign&, const Sign&) = default;
};
struct Kind3 {  // 03: a request carrying one key
  Bytes32 key;
  friend bool operator==(const Kind3&, const Kind3&) = default;
};
struct Kind4 {  // 04: a request without payload
  friend bool operator==(const Kind4&, const Kind4&) = default;
};
// A request that can stand inside WithPass.
using Plain = std::variant<PublicKey, Sign, Kind3, Kind4>;
struct WithPass {  // 05: the application's pass and one plain request
  Bytes32 pass;
  Plain inner;
  friend bool operator==(const WithPass&, const WithPass&) = default;
};
using Any = std::variant<PublicKey, Sign, Kind3, Kind4, WithPass>;
}  // namespace request

struct Request {
  request::Any value;

  // The request wrapped with the application's pass.
  [[nodiscard]] static Request with_pass(const request::Plain& inner, const Bytes32& pass);

  [[nodiscard]] Bytes encode() const;
  // The request, or Kind / Length; an inner request's error comes back
  // unchanged, and an inner WithPass is Kind.
  [[nodiscard]] static std::expected<Request, ProtocolError> decode(ByteView message);

  friend bool operator==(const Request&, const Request&) = default;
};

namespace reply {
struct PublicKey {  // 01
  keys::PublicKey key;
  friend bool operator==(const PublicKey&, const PublicKey&) = default;
};
struct Signature {  // 02
  keys::Signature signature;
  friend bool operator==(const Signature&, const Signature&) = default;
};
struct Kind3 {  // 03: an answer without payload
  friend bool operator==(const Kind3&, const Kind3&) = default;
};
struct Kind4 {  // 04: an answer without payload
  friend bool operator==(const Kind4&, const Kind4&) = default;
};
struct Refused {       // FF: the delegate declines
  std::string reason;  // UTF-8, possibly empty
  friend bool operator==(const Refused&, const Refused&) = default;
};
using Any = std::variant<PublicKey, Signature, Kind3, Kind4, Refused>;
}  // namespace reply

struct Response {
  reply::Any value;

  [[nodiscard]] Bytes encode() const;
  // The response, or Kind / Length / InvalidKey / Reason.
  [[nodiscard]] static std::expected<Response, ProtocolError> decode(ByteView message);

  friend bool operator==(const Response&, const Response&) = default;
};

}  // namespace orvale::identity::protocol
