/*
 * Turns bank sounds into playable sources: synthesised voices with wave and LFO tables attached,
 * samples resampled into a finished buffer, and a plain wavetable tone. The one-shot builders
 * derive a detune and a volume factor from a seed by two chained hashes, and the varied forms draw
 * that seed from the shared atomic counter. Errors from the bank pass to the caller unchanged,
 * while a sound that lacks the material for the requested kind of playback is reported as an
 * unknown sound. The pan helpers supply the gain pairs for mixing the mono results into stereo.
 */
#include "sonorel/track/player/voices.hpp"

#include <cmath>

#include "base/number.hpp"
#include "sonorel/synth/trajectory.hpp"
#include "sonorel/track/player/envelope.hpp"
#include "sonorel/track/player/resample.hpp"
#include "sonorel/track/player/samples.hpp"

namespace sonorel::track::player::voices {

std::atomic<std::uint32_t> ONESHOT_SEED{0};

namespace {

// Added before each hash because mix_hash maps 0 to 0; without it seed 0 would draw exactly -1
// twice.
constexpr std::uint32_t kGolden = 0x9E3779B9u;

// Built on first use and shared from then on; the language makes that first construction safe
// across threads.
const song::Tuning& equal_tuning() {
  static const song::Tuning tuning = song::Tuning::standard();
  return tuning;
}

// Noise alone is enough, so a sound without harmonics can pass. One that has nothing but sample
// zones does not.
bool synthesisable(const song::sound::Sound& sound) {
  return !sound.harmonics.empty() || sound.noise != 0.0f;
}

// The sound's harmonic and LFO tables attached to a voice.
std::expected<synth::Voice, PlayerError> with_tables(const DocumentBank& bank,
                                                     const song::sound::Sound& sound,
                                                     synth::Voice voice) {
  // Harmonic tables are resolved before LFO tables, so when both would fail the caller sees the
  // harmonic error.
  auto tables = resolve_waves(bank, sound.harmonics);
  if (!tables) return std::unexpected(std::move(tables.error()));
  auto lfo = lfo_tables(bank, sound);
  if (!lfo) return std::unexpected(std::move(lfo.error()));
  return std::move(voice)
      .with_tables(std::move(*tables))
      .with_lfo_tables(std::move(lfo->first), std::move(lfo->second));
}

std::expected<std::pair<synth::Voice, synth::VoiceHandle>, PlayerError> sustained_with_tables(
    const DocumentBank& bank, const song::sound::Sound& sound, float frequency) {
  auto tables = resolve_waves(bank, sound.harmonics);
  if (!tables) return std::unexpected(std::move(tables.error()));
  auto lfo = lfo_tables(bank, sound);
  if (!lfo) return std::unexpected(std::move(lfo.error()));
  // The held voice and its handle are created after both lookups succeed, so a failed lookup
  // leaves no handle behind.
  auto [held, handle] = synth::Voice::sustained(sound, frequency);
  return std::pair{std::move(held)
                       .with_tables(std::move(*tables))
                       .with_lfo_tables(std::move(lfo->first), std::move(lfo->second)),
                   std::move(handle)};
}

}  // namespace

// Each step is reversible (a shift-xor, or a multiplication by an odd constant modulo 2^32), so
// different inputs always give different outputs.
std::uint32_t mix_hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x21F0AAADu;
  x ^= x >> 15;
  x *= 0x735A2D97u;
  x ^= x >> 15;
  return x;
}

// 0 gives -1, 0x80000000 gives 0.5 x 2 - 1 = 0, and 0xC0000000 gives 0.5.
float unit_signed(std::uint32_t x) {
  return std::fma(static_cast<float>(x) * 0x1p-32f, 2.0f, -1.0f);
}

Variation oneshot_variation(std::uint32_t seed, float detune, float vol_jitter) {
  const std::uint32_t u1 = mix_hash(seed + kGolden);
  // The second draw hashes the first result rather than the seed, so detune and volume get
  // separate values from one seed.
  const std::uint32_t u2 = mix_hash(u1 + kGolden);
  // The volume draw is centred on 1: with a jitter of 0.2, a draw of 0.5 gives 1.1 and a draw of
  // -1 gives 0.8. Zero jitter gives exactly 1.
  return {unit_signed(u1) * detune, std::fma(unit_signed(u2), vol_jitter, 1.0f)};
}

std::pair<float, float> pan_gains(float pan) {
  // Maps pan -1..1 to an angle of 0..pi/2. Pan 0.5 gives 1.178, so gains of about 0.383 and 0.924,
  // whose squares add up to 1.
  const float theta = (base::clamp(pan, -1.0f, 1.0f) + 1.0f) * 0.7853982f;
  return {std::cos(theta), std::sin(theta)};
}

std::pair<float, float> relative_pan_gains(float pan) {
  const auto [left, right] = pan_gains(pan);
  return {left / 0.70710677f, right / 0.70710677f};
}

synth::Duration seconds_duration(float seconds) {
  // fmax returns its other argument for NaN, which is how NaN becomes 0. The product is taken in
  // double because a float holds too few digits for nanosecond counts.
  return synth::Duration(
      base::saturating_cast<std::int64_t>(static_cast<double>(std::fmax(seconds, 0.0f)) * 1e9));
}

std::expected<synth::Voice, PlayerError> sound_oneshot(const DocumentBank& bank,
                                                       std::string_view name, float pitch,
                                                       synth::Duration duration,
                                                       std::uint32_t seed) {
  auto sound = resolve_sound(bank, name);
  if (!sound) return std::unexpected(std::move(sound.error()));
  // Checked before any table is resolved, so a sound with samples alone fails here with the same
  // message as a missing name.
  if (!synthesisable(*sound)) return std::unexpected(PlayerError::unknown_sound(std::string(name)));
  const Variation variation = oneshot_variation(seed, sound->detune, sound->vol_jitter);
  // The envelope builders take a note, so a minimal one at full volume is made up here; the
  // variation enters through their last arguments.
  song::note::Note note;
  note.sound = std::string(name);
  note.pitch = pitch;
  note.volume = 1.0f;
  auto frequency = frequency_envelope(note, equal_tuning(), 440.0f, variation.detune);
  auto volume = volume_envelope(note, variation.volume);
  // The voice argument below moves *sound away before with_tables runs its body, which still has
  // to read the harmonics and LFO settings. Passing *sound for both would read a moved-from
  // object.
  const song::sound::Sound copy = *sound;
  return with_tables(bank, copy,
                     synth::Voice::ramped(std::move(*sound), std::move(frequency),
                                          std::move(volume), duration));
}

std::expected<synth::Voice, PlayerError> sound_oneshot_varied(const DocumentBank& bank,
                                                              std::string_view name, float pitch,
                                                              synth::Duration duration) {
  // The seed is taken before the name is looked up, so a failing call uses one up too. Relaxed
  // order suffices: callers need distinct values, and no other data is published through the
  // counter.
  return sound_oneshot(bank, name, pitch, duration,
                       ONESHOT_SEED.fetch_add(1, std::memory_order_relaxed));
}

std::expected<system::BufferSource, PlayerError> sample_oneshot(
    const DocumentBank& bank, std::string_view name, float pitch,
    const std::optional<std::filesystem::path>& base, std::uint32_t seed) {
  auto sound = resolve_sound(bank, name);
  if (!sound) return std::unexpected(std::move(sound.error()));
  // The zone is chosen by the requested pitch without the detune, so the seed cannot change which
  // sample plays.
  const song::sample::SampleZone* zone = select_zone(sound->sample_zones, pitch);
  if (zone == nullptr) return std::unexpected(PlayerError::unknown_sound(std::string(name)));
  const Variation variation = oneshot_variation(seed, sound->detune, sound->vol_jitter);
  samples::SampleCache cache;
  auto prepared = cache.load(bank, zone->source, base);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const song::Tuning& tuning = equal_tuning();
  // Source frames advanced per output frame. Pitch 12 without detune gives 880 / 440 = 2, pitch 0
  // gives 1.
  const float rate =
      tuning.ratio(pitch + variation.detune) * 440.0f / (tuning.ratio(0.0f) * 440.0f);
  const std::uint64_t length = prepared->data->size();
  // A single envelope point at time 0 holds the varied volume for the whole sample; the sound's
  // own volume is passed separately.
  Resample source({song::WavePoint{0, variation.volume, song::Curve::linear()}},
                  prepared->data, 0, length, rate, sound->volume);
  // The source is drained here, so the returned buffer owns its samples and depends on neither the
  // local cache nor the prepared data.
  std::vector<float> out;
  out.reserve(source.total());
  while (const auto sample = source.next()) out.push_back(*sample);
  return system::BufferSource(std::move(out), 1, system::kSampleRate);
}

std::expected<system::BufferSource, PlayerError> sample_oneshot_varied(
    const DocumentBank& bank, std::string_view name, float pitch,
    const std::optional<std::filesystem::path>& base) {
  return sample_oneshot(bank, name, pitch, base,
                        ONESHOT_SEED.fetch_add(1, std::memory_order_relaxed));
}

std::expected<std::pair<synth::Voice, synth::VoiceHandle>, PlayerError> sound_sustained(
    const DocumentBank& bank, std::string_view name, float pitch) {
  auto sound = resolve_sound(bank, name);
  if (!sound) return std::unexpected(std::move(sound.error()));
  if (!synthesisable(*sound)) return std::unexpected(PlayerError::unknown_sound(std::string(name)));
  return sustained_with_tables(bank, *sound, 440.0f * equal_tuning().ratio(pitch));
}

std::expected<std::pair<synth::Voice, synth::VoiceHandle>, PlayerError> voice_sustained(
    const DocumentBank& bank, const song::sound::Sound& sound, float frequency) {
  return sustained_with_tables(bank, sound, frequency);
}

std::expected<synth::Voice, PlayerError> voice(const DocumentBank& bank,
                                               const song::sound::Sound& sound, float frequency,
                                               synth::Duration duration) {
  // The sound is copied into the voice rather than moved, so with_tables can read the same object
  // without a separate copy.
  return with_tables(bank, sound,
                     synth::Voice::ramped(sound, {{0, frequency, song::Curve::linear()}},
                                          {{0, 1.0f, song::Curve::linear()}}, duration));
}

std::expected<system::BufferSource, PlayerError> wave_oscillator(const DocumentBank& bank,
                                                                 std::string_view wave,
                                                                 float frequency,
                                                                 synth::Duration duration) {
  auto table = resolve_table(bank, wave);
  if (!table) return std::unexpected(std::move(table.error()));
  // Whole seconds and the remaining nanoseconds are converted separately: 1.5 s becomes 1 +
  // 500,000,000 / 1e9.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto nanos = (duration - whole).count();
  const float seconds = static_cast<float>(whole.count()) + static_cast<float>(nanos) / 1e9f;
  const std::uint64_t n = base::saturating_cast<std::uint64_t>(seconds * 44'100.0f);
  const float step = frequency / 44'100.0f;
  // Half the length caps the ramp so that the fades cannot overlap: 300 samples give 150, not 220.
  // A single sample gives 0, which skips the fade and its division by zero.
  const std::uint64_t ramp = std::min<std::uint64_t>(n / 2, 220);
  std::vector<float> out(n, 0.0f);
  // An empty table leaves the buffer at zero: silence of the requested length.
  if (!table->empty()) {
    float phase = 0.0f;
    for (std::uint64_t i = 0; i < n; ++i) {
      float s = synth::table_sample(*table, phase * synth::kTwoPi);
      if (ramp > 0) {
        const float r = static_cast<float>(ramp);
        // The smaller of the two fades wins, capped at 1. With a ramp of 220, sample 0 has gain 0,
        // sample 10 has 10/220 and the last has 1/220, so the start is fully silent but the end is
        // not.
        s *= std::fmin(std::fmin(static_cast<float>(i) / r, static_cast<float>(n - i) / r), 1.0f);
      }
      out[i] = s;
      phase = phase + step;
      // Phase counts cycles, and dropping the whole part keeps it small, so float rounding does
      // not grow with the length of the tone.
      phase -= std::trunc(phase);
    }
  }
  return system::BufferSource(std::move(out), 1, system::kSampleRate);
}

}  // namespace sonorel::track::player::voices
