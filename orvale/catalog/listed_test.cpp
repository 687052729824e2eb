/*
 * Tests the slot layout, slot names, successor listings and site addresses of entries, and also
 * the successor chains, kinds and filters that work on entries. The two helpers build small
 * listings and entries with a fixed publisher and time, so a test names just the work, title or
 * tags it is about. Table tests name their cases and pass the name to SCOPED_TRACE, so a failure
 * inside the loop shows which case it was.
 */
#include "orvale/catalog/listed.hpp"

#include <gtest/gtest.h>

#include <string>

#include "orvale/catalog/kind.hpp"
#include "orvale/catalog/testing/catalog.hpp"
#include "orvale/encoding/base58.hpp"
#include "orvale/encoding/blake3.hpp"

namespace orvale::catalog::listed {
namespace {

using entry::Tag;
using kind::WorkKind;
using link::ChainEnd;
using link::WorkLinks;
using testing::site_key;

Listing listing(std::string_view title, std::initializer_list<std::string_view> tags = {}) {
  std::set<Tag> set;
  // The tag texts must be valid, since the result is dereferenced unchecked.
  for (auto t : tags) set.insert(*Tag::from_str(t));
  return Listing::make(title, std::nullopt)->with_tags(set).value();
}

// The tests pass web and moved works here too, so the entry has a hosted key only if the given
// work has one.
Entry hosted(Work work, Listing l = listing("Reef")) {
  return Entry{std::move(l), std::move(work), testing::key(1), 100};
}

TEST(Entry, GameSlotLayout) {
  // The shortest and longest titles and one between: 1, 3 and 120 bytes give slots of 34, 36 and
  // 153 bytes, from 32 key bytes, one length byte and the title.
  for (const std::size_t n : {1u, 3u, 120u}) {
    SCOPED_TRACE(n);
    const std::string title(n, 'R');
    const Entry e = hosted(Work::moved(), listing(title));
    const Bytes slot = e.slot_bytes();
    ASSERT_EQ(slot.size(), 33 + n);
    EXPECT_TRUE(std::equal(slot.begin(), slot.begin() + 32, e.publisher.bytes().begin()));
    EXPECT_EQ(slot[32], n);
    EXPECT_EQ(as_text(ByteView(slot).subspan(33)), title);
  }
}

TEST(SlotName, RoundTripAndLengths) {
  const Entry e = hosted(Work::moved());
  const SlotName name = e.slot_name();
  const auto digest = encoding::blake3::hash(e.slot_bytes());
  EXPECT_TRUE(std::equal(name.bytes.begin(), name.bytes.end(), digest.begin()));
  EXPECT_EQ(name.to_string(), encoding::base58::encode(ByteView(digest).first(16)));
  EXPECT_EQ(SlotName::from_str(name.to_string()), name);

  // Edge cases for the text length: sixteen zero bytes encode to 16 characters, sixteen 0xff bytes
  // to 22, and a zero byte before fifteen 0xff bytes to 1 + 21 = 22, so none may hit the limit.
  const Bytes zeros(16, 0), ones(16, 0xff);
  const Bytes lead_zero = [] {
    Bytes b(16, 0xff);
    b[0] = 0;
    return b;
  }();
  for (const Bytes& b : {zeros, ones, lead_zero}) {
    const std::string text = encoding::base58::encode(b);
    SCOPED_TRACE(text);
    ASSERT_LE(text.size(), 22u);
    ASSERT_TRUE(SlotName::from_str(text));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), SlotName::from_str(text)->bytes.begin()));
  }
  // The two sizes fail at different checks: 15 bytes of 0x42 make 21 characters and are refused
  // for their size after decoding, while 17 bytes make 23 characters and are refused before it.
  for (const std::size_t n : {15u, 17u}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(SlotName::from_str(encoding::base58::encode(Bytes(n, 0x42))));
  }
  // The Base58 alphabet leaves out these four characters.
  EXPECT_FALSE(SlotName::from_str("0OIl"));
  EXPECT_FALSE(SlotName::from_str(""));
  EXPECT_FALSE(SlotName::from_str(std::string(23, '1')));  // refused before decoding
  EXPECT_FALSE(SlotName::from_str(std::string(100000, 'z')));
}

TEST(WorkLinks, Chains) {
  std::vector<link::WorkRef> line;
  for (int i = 0; i < 20; ++i)
    line.push_back(*link::WorkRef::make(testing::key(1), "Work " + std::to_string(i)));
  // Links the first n works in a row, so n works have n - 1 links. Written as i + 1 < n, the loop
  // also holds for n of 0, where n - 1 would wrap round.
  const auto linked = [&](std::size_t n) {
    WorkLinks links;
    for (std::size_t i = 0; i + 1 < n; ++i) links.successors.emplace(line[i], line[i + 1]);
    return links;
  };
  // works is how many refs from the start of line the chain must hold, and latest is the index in
  // line of its last work.
  struct Case {
    std::string name;
    WorkLinks links;
    std::size_t works;
    std::size_t latest;
    ChainEnd end;
  };
  WorkLinks loop;
  loop.successors.emplace(line[0], line[1]);
  loop.successors.emplace(line[1], line[0]);
  WorkLinks self;
  self.successors.emplace(line[0], line[0]);
  // A chain holds at most 17 works, the start and 16 successors. Seventeen linked works therefore
  // end Open, and an eighteenth makes the end TooLong while works and latest stay the same.
  const Case cases[] = {
      {"no successor", WorkLinks{}, 1, 0, ChainEnd::Open},
      {"A to B to A", loop, 2, 1, ChainEnd::Loop},
      {"itself", self, 1, 0, ChainEnd::Loop},
      {"line of 17", linked(17), 17, 16, ChainEnd::Open},
      {"line of 18", linked(18), 17, 16, ChainEnd::TooLong},
      {"line of 20", linked(20), 17, 16, ChainEnd::TooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chain = c.links.chain(line[0]);
    // For a loop the expected list names each work once: A to B to A gives A and B, without the
    // second A.
    EXPECT_EQ(chain.works, std::vector(line.begin(), line.begin() + static_cast<long>(c.works)));
    EXPECT_EQ(chain.latest, line[c.latest]);
    EXPECT_EQ(chain.end, c.end);
  }
  WorkLinks two = linked(2);
  // origins runs the other way from successors: the newer work is the key and the older one the
  // value.
  two.origins.emplace(line[1], line[0]);
  EXPECT_EQ(two.successor(line[0]), line[1]);
  EXPECT_EQ(two.successor(line[1]), std::nullopt);
  EXPECT_EQ(two.origin(line[1]), line[0]);
  const Entry first = Entry{listing("Work 0"), Work::moved(), testing::key(1), 1};
  const Entry second = Entry{listing("Work 1"), Work::moved(), testing::key(1), 1};
  // Both entries are moved, yet only "Work 0" has a successor in the links: the links decide, not
  // the work.
  EXPECT_TRUE(two.supersedes(first));
  EXPECT_FALSE(two.supersedes(second));
}

TEST(WorkKind, OfEntries) {
  const Work page = Work::page(site_key(1));
  struct Case {
    std::string name;
    Entry entry;
    WorkKind expected;
  };
  // For a page the tag must match exactly: "tool" and "app" make it a tool, also beside other
  // tags, while "tools" leaves it among the games. Web and moved entries both count as pages.
  const Case cases[] = {
      {"page", hosted(page), WorkKind::Games},
      {"page tagged tool", hosted(page, listing("Reef", {"tool"})), WorkKind::Tools},
      {"page tagged app", hosted(page, listing("Reef", {"x", "app"})), WorkKind::Tools},
      {"page tagged tools", hosted(page, listing("Reef", {"tools"})), WorkKind::Games},
      {"image", hosted(*Work::bundle(site_key(1), work::Media::Image, "a.png")), WorkKind::Pictures},
      {"audio", hosted(*Work::bundle(site_key(1), work::Media::Audio, "a.ogg")), WorkKind::Songs},
      {"video", hosted(*Work::bundle(site_key(1), work::Media::Video, "a.mp4")), WorkKind::Videos},
      {"web", hosted(Work::web(*work::WebAddress::from_str("https://a"))), WorkKind::Pages},
      {"moved", hosted(Work::moved()), WorkKind::Pages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kind::kind_of(c.entry), c.expected);
  }
}

TEST(WorkKind, Texts) {
  for (const WorkKind k : {WorkKind::Games, WorkKind::Tools, WorkKind::Pictures, WorkKind::Songs,
                           WorkKind::Videos, WorkKind::Pages}) {
    SCOPED_TRACE(kind::to_string(k));
    EXPECT_EQ(kind::kind_from_str(kind::to_string(k)), k);
  }
  EXPECT_EQ(kind::to_string(WorkKind::Songs), "songs");
  // Kind names match exactly: neither a capital letter nor a leading space is accepted.
  EXPECT_EQ(kind::kind_from_str("Songs").error(),
            "\"Songs\" is not a kind of work; use games, tools, pictures, songs, videos or pages");
  EXPECT_FALSE(kind::kind_from_str(" songs"));
}

TEST(WorkFilter, Allows) {
  const Entry dark = hosted(Work::page(site_key(1)), listing("Reef", {"dark", "sea"}));
  const Entry light = hosted(Work::page(site_key(1)), listing("Reef", {"light"}));
  const Entry untagged = hosted(Work::page(site_key(1)));
  const Entry moved = hosted(Work::moved(), listing("Reef", {"light"}));
  // entry is a reference, so the entries above must be named locals that outlive the cases. In the
  // filters the first braces hold hidden kinds, the second hidden tags.
  struct Case {
    std::string name;
    kind::WorkFilter filter;
    const Entry& entry;
    bool allowed;
  };
  const Case cases[] = {
      {"nothing hidden", {}, dark, true},
      {"hidden tag", {{}, {"dark"}}, dark, false},
      {"other tags", {{}, {"dark"}}, light, true},
      {"untagged", {{}, {"dark"}}, untagged, true},
      {"pages hide moved entries", {{WorkKind::Pages}, {}}, moved, false},
      {"pages keep games", {{WorkKind::Pages}, {}}, light, true},
      {"games hidden", {{WorkKind::Games}, {}}, untagged, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.filter.allows(c.entry), c.allowed);
  }
}

TEST(Entry, CopyListingForASuccessor) {
  const auto other = testing::key(9);
  // Every value is set, so one that copy_listing loses would show. This entry already has a
  // moved_from, "Old Reef", which the copy must replace with "Reef".
  const Entry old{testing::full_listing("Reef", other), Work::page(site_key(1)), testing::key(1), 5};
  const auto copy = old.copy_listing("Reef 2");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->title(), "Reef 2");
  EXPECT_EQ(copy->support(), std::nullopt);
  EXPECT_EQ(copy->moved_to(), std::nullopt);
  EXPECT_EQ(copy->moved_from(), link::WorkRef::make(testing::key(1), "Reef"));
  EXPECT_EQ(copy->aspect(), old.listing.aspect());
  EXPECT_EQ(copy->cover(), old.listing.cover());
  EXPECT_EQ(copy->lobby_store(), old.listing.lobby_store());
  EXPECT_EQ(copy->tags(), old.listing.tags());
  EXPECT_EQ(copy->description(), old.listing.description());
  EXPECT_TRUE(copy->flag_12());
  EXPECT_TRUE(copy->flag_13());
  EXPECT_EQ(old.copy_listing(" Reef 2").error().message(),
            "\" Reef 2\" starts or ends with whitespace");

  const auto next = *link::WorkRef::make(testing::key(1), "Reef 2");
  const Entry away = old.moved_away(next, 9);
  EXPECT_TRUE(away.work.is_moved());
  EXPECT_EQ(away.listing.moved_to(), next);
  EXPECT_EQ(away.time, 9u);
  const Entry pointing = old.pointing_to(next, 9);
  EXPECT_EQ(pointing.work, old.work);
  EXPECT_EQ(pointing.listing.moved_to(), next);
  EXPECT_EQ(pointing.listing.moved_from(), old.listing.moved_from());
  EXPECT_EQ(link::WorkRef::of(old), link::WorkRef::make(testing::key(1), "Reef"));
}

TEST(Entry, Sites) {
  const SiteCodes codes = SiteCodes::defaults();
  const auto publisher = testing::key(1);
  const auto addresses = codes.addresses(publisher, "Reef");
  const GameKey stranger{site_key(0xAB)};
  // A hosted work under the earlier code's address.
  const Entry named = hosted(Work::page(addresses[1].bytes));
  // One match brings the whole list, so site gives addresses[0] although the work is stored under
  // addresses[1].
  EXPECT_EQ(named.sites(codes), addresses);
  EXPECT_EQ(named.site(codes), addresses[0]);
  EXPECT_TRUE(named.holds_site(codes, addresses[0]));
  EXPECT_FALSE(named.holds_site(codes, stranger));
  // A hosted work under a key the codes do not name: the key alone.
  const Entry own_key = hosted(Work::page(stranger.bytes));
  EXPECT_EQ(own_key.sites(codes), std::vector{stranger});
  EXPECT_TRUE(own_key.holds_site(codes, stranger));
  EXPECT_FALSE(own_key.holds_site(codes, addresses[0]));
  // Web and moved works have no sites.
  for (const Entry& e : {hosted(Work::web(*work::WebAddress::from_str("https://a"))), hosted(Work::moved())}) {
    EXPECT_TRUE(e.sites(codes).empty());
    EXPECT_EQ(e.site(codes), std::nullopt);
    EXPECT_FALSE(e.holds_site(codes, stranger));
    EXPECT_FALSE(e.holds_site(codes, addresses[0]));
  }
}

}  // namespace
}  // namespace orvale::catalog::listed
