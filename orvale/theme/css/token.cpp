// Tokenizer of the stylesheet checker, shaped after CSS Syntax Level 3
// section 4 (tokenization), reduced to the token kinds the checker needs.

#include "orvale/theme/css/token.hpp"

#include "base/text.hpp"
#include "orvale/theme/css/internal/ascii.hpp"

namespace orvale::theme::css::token {
namespace {

using internal::is_ascii_digit;
using internal::is_ascii_letter;
using internal::is_hex_digit;
using internal::is_name_char;

// Stands in for escapes that name no usable character; see the end of the hex branch in
// Reader::escape.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes the text and folds line breaks: CR LF, a lone CR and FF each become
// one LF. Invalid UTF-8 is refused with the line it stands on.
std::expected<std::u32string, CssError> decode_folded(std::string_view text) {
  std::u32string chars;
  // Each character takes at least one byte, so the byte count is enough room and the list does not
  // grow again.
  chars.reserve(text.size());
  std::uint64_t line = 1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = base::decode_utf8(text, pos);
    if (!decoded) return std::unexpected(CssError("the stylesheet is not valid UTF-8", line));
    pos += decoded->length;
    char32_t c = decoded->code_point;
    if (c == '\r') {
      // Looking at the raw byte is enough, since a line feed is a single byte in UTF-8. Skipping
      // it here makes CR LF count as one line.
      if (pos < text.size() && text[pos] == '\n') ++pos;
      c = '\n';
    } else if (c == '\f') {
      c = '\n';
    }
    // Counts after folding, so this line number agrees with the one the Reader keeps later.
    if (c == '\n') ++line;
    chars.push_back(c);
  }
  return chars;
}

// Splits the decoded text by looking a few characters ahead and handing over to one method per
// token shape. Good for one run only, because run() moves the token list out.
class Tokenizer {
 public:
  explicit Tokenizer(std::u32string chars) {
    reader_.chars = std::move(chars);
    // Typical stylesheets hold about one token per three characters; one
    // allocation up front avoids copying the list as it grows.
    out_.reserve(reader_.chars.size() / 3 + 1);
  }

  std::expected<std::vector<Spanned>, CssError> run() {
    while (reader_.pos < size()) {
      // Saved before next(), which may pass line feeds: a blank or string spanning lines is
      // reported where it begins.
      const std::uint64_t line = reader_.line;
      auto token = next();
      if (!token) return std::unexpected(token.error());
      // An empty optional means a comment was skipped, which is no error and leaves no token. Each
      // successful next() consumes at least one character, so the loop ends.
      if (token->has_value()) out_.push_back(Spanned{std::move(**token), line});
    }
    return std::move(out_);
  }

 private:
  std::size_t size() const { return reader_.chars.size(); }
  // The character at pos + ahead, or 0 past the end (0 itself is refused
  // wherever it could matter, so it never stands for a real character here).
  char32_t at(std::size_t ahead = 0) const {
    const std::size_t i = reader_.pos + ahead;
    return i < size() ? reader_.chars[i] : 0;
  }
  // Needed beside at(), whose 0 past the end looks the same as a real 0 in the text.
  bool in_range(std::size_t ahead) const { return reader_.pos + ahead < size(); }
  // A backslash followed by a character other than a line feed.
  bool valid_escape(std::size_t ahead) const {
    return in_range(ahead + 1) && at(ahead) == '\\' && at(ahead + 1) != '\n';
  }
  // Leaves out the leading hyphen, which depends on the character after it; callers test that case
  // themselves.
  bool name_start(std::size_t ahead) const {
    const char32_t c = at(ahead);
    return in_range(ahead) && (is_ascii_letter(c) || c == '_' || valid_escape(ahead));
  }
  // Expects pos on the sign. Accepts "+1" and "+.5" but not "+ 1" or "+.x".
  bool number_after_sign() const {
    return is_ascii_digit(at(1)) || (at(1) == '.' && is_ascii_digit(at(2)));
  }
  // Keeps the line count right, so anything that may pass a raw line feed has to move through here
  // or count it itself, as Reader::escape does.
  void advance() {
    if (at() == '\n') ++reader_.line;
    ++reader_.pos;
  }

  // Makes at most one token from pos; a comment makes none.
  std::expected<std::optional<Token>, CssError> next() {
    const char32_t c = at();
    if (c == '/' && at(1) == '*') {
      auto comment = skip_comment();
      if (!comment) return std::unexpected(comment.error());
      return std::nullopt;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      while (reader_.pos < size() && (at() == ' ' || at() == '\t' || at() == '\n')) advance();
      return Token::of(Kind::Whitespace);
    }
    if (c == '"' || c == '\'') return string();
    switch (c) {
      case '(': return single(Kind::LParen);
      case ')': return single(Kind::RParen);
      case ',': return single(Kind::Comma);
      case ':': return single(Kind::Colon);
      case ';': return single(Kind::Semicolon);
      case '[': return single(Kind::LBracket);
      case ']': return single(Kind::RBracket);
      case '{': return single(Kind::LBrace);
      case '}': return single(Kind::RBrace);
      default: break;
    }
    if (c == '#') {
      // A hash name may begin with a digit or hyphen, unlike an identifier, so name_start() would
      // be too strict.
      if (in_range(1) && (is_name_char(at(1)) || valid_escape(1))) {
        advance();
        auto name = reader_.name();
        if (!name) return std::unexpected(name.error());
        return Token::of(Kind::Hash, std::move(*name));
      }
      return delim();
    }
    if (c == '+') return number_after_sign() ? number() : delim();
    if (c == '-') {
      // Numbers are tried before names: "-1" is a Number, "-x" and "--x" are names, and a hyphen
      // before a blank is a Delim.
      if (number_after_sign()) return number();
      const char32_t n = at(1);
      if (in_range(1) && (is_ascii_letter(n) || n == '-' || n == '_' || valid_escape(1)))
        return ident_or_function();
      return delim();
    }
    if (c == '.') return is_ascii_digit(at(1)) ? number() : delim();
    if (is_ascii_digit(c)) return number();
    if (c == '@') {
      bool keyword = false;
      if (at(1) == '-') {
        const char32_t n = at(2);
        keyword = in_range(2) && (is_ascii_letter(n) || n == '-' || n == '_' || valid_escape(2));
      } else {
        keyword = name_start(1);
      }
      if (!keyword) return delim();
      advance();
      auto name = reader_.name();
      if (!name) return std::unexpected(name.error());
      return Token::of(Kind::AtKeyword, std::move(*name));
    }
    // A backslash before a line feed or at the end of the text starts no escape and becomes a
    // Delim.
    if (c == '\\') return valid_escape(0) ? ident_or_function() : delim();
    if (is_ascii_letter(c) || c == '_') return ident_or_function();
    // Printable ASCII that no branch above claimed. Control characters, 127 and anything higher
    // fall through to the error.
    if (c >= 32 && c <= 126) return delim();
    return std::unexpected(
        CssError("only plain ASCII characters are allowed outside comments", reader_.line));
  }

  Token single(Kind kind) {
    advance();
    return Token::of(kind);
  }
  Token delim() {
    // The narrowing loses nothing, because each caller gets here with a printable ASCII character.
    const char c = static_cast<char>(at());
    advance();
    return Token::delimiter(c);
  }

  std::expected<void, CssError> skip_comment() {
    const std::uint64_t start_line = reader_.line;
    advance();
    advance();
    while (reader_.pos < size()) {
      if (at() == '*' && at(1) == '/' && in_range(1)) {
        advance();
        advance();
        return {};
      }
      advance();
    }
    return std::unexpected(CssError("a comment is never closed", start_line));
  }

  std::expected<Token, CssError> string() {
    const std::uint64_t start_line = reader_.line;
    const char32_t quote = at();
    advance();
    std::string value;
    while (reader_.pos < size()) {
      const char32_t c = at();
      if (c == quote) {
        advance();
        return Token::of(Kind::String, std::move(value));
      }
      // A raw line break cannot stand in a string. It leads to the same error as the end of the
      // text, reported at the line of the opening quote.
      if (c == '\n') break;
      if (c == '\\') {
        if (!in_range(1)) {  // a final backslash is skipped; the string runs out
          advance();
          break;
        }
        if (at(1) == '\n') {  // line continuation
          advance();
          advance();
          continue;
        }
        // An escaped quote is consumed here, so it never reaches the closing test above.
        auto escaped = reader_.escape();
        if (!escaped) return std::unexpected(escaped.error());
        base::append_utf8(value, *escaped);
        continue;
      }
      base::append_utf8(value, c);
      advance();
    }
    return std::unexpected(CssError("a string is never closed", start_line));
  }

  std::expected<Token, CssError> number() {
    std::string text;
    auto take = [&] {
      text.push_back(static_cast<char>(at()));
      advance();
    };
    if (at() == '+' || at() == '-') take();
    while (is_ascii_digit(at())) take();
    // The dot belongs to the number only when a digit follows: "1.5" is one token, "1.x" is the
    // Number 1, a dot and a name.
    if (at() == '.' && is_ascii_digit(at(1))) {
      take();
      while (is_ascii_digit(at())) take();
    }
    // An "e" starts an exponent only before a digit or a signed digit. "1e3" is a Number, while
    // "1em" stays at 1 and reads "em" as its unit.
    if ((at() == 'e' || at() == 'E') &&
        (is_ascii_digit(at(1)) || ((at(1) == '+' || at(1) == '-') && is_ascii_digit(at(2))))) {
      take();
      if (at() == '+' || at() == '-') take();
      while (is_ascii_digit(at())) take();
    }
    if (at() == '%' && in_range(0)) {
      advance();
      return Token::of(Kind::Percentage, std::move(text));
    }
    // Units follow the rules of names, including a leading hyphen. A hyphen inside is taken in as
    // well, so "2n-1" is the single Dimension 2 with unit "n-1".
    const bool unit_starts =
        name_start(0) ||
        (at() == '-' && in_range(1) &&
         (is_ascii_letter(at(1)) || at(1) == '-' || at(1) == '_' || valid_escape(1)));
    if (unit_starts) {
      auto unit = reader_.name();
      if (!unit) return std::unexpected(unit.error());
      return Token::dimension(std::move(text), internal::ascii_lower(*unit));
    }
    return Token::of(Kind::Number, std::move(text));
  }

  std::expected<Token, CssError> ident_or_function() {
    auto name = reader_.name();
    if (!name) return std::unexpected(name.error());
    // Only a "(" directly after the name makes a Function; with a blank or comment between, the
    // result is an Ident.
    if (at() == '(' && in_range(0)) {
      advance();
      return Token::of(Kind::Function, std::move(*name));
    }
    return Token::of(Kind::Ident, std::move(*name));
  }

  Reader reader_;
  std::vector<Spanned> out_;
};

}  // namespace

// Stops at the first character that cannot belong to a name and leaves it unread. Escapes are
// resolved on the way, so `a\.b` gives "a.b" and callers can no longer tell that the dot was
// escaped.
std::expected<std::string, CssError> Reader::name() {
  std::string out;
  while (pos < chars.size()) {
    const char32_t c = chars[pos];
    if (is_name_char(c)) {
      out.push_back(static_cast<char>(c));
      ++pos;
    } else if (c == '\\' && pos + 1 < chars.size() && chars[pos + 1] != '\n') {
      auto escaped = escape();
      if (!escaped) return std::unexpected(escaped.error());
      base::append_utf8(out, *escaped);
    } else {
      break;
    }
  }
  return out;
}

// CSS Syntax Level 3, 4.3.7 (consume an escaped code point).
std::expected<char32_t, CssError> Reader::escape() {
  ++pos;  // the backslash
  if (pos >= chars.size()) return std::unexpected(CssError("a backslash ends the stylesheet", line));
  if (is_hex_digit(chars[pos])) {
    char32_t value = 0;
    // At most six hex digits are read, so the value stays within 0xFFFFFF and cannot overflow. In
    // `\41 b` the digits give 4 * 16 + 1 = 65, the letter A, and the result reads "Ab" because the
    // blank is swallowed below.
    for (int digits = 0; digits < 6 && pos < chars.size() && is_hex_digit(chars[pos]); ++digits) {
      const char32_t d = chars[pos++];
      // Setting bit 0x20 folds capitals to small letters: "F" becomes "f", then 5 + 10 = 15.
      const char32_t v = is_ascii_digit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
      value = value * 16 + v;
    }
    // One blank after the digits only marks their end and is dropped; a second one stays in the
    // text. A line feed used this way still has to be counted.
    if (pos < chars.size() && (chars[pos] == ' ' || chars[pos] == '\t' || chars[pos] == '\n')) {
      if (chars[pos] == '\n') ++line;
      ++pos;
    }
    // Zero, the surrogate range and values above 0x10FFFF are no characters that valid UTF-8 text
    // could carry, so they are replaced instead of refused.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return kReplacement;
    return value;
  }
  // Any other character stands for itself, which is how a dot or colon gets into a name.
  const char32_t c = chars[pos++];
  if (c == '\n') ++line;
  return c;
}

std::expected<std::vector<Spanned>, CssError> tokenize(std::string_view text) {
  // The whole text is decoded first, so invalid UTF-8 near the end is reported ahead of a token
  // error near the start. Folding first also lets the tokenizer test for a line feed alone.
  auto chars = decode_folded(text);
  if (!chars) return std::unexpected(chars.error());
  return Tokenizer(std::move(*chars)).run();
}

}  // namespace orvale::theme::css::token
