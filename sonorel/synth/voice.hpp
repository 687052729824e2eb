// The synth voice: one note of a `Sound` as a mono f32 source at 44,100 Hz.
// It mixes the sound's harmonics (wavetables, or pulses under a duty sweep)
// with white noise, then applies distortion, the envelope, tremolo, a gain
// trajectory and a swept one-pole lowpass, while the pitch follows a
// frequency trajectory with slide, vibrato and arpeggio.
//
//   auto voice = Voice::make(sound, 440, std::chrono::seconds(1)).with_tables(tables);
//   while (auto s = voice.next()) out.push_back(*s);
//
// Threading: a voice is driven by one thread at a time. Its harmonic tables
// are shared read-only. A sustained voice shares three cells with its
// `VoiceHandle`, which may live on another thread; `next` reads them once
// per sample with relaxed loads. `next` never allocates, locks or throws.
#pragma once

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sonorel/song/curve.hpp"
#include "sonorel/song/sound.hpp"
#include "sonorel/synth/trajectory.hpp"

namespace sonorel::synth {

// One wavetable per harmonic, in the harmonics' order.
using Tables = std::vector<std::vector<float>>;
using SharedTables = std::shared_ptr<const Tables>;
// A hold length; counted as whole seconds plus nanoseconds in f64.
using Duration = std::chrono::nanoseconds;

// The cells a sustained voice shares with its handle. Every access is a
// single relaxed load or store: a change needs no ordering with anything
// else and takes effect at the voice's next sample.
struct VoiceCells {
  std::atomic<bool> release{false};                                  // relaxed
  std::atomic<std::uint32_t> pitch{std::bit_cast<std::uint32_t>(1.0f)};  // f32 bits, relaxed
  std::atomic<std::uint32_t> gain{std::bit_cast<std::uint32_t>(1.0f)};   // f32 bits, relaxed
};

// The game side of a sustained voice.
class VoiceHandle {
 public:
  explicit VoiceHandle(std::shared_ptr<VoiceCells> cells) : cells_(std::move(cells)) {}

  // Starts the voice's release at its next sample.
  void release() { cells_->release.store(true, std::memory_order_relaxed); }
  // Multiplies the voice's output by gain from its next sample on.
  void set_gain(float gain) {
    cells_->gain.store(std::bit_cast<std::uint32_t>(gain), std::memory_order_relaxed);
  }
  // Multiplies the voice's frequency by ratio from its next sample on.
  void set_pitch(float ratio) {
    cells_->pitch.store(std::bit_cast<std::uint32_t>(ratio), std::memory_order_relaxed);
  }

 private:
  std::shared_ptr<VoiceCells> cells_;
};

class Voice {
 public:
  // A one-shot voice: frequency points (x a fraction of the hold, y Hz) and
  // gain points (x a fraction, y gain) over a hold of `duration`, then the
  // sound's release. No tables attached: table harmonics are silent until
  // `with_tables` or `with_shared_tables`.
  [[nodiscard]] static Voice ramped(song::sound::Sound sound, std::vector<song::WavePoint> frequency,
                                    std::vector<song::WavePoint> volume, Duration duration);
  // The samples a `ramped` voice of the sound plays over `duration`: its
  // hold and release, as its total duration counts them.
  [[nodiscard]] static std::uint64_t ramped_samples(const song::sound::Sound& sound,
                                                    Duration duration);
  // `ramped` at one steady frequency in Hz and gain 1.
  [[nodiscard]] static Voice make(song::sound::Sound sound, float frequency, Duration duration);
  // A voice that holds until its handle releases it, then fades over
  // max(decay, release) samples, at least 662.
  [[nodiscard]] static std::pair<Voice, VoiceHandle> sustained(song::sound::Sound sound,
                                                               float frequency);

  // The voice reading these harmonic tables (table i for harmonic i).
  [[nodiscard]] Voice with_tables(Tables tables) &&;
  // The same over a list that is already shared; null counts as no tables.
  [[nodiscard]] Voice with_shared_tables(SharedTables tables) &&;
  // The voice with these vibrato and tremolo shapes (one period each; an
  // empty vibrato table means no vibrato).
  [[nodiscard]] Voice with_lfo_tables(std::vector<float> vibrato, std::vector<float> tremolo) &&;

  // Starts the release at once from the current level; a second cut does nothing.
  void cut();
  // The next sample, or nothing once the voice has ended.
  [[nodiscard]] std::optional<float> next();
  // The envelope level at the current position, sustain level included.
  [[nodiscard]] float envelope() const;

  [[nodiscard]] std::uint16_t channels() const { return 1; }
  [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }
  // Seconds until the end: nothing for a sustained voice that is not cut.
  [[nodiscard]] std::optional<double> total_duration() const;
  // Samples produced so far.
  [[nodiscard]] std::uint64_t position() const { return position_; }

 private:
  Voice() = default;

  bool released_ = false;
  std::uint64_t release_start_ = 0;
  bool cut_ = false;
  std::uint64_t cut_start_ = 0;
  float cut_level_ = 0;
  std::vector<song::WavePoint> frequency_points_;  // x fraction of the hold, y Hz
  std::vector<song::WavePoint> volume_points_;     // x fraction of the hold, y gain
  song::sound::Sound sound_;
  std::vector<float> vibrato_table_;
  std::vector<float> tremolo_table_;
  SharedTables tables_;
  std::uint64_t duration_ = 0;  // samples of the hold; the largest value when sustained
  std::uint64_t position_ = 0;
  std::uint64_t attack_ = 0;
  std::uint64_t decay_ = 0;
  std::uint64_t release_ = 0;
  std::shared_ptr<VoiceCells> cells_;  // release flag, pitch and gain; null when none
  std::uint64_t sustained_release_ = 0;
  std::uint64_t sweep_ = 0;
  std::uint64_t cut_release_ = 0;
  std::uint32_t sample_rate_ = 44'100;
  // One oscillator phase per harmonic, in radians within one period: each
  // advances by its multiple of the note's step, so that a long note keeps
  // its pitch.
  std::vector<double> phases_;
  TrajectoryCursor frequency_cursor_;
  TrajectoryCursor volume_cursor_;
  std::uint32_t noise_state_ = 0x12345678;
  float filter_state_ = 0;
  float filter_cutoff_ = 0;          // Hz
  float filter_amount_ = 0;          // Hz added at the sweep's start
  song::Curve sweep_curve_;
  bool sustained_ = false;
};

}  // namespace sonorel::synth
