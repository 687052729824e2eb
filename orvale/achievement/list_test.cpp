/*
 * Checks the reading of achievement lists from the smallest piece up: ids, layer paths, whole
 * texts, raw bytes, then layers against a game's file sizes. Most tests walk a table of named
 * cases, and SCOPED_TRACE puts the case name into a failure. Faults are compared by their full
 * message, so rewording a message means changing the tables here too. Several inputs break two
 * rules at once; they fix which fault is reported first. The helpers at the top build expected
 * values through the same checked factories that the parser's types offer.
 */
#include "orvale/achievement/list.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include <fmt/format.h>

namespace orvale::achievement::list {
namespace {

// For ids known to be good: value() throws on a rejected text, so a mistyped id stops the test
// instead of giving a wrong expectation.
AchievementId id(std::string_view text) { return AchievementId::make(text).value(); }

// LayerPath's constructor from text is private, so paths must come from from_str. The order of the
// texts is kept, and it matters because Definition's equality compares layers in sequence.
std::vector<LayerPath> paths(std::initializer_list<std::string_view> texts) {
  std::vector<LayerPath> out;
  for (const auto t : texts) out.push_back(LayerPath::from_str(t).value());
  return out;
}

// The trailing empty braces leave Visibility at its defaults, Shown without a hint. The layers
// default to none, which is what a three-part line gives.
Definition shown(std::string_view i, std::string title, std::string description,
                 std::vector<LayerPath> layers = {}) {
  return Definition{id(i), std::move(title), std::move(description), std::move(layers), {}};
}

// Description and layers are fixed as empty, so a matching input still has to write both empty
// parts: in `a|b|||hidden` the flags are the fifth part.
Definition hidden(std::string_view i, std::string title, std::optional<std::string> hint) {
  return Definition{
      id(i), std::move(title), "", {}, Visibility{Visibility::Kind::Hidden, std::move(hint)}};
}

// n lines "a0 | t | d", "a1 | t | d", ...
std::string numbered(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += fmt::format("a{} | t | d\n", i);
  return text;
}

TEST(AchievementId, TakesLowercaseLettersDigitsAndDashes) {
  struct Case {
    std::string name;
    std::string input;
    bool ok;
  };
  // The 64 and 65 byte cases sit on both sides of kMaxIdBytes. A dash has no special place: it may
  // stand alone, first, last or doubled.
  const Case cases[] = {
      {"dash alone", "-", true},
      {"double dash", "a--b", true},
      {"digits", "level-10", true},
      {"64 bytes", std::string(64, 'a'), true},
      {"65 bytes", std::string(65, 'a'), false},
      {"empty", "", false},
      {"upper case", "Bonus", false},
      {"space", "first spark", false},
      {"underscore", "a_b", false},
      {"non-ASCII", "caf\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // from_str forwards to make, so the table covers both; the error must hand back the rejected
    // text unchanged.
    const auto made = AchievementId::from_str(c.input);
    EXPECT_EQ(made.has_value(), c.ok);
    if (made)
      EXPECT_EQ(made->text(), c.input);
    else
      EXPECT_EQ(made.error(), (IdError{IdError::Kind::NotAnId, c.input}));
  }
  EXPECT_EQ(AchievementId::make("Bonus").error().message(),
            "\"Bonus\" is not an achievement id of 1 to 64 lowercase letters, digits and dashes");
  // The order is bytewise: "a" is a prefix of "a-" and so sorts first, and "a-" comes before "b"
  // because the first byte already decides.
  EXPECT_LT(id("a"), id("a-"));
  EXPECT_LT(id("a-"), id("b"));
}

TEST(LayerPath, AcceptsPlainImagePathsOnly) {
  struct Case {
    std::string name;
    std::string input;
    std::string expected;  // the error text, or empty when accepted
  };
  // Starts with a space because it is joined directly to the closing quote of the path.
  const std::string plain_rule =
      " must be a plain relative path of letters, digits, `-`, `_`, `.` and `/`, with no empty, "
      "`.` or `..` component";
  // The length cases count the extension: 124 letters and the 4 bytes of ".png" make 128, which
  // passes, and 125 letters make 129. "a.b/png" has only plain components, so it gets as far as
  // the image test and fails there, since a dot in a directory name gives no extension. A leading,
  // trailing or doubled slash fails as an empty component. The backslash case also shows that
  // messages escape the quoted path, one backslash coming out as two.
  const Case cases[] = {
      {"upper-case extension", "pics/a.PNG", ""},
      {"two dots", "x.y.webp", ""},
      {"svg", "a_b-c/D.svg", ""},
      {"128 bytes", std::string(124, 'a') + ".png", ""},
      {"129 bytes", std::string(125, 'a') + ".png",
       "the layer path \"" + std::string(125, 'a') + ".png\" has more than 128 bytes"},
      {"empty", "", "a layer path is empty"},
      {"jpeg", "pics/a.jpeg", "the layer \"pics/a.jpeg\" is not a PNG, WebP or SVG image"},
      {"no dot", "pics/png", "the layer \"pics/png\" is not a PNG, WebP or SVG image"},
      {"dot in directory only", "a.b/png", "the layer \"a.b/png\" is not a PNG, WebP or SVG image"},
      {"leading slash", "/a.png", "the layer path \"/a.png\"" + plain_rule},
      {"trailing slash", "a.png/", "the layer path \"a.png/\"" + plain_rule},
      {"doubled slash", "a//b.png", "the layer path \"a//b.png\"" + plain_rule},
      {"dot dot", "a/../b.png", "the layer path \"a/../b.png\"" + plain_rule},
      {"dot", "./b.png", "the layer path \"./b.png\"" + plain_rule},
      {"space", "a b.png", "the layer path \"a b.png\"" + plain_rule},
      {"backslash", "a\\b.png", "the layer path \"a\\\\b.png\"" + plain_rule},
      // Too long is tested before the bytes.
      {"long and odd", std::string(129, ' '),
       "the layer path \"" + std::string(129, ' ') + "\" has more than 128 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = LayerPath::from_str(c.input);
    if (c.expected.empty()) {
      // ASSERT, not EXPECT, because the next line reads the path and an expected holding an error
      // has none. It leaves the whole test, so later cases do not run after such a failure.
      ASSERT_TRUE(path) << path.error().message();
      EXPECT_EQ(path->text(), c.input);
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().message(), c.expected);
    }
  }
}

TEST(AchievementList, ReadsListsExactly) {
  struct Case {
    std::string name;
    std::string input;
    std::vector<Definition> expected;
  };
  // A `#` starts a comment only as the first character after trimming, so "x | # y | z" is an
  // achievement titled "# y". Blank fourth and fifth parts mean the same as leaving them out.
  // "hidden:" with nothing but white space after it gives no hint, not an empty one. A tab is
  // allowed inside a description, unlike in a title or hint. In the last case the literal is split
  // after \xA0, since the hex escape would otherwise swallow the following "a" as another digit.
  const Case cases[] = {
      {"empty text", "", {}},
      {"comments and blanks", "# list\n\n   \n\t# x | y | z\n", {}},
      {"indented comment", "  # x | y | z", {}},
      {"hash inside a title", "x | # y | z", {shown("x", "# y", "z")}},
      {"three parts trimmed",
       "  a |  Title  | a description \n",
       {shown("a", "Title", "a description")}},
      {"empty fourth part", "a|b|c|", {shown("a", "b", "c")}},
      {"empty fourth and fifth", "a|b|c| |", {shown("a", "b", "c")}},
      {"empty description", "a|b|", {shown("a", "b", "")}},
      {"description with a tab", "a|b|x\ty", {shown("a", "b", "x\ty")}},
      {"layers in order, trimmed",
       "a|b|c| p/one.png , two.SVG,three.webp",
       {shown("a", "b", "c", paths({"p/one.png", "two.SVG", "three.webp"}))}},
      {"eight layers",
       "a|b|c|1.png,2.png,3.png,4.png,5.png,6.png,7.png,8.png",
       {shown("a", "b", "c",
              paths({"1.png", "2.png", "3.png", "4.png", "5.png", "6.png", "7.png", "8.png"}))}},
      {"hidden",
       "a|b||x.png|hidden",
       {Definition{id("a"), "b", "", paths({"x.png"}), Visibility{Visibility::Kind::Hidden, {}}}}},
      {"hidden colon", "a|b|||hidden:", {hidden("a", "b", std::nullopt)}},
      {"hidden spaced colon", "a|b|||hidden :  ", {hidden("a", "b", std::nullopt)}},
      {"hint", "a|b|||hidden: Look under the rock", {hidden("a", "b", "Look under the rock")}},
      {"hint of 200 bytes",
       "a|b|||hidden:" + std::string(200, 'h'),
       {hidden("a", "b", std::string(200, 'h'))}},
      {"title of 80 bytes",
       "a|" + std::string(80, 't') + "|d",
       {shown("a", std::string(80, 't'), "d")}},
      {"description of 200 bytes",
       "a|t|" + std::string(200, 'd'),
       {shown("a", "t", std::string(200, 'd'))}},
      {"CRLF lines", "a|t|d\r\n\r\nb|u|e\r\n", {shown("a", "t", "d"), shown("b", "u", "e")}},
      {"non-ASCII white space trimmed",
       "\xC2\xA0"
       "a|t\xE3\x80\x80|d",
       {shown("a", "t", "d")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = AchievementList::parse(c.input);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a list that was read.
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_EQ(list->definitions(), c.expected);
  }
}

// Parsing stops at the first fault, so inputs with two faults show the order of the tests within a
// line and across the list.
TEST(AchievementList, ReportsTheFirstFaultWithItsLine) {
  struct Case {
    std::string name;
    std::string input;
    ListError::Kind kind;
    std::string expected;
  };
  using K = ListError::Kind;
  const std::string not_an_id =
      " is not an achievement id of 1 to 64 lowercase letters, digits and dashes";
  const std::string title_rule = "a title is 1 to 80 bytes without control characters";
  const std::string shape = " does not read `id | title | description | layers | flags`";
  const std::string plain_rule =
      " must be a plain relative path of letters, digits, `-`, `_`, `.` and `/`, with no empty, "
      "`.` or `..` component";
  const Case cases[] = {
      {"two parts", "a|b", K::Shape, "line 1" + shape},
      {"six parts", "a|b|c|d|e|f", K::Shape, "line 1" + shape},
      {"skipped lines counted", "# list\n\nx | | z", K::Title, "line 3: " + title_rule},
      {"CRLF lines counted", "a|t|d\r\n# c\r\nb|t", K::Shape, "line 3" + shape},
      {"lone CR is a character", "a|t\rx|d", K::Title, "line 1: " + title_rule},
      {"upper-case id", "a|t|d\nFirst-Spark|t|d", K::Id, "line 2: \"First-Spark\"" + not_an_id},
      {"empty parts", "||", K::Id, "line 1: \"\"" + not_an_id},
      {"id of 65 bytes", std::string(65, 'a') + "|t|d", K::Id,
       "line 1: \"" + std::string(65, 'a') + "\"" + not_an_id},
      {"byte order mark before an id",
       "\xEF\xBB\xBF"
       "a|t|d",
       K::Id, "line 1: \"\\u{feff}a\"" + not_an_id},
      {"byte order mark before a comment", "\xEF\xBB\xBF# list", K::Shape, "line 1" + shape},
      {"title of 81 bytes", "a|" + std::string(81, 't') + "|d", K::Title, "line 1: " + title_rule},
      {"tab in a title", "a|x\ty|d", K::Title, "line 1: " + title_rule},
      {"C1 control in a title", "a|x\xC2\x85y|d", K::Title, "line 1: " + title_rule},
      {"DEL in a title", "a|x\x7Fy|d", K::Title, "line 1: " + title_rule},
      {"description of 201 bytes", "a|t|" + std::string(201, 'd'), K::Description,
       "line 1: a description has at most 200 bytes"},
      {"bad layer", "a|t|d|a.png,pics/a.jpeg", K::Layer,
       "line 1: the layer \"pics/a.jpeg\" is not a PNG, WebP or SVG image"},
      {"trailing comma", "a|t|d|a.png,", K::Layer, "line 1: a layer path is empty"},
      {"doubled comma", "a|t|d|a.png,,b.png", K::Layer, "line 1: a layer path is empty"},
      {"space inside a path", "a|t|d|a b.png", K::Layer,
       "line 1: the layer path \"a b.png\"" + plain_rule},
      {"nine layers", "a|t|d|1.png,2.png,3.png,4.png,5.png,6.png,7.png,8.png,9.png", K::Layers,
       "line 1: an achievement has at most 8 layers"},
      {"nine layers, the eighth bad", "a|t|d|1.png,2.png,3.png,4.png,5.png,6.png,7.png,8.gif,9.png",
       K::Layer, "line 1: the layer \"8.gif\" is not a PNG, WebP or SVG image"},
      {"capital flag", "a|t|d||Hidden", K::Flags,
       "line 1: flags are empty, `hidden` or `hidden: <hint>`"},
      {"hidden-ish", "a|t|d||hidden-ish", K::Flags,
       "line 1: flags are empty, `hidden` or `hidden: <hint>`"},
      {"hiddenly", "a|t|d||hiddenly", K::Flags,
       "line 1: flags are empty, `hidden` or `hidden: <hint>`"},
      {"hint without colon", "a|t|d||hidden hint", K::Flags,
       "line 1: flags are empty, `hidden` or `hidden: <hint>`"},
      {"hint of 201 bytes", "a|t|d||hidden:" + std::string(201, 'h'), K::Hint,
       "line 1: a hint is at most 200 bytes without control characters"},
      {"tab in a hint", "a|t|d||hidden: a\tb", K::Hint,
       "line 1: a hint is at most 200 bytes without control characters"},
      {"repeated id", "a|t|d\nb|t|d\n\na|u|e", K::Duplicate,
       "line 4: the achievement \"a\" is listed twice"},
      {"257th achievement", numbered(256) + "z|t|d", K::Count,
       "line 257: a game lists at most 256 achievements"},
      {"count before duplicate", numbered(256) + "a0|t|d", K::Count,
       "line 257: a game lists at most 256 achievements"},
      // The line's own faults come before the count.
      {"257th with a bad title", numbered(256) + "z||d", K::Title, "line 257: " + title_rule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = AchievementList::parse(c.input);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind, c.kind);
    EXPECT_EQ(list.error().message(), c.expected);
  }
}

TEST(AchievementList, LimitsTheTextSize) {
  // A valid line padded to the limit with a comment line.
  const std::string first = "a|t|d\n#";
  const std::string at_limit = first + std::string(kMaxListBytes - first.size(), 'x');
  // The limit is written out as a number, so a change to kMaxListBytes fails here instead of
  // moving the test along with it.
  ASSERT_EQ(at_limit.size(), 65536u);
  const auto read = AchievementList::parse(at_limit);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 1u);

  // One byte more fails before any line is read, even a bad one.
  const std::string over = "||\n" + std::string(kMaxListBytes - 2, 'x');
  // The text is 3 + 65534 = 65537 bytes. Its first line would fail as Id, so getting Size shows
  // that the length is tested before the lines.
  const auto refused = AchievementList::parse(over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ListError::Kind::Size);
  EXPECT_EQ(refused.error().message(), "the list has 65537 bytes, at most 65536 are allowed");
}

TEST(AchievementList, ReadsAllowedCountAndFindsById) {
  const auto list = AchievementList::parse(numbered(256));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 256u);
  const Definition* found = list->get(id("a255"));
  ASSERT_NE(found, nullptr);
  // Compares addresses: get must point into the list's own vector, not at a copy. Ids start at a0,
  // so a255 stands at index 255.
  EXPECT_EQ(found, &list->definitions()[255]);
  // A well-formed id that is not listed gives null.
  EXPECT_EQ(list->get(id("a256")), nullptr);
}

TEST(AchievementList, ReadsTheGamesSixteenTrophies) {
  // The path is relative, so the test depends on the directory it is run from. Binary mode keeps
  // line ends as they are in the file.
  std::ifstream in("achievement/testdata/achievements.txt", std::ios::binary);
  ASSERT_TRUE(in);
  // The parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto list = AchievementList::parse_bytes(to_bytes(text));
  ASSERT_TRUE(list) << list.error().message();
  const char* const ids[] = {"first-spark",     "new-life",     "guardian",       "burn-the-dark",
                             "first-form",      "naturalist",   "complete-codex", "know-the-dark",
                             "awakened",        "spirit-choir", "veteran",        "twilight-reef",
                             "midnight-waters", "the-abyss",    "hadal-deep",     "endless-trench"};
  // ASSERT guards the loop below, which indexes 0 to 15 and would run past the end of a shorter
  // list.
  ASSERT_EQ(list->size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(list->definitions()[i].id.text(), ids[i]);
  }
  const Definition* guardian = list->get(id("guardian"));
  ASSERT_NE(guardian, nullptr);
  // The hint is an optional; comparing it directly makes a missing hint a plain mismatch, with no
  // dereference of an empty value.
  EXPECT_EQ(guardian->visibility.hint, "Someone old watches over the young.");
  EXPECT_EQ(list->get(id("complete-codex"))->layers,
            paths({"trophies/codex-back.svg", "trophies/codex-front.webp"}));
}

TEST(SiteList, WrapsListFaultsAndRefusesOtherEncodings) {
  struct Case {
    std::string name;
    std::string input;
    SiteListError::Kind kind;
    std::string expected;
  };
  // The Latin-1 byte E9 would open a three-byte sequence, but `|` follows it. ED A0 80 spells the
  // surrogate U+D800, which UTF-8 forbids, and E2 82 lacks its third byte. These end as Utf8,
  // whose message has no line number, because the encoding is tested before the text is parsed.
  const Case cases[] = {
      {"bad title on line 4", "# a\na|t|d\nb|t|d\nc||d", SiteListError::Kind::List,
       "achievements.txt: line 4: a title is 1 to 80 bytes without control characters"},
      {"Latin-1 byte", "a|caf\xE9|d", SiteListError::Kind::Utf8,
       "achievements.txt is not UTF-8 text"},
      {"surrogate", "a|\xED\xA0\x80|d", SiteListError::Kind::Utf8,
       "achievements.txt is not UTF-8 text"},
      {"cut sequence at the end", "a|t|\xE2\x82", SiteListError::Kind::Utf8,
       "achievements.txt is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = AchievementList::parse_bytes(to_bytes(c.input));
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind, c.kind);
    EXPECT_EQ(list.error().message(), c.expected);
  }
}

TEST(SiteList, TestsLayersAgainstTheGamesFiles) {
  // std::less<> lets find take a string_view without building a string. The sizes 65536 and 65537
  // lie on both sides of the layer file limit.
  const std::map<std::string, std::uint64_t, std::less<>> files = {
      {"a.png", 10}, {"big.png", 65537}, {"edge.png", 65536}};
  const FileSizes sizes = [&](std::string_view path) -> std::optional<std::uint64_t> {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    std::string name;
    std::string input;
    std::string expected;  // empty when the list passes
  };
  const Case cases[] = {
      {"all present", "x|t|d|a.png,edge.png\ny|t|d", ""},
      {"missing", "x|t|d|a.png\ny|t|d|a.png,gone.png,big.png",
       "achievements.txt: the achievement \"y\" names the layer \"gone.png\", which the game "
       "does not contain"},
      {"too large", "x|t|d|big.png",
       "achievements.txt: the layer \"big.png\" of the achievement \"x\" has 65537 bytes, at "
       "most 65536 are allowed"},
      {"list faults first", "x|t|d|gone.png\ny",
       "achievements.txt: line 2" +
           std::string(" does not read `id | title | description | layers | flags`")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = read_site_list(to_bytes(c.input), sizes);
    if (c.expected.empty()) {
      EXPECT_TRUE(list) << list.error().message();
    } else {
      ASSERT_FALSE(list);
      EXPECT_EQ(list.error().message(), c.expected);
    }
  }
}

}  // namespace
}  // namespace orvale::achievement::list
