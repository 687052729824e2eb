// The game's fixed sound vocabulary: which sounds of the effects palette a
// UI action or a tank event calls for, at which pitch, volume and delay, the
// limiter slot each list goes through, the mote chime and how long each
// sound lasts. Every list is constant data.
//
//   for (const Cue& c : cues_for_ui(UiSound::Purchase)) ...   // two glass_orbs
//   if (auto list = cues_for_event(event)) admit(list->slot) ...
//
// Threading: pure functions over constant tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "audio/limiter.hpp"
#include "audio/ui_sound.hpp"

namespace game::tank {
struct Event;
}  // namespace game::tank

namespace murkmere::audio::cue {

// The length (s) of an effect sound; 0.3 for a name the palette lacks.
[[nodiscard]] float sound_duration(std::string_view sound);

// One sound to play.
struct Cue {
  std::string_view sound;  // name of a sound of the effects palette (static text)
  float pitch = 0;         // semitones from the one-shot voice's 440 Hz
  float volume = 1;        // linear gain
  float delay = 0;         // seconds after the moment its list is admitted

  // sound_duration of the sound.
  [[nodiscard]] float duration() const { return sound_duration(sound); }

  friend constexpr bool operator==(const Cue&, const Cue&) = default;
};

// A list of cues played together, their delays from one moment.
using CueList = std::span<const Cue>;

// The sounds in the effects palette's order.
[[nodiscard]] std::span<const std::string_view> sound_names();

// The cue list of a UI sound (it goes through slot Ui); empty for a value
// outside the eight.
[[nodiscard]] CueList cues_for_ui(UiSound sound);

// A cue list and the slot it goes through.
struct SlotCues {
  limiter::CueSlot slot = limiter::CueSlot::Ui;
  CueList cues;
};

// The slot and cue list of a tank event; nothing for the events that play
// no cue here (mote dropped, mote gathered, the four attack events) and for
// an unknown kind, or a shadow's appearance of an unknown shadow kind.
[[nodiscard]] std::optional<SlotCues> cues_for_event(const game::tank::Event& event);

// The chime of a gathered mote of `light`, pitched up by `offset` semitones
// of the chime ladder scaled by the light's factor. It goes through slot
// MoteChime.
[[nodiscard]] Cue mote_chime(std::uint32_t light, float offset);

// The attack alarm, played when a warning begins; it goes through no slot.
inline constexpr Cue kAlarm{"alarm", -29, 0.9f, 0};

}  // namespace murkmere::audio::cue
