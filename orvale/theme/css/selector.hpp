// Selector checks of the stylesheet checker: every selector of a style rule
// is checked and placed under the page's scope class, so that no rule reaches
// an element outside the page.
//
//   css::selector::scoped_list(tokens_of("h1, .x"), 1, css::default_scope());
//   // ".person-themed h1, .person-themed .x"
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "orvale/theme/css/error.hpp"
#include "orvale/theme/css/token.hpp"

namespace orvale::theme::css::selector {

inline constexpr int kMaxParts = 8;           // simple parts joined by combinators
inline constexpr int kMaxArgumentDepth = 4;   // nesting of pseudo-class arguments

// Checks a rule's selector list and gives it scoped, in normal form: element
// and pseudo names lowercased, class and id names as written, one space
// around combinators, strings requoted. `line` is reported for a selector
// without tokens. Only scope.scope_class is read.
[[nodiscard]] std::expected<std::string, CssError> scoped_list(
    std::span<const token::Spanned> tokens, std::uint64_t line, const Scope& scope);

// True when the text is not empty and only ASCII letters, digits, "-", "_".
[[nodiscard]] bool plain_name(std::string_view text);

}  // namespace orvale::theme::css::selector
