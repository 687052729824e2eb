// Where a person's theme is shown: a four-valued setting with its text forms.
//
//   choice::ThemeChoice::from_str("everywhere")   // Everywhere
//   choice::from_stored("hide")                    // PortalDefault
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::theme::choice {

enum class ThemeChoice : std::uint8_t { MainPages, OverPeople, Everywhere, PortalDefault };

// "main-pages", "over-people", "everywhere", "portal-default".
[[nodiscard]] std::string_view name(ThemeChoice choice);

// A text that names no choice.
struct NotAChoice {
  std::string text;
  [[nodiscard]] std::string message() const;
  friend bool operator==(const NotAChoice&, const NotAChoice&) = default;
};

// Exact, case-sensitive match of the four names.
[[nodiscard]] std::expected<ThemeChoice, NotAChoice> from_str(std::string_view text);
// A stored setting: none and unknown texts give MainPages, "hide" gives
// PortalDefault, a choice's name gives that choice.
[[nodiscard]] ThemeChoice from_stored(std::optional<std::string_view> text);

}  // namespace orvale::theme::choice
