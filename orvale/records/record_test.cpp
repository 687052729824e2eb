/*
 * Tests records from their byte layout up to their admission by a store. Most cases start from a
 * valid signed record, then cut, flip or extend its encoding and look at whether read or check
 * refuses it. That split matters: read answers for structure and limits, check for owner,
 * signature and work. The last test follows the full path by hand, from make through mining to
 * signing, and recomputes the work hash independently.
 */
#include "orvale/records/record.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "orvale/domain/tags.hpp"
#include "orvale/records/testing.hpp"
#include "orvale/work/work.hpp"

namespace orvale::records::record {
namespace {

using Kind = StoreError::Kind;
using testing::open_store;
using testing::secret_key;
using testing::signed_record;

// Reads n little-endian bytes, at most 8, starting at at. It is separate from the reader under
// test, so a byte-order mistake there would show.
std::uint64_t le(ByteView b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i > 0; --i) v = (v << 8) | b[at + i - 1];
  return v;
}

TEST(RecordEncoding, LaysOutEveryField) {
  const auto params = open_store();
  const auto secret = secret_key(1);
  // All eight bytes of the time differ, so any swap is visible: it must be stored as 08 07 down to
  // 01.
  const Record r = signed_record(secret, params, "slot", 0x0102030405060708ULL, "body!");
  const Bytes bytes = r.encode();
  ASSERT_EQ(bytes.size(), 117u + 4 + 5);
  EXPECT_EQ(r.encoded_size(), bytes.size());
  EXPECT_TRUE(std::equal(secret.public_key().bytes().begin(), secret.public_key().bytes().end(),
                         bytes.begin()));
  // The offsets follow from a 4-byte slot and a 5-byte body: time at 32 + 1 + 4 = 37, body length
  // at 45, body at 49, nonce at 54, and the signature from 62 to the end at 126.
  EXPECT_EQ(bytes[32], 4);
  EXPECT_EQ(as_text(ByteView(bytes).subspan(33, 4)), "slot");
  EXPECT_EQ(le(bytes, 37, 8), 0x0102030405060708ULL);
  EXPECT_EQ(le(bytes, 45, 4), 5u);
  EXPECT_EQ(as_text(ByteView(bytes).subspan(49, 5)), "body!");
  EXPECT_EQ(le(bytes, 54, 8), r.nonce());
  EXPECT_TRUE(std::equal(r.signature().begin(), r.signature().end(), bytes.begin() + 62));

  // The work statement: record tag, name length, name, then the record
  // fields; the statement adds the nonce.
  const Bytes work = r.fields().work_statement(params);
  Bytes expected(domain::kRecordTag.begin(), domain::kRecordTag.end());
  expected.push_back(4);
  for (const char c : std::string_view("test")) expected.push_back(static_cast<std::uint8_t>(c));
  // The fields are the first 45 + 4 + 5 = 54 bytes. The nonce fills the next 8 and belongs to the
  // signed statement only.
  expected.insert(expected.end(), bytes.begin(), bytes.begin() + 54);
  EXPECT_EQ(work, expected);
  Bytes statement = work;
  statement.insert(statement.end(), bytes.begin() + 54, bytes.begin() + 62);
  EXPECT_EQ(r.fields().statement(params), statement);
}

TEST(RecordRead, ReadsBackAndMovesTheCursor) {
  const auto params = open_store();
  // Empty slot and empty body give the smallest possible record, the fixed 117 bytes.
  const Record empty = signed_record(secret_key(2), params, "", 9);
  const Bytes bytes = empty.encode();
  ASSERT_EQ(bytes.size(), 117u);
  ByteView cursor = bytes;
  const auto back = Record::read(cursor);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, empty);
  EXPECT_TRUE(cursor.empty());
  EXPECT_TRUE(back->check(params));

  // Two records back to back: each read takes one.
  Bytes two = bytes;
  const Record other = signed_record(secret_key(3), params, "s", 1, "b");
  other.encode_into(two);
  cursor = two;
  EXPECT_EQ(Record::read(cursor), empty);
  EXPECT_EQ(cursor.size(), other.encoded_size());
  EXPECT_EQ(Record::read(cursor), other);
  EXPECT_TRUE(cursor.empty());

  // Every cut-short prefix is Truncated and leaves the cursor alone.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    ByteView cut = ByteView(bytes).first(n);
    const auto got = Record::read(cut);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, Kind::Truncated);
    EXPECT_EQ(cut.size(), n);
  }
}

TEST(RecordRead, RefusesBadAuthorsAndLengths) {
  const auto params = open_store();
  const Record r = signed_record(secret_key(4), params, "s", 1, "abc");
  const Bytes good = r.encode();

  Bytes bad_author = good;
  std::fill(bad_author.begin(), bad_author.begin() + 32, 0);
  bad_author[0] = 2;  // y = 2 is not on the curve
  Bytes huge_body = good;
  huge_body[34 + 8] = 0xFF;  // body length 0xFF000003, far past the end
  huge_body[34 + 8 + 3] = 0xFF;
  Bytes long_slot = good;
  // A slot length of 255 asks for 255 + 12 more bytes, while 88 of the 121 remain after the length
  // byte.
  long_slot[32] = 0xFF;

  // A body length of 65537 with all its bytes present.
  const PublicKey author = secret_key(4).public_key();
  // An empty slot, time 0 and the length 01 00 01 00, which is 65537, then zeros for body, nonce
  // and signature. Nothing is missing, so only the body limit can refuse it; read does not look at
  // the signature.
  Bytes too_big(author.bytes().begin(), author.bytes().end());
  too_big.push_back(0);
  too_big.insert(too_big.end(), 8, 0);
  too_big.insert(too_big.end(), {0x01, 0x00, 0x01, 0x00});
  too_big.insert(too_big.end(), 65537 + 8 + 64, 0);

  struct Case {
    std::string name;
    Bytes bytes;
    Kind error;
  };
  const Case cases[] = {
      {"author not a point", bad_author, Kind::InvalidAuthor},
      {"body length past the end", huge_body, Kind::Truncated},
      {"slot length past the end", long_slot, Kind::Truncated},
      {"body over the limit", too_big, Kind::Body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteView cursor = c.bytes;
    const auto got = Record::read(cursor);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.error);
  }
}

TEST(RecordCheck, FlippedByteAnywhereFailsToReadOrToCheck) {
  const auto params = open_store("flips", 16, 4);
  // If the slot length turns from 8 to 9, the fields shift by one and the body length is read as
  // 00 00 00 01, which is 16777216, so that read ends as Truncated.
  const Record r = signed_record(secret_key(5), params, "unlock:x", 1700000000, "\x01\x01\x01");
  const Bytes bytes = r.encode();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (const std::uint8_t mask : {0x01, 0x80}) {
      SCOPED_TRACE(fmt::format("byte {} mask {}", i, mask));
      Bytes changed = bytes;
      changed[i] ^= mask;
      ByteView cursor = changed;
      const auto got = Record::read(cursor);
      // Either refusal will do. A flip may break a length or the author; if the bytes still parse,
      // the signature no longer fits the statement.
      if (got) {
        EXPECT_FALSE(got->check(params));
      }
    }
  }
}

TEST(RecordCheck, AdmissionOrder) {
  const auto owner = secret_key(6);
  const auto other = secret_key(7);
  const auto owner_params = StoreParameters::make(owner.public_key(), 0, 8, to_bytes("own")).value();
  const auto params = open_store("one");

  // Another author in an owner store: NotTheOwner before the signature.
  const Record by_other = signed_record(other, owner_params, "s", 1);
  EXPECT_EQ(by_other.check(owner_params).error().kind, Kind::NotTheOwner);
  EXPECT_TRUE(signed_record(owner, owner_params, "s", 1).check(owner_params));

  // Signed for one store name, checked against another.
  const Record r = signed_record(other, params, "s", 5);
  EXPECT_TRUE(r.check(params));
  // The encoding holds no store name, but the signed statement does, so the same bytes fail for a
  // store with another name.
  EXPECT_EQ(r.check(open_store("two")).error().kind, Kind::BadSignature);
  EXPECT_FALSE(r.signed_for(open_store("two")));

  // The time changed after signing.
  Bytes changed = r.encode();
  // With a one-byte slot the time starts at 32 + 1 + 1 = 34. The flip turns 5 into 4, which still
  // parses.
  changed[34] ^= 1;
  ByteView cursor = changed;
  const auto retimed = Record::read(cursor);
  ASSERT_TRUE(retimed);
  EXPECT_EQ(retimed->check(params).error().kind, Kind::BadSignature);

  // Signed but not mined for a store that asks for work.
  const auto costly = open_store("costly", 8, 16);
  auto fields = UnsignedRecord::make(other.public_key(), to_bytes("s"), 0, {}).value();
  // Nonce 0 could reach 16 bits by luck. Each new time changes the statement, and the loop ends on
  // one where nonce 0 falls short, so the last expectation does not depend on chance.
  while (work::work_bits(fields.work_statement(costly), 0) >= 16)
    fields = UnsignedRecord::make(other.public_key(), to_bytes("s"), fields.time() + 1, {}).value();
  // Signing succeeds without the work, because signed_with verifies only the signature; the
  // missing work shows in check.
  const auto lazy = fields.signed_with(costly, other.sign(kRecordPurpose, fields.statement(costly)));
  ASSERT_TRUE(lazy);
  EXPECT_EQ(lazy->check(costly).error().kind, Kind::InsufficientWork);
}

TEST(UnsignedRecord, MakeMineAndSign) {
  const auto secret = secret_key(8);
  const PublicKey& author = secret.public_key();
  // Slot and body are both too long here and Slot is reported. With the slot at 255 the body error
  // appears.
  EXPECT_EQ(UnsignedRecord::make(author, Bytes(256, 's'), 0, Bytes(65537, 0)).error().kind,
            Kind::Slot);
  EXPECT_EQ(UnsignedRecord::make(author, Bytes(255, 's'), 0, Bytes(65537, 0)).error().kind,
            Kind::Body);
  const auto biggest = UnsignedRecord::make(author, Bytes(255, 's'), 0, Bytes(65536, 0));
  ASSERT_TRUE(biggest);
  EXPECT_EQ(biggest->nonce(), 0u);

  const auto fields = UnsignedRecord::make(author, to_bytes("s"), 3, to_bytes("b")).value();
  EXPECT_EQ(fields.mined(open_store("free", 4, 0)).nonce(), 0u);
  const auto params = open_store("eight", 4, 8);
  const UnsignedRecord mined = fields.mined(params);
  // The work hash is BLAKE3 over the work tag and the signed statement, nonce included. Eight bits
  // of work mean that its first byte is zero.
  Bytes work_input(domain::kWorkTag.begin(), domain::kWorkTag.end());
  const Bytes statement = mined.statement(params);
  work_input.insert(work_input.end(), statement.begin(), statement.end());
  EXPECT_EQ(encoding::blake3::hash(work_input)[0], 0);
  // All smaller nonces fall short, which shows that mining returns the first one that works and
  // not just any.
  for (std::uint64_t n = 0; n < mined.nonce(); ++n)
    EXPECT_LT(work::work_bits(mined.work_statement(params), n), 8u);

  // A signature for other bytes is refused.
  const auto wrong = mined.signed_with(params, secret.sign(kRecordPurpose, to_bytes("other")));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, Kind::BadSignature);
  const auto right = mined.signed_with(params, secret.sign(kRecordPurpose, statement));
  ASSERT_TRUE(right);
  EXPECT_TRUE(right->check(params));
  // Signing keeps the mined fields, nonce included; a changed nonce would invalidate both work and
  // signature.
  EXPECT_EQ(right->fields(), mined);
}

}  // namespace
}  // namespace orvale::records::record
