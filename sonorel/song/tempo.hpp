// Song time: beats to seconds and back under a constant or linearly ramping
// tempo (linear in beats, continued past `length`).
//
//   sonorel::song::Tempo{120, 1, 8}.seconds_at(8)   // 4
#pragma once

namespace sonorel::song {

// All three values must be positive; the player builds bpm >= 1,
// end_ratio >= 0.001 and length >= 1.1920929e-7.
struct Tempo {
  float bpm = 120;       // beats per minute at beat 0
  float end_ratio = 1;   // tempo at beat `length` / tempo at beat 0; 1 is constant
  float length = 1;      // beats over which end_ratio is reached

  // Seconds from beat 0 to `beat`; +infinity past the zero point of a
  // slowing tempo (beat length / (1 - end_ratio)).
  [[nodiscard]] float seconds_at(float beat) const;
  // Seconds from beat `start` to beat `start + length`.
  [[nodiscard]] float span_seconds(float start, float length) const;
  // The beat reached `seconds` after beat 0.
  [[nodiscard]] float beat_at(float seconds) const;
};

}  // namespace sonorel::song
