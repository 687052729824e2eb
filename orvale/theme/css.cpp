// The stylesheet parser: cuts the token list into rules, at-rules, blocks and
// declarations, hands selectors and values to their checks, and writes the
// accepted subset anew. One forward pass by index; recursion only for
// condition at-rules, which nest at most three deep.

#include "orvale/theme/css.hpp"

#include <fmt/format.h>

#include "base/number.hpp"
#include "base/text.hpp"
#include "orvale/theme/css/internal/ascii.hpp"
#include "orvale/theme/css/selector.hpp"
#include "orvale/theme/css/value.hpp"

namespace orvale::theme::css {
namespace {

using internal::ascii_iequals;
using internal::ascii_lower;
using internal::is_plain_name;
using token::Kind;
using token::Spanned;
using Tokens = std::span<const Spanned>;

// Selects how declarations() checks a block. FontFace switches to a separate checking function,
// while Style and KeyframeStep share one and differ only in the last flag of the value context.
enum class DeclarationKind : std::uint8_t { Style, KeyframeStep, FontFace };

constexpr std::string_view kConditionRefused =
    "an @-rule condition may only hold names, numbers, comparisons and parentheses";

// Only the two ends are narrowed, so whitespace between tokens stays. The result is a view into
// the same tokens, and input of nothing but whitespace gives an empty span, which callers test
// for.
Tokens trimmed(Tokens tokens) {
  while (!tokens.empty() && tokens.front().token.kind == Kind::Whitespace)
    tokens = tokens.subspan(1);
  while (!tokens.empty() && tokens.back().token.kind == Kind::Whitespace)
    tokens = tokens.first(tokens.size() - 1);
  return tokens;
}

// Joins the pieces of a condition between runs of White_Space with single
// spaces, dropping blanks at the ends. The escapes that quoted() writes (a
// backslash, hex digits and one space, or a backslash and one character) are
// kept whole, so the space that ends them is never merged with the blanks
// after it.
std::string normalize_condition(std::string_view raw) {
  std::string out;
  // A blank is only remembered here and written by the next emit(). Blanks at the end are
  // therefore never written, and blanks at the start are dropped because out is still empty.
  bool pending = false;
  std::size_t pos = 0;
  auto emit = [&](std::string_view piece) {
    if (pending && !out.empty()) out.push_back(' ');
    pending = false;
    out += piece;
  };
  while (pos < raw.size()) {
    // Escapes are recognised before whitespace is tested. For "\3c", two spaces and "x", the first
    // space is copied with the escape, the second sets pending, and "x" is written after one more
    // space, so both spaces survive.
    if (raw[pos] == '\\' && pos + 1 < raw.size()) {
      std::size_t length = 1;
      while (pos + length < raw.size() &&
             internal::is_hex_digit(static_cast<unsigned char>(raw[pos + length])))
        ++length;
      if (length == 1) {
        length = 2;
      } else if (pos + length < raw.size() && raw[pos + length] == ' ') {
        ++length;
      }
      emit(raw.substr(pos, length));
      pos += length;
      continue;
    }
    const auto decoded = base::decode_utf8(raw, pos);
    // A byte that does not decode is copied alone as a piece of length 1, so the loop moves
    // forward on malformed UTF-8 too.
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && base::is_white_space(decoded->code_point)) {
      pending = true;
    } else {
      emit(raw.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

// Turns the token list into the rewritten sheet with a single index, pos_, that only grows.
// Block-level methods first cut out a span of tokens and move pos_ past its brace; declarations()
// and condition() then work on that span without touching pos_. For "a{color:red}", top() takes
// the selector span, then the body span, and appends ".person-themed a { color: red; }" and a
// newline. The first error is handed up through every caller and ends the parse, so a parser is
// used for one run only.
class Parser {
 public:
  // The tokens, scope and uses are not copied, so the caller must keep all three alive while the
  // parser runs. The two name sets must already cover the whole sheet, since they are const
  // afterwards.
  Parser(Tokens tokens, const Scope& scope, Uses& uses, std::set<std::string> keyframes,
         std::set<std::string> font_families)
      : tokens_(tokens),
        scope_(scope),
        uses_(uses),
        keyframes_(std::move(keyframes)),
        font_families_(std::move(font_families)) {}

  std::size_t pos() const { return pos_; }
  bool at(Kind kind) const { return pos_ < tokens_.size() && tokens_[pos_].token.kind == kind; }
  std::uint64_t current_line() const {
    if (pos_ < tokens_.size()) return tokens_[pos_].line;
    return last_line();
  }
  std::uint64_t last_line() const { return tokens_.empty() ? 1 : tokens_.back().line; }

  // Reads rules up to the end of the tokens or an RBrace (not consumed).
  std::expected<std::string, CssError> top() {
    std::string out;
    for (;;) {
      skip_whitespace();
      // Stopping at "}" without consuming it lets the caller decide what it means:
      // condition_rule() takes it as its own end, while validate_in() refuses it as a brace that
      // nothing opened.
      if (pos_ >= tokens_.size() || at(Kind::RBrace)) return out;
      if (at(Kind::AtKeyword)) {
        auto rule = at_rule(out);
        if (!rule) return std::unexpected(rule.error());
        continue;
      }
      // Saved before until_open_brace() moves pos_, so that a refused selector is reported where
      // it starts and not where its block begins.
      const std::uint64_t line = tokens_[pos_].line;
      auto selector_tokens = until_open_brace("the selector");
      if (!selector_tokens) return std::unexpected(selector_tokens.error());
      auto selectors = selector::scoped_list(*selector_tokens, line, scope_);
      if (!selectors) return std::unexpected(selectors.error());
      // The order fixes which error wins: a bad selector first, then a broken block, then the rule
      // limit, and only then the declarations. Cutting the block out first also means
      // declarations() never meets a brace.
      auto block = block_body();
      if (!block) return std::unexpected(block.error());
      auto counted = count_rule();
      if (!counted) return std::unexpected(counted.error());
      auto body = declarations(*block, DeclarationKind::Style);
      if (!body) return std::unexpected(body.error());
      out += *selectors;
      out += " { ";
      out += *body;
      out += "}\n";
    }
  }

 private:
  void skip_whitespace() {
    while (at(Kind::Whitespace)) ++pos_;
  }

  std::expected<void, CssError> count_rule() {
    // The increment comes first, so rule 1000 passes and rule 1001 is refused. Style rules,
    // keyframe steps and @font-face blocks count; the condition at-rules and the @keyframes
    // wrapper do not.
    if (++rules_ > kMaxRules)
      return std::unexpected(
          CssError(fmt::format("a stylesheet has at most {} rules", kMaxRules), current_line()));
    return {};
  }

  // The trimmed tokens before the next "{", which is consumed.
  std::expected<Tokens, CssError> until_open_brace(std::string_view description) {
    const std::size_t start = pos_;
    for (; pos_ < tokens_.size(); ++pos_) {
      const Kind kind = tokens_[pos_].token.kind;
      if (kind == Kind::LBrace) {
        Tokens before = tokens_.subspan(start, pos_ - start);
        ++pos_;
        return trimmed(before);
      }
      // A ";" or "}" ends the search at once, so a missing brace is reported here instead of
      // swallowing the following rules. It also refuses at-rules without a block, such as "@layer
      // a, b;".
      if (kind == Kind::Semicolon || kind == Kind::RBrace)
        return std::unexpected(
            CssError(fmt::format("expected a {{ after {}", description), tokens_[pos_].line));
    }
    return std::unexpected(
        CssError(fmt::format("expected a {{ after {}", description), last_line()));
  }

  // The tokens before the next "}", which is consumed; a "{" first is refused.
  std::expected<Tokens, CssError> block_body() {
    const std::size_t start = pos_;
    for (; pos_ < tokens_.size(); ++pos_) {
      const Kind kind = tokens_[pos_].token.kind;
      if (kind == Kind::RBrace) {
        Tokens body = tokens_.subspan(start, pos_ - start);
        ++pos_;
        return body;
      }
      // Refusing any inner "{" makes the first "}" the end of the block, so no depth count is
      // needed. It also keeps nested style rules and at-rules out of declaration blocks.
      if (kind == Kind::LBrace)
        return std::unexpected(CssError("nested rules are not allowed", tokens_[pos_].line));
    }
    return std::unexpected(CssError("a block is never closed", last_line()));
  }

  std::expected<std::string, CssError> declarations(Tokens block, DeclarationKind kind) {
    std::string out;
    std::size_t start = 0;
    // The index runs one past the end so that a last declaration without ";" is still handled. In
    // "color:red; margin:0" the first part ends at the ";" and the second at i == block.size().
    for (std::size_t i = 0; i <= block.size(); ++i) {
      if (i < block.size() && block[i].token.kind != Kind::Semicolon) continue;
      Tokens part = trimmed(block.subspan(start, i - start));
      start = i + 1;
      // Empty parts come from doubled or trailing semicolons and from blank blocks. They are
      // skipped before the counter, so they use up none of the declaration limit.
      if (part.empty()) continue;
      const Spanned& name = part.front();
      if (name.token.kind != Kind::Ident)
        return std::unexpected(CssError("expected a property name", name.line));
      // Index 0 is the property name, as the part is trimmed and not empty. For "color : red" the
      // scan passes the blank at 1 and stops at the colon at 2, and the value is what follows,
      // trimmed to "red".
      std::size_t colon = 1;
      while (colon < part.size() && part[colon].token.kind == Kind::Whitespace) ++colon;
      if (colon == part.size())
        return std::unexpected(
            CssError(fmt::format("{} needs a : and a value", name.token.text), name.line));
      if (part[colon].token.kind != Kind::Colon)
        return std::unexpected(
            CssError(fmt::format("expected a : after {}", name.token.text), part[colon].line));
      // Counted over the whole sheet and not per block: the 8000th declaration passes and the next
      // one is refused, whichever block it stands in.
      if (++declarations_ > kMaxDeclarations)
        return std::unexpected(CssError(
            fmt::format("a stylesheet has at most {} declarations", kMaxDeclarations), name.line));
      const std::string property = ascii_lower(name.token.text);
      Tokens value = trimmed(part.subspan(colon + 1));
      // Both name sets hold the names of the whole sheet, so a value may refer to a @keyframes or
      // @font-face that comes later. The context also carries uses_, the caller's object for
      // resource marks.
      value::Context context{keyframes_, font_families_, uses_,
                             kind == DeclarationKind::KeyframeStep};
      auto checked = kind == DeclarationKind::FontFace
                         ? value::font_face_declaration(property, value, name.line, context)
                         : value::declaration(property, value, name.line, context);
      if (!checked) return std::unexpected(checked.error());
      out += property;
      out += ": ";
      out += *checked;
      out += "; ";
    }
    return out;
  }

  std::expected<void, CssError> at_rule(std::string& out) {
    // Lowercasing here makes the at-rule name case-insensitive and also fixes its spelling in the
    // output, so "@MEDIA" is written as "@media".
    const std::string name = ascii_lower(tokens_[pos_].token.text);
    const std::uint64_t line = tokens_[pos_].line;
    ++pos_;
    if (name == "media" || name == "supports" || name == "container" || name == "layer")
      return condition_rule(name, out);
    if (name == "keyframes") return keyframes(out);
    if (name == "font-face") return font_face(out);
    return std::unexpected(CssError(
        fmt::format("@{} is not allowed; only @media, @supports, @container, @layer, @keyframes "
                    "and @font-face are",
                    name),
        line));
  }

  // The condition of @media, @supports, @container or @layer, written anew
  // and normalized.
  std::expected<std::string, CssError> condition(Tokens prelude, std::uint64_t line) {
    std::string raw;
    // Counts parentheses opened by "(" and by function names alike, since both are closed by the
    // same token. It never drops below zero, because a ")" at depth 0 is refused.
    int depth = 0;
    const CssError refused(std::string(kConditionRefused), line);
    for (std::size_t i = 0; i < prelude.size(); ++i) {
      const token::Token& token = prelude[i].token;
      switch (token.kind) {
        case Kind::Ident:
          if (!is_plain_name(token.text)) return std::unexpected(refused);
          raw += ascii_lower(token.text);
          break;
        case Kind::Function: {
          const std::string lower = ascii_lower(token.text);
          // The name is compared in lowercase, so "URL(" is refused like "url(". A function that
          // passes is written in lowercase, and its arguments go through this same switch.
          if (!is_plain_name(token.text) || lower == "url" || lower == "src" || lower == "env" ||
              lower == "attr" || lower == "image-set" || lower == "expression")
            return std::unexpected(refused);
          raw += lower;
          raw += '(';
          ++depth;
          break;
        }
        case Kind::Number:
          raw += token.text;
          break;
        case Kind::Percentage:
          raw += token.text;
          raw += '%';
          break;
        case Kind::Dimension:
          if (!is_plain_name(token.unit)) return std::unexpected(refused);
          raw += token.text;
          raw += token.unit;
          break;
        case Kind::Delim: {
          const char c = token.delim;
          if (c != '*' && c != '+' && c != '-' && c != '/' && c != '<' && c != '=' && c != '>')
            return std::unexpected(refused);
          // "</" could close the <style> element the sheet is shown in.
          if (c == '<' && i + 1 < prelude.size() && prelude[i + 1].token.is_delim('/'))
            return std::unexpected(
                CssError("'</' is not allowed in a condition", prelude[i].line));
          // A "/" and "*" that a comment kept apart would open a comment in
          // the output; a space keeps them two tokens.
          if (c == '*' && i > 0 && prelude[i - 1].token.is_delim('/')) raw += ' ';
          raw += c;
          break;
        }
        case Kind::String:
          raw += value::quoted(token.text);
          break;
        case Kind::Colon:
          // The added space may meet one from the source: "(min-width: 600px)" first gives two
          // spaces after the colon. normalize_condition() reduces them to one, so input with and
          // without that space comes out the same.
          raw += ": ";
          break;
        case Kind::Comma:
          raw += ", ";
          break;
        case Kind::Whitespace:
          raw += ' ';
          break;
        case Kind::LParen:
          raw += '(';
          ++depth;
          break;
        case Kind::RParen:
          if (depth == 0)
            return std::unexpected(CssError("a closing parenthesis has no opening one", line));
          raw += ')';
          --depth;
          break;
        // Token kinds are admitted by list, so one without a case of its own, such as an
        // at-keyword, refuses the whole condition.
        default:
          return std::unexpected(refused);
      }
    }
    if (depth > 0) return std::unexpected(CssError("a parenthesis is never closed", line));
    // An empty prelude passes every check above and gives empty text, so "@layer {" is accepted
    // without a name.
    return normalize_condition(raw);
  }

  std::expected<void, CssError> condition_rule(const std::string& name, std::string& out) {
    const std::uint64_t line = current_line();
    auto prelude = until_open_brace("@" + name);
    if (!prelude) return std::unexpected(prelude.error());
    auto text = condition(*prelude, line);
    if (!text) return std::unexpected(text.error());
    // Three levels pass; a fourth raises depth_ to 4 and is refused before top() is called again,
    // which bounds the recursion. The decrement after top() makes the limit apply to nesting only,
    // so rules side by side do not add up.
    if (++depth_ > kMaxConditionDepth)
      return std::unexpected(CssError(
          fmt::format("@{} is nested more than {} deep", name, kMaxConditionDepth), line));
    auto inner = top();
    if (!inner) return std::unexpected(inner.error());
    --depth_;
    // top() succeeds either at a "}" or at the end of the tokens. Only the first closes this rule;
    // the second means its brace is missing.
    if (!at(Kind::RBrace))
      return std::unexpected(CssError(fmt::format("@{} is never closed", name), last_line()));
    ++pos_;
    out += fmt::format("@{} {} {{\n", name, *text);
    out += *inner;
    out += "}\n";
    return {};
  }

  std::expected<void, CssError> keyframes(std::string& out) {
    skip_whitespace();
    if (!at(Kind::Ident)) return std::unexpected(CssError("@keyframes needs a name", current_line()));
    // Lowercased before the checks and the output, in the same way as keyframe_names() does, so
    // both agree on the name.
    const std::string name = ascii_lower(tokens_[pos_].token.text);
    const std::uint64_t name_line = tokens_[pos_].line;
    ++pos_;
    if (!is_plain_name(name) || value::is_animation_keyword(name))
      return std::unexpected(
          CssError(fmt::format("{} cannot be a keyframes name", name), name_line));
    skip_whitespace();
    if (!at(Kind::LBrace))
      return std::unexpected(
          CssError("expected a { after the @keyframes name", current_line()));
    ++pos_;
    // Names are written with the prefix "pc-", so "@keyframes Spin" becomes "@keyframes pc-spin".
    // The checks above see the name without the prefix.
    std::string text = fmt::format("@keyframes pc-{} {{\n", name);
    for (;;) {
      skip_whitespace();
      if (pos_ >= tokens_.size())
        return std::unexpected(CssError("@keyframes is never closed", last_line()));
      if (at(Kind::RBrace)) {
        ++pos_;
        text += "}\n";
        out += text;
        return {};
      }
      const std::uint64_t step_line = tokens_[pos_].line;
      auto step_tokens = until_open_brace("the keyframe step");
      if (!step_tokens) return std::unexpected(step_tokens.error());
      auto steps = keyframe_steps(*step_tokens, step_line);
      if (!steps) return std::unexpected(steps.error());
      auto block = block_body();
      if (!block) return std::unexpected(block.error());
      // Each step counts as one rule, so a @keyframes with three steps uses three of the 1000.
      auto counted = count_rule();
      if (!counted) return std::unexpected(counted.error());
      auto body = declarations(*block, DeclarationKind::KeyframeStep);
      if (!body) return std::unexpected(body.error());
      text += *steps;
      text += " { ";
      text += *body;
      text += "}\n";
    }
  }

  // "from", "to" or percentages from 0% to 100%, separated by commas.
  static std::expected<std::string, CssError> keyframe_steps(Tokens tokens, std::uint64_t line) {
    std::string out;
    std::size_t start = 0;
    // Runs one past the end like declarations(), but here an empty part is an error. "0%, 50%"
    // gives two steps, while "from," or a step list with nothing in it leaves step empty and is
    // refused.
    for (std::size_t i = 0; i <= tokens.size(); ++i) {
      if (i < tokens.size() && tokens[i].token.kind != Kind::Comma) continue;
      Tokens part = trimmed(tokens.subspan(start, i - start));
      start = i + 1;
      std::string step;
      if (part.size() == 1) {
        const token::Token& token = part.front().token;
        if (token.kind == Kind::Ident &&
            (ascii_iequals(token.text, "from") || ascii_iequals(token.text, "to"))) {
          step = ascii_lower(token.text);
        } else if (token.kind == Kind::Percentage) {
          const auto x = base::parse_double(token.text);
          // The number is parsed only to test its range, both ends included; the token's own text
          // is what gets written. "100%" passes and "101%" leaves step empty.
          if (x && *x >= 0 && *x <= 100) step = token.text + "%";
        }
      }
      if (step.empty())
        return std::unexpected(
            CssError("a keyframe step is from, to or a percentage from 0% to 100%", line));
      if (!out.empty()) out += ", ";
      out += step;
    }
    return out;
  }

  std::expected<void, CssError> font_face(std::string& out) {
    const std::uint64_t line = current_line();
    auto prelude = until_open_brace("@font-face");
    if (!prelude) return std::unexpected(prelude.error());
    // The span is already trimmed, so whitespace between the keyword and "{" does not count as a
    // name.
    if (!prelude->empty())
      return std::unexpected(CssError("@font-face takes no name before its {", line));
    auto block = block_body();
    if (!block) return std::unexpected(block.error());
    auto counted = count_rule();
    if (!counted) return std::unexpected(counted.error());
    auto body = declarations(*block, DeclarationKind::FontFace);
    if (!body) return std::unexpected(body.error());
    out += "@font-face { ";
    out += *body;
    out += "}\n";
    return {};
  }

  Tokens tokens_;
  // Both references belong to the caller. scope_ is only read, while uses_ is passed on to the
  // value checks through their context.
  const Scope& scope_;
  Uses& uses_;
  const std::set<std::string> keyframes_;
  const std::set<std::string> font_families_;
  std::size_t pos_ = 0;
  // This counter and the next run for the whole sheet and are never reset; depth_ alone goes down
  // again.
  std::size_t rules_ = 0;
  std::size_t declarations_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

// Looks at the tokens in one flat pass without following braces, which is how nested rules are
// found too. A keyword not followed by an identifier is skipped without an error, and a repeated
// name is stored once.
std::set<std::string> keyframe_names(std::span<const token::Spanned> tokens) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const token::Token& token = tokens[i].token;
    if (token.kind != Kind::AtKeyword || !ascii_iequals(token.text, "keyframes")) continue;
    std::size_t j = i + 1;
    while (j < tokens.size() && tokens[j].token.kind == Kind::Whitespace) ++j;
    if (j < tokens.size() && tokens[j].token.kind == Kind::Ident)
      names.insert(ascii_lower(tokens[j].token.text));
  }
  return names;
}

// Every @font-face keyword opens a window that ends at the next "}". Windows
// that share one "}" nest inside the first, so one linear pass over the
// union of the windows finds the same names as looking at each window.
std::set<std::string> font_family_names(std::span<const token::Spanned> tokens) {
  std::set<std::string> names;
  // Holds pointers into the caller's token list, which must stay in place during the pass. Leaving
  // whitespace out lets the test below compare three neighbouring entries directly.
  std::vector<const token::Token*> window;  // non-whitespace tokens of the open window
  bool open = false;
  for (const Spanned& spanned : tokens) {
    const token::Token& token = spanned.token;
    if (open && token.kind == Kind::RBrace) {
      open = false;
      window.clear();
      continue;
    }
    if (open && token.kind != Kind::Whitespace) {
      window.push_back(&token);
      const std::size_t n = window.size();
      // Tests the last three tokens at every step. For "font-family: Inter, serif" it matches when
      // "Inter" arrives; at "serif" the three are "Inter", the comma and "serif", so later
      // families in the list are not taken.
      if (n >= 3 && window[n - 3]->kind == Kind::Ident &&
          ascii_iequals(window[n - 3]->text, "font-family") && window[n - 2]->kind == Kind::Colon &&
          (window[n - 1]->kind == Kind::Ident || window[n - 1]->kind == Kind::String))
        names.insert(ascii_lower(window[n - 1]->text));
    }
    // Tested after the token was handled, so the keyword that opens a window is not part of it. A
    // second keyword before the "}" leaves the open window and its contents as they are.
    if (token.kind == Kind::AtKeyword && ascii_iequals(token.text, "font-face")) open = true;
  }
  return names;
}

std::expected<Checked, CssError> validate_in(std::string_view text, const Scope& scope) {
  if (text.size() > kMaxBytes)
    return std::unexpected(CssError(
        fmt::format("the stylesheet has {} bytes, at most {} are allowed", text.size(), kMaxBytes),
        1));
  // The scope class is written into every selector; one that is not a plain
  // name could break out of the page's rules.
  if (!is_plain_name(scope.scope_class))
    return std::unexpected(
        CssError(fmt::format("the scope class {} is not a plain name", scope.scope_class), 1));
  auto tokens = token::tokenize(text);
  if (!tokens) return std::unexpected(tokens.error());
  Checked checked;
  // Both name sets are collected from the full token list before parsing starts. The parser writes
  // its marks straight into checked.uses, so checked must exist first and outlive the parse.
  Parser parser(*tokens, scope, checked.uses, keyframe_names(*tokens),
                font_family_names(*tokens));
  auto written = parser.top();
  if (!written) return std::unexpected(written.error());
  // A successful top() stops early only at a "}", so leftover tokens mean a closing brace outside
  // any rule, as in "a{} }".
  if (parser.pos() < tokens->size())
    return std::unexpected(
        CssError("a closing brace has no opening one", (*tokens)[parser.pos()].line));
  std::string_view css = *written;
  while (!css.empty() && (css.front() == ' ' || css.front() == '\n')) css.remove_prefix(1);
  while (!css.empty() && (css.back() == ' ' || css.back() == '\n')) css.remove_suffix(1);
  // Copied into a string of its own, because css is only a view into the local result. A sheet
  // without rules gives an empty text and is not an error.
  checked.css = std::string(css);
  return checked;
}

std::expected<Checked, CssError> validate(std::string_view text) {
  return validate_in(text, default_scope());
}

}  // namespace orvale::theme::css
