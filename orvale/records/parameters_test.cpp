/*
 * Pins the byte layout, decoding errors, limits and work-bit lookup of StoreParameters, and the
 * texts of StoreError. Expected encodings are put together by hand with cat, so the encoder is
 * held against literal bytes and not against its own decoder; a separate round trip then ties
 * decode to encode. The refusal tables pair an input with the error kind it must give, which fixes
 * the order of the checks as well as the limits.
 */
#include "orvale/records/parameters.hpp"

#include <gtest/gtest.h>

#include "orvale/records/testing.hpp"

namespace orvale::records::parameters {
namespace {

using Kind = StoreError::Kind;

// Joins the parts in order; an empty part adds nothing. Braced byte lists and computed keys or
// names can be mixed in one call.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(StoreParameters, EncodesByteForByte) {
  const PublicKey owner = testing::secret_key(1).public_key();
  const Bytes key(owner.bytes().begin(), owner.bytes().end());
  const auto with_owner = StoreParameters::make(owner, 0, 4096, to_bytes("own")).value();
  // Format byte 0, owner flag 1, the 32 key bytes, work bits 0, rule count 0, then the cap in
  // little-endian order: 4096 is 0x1000, so 00 10 00 00. The name runs to the end without a length
  // of its own.
  EXPECT_EQ(with_owner.encode(),
            cat({{0x00, 0x01}, key, {0x00, 0x00}, {0x00, 0x10, 0x00, 0x00}, to_bytes("own")}));
  const auto open = StoreParameters::make(std::nullopt, 0, 4096, to_bytes("own")).value();
  // With owner flag 0 no key bytes are written, so the bits follow the flag directly.
  EXPECT_EQ(open.encode(), cat({{0x00, 0x00, 0x00, 0x00}, {0x00, 0x10, 0x00, 0x00}, to_bytes("own")}));

  const auto ruled =
      open.with_work_rules({WorkRule::make(to_bytes("ab"), 20).value(),
                            WorkRule::make({}, 8).value()})
          .value();
  // A rule is prefix length, prefix and bits. The rules stand between count and cap in the order
  // given, since that order decides which one matches.
  EXPECT_EQ(ruled.encode(), cat({{0x00, 0x00, 0x00, 0x02, 0x02, 'a', 'b', 20, 0x00, 8},
                                 {0x00, 0x10, 0x00, 0x00},
                                 to_bytes("own")}));
}

TEST(StoreParameters, RoundTripsThroughDecode) {
  const PublicKey owner = testing::secret_key(2).public_key();
  // Names are raw bytes: a decoder that stopped at the zero would return "works" and fail the
  // comparison.
  Bytes name_with_zero = to_bytes("works");
  name_with_zero.push_back(0);
  name_with_zero.push_back('c');
  // Cases at the edges: the smallest cap, then the largest bits, cap and name, then sixteen rules
  // with 255-byte prefixes, which encode to 4 + 16 * 257 + 4 + 1 = 4121 bytes.
  const StoreParameters cases[] = {
      StoreParameters::make(owner, 3, 1, name_with_zero).value(),
      StoreParameters::make(std::nullopt, 255, 0xFFFFFFFF, Bytes(255, 'n')).value(),
      StoreParameters::make(std::nullopt, 0, 7, to_bytes("x"))
          .value()
          .with_work_rules(std::vector<WorkRule>(16, WorkRule::make(Bytes(255, 'p'), 1).value()))
          .value(),
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(StoreParameters::decode(cases[i].encode()), cases[i]);
  }
}

TEST(StoreParameters, DecodeRefusesBadBytes) {
  const PublicKey owner = testing::secret_key(3).public_key();
  const Bytes key(owner.bytes().begin(), owner.bytes().end());
  // The right length but no curve point, so this case fails on the key's content.
  Bytes not_a_point(32, 0);
  not_a_point[0] = 2;
  // The rules, the cap of 1 and the name are all well formed, which leaves the count as the only
  // reason to refuse.
  Bytes seventeen_rules{0x00, 0x00, 0x00, 17};
  for (int i = 0; i < 17; ++i) seventeen_rules.insert(seventeen_rules.end(), {0x01, 'a', 0x01});
  seventeen_rules.insert(seventeen_rules.end(), {0x01, 0x00, 0x00, 0x00, 'n'});
  struct Case {
    std::string name;
    Bytes bytes;
    Kind error;
  };
  // Input that ends before the cap is complete is Parameters. Once the cap is there, a missing or
  // 256-byte name is Name, and a zero cap is Cap.
  const Case cases[] = {
      {"empty", {}, Kind::Parameters},
      {"one byte", {0x00}, Kind::Parameters},
      {"format 1", {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'n'}, Kind::Parameters},
      {"owner flag 2", {0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'n'}, Kind::Parameters},
      {"owner cut short", cat({{0x00, 0x01}, Bytes(31, 0)}), Kind::Parameters},
      {"owner not a point", cat({{0x00, 0x01}, not_a_point, {0, 0, 1, 0, 0, 0, 'n'}}),
       Kind::Parameters},
      {"no bits or count", {0x00, 0x00, 0x00}, Kind::Parameters},
      {"rule cut short", {0x00, 0x00, 0x00, 0x01, 0x05, 'a', 'b'}, Kind::Parameters},
      {"rule without bits", {0x00, 0x00, 0x00, 0x01, 0x01, 'a'}, Kind::Parameters},
      {"cap cut short", {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, Kind::Parameters},
      {"no name", {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}, Kind::Name},
      {"name too long", cat({{0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, Bytes(256, 'n')}),
       Kind::Name},
      {"cap zero", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41}, Kind::Cap},
      {"seventeen rules", seventeen_rules, Kind::Parameters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = StoreParameters::decode(c.bytes);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.error);
  }
  // With a good owner the same layout decodes.
  EXPECT_TRUE(StoreParameters::decode(cat({{0x00, 0x01}, key, {0, 0, 1, 0, 0, 0, 'n'}})));
}

TEST(StoreParameters, MakeChecksNameThenCap) {
  // Name and cap are both bad here and Name wins. The zero cap shows only once the name fits, at
  // 255 bytes.
  EXPECT_EQ(StoreParameters::make(std::nullopt, 0, 0, {}).error().kind, Kind::Name);
  EXPECT_EQ(StoreParameters::make(std::nullopt, 0, 0, Bytes(256, 'a')).error().kind, Kind::Name);
  EXPECT_EQ(StoreParameters::make(std::nullopt, 0, 0, Bytes(255, 'a')).error().kind, Kind::Cap);
  EXPECT_EQ(WorkRule::make(Bytes(256, 'a'), 1).error().kind, Kind::Slot);
  EXPECT_TRUE(WorkRule::make(Bytes(255, 'a'), 1));
  const auto params = testing::open_store();
  EXPECT_EQ(params.with_work_rules(std::vector<WorkRule>(17, WorkRule::make({}, 1).value()))
                .error()
                .kind,
            Kind::Parameters);
}

TEST(StoreParameters, WorkBitsTakeTheFirstMatchingRule) {
  const auto params = testing::open_store("w", 1, 3)
                          .with_work_rules({WorkRule::make(to_bytes("unlock:"), 20).value(),
                                            WorkRule::make({}, 8).value()})
                          .value();
  // The first rule that matches wins, and a prefix may equal the whole slot. "unlock" lacks the
  // colon, so it falls through to the empty prefix, which matches every slot.
  EXPECT_EQ(params.work_bits(to_bytes("unlock:game")), 20);
  EXPECT_EQ(params.work_bits(to_bytes("unlock:")), 20);
  EXPECT_EQ(params.work_bits(to_bytes("works")), 8);
  EXPECT_EQ(params.work_bits(to_bytes("unlock")), 8);
  EXPECT_EQ(testing::open_store("w", 1, 3).work_bits(to_bytes("x")), 3);
  const auto only_prefix =
      testing::open_store("w", 1, 3)
          .with_work_rules({WorkRule::make(to_bytes("a"), 9).value()})
          .value();
  EXPECT_EQ(only_prefix.work_bits(to_bytes("abc")), 9);
  // An empty slot does not start with "a", so the store's own 3 bits apply.
  EXPECT_EQ(only_prefix.work_bits({}), 3);
}

TEST(StoreError, Texts) {
  struct Case {
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {Kind::Parameters, "the parameters are not record store parameters"},
      {Kind::Name, "a store name has 1 to 255 bytes"},
      {Kind::Cap, "a store holds at least one record"},
      {Kind::Slot, "a slot has at most 255 bytes"},
      {Kind::Body, "a body has at most 65536 bytes"},
      {Kind::Truncated, "the data ends in the middle of a record"},
      {Kind::InvalidAuthor, "an author is not a valid public key"},
      {Kind::BadSignature, "a record is not signed by its author for this store"},
      {Kind::InsufficientWork, "a record carries less proof of work than the store requires"},
      {Kind::NotTheOwner, "the store takes records of its owner only"},
      {Kind::Summary, "the summary is not a list of record hashes"},
  };
  // Whole strings are compared, so a changed word or limit in a message fails here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StoreError{c.kind}.message(), c.text);
  }
}

}  // namespace
}  // namespace orvale::records::parameters
