/*
 * Turns the requests and responses of protocol 1 into bytes and back. Encoding visits the variant
 * and appends to one buffer, so a WithPass writes its head and pass and then the inner request
 * behind them. Decoding picks the case by the first byte and checks the size before it reads a
 * payload; Request::decode takes off a pass and leaves the rest to decode_plain, which has no case
 * for a second pass. No length is written in a message, so a variable field runs to the end of the
 * view and the caller must hand over exactly one message.
 */
#include "orvale/identity/protocol.hpp"

#include <algorithm>
#include <initializer_list>
#include <type_traits>

#include <fmt/format.h>

#include "base/text.hpp"

namespace orvale::identity::protocol {
namespace {

// The kind bytes of both directions.
constexpr std::uint8_t kPublicKey = 1;
constexpr std::uint8_t kSign = 2;
constexpr std::uint8_t kThree = 3;
constexpr std::uint8_t kFour = 4;
// Used by requests only; Response::decode treats 5 as unknown, and requests likewise have no case
// for 255.
constexpr std::uint8_t kWithPass = 5;
constexpr std::uint8_t kRefused = 255;

// The purpose stays 0 because no decoder here fails with Kind::Purpose.
std::unexpected<ProtocolError> fail(ProtocolError::Kind kind) {
  return std::unexpected(ProtocolError{kind, 0});
}

// The view must hold at least N bytes, which the callers check first. Bytes after the first N are
// ignored; Request::decode relies on this to take the pass from the front of a longer view.
template <std::size_t N>
std::array<std::uint8_t, N> array_of(ByteView bytes) {
  std::array<std::uint8_t, N> out;
  std::copy_n(bytes.begin(), N, out.begin());
  return out;
}

// Appends a kind byte (and a purpose) and a payload. The buffer grows once
// and is filled by copies: g++ 12's -O2 flow analysis reports false bounds
// faults for a push_back followed by an insert.
void append(Bytes& out, std::initializer_list<std::uint8_t> head, ByteView payload = {}) {
  // The old size is kept because resize changes it. With 33 bytes present, a head of two and a
  // payload of three, the buffer grows to 38, the head lands at 33 and the payload at 35. The
  // payload must not point into out, since resize may move the buffer.
  const std::size_t at = out.size();
  out.resize(at + head.size() + payload.size());
  std::copy(head.begin(), head.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy(payload.begin(), payload.end(),
            out.begin() + static_cast<std::ptrdiff_t>(at + head.size()));
}

void encode_into(const auto& request, Bytes& out) {
  using R = std::decay_t<decltype(request)>;
  if constexpr (std::is_same_v<R, request::PublicKey>) {
    append(out, {kPublicKey});
  } else if constexpr (std::is_same_v<R, request::Sign>) {
    append(out, {kSign, request.purpose}, request.message);
  } else if constexpr (std::is_same_v<R, request::Kind3>) {
    append(out, {kThree}, request.key);
  } else if constexpr (std::is_same_v<R, request::Kind4>) {
    append(out, {kFour});
  } else {
    // Makes a request type added to the variant without a branch fail to compile, instead of being
    // written as a WithPass.
    static_assert(std::is_same_v<R, request::WithPass>);
    append(out, {kWithPass}, request.pass);
    // The inner request follows the pass, from byte 33 on. Plain cannot hold a WithPass, so the
    // recursion ends after this one step.
    std::visit([&](const auto& inner) { encode_into(inner, out); }, request.inner);
  }
}

// A request that is not WithPass, by steps 1 to 4 and 6.
std::expected<request::Plain, ProtocolError> decode_plain(ByteView message) {
  using K = ProtocolError::Kind;
  if (message.empty()) return fail(K::Kind);
  switch (message[0]) {
    case kPublicKey:
      // Surplus bytes after a kind without payload count as an unknown kind, not as a wrong
      // length.
      if (message.size() != 1) return fail(K::Kind);
      return request::PublicKey{};
    case kFour:
      if (message.size() != 1) return fail(K::Kind);
      return request::Kind4{};
    case kSign:
      // The purpose byte is required but the message may be empty: 02 06 decodes to purpose 6 with
      // no bytes, while 02 alone is refused.
      if (message.size() < 2) return fail(K::Kind);
      return request::Sign{message[1], Bytes(message.begin() + 2, message.end())};
    case kThree:
      if (message.size() != 33) return fail(K::Length);
      return request::Kind3{array_of<32>(message.subspan(1))};
    default:
      return fail(K::Kind);
  }
}

}  // namespace

std::string ProtocolError::message() const {
  switch (kind) {
    case Kind::Kind:
      return "unknown message kind";
    case Kind::Purpose:
      return fmt::format("unknown purpose {}", purpose);
    case Kind::Length:
      return "a field has the wrong length";
    case Kind::InvalidKey:
      return "invalid public key";
    case Kind::Reason:
      return "the reason is not UTF-8";
  }
  // The switch names each Kind, so only a value outside the enum gets here.
  return "unknown protocol error";
}

Request Request::with_pass(const request::Plain& inner, const Bytes32& pass) {
  return Request{request::WithPass{pass, inner}};
}

Bytes Request::encode() const {
  Bytes out;
  std::visit([&](const auto& r) { encode_into(r, out); }, value);
  return out;
}

std::expected<Request, ProtocolError> Request::decode(ByteView message) {
  if (message.empty() || message[0] != kWithPass) {
    auto plain = decode_plain(message);
    if (!plain) return std::unexpected(plain.error());
    // Plain and Any are different variants, so the decoded alternative is moved out and wrapped
    // anew.
    return std::visit([](auto&& r) { return Request{std::move(r)}; }, std::move(*plain));
  }
  // One kind byte and 32 bytes of pass. The check has to come before subspan(33), which is
  // undefined on a shorter view; at exactly 33 bytes the inner view is empty and decode_plain
  // answers Kind.
  if (message.size() < 33) return fail(ProtocolError::Kind::Length);
  // An inner WithPass falls to decode_plain's unknown kind.
  auto inner = decode_plain(message.subspan(33));
  if (!inner) return std::unexpected(inner.error());
  return with_pass(*inner, array_of<32>(message.subspan(1)));
}

Bytes Response::encode() const {
  Bytes out;
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, reply::PublicKey>) {
          append(out, {kPublicKey}, r.key.bytes());
        } else if constexpr (std::is_same_v<R, reply::Signature>) {
          append(out, {kSign}, r.signature);
        } else if constexpr (std::is_same_v<R, reply::Kind3>) {
          append(out, {kThree});
        } else if constexpr (std::is_same_v<R, reply::Kind4>) {
          append(out, {kFour});
        } else {
          static_assert(std::is_same_v<R, reply::Refused>);
          append(out, {kRefused}, to_bytes(r.reason));
        }
      },
      value);
  return out;
}

std::expected<Response, ProtocolError> Response::decode(ByteView message) {
  using K = ProtocolError::Kind;
  if (message.empty()) return fail(K::Kind);
  switch (message[0]) {
    case kPublicKey: {
      if (message.size() != 33) return fail(K::Length);
      // The size alone does not make a key: from_bytes also asks for a curve point, so a decoded
      // reply holds a valid PublicKey.
      const auto key = keys::PublicKey::from_bytes(array_of<32>(message.subspan(1)));
      if (!key) return fail(K::InvalidKey);
      return Response{reply::PublicKey{*key}};
    }
    case kSign:
      if (message.size() != 65) return fail(K::Length);
      return Response{reply::Signature{array_of<64>(message.subspan(1))}};
    case kThree:
      if (message.size() != 1) return fail(K::Kind);
      return Response{reply::Kind3{}};
    case kFour:
      if (message.size() != 1) return fail(K::Kind);
      return Response{reply::Kind4{}};
    case kRefused: {
      // FF alone is a refusal with an empty reason. The text is copied into the reply once it has
      // passed the UTF-8 check.
      const std::string_view reason = as_text(message.subspan(1));
      if (!base::is_valid_utf8(reason)) return fail(K::Reason);
      return Response{reply::Refused{std::string(reason)}};
    }
    default:
      return fail(K::Kind);
  }
}

}  // namespace orvale::identity::protocol
