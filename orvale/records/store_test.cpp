#include "orvale/records/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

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

TEST_F(StoreTest, CapAtEqualTimesKeepsTheGreaterEncodings) {
  // Three records at one time under three keys; the cap keeps the greatest
  // encodings, whether it drops one (an insert into a full store) or more.
  const auto capped1 = open_store("store", 1), capped2 = open_store("store", 2);
  const struct {
    const char* name;
    const StoreParameters* params;
    bool one_at_a_time;
  } cases[] = {
      {"cap 1, one at a time", &capped1, true},
      {"cap 1, all at once", &capped1, false},
      {"cap 2, one at a time", &capped2, true},
      {"cap 2, all at once", &capped2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Record> records = {signed_record(alice, *c.params, "a", 9),
                                   signed_record(bob, *c.params, "b", 9),
                                   signed_record(alice, *c.params, "c", 9)};
    std::vector<Bytes> encodings;
    for (const Record& r : records) encodings.push_back(r.encode());
    std::sort(encodings.begin(), encodings.end(), std::greater<>());
    encodings.resize(c.params->cap());
    // Every order of arrival gives the same store.
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b) { return a.encode() < b.encode(); });
    do {
      Store store(*c.params);
      if (c.one_at_a_time) {
        for (const Record& r : records) ASSERT_TRUE(store.insert(r));
      } else {
        ASSERT_EQ(store.merge(records), true);
      }
      std::vector<Bytes> kept;
      for (const auto& [key, r] : store.records()) kept.push_back(r.encode());
      std::sort(kept.begin(), kept.end(), std::greater<>());
      EXPECT_EQ(kept, encodings);
    } while (std::next_permutation(records.begin(), records.end(), [](const Record& a, const Record& b) {
      return a.encode() < b.encode();
    }));
  }
}

TEST_F(StoreTest, MissingFromPartialForeignAndRepeatedSummaries) {
  Store store(params);
  const Record a = at(1, "", "a"), b = at(2, "", "b"), c = at(3, "", "c");
  ASSERT_TRUE(store.merge(std::vector<Record>{a, b, c}));
  const auto hash = [](const Record& r) {
    const auto h = record_hash(r);
    return Bytes(h.begin(), h.end());
  };
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  // A record the store does not hold: the older version of b, and one of
  // another author.
  const Record old_b = at(1, "", "b");
  const Record foreign = signed_record(bob, params, "z", 5);
  const Bytes ones(32, 0xff);
  const struct {
    const char* name;
    Bytes summary;
    std::vector<Record> expected;  // in key order
  } cases[] = {
      {"knows a and c", join({hash(a), hash(c)}), {b}},
      {"knows c and a, unsorted", join({hash(c), hash(a)}), {b}},
      {"knows only foreign hashes", join({hash(old_b), hash(foreign), ones}), {a, b, c}},
      {"foreign hashes beside b", join({hash(foreign), hash(b), ones}), {a, c}},
      {"b repeated", join({hash(b), hash(b), hash(b)}), {a, c}},
      {"everything, a repeated", join({hash(a), hash(b), hash(a), hash(c)}), {}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(store.missing_from(t.summary), encode_records(t.expected));
  }
  // A summary one byte short of whole hashes is refused, however long.
  EXPECT_EQ(store.missing_from(ByteView(join({hash(a), hash(b)})).first(63)).error().kind,
            Kind::Summary);
}

// The form of merge that copies the map to tell whether it changed, kept as
// the oracle for the one that decides as the records go in.
bool copying_merge(Store& store, std::span<const Record> records) {
  const Store::Map before = store.records();
  for (const Record& r : records) store.put(r);
  store.enforce_cap();
  return store.records() != before;
}

TEST(StoreChanges, DecidedAsTheCopyingFormDecides) {
  // Few authors, slots, times and bodies, so that keys repeat, times tie and
  // the cap bites.
  const auto params = open_store("changes", 4);
  const identity::keys::SecretKey authors[] = {secret_key(1), secret_key(2)};
  std::vector<Record> pool;
  for (const auto& author : authors)
    for (const char* slot : {"a", "b", "c"})
      for (std::uint64_t time : {1, 2})
        for (const char* body : {"", "x"}) pool.push_back(signed_record(author, params, slot, time, body));

  std::mt19937 random(104);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Store store(params);
    const std::size_t start = random() % 7;
    for (std::size_t i = 0; i < start; ++i) store.put(pool[random() % pool.size()]);
    // Now and then the store starts above its cap, as put alone may leave it.
    if (random() % 4 != 0) store.enforce_cap();

    std::vector<Record> incoming;
    const std::size_t count = 1 + random() % 3;
    for (std::size_t i = 0; i < count; ++i) incoming.push_back(pool[random() % pool.size()]);

    Store expected = store;
    const bool expected_changed =
        copying_merge(expected, incoming);
    const auto changed = count == 1 ? store.insert(incoming[0]) : store.merge(incoming);
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, expected_changed);
    EXPECT_EQ(store.records(), expected.records());
  }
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
