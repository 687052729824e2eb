#include "orvale/records/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "orvale/records/testing.hpp"

namespace orvale::records::store {
namespace {

using Kind = StoreError::Kind;
using testing::open_store;
using testing::secret_key;
using testing::signed_record;

// Records of one key (author 1, slot "s") at given times, with bodies that
// differ so that equal times still give different encodings.
class StoreTest : public ::testing::Test {
 protected:
  StoreParameters params = open_store("store", 16);
  identity::keys::SecretKey alice = secret_key(1);
  identity::keys::SecretKey bob = secret_key(2);

  Record at(std::uint64_t time, std::string_view body = "", std::string_view slot = "s") {
    return signed_record(alice, params, slot, time, body);
  }
  // A record whose signature no longer verifies.
  Record forged(const Record& r) {
    Bytes bytes = r.encode();
    bytes.back() ^= 1;
    ByteView cursor = bytes;
    return Record::read(cursor).value();
  }
};

TEST_F(StoreTest, EmptyStateAndStrayBytes) {
  const auto empty = Store::decode(params, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_TRUE(empty->encode().empty());
  EXPECT_TRUE(empty->summary().empty());

  Bytes state = at(1).encode();
  state.insert(state.end(), 10, 0x07);
  EXPECT_EQ(Store::decode(params, state).error().kind, Kind::Truncated);
}

TEST_F(StoreTest, LaterTimeWinsWhicheverArrivesFirst) {
  const Record early = at(5), late = at(7);
  for (const bool late_first : {false, true}) {
    SCOPED_TRACE(late_first);
    Store store(params);
    const std::vector<Record> order =
        late_first ? std::vector<Record>{late, early} : std::vector<Record>{early, late};
    EXPECT_EQ(store.merge(order), true);
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store.get(alice.public_key(), to_bytes("s")), late);
    EXPECT_EQ(store.insert(early), false);
    EXPECT_EQ(store.insert(late), false);
  }
}

TEST_F(StoreTest, EqualTimesKeepTheGreaterEncoding) {
  const Record a = at(3, "a"), b = at(3, "b");
  const Record& greater = a.encode() > b.encode() ? a : b;
  for (const bool swap : {false, true}) {
    SCOPED_TRACE(swap);
    Store store(params);
    store.put(swap ? b : a);
    store.put(swap ? a : b);
    EXPECT_EQ(store.get(alice.public_key(), to_bytes("s")), greater);
  }
}

TEST_F(StoreTest, CapKeepsTheHighestRanked) {
  const auto capped = open_store("store", 2);
  Store store(capped);
  const Record t1 = signed_record(alice, capped, "one", 1);
  const Record t3 = signed_record(alice, capped, "three", 3);
  const Record t2 = signed_record(bob, capped, "two", 2);
  EXPECT_EQ(store.merge(std::vector<Record>{t1, t3, t2}), true);
  ASSERT_EQ(store.size(), 2u);
  EXPECT_TRUE(store.get(alice.public_key(), to_bytes("three")));
  EXPECT_TRUE(store.get(bob.public_key(), to_bytes("two")));
  EXPECT_FALSE(store.get(alice.public_key(), to_bytes("one")));
  // A record that the cap drops again leaves the store unchanged.
  EXPECT_EQ(store.insert(signed_record(bob, capped, "zero", 0)), false);
  // Decoding a state over the cap gives the same canonical store.
  const auto decoded = Store::decode(capped, encode_records(std::vector<Record>{t1, t3, t2}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->encode(), store.encode());
}

TEST_F(StoreTest, MergeIsAllOrNothing) {
  const Record good = at(1);
  const Record bad = forged(signed_record(bob, params, "x", 2));
  Store store(params);
  const auto failed = store.merge(std::vector<Record>{good, bad});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::BadSignature);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(store.insert(bad).error().kind, Kind::BadSignature);

  EXPECT_TRUE(store.merge_accepted(std::vector<Record>{good, bad}));
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.get(alice.public_key(), to_bytes("s")), good);
  EXPECT_FALSE(store.merge_accepted(std::vector<Record>{bad}));

  // A decode with one bad record fails as a whole.
  EXPECT_EQ(Store::decode(params, encode_records(std::vector<Record>{good, bad})).error().kind,
            Kind::BadSignature);
}

TEST_F(StoreTest, OwnerAndWorkAreChecked) {
  const auto owned = StoreParameters::make(alice.public_key(), 0, 8, to_bytes("owned")).value();
  Store store(owned);
  EXPECT_EQ(store.insert(signed_record(bob, owned, "s", 1)).error().kind, Kind::NotTheOwner);
  EXPECT_EQ(store.insert(signed_record(alice, owned, "s", 1)), true);
}

TEST_F(StoreTest, KeyOrderIsAuthorThenSlot) {
  const bool alice_first = alice.public_key() < bob.public_key();
  Store store(params);
  const std::vector<Record> records = {
      signed_record(bob, params, "a", 1), signed_record(alice, params, "ab", 1),
      signed_record(alice, params, "a", 1), signed_record(alice, params, "", 1),
      signed_record(bob, params, "", 1)};
  ASSERT_EQ(store.merge(records), true);
  std::vector<std::pair<PublicKey, std::string>> keys;
  for (const auto& [key, r] : store.records()) keys.emplace_back(key.first, std::string(as_text(key.second)));
  const PublicKey first = alice_first ? alice.public_key() : bob.public_key();
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].first, first);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // Alice's slots in order "", "a", "ab".
  std::vector<std::string> alice_slots;
  for (const auto& [k, s] : keys)
    if (k == alice.public_key()) alice_slots.push_back(s);
  EXPECT_EQ(alice_slots, (std::vector<std::string>{"", "a", "ab"}));

  // The state is the records in key order and reads back to the same store.
  Bytes expected;
  for (const auto& [key, r] : store.records()) r.encode_into(expected);
  EXPECT_EQ(store.encode(), expected);
  const auto decoded = Store::decode(params, store.encode());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->records(), store.records());
}

TEST_F(StoreTest, SummaryAndMissingRecords) {
  Store store(params);
  ASSERT_TRUE(store.merge(std::vector<Record>{at(1, "", "a"), at(2, "", "b"), at(3, "", "c")}));
  const Bytes summary = store.summary();
  ASSERT_EQ(summary.size(), 96u);
  std::vector<Bytes> hashes;
  for (std::size_t i = 0; i < 3; ++i)
    hashes.emplace_back(summary.begin() + 32 * i, summary.begin() + 32 * (i + 1));
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  for (const auto& [key, r] : store.records()) {
    const auto h = record_hash(r);
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), Bytes(h.begin(), h.end())), hashes.end());
  }

  EXPECT_EQ(store.missing_from(summary), Bytes{});
  EXPECT_EQ(store.missing_from({}), store.encode());
  EXPECT_EQ(store.missing_from(ByteView(summary).first(31)).error().kind, Kind::Summary);
  // A peer that knows only the middle hash lacks the other two, in key order.
  const Record b = *store.get(alice.public_key(), to_bytes("b"));
  const auto hb = record_hash(b);
  Bytes expected;
  store.get(alice.public_key(), to_bytes("a"))->encode_into(expected);
  store.get(alice.public_key(), to_bytes("c"))->encode_into(expected);
  EXPECT_EQ(store.missing_from(hb), expected);
}

TEST_F(StoreTest, DuplicateRecordsDecodeOnce) {
  const Record r = at(4);
  const auto store = Store::decode(params, encode_records(std::vector<Record>{r, r}));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->size(), 1u);
  EXPECT_EQ(store->encode(), r.encode());
}

TEST_F(StoreTest, PutSkipsChecksAndCap) {
  const auto capped = open_store("store", 1);
  Store store(capped);
  store.put(forged(signed_record(alice, capped, "a", 1)));
  store.put(signed_record(alice, capped, "b", 2));
  EXPECT_EQ(store.size(), 2u);
  store.enforce_cap();
  ASSERT_EQ(store.size(), 1u);
  EXPECT_TRUE(store.get(alice.public_key(), to_bytes("b")));
}

TEST(RecordRank, TimeThenEncoding) {
  const auto params = open_store();
  const auto secret = secret_key(3);
  const Record r = signed_record(secret, params, "s", 11, "x");
  EXPECT_EQ(rank(r), (std::pair<std::uint64_t, Bytes>{11, r.encode()}));
  EXPECT_EQ(record_hash(r), encoding::blake3::hash(r.encode()));
}

}  // namespace
}  // namespace orvale::records::store

namespace orvale::records::store {
namespace {

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fuzz corpus holds states signed for the fuzz entry's store; they must
// keep decoding so that the replay reaches the check and merge paths.
TEST(FuzzCorpus, StatesDecodeUnderTheFuzzStore) {
  const auto params = StoreParameters::make(std::nullopt, 0, 4, to_bytes("fuzz")).value();
  const auto two = Store::decode(params, read_file("testdata/fuzz/records/state-two-records"));
  ASSERT_TRUE(two) << two.error().message();
  EXPECT_EQ(two->size(), 2u);
  const auto capped =
      Store::decode(params, read_file("testdata/fuzz/records/state-over-cap-with-duplicate"));
  ASSERT_TRUE(capped) << capped.error().message();
  EXPECT_EQ(capped->size(), 4u);
}

}  // namespace
}  // namespace orvale::records::store
