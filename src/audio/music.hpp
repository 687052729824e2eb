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
// Building a song program and rendering its entry song take about half a
// second, so by default both happen on the music's own worker thread: a
// switch only records the track asked for, the playing song goes on, and
// the cross-fade starts at the first update after the new song is ready.
// The worker builds the game's programs once each (all of them when it
// starts, the one asked for first) and renders one entry song at a time.
// Whatever the order of asks and renders, the last track asked for takes
// over once a render of it is ready: a render of a track no longer asked
// for stops early, and a stopped render never stands in for a new one.
// The song the game waits for renders at the game thread's own priority
// (the worker's and the render pool's prompt threads); the songs the
// players render ahead of need run lower. `Preparation::Inline` does the
// same work inside the switch call, for tests that follow the fades step by
// step.
//
// Threading: main thread only, apart from the worker, which owns the
// builder and the programs and hands each rendered start over behind a
// short lock. The song players talk to the audio thread as the song player
// does.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/music_track.hpp"
#include "sonorel/system/system.hpp"
#include "sonorel/track/graph/song_program.hpp"

namespace sonorel::track::player::song_player {
class SongPlayer;
struct PreparedProgram;
}  // namespace sonorel::track::player::song_player

namespace murkmere::audio::music {

// One playing song and its fade.
struct Slot {
  std::unique_ptr<sonorel::track::player::song_player::SongPlayer> player;
  float level = 0;    // the current fade gain, 0..1
  float target = 1;   // 1 while current, 0 once fading out
  float fade = 3.0f;  // seconds of a full 0-to-1 change
  Track track;
  float silent_for = 0;  // seconds of updates since a fading slot reached level 0

  Slot();
  Slot(Slot&&) noexcept;
  Slot& operator=(Slot&&) noexcept;
  ~Slot();
};

// Builds the song program of a track (`program` unless a test puts in another).
// With `Preparation::Worker` it runs on the worker thread.
using ProgramBuilder =
    std::function<std::expected<sonorel::track::graph::SongProgram, std::string>(Track)>;

// Where a switch builds and renders its song.
enum class Preparation : std::uint8_t {
  Worker,  // on the music's worker thread; the switch takes effect when ready
  Inline,  // inside switch_to, which takes effect at once
};

class Worker;

class Music {
 public:
  Music();
  // Builds the songs with `builder` instead of the compiled-in ones.
  explicit Music(ProgramBuilder builder, Preparation preparation = Preparation::Worker);
  // Music for an output that plays nothing: it starts no worker, builds no
  // song and ignores every switch.
  [[nodiscard]] static Music silent();
  Music(Music&&) noexcept;
  Music& operator=(Music&&) noexcept;
  ~Music();

  // Asks for a track: nothing when it plays already (or its group plays,
  // except between bands) or when it is the track that failed last; else,
  // once the track is ready (at once when inline), the playing song starts
  // fading out and the track starts silent, fading in. Never waits for the
  // worker; a later ask replaces an earlier one that is not ready yet.
  void switch_to(sonorel::system::SoundSystem& system, Track track);
  // One frame of dt seconds: a track asked for that is now ready takes over
  // as a switch does; every slot's level moves toward its target, its
  // player plays at level x gain and follows its song. A slot whose player
  // fails falls silent at once; faded-out and silenced slots are dropped,
  // a fading one once its mix has glided down to silence (or half a second
  // after its level reached 0, whichever is sooner).
  // A fading song's player keeps no song rendered ahead for a switch that
  // comes after its fade's end (from the moment it starts fading). A second
  // after a take-over or a dropped slot, the heap's freed pages go back to
  // the system (on the render pool).
  void update(sonorel::system::SoundSystem& system, float dt, float gain);
  // All music stops at once, without a fade; a track asked for is forgotten.
  void stop();

  // The song that should be heard; null when none.
  [[nodiscard]] const Slot* current() const { return current_ ? &*current_ : nullptr; }
  // The songs fading out, oldest first.
  [[nodiscard]] const std::vector<Slot>& fading() const { return fading_; }
  // The track whose last switch failed, until another switch is tried.
  [[nodiscard]] std::optional<Track> failed() const { return failed_; }
  // The track asked for that the worker is still preparing; none inline.
  [[nodiscard]] std::optional<Track> pending() const { return pending_; }
  // Whether the worker has an ask standing that no finished render serves,
  // or a render underway; false inline.
  [[nodiscard]] bool preparing() const;
  // For tests: called on the worker before each render with the render's
  // track and stop token; the render waits for it to return. Nothing inline.
  void set_render_gate(std::function<void(Track, std::stop_token)> gate);
  // How many switches have taken effect so far (the playing song began to
  // fade out and a new one started, or failed to start).
  [[nodiscard]] std::uint64_t take_overs() const { return take_overs_; }

 private:
  // The switch itself, with the track's program rendered (or its error).
  void take_over(
      sonorel::system::SoundSystem& system, Track track,
      std::expected<sonorel::track::player::song_player::PreparedProgram, std::string> prepared);
  // Takes over the pending track when the worker has it ready.
  void adopt_ready(sonorel::system::SoundSystem& system);
  // Counts trim_in_ down by dt and, when it runs out, queues on the render
  // pool the return of the heap's freed pages (base::return_freed_memory).
  void give_back_freed_memory(float dt);

  ProgramBuilder builder_;
  std::unique_ptr<Worker> worker_;  // null inline
  std::optional<Track> pending_;
  std::optional<Slot> current_;
  std::vector<Slot> fading_;
  std::optional<Track> failed_;
  std::uint64_t take_overs_ = 0;
  // Seconds of updates until the memory of dropped songs is given back to
  // the system; negative while none is due.
  float trim_in_ = -1;
};

}  // namespace murkmere::audio::music
