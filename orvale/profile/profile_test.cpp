/*
 * Checks the own store's parameters and the profile code from single rules up to whole stores.
 * Most tests run tables of named cases and compare error messages as text, which pins the kind of
 * the error, its numbers and the order of the checks at once. The record tests compare bodies byte
 * for byte and decode them again, including bodies the writer would not produce. The store tests
 * sign records with derived test keys, so no stored key material is needed.
 */
#include "orvale/profile/profile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvale/fields/fields.hpp"
#include "orvale/profile/own_store.hpp"
#include "orvale/profile/theme_record.hpp"
#include "orvale/records/store.hpp"
#include "orvale/records/testing.hpp"

namespace orvale::profile {
namespace {

using records::testing::secret_key;
using theme::Color;
using theme::Theme;

// The tests rely on the same number giving the same key, since they derive a key again instead of
// keeping it.
PublicKey key(std::uint8_t n) { return secret_key(n).public_key(); }

// Distinct keys for counts above 255.
PublicKey many_key(int n) {
  identity::keys::Seed seed;
  seed.fill(static_cast<std::uint8_t>(n));
  // Separates numbers that share a low byte: 0 and 256 both fill the seed with 0, but this byte is
  // 0 for one and 1 for the other.
  seed[0] = static_cast<std::uint8_t>(n >> 8);
  seed[1] = 0xA5;
  return identity::keys::SecretKey::from_seed(seed).public_key();
}

// value() throws if the name is refused, so this suits valid names only.
ProfileContent named(std::string_view name) { return ProfileContent::make(name, "", {}, {}).value(); }

// Turns success and refusal into one string, so a single table column can expect either.
std::string message(const std::expected<ProfileContent, ProfileError>& result) {
  return result ? "ok" : result.error().message();
}

// The author and the time are arbitrary: they belong to the record and do not enter its body.
Bytes body_of(const ProfileContent& content) {
  return content.record(key(1), 1700000000).value().body();
}

TEST(OwnStore, Parameters) {
  const PublicKey person = key(1);
  const Bytes encoded = own_store(person).value().encode();
  // The expected encoding is two leading bytes, the 32 key bytes and the nine bytes listed below:
  // 2 + 32 + 9 = 43.
  Bytes expected = {0x00, 0x01};
  expected.insert(expected.end(), person.bytes().begin(), person.bytes().end());
  // The letters are converted with int{} because the loop deduces one element type from the list,
  // and mixing int and char would not compile.
  for (const int b : {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, int{'o'}, int{'w'}, int{'n'}})
    expected.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(encoded, expected);
  EXPECT_EQ(encoded.size(), 43u);
  EXPECT_EQ(own_store(person).value().encode(), encoded);
  // The owner's key is part of the encoding, so another person's store has other parameters.
  EXPECT_NE(own_store(key(2)).value().encode(), encoded);
}

TEST(OwnStore, OnlyTheOwnerWritesAndSlotsLiveSideBySide) {
  const auto owner = secret_key(1);
  const auto params = own_store(owner.public_key()).value();
  records::Store store(params);
  // Signed by hand to cover the path a caller takes: build the unsigned record, sign its statement
  // for these parameters, then attach the signature.
  const auto profile_record = named("Ada").record(owner.public_key(), 10).value();
  const auto signature =
      owner.sign(records::record::kRecordPurpose, profile_record.statement(params));
  const records::Record profile = profile_record.signed_with(params, signature).value();
  // The escape \x03 ends before the g, which is not a hex digit, so it gives one byte followed by
  // "game".
  const records::Record unlock =
      records::testing::signed_record(owner, params, "unlock:\x03gamefirst-fish", 11, "\x01\x01\x01");
  ASSERT_TRUE(store.merge(std::vector<records::Record>{profile, unlock}).value());
  // Both records have the same author and differ in slot, so neither replaces the other.
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(Profile::of(store)->content.name(), "Ada");

  // Signed with the stranger's own key and later than the owner's record, so the refusal rests on
  // who the author is.
  const records::Record stranger =
      records::testing::signed_record(secret_key(2), params, "profile", 12);
  const auto refused = store.insert(stranger);
  // Must stop the test on success, because calling error() on a result that holds a value is
  // undefined.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the store takes records of its owner only");
}

TEST(ProfileContentChecks, NewAndBuilders) {
  KeySet many;
  // Gives 129 distinct keys, one more than a profile may block.
  for (int i = 1; i <= 129; ++i) many.insert(key(static_cast<std::uint8_t>(i)));
  KeySet block_129 = many;
  struct Case {
    std::string name;
    std::expected<ProfileContent, ProfileError> result;
    std::string expected;
  };
  // The results are computed while the table is built; the loop below only compares messages. The
  // limits are tested on both sides, 60 and 61 bytes for the name and 2048 and 2049 for the about
  // text. The no-break space shows that trimming covers more than ASCII blanks, and the name of 62
  // bytes with a leading space shows that length is judged first.
  const Case cases[] = {
      {"name of 60 bytes", ProfileContent::make(std::string(60, 'n'), "", {}, {}), "ok"},
      {"empty name", ProfileContent::make("", "", {}, {}), "the name is empty"},
      {"name of 61 bytes", ProfileContent::make(std::string(61, 'n'), "", {}, {}),
       "the name has 61 bytes, at most 60 are allowed"},
      {"leading space", ProfileContent::make(" Ada", "", {}, {}),
       "the name \" Ada\" starts or ends with whitespace or holds a control character"},
      {"tab inside", ProfileContent::make("A\tda", "", {}, {}),
       "the name \"A\\tda\" starts or ends with whitespace or holds a control character"},
      {"no-break space at the end", ProfileContent::make("Ada\u00a0", "", {}, {}),
       "the name \"Ada\u00a0\" starts or ends with whitespace or holds a control character"},
      {"about of 2048 bytes with line breaks",
       ProfileContent::make("Ada", std::string(2046, 'a') + "\n\n", {}, {}), "ok"},
      {"about of 2049 bytes", ProfileContent::make("Ada", std::string(2049, 'a'), {}, {}),
       "the text has 2049 bytes, at most 2048 are allowed"},
      {"129 blocked", ProfileContent::make("Ada", "", {}, block_129),
       "a profile blocks at most 128 others, this one 129"},
      {"a long name is reported before its blanks",
       ProfileContent::make(" " + std::string(61, 'n'), "", {}, {}),
       "the name has 62 bytes, at most 60 are allowed"},
      {"name and about again through the builder",
       named("Ada").with_name_and_about("Bea", std::string(2049, 'x')),
       "the text has 2049 bytes, at most 2048 are allowed"},
      {"bad avatar", named("Ada").with_avatar("me.bmp"),
       "\"me.bmp\" is not the file name of a PNG, JPEG, WebP, GIF or AVIF picture"},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure, which would otherwise point at the same line for every
    // case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message(c.result), c.expected);
  }
  // Renaming must carry the avatar over, although the new name passes through make, which knows
  // nothing of avatars.
  const ProfileContent renamed =
      named("Ada").with_avatar("me.png").value().with_name_and_about("Bea", "hi").value();
  EXPECT_EQ(renamed.name(), "Bea");
  EXPECT_EQ(renamed.avatar(), "me.png");
}

TEST(ProfileContentChecks, Fields) {
  struct Case {
    std::string name;
    std::string key;
    std::string value;
    std::string expected;
  };
  // The last case breaks two rules at once, with 601 bytes ending in a control character, and pins
  // that the control character is reported.
  const Case cases[] = {
      {"letters digits dot hyphen", "web-site.2", "https://x", "ok"},
      {"upper case key", "Web", "x",
       "\"Web\" is not a field key: use 1 to 32 lowercase letters, digits, - or ."},
      {"underscore", "a_b", "x",
       "\"a_b\" is not a field key: use 1 to 32 lowercase letters, digits, - or ."},
      {"empty key", "", "x", "\"\" is not a field key: use 1 to 32 lowercase letters, digits, - or ."},
      {"key of 33 bytes", std::string(33, 'k'), "x",
       "\"" + std::string(33, 'k') +
           "\" is not a field key: use 1 to 32 lowercase letters, digits, - or ."},
      {"value of 512 bytes", "k", std::string(512, 'v'), "ok"},
      {"value of 513 bytes", "k", std::string(513, 'v'),
       "the value of field \"k\" has 513 bytes, at most 512 are allowed"},
      {"empty value", "k", "", "the value of field \"k\" is empty or holds a control character"},
      {"too long and a control character", "k", std::string(600, 'v') + "\x7f",
       "the value of field \"k\" is empty or holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto field = ProfileField::make(c.key, c.value);
    EXPECT_EQ(field ? "ok" : field.error().message(), c.expected);
  }

  ProfileContent content = named("Ada");
  for (const char* k : {"a", "b", "c"}) content = content.with_field(k, "1").value();
  // Sets a key that already exists: the list must stay at three entries with b still at index 1.
  content = content.with_field("b", "2").value();
  ASSERT_EQ(content.fields().size(), 3u);
  EXPECT_EQ(content.fields()[1].key(), "b");
  EXPECT_EQ(content.field("b"), "2");
  // Removing a key that is not there is no error and gives equal content.
  EXPECT_EQ(content.with_field("zz", std::nullopt).value(), content);
  const ProfileContent removed = content.with_field("a", std::nullopt).value();
  EXPECT_EQ(removed.fields()[0].key(), "b");
  // The key is checked before the list is searched, so even a removal refuses an upper case key.
  EXPECT_EQ(message(content.with_field("B", std::nullopt)),
            "\"B\" is not a field key: use 1 to 32 lowercase letters, digits, - or .");

  ProfileContent full = named("Ada");
  // Fills the list to exactly 32 entries, so the next new key makes 33.
  for (int i = 0; i < 32; ++i) full = full.with_field("f" + std::to_string(i), "v").value();
  EXPECT_EQ(message(full.with_field("new", "v")), "a profile has at most 32 fields, this one 33");
  const auto a = ProfileField::make("a", "1").value();
  // The first and third entries share a key. They are not neighbours, so comparing adjacent
  // entries alone would miss them.
  EXPECT_EQ(message(named("Ada").with_fields({a, ProfileField::make("b", "2").value(), a})),
            "the field \"a\" appears twice");
}

TEST(ProfileContentChecks, Relations) {
  const PublicKey k = key(9);
  // Following must also put the key into the trusted set.
  ProfileContent content = named("Ada").with_relation(k, Relation::Followed).value();
  EXPECT_EQ(content.relation(k), Relation::Followed);
  EXPECT_TRUE(content.trusted().contains(k));
  // A change from Followed to Blocked has to clear two sets. A leftover in trusted would not show
  // in relation(), which looks at blocked first, so the set itself is checked too.
  content = content.with_relation(k, Relation::Blocked).value();
  EXPECT_EQ(content.relation(k), Relation::Blocked);
  EXPECT_FALSE(content.trusted().contains(k));
  content = content.with_relation(k, Relation::None).value();
  EXPECT_EQ(content.relation(k), Relation::None);
  EXPECT_TRUE(content.trusted().empty() && content.blocked().empty() && content.followed().empty() &&
              content.ignored().empty());

  KeySet trusted;
  // Uses many_key because 256 does not fit the one-byte number that key() takes.
  for (int i = 1; i <= 256; ++i) trusted.insert(many_key(i));
  ASSERT_EQ(trusted.size(), 256u);
  const ProfileContent full = ProfileContent::make("Ada", "", trusted, {}).value();
  // key(0) is not among the 256: following it needs room in the trusted set.
  EXPECT_EQ(message(full.with_relation(key(0), Relation::Followed)),
            "a profile trusts at most 256 others, this one 257");
  // The ignored set has its own limit, so the key refused above fits here even though the trusted
  // set is full.
  EXPECT_EQ(message(full.with_relation(key(0), Relation::Ignored)), "ok");
}

TEST(ProfileRecord, BodiesByteForByte) {
  // A name alone is one field.
  EXPECT_EQ(body_of(named("Ada")), (Bytes{0x01, 0x03, 'A', 'd', 'a'}));

  // Each key gets a different relation, so a body that mixed up two tags would not match.
  const PublicKey a = key(3);
  const PublicKey b = key(4);
  const PublicKey c = key(5);
  const ProfileContent content = named("Ada")
                                     .with_name_and_about("Ada", "hi")
                                     .value()
                                     .with_relation(a, Relation::Followed)
                                     .value()
                                     .with_relation(b, Relation::Blocked)
                                     .value()
                                     .with_relation(c, Relation::Ignored)
                                     .value()
                                     .with_avatar("me.png")
                                     .value()
                                     .with_field("x", "y")
                                     .value()
                                     .with_theme(Theme{}.with_accent(Color{1, 2, 3}));
  // Written out by hand in the order that record() uses: tag 6 before tag 5, and the followed key
  // under both 3 and 9.
  fields::FieldWriter expected;
  expected.text(1, "Ada").text(2, "hi").bytes(3, a.bytes()).bytes(4, b.bytes()).bytes(6, c.bytes());
  expected.text(5, "me.png");
  expected.bytes(7, fields::FieldWriter().text(1, "x").text(2, "y").finish());
  expected.bytes(8, fields::FieldWriter().text(1, "#010203").finish());
  expected.bytes(9, a.bytes());
  const auto record = content.record(key(1), 42).value();
  EXPECT_EQ(record.body(), expected.finish());
  EXPECT_EQ(record.slot(), to_bytes("profile"));
  EXPECT_EQ(record.time(), 42u);
  // The round trip must restore the whole content, including the followed set and the theme.
  EXPECT_EQ(ProfileContent::decode(record.body()).value(), content);

  // Too big a body is the store's refusal.
  const ProfileContent huge = named("Ada").with_theme(
      Theme{}.with_stored_css(std::string(theme::kMaxStoredCss, 'a')).with_banner("b.png").value());
  // No limit of the profile itself is broken here; only the sum is too large. Keys take 640 * 32 =
  // 20480 bytes, field values 32 * 512 = 16384 and the about text 2048, together 38912. The
  // stylesheet carries the body past 65536.
  KeySet trusted;
  KeySet blocked;
  for (int i = 0; i < 256; ++i) trusted.insert(many_key(i));
  for (int i = 256; i < 384; ++i) blocked.insert(many_key(i));
  ProfileContent bigger = ProfileContent::make("Ada", std::string(2048, 'a'), trusted, blocked)
                              .value()
                              .with_theme(huge.theme());
  // Ignored keys are added one at a time because make takes only the trusted and blocked sets.
  for (int i = 384; i < 640; ++i) bigger = bigger.with_relation(many_key(i), Relation::Ignored).value();
  for (int i = 0; i < 32; ++i)
    bigger = bigger.with_field("f" + std::to_string(i), std::string(512, 'v')).value();
  const auto too_big = bigger.record(key(1), 1);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message(), "a body has at most 65536 bytes");
}

TEST(ProfileRecord, EmptyLookingThemesAreWrittenAsEmptyBodies) {
  // Tiling alone or a work reference alone is not the default theme, but
  // neither is stored: the record holds 08 00 and reads back as default.
  const Theme tiled = Theme{}.with_tiling(theme::Tiling::Tiled);
  const Theme used = Theme{}.with_uses("orvale://p/w").value();
  for (const Theme& t : {tiled, used}) {
    // Guards the premise: record() leaves out tag 8 for an empty theme, so only a theme that
    // counts as non-empty reaches the case tested here.
    ASSERT_FALSE(t.is_empty());
    const Bytes body = body_of(named("A").with_theme(t));
    // One name field with tag 1, length 1 and the letter, then tag 8 with length 0.
    EXPECT_EQ(body, (Bytes{0x01, 0x01, 'A', 0x08, 0x00}));
    EXPECT_TRUE(ProfileContent::decode(body).value().theme().is_empty());
  }
  // Tiling without a background picture is not written either.
  EXPECT_TRUE(theme_record::encode(tiled).empty());
}

TEST(ProfileRecord, Decoding) {
  const PublicKey third = key(3);
  const Bytes k3(third.bytes().begin(), third.bytes().end());
  // Builds the nested body of one profile field, with the key under tag 1 and the value under tag
  // 2, without the checks of ProfileField::make.
  const auto entry = [](std::string_view k, std::string_view v) {
    return fields::FieldWriter().text(1, k).text(2, v).finish();
  };
  struct Case {
    std::string name;
    Bytes body;
    std::string expected;  // "ok" or the error
  };
  // The byte 0xff does not occur in UTF-8, so the field is complete but its text is malformed.
  Bytes bad_name = {0x01, 0x01, 0xff};
  // The broken body announces five bytes and holds one. In the last case both entries are dropped
  // for different reasons: the first has an upper case key, the second is a tag without a length.
  // The avatar case stands for the strict side, where a bad value refuses the whole profile.
  const Case cases[] = {
      {"broken body", {0x01, 0x05, 'A'}, "the body ends in the middle of a field"},
      {"no name", fields::FieldWriter().text(2, "hi").finish(), "the body lacks field 1"},
      {"name not UTF-8", bad_name, "field 1 is malformed"},
      {"trusted key of 31 bytes",
       fields::FieldWriter().text(1, "A").bytes(3, Bytes(31, 1)).finish(),
       "a trusted, followed, ignored or blocked key is not a valid public key"},
      {"bad name after reading", fields::FieldWriter().text(1, " A").finish(),
       "the name \" A\" starts or ends with whitespace or holds a control character"},
      {"bad avatar read last",
       fields::FieldWriter().text(1, "A").text(5, "x.exe").finish(),
       "\"x.exe\" is not the file name of a PNG, JPEG, WebP, GIF or AVIF picture"},
      {"unknown tags ignored", fields::FieldWriter().text(1, "A").text(99, "?").finish(), "ok"},
      {"a bad field entry is dropped",
       fields::FieldWriter().text(1, "A").bytes(7, entry("Bad", "v")).bytes(7, Bytes{0x01}).finish(),
       "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message(ProfileContent::decode(c.body)), c.expected);
  }

  // Followed only under tag 9: followed and trusted, written under both.
  const Bytes followed_only = fields::FieldWriter().text(1, "A").bytes(9, k3).finish();
  const ProfileContent read = ProfileContent::decode(followed_only).value();
  EXPECT_EQ(read.relation(key(3)), Relation::Followed);
  EXPECT_TRUE(read.trusted().contains(key(3)));
  // Writing adds the key under tag 3, so this body is longer than the one that was read. Decoding
  // and writing again does not always give the same bytes.
  EXPECT_EQ(body_of(read), fields::FieldWriter().text(1, "A").bytes(3, k3).bytes(9, k3).finish());

  // Blocked and trusted at once reads as blocked.
  const Bytes both = fields::FieldWriter().text(1, "A").bytes(3, k3).bytes(4, k3).finish();
  // Decoding keeps the key in both sets; relation() settles the conflict by looking at blocked
  // first.
  EXPECT_EQ(ProfileContent::decode(both).value().relation(key(3)), Relation::Blocked);

  // Fields: the first of a key stays, at most 32 are kept.
  fields::FieldWriter many;
  many.text(1, "A").bytes(7, entry("a", "first")).bytes(7, entry("a", "second"));
  // Together with the two entries for a this makes 42. The second a is dropped, so a and k0 to k30
  // fill the 32 places and k31 to k39 are left out.
  for (int i = 0; i < 40; ++i) many.bytes(7, entry("k" + std::to_string(i), "v"));
  const ProfileContent fields_read = ProfileContent::decode(many.finish()).value();
  ASSERT_EQ(fields_read.fields().size(), 32u);
  EXPECT_EQ(fields_read.field("a"), "first");
  EXPECT_EQ(fields_read.fields().back().key(), "k30");

  // Only the first tag-8 field counts, and an unreadable one is the default.
  const Bytes theme_a = fields::FieldWriter().text(1, "#010203").finish();
  // The first theme is a lone tag without a length and cannot be read. The valid one after it must
  // not be used in its place.
  const Bytes two_themes =
      fields::FieldWriter().text(1, "A").bytes(8, Bytes{0x05}).bytes(8, theme_a).finish();
  EXPECT_TRUE(ProfileContent::decode(two_themes).value().theme().is_empty());
}

TEST(ProfileRecord, ThemeRecordsRoundTripAndReadLeniently) {
  // Sets each part that a theme record stores, with the tiling different from the default Cover,
  // so a part lost on the way shows up in the comparison.
  const Theme full = Theme{}
                         .with_accent(Color{1, 2, 3})
                         .with_background(Color{250, 250, 250})
                         .with_card(Color{255, 255, 255})
                         .with_text(Color{0, 0, 0})
                         .with_font(theme::Font::Rounded)
                         .with_banner("b.png")
                         .value()
                         .with_background_picture("bg.jpg")
                         .value()
                         .with_tiling(theme::Tiling::Tiled)
                         .with_sections(theme::Sections{theme::Section::About, theme::Section::Works,
                                                        theme::Section::Activity,
                                                        theme::Section::Trophies})
                         .value()
                         .with_stored_css("a { color: red }");
  EXPECT_EQ(theme_record::decode(theme_record::encode(full)), full);
  // The tiling field follows the picture.
  const Bytes encoded = theme_record::encode(full);
  const auto parsed = fields::Fields::read(encoded).value();
  // Four colours, font, banner, background picture, tiling, sections and stylesheet make ten
  // entries, which puts the tiling at index 7. The count is asserted first so that the index below
  // exists.
  ASSERT_EQ(parsed.entries().size(), 10u);
  EXPECT_EQ(parsed.entries()[7].tag, 8u);

  struct Case {
    std::string name;
    Bytes body;
    Theme expected;
  };
  // Each bad part falls back to its default and leaves the others alone, as the good accent beside
  // the bad banner shows. The tiling without a picture is read although encode would not write it,
  // so such a theme does not survive being written again.
  const Case cases[] = {
      {"bad banner, good accent",
       fields::FieldWriter().text(1, "#ff8800").text(6, "a/b.png").finish(),
       Theme{}.with_accent(Color{0xff, 0x88, 0x00})},
      {"unknown font and bad sections",
       fields::FieldWriter().text(5, "comic").text(9, "works").finish(), Theme{}},
      {"tiling as number 1 without a picture",
       fields::FieldWriter().number(8, 1).finish(), Theme{}.with_tiling(theme::Tiling::Tiled)},
      {"tiling of another number", fields::FieldWriter().number(8, 2).finish(), Theme{}},
      {"blank stylesheet", fields::FieldWriter().text(10, "  ").finish(), Theme{}},
      {"colour not UTF-8", fields::FieldWriter().bytes(2, Bytes{0xff}).finish(), Theme{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(theme_record::decode(c.body), c.expected);
  }
  // A body that cannot be split into fields gives no theme at all, not the default;
  // ProfileContent::decode is what turns that into the default theme.
  EXPECT_FALSE(theme_record::decode(Bytes{0x05}).has_value());
}

TEST(ProfileRead, RecordsAndStores) {
  const auto owner = secret_key(1);
  const auto params = own_store(owner.public_key()).value();
  // The literal is split because \x01A would be read as a single hex escape. The body itself is a
  // valid profile, so the refusal can only come from the slot.
  const records::Record not_profile =
      records::testing::signed_record(owner, params, "profiles", 5, "\x01\x01" "A");
  EXPECT_EQ(Profile::read(not_profile).error().message(), "the record is not a profile");
  const records::Record good =
      records::testing::signed_record(owner, params, "profile", 5, "\x01\x01" "A");
  const Profile profile = Profile::read(good).value();
  EXPECT_EQ(profile.content.name(), "A");
  // The time is taken from the record, as the body has no field for it.
  EXPECT_EQ(profile.time, 5u);

  // A store with an owner but no records gives nothing.
  EXPECT_FALSE(Profile::of(records::Store(params)).has_value());
  // A store without an owner has no profile, even holding a profile record.
  const auto open = records::testing::open_store("open", 16);
  records::Store open_store(open);
  ASSERT_TRUE(open_store.merge(std::vector<records::Record>{
                  records::testing::signed_record(owner, open, "profile", 5, "\x01\x01" "A")})
                  .value());
  EXPECT_FALSE(Profile::of(open_store).has_value());
  // An unreadable record reads as no profile.
  records::Store broken(params);
  // The body has an about text and no name, which decode refuses. The store still accepts the
  // record, so the profile rules are applied on reading, not on merging.
  ASSERT_TRUE(broken
                  .merge(std::vector<records::Record>{
                      records::testing::signed_record(owner, params, "profile", 5, "\x02\x01" "A")})
                  .value());
  EXPECT_FALSE(Profile::of(broken).has_value());
}

TEST(ProfileContentChecks, PictureSites) {
  const ProfileContent content =
      named("A").with_avatar("a.png").value().with_theme(
          Theme{}.with_background_picture("bg.png").value());
  // The banner is unset and simply left out, while the other two keep their order.
  EXPECT_EQ(content.picture_sites(), (std::vector<std::string>{"avatar", "backdrop"}));
  EXPECT_TRUE(named("A").picture_sites().empty());
}

}  // namespace
}  // namespace orvale::profile
