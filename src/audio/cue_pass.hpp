// The effects' half of the audio front as data: the front's clock, the
// limiter and the chime ladder, and the passes that turn a frame's tank
// events and UI sounds into the voices to start. The front makes each
// `Start` a one-shot voice of its sound, amplifies it by the gain and plays
// it, after the wait when that is positive.
//
//   pass.advance(dt);                        // once per update
//   starts.clear();
//   pass.events(frame_events, levels, starts);
//   for (const cue::Start& s : starts) play(s);
//
// Threading: owned by the audio front on the main thread.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "audio/cue.hpp"
#include "audio/limiter.hpp"
#include "audio/ui_sound.hpp"
#include "audio/volume.hpp"

namespace murkmere::audio::cue {

// One voice to start. Seconds become a duration as whole nanoseconds of the
// f32's value, truncated (sonorel's seconds_duration).
struct Start {
  std::string_view sound;  // a sound of the effects palette (static text)
  float pitch = 0;         // semitones from 440 Hz
  float gain = 0;          // the voice's amplification, >= 0
  float wait = 0;          // seconds from now: the admission's wait plus the cue's delay
  float length = 0;        // seconds the voice holds: sound_duration of the sound

  friend constexpr bool operator==(const Start&, const Start&) = default;
};

// A cue started `extra_delay` seconds after now at the levels' effect gain.
[[nodiscard]] Start start(const Cue& cue, float extra_delay, const volume::Levels& levels);

}  // namespace murkmere::audio::cue

namespace game::tank {
struct Event;
}  // namespace game::tank

namespace murkmere::audio {

class CuePass {
 public:
  // Moves the clock on by dt seconds (the front's update step).
  void advance(float dt) { clock_ += dt; }

  // Appends the voices of a frame's events, in order. A gathered mote climbs
  // the chime ladder and offers its chime to slot MoteChime; every other
  // event with a cue list offers the list once to its slot. An admitted
  // list starts each cue after the admission's wait plus its own delay.
  void events(std::span<const game::tank::Event> events, const volume::Levels& levels,
              std::vector<cue::Start>& out);

  // Appends the voices of one UI sound: one admission of slot Ui.
  void ui(UiSound sound, const volume::Levels& levels, std::vector<cue::Start>& out);

  // Seconds, the sum of all steps; only grows.
  [[nodiscard]] double clock() const { return clock_; }
  [[nodiscard]] const limiter::Limiter& limiter() const { return limiter_; }
  [[nodiscard]] const limiter::ChimeLadder& chime() const { return chime_; }

 private:
  void admit(limiter::CueSlot slot, cue::CueList cues, const volume::Levels& levels,
             std::vector<cue::Start>& out);

  double clock_ = 0;
  limiter::Limiter limiter_;
  limiter::ChimeLadder chime_;
};

}  // namespace murkmere::audio
