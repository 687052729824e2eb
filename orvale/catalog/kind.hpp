// The kinds of works and the filter a reader uses to hide some of them.
//
//   WorkKind::of(entry) == WorkKind::Games;     // a hosted page without "app"/"tool"
//   WorkFilter{{WorkKind::Pages}, {"dark"}}.allows(entry);
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "orvale/catalog/entry.hpp"
#include "orvale/catalog/listed.hpp"

namespace orvale::catalog::kind {

enum class WorkKind : std::uint8_t { Games, Tools, Pictures, Songs, Videos, Pages };

// "games", "tools", "pictures", "songs", "videos", "pages".
[[nodiscard]] std::string_view to_string(WorkKind kind) noexcept;
// Exactly one of the six text forms; otherwise the error text.
[[nodiscard]] std::expected<WorkKind, std::string> kind_from_str(std::string_view text);
// By the work: hosted page Tools (tagged "app" or "tool") or Games, image
// Pictures, audio Songs, video Videos; web and moved works Pages.
[[nodiscard]] WorkKind kind_of(const listed::Entry& entry);

// Whether any tag is "app" or "tool".
[[nodiscard]] bool is_tool(const entry::Listing& listing);

// What a reader hides: kinds, and tags (lower-case texts).
struct WorkFilter {
  std::set<WorkKind> kinds;
  std::set<std::string> tags;

  // Refuses entries of a hidden kind or with a hidden tag.
  [[nodiscard]] bool allows(const listed::Entry& entry) const;
};

}  // namespace orvale::catalog::kind
