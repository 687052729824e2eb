// The game's music: one song that matches the game's situation, played by a
// song player and cross-faded into the next. A switch to a track of another
// group (or to another band) fades the playing song out and the new one in,
// both over the fade of the new track's group; any number of songs may be
// fading out at once.
//
//   music::Music music;
//   music.switch_to(system, music::Track::band(2));   // every drain
//   music.update(system, dt, gain);                    // every frame
//
// A track that cannot be built or started prints one "music <file>: <error>"
// line and leaves no song playing; asking again for that same track does
// nothing until another track is asked for or a switch succeeds, so a broken
// song is not rebuilt on every drain.
//
// Threading: main thread only. The song players render on the game thread
// when a song starts (a switch stalls that long) and talk to the audio thread
// as the song player does.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/music_track.hpp"
#include "sonorel/system/system.hpp"
#include "sonorel/track/graph/song_program.hpp"

namespace sonorel::track::player::song_player {
class SongPlayer;
}  // namespace sonorel::track::player::song_player

namespace murkmere::audio::music {

// One playing song and its fade.
struct Slot {
  std::unique_ptr<sonorel::track::player::song_player::SongPlayer> player;
  float level = 0;  // the current fade gain, 0..1
  float target = 1;  // 1 while current, 0 once fading out
  float fade = 3.0f;  // seconds of a full 0-to-1 change
  Track track;

  Slot();
  Slot(Slot&&) noexcept;
  Slot& operator=(Slot&&) noexcept;
  ~Slot();
};

// Builds the song program of a track (`program` unless a test puts in another).
using ProgramBuilder =
    std::function<std::expected<sonorel::track::graph::SongProgram, std::string>(Track)>;

class Music {
 public:
  Music();
  // Builds the songs with `builder` instead of the compiled-in ones.
  explicit Music(ProgramBuilder builder);
  Music(Music&&) noexcept;
  Music& operator=(Music&&) noexcept;
  ~Music();

  // Asks for a track: nothing when it plays already (or its group plays,
  // except between bands) or when it is the track that failed last; else the
  // playing song starts fading out and the track starts silent, fading in.
  void switch_to(sonorel::system::SoundSystem& system, Track track);
  // One frame of dt seconds: every slot's level moves toward its target, its
  // player plays at level x gain and follows its song. A slot whose player
  // fails falls silent at once; faded-out and silenced slots are dropped.
  void update(sonorel::system::SoundSystem& system, float dt, float gain);
  // All music stops at once, without a fade.
  void stop();

  // The song that should be heard; null when none.
  [[nodiscard]] const Slot* current() const { return current_ ? &*current_ : nullptr; }
  // The songs fading out, oldest first.
  [[nodiscard]] const std::vector<Slot>& fading() const { return fading_; }
  // The track whose last switch failed, until another switch is tried.
  [[nodiscard]] std::optional<Track> failed() const { return failed_; }

 private:
  ProgramBuilder builder_;
  std::optional<Slot> current_;
  std::vector<Slot> fading_;
  std::optional<Track> failed_;
};

}  // namespace murkmere::audio::music
