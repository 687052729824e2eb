// The one-byte UI sound values the App queues for the audio front. The host
// drains the App's queue in order and plays each value as one fixed cue list
// (cue::cues_for_ui).
//
//   app.sounds.push_back(murkmere::audio::UiSound::Confirm);
#pragma once

#include <cstddef>
#include <cstdint>

namespace murkmere::audio {

enum class UiSound : std::uint8_t {
  Hover = 0,     // the pointer moves onto another jelly
  Confirm = 1,   // a menu action, a codex pick, the end of a slider drag, the Fullscreen key
  Purchase = 2,  // a purchase
  Denied = 3,    // a refused purchase, pellet or spirit binding
  Back = 4,      // going back, a cancelled elixir
  Bell = 5,      // an elixir given, a new form, a spirit awakens
  Descent = 6,   // a descent to the next depth begins
  LightOut = 7,  // a dive ended without surfacing
};

// Number of UI sound values.
inline constexpr std::size_t kUiSoundCount = 8;

}  // namespace murkmere::audio
