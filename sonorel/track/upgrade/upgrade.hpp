// Upgraders of track documents written in older forms. Each works on a copy
// of the document and replaces it only on success, so a failure leaves the
// document as it was.
//
//   auto changed = upgrade_pre_0_20(document, "main");   // one-line sounds, top-level song
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "folio/error.hpp"
#include "sonorel/track/multisong/sections.hpp"

namespace sonorel::track::upgrade {

// The body line of one old one-line sound entry: "@" + entry when its first
// word is a sound directive word, else the entry as it is.
[[nodiscard]] std::string sound_entry_line(std::string_view entry);

// Turns the "Sounds" section's own lines ("name: entry, entry, ...") into
// sound blocks and, when the document has no song, its preamble directives
// into a song named `song_name`. Answers whether anything changed.
[[nodiscard]] std::expected<bool, folio::ParseError> upgrade_pre_0_20(
    multisong::TrackDocument& document, std::string_view song_name);

}  // namespace sonorel::track::upgrade
