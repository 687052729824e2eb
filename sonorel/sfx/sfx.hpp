// Ready-to-play effect sounds made from a few numbers, without a track text:
// a sine tone with an optional glide (`Tone`), a noise burst (`Noise`), a
// melody of sine steps rendered into one buffer (`Sequence`), and the pan of
// a horizontal position (`stereo_pan`).
//
//   auto ping = Tone::make(std::chrono::milliseconds(300), 880, 0, 0.5f, 0.9995f);
//   auto jingle = Sequence::make({{440, 0.1f}, {660, 0.05f}});
#pragma once

#include <utility>
#include <vector>

#include "sonorel/song/sound.hpp"
#include "sonorel/synth/voice.hpp"
#include "sonorel/system/source.hpp"

namespace sonorel::sfx {

// One 256-point standard waveform per harmonic (empty for other names).
[[nodiscard]] synth::Tables resolve_tables(const song::sound::Sound& sound);

// The decay stage in seconds of a per-sample gain factor: the time it would
// take to fall by 60 dB, capped at the length; 0 unless 0 <= factor < 1.
[[nodiscard]] float decay_seconds(float factor, float length_seconds);

struct Tone {
  // A one-shot sine of `duration` at `frequency` Hz gliding linearly by
  // `slide` Hz per second, peaking at `volume`, fading over its last
  // `decay_seconds(decay_factor)`.
  [[nodiscard]] static synth::Voice make(synth::Duration duration, float frequency, float slide,
                                         float volume, float decay_factor);
};

struct Noise {
  // A one-shot burst of white noise, peaking near `volume`, fading like a Tone.
  [[nodiscard]] static synth::Voice make(synth::Duration duration, float volume, float decay_factor);
};

struct Sequence {
  // The steps (frequency in Hz, seconds) rendered back to back into one mono
  // buffer, each a short-attack sine fading over its last third. A step
  // whose seconds are negative, infinite or NaN counts as 0 seconds and adds
  // nothing.
  [[nodiscard]] static system::BufferSource make(const std::vector<std::pair<float, float>>& steps);
};

// clamp(x / half_width, -1, 1): -1 at the left edge, 1 at the right.
[[nodiscard]] float stereo_pan(float x, float half_width);

}  // namespace sonorel::sfx
