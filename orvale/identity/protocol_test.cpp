/*
 * Tests both directions of protocol 1 by tables of raw bytes, and a few helpers of the delegate. A
 * case names its input and either the value it must decode to or the error text it must fail with;
 * expect_decodes runs requests and responses through the same steps and encodes each decoded value
 * again. The tables therefore fix the byte format itself, not merely that encode and decode agree
 * with each other.
 */
#include "orvale/identity/protocol.hpp"

#include <gtest/gtest.h>

#include "orvale/identity/delegate.hpp"

namespace orvale::identity::protocol {
namespace {

// Joins the parts in order. A braced part such as {0x03} is one byte of that value, while
// Bytes(31, 1) is 31 bytes of 1.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes32 filled(std::uint8_t v) {
  Bytes32 b;
  b.fill(v);
  return b;
}

// Copies a fixed array such as a signature into Bytes, so that it can be a part for cat.
Bytes raw(ByteView b) { return Bytes(b.begin(), b.end()); }

// Bytes that decode to a message, or fail with an error text.
template <class Message>
struct DecodeCase {
  std::string name;
  Bytes input;
  std::optional<Message> expected;  // nothing: fails with error
  // The display text of the expected error; not looked at when expected holds a value.
  std::string error;
};

// Each case decodes as expected, and what decodes encodes back to its bytes.
template <class Message, std::size_t N>
void expect_decodes(const DecodeCase<Message> (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = Message::decode(c.input);
    if (c.expected) {
      // An assert, because the lines below read the decoded value; on failure it prints why
      // decoding was refused.
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_EQ(*decoded, *c.expected);
      // Going back to the same bytes shows that decoding lost nothing and that the accepted form
      // is the one encode writes.
      EXPECT_EQ(decoded->encode(), c.input);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().message(), c.error);
    }
  }
}

TEST(IdentityRequest, DecodesByTheKindTable) {
  const Bytes pass(32, 0xEE);
  // The sizes sit around the limits. Kind 3 needs 33 bytes in total and is tried with 32, 33 and
  // 34. A pass with nothing inside is 33 bytes long, enough for the pass, so its error is the
  // inner one for an empty message; with 10 bytes of pass the length check fails first.
  const DecodeCase<Request> cases[] = {
      {"public key", {0x01}, Request{request::PublicKey{}}, ""},
      {"public key with a byte more", {0x01, 0x00}, std::nullopt, "unknown message kind"},
      {"sign alone", {0x02}, std::nullopt, "unknown message kind"},
      {"sign, empty message", {0x02, 0x06}, Request{request::Sign{6, {}}}, ""},
      {"sign, message", {0x02, 0xFF, 'a', 'b'}, Request{request::Sign{255, {'a', 'b'}}}, ""},
      {"kind 3 with 31 bytes", cat({{0x03}, Bytes(31, 1)}), std::nullopt,
       "a field has the wrong length"},
      {"kind 3 with 33 bytes", cat({{0x03}, Bytes(33, 1)}), std::nullopt,
       "a field has the wrong length"},
      {"kind 3", cat({{0x03}, Bytes(32, 1)}), Request{request::Kind3{filled(1)}}, ""},
      {"kind 4", {0x04}, Request{request::Kind4{}}, ""},
      {"kind 4 with a byte more", {0x04, 0x04}, std::nullopt, "unknown message kind"},
      {"with pass around public key", cat({{0x05}, pass, {0x01}}),
       Request::with_pass(request::PublicKey{}, filled(0xEE)), ""},
      {"with pass around sign", cat({{0x05}, pass, {0x02, 0x06, 'm'}}),
       Request::with_pass(request::Sign{6, {'m'}}, filled(0xEE)), ""},
      {"with pass and nothing inside", cat({{0x05}, pass}), std::nullopt, "unknown message kind"},
      {"with pass inside with pass", cat({{0x05}, pass, {0x05}, pass, {0x01}}), std::nullopt,
       "unknown message kind"},
      {"with pass, 10 bytes", cat({{0x05}, Bytes(10, 0)}), std::nullopt,
       "a field has the wrong length"},
      {"inner error unchanged", cat({{0x05}, pass, {0x03, 0x00}}), std::nullopt,
       "a field has the wrong length"},
      {"empty", {}, std::nullopt, "unknown message kind"},
      {"kind 0", {0x00}, std::nullopt, "unknown message kind"},
      {"kind 6", {0x06}, std::nullopt, "unknown message kind"},
      {"kind 255", {0xFF}, std::nullopt, "unknown message kind"},
  };
  expect_decodes(cases);
}

TEST(IdentityResponse, DecodesByTheKindTable) {
  Bytes not_a_point(32, 0);
  not_a_point[0] = 2;  // y = 2 has no x
  keys::Signature signature;
  // The bytes count from 0 to 63, so a payload copied from the wrong offset would not compare
  // equal.
  for (std::size_t i = 0; i < 64; ++i) signature[i] = static_cast<std::uint8_t>(i);
  // 32 zero bytes encode y = 0, which is a curve point, so value() has a key to return.
  const auto key = keys::PublicKey::from_bytes(Bytes32{}).value();
  // A key or signature of the wrong size is a length error, whereas a byte too many after kind 3
  // is an unknown kind. FE cannot occur in UTF-8, so one such byte is enough to refuse a reason.
  const DecodeCase<Response> cases[] = {
      {"public key", cat({{0x01}, Bytes(32, 0)}), Response{reply::PublicKey{key}}, ""},
      {"no point", cat({{0x01}, not_a_point}), std::nullopt, "invalid public key"},
      {"key of 33 bytes", cat({{0x01}, Bytes(33, 0)}), std::nullopt,
       "a field has the wrong length"},
      {"signature", cat({{0x02}, raw(signature)}), Response{reply::Signature{signature}}, ""},
      {"signature of 63 bytes", cat({{0x02}, Bytes(63, 0)}), std::nullopt,
       "a field has the wrong length"},
      {"kind 3", {0x03}, Response{reply::Kind3{}}, ""},
      {"kind 3 with a byte more", {0x03, 0x00}, std::nullopt, "unknown message kind"},
      {"kind 4", {0x04}, Response{reply::Kind4{}}, ""},
      {"refused, empty", {0xFF}, Response{reply::Refused{""}}, ""},
      {"refused", {0xFF, 'n', 'o'}, Response{reply::Refused{"no"}}, ""},
      {"refused, not UTF-8", {0xFF, 0xFE}, std::nullopt, "the reason is not UTF-8"},
      {"empty", {}, std::nullopt, "unknown message kind"},
      {"kind 5", {0x05}, std::nullopt, "unknown message kind"},
  };
  expect_decodes(cases);
  // The answering side's error for a purpose it does not serve.
  EXPECT_EQ((ProtocolError{ProtocolError::Kind::Purpose, 9}).message(), "unknown purpose 9");
}

TEST(IdentityDelegate, KeysAllowedAppsAndRefuses) {
  delegate::AppId app;
  // Bytes 1 to 32 are all different, so an id stored at a wrong offset would show.
  for (std::size_t i = 0; i < 32; ++i) app[i] = static_cast<std::uint8_t>(i + 1);
  const delegate::AppKey key = delegate::allowed_app_key(app);
  EXPECT_EQ(as_text(ByteView(key).first(4)), "app:");
  // The id follows the four bytes of "app:" unchanged, hence the offset 4.
  EXPECT_TRUE(std::equal(app.begin(), app.end(), key.begin() + 4));
  EXPECT_EQ(delegate::refused("not now"), Response{reply::Refused{"not now"}});
  // An empty reason adds no bytes, which leaves the kind byte alone.
  EXPECT_EQ(delegate::refused("").encode(), (Bytes{0xFF}));
}

}  // namespace
}  // namespace orvale::identity::protocol
