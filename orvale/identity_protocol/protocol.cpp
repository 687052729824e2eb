/*
 * Turns the requests and replies of the protocol into bytes and back. Encoding visits the variant,
 * writes the kind number as field 1 and then that kind's payload, and with_version puts the
 * version byte in front. Decoding runs the other way: read_body checks the version and parses the
 * fields, the kind number selects a case, and small helpers fetch the payload and wrap a
 * FieldError as a ProtocolError. The kind numbers stand as literals in both directions, so an
 * encode branch and its decode case have to change together.
 */
#include "orvale/identity_protocol/protocol.hpp"

#include <sodium.h>

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "orvale/encoding/quote.hpp"

namespace orvale::identity_protocol::protocol {
namespace {

using fields::FieldError;
using fields::Fields;
using fields::FieldWriter;

// Field tags of both message types.
namespace tag {
constexpr std::uint64_t kKind = 1;
constexpr std::uint64_t kPass = 2;
constexpr std::uint64_t kPersona = 3;
constexpr std::uint64_t kPurpose = 4;
constexpr std::uint64_t kMessage = 5;
// Shared by request kinds 6 and 7, which differ on the wire only in their kind number.
constexpr std::uint64_t kValue = 6;
// Serves two messages: request kind 9 and reply kind 8.
constexpr std::uint64_t kSeed = 7;
constexpr std::uint64_t kFlag = 8;
constexpr std::uint64_t kProbe = 9;
constexpr std::uint64_t kOther = 10;
constexpr std::uint64_t kPublicKey = 11;
constexpr std::uint64_t kSignature = 12;
constexpr std::uint64_t kShared = 13;
constexpr std::uint64_t kReason = 14;
constexpr std::uint64_t kUnsupported = 15;
}  // namespace tag

// Relies on Protocol being the default kind of ProtocolError.
ProtocolError protocol_error() { return ProtocolError{}; }

// Leaves purpose at 0, so two errors with the same inner fault compare equal.
ProtocolError field_error(FieldError inner) {
  ProtocolError e;
  e.kind = ProtocolError::Kind::Field;
  e.field = inner;
  return e;
}

Bytes with_version(const FieldWriter& writer) {
  Bytes message{kVersion};
  const Bytes body = writer.finish();
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

// The fields after the version byte, or Protocol / Field.
std::expected<Fields, ProtocolError> read_body(ByteView message) {
  // The empty test has to come first, because message[0] may not be read from an empty view.
  if (message.empty() || message[0] != kVersion) return std::unexpected(protocol_error());
  // A message of the version byte alone leaves an empty body, which still reads; the fault then
  // shows up later as a missing field 1.
  auto body = Fields::read(message.subspan(1));
  if (!body) return std::unexpected(field_error(body.error()));
  return std::move(*body);
}

// A 32-byte secret read straight into its wiped holder.
std::expected<SecretBytes, ProtocolError> required_secret(const Fields& fields, std::uint64_t t) {
  const auto bytes = fields.get(t);
  if (!bytes) return std::unexpected(field_error(FieldError{FieldError::Kind::Missing, t}));
  SecretBytes out;
  // The length is settled before the copy, since std::copy into the 32-byte array would run past
  // its end for a longer field.
  if (bytes->size() != out.bytes.size())
    return std::unexpected(field_error(FieldError{FieldError::Kind::Malformed, t}));
  std::copy(bytes->begin(), bytes->end(), out.bytes.begin());
  return out;
}

// Applies required_array and wraps its error, so that a decoder can pass the result on as it is.
template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, ProtocolError> required(const Fields& fields,
                                                                   std::uint64_t t) {
  auto found = required_array<N>(fields, t);
  if (!found) return std::unexpected(field_error(found.error()));
  return *found;
}

// Has three outcomes: an error when the field is there but is not a number, an empty optional when
// it is absent, and otherwise the value. Callers have to test both layers.
std::expected<std::optional<std::uint64_t>, ProtocolError> number(const Fields& fields,
                                                                  std::uint64_t t) {
  auto found = fields.number(t);
  if (!found) return std::unexpected(field_error(found.error()));
  return *found;
}

std::expected<std::uint64_t, ProtocolError> required_number(const Fields& fields, std::uint64_t t) {
  auto found = number(fields, t);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(field_error(FieldError{FieldError::Kind::Missing, t}));
  // The first star opens the expected and the second the optional; both were tested above.
  return **found;
}

std::string hex(ByteView bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  // The width of 2 keeps leading zeros, so 0x0a gives "0a" and the text is exactly twice as long
  // as the input.
  for (const std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

}  // namespace

// sodium_memzero is used because a plain memset on an object about to die may be optimised away.
// The class declares its copy operations and no moves, so std::move on it copies, and each copy
// wipes itself here.
SecretBytes::~SecretBytes() { sodium_memzero(bytes.data(), bytes.size()); }

std::string ProtocolError::message() const {
  switch (kind) {
    case Kind::Protocol:
      return fmt::format("the message is not in identity protocol {}", kVersion);
    case Kind::Field:
      return field.message();
    case Kind::Purpose:
      return fmt::format("the purpose {} does not fit a byte", purpose);
    case Kind::InvalidKey:
      return "invalid public key";
  }
  // Reached only when kind holds a value outside the four enumerators.
  return "unknown protocol error";
}

Bytes Envelope::encode() const {
  FieldWriter w;
  // The lambda is instantiated once for each alternative, and if constexpr drops the branches that
  // name members the type lacks.
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        // Index 0 is left out because decode reads an absent persona as 0. Index 300 is written as
        // 03 02 AC 02.
        const auto persona = [&](std::uint64_t kind, std::uint64_t index) {
          w.number(tag::kKind, kind);
          if (index != 0) w.number(tag::kPersona, index);
        };
        if constexpr (std::is_same_v<R, request::PublicKey>) {
          persona(1, r.persona);
          // The set flag is the value 0 in a field that is present (09 01 00); leaving the field
          // out means false.
          if (r.probe) w.number(tag::kProbe, 0);
        } else if constexpr (std::is_same_v<R, request::Sign>) {
          persona(2, r.persona);
          // The message is written even when empty, because decode requires field 5.
          w.number(tag::kPurpose, r.tag_byte).bytes(tag::kMessage, r.message);
        } else if constexpr (std::is_same_v<R, request::Agree>) {
          persona(3, r.persona);
          w.bytes(tag::kOther, r.other);
        } else if constexpr (std::is_same_v<R, request::Join>) {
          w.number(tag::kKind, 4);
        } else if constexpr (std::is_same_v<R, request::Kind5>) {
          w.number(tag::kKind, 5);
        } else if constexpr (std::is_same_v<R, request::Kind6>) {
          w.number(tag::kKind, 6).bytes(tag::kValue, r.value);
        } else if constexpr (std::is_same_v<R, request::Kind7>) {
          w.number(tag::kKind, 7).bytes(tag::kValue, r.value);
        } else if constexpr (std::is_same_v<R, request::Kind8>) {
          w.number(tag::kKind, 8);
        } else if constexpr (std::is_same_v<R, request::Kind9>) {
          w.number(tag::kKind, 9).bytes(tag::kSeed, r.value.bytes);
          if (r.flag) w.number(tag::kFlag, 1);
        } else {
          // Stops the build when a new alternative has no branch of its own, instead of letting it
          // be written as Unknown.
          static_assert(std::is_same_v<R, request::Unknown>);
          // The number should lie outside 1 to 9, as it does when it comes from decode: Unknown{4}
          // would give the bytes of a Join.
          w.number(tag::kKind, r.kind);
        }
      },
      request);
  if (pass) w.bytes(tag::kPass, *pass);
  return with_version(w);
}

std::expected<Envelope, ProtocolError> Envelope::decode(ByteView message) {
  auto body = read_body(message);
  if (!body) return std::unexpected(body.error());
  const Fields& f = *body;

  Envelope envelope;
  // An absent pass gives an empty optional and is accepted, while one of any length but 32 is an
  // error.
  const auto pass = f.array<32>(tag::kPass);
  if (!pass) return std::unexpected(field_error(pass.error()));
  envelope.pass = *pass;
  // Read before the kind is known, so a malformed persona fails even a Join, which has no persona;
  // a well-formed one is simply dropped there.
  const auto persona_field = number(f, tag::kPersona);
  if (!persona_field) return std::unexpected(persona_field.error());
  const std::uint64_t persona = persona_field->value_or(0);
  const auto kind = required_number(f, tag::kKind);
  if (!kind) return std::unexpected(kind.error());

  switch (*kind) {
    case 1: {
      const auto probe = number(f, tag::kProbe);
      if (!probe) return std::unexpected(probe.error());
      // True only for a field that is present and 0; an absent field and a value of 1 both give
      // false.
      envelope.request = request::PublicKey{persona, *probe == std::optional<std::uint64_t>(0)};
      break;
    }
    case 2: {
      const auto purpose = required_number(f, tag::kPurpose);
      if (!purpose) return std::unexpected(purpose.error());
      // Checked before the cast below, which would otherwise turn 300 into 44. It also comes
      // before the message is fetched, so a purpose of 256 is reported even if field 5 is missing.
      if (*purpose > 255) {
        ProtocolError e;
        e.kind = ProtocolError::Kind::Purpose;
        e.purpose = *purpose;
        return std::unexpected(e);
      }
      const auto signed_message = f.required(tag::kMessage);
      if (!signed_message) return std::unexpected(field_error(signed_message.error()));
      envelope.request = request::Sign{persona, static_cast<std::uint8_t>(*purpose),
                                       Bytes(signed_message->begin(), signed_message->end())};
      break;
    }
    case 3: {
      const auto other = required<32>(f, tag::kOther);
      if (!other) return std::unexpected(other.error());
      envelope.request = request::Agree{persona, *other};
      break;
    }
    case 4:
      envelope.request = request::Join{};
      break;
    case 5:
      envelope.request = request::Kind5{};
      break;
    case 6:
    case 7: {
      const auto value = required<32>(f, tag::kValue);
      if (!value) return std::unexpected(value.error());
      if (*kind == 6)
        envelope.request = request::Kind6{*value};
      else
        envelope.request = request::Kind7{*value};
      break;
    }
    case 8:
      envelope.request = request::Kind8{};
      break;
    case 9: {
      auto value = required_secret(f, tag::kSeed);
      if (!value) return std::unexpected(value.error());
      const auto flag = number(f, tag::kFlag);
      if (!flag) return std::unexpected(flag.error());
      // Any number but 0 sets the flag, yet encode writes 1, so a flag of 2 comes back as 08 01
      // 01. The has_value test guards the second dereference.
      envelope.request = request::Kind9{std::move(*value), flag->has_value() && **flag != 0};
      break;
    }
    // An unknown kind is a success. Only its number and the pass are kept, so other fields are
    // lost when it is encoded again.
    default:
      envelope.request = request::Unknown{*kind};
      break;
  }
  return envelope;
}

Bytes Response::encode() const {
  FieldWriter w;
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, reply::PublicKey>) {
          w.number(tag::kKind, 1).bytes(tag::kPublicKey, r.key.bytes());
        } else if constexpr (std::is_same_v<R, reply::Signature>) {
          w.number(tag::kKind, 2).bytes(tag::kSignature, r.signature);
        } else if constexpr (std::is_same_v<R, reply::Shared>) {
          w.number(tag::kKind, 3).bytes(tag::kShared, r.key);
        } else if constexpr (std::is_same_v<R, reply::Done>) {
          w.number(tag::kKind, 4);
        } else if constexpr (std::is_same_v<R, reply::Joined>) {
          w.number(tag::kKind, 5);
        } else if constexpr (std::is_same_v<R, reply::NotJoined>) {
          w.number(tag::kKind, 6);
        } else if constexpr (std::is_same_v<R, reply::NoIdentity>) {
          w.number(tag::kKind, 7);
        } else if constexpr (std::is_same_v<R, reply::Seed>) {
          w.number(tag::kKind, 8).bytes(tag::kSeed, r.seed.bytes);
        } else if constexpr (std::is_same_v<R, reply::Unsupported>) {
          w.number(tag::kKind, 9).number(tag::kUnsupported, r.number);
        } else if constexpr (std::is_same_v<R, reply::Refused>) {
          // An empty reason is still written, as 0E 00, because decode reports an absent field 14
          // as Missing.
          w.number(tag::kKind, 10).text(tag::kReason, r.reason);
        } else {
          static_assert(std::is_same_v<R, reply::Unknown>);
          // As with requests, a number from 1 to 10 here would be read back as a known reply.
          w.number(tag::kKind, r.kind);
        }
      },
      value);
  return with_version(w);
}

// Looks only at the kind and that kind's payload; unlike Envelope::decode it has no fields to
// check ahead of the kind.
std::expected<Response, ProtocolError> Response::decode(ByteView message) {
  auto body = read_body(message);
  if (!body) return std::unexpected(body.error());
  const Fields& f = *body;
  const auto kind = required_number(f, tag::kKind);
  if (!kind) return std::unexpected(kind.error());

  switch (*kind) {
    case 1: {
      const auto bytes = required<32>(f, tag::kPublicKey);
      if (!bytes) return std::unexpected(bytes.error());
      // The length is already right here, so this failure means 32 bytes that are not a key; a
      // field of 31 bytes has been reported above as Malformed.
      const auto key = identity::keys::PublicKey::from_bytes(*bytes);
      if (!key) {
        ProtocolError e;
        e.kind = ProtocolError::Kind::InvalidKey;
        return std::unexpected(e);
      }
      return Response{reply::PublicKey{*key}};
    }
    case 2: {
      const auto signature = required<64>(f, tag::kSignature);
      if (!signature) return std::unexpected(signature.error());
      return Response{reply::Signature{*signature}};
    }
    case 3: {
      const auto shared = required<32>(f, tag::kShared);
      if (!shared) return std::unexpected(shared.error());
      return Response{reply::Shared{*shared}};
    }
    case 4:
      return Response{reply::Done{}};
    case 5:
      return Response{reply::Joined{}};
    case 6:
      return Response{reply::NotJoined{}};
    case 7:
      return Response{reply::NoIdentity{}};
    case 8: {
      auto seed = required_secret(f, tag::kSeed);
      if (!seed) return std::unexpected(seed.error());
      return Response{reply::Seed{std::move(*seed)}};
    }
    case 9: {
      const auto n = required_number(f, tag::kUnsupported);
      if (!n) return std::unexpected(n.error());
      return Response{reply::Unsupported{*n}};
    }
    case 10: {
      // Bytes that are not UTF-8 are an error here, while an absent field gives an empty optional,
      // turned into Missing below.
      const auto reason = f.text(tag::kReason);
      if (!reason) return std::unexpected(field_error(reason.error()));
      if (!*reason)
        return std::unexpected(field_error(FieldError{FieldError::Kind::Missing, tag::kReason}));
      return Response{reply::Refused{std::string(**reason)}};
    }
    default:
      // Callers have to expect this alternative in a successful result.
      return Response{reply::Unknown{*kind}};
  }
}

std::string Response::debug_text() const {
  // The lambda names its return type because some branches return a literal and others a
  // std::string, and visit needs one type for all alternatives.
  return std::visit(
      [](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, reply::PublicKey>) {
          return fmt::format("PublicKey({})", r.key.to_string());
        } else if constexpr (std::is_same_v<R, reply::Signature>) {
          return fmt::format("Signature({})", hex(r.signature));
        } else if constexpr (std::is_same_v<R, reply::Shared>) {
          return fmt::format("Shared({})", hex(r.key));
        } else if constexpr (std::is_same_v<R, reply::Done>) {
          return "Done";
        } else if constexpr (std::is_same_v<R, reply::Joined>) {
          return "Joined";
        } else if constexpr (std::is_same_v<R, reply::NotJoined>) {
          return "NotJoined";
        } else if constexpr (std::is_same_v<R, reply::NoIdentity>) {
          return "NoIdentity";
        } else if constexpr (std::is_same_v<R, reply::Seed>) {
          // A seed is the person's whole identity: never shown.
          return "Seed(redacted)";
        } else if constexpr (std::is_same_v<R, reply::Unsupported>) {
          return fmt::format("Unsupported({})", r.number);
        } else if constexpr (std::is_same_v<R, reply::Refused>) {
          // Quoting escapes quotes and line breaks, so a reason of several lines still prints on
          // one.
          return fmt::format("Refused({})", encoding::quoted_text(r.reason));
        } else {
          static_assert(std::is_same_v<R, reply::Unknown>);
          return fmt::format("Unknown({})", r.kind);
        }
      },
      value);
}

}  // namespace orvale::identity_protocol::protocol
