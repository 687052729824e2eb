/*
 * Builds ready-made sounds in code: a plain instrument for each of six waveform names, and four
 * fixed presets that mix several harmonics through one helper. Settings not assigned here keep the
 * defaults of Sound.
 */
#include "sonorel/song/sound.hpp"

namespace sonorel::song {

std::optional<sound::Sound> default_instrument(std::string_view name) {
  // Names match exactly, including case. The list must agree with the names standard_waveform
  // accepts, since the name is stored as the harmonic's wave.
  if (name != "sine" && name != "triangle" && name != "hard_square" && name != "saw" &&
      name != "soft_square" && name != "hill") {
    return std::nullopt;
  }
  sound::Sound out;
  out.harmonics.push_back(sound::Harmonic{std::string(name), 1, 1, 0});
  out.attack = {0.004f, Curve::linear()};
  out.decay = {0.04f, Curve::ease()};
  out.release = {0, Curve::ease()};
  out.filter_time = {0, Curve::ease()};
  out.sustain = 1;
  out.volume = 0.4f;
  return out;
}

}  // namespace sonorel::song

namespace sonorel::song::sound {

namespace {

// Envelope stages stay at 0 seconds and sustain at 1.
Sound preset(std::vector<Harmonic> harmonics, float distortion, float volume) {
  Sound sound;
  sound.harmonics = std::move(harmonics);
  sound.distortion = distortion;
  sound.volume = volume;
  return sound;
}

}  // namespace

Sound Sound::bass_dirty() {
  return preset({{"sine", 1, 0.4f, 0}, {"triangle", 1, 0.2f, 0}, {"soft_square", 1, 0.1f, 0},
                 {"triangle", 0.5f, 0.3f, 0}},
                2, 0.05f);
}

Sound Sound::bass() {
  return preset({{"sine", 1, 0.5f, 0}, {"triangle", 1, 0.3f, 0}, {"triangle", 0.5f, 0.2f, 0}}, 0, 0.06f);
}

// Multiplier 2 is an octave above the note and 1.5 a fifth. The weights add up to 1.05, so a sum
// of 1 is not a rule.
Sound Sound::guitar() {
  return preset({{"sine", 1, 0.3f, 0}, {"triangle", 1, 0.3f, 0}, {"soft_square", 1, 0.2f, 0},
                 {"sine", 2, 0.15f, 0}, {"sine", 1.5f, 0.1f, 0}},
                3, 0.05f);
}

Sound Sound::chiptune() {
  return preset({{"triangle", 1, 0.6f, 0}, {"soft_square", 1, 0.2f, 0}, {"sine", 2, 0.1f, 0},
                 {"triangle", 0.5f, 0.1f, 0}},
                0, 0.05f);
}

}  // namespace sonorel::song::sound
