// Declaration and value checks. A value is never passed through: it is
// written anew from its tokens in a normal form (lowercased names, one space
// between words, strings requoted).

#include "orvale/theme/css/value.hpp"

#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "base/number.hpp"
#include "base/text.hpp"
#include "orvale/theme/css/internal/ascii.hpp"

namespace orvale::theme::css::value {
namespace {

using internal::ascii_iequals;
using internal::ascii_lower;
using internal::char_count;
using internal::is_plain_name;
using token::Kind;

constexpr std::string_view kPaper =
    "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='200' "
    "height='200'%3E%3Cfilter id='n'%3E%3CfeTurbulence type='fractalNoise' "
    "baseFrequency='.8' numOctaves='3' stitchTiles='stitch'/%3E%3CfeColorMatrix values='0 "
    "0 0 0 .45 0 0 0 0 .36 0 0 0 0 .25 0 0 0 .14 0'/%3E%3C/filter%3E%3Crect width='100%25' "
    "height='100%25' filter='url(%23n)'/%3E%3C/svg%3E\")";
constexpr std::string_view kInkWobble = "url(#orvale-ink-wobble)";
constexpr std::string_view kHandList =
    "\"orvale-hand\", \"Segoe Print\", \"Bradley Hand\", system-ui, sans-serif";
constexpr std::string_view kBrushList =
    "\"orvale-brush\", \"Brush Script MT\", system-ui, sans-serif";

constexpr std::array<std::string_view, 12> kFaceDescriptors = {
    "font-family",  "src",          "font-weight",           "font-style",
    "font-stretch", "font-display", "font-variant",          "font-feature-settings",
    "size-adjust",  "ascent-override", "descent-override",   "line-gap-override"};

std::string descriptor_list() {
  std::string out;
  for (std::string_view descriptor : kFaceDescriptors) {
    if (!out.empty()) out += ", ";
    out += descriptor;
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Appends the space that separates a word from what came before it.
void begin_word(std::string& out) {
  if (!out.empty() && out.back() != '(') out.push_back(' ');
}

// Checks the number text of a Number, Percentage or Dimension token.
std::expected<void, CssError> check_number(const std::string& text, std::uint64_t line) {
  const auto number = base::parse_double(text);
  if (!number || *number != *number)
    return std::unexpected(CssError(fmt::format("{} is not a number", text), line));
  if (std::fabs(*number) > kMaxNumber)
    return std::unexpected(CssError(
        fmt::format("the number {} is out of range (at most {})", text, kMaxNumber), line));
  return {};
}

// The url() check: one quoted data address of the kind's type. `i` is the
// index of the url( token and ends on its ")".
std::expected<void, CssError> url(ValueKind kind, std::span<const token::Spanned> value,
                                  std::size_t& i, std::string& out, std::size_t& uncounted) {
  const std::uint64_t line = value[i].line;
  std::array<std::size_t, 2> taken{};
  std::size_t count = 0;
  for (std::size_t j = i + 1; j < value.size(); ++j) {
    const Kind k = value[j].token.kind;
    if (k == Kind::Whitespace) continue;
    if (count < taken.size()) taken[count] = j;
    ++count;
    if (k == Kind::RParen) break;
  }
  if (count != 2 || value[taken[0]].token.kind != Kind::String ||
      value[taken[1]].token.kind != Kind::RParen)
    return std::unexpected(CssError(
        "url() takes one quoted data: address, like url(\"data:image/png;base64,...\")", line));
  const std::string& address = value[taken[0]].token.text;
  const std::string lower = ascii_lower(address);
  if (kind == ValueKind::FaceSource) {
    if (!starts_with(lower, "data:font/") && !starts_with(lower, "data:application/font") &&
        !starts_with(lower, "data:application/x-font") &&
        !starts_with(lower, "data:application/vnd.ms-fontobject"))
      return std::unexpected(CssError(
          "a font may only come from a data:font/ address, nothing is fetched from outside", line));
  } else if (!starts_with(lower, "data:image/")) {
    return std::unexpected(CssError(
        "a picture may only come from a data:image/ address, nothing is fetched from outside",
        line));
  }
  begin_word(out);
  out += "url(";
  out += quoted(address);
  out += ')';
  uncounted += char_count(address) + added_by_lt_escapes(address);
  i = taken[1];
  return {};
}

// Writes an identifier of the value by kind.
std::expected<void, CssError> identifier(ValueKind kind, const token::Spanned& spanned,
                                         int depth, std::string& out, std::size_t& uncounted,
                                         Context& context) {
  const std::string& text = spanned.token.text;
  if (!is_plain_name(text))
    return std::unexpected(
        CssError("names may only use letters, digits, - and _ (escapes included)", spanned.line));
  const std::string name = ascii_lower(text);
  begin_word(out);
  switch (kind) {
    case ValueKind::Background:
      if (name == "paper") {
        out += kPaper;
        uncounted += kPaper.size();
        return {};
      }
      break;
    case ValueKind::Filter:
      if (name == "ink-wobble") {
        out += kInkWobble;
        uncounted += kInkWobble.size();
        context.uses.ink_wobble = true;
        return {};
      }
      break;
    case ValueKind::FontFamily:
      if (name == "hand") {
        out += kHandList;
        context.uses.hand = true;
        return {};
      }
      if (name == "brush") {
        out += kBrushList;
        context.uses.brush = true;
        return {};
      }
      if (context.font_families.contains(name)) {
        out += "pf-";
        out += name;
        return {};
      }
      break;
    case ValueKind::FaceFamily:
      out += "pf-";
      out += name;
      return {};
    case ValueKind::Animation:
      if (is_animation_keyword(name) || starts_with(name, "--")) break;
      if (context.keyframes.contains(name)) {
        out += "pc-";
        out += name;
        return {};
      }
      if (depth > 0) break;
      return std::unexpected(CssError(
          fmt::format("{} is not a keyframes name defined in this stylesheet", name),
          spanned.line));
    case ValueKind::Plain:
    case ValueKind::FaceSource:
      break;
  }
  out += name;
  return {};
}

CssError not_in_value(std::string_view what, std::uint64_t line) {
  return CssError(fmt::format("{} is not allowed in a value", what), line);
}

bool is_refused_function(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kRefused = {
      "src",     "image",  "image-set", "-webkit-image-set", "cross-fade", "-webkit-cross-fade",
      "element", "-moz-element", "paint", "env", "attr", "expression"};
  for (std::string_view refused : kRefused)
    if (name == refused) return true;
  return false;
}

}  // namespace

std::expected<std::string, CssError> walk_value(ValueKind kind, std::string_view property,
                                                std::span<const token::Spanned> value,
                                                std::uint64_t line, Context& context) {
  std::string out;
  int depth = 0;
  std::size_t uncounted = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const token::Spanned& spanned = value[i];
    const token::Token& token = spanned.token;
    switch (token.kind) {
      case Kind::Ident: {
        auto written = identifier(kind, spanned, depth, out, uncounted, context);
        if (!written) return std::unexpected(written.error());
        break;
      }
      case Kind::Function: {
        if (!is_plain_name(token.text))
          return std::unexpected(function_error(token.text, spanned.line));
        const std::string name = ascii_lower(token.text);
        if (name == "url") {
          auto written = url(kind, value, i, out, uncounted);
          if (!written) return std::unexpected(written.error());
          break;
        }
        if (is_refused_function(name)) return std::unexpected(function_error(name, spanned.line));
        if (name == "var" && kind == ValueKind::Animation)
          return std::unexpected(CssError(
              fmt::format("var() cannot be used in {}, because its value is checked and a "
                          "variable would skip the check",
                          property),
              spanned.line));
        begin_word(out);
        out += name;
        out += '(';
        ++depth;
        break;
      }
      case Kind::Hash: {
        const std::string& name = token.text;
        bool color = name.size() == 3 || name.size() == 4 || name.size() == 6 || name.size() == 8;
        for (char c : name) color = color && internal::is_hex_digit(static_cast<unsigned char>(c));
        if (!color)
          return std::unexpected(CssError(fmt::format("#{} is not a color", name), spanned.line));
        begin_word(out);
        out += '#';
        out += name;
        break;
      }
      case Kind::Number:
      case Kind::Percentage:
      case Kind::Dimension: {
        auto number = check_number(token.text, spanned.line);
        if (!number) return std::unexpected(number.error());
        if (token.kind == Kind::Dimension && !is_plain_name(token.unit))
          return std::unexpected(
              CssError(fmt::format("the unit {} is not allowed", token.unit), spanned.line));
        begin_word(out);
        out += token.text;
        if (token.kind == Kind::Percentage) out += '%';
        if (token.kind == Kind::Dimension) out += token.unit;
        break;
      }
      case Kind::Delim:
        if (token.delim == '*' || token.delim == '+' || token.delim == '-' || token.delim == '/') {
          begin_word(out);
          out += token.delim;
          break;
        }
        return std::unexpected(
            not_in_value(fmt::format("the character {}", token.delim), spanned.line));
      case Kind::String: {
        if (char_count(token.text) > kMaxStringChars)
          return std::unexpected(CssError(
              fmt::format("a string has at most {} characters", kMaxStringChars), spanned.line));
        const bool prefixed =
            kind == ValueKind::FaceFamily ||
            (kind == ValueKind::FontFamily &&
             context.font_families.contains(ascii_lower(token.text)));
        const std::string content = prefixed ? "pf-" + ascii_lower(token.text) : token.text;
        begin_word(out);
        out += quoted(content);
        uncounted += added_by_lt_escapes(content);
        break;
      }
      case Kind::Comma:
        out += ',';
        break;
      case Kind::Whitespace:
        break;
      case Kind::LParen:
        begin_word(out);
        out += '(';
        ++depth;
        break;
      case Kind::RParen:
        if (depth == 0)
          return std::unexpected(
              CssError("a closing parenthesis has no opening one", spanned.line));
        out += ')';
        --depth;
        break;
      case Kind::AtKeyword:
        return std::unexpected(not_in_value("@" + token.text, spanned.line));
      case Kind::Colon:
        return std::unexpected(not_in_value("a colon", spanned.line));
      case Kind::LBrace:
      case Kind::RBrace:
        return std::unexpected(not_in_value("a brace", spanned.line));
      case Kind::LBracket:
      case Kind::RBracket:
        return std::unexpected(not_in_value("a square bracket", spanned.line));
      case Kind::Semicolon:
        return std::unexpected(not_in_value("this", spanned.line));
    }
  }
  if (depth > 0) return std::unexpected(CssError("a parenthesis is never closed", line));
  if (out.empty())
    return std::unexpected(CssError(fmt::format("the property {} has no value", property), line));
  if (char_count(out) - uncounted > kMaxValueChars)
    return std::unexpected(
        CssError(fmt::format("a value has at most {} characters", kMaxValueChars), line));
  return out;
}

std::expected<std::string, CssError> declaration(std::string_view name,
                                                 std::span<const token::Spanned> value,
                                                 std::uint64_t line, Context& context) {
  if (!is_plain_name(name) || name == "src" || name == "behavior" || name == "-moz-binding" ||
      name == "-ms-behavior")
    return std::unexpected(CssError(
        fmt::format("the property {} is not allowed: it could load or run something", name),
        line));
  // The -webkit- forms are covered too, so a prefix cannot slip an animation
  // into a keyframe step.
  if (context.in_keyframes &&
      (starts_with(name, "animation") || starts_with(name, "transition") ||
       starts_with(name, "-webkit-animation") || starts_with(name, "-webkit-transition")))
    return std::unexpected(
        CssError(fmt::format("{} cannot be used inside @keyframes", name), line));
  const bool custom = starts_with(name, "--");
  if (custom && name.size() > kMaxCustomPropertyChars)
    return std::unexpected(CssError("custom property names have at most 32 characters", line));

  // A trailing "! important" (any case) is taken off and written back after
  // the checked value.
  std::span<const token::Spanned> body = value;
  bool important = false;
  {
    std::optional<std::size_t> last, before_last;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i].token.kind == Kind::Whitespace) continue;
      before_last = last;
      last = i;
    }
    if (before_last && value[*before_last].token.is_delim('!') &&
        value[*last].token.kind == Kind::Ident &&
        ascii_iequals(value[*last].token.text, "important")) {
      body = value.first(*before_last);
      important = true;
    }
  }

  ValueKind kind = ValueKind::Plain;
  if (!custom) {
    if (name == "filter") {
      kind = ValueKind::Filter;
    } else if (name == "animation" || name == "animation-name" || name == "-webkit-animation" ||
               name == "-webkit-animation-name") {
      kind = ValueKind::Animation;
    } else if (name == "background" || name == "background-image") {
      kind = ValueKind::Background;
    } else if (name == "font-family") {
      kind = ValueKind::FontFamily;
    }
  }
  auto written = walk_value(kind, name, body, line, context);
  if (!written) return std::unexpected(written.error());
  if (important) *written += " !important";
  return written;
}

std::expected<std::string, CssError> font_face_declaration(std::string_view name,
                                                           std::span<const token::Spanned> value,
                                                           std::uint64_t line, Context& context) {
  bool known = false;
  for (std::string_view descriptor : kFaceDescriptors) known = known || name == descriptor;
  if (!known)
    return std::unexpected(CssError(
        fmt::format("{} is not allowed in @font-face; use {}", name, descriptor_list()),
        line));
  ValueKind kind = ValueKind::Plain;
  if (name == "src") {
    kind = ValueKind::FaceSource;
    for (const token::Spanned& spanned : value)
      if (spanned.token.kind == Kind::Function && ascii_iequals(spanned.token.text, "local"))
        return std::unexpected(CssError(
            "local() is not allowed in src: it would read the fonts installed on the viewer's "
            "machine",
            line));
  } else if (name == "font-family") {
    kind = ValueKind::FaceFamily;
  }
  return walk_value(kind, name, value, line, context);
}

CssError function_error(std::string_view name, std::uint64_t line) {
  const std::string lower = ascii_lower(name);
  std::string_view reason = "it is not allowed";
  if (lower == "env" || lower == "attr") {
    reason = "it reads the page";
  } else if (lower == "expression") {
    reason = "it runs script";
  } else if (is_refused_function(lower)) {
    reason = "it can fetch a picture from outside; use url() with a data:image/ address";
  }
  return CssError(fmt::format("the function {}() is not allowed: {}", lower, reason), line);
}

bool is_animation_keyword(std::string_view text) {
  static constexpr std::array<std::string_view, 22> kKeywords = {
      "none",      "infinite",    "normal",   "reverse",  "alternate", "alternate-reverse",
      "forwards",  "backwards",   "both",     "running",  "paused",    "linear",
      "ease",      "ease-in",     "ease-out", "ease-in-out", "step-start", "step-end",
      "initial",   "inherit",     "unset",    "revert"};
  for (std::string_view keyword : kKeywords)
    if (text == keyword) return true;
  return false;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      // CSS reads CR and FF as line breaks too; written raw they would end
      // the string early and let its rest be read as rules.
      case '\n': out += "\\a "; break;
      case '\r': out += "\\d "; break;
      case '\f': out += "\\c "; break;
      case '<': out += "\\3c "; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c); break;
    }
  }
  out.push_back('"');
  return out;
}

std::size_t added_by_lt_escapes(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if (c == '<') n += 3;
  return n;
}

}  // namespace orvale::theme::css::value
