/*
 * Converts theme choices to text and back through one table, with a lenient reader for stored
 * settings on top of the exact parser.
 */
#include "orvale/theme/choice.hpp"

#include <array>

#include "orvale/encoding/quote.hpp"

namespace orvale::theme::choice {
namespace {

// Must stay in ThemeChoice's enumerator order, since the index is the enum value both ways:
// "everywhere" at 2 is Everywhere.
constexpr std::array<std::string_view, 4> kNames = {"main-pages", "over-people", "everywhere",
                                                    "portal-default"};

}  // namespace

std::string_view name(ThemeChoice choice) { return kNames[static_cast<std::size_t>(choice)]; }

std::string NotAChoice::message() const {
  return encoding::quoted_text(text) +
         " is not a theme choice: use main-pages, over-people, everywhere or portal-default";
}

std::expected<ThemeChoice, NotAChoice> from_str(std::string_view text) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (text == kNames[i]) return static_cast<ThemeChoice>(i);
  return std::unexpected(NotAChoice{std::string(text)});
}

ThemeChoice from_stored(std::optional<std::string_view> text) {
  if (!text) return ThemeChoice::MainPages;
  // Tested before from_str, which does not know "hide" and would let it fall back to MainPages.
  if (*text == "hide") return ThemeChoice::PortalDefault;
  auto choice = from_str(*text);
  return choice ? *choice : ThemeChoice::MainPages;
}

}  // namespace orvale::theme::choice
