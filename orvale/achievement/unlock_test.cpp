/*
 * Checks unlocks from making to gathering: the slot and body a new one gets, how a record is read
 * back, which of two under one key stays, and what a trophy id hashes. Inputs come by two paths:
 * sign mines and signs a proper UnsignedUnlock, while unlock_slot and signed_record put together
 * raw slots and bodies, including ones that UnsignedUnlock::make would refuse. The tables of cases
 * compare whole error texts, so a change of wording in a message fails here too.
 */
#include "orvale/achievement/unlock.hpp"

#include <gtest/gtest.h>

#include "orvale/domain/tags.hpp"
#include "orvale/records/testing.hpp"

namespace orvale::achievement::unlock {
namespace {

using records::Record;
using records::Store;
using records::StoreParameters;
using records::testing::secret_key;
using records::testing::signed_record;
using Kind = UnlockError::Kind;

// For valid texts: value() throws on a refused id, which fails the calling test.
AchievementId id(std::string_view text) { return AchievementId::make(text).value(); }

std::string text(const Bytes& b) { return std::string(as_text(b)); }

// A game slot as the catalog makes one: 32 key bytes, a length, a title.
Bytes game_slot(std::uint8_t fill = 0xA0, std::size_t size = 40) { return Bytes(size, fill); }

// "unlock:", n, the game slot, the id text.
std::string unlock_slot(const Bytes& game, std::string_view id_text) {
  // The length is written as one byte, so this holds for games up to 255 bytes; 200 becomes the
  // byte C8. The count and character constructor keeps a zero byte, which the empty game slot case
  // needs.
  return "unlock:" + std::string(1, static_cast<char>(game.size())) + text(game) +
         std::string(id_text);
}

const StoreParameters& params() {
  // Built on the first call and then shared, so records signed in one place fit a store opened in
  // another.
  static const StoreParameters p = records::testing::open_store("unlocks", 64);
  return p;
}

// The unlock's record mined and signed by its author for the parameters.
Record sign(const UnsignedUnlock& unlock, const records::testing::SecretKey& author,
            const StoreParameters& for_store) {
  // The nonce has to be settled before the statement is taken, as the signature is made over the
  // mined fields.
  const auto fields = unlock.record().value().mined(for_store);
  return fields
      .signed_with(for_store,
                   author.sign(records::record::kRecordPurpose, fields.statement(for_store)))
      .value();
}

TEST(UnsignedUnlock, MakesTheUnlockSlotAndBody) {
  const auto player = secret_key(1);
  const Bytes game = game_slot();
  const auto unlock =
      UnsignedUnlock::make(player.public_key(), game, id("first-spark"), 1700000000);
  ASSERT_TRUE(unlock);
  const auto record = unlock->record();
  ASSERT_TRUE(record);
  // The byte 28 hex is 40, the size of the default game slot. The literal has to end right after
  // it, since a hex escape swallows hex digits that follow. The sum is 7 + 1 + 40 + 11 = 59 bytes.
  const Bytes slot = to_bytes("unlock:\x28" + text(game) + "first-spark");
  ASSERT_EQ(slot.size(), 59u);
  EXPECT_EQ(record->slot(), slot);
  EXPECT_EQ(record->body(), (Bytes{0x01, 0x01, 0x01}));
  EXPECT_EQ(record->author(), player.public_key());
  EXPECT_EQ(record->time(), 1700000000u);
  EXPECT_EQ(record->nonce(), 0u);
}

TEST(UnsignedUnlock, BoundsTheGameSlot) {
  struct Case {
    std::string name;
    std::size_t size;
    std::string expected;  // empty when accepted
  };
  const Case cases[] = {
      {"one byte", 1, ""},
      {"160 bytes", 160, ""},
      {"161 bytes", 161, "a game slot is 1 to 160 bytes, this has 161"},
      {"empty", 0, "a game slot is 1 to 160 bytes, this has 0"},
  };
  const auto player = secret_key(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unlock = UnsignedUnlock::make(player.public_key(), Bytes(c.size, 7), id("a"), 1);
    if (c.expected.empty()) {
      ASSERT_TRUE(unlock);
      // The longest unlock slot still fits a record slot.
      EXPECT_TRUE(unlock->record());
    } else {
      ASSERT_FALSE(unlock);
      EXPECT_EQ(unlock.error().kind, Kind::GameLength);
      EXPECT_EQ(unlock.error().message(), c.expected);
    }
  }
}

// Several rows carry two faults at once, such as a bad body and a bad id. The expected text then
// tells which test ran first, so reordering the checks in Unlock::read breaks these rows even if
// each check still works.
TEST(Unlock, ReadsRecordsInTheOrderOfItsTests) {
  const Bytes game = game_slot();
  const std::string slot = unlock_slot(game, "first-spark");
  const std::string one = "\x01\x01\x01";
  struct Case {
    std::string name;
    std::string slot;
    std::string body;
    std::string expected;  // the error text, or empty when it reads
  };
  const std::string malformed = "the record is not an unlock";
  const std::string not_an_id =
      " is not an achievement id of 1 to 64 lowercase letters, digits and dashes";
  // A body field is its number, a length and the bytes: 02 01 'x' 01 01 01 is field 2 holding x,
  // then field 1 holding 1. In the cut body 01 05 'a' 'b' the length claims five bytes and two
  // follow; its literal is split because "\x05ab" would be read as a single escape. In the short
  // slot the length byte claims five bytes of game slot and "abcd" brings four.
  const Case cases[] = {
      {"an unlock", slot, one, ""},
      {"other fields beside field 1", slot, "\x02\x01x\x01\x01\x01", ""},
      // 1. The slot.
      {"slot is only the prefix", "unlock:", one, malformed},
      {"other prefix", "unlocK:" + slot.substr(7), one, malformed},
      {"short slot", "unlo", one, malformed},
      {"length claims more than follows", "unlock:" + std::string(1, '\x05') + "abcd", one,
       malformed},
      {"bad slot before bad body", "unlock:", "\x01", malformed},
      // 2. The body.
      {"body ends inside a field", slot,
       "\x01\x05"
       "ab",
       "the body ends in the middle of a field"},
      {"overlong number in the body", slot, std::string(11, '\x80'),
       "a number in the body is too long"},
      {"bad body before bad id", unlock_slot(game, "Bad"), "\x01",
       "the body ends in the middle of a field"},
      // 3. Field 1.
      {"field 1 is no number", slot, "\x01\x01\x81", "field 1 is malformed"},
      {"field 1 holds 2", slot, "\x01\x01\x02", malformed},
      {"field 1 absent", slot, "\x02\x01\x01", malformed},
      {"empty body", slot, "", malformed},
      {"field 1 holds 2 before bad id", unlock_slot(game, "Bad"), "\x01\x01\x02", malformed},
      // 4. The id part.
      {"id part not UTF-8", unlock_slot(game, "a\xFF"), one, malformed},
      {"capital id", unlock_slot(game, "First-Spark"), one, "\"First-Spark\"" + not_an_id},
      {"empty id", unlock_slot(game, ""), one, "\"\"" + not_an_id},
      // 5. The game slot's bounds.
      {"empty game slot", unlock_slot({}, "a"), one, "a game slot is 1 to 160 bytes, this has 0"},
      {"game slot of 200 bytes", unlock_slot(Bytes(200, 1), "a"), one,
       "a game slot is 1 to 160 bytes, this has 200"},
  };
  const auto author = secret_key(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Signed from raw text instead of through UnsignedUnlock, so the faulty slots and bodies reach
    // Unlock::read unchanged.
    const Record record = signed_record(author, params(), c.slot, 77, c.body);
    const auto unlock = Unlock::read(record);
    if (c.expected.empty()) {
      // The message is streamed when the assertion fails, so error() is not called on an unlock
      // that was read.
      ASSERT_TRUE(unlock) << unlock.error().message();
      // The accepted rows share one slot, so the expected values are fixed here. An accepted row
      // with another game or id would need its own.
      EXPECT_EQ(unlock->author(), author.public_key());
      EXPECT_EQ(unlock->game_slot(), game);
      EXPECT_EQ(unlock->id(), id("first-spark"));
      EXPECT_EQ(unlock->time(), 77u);
    } else {
      ASSERT_FALSE(unlock);
      EXPECT_EQ(unlock.error().message(), c.expected);
    }
  }
}

TEST(Unlock, ComesBackThroughTheOwnStore) {
  const auto player = secret_key(4);
  const StoreParameters own =
      StoreParameters::make(player.public_key(), 8, 4096, to_bytes("own")).value();
  const Bytes game = game_slot(0x11, 33);
  const auto unlock = UnsignedUnlock::make(player.public_key(), game, id("new-life"), 1234).value();
  Store store(own);
  // value() unwraps the result of insert, so the assertion tests the answer inside it and not just
  // the absence of an error.
  ASSERT_TRUE(store.insert(sign(unlock, player, own)).value());
  // Another record of the player's is no unlock and is left out.
  ASSERT_TRUE(store.insert(signed_record(player, own, "profile", 5, "\x01\x01\x01")).value());

  // Encoding and decoding the store first shows that an unlock survives being saved and loaded,
  // not just held in memory.
  const auto decoded = Store::decode(own, store.encode());
  ASSERT_TRUE(decoded) << decoded.error().message();
  const Trophies trophies = Trophies::of(*decoded);
  ASSERT_EQ(trophies.size(), 1u);
  EXPECT_TRUE(trophies.has(game, id("new-life")));
  EXPECT_FALSE(trophies.has(game, id("first-spark")));
  // Same fill but 32 bytes instead of 33: a game slot that is a mere prefix of the stored one must
  // not match.
  EXPECT_FALSE(trophies.has(game_slot(0x11, 32), id("new-life")));
  const Unlock* back = trophies.get(game, id("new-life"));
  ASSERT_NE(back, nullptr);
  // Compares author, game slot, id and time in one go.
  EXPECT_EQ(back->fields(), unlock);
}

TEST(Trophies, KeepsTheLaterRecordOfOneKeyInStoreOrder) {
  // Two authors unlock the same trophy in an open store: the author with the
  // greater key bytes comes later in the store and stays, whatever the times.
  auto a = secret_key(5), b = secret_key(6);
  // Which of the two keys is greater depends on the key bytes, so they are swapped where needed;
  // from here on b is the later in the store.
  if (b.public_key() < a.public_key()) std::swap(a, b);
  const Bytes game = game_slot();
  Store store(params());
  // The times run against the store order: a has 900, b has 100. If Trophies::of compared times as
  // insert does, a would stay and the last check would fail.
  const auto from_a = UnsignedUnlock::make(a.public_key(), game, id("x"), 900).value();
  const auto from_b = UnsignedUnlock::make(b.public_key(), game, id("x"), 100).value();
  // The expected winner goes in first, so the order of insertion cannot be what makes it stay.
  ASSERT_TRUE(store.insert(sign(from_b, b, params())));
  ASSERT_TRUE(store.insert(sign(from_a, a, params())));
  const Trophies trophies = Trophies::of(store);
  ASSERT_EQ(trophies.size(), 1u);
  EXPECT_EQ(trophies.get(game, id("x"))->author(), b.public_key());
}

TEST(Trophies, InsertAndAbsorbKeepTheLatestTime) {
  const auto author = secret_key(7);
  const Bytes game = game_slot();
  // Unlock has no public way to be made from plain values, so each one passes through a signed
  // record and Unlock::read.
  const auto unlock_at = [&](std::uint64_t time, std::string_view i = "x") {
    return Unlock::read(sign(UnsignedUnlock::make(author.public_key(), game, id(i), time).value(),
                             author, params()))
        .value();
  };
  struct Case {
    std::string name;
    std::uint64_t held;
    std::uint64_t arriving;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"earlier is dropped", 200, 100, 200},
      {"later replaces", 100, 200, 200},
      {"equal replaces", 150, 150, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trophies t;
    t.insert(unlock_at(c.held));
    t.insert(unlock_at(c.arriving));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.get(game, id("x"))->time(), c.expected);

    // The same pair again through absorb, with one more key on either side. The result is three:
    // "x" settled by time, "kept" from the receiver and "added" from the other.
    Trophies held, other;
    held.insert(unlock_at(c.held));
    held.insert(unlock_at(1, "kept"));
    other.insert(unlock_at(c.arriving));
    other.insert(unlock_at(2, "added"));
    held.absorb(std::move(other));
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held.get(game, id("x"))->time(), c.expected);
    EXPECT_EQ(held.get(game, id("kept"))->time(), 1u);
    EXPECT_EQ(held.get(game, id("added"))->time(), 2u);
  }
  // An equal time replaces even when the record differs otherwise.
  const auto other_author = secret_key(8);
  // With equal times the time cannot show which unlock is held, so a second author marks the
  // arriving one. Both fall under one key because the author is no part of it.
  Trophies t;
  t.insert(unlock_at(50));
  t.insert(
      Unlock::read(sign(UnsignedUnlock::make(other_author.public_key(), game, id("x"), 50).value(),
                        other_author, params()))
          .value());
  EXPECT_EQ(t.get(game, id("x"))->author(), other_author.public_key());
}

// Rebuilds the hashed bytes by hand and compares digests, so any change to their layout fails
// here. Such a change would give existing trophies new ids.
TEST(TrophyId, NamesTheGameSlotAndIdOnly) {
  const Bytes game = game_slot(0x42, 40);
  const std::string id_text = "first-spark";
  const auto reference = trophy_id(game, id(id_text));

  // The hashed bytes: trophy tag, the slot's length, the slot, the id.
  Bytes hashed(domain::kTrophyTag.begin(), domain::kTrophyTag.end());
  // The length byte, equal to the 40 bytes of the game slot.
  hashed.push_back(40);
  hashed.insert(hashed.end(), game.begin(), game.end());
  for (const char c : id_text) hashed.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(reference, encoding::blake3::hash(hashed));

  // Neither author nor time enters it.
  const auto p = secret_key(9), q = secret_key(10);
  const auto from_p = Unlock::read(
      sign(UnsignedUnlock::make(p.public_key(), game, id(id_text), 1).value(), p, params()));
  const auto from_q = Unlock::read(
      sign(UnsignedUnlock::make(q.public_key(), game, id(id_text), 99999).value(), q, params()));
  EXPECT_EQ(from_p->trophy_id(), reference);
  EXPECT_EQ(from_q->trophy_id(), reference);

  // Any byte of the slot or the id changes it, and so does a longer slot.
  for (std::size_t i = 0; i < game.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes changed = game;
    // Flips the lowest bit, 42 to 43 hex, so the length stays the same and the content alone makes
    // the difference.
    changed[i] ^= 0x01;
    EXPECT_NE(trophy_id(changed, id(id_text)), reference);
  }
  for (std::size_t i = 0; i < id_text.size(); ++i) {
    SCOPED_TRACE(i);
    std::string changed = id_text;
    // The new character must differ from the old one and still leave a valid id, or id() would
    // throw. So 'a' is used everywhere but at index 8, which already holds 'a' and gets 'b'.
    changed[i] = changed[i] == 'a' ? 'b' : 'a';
    EXPECT_NE(trophy_id(game, id(changed)), reference);
  }
  Bytes longer = game;
  longer.push_back(0x42);
  EXPECT_NE(trophy_id(longer, id(id_text)), reference);
  // A slot over 255 bytes (never an unlock's) hashes the length byte 255.
  const Bytes long_slot(300, 0x42);
  // The length byte stops at 255 for this slot of 300 bytes, but all 300 bytes still go into the
  // hash.
  Bytes long_hashed(domain::kTrophyTag.begin(), domain::kTrophyTag.end());
  long_hashed.push_back(255);
  long_hashed.insert(long_hashed.end(), long_slot.begin(), long_slot.end());
  long_hashed.push_back('a');
  EXPECT_EQ(trophy_id(long_slot, id("a")), encoding::blake3::hash(long_hashed));
  // The split between slot and id is fixed by the length byte.
  EXPECT_NE(trophy_id(to_bytes("ab"), id("c")), trophy_id(to_bytes("a"), id("bc")));
}

}  // namespace
}  // namespace orvale::achievement::unlock
