// How often cue lists of one kind may play: fifteen limiter slots, each with
// a maximum wait and a spacing, and the rising chime ladder of quickly
// gathered motes. Times are seconds of the audio front's clock, kept in
// double: in f32 a clock past about six days no longer advances by 1/60 s,
// and every slot whose spacing exceeds 1/32 s would block for good.
//
//   Limiter limiter;
//   if (auto wait = limiter.admit(CueSlot::Growl, clock)) play_after(*wait);
//   float offset = chime.climb(clock);   // 0, 2, 4, 7, ... semitones
//
// Threading: plain values, owned by the audio front on the main thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace murkmere::audio::limiter {

// The slot a cue list goes through; the value indexes the slot tables.
enum class CueSlot : std::uint8_t {
  MoteChime = 0,         // mote gathered (event 11)
  PelletDropped = 1,     // event 0
  Eating = 2,            // pellet eaten (2), shadow fed (16)
  PreyEaten = 3,         // event 3
  Hurt = 4,              // fish struck (4), fish starving (8)
  FishBorn = 5,          // event 5
  Triumph = 6,           // fish saved (7), form reached (9)
  FishDied = 7,          // event 6
  Growl = 8,             // shadow appeared (13), remnant ripened (18)
  ShadowBurned = 9,      // event 14
  FlareMissed = 10,      // event 15
  Drift = 11,            // pellet settled (1), mote lost (12)
  ShadowDestroyed = 12,  // event 17
  SpiritActed = 13,      // event 23
  Ui = 14,               // every UI sound
};

inline constexpr std::size_t kSlotCount = 15;

// The longest wait (s) a slot accepts and the time (s) it then stays busy.
struct SlotRule {
  double max_wait = 0;
  double spacing = 0;
};

// The rule of a slot.
[[nodiscard]] SlotRule slot_rule(CueSlot slot);

// The earliest time each slot may start its next cue list; all 0 at first.
class Limiter {
 public:
  // The wait (s, from `now`) before the slot's next list may start, which
  // books the slot until one spacing after it; nothing, and no change, when
  // that wait would exceed the slot's maximum wait (by more than 1 us, so
  // that a wait landing on the maximum does not hang on the clock's
  // rounding). A NaN `now` counts from the slot's next-free time.
  [[nodiscard]] std::optional<double> admit(CueSlot slot, double now);

  // The slot's next-free time (s).
  [[nodiscard]] double next_free(CueSlot slot) const {
    return next_free_[static_cast<std::size_t>(slot)];
  }

 private:
  std::array<double, kSlotCount> next_free_{};
};

// The semitone offset of each ladder step.
inline constexpr std::array<float, 9> kChimeLadder = {0, 2, 4, 7, 9, 12, 14, 16, 19};

// The rising pitch of motes gathered at most one second apart.
class ChimeLadder {
 public:
  // Climbs one step (at most to the top) when the last climb was at most
  // 1.0 s before `now`, else starts again at the bottom; records `now` and
  // returns the step's offset in semitones.
  [[nodiscard]] float climb(double now);

  // The current step, 0..8.
  [[nodiscard]] std::size_t step() const { return step_; }
  // The time of the last climb (s); nothing before the first.
  [[nodiscard]] std::optional<double> last() const { return last_; }

 private:
  std::optional<double> last_;
  std::size_t step_ = 0;
};

}  // namespace murkmere::audio::limiter
