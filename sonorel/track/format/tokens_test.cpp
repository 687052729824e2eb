/*
 * Checks the small readers the track format is built from: switches and numbers, the cutting of a
 * line into directives, word-by-word reading, and the texts of parse errors. The scalar and quote
 * readers run from tables in which an empty optional marks an input that must be refused, so one
 * loop checks both the value and the exact error text. The word readers are called several times
 * on one shared cursor, so the order of those calls is part of what is checked.
 */
#include "sonorel/track/format/tokens.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sonorel::track::format {
namespace {

TEST(TokenReaders, SwitchesNumbersAndWholeNumbers) {
  struct BoolCase {
    std::string text;
    std::optional<bool> value;
  };
  // An empty text reads as false rather than as an error. Otherwise the spelling is exact: "True"
  // and " on" are refused, so the reader neither lowers case nor trims.
  const BoolCase bools[] = {{"1", true},  {"on", true},    {"yes", true}, {"true", true},
                            {"0", false}, {"no", false},   {"off", false}, {"false", false},
                            {"", false},  {"True", {}},    {" on", {}}};
  for (const BoolCase& c : bools) {
    SCOPED_TRACE(c.text);
    auto value = parse_bool(c.text, 4, "mute");
    if (c.value) {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, *c.value);
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().message(), "line 4: invalid bool for mute: '" + c.text + "'");
    }
  }

  struct FloatCase {
    std::string text;
    std::optional<float> value;
  };
  // 1e40 is beyond the largest float, about 3.4e38, and reads as infinity instead of failing, so a
  // caller that needs a finite value must check for it.
  const FloatCase floats[] = {{".5", 0.5f},   {"5.", 5},    {"+2", 2},  {"-1e2", -100},
                              {"1e40", std::numeric_limits<float>::infinity()},
                              {"INF", std::numeric_limits<float>::infinity()},
                              {" 1", {}},     {".", {}},    {"1,5", {}}, {"nan(1)", {}}};
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.text);
    auto value = parse_float(c.text, 2, "volume");
    if (c.value) {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, *c.value);
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().text(), "invalid number for volume: '" + c.text + "'");
      EXPECT_EQ(value.error().line(), 2u);
    }
  }
  // NaN is unequal to itself, so it cannot sit in the table above, which compares with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*parse_float("NaN", 1, "x")));

  struct WholeCase {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  // 4294967295 is the largest 32-bit value; one more is refused and does not wrap to 0. Leading
  // zeros stay decimal, so "007" is 7.
  const WholeCase wholes[] = {{"007", 7}, {"+1", 1}, {"4294967295", 4294967295u}, {"0", {}},
                              {"-1", {}}, {"1.5", {}}, {"4294967296", {}}, {"+", {}}, {"", {}}};
  for (const WholeCase& c : wholes) {
    SCOPED_TRACE(c.text);
    auto value = parse_positive(c.text, 1, "steps");
    if (c.value) {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, *c.value);
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().text(), "invalid positive integer for steps: '" + c.text + "'");
    }
  }
}

TEST(SplitDirectives, StartsAtAnAtFollowedByALetter) {
  struct Case {
    std::string text;
    std::vector<std::string_view> directives;
  };
  // An '@' before a blank or a digit stays in the text of the directive it stands in. Text before
  // the first directive is dropped, and no blank is needed before an '@', so "@a@b" gives two. The
  // last blank trimmed here is a no-break space.
  const Case cases[] = {
      {"@volume 0.5 @pan -0.2", {"volume 0.5", "pan -0.2"}},
      {"x @a", {"a"}},
      {"word@second rest", {"second rest"}},
      {"@ x @1 y", {}},
      {"@tempo 120 @ 5 @2", {"tempo 120 @ 5 @2"}},
      {"@a@b", {"a", "b"}},
      {"@x\u00a0", {"x"}},
      {"", {}},
      {"@", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_directives(c.text), c.directives);
  }
}

TEST(WordReaders, NextFloatCurvesAndQuotes) {
  // U+3000, the ideographic space, parts words as well, so blanks are not only the ASCII ones.
  Words words("1.5\u3000x");
  EXPECT_EQ(*parse_next_float(words, 3, "gain"), 1.5f);
  // The refused "x" is used up all the same, which is why the next call finds no word left.
  EXPECT_EQ(parse_next_float(words, 3, "gain").error().message(), "line 3: invalid number for gain: 'x'");
  EXPECT_EQ(parse_next_float(words, 3, "gain").error().message(), "line 3: gain needs a value");

  EXPECT_EQ(*parse_curve("linear", 1), song::Curve::linear());
  EXPECT_EQ(*parse_curve("ease-in", 1), (song::Curve{true, false}));
  EXPECT_EQ(*parse_curve("ease-out", 1), (song::Curve{false, true}));
  EXPECT_EQ(*parse_curve("ease", 1), song::Curve::ease());
  EXPECT_EQ(parse_curve("Ease", 7).error().message(),
            "line 7: unknown curve 'Ease' (expected linear, ease-in, ease-out or ease)");

  // A word is taken only if it names a curve: "3" stays in place for next(), and an exhausted
  // cursor gives nothing.
  Words curves("ease-out 3");
  EXPECT_EQ(sounds::curve_token(curves), (song::Curve{false, true}));
  EXPECT_EQ(sounds::curve_token(curves), std::nullopt);
  EXPECT_EQ(curves.next(), "3");
  EXPECT_EQ(sounds::curve_token(curves), std::nullopt);

  struct QuoteCase {
    const char* name;
    std::string first;
    std::string rest;
    std::optional<std::string> text;
  };
  // The first word comes without its opening quote. Words are joined by one blank each, so an
  // empty first word followed by "x" gives " x" with the blank in front.
  const QuoteCase quotes[] = {
      {"one word", "pad.wav\"", "", "pad.wav"},
      {"blanks collapse", "my", "  pad.wav\" after", "my pad.wav"},
      {"two quotes alone", "\"", "", ""},
      {"lone opening quote", "", "x\"", " x"},
      {"unterminated", "my", "pad.wav", std::nullopt},
  };
  for (const QuoteCase& c : quotes) {
    SCOPED_TRACE(c.name);
    Words rest(c.rest);
    auto text = read_quoted(c.first, rest, 5);
    if (c.text) {
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, *c.text);
    } else {
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error().message(), "line 5: unterminated note text (missing '\"')");
    }
  }
}

TEST(ParseError, TextsAndTheSectionRule) {
  EXPECT_EQ(err(3, "bad").message(), "line 3: bad");
  EXPECT_EQ(document_err("whole").message(), "whole");
  EXPECT_EQ(ParseError(ParseError::Kind::ImportRead, 0, "No such file", "a.track").message(),
            "import 'a.track': read error: No such file");
  EXPECT_EQ(ParseError(ParseError::Kind::ImportDownload, 0, "refused", "https://x/a").message(),
            "import download 'https://x/a': refused");

  const folio::ParseError at = to_folio(err(3, "bad"));
  EXPECT_EQ(at.kind(), folio::ParseError::Kind::SectionAt);
  EXPECT_EQ(at.shifted(10).message(), "line 12: bad");
  const auto* source = at.source()->as<ParseError>();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(*source, document_err("bad"));

  const folio::ParseError whole = to_folio(document_err("whole"));
  EXPECT_EQ(whole.kind(), folio::ParseError::Kind::Section);
  EXPECT_EQ(whole.message(), "whole");
}

}  // namespace
}  // namespace sonorel::track::format
