// Small songs in place of the game's, for tests of the music's switches:
// every track plays a looping one-beat sine, cheap to enter and audible.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "audio/music.hpp"
#include "sonorel/track/graph/song_program.hpp"

namespace murkmere::audio::test_songs {

inline constexpr std::string_view kToneSong = R"(# Songs

## tone
@tempo 120
@layer tone
@jump tone

# Layers

## tone
sine 0 0 1
)";

// The program of one text under a file name; a document error as the
// music reports it ("name: " and the error).
inline std::expected<sonorel::track::graph::SongProgram, std::string> song_of_text(
    std::string_view name, std::string_view text) {
  auto built =
      sonorel::track::graph::SongProgram::from_sources(name, {{std::string(name), std::string(text)}});
  if (!built) return std::unexpected(std::string(name) + ": " + built.error().message());
  return std::move(*built);
}

// Every track as the tone, under the track's file name.
inline music::ProgramBuilder tone_songs() {
  return [](music::Track track) { return song_of_text(music::file_name(track), kToneSong); };
}

}  // namespace murkmere::audio::test_songs
