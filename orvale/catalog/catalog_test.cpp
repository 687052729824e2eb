/*
 * Checks a catalog's directory and works stores against fixed bytes, length limits and hand-signed
 * records. Most tests take a catalog from quick(), put records in with merge, insert or
 * merge_accepted, and read the effect back through publishers, needs_pointer, works or len. The
 * pointer test mines for a directory that does ask for work, so that admission and refusal both
 * show.
 */
#include "orvale/catalog/catalog.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "orvale/catalog/testing/catalog.hpp"
#include "orvale/domain/tags.hpp"
#include "orvale/records/testing.hpp"

namespace orvale::catalog::catalog {
namespace {

using records::Record;
using records::testing::secret_key;
using records::testing::signed_record;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A catalog whose directory needs no work, so that tests sign at once.
Catalog quick(std::string_view name = "main") {
  // with_directory accepts names that Catalog::make refuses, which NameLimits needs to reach the
  // longer limit of the works stores.
  return Catalog::with_directory(name, records::testing::open_store("quick", 64));
}

TEST(Directory, ParameterBytes) {
  const auto params = directory_parameters("main").value();
  // The store name is "directory", a zero byte and the catalog name: 9 + 1 + 4 = 14 bytes.
  const Bytes name{'d', 'i', 'r', 'e', 'c', 't', 'o', 'r', 'y', 0, 'm', 'a', 'i', 'n'};
  EXPECT_EQ(params.name(), name);
  Bytes expected{0x00, 0x00, 0x18, 0x00, 0x00, 0x40, 0x00, 0x00};
  expected.insert(expected.end(), name.begin(), name.end());
  EXPECT_EQ(params.encode(), expected);
  EXPECT_EQ(params.work_bits(to_bytes("works")), 24);
}

TEST(Directory, NameLimits) {
  // The prefix "directory" and its zero byte take 10 bytes, so 245 more make a store name of 255
  // bytes, and 246 would make 256.
  EXPECT_TRUE(Catalog::make(std::string(245, 'a')));
  EXPECT_EQ(Catalog::make(std::string(246, 'a')).error().kind, StoreError::Kind::Name);
  // The works stores allow longer catalog names than the directory.
  const auto publisher = testing::key(1);
  EXPECT_TRUE(quick(std::string(249, 'a')).works_parameters(publisher));
  EXPECT_EQ(quick(std::string(250, 'a')).works_parameters(publisher).error().kind,
            StoreError::Kind::Name);
  Catalog too_long = quick(std::string(250, 'a'));
  EXPECT_EQ(too_long.works_of(publisher).error().kind, StoreError::Kind::Name);
}

TEST(Directory, PublishersNewestFirstThenKeyOrder) {
  Catalog catalog = quick();
  const auto& params = catalog.directory().parameters();
  // Keys 1 to 4, with a and c the two lower of {a, c} for the equal times.
  std::vector<identity::keys::SecretKey> keys{secret_key(1), secret_key(2), secret_key(3),
                                              secret_key(4)};
  // Seeds say nothing about the order of their public keys, so the swap makes a the lower key of
  // the pair with equal times.
  if (keys[2].public_key() < keys[0].public_key()) std::swap(keys[0], keys[2]);
  const auto& a = keys[0];
  const auto& b = keys[1];
  const auto& c = keys[2];
  const auto& d = keys[3];
  // c is merged before a, so keeping the order of arrival would fail the test. The records of d
  // carry the newest time, so d would come first if one of its slots were taken for a pointer.
  const std::vector<Record> fetched{
      signed_record(c, params, "works", 100), signed_record(b, params, "works", 300),
      signed_record(a, params, "works", 100),
      // Slots that only look like a pointer's.
      signed_record(d, params, "work", 500), signed_record(d, params, "worksX", 500),
      signed_record(d, params, "", 500)};
  EXPECT_EQ(catalog.directory().merge(fetched), true);
  EXPECT_EQ(catalog.publishers(),
            (std::vector{b.public_key(), a.public_key(), c.public_key()}));
}

TEST(Directory, NeedsPointer) {
  const auto alice = secret_key(1);
  struct Case {
    std::string name;
    std::uint64_t time, now;
    bool expected;
  };
  // A pointer is due once now reaches its time plus 86,400 seconds, with the sum held at kMax. In
  // the last case a wrapping sum would give kMax - 100 + 86400 = 86299, far below now, and wrongly
  // ask for a pointer. The case before its own time likewise catches now - time wrapping below
  // zero.
  const Case cases[] = {
      {"a second before a day", 1000, 1000 + 86399, false},
      {"at a day", 1000, 1000 + 86400, true},
      {"after a day", 1000, 1000 + 90000, true},
      {"before its own time", 1000, 10, false},
      {"largest time, just below", kMax, kMax - 1, false},
      {"largest time, at it", kMax, kMax, true},
      {"saturating sum", kMax - 100, kMax - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new catalog for each case keeps the pointer of the case before from deciding the answer.
    Catalog catalog = quick();
    EXPECT_TRUE(catalog.needs_pointer(alice.public_key(), c.now));
    const Record r = signed_record(alice, catalog.directory().parameters(), "works", c.time);
    ASSERT_EQ(catalog.directory().insert(r), true);
    EXPECT_EQ(catalog.needs_pointer(alice.public_key(), c.now), c.expected);
    // The pointer of one publisher must not count for another.
    EXPECT_TRUE(catalog.needs_pointer(secret_key(2).public_key(), c.now));
  }
}

TEST(Directory, PointerLayoutAndAdmission) {
  const auto alice = secret_key(1);
  // The eight bytes of the time all differ, so a wrong byte order shows in the comparison below.
  const auto unsigned_pointer = pointer(alice.public_key(), 0x0102030405060708).value();
  EXPECT_EQ(unsigned_pointer.nonce(), 0u);
  EXPECT_TRUE(unsigned_pointer.body().empty());

  // The work statement for catalog "main".
  const auto main = directory_parameters("main").value();
  Bytes fields;
  fields.insert(fields.end(), alice.public_key().bytes().begin(), alice.public_key().bytes().end());
  // Together with the 32-byte key these are 50 bytes: the slot's length and its 5 letters, the
  // time with its lowest byte first, and four zero bytes.
  fields.insert(fields.end(), {5, 'w', 'o', 'r', 'k', 's', 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0});
  ASSERT_EQ(fields.size(), 50u);
  Bytes statement(domain::kRecordTag.begin(), domain::kRecordTag.end());
  // The store name goes in behind its length, the same 14 bytes as in ParameterBytes.
  statement.push_back(14);
  statement.insert(statement.end(), main.name().begin(), main.name().end());
  statement.insert(statement.end(), fields.begin(), fields.end());
  EXPECT_EQ(unsigned_pointer.work_statement(main), statement);

  // Mined and signed for a directory of few bits, it is admitted and
  // encodes in 122 bytes.
  const auto params = records::StoreParameters::make(std::nullopt, 6, 16, main.name()).value();
  Catalog catalog = Catalog::with_directory("main", params);
  const auto mined = unsigned_pointer.mined(params);
  const Record record =
      mined.signed_with(params, alice.sign(records::record::kRecordPurpose, mined.statement(params)))
          .value();
  const Bytes encoded = record.encode();
  // 50 bytes of fields, 8 of nonce with the lowest first, and 64 of signature from offset 58.
  ASSERT_EQ(encoded.size(), 122u);
  EXPECT_TRUE(std::equal(fields.begin(), fields.end(), encoded.begin()));
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(encoded[50 + i], (mined.nonce() >> (8 * i)) & 0xff);
  EXPECT_TRUE(std::equal(record.signature().begin(), record.signature().end(), encoded.begin() + 58));
  EXPECT_EQ(catalog.directory().merge(std::vector{record}), true);
  EXPECT_EQ(catalog.publishers(), std::vector{alice.public_key()});
  EXPECT_FALSE(catalog.needs_pointer(alice.public_key(), 0x0102030405060708));
  // The unmined pointer (nonce 0) falls short of the bits unless it is lucky.
  if (mined.nonce() != 0) {
    // The signature fits the unmined statement, so the missing work is what gets the pointer
    // refused. The insert below goes to a new catalog, where the mined pointer is not yet held.
    const auto lazy = unsigned_pointer.signed_with(
        params, alice.sign(records::record::kRecordPurpose, unsigned_pointer.statement(params)));
    EXPECT_EQ(Catalog::with_directory("main", params).directory().insert(lazy.value()).error().kind,
              StoreError::Kind::InsufficientWork);
  }
}

TEST(Catalog, WorksStoresAndCounts) {
  Catalog catalog = quick();
  const auto publisher = secret_key(1);
  EXPECT_TRUE(catalog.is_empty());
  EXPECT_EQ(catalog.works(publisher.public_key()), nullptr);

  // works() above only looks a store up and gives null; works_of() makes it on first use.
  const auto made = catalog.works_of(publisher.public_key());
  ASSERT_TRUE(made);
  EXPECT_TRUE(catalog.is_empty());  // a works store without entries
  EXPECT_EQ((*made)->store().parameters(), catalog.works_parameters(publisher.public_key()).value());
  const auto& params = (*made)->store().parameters();
  EXPECT_TRUE((*made)->merge_accepted(std::vector{signed_record(publisher, params, "Reef", 1),
                                                  signed_record(publisher, params, "Cave", 1)}));
  const auto again = catalog.works_of(publisher.public_key());
  EXPECT_EQ(*again, *made);  // the same store, not reset
  EXPECT_EQ(catalog.works(publisher.public_key()), *made);
  EXPECT_EQ(catalog.len(), 2u);

  const auto other = secret_key(2);
  Works* second = catalog.works_of(other.public_key()).value();
  EXPECT_TRUE(second->merge_accepted(
      std::vector{signed_record(other, second->store().parameters(), "Fen", 1)}));
  // len() adds up the entries of both stores: 2 + 1.
  EXPECT_EQ(catalog.len(), 3u);
  EXPECT_FALSE(catalog.is_empty());
}

}  // namespace
}  // namespace orvale::catalog::catalog
