// Declaration and value checks of the stylesheet checker: every property or
// @font-face descriptor name is checked and every value rebuilt token by
// token, so that nothing is loaded from outside (only data: addresses pass in
// url()), no script runs and nothing of the page is read.
//
//   std::set<std::string> keyframes{"spin"}, families;
//   css::Uses uses;
//   css::value::Context context{keyframes, families, uses};
//   css::value::declaration("animation", tokens_of("spin 1s"), 1, context);  // "pc-spin 1s"
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "orvale/theme/css/error.hpp"
#include "orvale/theme/css/token.hpp"

namespace orvale::theme::css::value {

// What each declaration check receives from the parser, which owns the sets
// and the marks.
struct Context {
  const std::set<std::string>& keyframes;      // lowercased @keyframes names of the sheet
  const std::set<std::string>& font_families;  // lowercased @font-face families of the sheet
  Uses& uses;                                  // marks, set and never cleared here
  bool in_keyframes = false;                   // checking a keyframe step's declarations
};

// What a value is checked for; chosen from the property or descriptor name.
enum class ValueKind : std::uint8_t {
  Plain,       // every property not listed below, most @font-face descriptors
  Background,  // background, background-image: the keyword "paper"
  Filter,      // filter: the keyword "ink-wobble"
  FontFamily,  // font-family: "hand", "brush", the sheet's own families
  FaceFamily,  // font-family inside @font-face: every family gets "pf-"
  Animation,   // (-webkit-)animation(-name): only the sheet's keyframes, no var()
  FaceSource,  // src inside @font-face: url() takes font data addresses
};

inline constexpr std::size_t kMaxValueChars = 400;
inline constexpr std::size_t kMaxStringChars = 512;
inline constexpr int kMaxNumber = 100000;  // absolute value of any number
inline constexpr std::size_t kMaxCustomPropertyChars = 32;

// Checks one declaration of a style rule or keyframe step: the lowercased
// property name, the value tokens after the colon (trimmed), the line of the
// name. Gives the value text, with " !important" when the author marked it.
[[nodiscard]] std::expected<std::string, CssError> declaration(
    std::string_view name, std::span<const token::Spanned> value, std::uint64_t line,
    Context& context);

// Checks one @font-face descriptor (lowercased name) and gives its value text.
[[nodiscard]] std::expected<std::string, CssError> font_face_declaration(
    std::string_view name, std::span<const token::Spanned> value, std::uint64_t line,
    Context& context);

// Rebuilds a value in normal form for its kind; `line` is used for faults of
// the whole value, every other fault carries the line of its token.
[[nodiscard]] std::expected<std::string, CssError> walk_value(
    ValueKind kind, std::string_view property, std::span<const token::Spanned> value,
    std::uint64_t line, Context& context);

// The error refusing the function `name` (any case), with its reason.
[[nodiscard]] CssError function_error(std::string_view name, std::uint64_t line);

// True for the 22 animation keywords ("none", "infinite", ... "revert");
// callers pass lowercased text.
[[nodiscard]] bool is_animation_keyword(std::string_view text);

// The text as a double-quoted CSS string: line feed, carriage return and form
// feed become "\a ", "\d " and "\c " (so the string cannot end early), a "<"
// becomes "\3c " (so no output can close a <style> element), a double quote
// and a backslash get a backslash before them.
[[nodiscard]] std::string quoted(std::string_view text);

// How many characters quoted(text) adds for "<" escapes beyond the other
// escapes: three per "<". These do not count toward the value length limit.
[[nodiscard]] std::size_t added_by_lt_escapes(std::string_view text);

}  // namespace orvale::theme::css::value
