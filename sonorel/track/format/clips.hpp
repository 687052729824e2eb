// Line readers of layer and motif bodies: the unindented track line (a note,
// a motif placement or a subtrack placement), note options, arpeggios, curve
// point lists, the indented pitch and volume curve lines, and the placement
// override lines.
//
//   lead 0 4 1 glide 2 linear volume 0.5 "la"
//   motif hook 8 lead transpose 2 snap major
//     note 1 pitch 3 text "'hey"
//     trim 0 4
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "sonorel/song/curve.hpp"
#include "sonorel/song/note.hpp"
#include "sonorel/song/placement.hpp"
#include "sonorel/track/format/error.hpp"
#include "sonorel/track/format/tokens.hpp"

namespace sonorel::track::format {

// "repeat" counts above this are refused, so a short text cannot ask for an
// enormous envelope.
inline constexpr std::uint32_t kMaxRepeat = 4096;

// A comma-separated list of "<x> <y> [curve]" points (curve default ease).
[[nodiscard]] std::expected<std::vector<song::WavePoint>, ParseError> parse_wave_points(
    std::string_view text, std::size_t line);
// Whether the first word is "pitch" or "volume".
[[nodiscard]] bool is_note_curve_line(std::string_view text);
// Applies an indented "pitch ..." or "volume ..." line to a note; the note
// changes only when the whole line reads.
[[nodiscard]] std::expected<void, ParseError> apply_note_curve(song::note::Note& note,
                                                               std::string_view text,
                                                               std::size_t line);

}  // namespace sonorel::track::format

namespace sonorel::track::format::clips {

using TrackLine =
    std::variant<song::note::Note, song::note::MotifInstance, song::note::SubtrackInstance>;

// The options after a note's numbers.
struct NoteOptions {
  std::vector<song::WavePoint> glide;
  std::vector<song::WavePoint> volume_ramp;
  float volume = 1;
  std::optional<song::note::ClipRange> clip;
  std::vector<float> arpeggio;
  float arpeggio_rate = 0;
  std::uint32_t repeat = 0;
  std::string text;
  bool text_apostrophe = false;

  friend bool operator==(const NoteOptions&, const NoteOptions&) = default;
};

// A trimmed unindented line: "motif ...", "subtrack ..." or a note line.
[[nodiscard]] std::expected<TrackLine, ParseError> parse_track_line(std::string_view text,
                                                                    std::size_t line);
// Reads options to the end of the words.
[[nodiscard]] std::expected<NoteOptions, ParseError> parse_note_options(Words& words,
                                                                        std::size_t line);

// Offsets up to the word "rate", then a positive rate; `first` is the first offset.
struct Arpeggio {
  std::vector<float> offsets;
  float rate = 0;
};
[[nodiscard]] std::expected<Arpeggio, ParseError> parse_arpeggio(std::optional<std::string_view> first,
                                                                 Words& words, std::size_t line);

// A motif body line: start, pitch, duration and options; no sound.
[[nodiscard]] std::expected<song::note::Note, ParseError> parse_motif_note(std::string_view text,
                                                                           std::size_t line);

// Decimal digits with one optional '+', fitting u64.
[[nodiscard]] std::expected<std::uint64_t, ParseError> parse_index(std::string_view token,
                                                                   std::size_t line,
                                                                   std::string_view label);

// Applies one trimmed indented "note ..." or "trim ..." line; on failure
// nothing changes.
[[nodiscard]] std::expected<void, ParseError> apply_placement_override(
    std::vector<song::note::NoteOverride>& overrides,
    std::optional<song::note::PlacementTrim>& trim, std::string_view text, std::size_t line);
[[nodiscard]] std::expected<void, ParseError> apply_motif_override(
    song::note::MotifInstance& placement, std::string_view text, std::size_t line);
[[nodiscard]] std::expected<void, ParseError> apply_subtrack_override(
    song::note::SubtrackInstance& placement, std::string_view text, std::size_t line);

}  // namespace sonorel::track::format::clips
