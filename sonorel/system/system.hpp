// The one handle on the audio output: the default device with our output
// mixer on its callback. Sources start on the mixer at once or after a delay;
// player queues (sinks) are taken on the same mixer. Without a device the
// handle is silent and every operation does nothing.
//
//   sonorel::system::SoundSystem system;            // silent when no device opens
//   system.play(synth::Voice::make(sound, 440, 0.2s));
//   std::optional<Sink> sink = system.create_sink();
//
// Threading: made and used on the game thread. Sources cross to the audio
// thread on a lock-free queue and never make the caller wait; what the audio
// thread is done with is freed here, on the game thread, at the next call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sonorel/system/convert.hpp"
#include "sonorel/system/sink.hpp"
#include "sonorel/system/source.hpp"

namespace sonorel::system {

// The audio output could not be opened.
struct SoundSystemError {
  std::string text;  // the output's own error text

  // "audio device initialization failed: " and the text.
  [[nodiscard]] std::string message() const;
};

// The output stream's format.
struct OutputConfig {
  std::uint16_t channels = 2;                  // 1 or 2 on a device
  std::uint32_t sample_rate = kSampleRate;     // frames per second
  std::optional<std::uint32_t> buffer_frames;  // fixed buffer, or none: left to the device
};

// The fixed buffer for a rate: the power of two nearest to rate / 20 frames
// (integer division; the smaller on a tie), 1 frame below 40 Hz.
[[nodiscard]] std::uint32_t fixed_buffer_frames(std::uint32_t sample_rate);
// buffer frames / rate (rounded down to whole nanoseconds); zero when the
// buffer is left to the device.
[[nodiscard]] std::chrono::nanoseconds buffer_latency(const OutputConfig& config);

// What a source looked like when it was handed to the output (test outputs
// record these).
struct Handed {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<double> total_duration;  // seconds, before any delay
  std::chrono::nanoseconds delay{0};     // as asked of play_delayed; 0 for play
  std::uint64_t silent_samples = 0;      // silence put before it, in its own samples
};

class Backend;
class OutputMixer;

// An output without a device: a test pulls the mixer by hand, as the device
// callback would, and reads back what was handed to the sound system.
class TestOutput {
 public:
  explicit TestOutput(std::shared_ptr<OutputMixer> mixer);

  [[nodiscard]] const OutputConfig& config() const;
  // Fills `out` (a whole number of frames) as one device callback would. From
  // any one thread at a time; allocates nothing.
  void pull(std::span<float> out);
  // `frames` frames pulled in one go.
  [[nodiscard]] std::vector<float> pull(std::size_t frames);
  // Every source given to play and play_delayed, in order. Game thread.
  [[nodiscard]] const std::vector<Handed>& handed() const { return handed_; }
  // Reports the output as lost, as the device-removal watch does.
  void lose_device();

 private:
  friend class SoundSystem;
  std::shared_ptr<OutputMixer> mixer_;
  std::vector<Handed> handed_;
};

class SoundSystem {
 public:
  // The default device, or a silent system when it cannot be opened.
  SoundSystem();
  [[nodiscard]] static SoundSystem make();
  // The default device, or why it could not be opened.
  [[nodiscard]] static std::expected<SoundSystem, SoundSystemError> try_make();
  // A system that plays nothing.
  [[nodiscard]] static SoundSystem silent();
  // A system on a test output of this format instead of a device.
  [[nodiscard]] static std::pair<SoundSystem, std::shared_ptr<TestOutput>> with_test_output(
      OutputConfig config);

  SoundSystem(SoundSystem&& other) noexcept;
  SoundSystem& operator=(SoundSystem&& other) noexcept;
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;
  // Closes the stream: all output ends.
  ~SoundSystem();

  [[nodiscard]] bool is_silent() const { return backend_ == nullptr; }
  // The output's format; none when silent.
  [[nodiscard]] std::optional<OutputConfig> config() const;

  // Starts a source on the mixer's next pull, converted to its format.
  // Silent: the source is dropped.
  template <Source S>
  void play(S source) {
    if (is_silent()) return;
    const Handed handed{source.channels(), source.sample_rate(), source.total_duration(), {}, 0};
    play_erased(erase(convert(std::move(source), config_.channels, config_.sample_rate)), handed);
  }
  // The source after `delay` of silence, counted in whole frames at the
  // source's own rate (floor(delay x rate)) times its channels; then as play.
  template <Source S>
  void play_delayed(S source, std::chrono::nanoseconds delay_by) {
    if (is_silent()) return;
    Handed handed{source.channels(), source.sample_rate(), source.total_duration(), delay_by, 0};
    Delay<S> delayed = delay(std::move(source), delay_by);
    handed.silent_samples = delayed.silent_samples();
    play_erased(erase(convert(std::move(delayed), config_.channels, config_.sample_rate)), handed);
  }
  // A new player queue on the mixer; none when silent.
  [[nodiscard]] std::optional<Sink> create_sink();
  // The ambient queue's volume; nothing when silent.
  void set_ambient_volume(float volume);
  // Stops the ambient queue; nothing when silent.
  void stop_ambient();
  // The fixed buffer's length in time; zero when silent or when the buffer
  // is left to the device.
  [[nodiscard]] std::chrono::nanoseconds output_latency() const;
  // Sources and queues that have ended (with the buffers they hold) go to
  // `reclaim` to be freed, instead of being freed on this thread; nothing
  // when silent.
  void set_reclaim(track::mixer::queue::Queue::Reclaim reclaim);

 private:
  explicit SoundSystem(std::unique_ptr<Backend> backend);
  // Hands a source in the mixer's format to it, after the game thread's chores.
  void play_erased(std::unique_ptr<DynSource> source, const Handed& handed);

  std::unique_ptr<Backend> backend_;  // null: silent
  OutputConfig config_;               // the backend's, cached for the templates
};

}  // namespace sonorel::system
