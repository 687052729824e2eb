// The game's compiled-in audio texts in the track format: the effects
// palette of one-shot sounds, the music palette of instruments and motifs,
// and one song file per music track, each importing "palette.track".
//
//   auto program = sonorel::track::graph::SongProgram::from_sources(
//       file.name, {{"palette.track", std::string(music::palette())},
//                   {std::string(file.name), std::string(file.text)}});
#pragma once

#include <span>
#include <string_view>

namespace murkmere::audio {

// The 22 sounds the game's events and UI play.
[[nodiscard]] std::string_view effects_palette();

}  // namespace murkmere::audio

namespace murkmere::audio::music {

// One song file: its name ("menu.track", ...) and text.
struct SongFile {
  std::string_view name;
  std::string_view text;
};

// The shared instruments and motifs, imported by every song file as "palette.track".
[[nodiscard]] std::string_view palette();
// The nine song files: menu, the six depth bands from sunlit to trench,
// warning and danger, in that order.
[[nodiscard]] std::span<const SongFile> song_files();

}  // namespace murkmere::audio::music
