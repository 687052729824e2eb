// The game's audio front: turns each frame's tank events and UI sounds into
// synthesised one-shot effects through the limiter, plays the attack alarm,
// follows the attack threat and the depth band to the track the music
// should play, and applies the three volume sliders and the host's gain.
//
//   murkmere::audio::Audio audio({profile.master, profile.music, profile.effects});
//   audio.update(dt);
//   audio.events(tank_events);
//   for (UiSound s : sounds) audio.ui(s);
//   audio.set_band(band);
//   audio.set_alarm(warning.has_value(), warning.value_or(0));
//
// Without a device, or with an effects palette that does not parse, the game
// runs without effects and without a message; without a device nothing is
// built for the music either.
//
// Threading: main thread only. Voices cross to the audio thread through the
// sound system; the music builds and renders its songs on a worker of its
// own (none without a device).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/cue.hpp"
#include "audio/cue_pass.hpp"
#include "audio/music.hpp"
#include "audio/music_track.hpp"
#include "audio/threat.hpp"
#include "audio/ui_sound.hpp"
#include "audio/volume.hpp"
#include "sonorel/system/system.hpp"
#include "sonorel/track/multisong/sections.hpp"

namespace game::tank {
struct Event;
}  // namespace game::tank

namespace murkmere::audio {

class Audio {
 public:
  // On the default output device (silent when none opens), at these levels.
  explicit Audio(const volume::Levels& levels);
  // On a given sound system (a test output, or a silent one).
  Audio(sonorel::system::SoundSystem system, const volume::Levels& levels);
  // As above, with the songs built by `songs` (tests put in broken ones),
  // prepared as `preparation` says (tests that follow fades use Inline).
  Audio(sonorel::system::SoundSystem system, const volume::Levels& levels,
        music::ProgramBuilder songs, music::Preparation preparation = music::Preparation::Worker);
  Audio(Audio&&) noexcept;
  Audio& operator=(Audio&&) noexcept;
  ~Audio();

  // One loop turn of dt seconds: the clock and the warning timer move on,
  // and the music fades and follows its songs at the music gain.
  void update(float dt);
  // A frame's tank events, in order: first the mood pass (also without
  // effects), then each event's cues through its slot.
  void events(std::span<const game::tank::Event> events);
  // One UI sound through the UI slot; without effects nothing, the limiter
  // untouched.
  void ui(UiSound sound);
  // A cue `extra_delay` seconds after its own delay, at the effect gain:
  // played at once when the sum is not positive, else after it. Without
  // effects, or when the voice cannot be made, nothing.
  void play(const cue::Cue& cue, float extra_delay);
  // The depth band shown (0..5), or kNoBand off-dive, which calms the mood.
  // Switches the music to the band's track by mood (the menu's off-dive);
  // silent, nothing is asked.
  void set_band(std::uint8_t band);
  // The attack warning's state for this drain (Threat::alarm); the alarm cue
  // plays, through no slot, when it sounds.
  void set_alarm(bool on, float level);

  // The sliders and the host gain; the host writes them directly.
  [[nodiscard]] volume::Levels& levels() { return levels_; }
  [[nodiscard]] const volume::Levels& levels() const { return levels_; }
  // The gain the music plays at now.
  [[nodiscard]] float music_gain() const { return volume::music_gain(levels_); }
  // The track the last set_band asked for; nothing before the first or when silent.
  [[nodiscard]] std::optional<music::Track> music_track() const { return music_track_; }
  // The playing and fading songs.
  [[nodiscard]] const music::Music& music() const { return music_; }

  [[nodiscard]] bool is_silent() const { return system_.is_silent(); }
  // Whether the effects palette is loaded (a live system and a palette that parsed).
  [[nodiscard]] bool has_effects() const { return effects_ != nullptr; }
  [[nodiscard]] Mood mood() const { return threat_.mood(); }
  [[nodiscard]] const Threat& threat() const { return threat_; }
  // The clock, the limiter and the chime ladder.
  [[nodiscard]] const CuePass& cues() const { return cues_; }

 private:
  void start(const cue::Start& start);

  sonorel::system::SoundSystem system_;
  std::unique_ptr<const sonorel::track::multisong::TrackDocument> effects_;  // null: no effects
  volume::Levels levels_;
  CuePass cues_;
  Threat threat_;
  std::optional<music::Track> music_track_;
  music::Music music_;              // after the system: its players end before the output
  std::vector<cue::Start> starts_;  // one drain's voices, kept for its capacity
};

}  // namespace murkmere::audio
