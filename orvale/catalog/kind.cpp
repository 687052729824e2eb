/*
 * Sorts catalogue entries into kinds and applies a reader's filter to them. The kind is not
 * stored: kind_of derives it from the entry's work, asking is_tool about the tags only for hosted
 * pages, and WorkFilter::allows builds on that result.
 */
#include "orvale/catalog/kind.hpp"

#include "orvale/encoding/quote.hpp"

namespace orvale::catalog::kind {

namespace {
// kind_from_str searches this list, so a kind left out here would print but not parse.
constexpr WorkKind kAll[] = {WorkKind::Games,  WorkKind::Tools,  WorkKind::Pictures,
                             WorkKind::Songs, WorkKind::Videos, WorkKind::Pages};
}

std::string_view to_string(WorkKind kind) noexcept {
  switch (kind) {
    case WorkKind::Games: return "games";
    case WorkKind::Tools: return "tools";
    case WorkKind::Pictures: return "pictures";
    case WorkKind::Songs: return "songs";
    case WorkKind::Videos: return "videos";
    case WorkKind::Pages: return "pages";
  }
  // Reached only for a value outside the six kinds, such as one made by a cast.
  return {};
}

std::expected<WorkKind, std::string> kind_from_str(std::string_view text) {
  for (const WorkKind k : kAll)
    if (to_string(k) == text) return k;
  return std::unexpected(encoding::quoted_text(text) +
                         " is not a kind of work; use games, tools, pictures, songs, videos or pages");
}

bool is_tool(const entry::Listing& listing) {
  for (const auto& tag : listing.tags())
    if (tag.text() == "app" || tag.text() == "tool") return true;
  return false;
}

WorkKind kind_of(const listed::Entry& entry) {
  const work::Hosted* hosted = entry.work.hosted();
  if (!hosted) return WorkKind::Pages;
  switch (hosted->media) {
    case work::Media::Page: return is_tool(entry.listing) ? WorkKind::Tools : WorkKind::Games;
    case work::Media::Image: return WorkKind::Pictures;
    case work::Media::Audio: return WorkKind::Songs;
    case work::Media::Video: return WorkKind::Videos;
  }
  return WorkKind::Pages;
}

bool WorkFilter::allows(const listed::Entry& entry) const {
  // An entry is refused on the first match, so with both sets empty it is allowed.
  if (kinds.contains(kind_of(entry))) return false;
  // Tags are lower case already; they are compared as they are.
  for (const auto& tag : entry.listing.tags())
    if (tags.contains(std::string(tag.text()))) return false;
  return true;
}

}  // namespace orvale::catalog::kind
