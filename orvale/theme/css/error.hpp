// The one error of the stylesheet checker, the page a stylesheet is checked
// for, and the marks a check reports.
//
//   css::CssError error("a string is never closed", 3);
//   error.display()   // "line 3: a string is never closed"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvale::theme::css {

// Why a stylesheet is refused: a short sentence without final full stop and
// the 1-based line it refers to (1 when the stylesheet as a whole is meant).
struct CssError {
  std::string message;
  std::uint64_t line = 1;

  CssError() = default;
  CssError(std::string message_text, std::uint64_t line_number)
      : message(std::move(message_text)), line(line_number) {}

  // "line {line}: {message}".
  [[nodiscard]] std::string display() const;

  friend bool operator==(const CssError&, const CssError&) = default;
};

// The page a stylesheet is checked for. Only scope_class is consulted by the
// checks; page_classes travel with the scope for whoever draws the page.
struct Scope {
  std::string scope_class;               // class every selector is placed under
  std::vector<std::string> page_classes;  // classes the page gives its own parts
};

// The profile page's scope: class "person-themed" and its fourteen part classes.
[[nodiscard]] Scope default_scope();

// Built-in resources of the page that a checked stylesheet asks for.
struct Uses {
  bool brush = false;       // the built-in brush face (font-family: brush)
  bool hand = false;        // the built-in hand face (font-family: hand)
  bool ink_wobble = false;  // the built-in ink-wobble filter (filter: ink-wobble)

  friend bool operator==(const Uses&, const Uses&) = default;
};

}  // namespace orvale::theme::css
