// The scale-tuning upgrade: tunings with fewer steps than an octave grid,
// whose layers counted pitches as scale degrees, become an equal grid plus a
// scale of the same name, and every affected pitch moves from degrees to
// grid slots.
//
//   auto split = upgrade_scale_tunings(document, 12);   // names of the split tunings
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sonorel/song/note.hpp"
#include "sonorel/song/placement.hpp"
#include "sonorel/song/tuning.hpp"
#include "sonorel/track/multisong/sections.hpp"

namespace sonorel::track::upgrade::scales {

// A note in play order: its pitch, and its glide offset when it has no
// pitch steps (0 for a plain note).
using Anchor = std::pair<float, std::optional<float>>;

// The grid slot of a scale degree; fractions lie linearly between the slots
// of the two neighbouring degrees.
[[nodiscard]] float map_pitch(const song::GridAndScale& grid, float degree);
// Moves a note's pitch and every trajectory step from degrees to slots.
void remap_note(song::note::Note& note, const song::GridAndScale& grid);
// Moves the pitches, glides and pitch curves of overrides from degrees to
// slots; overrides without a pitch use the anchor at their index, if any.
void remap_overrides(std::vector<song::note::NoteOverride>& overrides,
                     const std::vector<Anchor>* anchors, const song::GridAndScale& grid);
// The anchors of notes stably sorted by start.
[[nodiscard]] std::vector<Anchor> play_order_anchors(const std::vector<song::note::Note>& notes);
// Per motif, the effective tunings of its placements in first-seen order.
[[nodiscard]] std::map<std::string, std::vector<std::optional<std::string>>> motif_tunings(
    const multisong::TrackSections& sections);
// Per motif, the first named tuning among its placements.
[[nodiscard]] std::map<std::string, std::string> motif_placement_tunings(
    const multisong::TrackSections& sections);

// The target scale of a placement whose old transposition counted scale
// degrees: single notes that the plain transposition would misplace are
// pinned with overrides, or the placement snaps to the scale.
struct Pinning {
  song::Scale scale;        // over the grid
  std::string scale_name;
  std::uint32_t grid_size = 12;

  // Sets the snap and adds or changes overrides as needed; answers whether
  // anything changed. Leaves a placement alone that snaps to another scale,
  // whose transposition is not whole or not on the scale.
  bool pin(const song::Scale& source, float transpose, std::optional<std::string>& snap,
           std::vector<song::note::NoteOverride>& overrides,
           const std::optional<song::note::PlacementTrim>& trim,
           const std::vector<song::note::Note>& notes) const;
};

// Splits every tuning that fits an n-slot grid and rewrites what used it.
// Answers the split names in "Tunings" order; nothing changes when none split.
[[nodiscard]] std::vector<std::string> upgrade_scale_tunings(multisong::TrackDocument& document,
                                                             std::uint32_t n);

}  // namespace sonorel::track::upgrade::scales
