// Walks over subtrack placements: how long a song runs in beats, and which
// layers lie on a cycle of placements. Layers are found by name (first of
// that name); a placement naming no layer contributes nothing.
//
//   auto beats = song_length(document, *song);   // @length, else the latest content end
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "folio/error.hpp"
#include "sonorel/track/multisong/sections.hpp"

namespace sonorel::track::graph {

// Walks stop here: placements nested deeper are refused.
inline constexpr std::size_t kMaxSubtrackDepth = 256;
// A length walk takes at most this many steps (a layer visited or a
// placement looked at), which bounds its time.
inline constexpr std::size_t kMaxSubtrackSteps = 1000000;

// "subtracks nested deeper than 256 layers", as a Document error in folio Section.
[[nodiscard]] folio::ParseError too_deep_error();

// The walks fail on nesting deeper than kMaxSubtrackDepth and, for lengths,
// on placements cyclic enough to need more than kMaxSubtrackSteps steps.
// The song's @length, else the largest content end over its layers (each
// walked with an empty path; a placement of a layer already on the path is
// skipped; NaN ends are ignored).
[[nodiscard]] std::expected<float, folio::ParseError> song_length(
    const multisong::TrackDocument& document, const multisong::Song& song);
// The beat at which a layer's notes, motif placements and (path-skipping)
// subtrack placements end; 0 for an empty layer.
[[nodiscard]] std::expected<float, folio::ParseError> layer_content_end(
    const multisong::TrackDocument& document, const song::note::Layer& layer);
// The names of the layers on a cycle of subtrack placements (a layer placing
// itself included), sorted, without repeats. Fails when a walk from some
// layer goes deeper than kMaxSubtrackDepth.
[[nodiscard]] std::expected<std::vector<std::string>, folio::ParseError> cyclic_subtracks(
    const multisong::TrackDocument& document);

}  // namespace sonorel::track::graph
