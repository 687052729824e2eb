// Tokens of the stylesheet checker: a small model after CSS Syntax Level 3
// (no url, bad-string, bad-url, unicode-range, CDO or CDC tokens), each with
// the line it begins on. Outside comments and strings only plain ASCII passes.
//
//   auto tokens = css::token::tokenize("a{color:red}");
//   // Ident "a", LBrace, Ident "color", Colon, Ident "red", RBrace; all line 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/theme/css/error.hpp"

namespace orvale::theme::css::token {

enum class Kind : std::uint8_t {
  Ident,       // text: a name not followed by "("
  Function,    // text: a name directly followed by "(" (which belongs to it)
  AtKeyword,   // text: the name after "@"
  Hash,        // text: the name after "#"
  Number,      // text: the number as written
  Percentage,  // text: the number as written, without "%"
  Dimension,   // text: the number as written; unit: ASCII-lowercased
  Delim,       // delim: one printable ASCII character (or a backslash)
  String,      // text: the content between the quotes, escapes resolved
  Colon,
  Semicolon,
  Comma,
  Whitespace,  // a run of spaces, tabs and line feeds
  LBrace,
  RBrace,
  LParen,
  RParen,
  LBracket,
  RBracket,
};

// One token. Fields a kind does not use stay empty, so equality compares the
// kind and its payload only.
struct Token {
  Kind kind = Kind::Whitespace;
  std::string text;  // UTF-8; names keep their case, escapes resolved
  std::string unit;  // Dimension only
  char delim = 0;    // Delim only

  [[nodiscard]] static Token of(Kind kind, std::string text = {}) {
    return Token{kind, std::move(text), {}, 0};
  }
  [[nodiscard]] static Token dimension(std::string number, std::string unit) {
    return Token{Kind::Dimension, std::move(number), std::move(unit), 0};
  }
  [[nodiscard]] static Token delimiter(char c) { return Token{Kind::Delim, {}, {}, c}; }

  [[nodiscard]] bool is(Kind k) const { return kind == k; }
  [[nodiscard]] bool is_delim(char c) const { return kind == Kind::Delim && delim == c; }

  friend bool operator==(const Token&, const Token&) = default;
};

// A token and the 1-based line on which its first character stands.
struct Spanned {
  Token token;
  std::uint64_t line = 1;

  friend bool operator==(const Spanned&, const Spanned&) = default;
};

// The tokenizer's cursor over the decoded, line-folded stylesheet.
struct Reader {
  std::u32string chars;    // the whole text; CR LF, lone CR and FF became LF
  std::size_t pos = 0;     // index of the next character to read
  std::uint64_t line = 1;  // current line; +1 for each line feed passed

  // Reads a name from pos (name characters and valid escapes); the reader
  // ends after it. Callers start at a name character or a valid escape.
  [[nodiscard]] std::expected<std::string, CssError> name();
  // Reads the escape at pos (a backslash) and gives its character.
  [[nodiscard]] std::expected<char32_t, CssError> escape();
};

// Turns a UTF-8 stylesheet into tokens in text order, or gives the first
// error. Has no size limit of its own; the caller bounds the text.
[[nodiscard]] std::expected<std::vector<Spanned>, CssError> tokenize(std::string_view text);

}  // namespace orvale::theme::css::token
