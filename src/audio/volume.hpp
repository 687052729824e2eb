// The player's volume sliders as gains. A slider spans 40 dB: 1 is full
// gain, 0.5 is 0.1, and 0 is silence.
//
//   Levels levels{profile.master, profile.music, profile.effects};
//   float gain = effect_gain(cue.volume, levels);   // master 0 gives 0
//
// Threading: pure functions and a plain value.
#pragma once

namespace murkmere::audio::volume {

// The gain of a slider value v: 0 for v <= 0, else 10^((v - 1) x 40 / 20)
// with v clamped to at most 1; a NaN stays NaN.
[[nodiscard]] float loudness(float v);

// The three sliders (0..1; the profile's defaults) and the gain the host
// applies to all sound (0 while the game is suspended).
struct Levels {
  float master = 0.8f;
  float music = 0.7f;
  float effects = 0.8f;
  float host = 1.0f;
};

// The gain of an effect cue of this volume: volume x host x
// loudness(master) x loudness(effects). The music slider plays no part.
[[nodiscard]] float effect_gain(float volume, const Levels& levels);

// The gain the music plays at: host x loudness(master) x loudness(music).
// A gain of 0 silences the songs; it does not stop them.
[[nodiscard]] float music_gain(const Levels& levels);

}  // namespace murkmere::audio::volume
