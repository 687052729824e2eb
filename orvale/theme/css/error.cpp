/*
 * Formats a refusal as text with the line number before the message, and builds the default scope
 * as a new value on each call.
 */
#include "orvale/theme/css/error.hpp"

#include <fmt/format.h>

namespace orvale::theme::css {

std::string CssError::display() const { return fmt::format("line {}: {}", line, message); }

Scope default_scope() {
  return Scope{"person-themed",
               {"banner", "person-header", "person-avatar", "person-info", "person-name",
                "person-counts", "section-title", "about-card", "about-text", "work-tile",
                "trophy-tile", "follows", "activity", "card"}};
}

}  // namespace orvale::theme::css
