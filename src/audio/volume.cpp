/*
 * Converts slider positions to gains on a decibel scale and multiplies them, so that one zero
 * factor silences the result.
 */
#include "audio/volume.hpp"

#include <cmath>

#include "base/number.hpp"

namespace murkmere::audio::volume {

float loudness(float v) {
  const float clamped = base::clamp(v, 0.0f, 1.0f);
  // Without this, 0 would give 10^-2, a gain of 0.01.
  if (clamped <= 0.0f) return 0.0f;
  return std::pow(10.0f, (clamped - 1.0f) * 40.0f / 20.0f);
}

float effect_gain(float volume, const Levels& levels) {
  return volume * levels.host * loudness(levels.master) * loudness(levels.effects);
}

float music_gain(const Levels& levels) {
  return levels.host * loudness(levels.master) * loudness(levels.music);
}

}  // namespace murkmere::audio::volume
