// Note voices: ready-to-play sources from a sound name or a `Sound` and a
// pitch (varied one-shots, sustained voices, sampled one-shots, a bare
// wavetable oscillator), the pan law of rendered notes and the routine that
// adds a mono source into a stereo buffer.
//
// Pitches are semitones from A 440 Hz in the 12-step equal tuning.
//
//   auto voice = sound_oneshot_varied(bank, "chime", 7, std::chrono::milliseconds(300));
//   mix_mono_into_stereo(buffer, *voice, start_frame, pan_gains(-0.5f), std::nullopt);
//
// Threading: the one-shot seed counter is one atomic; builders may run on
// any thread. A built source is driven by one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sonorel/song/sound.hpp"
#include "sonorel/song/tuning.hpp"
#include "sonorel/synth/voice.hpp"
#include "sonorel/system/source.hpp"
#include "sonorel/track/player/bank.hpp"
#include "sonorel/track/player/error.hpp"

namespace sonorel::track::player::voices {

// The process-wide one-shot seed: each varied builder takes its value and
// adds 1 (one relaxed fetch-and-add, wrapping).
extern std::atomic<std::uint32_t> ONESHOT_SEED;

// The pitch offset (semitones) and volume factor of a one-shot seed.
struct Variation {
  float detune = 0;
  float volume = 1;
};
// The 32-bit finaliser the variation draws share.
[[nodiscard]] std::uint32_t mix_hash(std::uint32_t x);
// A hash as a value in [-1, 1): x x 2^-32 x 2 - 1, fused.
[[nodiscard]] float unit_signed(std::uint32_t x);
// Draws of a seed, scaled by a sound's detune and volume jitter.
[[nodiscard]] Variation oneshot_variation(std::uint32_t seed, float detune, float vol_jitter);

// (cos t, sin t) with t = (clamp(pan, -1, 1) + 1) x pi/4: equal power.
[[nodiscard]] std::pair<float, float> pan_gains(float pan);
// pan_gains divided by 0.70710677: (1, 1) at the centre.
[[nodiscard]] std::pair<float, float> relative_pan_gains(float pan);

// Adds a mono source into interleaved stereo from `start_frame` on, growing
// the buffer with zeros; stops at the source's end or at the first frame at
// or past `end_frame`. Returns the frames written.
template <class S>
std::uint64_t mix_mono_into_stereo(std::vector<float>& stereo, S& source, std::uint64_t start_frame,
                                   std::pair<float, float> gains,
                                   std::optional<std::uint64_t> end_frame) {
  std::uint64_t frame = start_frame;
  for (;;) {
    if (end_frame && frame >= *end_frame) break;
    const std::optional<float> sample = source.next();
    if (!sample) break;
    const std::uint64_t need = 2 * frame + 2;
    if (stereo.size() < need) stereo.resize(need, 0.0f);
    stereo[2 * frame] += gains.first * *sample;
    stereo[2 * frame + 1] += gains.second * *sample;
    ++frame;
  }
  return frame - start_frame;
}

// Seconds as a voice's hold: whole nanoseconds, saturating; NaN and
// negatives give 0.
[[nodiscard]] synth::Duration seconds_duration(float seconds);

// A synthesised one-shot of the named sound at a pitch with the seed's
// variation. "unknown sound '{}'" also for a sound without harmonics and
// noise; wave errors from its tables.
[[nodiscard]] std::expected<synth::Voice, PlayerError> sound_oneshot(const DocumentBank& bank,
                                                                     std::string_view name,
                                                                     float pitch,
                                                                     synth::Duration duration,
                                                                     std::uint32_t seed);
// sound_oneshot with the next ONESHOT_SEED value.
[[nodiscard]] std::expected<synth::Voice, PlayerError> sound_oneshot_varied(
    const DocumentBank& bank, std::string_view name, float pitch, synth::Duration duration);
// The named sound's sample zone for the pitch, played once at the pitch's
// rate (pitch 0 at the recorded speed) with the seed's variation, loaded
// through a fresh cache.
[[nodiscard]] std::expected<system::BufferSource, PlayerError> sample_oneshot(
    const DocumentBank& bank, std::string_view name, float pitch,
    const std::optional<std::filesystem::path>& base, std::uint32_t seed);
[[nodiscard]] std::expected<system::BufferSource, PlayerError> sample_oneshot_varied(
    const DocumentBank& bank, std::string_view name, float pitch,
    const std::optional<std::filesystem::path>& base);
// A held voice of the named sound at 440 x ratio(pitch), no variation.
[[nodiscard]] std::expected<std::pair<synth::Voice, synth::VoiceHandle>, PlayerError>
sound_sustained(const DocumentBank& bank, std::string_view name, float pitch);
// A held voice of a resolved sound at a frequency in Hz; no harmonics check.
[[nodiscard]] std::expected<std::pair<synth::Voice, synth::VoiceHandle>, PlayerError>
voice_sustained(const DocumentBank& bank, const song::sound::Sound& sound, float frequency);
// A one-shot of a resolved sound at a steady frequency and gain 1.
[[nodiscard]] std::expected<synth::Voice, PlayerError> voice(const DocumentBank& bank,
                                                             const song::sound::Sound& sound,
                                                             float frequency,
                                                             synth::Duration duration);
// A bare wavetable tone with 5 ms (at most) fades at both ends.
[[nodiscard]] std::expected<system::BufferSource, PlayerError> wave_oscillator(
    const DocumentBank& bank, std::string_view wave, float frequency, synth::Duration duration);

}  // namespace sonorel::track::player::voices
