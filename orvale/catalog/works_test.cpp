/*
 * Checks how a works store's parameters are built, which records give an entry, and that what
 * UnsignedEntry writes is read back. The fixture signs records as the publisher, who owns the
 * store, or as a stranger, whom it must refuse. Records go in through insert or merge_accepted,
 * and the tests then compare the store, which keeps admitted records, with the entries, which
 * leave out the unreadable ones.
 */
#include "orvale/catalog/works.hpp"

#include <gtest/gtest.h>

#include <string>

#include "orvale/catalog/testing/catalog.hpp"
#include "orvale/records/testing.hpp"

namespace orvale::catalog::works {
namespace {

using entry::Listing;
using testing::body_of;
using testing::site_key;
using testing::number_field;
using testing::text_field;
using testing::TestField;

class WorksTest : public ::testing::Test {
 protected:
  identity::keys::SecretKey publisher = testing::secret_key(1);
  identity::keys::SecretKey stranger = testing::secret_key(2);
  // Must stay below publisher: members are initialised in the order they are declared, and this
  // one uses its key.
  StoreParameters params = works_parameters("main", publisher.public_key()).value();

  Record signed_by(const identity::keys::SecretKey& author, std::string_view slot,
                   std::uint64_t time, const Bytes& body) {
    return records::testing::signed_record(author, params, slot, time, as_text(body));
  }
  Record record(std::string_view slot, const Bytes& body, std::uint64_t time = 10) {
    return signed_by(publisher, slot, time, body);
  }
  // The unsigned record of an entry, mined and signed.
  Record published(const UnsignedEntry& e) {
    // Mining comes first because the signature covers the statement of the mined record.
    const UnsignedRecord fields = e.record().value().mined(params);
    return fields.signed_with(params, publisher.sign(records::record::kRecordPurpose,
                                                     fields.statement(params)))
        .value();
  }
  // A hosted body for a title.
  static Bytes hosted_body(std::string_view title) {
    fields::FieldWriter w;
    work::Work::page(site_key(3)).write(w);
    Listing::make(title, std::nullopt)->write(w);
    return w.finish();
  }
};

TEST_F(WorksTest, Parameters) {
  const Bytes name{'w', 'o', 'r', 'k', 's', 0, 'm', 'a', 'i', 'n'};
  EXPECT_EQ(params.name(), name);
  EXPECT_EQ(params.cap(), 1024u);
  EXPECT_EQ(params.default_bits(), 0);
  EXPECT_EQ(params.owner(), publisher.public_key());
  Bytes expected{0x00, 0x01};
  expected.insert(expected.end(), publisher.public_key().bytes().begin(),
                  publisher.public_key().bytes().end());
  expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x04, 0x00, 0x00});
  expected.insert(expected.end(), name.begin(), name.end());
  EXPECT_EQ(params.encode(), expected);
  // "works" and the zero take 6 bytes, so 249 gives a name of 255 bytes and 250 one of 256.
  EXPECT_TRUE(works_parameters(std::string(249, 'a'), publisher.public_key()));
  EXPECT_EQ(works_parameters(std::string(250, 'a'), publisher.public_key()).error().kind,
            StoreError::Kind::Name);
}

TEST_F(WorksTest, RecordsAndTheEntriesTheyGive) {
  struct Case {
    std::string name;
    std::string slot;
    Bytes body;
    bool entry;
  };
  // Each refused case stops read_entry at a different point. "\xff" fails the UTF-8 check before
  // its empty body matters, and " Reef" is refused as a title. "Cut" does not parse as fields,
  // kind 9 fails in Work::read though its title matches, and "NoTitle" is a readable moved work
  // whose listing lacks a title. "Reef 2" reads completely and fails just the comparison with the
  // slot.
  const Case cases[] = {
      {"empty body", "Deep Water", {}, true},
      {"hosted", "Reef", hosted_body("Reef"), true},
      {"title mismatch", "Reef", hosted_body("Reef 2"), false},
      {"blank-led slot, empty body", " Reef", {}, false},
      {"slot not UTF-8", "\xff", {}, false},
      {"field past the end", "Cut", Bytes{1, 9, 0}, false},
      {"bad work", "Bad", body_of({number_field(1, 9), text_field(5, "Bad")}), false},
      {"bad listing", "NoTitle", body_of({number_field(1, 5)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Works works(params);
    // Admission does not depend on the body: the owner's record goes in even when it gives no
    // entry.
    EXPECT_EQ(works.insert(record(c.slot, c.body)), true);
    EXPECT_EQ(works.store().size(), 1u);  // the store keeps every admitted record
    EXPECT_EQ(works.get(c.slot) != nullptr, c.entry);
    EXPECT_EQ(works.entries().size(), c.entry ? 1u : 0u);
  }
  Works works(params);
  ASSERT_TRUE(works.insert(record("Deep Water", {})));
  const Entry* deep = works.get("Deep Water");
  ASSERT_NE(deep, nullptr);
  EXPECT_TRUE(deep->work.is_moved());
  EXPECT_EQ(deep->listing, *Listing::make("Deep Water", std::nullopt));
  EXPECT_EQ(deep->publisher, publisher.public_key());
  EXPECT_EQ(deep->time, 10u);
  // A mismatched title is under neither name.
  ASSERT_TRUE(works.insert(record("Reef", hosted_body("Reef 2"))));
  EXPECT_EQ(works.get("Reef"), nullptr);
  EXPECT_EQ(works.get("Reef 2"), nullptr);
  // Both records stay in the store though one gives no entry. The second insert rebuilt the
  // entries, so deep must not be used from here on.
  EXPECT_EQ(works.store().size(), 2u);
}

TEST_F(WorksTest, MergeAcceptedDropsStrangersAndReportsChange) {
  Works works(params);
  // Properly signed, but by a key that is not the owner's: merge_accepted drops it silently, while
  // insert names the reason.
  const Record foreign = signed_by(stranger, "Reef", 10, hosted_body("Reef"));
  EXPECT_FALSE(works.merge_accepted(std::vector{foreign}));
  EXPECT_EQ(works.store().size(), 0u);
  EXPECT_EQ(works.insert(foreign).error().kind, StoreError::Kind::NotTheOwner);

  const std::vector<Record> fetched{record("Reef", hosted_body("Reef")), foreign,
                                    record("Deep Water", {})};
  EXPECT_TRUE(works.merge_accepted(fetched));
  EXPECT_EQ(works.entries().size(), 2u);
  // Kept to show that the repeated merge does not rebuild. refresh() fills a new map while the old
  // one still exists, so a rebuilt entry would have another address.
  const Entry* reef = works.get("Reef");
  EXPECT_FALSE(works.merge_accepted(fetched));
  EXPECT_EQ(works.get("Reef"), reef);  // the entries were left as they were
  EXPECT_EQ(works.entries().size(), 2u);

  // A later record replaces its entry.
  EXPECT_TRUE(works.merge_accepted(std::vector{record("Reef", {}, 11)}));
  EXPECT_TRUE(works.get("Reef")->work.is_moved());

  // The state decodes into the same entries.
  const auto decoded = Works::decode(params, works.store().encode());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->entries(), works.entries());
  Bytes bad = works.store().encode();
  // One flipped bit in the last byte breaks a signature, and decode must pass the store's error on
  // instead of giving partial entries.
  bad.back() ^= 1;
  EXPECT_EQ(Works::decode(params, bad).error().kind, StoreError::Kind::BadSignature);
}

TEST_F(WorksTest, ThreeBodyFormsReadBack) {
  const auto me = publisher.public_key();
  const Listing full = testing::full_listing("Reef", testing::key(9));
  const auto successor = *link::WorkRef::make(me, "Reef 2");
  const auto predecessor = *link::WorkRef::make(me, "Reef 0");

  // Hosted: the work's and the whole listing's fields.
  const UnsignedEntry hosted{full, *work::Work::bundle(site_key(4), work::Media::Image, "a.png"),
                             me, 20};
  // Moved with a successor: field 1 = 5 and the moved listing only.
  const UnsignedEntry pointing{full.with_moved_from(predecessor).with_moved_to(successor),
                               work::Work::moved(), me, 21};
  // Moved without a successor: an empty body.
  const Listing bare = *Listing::make("Gone", std::nullopt);
  // The predecessor is set on purpose: an empty body cannot carry it, so the entry read back below
  // equals bare.
  const UnsignedEntry withdrawn{bare.with_moved_from(predecessor), work::Work::moved(), me, 22};

  EXPECT_TRUE(withdrawn.record()->body().empty());
  EXPECT_EQ(withdrawn.record()->slot(), to_bytes("Gone"));
  // Of the full listing just the title and the two references remain; its other fields are not
  // written for a moved work.
  EXPECT_EQ(pointing.record()->body(),
            body_of({number_field(1, 5), text_field(5, "Reef"),
                     text_field(16, std::string(as_text(predecessor.encode()))),
                     text_field(17, std::string(as_text(successor.encode())))}));

  Works works(params);
  EXPECT_TRUE(works.merge_accepted(std::vector{published(hosted)}));
  const Entry* h = works.get("Reef");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->work, hosted.work);
  EXPECT_EQ(h->listing, full);
  EXPECT_EQ(h->time, 20u);

  // A fresh store, because hosted and pointing share the slot "Reef"; here the entry can come from
  // the moved record alone.
  Works moved(params);
  EXPECT_TRUE(moved.merge_accepted(std::vector{published(pointing), published(withdrawn)}));
  const Entry* p = moved.get("Reef");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->work.is_moved());
  EXPECT_EQ(p->listing, Listing::make("Reef", std::nullopt)
                            ->with_moved_from(predecessor)
                            .with_moved_to(successor));
  const Entry* w = moved.get("Gone");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->work.is_moved());
  EXPECT_EQ(w->listing, bare);
  EXPECT_EQ(w->time, 22u);
  EXPECT_EQ(w->publisher, me);
}

}  // namespace
}  // namespace orvale::catalog::works
