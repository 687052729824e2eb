// Selector checks. A selector is never passed through: it is written anew
// from its tokens under the scope prefix.

#include "orvale/theme/css/selector.hpp"

#include <vector>

#include <fmt/format.h>

#include "orvale/theme/css/internal/ascii.hpp"
#include "orvale/theme/css/value.hpp"

namespace orvale::theme::css::selector {
namespace {

using internal::ascii_lower;
using internal::is_plain_name;
using token::Kind;
using token::Spanned;

// Returned wherever no more exact message fits. The tests compare the wording in full, so a change
// here must be made there too.
constexpr std::string_view kUnexpected = "unexpected characters in a selector";
constexpr std::string_view kAttribute = "an attribute selector looks like [name=\"value\"]";

// The work on one selector: the tokens, what is written so far, and the line
// of the last token taken (for errors).
class Cursor {
 public:
  // Keeps only views of the tokens and the class name, so both must outlive the cursor. The first
  // error line is that of the first token, even when that token is the blank before the selector.
  Cursor(std::span<const Spanned> tokens, std::string_view scope_class, std::uint64_t line)
      : tokens_(tokens), scope_class_(scope_class), line_(tokens.empty() ? line : tokens[0].line) {}

  // Public because scoped_one writes the prefix and the top-level combinators itself, while the
  // methods below append the simple selectors between them.
  std::string out;

  // The next token, or null at the end; its line becomes the error line.
  const Spanned* take() {
    if (pos_ >= tokens_.size()) return nullptr;
    line_ = tokens_[pos_].line;
    return &tokens_[pos_++];
  }
  // Looks ahead without moving or changing the error line, which lets scoped_one examine two
  // tokens before it decides to take either.
  const Spanned* peek(std::size_t ahead = 0) const {
    return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
  }
  CssError error(std::string message) const { return CssError(std::move(message), line_); }

  // The next token's text when it is an Ident holding a plain name.
  std::expected<std::string, CssError> name(std::string_view expected) {
    // The token is taken even when it turns out wrong, so the error carries the line of the
    // offending token.
    const Spanned* next = take();
    if (next && next->token.kind == Kind::Ident && is_plain_name(next->token.text))
      return next->token.text;
    return std::unexpected(error(fmt::format(
        "expected {}; names may only use letters, digits, - and _", expected)));
  }

  // Writes the simple selector that starts with `first`, taking the tokens it needs.
  std::expected<void, CssError> simple(const Spanned& first) {
    const token::Token& token = first.token;
    switch (token.kind) {
      case Kind::Ident:
        // The tokenizer has already resolved escapes, so `a\.b` arrives here as the one name
        // "a.b". Written out bare it would read as element a with class b, hence the refusal.
        if (!is_plain_name(token.text)) return std::unexpected(error(std::string(kUnexpected)));
        out += ascii_lower(token.text);
        return {};
      case Kind::Hash:
        if (!is_plain_name(token.text)) return std::unexpected(error(std::string(kUnexpected)));
        out += '#';
        out += token.text;
        return {};
      case Kind::Delim:
        if (token.delim == '*') {
          out += '*';
          return {};
        }
        // Has its own message because & is the nesting selector of CSS; the general branch below
        // would refuse it as well.
        if (token.delim == '&') return std::unexpected(error("& is not allowed in a selector"));
        if (token.delim == '.') {
          auto name = this->name("a class name after the dot");
          if (!name) return std::unexpected(name.error());
          // Compared with exact case, so ".Person-Themed" counts as another class. Arguments come
          // through here too, which is how ":not(.person-themed)" is refused.
          if (*name == scope_class_)
            return std::unexpected(error(fmt::format(
                ".{} is the page itself and can only start a selector", scope_class_)));
          out += '.';
          out += *name;
          return {};
        }
        return std::unexpected(error(std::string(kUnexpected)));
      case Kind::Colon:
        return pseudo();
      case Kind::LBracket:
        return attribute();
      default:
        return std::unexpected(error(std::string(kUnexpected)));
    }
  }

  // Writes a pseudo-class's arguments up to and including its ")".
  std::expected<void, CssError> arguments() {
    // Raised on entry and lowered only at the matching ")". Four nested :not( reach 4 and pass,
    // the fifth makes 5 and fails. Error paths leave it raised, which does no harm because an
    // error ends the whole selector.
    if (++depth_ > kMaxArgumentDepth)
      return std::unexpected(error("pseudo-class arguments are nested too deep"));
    while (const Spanned* next = take()) {
      const token::Token& token = next->token;
      switch (token.kind) {
        case Kind::Number:
          // A sign directly before a digit is part of the number's text: "2n+1" arrives as the
          // Dimension 2 with unit n, then the Number "+1", and both are written back unchanged.
          out += token.text;
          continue;
        case Kind::Dimension:
          // In this switch, `break` means "not written here" and leads to simple() below, while
          // `continue` means the token is done. A unit that is no plain name is thus refused by
          // simple().
          if (!is_plain_name(token.unit)) break;
          out += token.text;
          out += token.unit;
          continue;
        case Kind::Delim:
          // Other delimiters, such as the dot of a class or a star, go on to simple(), which
          // accepts or refuses them.
          if (token.delim != '+' && token.delim != '-' && token.delim != '>' &&
              token.delim != '~')
            break;
          out += token.delim;
          continue;
        case Kind::String:
          out += value::quoted(token.text);
          continue;
        case Kind::Comma:
          out += ',';
          continue;
        case Kind::Whitespace:
          out += ' ';
          continue;
        case Kind::RParen:
          out += ')';
          --depth_;
          return {};
        default:
          break;
      }
      // Nested pseudo-classes recurse from here through simple() and pseudo() back into
      // arguments(). A bare "(" or a percentage has no case in simple() and is refused.
      auto written = simple(*next);
      if (!written) return std::unexpected(written.error());
    }
    return std::unexpected(error("a parenthesis in a selector is never closed"));
  }

 private:
  std::expected<void, CssError> pseudo() {
    out += ':';
    if (const Spanned* next = peek(); next && next->token.kind == Kind::Colon) {
      take();
      out += ':';
    }
    // The name must follow the colon directly. A blank has empty text, which is no plain name, so
    // "a: hover" fails here.
    const Spanned* next = take();
    if (next && is_plain_name(next->token.text)) {
      if (next->token.kind == Kind::Ident) {
        out += ascii_lower(next->token.text);
        return {};
      }
      if (next->token.kind == Kind::Function) {
        out += ascii_lower(next->token.text);
        // The tokenizer makes "(" part of the Function token, so no LParen follows and it has to
        // be written back by hand.
        out += '(';
        return arguments();
      }
    }
    return std::unexpected(error("expected a pseudo-class or pseudo-element after a colon"));
  }

  std::expected<void, CssError> attribute() {
    out += '[';
    // The opening bracket is already taken. A blank right after it is refused, since name() wants
    // an Ident as the very next token.
    auto name = this->name("an attribute name");
    if (!name) return std::unexpected(name.error());
    out += *name;
    while (const Spanned* next = take()) {
      const token::Token& token = next->token;
      switch (token.kind) {
        case Kind::Ident:
          if (!is_plain_name(token.text)) return std::unexpected(error(std::string(kAttribute)));
          out += token.text;
          continue;
        case Kind::Delim:
          if (token.delim != '=' && token.delim != '~' && token.delim != '^' &&
              token.delim != '$' && token.delim != '*' && token.delim != '|')
            return std::unexpected(error(std::string(kAttribute)));
          out += token.delim;
          continue;
        case Kind::String:
          // The token holds the content without quotes and with escapes resolved, so it has to be
          // quoted and escaped anew; a "<" in it comes out as \3c followed by a space.
          out += value::quoted(token.text);
          continue;
        case Kind::Whitespace:
          out += ' ';
          continue;
        case Kind::RBracket:
          out += ']';
          return {};
        default:
          return std::unexpected(error(std::string(kAttribute)));
      }
    }
    return std::unexpected(error(std::string(kAttribute)));
  }

  std::span<const Spanned> tokens_;
  std::string_view scope_class_;
  std::size_t pos_ = 0;
  std::uint64_t line_;
  int depth_ = 0;
};

// One selector of the list, scoped.
std::expected<std::string, CssError> scoped_one(std::span<const Spanned> tokens,
                                                std::uint64_t line, std::string_view scope_class) {
  Cursor cursor(tokens, scope_class, line);
  // Leading blanks must go first, or the two-token look-ahead below would see the blank instead of
  // the start of the selector.
  while (const Spanned* next = cursor.peek()) {
    if (next->token.kind != Kind::Whitespace) break;
    cursor.take();
  }

  // Where the selector starts: at the page element itself ("html", "body",
  // ":root" or the scope class written out) or inside the page.
  const std::string prefix = fmt::format(".{}", scope_class);
  // True while the compound being written is still the page element itself. Siblings of that
  // element lie outside the page, so this flag decides whether + and ~ are allowed.
  bool at_page = false;
  const Spanned* first = cursor.peek();
  const Spanned* second = cursor.peek(1);
  if (first && first->token.kind == Kind::Ident) {
    const std::string lower = ascii_lower(first->token.text);
    at_page = lower == "html" || lower == "body" || lower == ":root";
    // The name is taken but not written, because the prefix stands in for it: "body.dark p"
    // becomes ".person-themed.dark p".
    if (at_page) cursor.take();
  } else if (first && second && first->token.kind == Kind::Colon &&
             second->token.kind == Kind::Ident && ascii_lower(second->token.text) == "root") {
    at_page = true;
    cursor.take();
    cursor.take();
  } else if (first && second && first->token.is_delim('.') && second->token.kind == Kind::Ident &&
             second->token.text == scope_class) {
    at_page = true;
    cursor.take();
    cursor.take();
  }
  cursor.out = prefix;
  // The blank makes the selector a descendant of the page. When nothing follows, it is stripped at
  // the end and the page's class alone remains.
  if (!at_page) cursor.out += ' ';

  // Counts compounds, starting with the first one. The implied prefix is not counted, but a
  // written "body" is: "a b c d e f g h" makes 8 and passes, while "body" before it would make 9.
  int parts = 1;
  // A blank is only remembered here, since its meaning depends on what follows: a descendant step
  // before a simple selector, nothing before a combinator or at the end.
  bool pending_space = false;
  bool after_combinator = false;
  // The page element counts as a written compound, so a blank after "body" opens a descendant
  // step.
  bool written = at_page;
  while (const Spanned* next = cursor.take()) {
    const token::Token& token = next->token;
    if (token.kind == Kind::Whitespace) {
      pending_space = true;
      continue;
    }
    if (token.is_delim('>') || token.is_delim('+') || token.is_delim('~')) {
      // Refuses + and ~ after the page compound or at the very start, where the prefix would be
      // their left side. In "a > + b" neither holds, so the next check reports two combinators
      // instead.
      if (token.delim != '>' && (at_page || (!written && !after_combinator)))
        return std::unexpected(cursor.error(fmt::format(
            "siblings of .{} are outside the page and cannot be styled", scope_class)));
      if (after_combinator) return std::unexpected(cursor.error("two combinators in a row"));
      cursor.out += ' ';
      cursor.out += token.delim;
      cursor.out += ' ';
      ++parts;
      after_combinator = true;
      written = false;
      at_page = false;
      pending_space = false;
      continue;
    }
    // A blank after a combinator adds no part. Otherwise the step leaves the page compound, which
    // is why "body p + q" passes while "body + p" does not.
    if (pending_space && written && !after_combinator) {
      cursor.out += ' ';
      ++parts;
      at_page = false;
    }
    if (parts > kMaxParts)
      return std::unexpected(cursor.error(
          fmt::format("a selector has at most {} parts joined by combinators", kMaxParts)));
    auto simple = cursor.simple(*next);
    if (!simple) return std::unexpected(simple.error());
    pending_space = false;
    after_combinator = false;
    written = true;
  }
  if (after_combinator)
    return std::unexpected(cursor.error("a selector cannot end with a combinator"));
  while (!cursor.out.empty() && cursor.out.back() == ' ') cursor.out.pop_back();
  // The move is needed because `out` is a member, which a plain return would copy.
  return std::move(cursor.out);
}

}  // namespace

std::expected<std::string, CssError> scoped_list(std::span<const token::Spanned> tokens,
                                                 std::uint64_t line, const Scope& scope) {
  std::string out;
  std::size_t start = 0;
  long brackets = 0;
  // Runs one step past the last token so that the end closes the final selector just as a comma
  // does. For "a,,b" the pieces are a, nothing, and b; the empty one becomes the page's class.
  for (std::size_t i = 0; i <= tokens.size(); ++i) {
    if (i < tokens.size()) {
      const Kind kind = tokens[i].token.kind;
      if (kind == Kind::Function || kind == Kind::LParen || kind == Kind::LBracket) ++brackets;
      if (kind == Kind::RParen || kind == Kind::RBracket) --brackets;
      // Only commas outside brackets split. In ":is(.a, .b) c" the Function token raises the count
      // to 1, so its comma stays. An unmatched ")" makes the count negative; the commas after it
      // no longer split, and scoped_one refuses the piece.
      if (kind != Kind::Comma || brackets != 0) continue;
    }
    auto one = scoped_one(tokens.subspan(start, i - start), line, scope.scope_class);
    if (!one) return std::unexpected(one.error());
    // Each finished selector holds at least the prefix, so `out` is empty only before the first
    // one.
    if (!out.empty()) out += ", ";
    out += *one;
    start = i + 1;
  }
  return out;
}

bool plain_name(std::string_view text) { return is_plain_name(text); }

}  // namespace orvale::theme::css::selector
