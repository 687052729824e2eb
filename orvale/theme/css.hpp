// The stylesheet checker: admits a person's own stylesheet only in a safe
// subset of CSS and writes it anew under the profile page's scope class.
// Style rules, @media/@supports/@container/@layer (nested up to 3 deep),
// @keyframes and @font-face are admitted; nothing else.
//
//   auto checked = css::validate("a{color:red}");
//   checked->css   // ".person-themed a { color: red; }"
#pragma once

#include <cstddef>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "orvale/theme/css/error.hpp"
#include "orvale/theme/css/token.hpp"

namespace orvale::theme::css {

inline constexpr std::size_t kMaxBytes = 32768;       // the whole stylesheet
inline constexpr std::size_t kMaxRules = 1000;        // style rules, keyframe steps, @font-face
inline constexpr std::size_t kMaxDeclarations = 8000;  // declarations of all blocks
inline constexpr std::size_t kMaxConditionDepth = 3;  // condition at-rules inside each other

// A checked stylesheet.
struct Checked {
  std::string css;  // rewritten text, no leading or trailing whitespace
  Uses uses;        // built-in resources the text asks for
};

// Checks a stylesheet for the page `scope`: the rewritten, scoped text with
// its marks, or the first refusal with its line. The output never holds "</".
[[nodiscard]] std::expected<Checked, CssError> validate_in(std::string_view text,
                                                           const Scope& scope);

// validate_in with the default scope ("person-themed").
[[nodiscard]] std::expected<Checked, CssError> validate(std::string_view text);

// Lowercased names of every @keyframes rule of the token list, nested ones
// included.
[[nodiscard]] std::set<std::string> keyframe_names(std::span<const token::Spanned> tokens);

// Lowercased first family of every font-family descriptor in @font-face blocks.
[[nodiscard]] std::set<std::string> font_family_names(std::span<const token::Spanned> tokens);

}  // namespace orvale::theme::css
