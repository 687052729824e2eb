// The attack threat that the music and the alarm follow: the mood a frame's
// events leave, the warning timer that turns a warning into danger, the
// alarm's on, rise and off rule, and the track a band asks for in each mood.
//
//   threat.events(frame_events);          // the mood pass
//   threat.update(dt);                    // Warning becomes Danger after 3 s of attack
//   if (threat.alarm(true, seconds_left)) play(cue::kAlarm);
//   music.switch_to(threat.track(band));
//
// Moods (events are tank event kinds):
//   input                                       mood       warning timer
//   event 19 (attack warned)                    Warning
//   event 20 (attack shadow arrived)                       starts at 0
//   event 21 (dash ended)                       Danger
//   event 22 (attack over)                      Calm       stops
//   update, timer above 3.0 s while Warning     Danger
//   alarm off, timer not running, Warning       Calm
//   leaving the dive (no band)                  Calm       stops
//
// Threading: a plain value, owned by the audio front on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "audio/music_track.hpp"

namespace game::tank {
struct Event;
}  // namespace game::tank

namespace murkmere::audio {

enum class Mood : std::uint8_t { Calm = 0, Warning = 1, Danger = 2 };

// The band value that means no dive is shown.
inline constexpr std::uint8_t kNoBand = 255;

class Threat {
 public:
  // The mood pass over a frame's events, in order (table above).
  void events(std::span<const game::tank::Event> events);

  // Moves the warning timer on by dt seconds; above 3.0 s a Warning becomes
  // Danger.
  void update(float dt);

  // The alarm state of one drain: on with the attack warning's seconds left
  // (5 down to 0), or off. True when the alarm sounds: it just turned on, or
  // the level rose by more than 0.5 (a new warning restarted the count).
  // Off forgets the level and ends a Warning whose timer is not running.
  [[nodiscard]] bool alarm(bool on, float level);

  // No dive is shown: the mood becomes Calm and the timer stops.
  void leave_dive();

  // The track a band (0..5) asks for: the danger or warning track while the
  // mood is such, else the band's own; the menu for a band beyond 5
  // (kNoBand: no dive).
  [[nodiscard]] music::Track track(std::uint8_t band) const;

  [[nodiscard]] Mood mood() const { return mood_; }
  // Seconds since the last attack shadow arrived; nothing when not running.
  [[nodiscard]] std::optional<float> warning_timer() const { return warning_timer_; }
  // The level of the last call while the alarm was on; nothing while off.
  [[nodiscard]] std::optional<float> alarm_level() const { return alarm_; }

 private:
  Mood mood_ = Mood::Calm;
  std::optional<float> warning_timer_;
  std::optional<float> alarm_;
};

}  // namespace murkmere::audio
