#include "orvale/theme/css/token.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvale/theme/css/internal/testing.hpp"

namespace orvale::theme::css::token {
namespace {

// A compact text of a token list, such as "ident:a ws dim:10:px".
std::string describe(const std::vector<Spanned>& tokens) {
  std::string out;
  for (const Spanned& spanned : tokens) {
    const Token& t = spanned.token;
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case Kind::Ident: out += "ident:" + t.text; break;
      case Kind::Function: out += "fn:" + t.text; break;
      case Kind::AtKeyword: out += "at:" + t.text; break;
      case Kind::Hash: out += "hash:" + t.text; break;
      case Kind::Number: out += "num:" + t.text; break;
      case Kind::Percentage: out += "pct:" + t.text; break;
      case Kind::Dimension: out += "dim:" + t.text + ":" + t.unit; break;
      case Kind::Delim: out += std::string("delim:") + t.delim; break;
      case Kind::String: out += "str:" + t.text; break;
      case Kind::Colon: out += "colon"; break;
      case Kind::Semicolon: out += "semi"; break;
      case Kind::Comma: out += "comma"; break;
      case Kind::Whitespace: out += "ws"; break;
      case Kind::LBrace: out += "{"; break;
      case Kind::RBrace: out += "}"; break;
      case Kind::LParen: out += "("; break;
      case Kind::RParen: out += ")"; break;
      case Kind::LBracket: out += "["; break;
      case Kind::RBracket: out += "]"; break;
    }
  }
  return out;
}

TEST(CssTokenize, GivesTheTokenKindsAndPayloads) {
  struct Case {
    std::string name, input, expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"only a comment", "/* x é */", ""},
      {"only blanks", " \t\n ", "ws"},
      {"comment between names", "a/**/b", "ident:a ident:b"},
      {"comment between blanks", " /* x */ ", "ws ws"},
      {"hex escape eats one space", "\\41 b", "ident:Ab"},
      {"zero escape", "a\\0", "ident:a\xEF\xBF\xBD"},
      {"surrogate escape", "a\\d800", "ident:a\xEF\xBF\xBD"},
      {"escape above range", "a\\110000", "ident:a\xEF\xBF\xBD"},
      {"six hex digits at most", "\\0000411", "ident:A1"},
      {"literal escape", "a\\:b", "ident:a:b"},
      {"hash of digits", "#123", "hash:123"},
      {"lone hash", "#", "delim:#"},
      {"hash of dash", "#-", "hash:-"},
      {"at keyword", "@media", "at:media"},
      {"at keyword with dash", "@-x", "at:-x"},
      {"at before digit", "@1", "delim:@ num:1"},
      {"at dash digit", "@-1", "delim:@ num:-1"},
      {"dash ident", "-x", "ident:-x"},
      {"custom ident", "--x", "ident:--x"},
      {"lone dash", "-", "delim:-"},
      {"negative fraction", "-.5", "num:-.5"},
      {"positive fraction", "+.5", "num:+.5"},
      {"plus before name", "+x", "delim:+ ident:x"},
      {"percentage", "50%", "pct:50"},
      {"dimension lowercases unit", "2.5EM", "dim:2.5:em"},
      {"dimension px", "10PX", "dim:10:px"},
      {"exponent", "1E3", "num:1E3"},
      {"exponent with sign", "1e-3x", "dim:1e-3:x"},
      {"bare e is a unit", "1e", "dim:1:e"},
      {"trailing point", "5.", "num:5 delim:."},
      {"number then signed number", "1-2", "num:1 num:-2"},
      {"dash unit", "1--x", "dim:1:--x"},
      {"nth expression", "2n+1", "dim:2:n num:+1"},
      {"function", "calc(", "fn:calc"},
      {"name then paren", "calc (", "ident:calc ws ("},
      {"url is a function", "url(a.png)", "fn:url ident:a delim:. ident:png )"},
      {"escaped function name", "u\\72l(", "fn:url"},
      {"punctuation", ":;,{}[]()", "colon semi comma { } [ ] ( )"},
      {"string keeps non-ASCII and tabs", "'\xC3\xA9\t'", "str:\xC3\xA9\t"},
      {"other quote inside", "'a\"b'", "str:a\"b"},
      {"escaped quote", "\"a\\\"b\"", "str:a\"b"},
      {"escape in string", "'\\3c /x'", "str:</x"},
      {"line continuation", "'a\\\nb'", "str:ab"},
      {"final backslash", "a \\", "ident:a ws delim:\\"},
      {"backslash before line feed", "\\\nx", "delim:\\ ws ident:x"},
      {"delimiters", "!$&*<=>?^|~`", "delim:! delim:$ delim:& delim:* delim:< delim:= delim:> "
                                     "delim:? delim:^ delim:| delim:~ delim:`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tokens = tokenize(c.input);
    ASSERT_TRUE(tokens.has_value()) << tokens.error().display();
    EXPECT_EQ(describe(*tokens), c.expected);
  }
}

TEST(CssTokenize, CountsLinesAfterFoldingLineBreaks) {
  auto tokens = tokenize("a\r\nb\rc\fd");
  ASSERT_TRUE(tokens.has_value());
  std::vector<std::uint64_t> lines;
  for (const Spanned& s : *tokens)
    if (s.token.kind == Kind::Ident) lines.push_back(s.line);
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 2, 3, 4}));

  // Line feeds inside comments, strings, continuations and escapes count.
  tokens = tokenize("/*\n*/'a\\\nb'\\41\nx y");
  ASSERT_TRUE(tokens.has_value());
  ASSERT_EQ(describe(*tokens), "str:ab ident:Ax ws ident:y");
  EXPECT_EQ((*tokens)[0].line, 2u);
  EXPECT_EQ((*tokens)[1].line, 3u);
  EXPECT_EQ((*tokens)[3].line, 4u);
}

TEST(CssTokenize, RefusesWithMessageAndLine) {
  struct Case {
    std::string name, input, message;
    std::uint64_t line;
  };
  const std::vector<Case> cases = {
      {"comment that ends on its own star", "/*/", "a comment is never closed", 1},
      {"comment never closed", "a\n/* x\n", "a comment is never closed", 2},
      {"string runs out", "a '\nb", "a string is never closed", 1},
      {"string meets line feed", "x\n'ab\ncd'", "a string is never closed", 2},
      {"string ends in backslash", "'ab\\", "a string is never closed", 1},
      {"non-ASCII outside strings", "a\n\xC3\xA9", "only plain ASCII characters are allowed outside comments", 2},
      {"NUL", std::string("a\0", 2), "only plain ASCII characters are allowed outside comments", 1},
      {"DEL", "\x7f", "only plain ASCII characters are allowed outside comments", 1},
      {"invalid UTF-8 in a comment", "\n/* \xff */", "the stylesheet is not valid UTF-8", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tokens = tokenize(c.input);
    ASSERT_FALSE(tokens.has_value());
    EXPECT_EQ(tokens.error(), CssError(c.message, c.line));
  }
}

TEST(CssTokenize, EscapeReaderRefusesAFinalBackslash) {
  Reader reader{U"\\", 0, 1};
  auto escaped = reader.escape();
  ASSERT_FALSE(escaped.has_value());
  EXPECT_EQ(escaped.error().display(), "line 1: a backslash ends the stylesheet");
}

TEST(CssTokenize, TokensCompareByKindAndPayload) {
  EXPECT_EQ(Token::of(Kind::Ident, "a"), Token::of(Kind::Ident, "a"));
  EXPECT_NE(Token::of(Kind::Ident, "a"), Token::of(Kind::Function, "a"));
  EXPECT_NE(Token::dimension("1", "px"), Token::dimension("1", "em"));
  EXPECT_NE(Token::delimiter('+'), Token::delimiter('-'));
  EXPECT_EQ(Token::of(Kind::Comma), Token::of(Kind::Comma));
}

}  // namespace
}  // namespace orvale::theme::css::token
