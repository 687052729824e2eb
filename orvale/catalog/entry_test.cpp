/*
 * Pins the catalogue's value types by their observable results: which texts are accepted, the
 * exact error text, and the bytes written and read back. Most tests walk a table of named cases
 * and fold success and failure into one string, so a single comparison covers both. Bodies are
 * built with text_field, number_field and body_of, then read through fields::Fields. Cases that
 * break two rules at once fix the order of the checks, so moving a check changes an expected
 * message here.
 */
#include "orvale/catalog/entry.hpp"

#include <gtest/gtest.h>

#include <string>

#include "orvale/catalog/testing/catalog.hpp"
#include "orvale/catalog/wire.hpp"

namespace orvale::catalog::entry {
namespace {

using testing::base58_text;
using testing::body_of;
using testing::number_field;
using testing::text_field;
using testing::TestField;

TEST(ShortText, Bounds) {
  // 255 bytes is the last accepted length and 256 the first refused one. Zero length is valid at
  // this level; refusing an empty title is the job of checked_title.
  EXPECT_EQ(ShortText::make(std::string(255, 'a'))->length(), 255);
  EXPECT_FALSE(ShortText::make(std::string(256, 'a')));
  EXPECT_EQ(ShortText::make("")->length(), 0);
  EXPECT_EQ(ShortText::empty(), *ShortText::make(""));
}

TEST(Writer, AppendsRawBytesInCallOrder) {
  wire::Writer w;
  // An empty append adds nothing, not even a length, because bytes() writes no framing. It returns
  // the writer, which lets the two calls below chain.
  w.bytes({});
  EXPECT_TRUE(w.written().empty());
  const Bytes a{1, 2}, b{3};
  w.bytes(a).bytes(b);
  EXPECT_EQ(w.written(), (Bytes{1, 2, 3}));
}

TEST(DecodeError, Texts) {
  using fields::FieldError;
  struct Case {
    std::string name;
    DecodeError error;
    std::string expected;
  };
  // Wrapped errors get a prefix naming their origin, such as "invalid entry: ", while field errors
  // pass through bare. The Listing tests further down match these full texts, so a changed prefix
  // breaks them too.
  const Case cases[] = {
      {"truncated", {DecodeError::Truncated{}}, "the data ends in the middle of a value"},
      {"not utf-8", {DecodeError::NotUtf8{}}, "a text field is not valid UTF-8"},
      {"field", {FieldError{FieldError::Kind::Missing, 5}}, "the body lacks field 5"},
      {"entry", {EntryError{EntryError::Kind::EmptyTitle, {}, 0, {}}},
       "invalid entry: the title is empty"},
      {"address", {address::AddressError{address::AddressError::Kind::BadLength, 3, 0}},
       "invalid support address: a Monero address has 95 or 106 characters, this one has 3"},
      {"work", {work::WorkError{work::WorkError::Kind::UnknownKind, {}, 9}},
       "invalid work: unknown kind of work 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.message(), c.expected);
  }
}

TEST(MoneroAddress, AlphabetBeforeLength) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // the address back, or the error text
  };
  const std::string ok95 = base58_text(95), ok106 = base58_text(106);
  const Case cases[] = {
      {"95 characters", ok95, ok95},
      {"106 characters", ok106, ok106},
      {"96 characters", base58_text(96),
       "a Monero address has 95 or 106 characters, this one has 96"},
      {"empty", "", "a Monero address has 95 or 106 characters, this one has 0"},
      {"zero at the right length", "0" + base58_text(94), "'0' is not a Base58 character"},
      {"l in a short text", "abcdlfghij", "'l' is not a Base58 character"},
      {"O and I", "O" + base58_text(94), "'O' is not a Base58 character"},
      {"leading blank", " " + base58_text(94), "' ' is not a Base58 character"},
      {"trailing blank", base58_text(95) + " ", "' ' is not a Base58 character"},
      {"non-ASCII", base58_text(20) + "\u00e9", "'\u00e9' is not a Base58 character"},
      {"tab", "\t", "'\\t' is not a Base58 character"},
      {"apostrophe", "'", "'\\'' is not a Base58 character"},
      {"double quote", "\"", "'\"' is not a Base58 character"},
      {"backslash", "\\", "'\\\\' is not a Base58 character"},
      {"soft hyphen", "\u00ad", "'\\u{ad}' is not a Base58 character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = address::MoneroAddress::from_str(c.text);
    EXPECT_EQ(a ? std::string(a->text()) : a.error().message(), c.expected);
  }
  EXPECT_EQ(address::MoneroAddress::from_str(ok95)->uri(), "monero:" + ok95);
}

TEST(Title, CheckOrder) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // empty: accepted
  };
  // The checks run in the order empty, length, blank ends, control characters. A blank plus 120
  // letters is 121 bytes and reports the length; a final tab reports whitespace although it is
  // also a control character. The delete case is split into two literals because \x7f would
  // otherwise take the following e and f as hex digits.
  const Case cases[] = {
      {"plain", "Reef", ""},
      {"120 bytes", std::string(120, 'a'), ""},
      {"byte order mark is not blank", "Reef\ufeff", ""},
      {"empty", "", "the title is empty"},
      {"121 bytes", std::string(121, 'a'), "the title has 121 bytes, at most 120 are allowed"},
      {"length before blank", " " + std::string(120, 'a'),
       "the title has 121 bytes, at most 120 are allowed"},
      {"leading blank", " Reef", "\" Reef\" starts or ends with whitespace"},
      {"no-break space", "Reef\u00a0", "\"Reef\u00a0\" starts or ends with whitespace"},
      {"ending in a tab: blank first", "Reef\t", "\"Reef\\t\" starts or ends with whitespace"},
      {"inner tab", "Re\tef", "\"Re\\tef\" holds a control character"},
      {"C1 control", "Re\u0085ef", "\"Re\\u{85}ef\" holds a control character"},
      {"delete", "Re\x7f" "ef", "\"Re\\u{7f}ef\" holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = checked_title(c.text);
    EXPECT_EQ(t ? "" : t.error().message(), c.expected);
    // An accepted title must come back byte for byte; blank ends are refused rather than trimmed.
    if (t) {
      EXPECT_EQ(t->text(), c.text);
    }
  }
}

TEST(Tag, TrimHashAndLowerCase) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // the tag, or the error text
  };
  // from_str trims blanks, drops the leading hashes, lower-cases, then tests length and alphabet:
  // "  #Deep-Sea " becomes "#Deep-Sea", "Deep-Sea" and finally "deep-sea". Errors quote the text
  // after the hashes are gone but before lower-casing. A byte that is not UTF-8 has no error of
  // its own; it fails as an ordinary bad tag and is shown as \xff.
  const Case cases[] = {
      {"trimmed, hash, upper case", "  #Deep-Sea ", "deep-sea"},
      {"several hashes", "##reef", "reef"},
      {"digits", "8bit", "8bit"},
      {"24 bytes", std::string(24, 'a'), std::string(24, 'a')},
      {"kelvin sign lower-cases to k", "\u212a", "k"},
      {"24 kelvin signs give 24 bytes", [] {
         std::string s;
         // The Kelvin sign takes three UTF-8 bytes but lower-cases to the one-byte k, so 24 signs
         // are 72 bytes on input and 24 afterwards. The case passes only if the limit is applied
         // after lower-casing.
         for (int i = 0; i < 24; ++i) s += "\u212a";
         return s;
       }(), std::string(24, 'k')},
      {"25 kelvin signs give 25 bytes", [] {
         std::string s;
         for (int i = 0; i < 25; ++i) s += "\u212a";
         return s;
       }(), [] {
         std::string s = "\"";
         for (int i = 0; i < 25; ++i) s += "\u212a";
         return s + "\" is not a tag: use 1 to 24 letters, digits or -";
       }()},
      {"hash alone", "#", "\"\" is not a tag: use 1 to 24 letters, digits or -"},
      {"empty", "", "\"\" is not a tag: use 1 to 24 letters, digits or -"},
      {"25 letters", std::string(25, 'a'),
       "\"" + std::string(25, 'a') + "\" is not a tag: use 1 to 24 letters, digits or -"},
      {"error shows the text before lower-casing", " #Deep Sea",
       "\"Deep Sea\" is not a tag: use 1 to 24 letters, digits or -"},
      {"sharp s stays non-ASCII", "Stra\u00dfe",
       "\"Stra\u00dfe\" is not a tag: use 1 to 24 letters, digits or -"},
      {"dotted capital I", "\u0130", "\"\u0130\" is not a tag: use 1 to 24 letters, digits or -"},
      {"underscore", "a_b", "\"a_b\" is not a tag: use 1 to 24 letters, digits or -"},
      {"byte order mark is not trimmed", "\ufeffreef",
       "\"\\u{feff}reef\" is not a tag: use 1 to 24 letters, digits or -"},
      {"hash inside", "a#b", "\"a#b\" is not a tag: use 1 to 24 letters, digits or -"},
      {"not UTF-8", "a\xff", "\"a\\xff\" is not a tag: use 1 to 24 letters, digits or -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = Tag::from_str(c.text);
    EXPECT_EQ(t ? std::string(t->text()) : t.error().message(), c.expected);
  }
}

TEST(Aspect, Texts) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
  };
  // Blanks around a side and one leading plus sign are accepted, and to_string gives the plain
  // form back. A side goes up to 65535; 65536 counts as bad form, with no range error of its own.
  // Zero does parse as a number and so gets a separate message.
  const Case cases[] = {
      {"blanks everywhere", " 16 : 9 ", "16:9"},
      {"plus sign", "+4:3", "4:3"},
      {"largest", "65535:1", "65535:1"},
      {"zero height", "16:0", "a side of the aspect is zero"},
      {"zero width", "0:9", "a side of the aspect is zero"},
      {"x", "16x9", "\"16x9\" is not an aspect of the form `16:9`"},
      {"untrimmed in the error", " 16x9 ", "\" 16x9 \" is not an aspect of the form `16:9`"},
      {"minus", "-4:3", "\"-4:3\" is not an aspect of the form `16:9`"},
      {"two colons", "1:2:3", "\"1:2:3\" is not an aspect of the form `16:9`"},
      {"too wide", "65536:1", "\"65536:1\" is not an aspect of the form `16:9`"},
      {"two plus signs", "++4:3", "\"++4:3\" is not an aspect of the form `16:9`"},
      {"no width", ":9", "\":9\" is not an aspect of the form `16:9`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = Aspect::from_str(c.text);
    EXPECT_EQ(a ? a->to_string() : a.error().message(), c.expected);
  }
}

TEST(CoverPath, Rules) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // A cover path is relative, without empty, "." or ".." segments, and its last segment needs a
  // picture extension in either letter case. 251 letters plus the four bytes of ".png" reach the
  // limit of 255 exactly. The zero-byte case passes its length of 6 explicitly, because a
  // std::string made from the bare literal would stop after "a".
  const Case cases[] = {
      {"art/Cover.PNG", true},  {"a.jpg", true},       {"x/y.JpEg", true},
      {"z.webp", true},         {"z.gif", true},       {"z.avif", true},
      {"/cover.png", false},    {"a//b.png", false},   {"a/../b.png", false},
      {"./a.png", false},       {"cover.svg", false},  {"cover", false},
      {"a.png/b", false},       {"a\\b.png", false},   {"a.png/", false},
      {"", false},              {std::string("a\0.png", 6), false},
      {std::string(251, 'a') + ".png", true},  // 255 bytes
      {std::string(252, 'a') + ".png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CoverPath::from_str(c.text).has_value(), c.accepted);
  }
  EXPECT_EQ(CoverPath::from_str("cover.svg").error().message(),
            "\"cover.svg\" is not the path of a PNG, JPEG, WebP, GIF or AVIF picture inside the "
            "work");
}

TEST(LobbyStore, Rules) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // the game name, or the error text
  };
  // The game name is what stands before the final "/lobby", so it may hold slashes itself, but it
  // must not be empty. The whole text may have 246 bytes, which leaves 240 for the name after the
  // six of the suffix.
  const Case cases[] = {
      {"plain", "fen-larks/lobby", "fen-larks"},
      {"shortest", "a/lobby", "a"},
      {"slash in the name", "a/b/lobby", "a/b"},
      {"246 bytes", std::string(240, 'a') + "/lobby", std::string(240, 'a')},
      {"247 bytes", std::string(241, 'a') + "/lobby",
       "\"" + std::string(241, 'a') +
           "/lobby\" is not a lobby store name: use the game's name and /lobby, such as "
           "fen-larks/lobby"},
      {"6 bytes", "/lobby",
       "\"/lobby\" is not a lobby store name: use the game's name and /lobby, such as "
       "fen-larks/lobby"},
      {"capital", "fen-larks/Lobby",
       "\"fen-larks/Lobby\" is not a lobby store name: use the game's name and /lobby, such as "
       "fen-larks/lobby"},
      {"control", "a\n/lobby",
       "\"a\\n/lobby\" is not a lobby store name: use the game's name and /lobby, such as "
       "fen-larks/lobby"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l = LobbyStore::from_str(c.text);
    EXPECT_EQ(l ? std::string(l->game_name()) : l.error().message(), c.expected);
  }
}

TEST(Description, SizeCountsLineFeedsTwice) {
  const Listing base = *Listing::make("Reef", std::nullopt);
  // 4090 bytes holding n line feeds.
  const auto text = [](int line_feeds) {
    std::string s(4090, 'a');
    // Each line feed replaces a letter, so the raw length stays 4090 whatever the count. Positions
    // 100, 110 and so on lie well inside the text, where trimming cannot remove them.
    for (int i = 0; i < line_feeds; ++i) s[static_cast<std::size_t>(100 + i * 10)] = '\n';
    return s;
  };
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // the description, or the error text
  };
  // A line feed counts as two bytes against the limit of 4096: 4090 bytes with six of them count
  // as 4096 and pass, with seven as 4097 and fail. Trimming comes before counting, so the last
  // case reports 4097 and not 4098, its final carriage return being gone. A text of blanks becomes
  // an empty description without an error.
  const Case cases[] = {
      {"4090 bytes, 6 line feeds", text(6), text(6)},
      {"4090 bytes, 7 line feeds", text(7),
       "the description has 4097 bytes, at most 4096 are allowed"},
      {"trimmed first", "  a slow game \n", "a slow game"},
      {"blank", " \n ", ""},
      {"carriage return", "a\rb", "the description holds a control character"},
      {"tab", "a\tb", "the description holds a control character"},
      {"C1 control", "a\u0085b", "the description holds a control character"},
      {"size before control", std::string(4097, 'a') + "\r",
       "the description has 4097 bytes, at most 4096 are allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l = base.with_description(c.text);
    EXPECT_EQ(l ? l->description() : l.error().message(), c.expected);
  }
}

TEST(GameKey, Hex) {
  GameKey key;
  // Byte i holds the value i, so the output shows both the byte order and the leading zero of
  // small values: two lower-case digits for each byte, 64 in all.
  for (std::size_t i = 0; i < 32; ++i) key.bytes[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(key.to_string(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
}

TEST(Listing, TagsAtMostEight) {
  const Listing base = *Listing::make("Reef", std::nullopt);
  std::set<Tag> tags;
  // Letters a to h fill the limit of eight exactly. The ninth must be a new tag, since a std::set
  // would swallow a repeat and the size would stay eight.
  for (char c = 'a'; c < 'a' + 8; ++c) tags.insert(*Tag::from_str(std::string(1, c)));
  EXPECT_TRUE(base.with_tags(tags));
  tags.insert(*Tag::from_str("z"));
  EXPECT_EQ(base.with_tags(tags).error().message(), "a work has at most 8 tags, this one 9");
}

TEST(Listing, SupportAddressFallback) {
  const auto own = *address::MoneroAddress::from_str(base58_text(95));
  const auto other = *address::MoneroAddress::from_str(base58_text(106));
  const Listing bare = *Listing::make("Reef", std::nullopt);
  // The listing's own address wins over the one passed in. Without it the passed text is parsed,
  // and a missing or unparsable text yields no address instead of an error.
  EXPECT_EQ(bare.with_support(own).support_address(other.text()), own);
  EXPECT_EQ(bare.support_address(other.text()), other);
  EXPECT_EQ(bare.support_address("not an address"), std::nullopt);
  EXPECT_EQ(bare.support_address(std::nullopt), std::nullopt);
}

TEST(Listing, WritesTheFieldsInTagOrder) {
  // A small listing, byte for byte: field 5 "Reef", then the tags in set order.
  std::set<Tag> tags{*Tag::from_str("sea"), *Tag::from_str("art")};
  const Listing small = Listing::make("Reef", std::nullopt)->with_tags(tags).value();
  fields::FieldWriter w;
  small.write(w);
  // Each field is its tag, the length and then the bytes, so 5, 4 opens the title and 10, 3 opens
  // a tag. The set sorts art before sea although sea is named first.
  EXPECT_EQ(w.finish(), (Bytes{5, 4, 'R', 'e', 'e', 'f', 10, 3, 'a', 'r', 't', 10, 3, 's', 'e', 'a'}));

  // Every field: tags in the order art, cave, sea.
  const auto other = testing::key(9);
  const Listing full = testing::full_listing("Reef", other);
  fields::FieldWriter all;
  full.write(all);
  const Bytes body = all.finish();
  const auto read = fields::Fields::read(body).value();
  std::vector<std::uint64_t> tag_order;
  for (const auto& f : read.entries()) tag_order.push_back(f.tag);
  EXPECT_EQ(tag_order, (std::vector<std::uint64_t>{5, 6, 7, 8, 9, 10, 10, 10, 11, 12, 13, 14, 16, 17}));
  // The same body built field by field, without Listing::write. Fields 16 and 17 each nest a whole
  // WorkRef body, with its own fields 1 and 2, as their content.
  const Bytes expected = body_of({
      text_field(5, "Reef"), text_field(6, base58_text(95)), number_field(7, 16),
      number_field(8, 9), text_field(9, "A slow game\nabout light."), text_field(10, "art"),
      text_field(10, "cave"), text_field(10, "sea"), text_field(11, "art/cover.png"),
      number_field(12, 1), number_field(13, 1), text_field(14, "fen-larks/lobby"),
      text_field(16, std::string(as_text(link::WorkRef::make(other, "Old Reef")->encode()))),
      text_field(17, std::string(as_text(link::WorkRef::make(other, "New Reef")->encode()))),
  });
  EXPECT_EQ(body, expected);
  EXPECT_EQ(Listing::read(read), full);

  // The moved form: title and references only.
  fields::FieldWriter moved;
  // The expected references are taken from the full body above, so both forms must encode them
  // identically.
  full.write_moved(moved);
  EXPECT_EQ(moved.finish(),
            body_of({text_field(5, "Reef"), text_field(16, std::string(as_text(*read.get(16)))),
                     text_field(17, std::string(as_text(*read.get(17))))}));
}

TEST(Listing, ReadStopsAtTheFirstFailingStep) {
  const std::string addr = base58_text(95);
  std::vector<TestField> nine_tags;
  for (char c = 'a'; c < 'a' + 9; ++c) nine_tags.push_back(text_field(10, std::string(1, c)));
  auto with = [](std::vector<TestField> a, const std::vector<TestField>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::string name;
    std::vector<TestField> body;
    std::string expected;  // empty: reads
  };
  // The table fixes the sequence of read(): title as text, support address, aspect, tags, cover,
  // flags, then the title rules, the description and last the tag count. An empty title with the
  // address "xyz" therefore reports the address. Zero sides are refused only when both sides are
  // present, so a width of 0 alone reads. "Reef" and "#reef" count as a duplicate because tags are
  // normalised before they are compared. Fields 14, 16 and 17 are lenient: bad content there does
  // not fail the read.
  const Case cases[] = {
      {"no title", {}, "the body lacks field 5"},
      {"title not UTF-8", {text_field(5, "\xff")}, "field 5 is malformed"},
      {"address before title", {text_field(5, ""), text_field(6, "xyz")},
       "invalid support address: a Monero address has 95 or 106 characters, this one has 3"},
      {"address not UTF-8", {text_field(5, "Reef"), text_field(6, "\xff")}, "field 6 is malformed"},
      {"wide aspect", {text_field(5, "Reef"), number_field(7, 70000), number_field(8, 9)},
       "field 7 is malformed"},
      {"tall aspect alone", {text_field(5, "Reef"), number_field(8, 70000)}, "field 8 is malformed"},
      {"zero side before tags",
       {text_field(5, "Reef"), number_field(7, 16), number_field(8, 0), text_field(10, "no good")},
       "invalid entry: invalid aspect: a side of the aspect is zero"},
      {"width alone", {text_field(5, "Reef"), number_field(7, 0)}, ""},
      {"tag not UTF-8", {text_field(5, "Reef"), text_field(10, "\xff")}, "field 10 is malformed"},
      {"duplicate tag", {text_field(5, "Reef"), text_field(10, "Reef"), text_field(10, "#reef")},
       "invalid entry: a tag appears twice"},
      {"tag before cover",
       {text_field(5, "Reef"), text_field(10, "no good"), text_field(11, "c.svg")},
       "invalid entry: \"no good\" is not a tag: use 1 to 24 letters, digits or -"},
      {"cover before flags",
       {text_field(5, "Reef"), text_field(11, "c.svg"), text_field(12, "\x80")},
       "invalid entry: \"c.svg\" is not the path of a PNG, JPEG, WebP, GIF or AVIF picture "
       "inside the work"},
      {"flag before title", {text_field(5, ""), text_field(13, "")}, "field 13 is malformed"},
      {"lobby store lenient", {text_field(5, "Reef"), text_field(14, "fen-larks")}, ""},
      {"lobby store not UTF-8", {text_field(5, "Reef"), text_field(14, "\xff")}, ""},
      {"title after the flags", {text_field(5, " Reef"), text_field(9, "a\rb")},
       "invalid entry: \" Reef\" starts or ends with whitespace"},
      {"predecessor lenient", {text_field(5, "Reef"), text_field(16, "garbage")}, ""},
      {"successor lenient", {text_field(5, "Reef"), text_field(17, "\x01\x05")}, ""},
      {"description not UTF-8", {text_field(5, "Reef"), text_field(9, "\xff")},
       "field 9 is malformed"},
      {"description before tag count",
       with({text_field(5, "Reef"), text_field(9, "a\rb")}, nine_tags),
       "invalid entry: the description holds a control character"},
      {"nine tags", with({text_field(5, "Reef")}, nine_tags),
       "invalid entry: a work has at most 8 tags, this one 9"},
      {"address accepted", {text_field(5, "Reef"), text_field(6, addr)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes body = body_of(c.body);
    // value() demands that the body splits into fields, so the faults under test lie in a field's
    // content or in which fields are present, and Listing::read has to find them.
    const auto f = fields::Fields::read(body).value();
    const auto l = Listing::read(f);
    EXPECT_EQ(l ? "" : l.error().message(), c.expected);
  }
}

TEST(Listing, LenientAndLooseFields) {
  // Both value() calls throw on an error, so the helper suits only bodies that must read.
  const auto read = [](const std::vector<TestField>& fields) {
    const Bytes body = body_of(fields);
    return Listing::read(fields::Fields::read(body).value()).value();
  };
  // Only both sides make an aspect.
  EXPECT_EQ(read({text_field(5, "Reef"), number_field(7, 16)}).aspect(), std::nullopt);
  EXPECT_EQ(read({text_field(5, "Reef"), number_field(7, 16), number_field(8, 9)}).aspect(),
            (Aspect{16, 9}));
  // A flag other than 1 is clear, and then no field 12 is written.
  const Listing two = read({text_field(5, "Reef"), number_field(12, 2), number_field(13, 1)});
  // The number 2 is well formed, so field 12 is no error and merely leaves the flag clear. Writing
  // the listing back then omits the field, which means a read and a write do not preserve such a
  // body.
  EXPECT_FALSE(two.flag_12());
  EXPECT_TRUE(two.flag_13());
  fields::FieldWriter w;
  two.write(w);
  EXPECT_EQ(w.finish(), body_of({text_field(5, "Reef"), number_field(13, 1)}));
  // Lenient fields are left unset.
  const Listing lenient = read({text_field(5, "Reef"), text_field(14, "fen-larks"),
                                text_field(16, "garbage"), text_field(17, "")});
  // "fen-larks" lacks "/lobby", "garbage" does not split into fields, and an empty body has
  // neither key nor title. Each leaves its own value unset while the rest of the listing stays
  // usable.
  EXPECT_EQ(lenient.lobby_store(), std::nullopt);
  EXPECT_EQ(lenient.moved_from(), std::nullopt);
  EXPECT_EQ(lenient.moved_to(), std::nullopt);
  // Only the first field of a tag counts, except tags; other tags are ignored.
  const Listing first =
      read({text_field(5, "Reef"), text_field(5, "Other"), text_field(99, "x"),
            text_field(14, "a/lobby"), text_field(14, "b/lobby")});
  EXPECT_EQ(first.title(), "Reef");
  EXPECT_EQ(first.lobby_store()->game_name(), "a");
}

TEST(WorkRef, DecodeRefusesBadReferences) {
  const auto publisher = testing::key(1);
  const Bytes good = link::WorkRef::make(publisher, "Reef")->encode();
  EXPECT_EQ(link::WorkRef::decode(good), link::WorkRef::make(publisher, "Reef"));
  EXPECT_EQ(good, body_of({text_field(1, std::string(as_text(publisher.bytes()))),
                           text_field(2, "Reef")}));
  const std::string key31(as_text(publisher.bytes()).substr(0, 31));
  const std::string key32(as_text(publisher.bytes()));
  struct Case {
    std::string name;
    std::vector<TestField> body;
  };
  // decode gives no reason for a refusal, so each case differs from a good body in one point only.
  const Case cases[] = {
      {"31-byte key", {text_field(1, key31), text_field(2, "Reef")}},
      {"no key", {text_field(2, "Reef")}},
      {"no title", {text_field(1, key32)}},
      {"title with a leading blank", {text_field(1, key32), text_field(2, " Reef")}},
      {"title not UTF-8", {text_field(1, key32), text_field(2, "\xff")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link::WorkRef::decode(body_of(c.body)), std::nullopt);
  }
  // Tag 1 announces 40 bytes and none follow, so reading the body fails before any rule about
  // references applies.
  EXPECT_EQ(link::WorkRef::decode(Bytes{1, 40}), std::nullopt);  // runs past the end
  EXPECT_FALSE(link::WorkRef::make(publisher, ""));
}

TEST(WorkRef, OrderByPublisherThenTitle) {
  auto a = testing::key(1), b = testing::key(2);
  // Which test key sorts lower depends on its bytes, so the pair is put in order first.
  if (b < a) std::swap(a, b);
  // The titles run the other way, Z against A, so this holds only if the publisher decides. Below,
  // with equal publishers, a title that is a prefix of another sorts first.
  EXPECT_LT(*link::WorkRef::make(a, "Z"), *link::WorkRef::make(b, "A"));
  EXPECT_LT(*link::WorkRef::make(a, "Reef"), *link::WorkRef::make(a, "Reef 2"));
}

}  // namespace
}  // namespace orvale::catalog::entry
