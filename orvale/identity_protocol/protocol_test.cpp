/*
 * Checks the protocol 2 messages against bytes written out by hand, so a change to a tag, a kind
 * number or the field order shows up as a failed comparison. For each message type one test
 * encodes values and reads them back, and another feeds in broken messages and compares the error
 * kind and text. Further tests cover input that decodes although the encoders would write it
 * differently, a complete signing exchange, and required_array. The cases sit in tables walked by
 * a loop, with the faults common to both types in kCommonFaults and checked by expect_faults.
 */
#include "orvale/identity_protocol/protocol.hpp"

#include <gtest/gtest.h>

#include "orvale/records/testing.hpp"

namespace orvale::identity_protocol::protocol {
namespace {

// The array starts uninitialised; fill sets all 32 bytes before it is returned.
Bytes32 filled(std::uint8_t value) {
  Bytes32 b;
  b.fill(value);
  return b;
}

// Lets a case spell out its tag and length bytes and append the payload: a part ending in 02 20
// announces field 2 with 32 bytes.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Converts arrays to Bytes, the only type that cat takes.
Bytes raw(ByteView b) { return Bytes(b.begin(), b.end()); }

// Builds long expected texts; "ab" 32 times is the 64 hex digits of a 32-byte value.
std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A message that fails to decode, with the error kind and text.
struct FaultCase {
  // Goes into SCOPED_TRACE, so a failure inside the loop names its row.
  std::string name;
  Bytes message;
  ProtocolError::Kind kind;
  // Compared with the whole of message(), so rewording an error text means updating these rows.
  std::string expected;
};

// The faults both message types share, checked before any kind is looked at.
const FaultCase kCommonFaults[] = {
    {"empty", {}, ProtocolError::Kind::Protocol, "the message is not in identity protocol 2"},
    {"version 1",
     {0x01},
     ProtocolError::Kind::Protocol,
     "the message is not in identity protocol 2"},
    {"version 3",
     {0x03, 0x01, 0x01, 0x04},
     ProtocolError::Kind::Protocol,
     "the message is not in identity protocol 2"},
    {"version byte alone", {0x02}, ProtocolError::Kind::Field, "the body lacks field 1"},
};

// Taking the array by reference lets N be deduced, and taking the decoder as an argument lets the
// same rows run against both message types.
template <std::size_t N, class Decode>
void expect_faults(const FaultCase (&cases)[N], Decode decode) {
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode(c.message);
    // Has to be an ASSERT, since error() may not be called on a successful result. It returns from
    // this helper only: the remaining rows of the table are skipped, but the calling test goes on.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, c.kind);
    EXPECT_EQ(decoded.error().message(), c.expected);
  }
}

// 32 zero bytes: y = 0 is a point (of small order), so they are a key.
identity::keys::PublicKey zero_key() {
  // value() throws if the bytes are refused, which fails the test that asked for the key.
  return identity::keys::PublicKey::from_bytes(Bytes32{}).value();
}

TEST(Envelope, EncodesTheClientsRequestsByteForByte) {
  const Bytes32 pass = filled(0xEE);
  const Bytes statement(200, 0x5A);
  struct Case {
    std::string name;
    Envelope envelope;
    Bytes expected;
  };
  // Each field is a tag, a length and a payload. Numbers are split into groups of seven bits,
  // lowest first, with the high bit set on every byte but the last: 300 is 44 + 2 * 128, hence AC
  // 02, and 255 is 127 + 1 * 128, hence FF 01. The persona 300 therefore reads 03 02 AC 02.
  const Case cases[] = {
      {"join", {std::nullopt, request::Join{}}, {0x02, 0x01, 0x01, 0x04}},
      {"probe",
       {std::nullopt, request::PublicKey{0, true}},
       {0x02, 0x01, 0x01, 0x01, 0x09, 0x01, 0x00}},
      {"public key", {std::nullopt, request::PublicKey{0, false}}, {0x02, 0x01, 0x01, 0x01}},
      {"join with pass",
       {pass, request::Join{}},
       cat({{0x02, 0x01, 0x01, 0x04, 0x02, 0x20}, raw(pass)})},
      {"probe of persona 3 with pass",
       {pass, request::PublicKey{3, true}},
       cat({{0x02, 0x01, 0x01, 0x01, 0x03, 0x01, 0x03, 0x09, 0x01, 0x00, 0x02, 0x20}, raw(pass)})},
      // A statement over 127 bytes has a two-byte length (200 = C8 01).
      {"sign a record statement",
       {pass, request::Sign{0, 7, statement}},
       cat({{0x02, 0x01, 0x01, 0x02, 0x04, 0x01, 0x07, 0x05, 0xC8, 0x01},
            statement,
            {0x02, 0x20},
            raw(pass)})},
      {"sign for persona 300, empty message",
       {std::nullopt, request::Sign{300, 255, {}}},
       {0x02, 0x01, 0x01, 0x02, 0x03, 0x02, 0xAC, 0x02, 0x04, 0x02, 0xFF, 0x01, 0x05, 0x00}},
      {"agree",
       {std::nullopt, request::Agree{1, filled(0x33)}},
       cat({{0x02, 0x01, 0x01, 0x03, 0x03, 0x01, 0x01, 0x0A, 0x20}, raw(filled(0x33))})},
      {"kind 6",
       {std::nullopt, request::Kind6{filled(6)}},
       cat({{0x02, 0x01, 0x01, 0x06, 0x06, 0x20}, raw(filled(6))})},
      {"kind 7",
       {std::nullopt, request::Kind7{filled(7)}},
       cat({{0x02, 0x01, 0x01, 0x07, 0x06, 0x20}, raw(filled(7))})},
      {"kind 9 with flag",
       {std::nullopt, request::Kind9{SecretBytes(filled(9)), true}},
       cat({{0x02, 0x01, 0x01, 0x09, 0x07, 0x20}, raw(filled(9)), {0x08, 0x01, 0x01}})},
      {"kind 9 without flag",
       {std::nullopt, request::Kind9{SecretBytes(filled(9)), false}},
       cat({{0x02, 0x01, 0x01, 0x09, 0x07, 0x20}, raw(filled(9))})},
      {"kind 5", {std::nullopt, request::Kind5{}}, {0x02, 0x01, 0x01, 0x05}},
      {"kind 8", {std::nullopt, request::Kind8{}}, {0x02, 0x01, 0x01, 0x08}},
      {"unknown kind 300", {std::nullopt, request::Unknown{300}}, {0x02, 0x01, 0x02, 0xAC, 0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.envelope.encode(), c.expected);
    // And every kind decodes back to itself.
    const auto back = Envelope::decode(c.expected);
    // Guards the dereference below; the error text is evaluated only when the assertion fails.
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, c.envelope);
  }
}

// Plays both sides of one signing exchange: the request is encoded and decoded, the test key signs
// what arrived, and the reply makes its own trip through bytes before the record checks the
// signature.
TEST(Envelope, SignsRecordsUnderTheRecordTagByte) {
  // The delegate signs under the tag byte it is sent; 7 makes the record
  // signature of a statement.
  const auto player = records::testing::secret_key(1);
  // Used both to make the statement and to check the signature at the end.
  const auto params = records::testing::open_store("own");
  const auto fields =
      records::UnsignedRecord::make(player.public_key(), to_bytes("unlock:x"), 5, {}).value();
  const Bytes statement = fields.statement(params);
  const Envelope sent{std::nullopt, request::Sign{0, 7, statement}};
  const auto received = Envelope::decode(sent.encode());
  ASSERT_TRUE(received);
  // A reference into received, which therefore has to outlive it. std::get throws if another kind
  // of request came back.
  const auto& sign = std::get<request::Sign>(received->request);
  // Ties the literal 7 above to the purpose that the records code uses, so the two cannot drift
  // apart unnoticed.
  EXPECT_EQ(sign.tag_byte, identity::keys::tag_of(records::record::kRecordPurpose));
  // Signs the decoded tag byte and message, not the local originals, so anything changed on the
  // way makes the last check fail.
  const auto reply = Response::decode(
      Response{reply::Signature{player.sign_tagged(sign.tag_byte, sign.message)}}.encode());
  ASSERT_TRUE(reply);
  EXPECT_TRUE(fields.signed_with(params, std::get<reply::Signature>(reply->value).signature));
}

// Decoding is more lenient than encoding, so these rows compare only the decoded value and do not
// expect the same bytes back.
TEST(Envelope, DecodesWhatTheWritersLeaveOpen) {
  struct Case {
    std::string name;
    Bytes message;
    Envelope expected;
  };
  // In the padded number, 84 gives 4 with the continuation bit set and 00 adds nothing, so the
  // kind is still 4. Where field 1 appears twice, with 4 and then 1, the result is a Join because
  // the first one counts.
  const Case cases[] = {
      {"field 9 of 1 clears the flag",
       {0x02, 0x01, 0x01, 0x01, 0x09, 0x01, 0x01},
       {std::nullopt, request::PublicKey{0, false}}},
      {"fields in any order",
       {0x02, 0x09, 0x01, 0x00, 0x03, 0x01, 0x02, 0x01, 0x01, 0x01},
       {std::nullopt, request::PublicKey{2, true}}},
      {"first field of a tag wins",
       {0x02, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01},
       {std::nullopt, request::Join{}}},
      {"join keeps no persona",
       {0x02, 0x01, 0x01, 0x04, 0x03, 0x01, 0x05},
       {std::nullopt, request::Join{}}},
      {"padded number", {0x02, 0x01, 0x02, 0x84, 0x00}, {std::nullopt, request::Join{}}},
      {"purpose 255, empty message",
       {0x02, 0x01, 0x01, 0x02, 0x04, 0x02, 0xFF, 0x01, 0x05, 0x00},
       {std::nullopt, request::Sign{0, 255, {}}}},
      {"kind 9 flag 2 is set",
       cat({{0x02, 0x01, 0x01, 0x09, 0x08, 0x01, 0x02, 0x07, 0x20}, raw(filled(1))}),
       {std::nullopt, request::Kind9{SecretBytes(filled(1)), true}}},
      {"kind 9 flag 0 is clear",
       cat({{0x02, 0x01, 0x01, 0x09, 0x08, 0x01, 0x00, 0x07, 0x20}, raw(filled(1))}),
       {std::nullopt, request::Kind9{SecretBytes(filled(1)), false}}},
      {"kind 0", {0x02, 0x01, 0x01, 0x00}, {std::nullopt, request::Unknown{0}}},
      {"kind 12 reads nothing more",
       {0x02, 0x01, 0x01, 0x0C, 0x0A, 0x00},
       {std::nullopt, request::Unknown{12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = Envelope::decode(c.message);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, c.expected);
  }
  // Encoding the value of the last row gives four bytes: its field 10 was not kept. The extra
  // parentheses stop the macro from splitting the braced lists at their commas.
  EXPECT_EQ((Envelope{std::nullopt, request::Unknown{12}}).encode(),
            (Bytes{0x02, 0x01, 0x01, 0x0C}));
}

TEST(Envelope, ReportsTheFirstFaultInOrder) {
  // Used with the length byte 1F, which is 31, so the body itself reads and only the size of field
  // 2 is wrong.
  const Bytes pass31(31, 0xEE);
  using K = ProtocolError::Kind;
  // Rows with two faults fix the order of the checks. An empty persona beside a short pass reports
  // field 2, and a purpose of 256 (80 02, or 0 + 2 * 128) is reported although field 5 is missing.
  // The kind 04 00 is malformed because 04 already ends the number and leaves a byte over, unlike
  // 84 00. The overlong tag runs to eleven groups, while 64 bits need at most ten.
  const FaultCase cases[] = {
      {"body cut short",
       {0x02, 0x01, 0x05, 0x04},
       K::Field,
       "the body ends in the middle of a field"},
      {"overlong tag", cat({{0x02}, Bytes(10, 0x80), {0x01}}), K::Field,
       "a number in the body is too long"},
      {"pass of 31 bytes", cat({{0x02, 0x01, 0x01, 0x04, 0x02, 0x1F}, pass31}), K::Field,
       "field 2 is malformed"},
      {"pass before persona and kind", cat({{0x02, 0x03, 0x00, 0x02, 0x1F}, pass31}), K::Field,
       "field 2 is malformed"},
      {"malformed persona fails a join",
       {0x02, 0x01, 0x01, 0x04, 0x03, 0x01, 0x80},
       K::Field,
       "field 3 is malformed"},
      {"persona before kind", {0x02, 0x03, 0x00}, K::Field, "field 3 is malformed"},
      {"no kind", {0x02, 0x03, 0x01, 0x01}, K::Field, "the body lacks field 1"},
      {"empty kind", {0x02, 0x01, 0x00}, K::Field, "field 1 is malformed"},
      {"kind with trailing byte", {0x02, 0x01, 0x02, 0x04, 0x00}, K::Field, "field 1 is malformed"},
      {"probe not a number",
       {0x02, 0x01, 0x01, 0x01, 0x09, 0x00},
       K::Field,
       "field 9 is malformed"},
      {"sign without purpose",
       {0x02, 0x01, 0x01, 0x02, 0x05, 0x00},
       K::Field,
       "the body lacks field 4"},
      {"sign purpose not a number",
       {0x02, 0x01, 0x01, 0x02, 0x04, 0x01, 0xFF, 0x05, 0x00},
       K::Field,
       "field 4 is malformed"},
      {"purpose 300",
       {0x02, 0x01, 0x01, 0x02, 0x04, 0x02, 0xAC, 0x02, 0x05, 0x00},
       K::Purpose,
       "the purpose 300 does not fit a byte"},
      {"purpose 256 before missing message",
       {0x02, 0x01, 0x01, 0x02, 0x04, 0x02, 0x80, 0x02},
       K::Purpose,
       "the purpose 256 does not fit a byte"},
      {"sign without message",
       {0x02, 0x01, 0x01, 0x02, 0x04, 0x01, 0x07},
       K::Field,
       "the body lacks field 5"},
      {"agree without key", {0x02, 0x01, 0x01, 0x03}, K::Field, "the body lacks field 10"},
      {"agree with 33 bytes", cat({{0x02, 0x01, 0x01, 0x03, 0x0A, 0x21}, Bytes(33, 1)}), K::Field,
       "field 10 is malformed"},
      {"kind 6 without value", {0x02, 0x01, 0x01, 0x06}, K::Field, "the body lacks field 6"},
      {"kind 7 with 31 bytes", cat({{0x02, 0x01, 0x01, 0x07, 0x06, 0x1F}, Bytes(31, 1)}), K::Field,
       "field 6 is malformed"},
      {"kind 9 without value",
       {0x02, 0x01, 0x01, 0x09, 0x08, 0x01, 0x01},
       K::Field,
       "the body lacks field 7"},
      {"kind 9 flag not a number",
       cat({{0x02, 0x01, 0x01, 0x09, 0x07, 0x20}, Bytes(32, 1), {0x08, 0x02, 0x01, 0x01}}),
       K::Field, "field 8 is malformed"},
  };
  expect_faults(kCommonFaults, Envelope::decode);
  expect_faults(cases, Envelope::decode);
}

TEST(Response, EncodesEveryReplyAndReadsItBack) {
  identity::keys::Signature signature;
  // Gives the bytes 0 to 63, all different, so a lost or swapped byte would show in both the
  // encoding and the hex text.
  for (std::size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<std::uint8_t>(i);
  struct Case {
    std::string name;
    Response response;
    Bytes expected;
    // The exact debug_text() of the reply.
    std::string debug;
  };
  // Tags and lengths are in hex: 0B 20 is field 11 with 32 bytes, and 0C 40 is field 12 with 64.
  // Base58 writes each leading zero byte as a 1, so the all-zero key prints as a row of ones. The
  // unknown kinds 0 and 12 lie on either side of the known range of 1 to 10.
  const Case cases[] = {
      {"public key",
       {reply::PublicKey{zero_key()}},
       cat({{0x02, 0x01, 0x01, 0x01, 0x0B, 0x20}, Bytes(32, 0)}),
       "PublicKey(11111111111111111111111111111111)"},
      {"signature",
       {reply::Signature{signature}},
       cat({{0x02, 0x01, 0x01, 0x02, 0x0C, 0x40}, raw(signature)}),
       "Signature(000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
       "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f)"},
      {"shared",
       {reply::Shared{filled(0xAB)}},
       cat({{0x02, 0x01, 0x01, 0x03, 0x0D, 0x20}, raw(filled(0xAB))}),
       "Shared(" + repeat("ab", 32) + ")"},
      {"done", {reply::Done{}}, {0x02, 0x01, 0x01, 0x04}, "Done"},
      {"joined", {reply::Joined{}}, {0x02, 0x01, 0x01, 0x05}, "Joined"},
      {"not joined", {reply::NotJoined{}}, {0x02, 0x01, 0x01, 0x06}, "NotJoined"},
      {"no identity", {reply::NoIdentity{}}, {0x02, 0x01, 0x01, 0x07}, "NoIdentity"},
      {"seed",
       {reply::Seed{SecretBytes(filled(0x5E))}},
       cat({{0x02, 0x01, 0x01, 0x08, 0x07, 0x20}, raw(filled(0x5E))}),
       "Seed(redacted)"},
      {"unsupported 300",
       {reply::Unsupported{300}},
       {0x02, 0x01, 0x01, 0x09, 0x0F, 0x02, 0xAC, 0x02},
       "Unsupported(300)"},
      {"refused",
       {reply::Refused{"x"}},
       {0x02, 0x01, 0x01, 0x0A, 0x0E, 0x01, 'x'},
       "Refused(\"x\")"},
      {"refused, empty reason",
       {reply::Refused{""}},
       {0x02, 0x01, 0x01, 0x0A, 0x0E, 0x00},
       "Refused(\"\")"},
      {"refused, quoted",
       {reply::Refused{"a\"b\n"}},
       {0x02, 0x01, 0x01, 0x0A, 0x0E, 0x04, 'a', '"', 'b', '\n'},
       "Refused(\"a\\\"b\\n\")"},
      {"unknown 0", {reply::Unknown{0}}, {0x02, 0x01, 0x01, 0x00}, "Unknown(0)"},
      {"unknown 12", {reply::Unknown{12}}, {0x02, 0x01, 0x01, 0x0C}, "Unknown(12)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.response.encode(), c.expected);
    EXPECT_EQ(c.response.debug_text(), c.debug);
    // Decodes the hand-written bytes, not the encoder's output, so a mistake made alike in both
    // directions cannot cancel out.
    const auto back = Response::decode(c.expected);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, c.response);
  }
}

TEST(Response, ReportsTheFirstFaultInOrder) {
  // y = 2 has no x: 32 bytes that are no point.
  Bytes not_a_point(32, 0);
  // The y coordinate is stored lowest byte first, so setting byte 0 makes y equal to 2.
  not_a_point[0] = 2;
  using K = ProtocolError::Kind;
  // The key rows separate three faults: an absent field is Missing, 31 bytes are Malformed, and 32
  // bytes that are no point give InvalidKey. In the first row field 14 promises three bytes and
  // only one follows, so the body fails before the absent kind is noticed.
  const FaultCase cases[] = {
      {"body cut short",
       {0x02, 0x0E, 0x03, 'a'},
       K::Field,
       "the body ends in the middle of a field"},
      {"kind not a number", {0x02, 0x01, 0x01, 0x80}, K::Field, "field 1 is malformed"},
      {"key that is no point", cat({{0x02, 0x01, 0x01, 0x01, 0x0B, 0x20}, not_a_point}),
       K::InvalidKey, "invalid public key"},
      {"key missing", {0x02, 0x01, 0x01, 0x01}, K::Field, "the body lacks field 11"},
      {"key of 31 bytes", cat({{0x02, 0x01, 0x01, 0x01, 0x0B, 0x1F}, Bytes(31, 0)}), K::Field,
       "field 11 is malformed"},
      {"signature of 63 bytes", cat({{0x02, 0x01, 0x01, 0x02, 0x0C, 0x3F}, Bytes(63, 0)}), K::Field,
       "field 12 is malformed"},
      {"shared missing", {0x02, 0x01, 0x01, 0x03}, K::Field, "the body lacks field 13"},
      {"seed of 33 bytes", cat({{0x02, 0x01, 0x01, 0x08, 0x07, 0x21}, Bytes(33, 0)}), K::Field,
       "field 7 is malformed"},
      {"unsupported missing", {0x02, 0x01, 0x01, 0x09}, K::Field, "the body lacks field 15"},
      {"unsupported not a number",
       {0x02, 0x01, 0x01, 0x09, 0x0F, 0x00},
       K::Field,
       "field 15 is malformed"},
      {"refused missing", {0x02, 0x01, 0x01, 0x0A}, K::Field, "the body lacks field 14"},
      {"reason not UTF-8",
       {0x02, 0x01, 0x01, 0x0A, 0x0E, 0x01, 0xFF},
       K::Field,
       "field 14 is malformed"},
  };
  // The rows used for Envelope as well, since both decoders have to agree up to the point where
  // the kind is read.
  expect_faults(kCommonFaults, Response::decode);
  expect_faults(cases, Response::decode);
}

TEST(RequiredArray, GivesMissingOrMalformed) {
  // Holds field 1 with the two bytes AA BB and field 2 with a single 00; there is no field 3.
  const Bytes body = {0x01, 0x02, 0xAA, 0xBB, 0x02, 0x01, 0x00};
  const auto f = fields::Fields::read(body).value();
  // The same field succeeds when asked for as 2 bytes and is Malformed as 32, so the caller's N
  // decides.
  EXPECT_EQ(required_array<2>(f, 1), (std::array<std::uint8_t, 2>{0xAA, 0xBB}));
  EXPECT_EQ(required_array<32>(f, 1).error(),
            (fields::FieldError{fields::FieldError::Kind::Malformed, 1}));
  // An absent field is Missing whatever length is asked for.
  EXPECT_EQ(required_array<64>(f, 3).error(),
            (fields::FieldError{fields::FieldError::Kind::Missing, 3}));
}

}  // namespace
}  // namespace orvale::identity_protocol::protocol
