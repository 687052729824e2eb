/*
 * Checks the escaping of whole strings and of single characters against literal expected texts.
 * The tables differ in which quote character is escaped, and the single-character one adds values
 * that well-formed UTF-8 cannot hold.
 */
#include "orvale/encoding/quote.hpp"

#include <gtest/gtest.h>

namespace orvale::encoding {
namespace {

TEST(Quoted, EscapesAsTheErrorTextsShowThem) {
  struct Case {
    std::string name;
    std::string input;
    std::string expected;
  };
  // The explicit length 4 keeps the NUL, which would otherwise end the string. The literal split
  // before b stops the hexadecimal escape from taking b as one more digit.
  const Case cases[] = {
      {"plain", "abc", "\"abc\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
      {"other control", "\x01\x7F", "\"\\u{1}\\u{7f}\""},
      {"single quote kept", "it's", "\"it's\""},
      {"non-ASCII kept", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"invisible format char", "a\xE2\x80\x8B" "b", "\"a\\u{200b}b\""},
      {"bidi isolate", "\xE2\x81\xA6", "\"\\u{2066}\""},
      {"invalid byte", "a\xFF", "\"a\\xff\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted_text(c.input), c.expected);
  }
}

TEST(QuotedChar, EscapesOneCharacterInSingleQuotes) {
  struct Case {
    std::string name;
    char32_t input;
    std::string expected;
  };
  // The surrogate and the value above 10FFFF are cast from integers because a char32_t literal
  // cannot name them.
  const Case cases[] = {
      {"letter", U'u', "'u'"},
      {"single quote", U'\'', "'\\''"},
      {"double quote kept", U'"', "'\"'"},
      {"backslash", U'\\', "'\\\\'"},
      {"tab", U'\t', "'\\t'"},
      {"NUL", U'\0', "'\\0'"},
      {"control", U'\x1B', "'\\u{1b}'"},
      {"non-ASCII kept", U'\u00E9', "'\xC3\xA9'"},
      {"invisible format char", U'\u200B', "'\\u{200b}'"},
      {"surrogate", static_cast<char32_t>(0xD800), "'\\u{d800}'"},
      {"beyond Unicode", static_cast<char32_t>(0x110000), "'\\u{110000}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted_char(c.input), c.expected);
  }
}

}  // namespace
}  // namespace orvale::encoding
