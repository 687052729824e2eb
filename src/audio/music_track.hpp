// The choice of music and its rules: a track per depth band, the menu and
// the two threat tracks; the group a track belongs to and the cross-fade a
// switch into it takes; whether a switch changes the playing song; the song
// program a track plays; and the step of a fade level.
//
//   if (switches(current, Track::band(3))) { ... fade_seconds(Track::band(3)) ... }
//   auto song = program(Track::danger());   // the palette and "danger.track"
//
// Threading: pure functions over compiled-in texts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace sonorel::track::graph {
class SongProgram;
}  // namespace sonorel::track::graph

namespace murkmere::audio::music {

// A switch stays within a group without a change, except between bands.
enum class Group : std::uint8_t { Band = 0, Menu = 1, Warning = 2, Danger = 3 };

// One byte: 0..5 the depth band's track, 6 the menu, 8 warning, 9 danger.
struct Track {
  std::uint8_t value = 6;

  // The track of a depth band, 0..5.
  [[nodiscard]] static constexpr Track band(std::uint8_t band) { return {band}; }
  [[nodiscard]] static constexpr Track menu() { return {6}; }
  [[nodiscard]] static constexpr Track warning() { return {8}; }
  [[nodiscard]] static constexpr Track danger() { return {9}; }

  friend constexpr bool operator==(Track, Track) = default;
};

// Band below 6, else menu, band, warning and danger for 6, 7, 8 and 9;
// danger beyond.
[[nodiscard]] Group group(Track track);

// Seconds of a full 0-to-1 fade into a track of this group: 3.0 for bands
// and the menu, 1.2 for warning, 0.6 for danger.
[[nodiscard]] float fade_seconds(Group group);

// The track's song file name ("sunlit.track", ..., "menu.track",
// "warning.track", "danger.track"); empty for a value that names no track.
[[nodiscard]] std::string_view file_name(Track track);

// Whether asking for `next` while `current` plays (nothing: no song)
// changes the song: not when both are of one group and either the tracks
// are equal or the group is not the bands.
[[nodiscard]] bool switches(std::optional<Track> current, Track next);

// The song program of a track: its song file with the music palette as
// "palette.track", entered at the file's first song. The error is the file
// name, ": " and the document error's text.
[[nodiscard]] std::expected<sonorel::track::graph::SongProgram, std::string> program(Track track);

// A fade level one update later: it moves dt / fade toward the target and
// stops there.
[[nodiscard]] float step_level(float level, float target, float dt, float fade);

}  // namespace murkmere::audio::music
