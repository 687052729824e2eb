/*
 * Table-driven checks of the text helpers, from UTF-8 decoding, encoding and repair to white
 * space, trimming and splitting into lines and words. A round trip over the whole code point range
 * ties the encoder to the decoder, and the trim tests then use the encoder to build their inputs.
 * Badly formed bytes also turn up in the trim and word tables, which expect them to be kept as
 * ordinary characters. Each table row names itself through SCOPED_TRACE, so a failure inside a
 * loop can be traced to its input.
 */
#include "base/text.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

// The string starts empty, so it holds exactly what append_utf8 wrote. An empty result therefore
// means the code point was refused, which the round-trip test relies on.
std::string utf8(char32_t code_point) {
  std::string out;
  append_utf8(out, code_point);
  return out;
}

// [SECTION] UTF-8

TEST(Utf8, Valid) {
  struct Case {
    const char* name;
    std::string input;
    char32_t first;  // the first code point
    // Bytes taken by that code point, which is also the size of the whole input, since a row holds
    // a single code point.
    std::size_t length;
  };
  // The rows sit on both sides of each change in encoded length and of the surrogate gap. The euro
  // row shows the arithmetic: E2 82 AC carries the bits 0x2, 0x02 and 0x2C, and 0x2000 + 0x80 +
  // 0x2C is 0x20AC.
  const Case cases[] = {
      {"ASCII", "a", U'a', 1},
      {"NUL", std::string(1, '\0'), 0, 1},
      {"DEL", "\x7F", 0x7F, 1},
      {"first two-byte", "\xC2\x80", 0x80, 2},
      {"e acute", "\xC3\xA9", 0xE9, 2},
      {"last two-byte", "\xDF\xBF", 0x7FF, 2},
      {"first three-byte", "\xE0\xA0\x80", 0x800, 3},
      {"euro", "\xE2\x82\xAC", 0x20AC, 3},
      {"before surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
      {"after surrogates", "\xEE\x80\x80", 0xE000, 3},
      {"byte order mark", "\xEF\xBB\xBF", 0xFEFF, 3},
      {"last three-byte", "\xEF\xBF\xBF", 0xFFFF, 3},
      {"first four-byte", "\xF0\x90\x80\x80", 0x10000, 4},
      {"gothic letter hwair", "\xF0\x90\x8D\x88", 0x10348, 4},
      {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(is_valid_utf8(c.input));
    const std::optional<Decoded> decoded = decode_utf8(c.input, 0);
    // ASSERT leaves the test here, because the lines below dereference the optional.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->code_point, c.first);
    EXPECT_EQ(decoded->length, c.length);
    // With a character on either side, the validator has to advance by exactly the sequence's
    // length; stopping short would land on a continuation byte.
    EXPECT_TRUE(is_valid_utf8("x" + c.input + "y"));
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("Murkmere \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x90\x9F"));
}

TEST(Utf8, Invalid) {
  struct Case {
    const char* name;
    std::string input;
  };
  // The overlong rows carry values that fit a shorter form: C1 BF would be 0x7F, E0 9F BF 0x7FF
  // and F0 8F BF BF 0xFFFF. F4 90 80 80 would be 0x110000, one past the last code point.
  const Case cases[] = {
      {"lone continuation", "\x80"},
      {"lone last continuation", "\xBF"},
      {"overlong NUL", "\xC0\x80"},
      {"overlong two-byte", "\xC1\xBF"},
      {"overlong three-byte", "\xE0\x80\x80"},
      {"overlong three-byte top", "\xE0\x9F\xBF"},
      {"overlong four-byte", "\xF0\x80\x80\x80"},
      {"overlong four-byte top", "\xF0\x8F\xBF\xBF"},
      {"first surrogate", "\xED\xA0\x80"},
      {"last surrogate", "\xED\xBF\xBF"},
      {"surrogate pair as CESU-8", "\xED\xA0\xBD\xED\xB0\x9F"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"F5 lead", "\xF5\x80\x80\x80"},
      {"five-byte lead", "\xF8\x88\x80\x80\x80"},
      {"six-byte lead", "\xFC\x84\x80\x80\x80\x80"},
      {"FE", "\xFE"},
      {"FF", "\xFF"},
      {"truncated two-byte", "\xC3"},
      {"truncated three-byte", "\xE2\x82"},
      {"truncated four-byte", "\xF0\x90\x8D"},
      {"ASCII instead of continuation", "\xC3\x28"},
      {"bad second of three", "\xE2\x28\xA1"},
      {"bad third of three", "\xE2\x82\x28"},
      {"bad fourth of four", "\xF0\x90\x8D\x28"},
      {"lead instead of continuation", "\xC3\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(is_valid_utf8(c.input));
    EXPECT_FALSE(decode_utf8(c.input, 0).has_value());
    // Good text in front makes the validator reach the bad bytes after it has already accepted
    // some.
    EXPECT_FALSE(is_valid_utf8("ok " + c.input));
    // For the truncated rows this checks that the following space is not taken as the continuation
    // byte that is absent.
    EXPECT_FALSE(is_valid_utf8(c.input + " ok"));
  }
}

TEST(Utf8, DecodeAtPosition) {
  // The offsets are 0 for the letter a, 1 and 2 for the two-byte character, and 3 to 5 for the
  // euro sign, so the size is 6.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC";
  EXPECT_EQ(decode_utf8(text, 1)->code_point, 0xE9u);
  EXPECT_EQ(decode_utf8(text, 3)->code_point, 0x20ACu);
  EXPECT_FALSE(decode_utf8(text, 2).has_value());  // a continuation byte
  EXPECT_FALSE(decode_utf8(text, text.size()).has_value());
  // A position beyond the end must give an empty result, just like the end itself, and not a read
  // outside the text.
  EXPECT_FALSE(decode_utf8(text, text.size() + 5).has_value());
  EXPECT_FALSE(decode_utf8("", 0).has_value());
  // A sequence cut by the end of the view, though the bytes go on behind it.
  EXPECT_FALSE(decode_utf8(std::string_view(text).substr(0, 5), 3).has_value());
}

TEST(Utf8, ReplaceInvalid) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // The stray byte row splits its literal because a hex escape takes every hex digit after it, and
  // the letter b is one. In the overlong slash row C0 and AF each become a replacement character,
  // while the real slash stays.
  const Case cases[] = {
      {"empty", "", ""},
      {"valid text stays", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\x9F", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\x9F"},
      {"a stray byte", "a\xFF" "b", "a" + fffd + "b"},
      {"a lone continuation byte", "\x80", fffd},
      // Each byte of a cut sequence is replaced on its own.
      {"a cut three-byte sequence", "\xE2\x82", fffd + fffd},
      {"an encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"an overlong slash", "\xC0\xAF/", fffd + fffd + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replace_invalid_utf8(c.input), c.expected);
  }
}

TEST(Utf8, AppendRoundTripsEveryCodePoint) {
  // ASSERT is used throughout the loop so that a broken encoder stops at its first bad code point
  // instead of reporting up to a million. The casts print the code point as a number, as char32_t
  // has no usable stream operator in C++20.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const std::string bytes = utf8(c);
    // Surrogates are not encodable on their own, so the encoder must write nothing for them.
    if (c >= 0xD800 && c <= 0xDFFF) {
      ASSERT_TRUE(bytes.empty()) << static_cast<unsigned>(c);
      continue;
    }
    // The expected length is derived from the ranges alone, apart from the encoder: 0x7FF gives 2
    // and 0x800 gives 3.
    const std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    ASSERT_EQ(bytes.size(), length) << static_cast<unsigned>(c);
    const std::optional<Decoded> decoded = decode_utf8(bytes, 0);
    ASSERT_TRUE(decoded.has_value()) << static_cast<unsigned>(c);
    ASSERT_EQ(decoded->code_point, c);
    ASSERT_EQ(decoded->length, length);
  }
  // One past the last code point, then the largest char32_t, must both be refused.
  EXPECT_TRUE(utf8(0x110000).empty());
  EXPECT_TRUE(utf8(0xFFFFFFFF).empty());
  EXPECT_EQ(utf8(0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(utf8(0x10FFFF), "\xF4\x8F\xBF\xBF");
}

// [SECTION] White_Space, trim, is_blank

// The 25 code points with the Unicode White_Space property (PropList.txt).
const char32_t kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                0x2029, 0x202F, 0x205F, 0x3000};

// Look-alikes that are not White_Space.
const char32_t kNotWhiteSpace[] = {
    0xFEFF,  // ZERO WIDTH NO-BREAK SPACE (byte order mark)
    0x200B,  // ZERO WIDTH SPACE
    0x200C, 0x200D, 0x2060,
    0x180E,                        // MONGOLIAN VOWEL SEPARATOR (White_Space until Unicode 6.3)
    0x1C,   0x1D,   0x1E,   0x1F,  // information separators (isspace in some libraries)
    0x00,   0x08,   0x0E,   0x7F, 0x2800, 0x3164, 0xFFA0,
};

TEST(WhiteSpace, ExactlyTheTwentyFive) {
  std::vector<char32_t> found;
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    if (is_white_space(c)) found.push_back(c);
  // The scan collects in ascending order and vectors compare element by element, so kWhiteSpace
  // has to stay sorted.
  EXPECT_EQ(found, std::vector<char32_t>(std::begin(kWhiteSpace), std::end(kWhiteSpace)));
}

TEST(Trim, EveryWhiteSpaceCodePoint) {
  for (const char32_t c : kWhiteSpace) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    const std::string blank = utf8(c);
    EXPECT_TRUE(is_blank(blank));
    // The added ASCII space makes is_blank step over code points of different encoded lengths in
    // one string.
    EXPECT_TRUE(is_blank(blank + blank + " "));
    EXPECT_EQ(trim(blank + "x" + blank), "x");
    EXPECT_EQ(trim_start(blank + "x" + blank), "x" + blank);
    EXPECT_EQ(trim_end(blank + "x" + blank), blank + "x");
    // White space between other characters is kept; trimming stops at the first character that is
    // not blank from either side.
    EXPECT_EQ(trim(blank + "a" + blank + "b" + blank), "a" + blank + "b");
    EXPECT_EQ(trim(blank), "");
    EXPECT_FALSE(is_blank(blank + "x"));
  }
}

TEST(Trim, NotWhiteSpaceStays) {
  for (const char32_t c : kNotWhiteSpace) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    const std::string other = utf8(c);
    EXPECT_FALSE(is_white_space(c));
    EXPECT_FALSE(is_blank(other));
    // For code point 0 the string holds one NUL byte, which concatenation keeps because
    // std::string goes by length.
    EXPECT_EQ(trim(" " + other + " "), other);
  }
  EXPECT_EQ(trim("\xEF\xBB\xBF"
                 "a"),
            "\xEF\xBB\xBF"
            "a");
}

TEST(Trim, Table) {
  struct Case {
    const char* name;
    std::string input;
    // The expected results of trim, trim_start and trim_end, in that order.
    std::string both;
    std::string start;
    std::string end;
  };
  // Trimming at the end must recognise whole code points, not single bytes. In the last row C2 A0
  // is a no-break space and goes, then the stray 80 before it is not well-formed and stops the
  // trim, leaving x and 80.
  const Case cases[] = {
      {"empty", "", "", "", ""},
      {"nothing to trim", "a b", "a b", "a b", "a b"},
      {"ASCII", " \t\r\n a b \n", "a b", "a b \n", " \t\r\n a b"},
      {"mixed", "\xE3\x80\x80\xC2\xA0x\xE2\x80\xA8", "x", "x\xE2\x80\xA8", "\xE3\x80\x80\xC2\xA0x"},
      {"four-byte neighbour", "\xF0\x90\x8D\x88 ", "\xF0\x90\x8D\x88", "\xF0\x90\x8D\x88 ",
       "\xF0\x90\x8D\x88"},
      // Bytes that are not well-formed UTF-8 are not blank and stop the trim.
      {"invalid byte", " \xFF ", "\xFF", "\xFF ", " \xFF"},
      {"lone continuation A0 is not NBSP", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
      {"truncated NBSP", "x \xC2", "x \xC2", "x \xC2", "x \xC2"},
      {"continuations only", "x\x80\x80\x80", "x\x80\x80\x80", "x\x80\x80\x80", "x\x80\x80\x80"},
      {"overlong space", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0",
       "\xC0\xA0x\xC0\xA0"},
      {"NBSP after a stray continuation", "x\x80\xC2\xA0", "x\x80", "x\x80\xC2\xA0", "x\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim(c.input), c.both);
    EXPECT_EQ(trim_start(c.input), c.start);
    EXPECT_EQ(trim_end(c.input), c.end);
  }
  EXPECT_TRUE(is_blank(""));
  // Built by length, because a literal holding just a NUL would convert to an empty string, and
  // that is blank.
  EXPECT_FALSE(is_blank(std::string(1, '\0')));
}

// [SECTION] split_lines

TEST(SplitLines, Table) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
  };
  // A line feed ends a line and does not start another, so a final one adds no empty entry. Just
  // one carriage return directly before the line feed belongs to the ending: a, CR, CR, LF, b
  // gives a with one CR, then b.
  const Case cases[] = {
      {"empty", "", {}},
      {"one line", "a", {"a"}},
      {"final line feed", "a\nb\n", {"a", "b"}},
      {"no final line feed", "a\nb", {"a", "b"}},
      {"only a line feed", "\n", {""}},
      {"two line feeds", "\n\n", {"", ""}},
      {"empty line inside", "a\n\nb", {"a", "", "b"}},
      {"CRLF", "a\r\nb", {"a", "b"}},
      {"CRLF at the end", "a\r\nb\r\n", {"a", "b"}},
      {"only CRLF", "\r\n", {""}},
      {"lone CR", "a\rb", {"a\rb"}},
      {"only CR", "\r", {"\r"}},
      {"final CR", "a\r", {"a\r"}},
      {"two CRs before LF", "a\r\r\nb", {"a\r", "b"}},
      {"LF CR", "a\n\rb", {"a", "\rb"}},
      {"blank lines are kept", " \n\t\n", {" ", "\t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string_view> lines = split_lines(c.input);
    // The views are copied into strings because vectors of different element types do not compare.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.expected);
  }
}

// [SECTION] split_words

TEST(SplitWords, Table) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"only blanks", " \t\n", {}},
      {"one word", "a", {"a"}},
      {"blank edges and runs", "  a  b\t c ", {"a", "b", "c"}},
      {"no-break space and ideographic space", "a\u00A0b\u3000c", {"a", "b", "c"}},
      {"byte order mark is not blank", "a\uFEFFb", {"a\uFEFFb"}},
      {"invalid bytes are characters", "a\xFF b", {"a\xFF", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string_view> words = split_words(c.input);
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.expected);
  }
}

}  // namespace
}  // namespace base
