/*
 * Derives a track's group, file name and song program from its one-byte value, and steps a fade
 * level. group() is the base of the switching rule, while file_name() picks the text that
 * program() builds together with the palette. No function keeps state between calls, so the caller
 * holds the current track and level.
 */
#include "audio/music_track.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "audio/content.hpp"
#include "sonorel/track/graph/song_program.hpp"

namespace murkmere::audio::music {
namespace {

// Indexed by Track::value, so the order is fixed; the empty entry at 7 keeps warning at 8 and
// danger at 9.
constexpr std::array<std::string_view, 10> kFileNames = {
    "sunlit.track",  "twilight.track", "midnight.track", "abyss.track",
    "hadal.track",   "trench.track",   "menu.track",     "",
    "warning.track", "danger.track",
};

}  // namespace

Group group(Track track) {
  if (track.value < 6) return Group::Band;
  switch (track.value - 6) {
    case 0:
      return Group::Menu;
    case 1:
      return Group::Band;
    case 2:
      return Group::Warning;
    default:
      return Group::Danger;
  }
}

float fade_seconds(Group group) {
  switch (group) {
    case Group::Warning:
      return 1.2f;
    case Group::Danger:
      return 0.6f;
    case Group::Band:
    case Group::Menu:
      break;
  }
  return 3.0f;
}

std::string_view file_name(Track track) {
  return track.value < kFileNames.size() ? kFileNames[track.value] : std::string_view{};
}

bool switches(std::optional<Track> current, Track next) {
  if (!current || group(*current) != group(next)) return true;
  return group(next) == Group::Band && *current != next;
}

std::expected<sonorel::track::graph::SongProgram, std::string> program(Track track) {
  const std::string_view name = file_name(track);
  std::string_view text;
  for (const SongFile& file : song_files()) {
    // The loop runs on after a match, so of two files with one name the later wins; with no match
    // the text stays empty.
    if (file.name == name) text = file.text;
  }
  // A value that names no track enters a source that is not there, and
  // says so in the document layer's words.
  std::vector<sonorel::track::graph::Source> sources{{"palette.track", std::string(palette())}};
  if (!name.empty()) sources.push_back({std::string(name), std::string(text)});
  auto built = sonorel::track::graph::SongProgram::from_sources(name, sources);
  if (!built) return std::unexpected(std::string(name) + ": " + built.error().message());
  return std::move(*built);
}

float step_level(float level, float target, float dt, float fade) {
  // A fade of 0 with a positive dt gives an infinite step, which the clamps below turn into a jump
  // to the target.
  const float step = dt / fade;
  if (level < target) return std::fmin(level + step, target);
  return std::fmax(level - step, target);
}

}  // namespace murkmere::audio::music
