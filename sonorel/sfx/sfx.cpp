/*
 * Builds a sound description from a few numbers and plays it through a `synth::Voice`. Each maker
 * starts from `plain_sound`, adds a sine harmonic or noise, and sets the decay stage that forms
 * the fade. Tone and Noise return the voice for the caller to pull samples from, while Sequence
 * drains one voice per step into a single buffer. Where there are harmonics, the tables are
 * resolved before the sound is moved into the voice, because they are read from it.
 */
#include "sonorel/sfx/sfx.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/number.hpp"
#include "sonorel/song/curve.hpp"
#include "sonorel/synth/trajectory.hpp"

namespace sonorel::sfx {

namespace {

// The natural logarithm of 1000, the amplitude ratio of 60 dB.
constexpr float kLn1000 = 6.9077554f;
constexpr float kRate = 44'100.0f;
constexpr std::size_t kTablePoints = 256;

float seconds_of(synth::Duration duration) {
  return std::chrono::duration<float>(duration).count();
}

// A sound with every field zero or empty but these.
song::sound::Sound plain_sound() {
  song::sound::Sound sound;
  sound.attack = {0, song::Curve::ease()};
  sound.decay = {0, song::Curve::ease()};
  sound.release = {0, song::Curve::ease()};
  sound.filter_time = {0, song::Curve::ease()};
  sound.sustain = 1.0f;
  sound.noise = 0.0f;
  sound.volume = 1.0f;
  return sound;
}

song::sound::Harmonic sine_harmonic() { return {"sine", 1.0f, 1.0f, 0.0f}; }

}  // namespace

synth::Tables resolve_tables(const song::sound::Sound& sound) {
  synth::Tables tables;
  tables.reserve(sound.harmonics.size());
  for (const song::sound::Harmonic& harmonic : sound.harmonics) {
    auto table = song::standard_waveform(harmonic.wave, kTablePoints);
    // An unknown name still adds an empty table, so that table i belongs to harmonic i.
    tables.push_back(table ? std::move(*table) : std::vector<float>{});
  }
  return tables;
}

float decay_seconds(float factor, float length_seconds) {
  // Written as a negated range so that NaN, which fails every comparison, also gives 0.
  if (!(factor >= 0.0f && factor < 1.0f)) return 0.0f;
  // Solves factor^n = 1/1000 for n samples, then divides by the rate: 0.999 gives about 6,904
  // samples, or 0.157 s. A factor of 0 has a logarithm of minus infinity and so comes out as 0
  // seconds.
  return std::fmin(kLn1000 / (-kRate * std::log(factor)), length_seconds);
}

synth::Voice Tone::make(synth::Duration duration, float frequency, float slide, float volume,
                        float decay_factor) {
  const float seconds = seconds_of(duration);
  song::sound::Sound sound = plain_sound();
  sound.harmonics = {sine_harmonic()};
  sound.decay.seconds = decay_seconds(decay_factor, seconds);
  // The voice halves its output: a doubled volume peaks at `volume`.
  sound.volume = 2.0f * volume;
  std::vector<song::WavePoint> frequency_points{{0, frequency, song::Curve::linear()}};
  if (slide != 0.0f) {
    // Position 1 is the end of the tone, so the slide per second is scaled by the length: 440 Hz
    // sliding by 880 over 0.5 s ends at 880 Hz.
    frequency_points.push_back({1.0f, frequency + slide * seconds, song::Curve::linear()});
  }
  synth::Tables tables = resolve_tables(sound);
  return synth::Voice::ramped(std::move(sound), std::move(frequency_points),
                              {{0, 1.0f, song::Curve::linear()}}, duration)
      .with_tables(std::move(tables));
}

synth::Voice Noise::make(synth::Duration duration, float volume, float decay_factor) {
  song::sound::Sound sound = plain_sound();
  sound.decay.seconds = decay_seconds(decay_factor, seconds_of(duration));
  sound.noise = 1.0f;
  sound.volume = 2.0f * volume;
  return synth::Voice::make(std::move(sound), 440.0f, duration).with_tables({});
}

system::BufferSource Sequence::make(const std::vector<std::pair<float, float>>& steps) {
  std::vector<float> samples;
  for (const auto& [frequency, seconds] : steps) {
    if (!(seconds >= 0.0f && std::isfinite(seconds))) continue;
    const std::uint64_t n = synth::seconds_to_samples(seconds);
    song::sound::Sound sound = plain_sound();
    sound.harmonics = {sine_harmonic()};
    // A quarter of the step, but at most 200 samples, so a short step keeps room for its fade. A
    // 0.1 s step has 4,410 samples: 200 of attack and 1,470 of decay.
    sound.attack = {static_cast<float>(std::min<std::uint64_t>(n / 4, 200)) / kRate,
                    song::Curve::linear()};
    sound.decay = {static_cast<float>(std::max<std::uint64_t>(n / 3, 1)) / kRate,
                   song::Curve::linear()};
    // Halved again by the voice, so each step peaks at 0.25.
    sound.volume = 0.5f;
    synth::Tables tables = resolve_tables(sound);
    // Beyond nanoseconds' range (292 years) the cast would overflow.
    const double held = std::fmin(static_cast<double>(seconds), 9e9);
    const auto duration =
        std::chrono::duration_cast<synth::Duration>(std::chrono::duration<double>(held));
    synth::Voice voice =
        synth::Voice::make(std::move(sound), frequency, duration).with_tables(std::move(tables));
    while (const auto sample = voice.next()) samples.push_back(*sample);
  }
  return system::BufferSource(std::move(samples), 1, system::kSampleRate);
}

float stereo_pan(float x, float half_width) { return base::clamp(x / half_width, -1.0f, 1.0f); }

}  // namespace sonorel::sfx
