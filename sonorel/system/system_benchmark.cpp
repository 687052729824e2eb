// The output mixer's cost as a share of real time: 32 voices summed into a
// device buffer, pulled 2,048 frames at a time as the device callback would.
// "share_of_realtime" is the part of one core the callback takes (0.05 means
// 5 %); below 1 the device never starves.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "sonorel/song/curve.hpp"
#include "sonorel/song/sound.hpp"
#include "sonorel/synth/voice.hpp"
#include "sonorel/system/system.hpp"

namespace {

using sonorel::system::SoundSystem;

constexpr int kVoices = 32;
constexpr std::size_t kFrames = 2'048;
constexpr std::size_t kBuffers = 20;  // about a second of audio per iteration

// Times the benchmark loop: the share of real time is wall time spent per
// second of audio made.
class Share {
 public:
  Share() : start_(std::chrono::steady_clock::now()) {}
  void report(benchmark::State& state, double audio_seconds) const {
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start_;
    state.counters["share_of_realtime"] = audio_seconds > 0 ? spent.count() / audio_seconds : 0.0;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Pulls kBuffers device buffers; returns the seconds of audio made.
double pull(sonorel::system::TestOutput& output, std::vector<float>& buffer) {
  for (std::size_t k = 0; k < kBuffers; ++k) {
    output.pull(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  return static_cast<double>(kBuffers * kFrames) / output.config().sample_rate;
}

// A stereo table tone that never ends: the mixer's own cost per source,
// without synthesis.
class Loop {
 public:
  explicit Loop(float level) {
    for (std::size_t i = 0; i < table_.size(); ++i)
      table_[i] = level * static_cast<float>(i % 64) / 64;
  }
  std::optional<float> next() { return table_[index_++ % table_.size()]; }
  std::uint16_t channels() const { return 2; }
  std::uint32_t sample_rate() const { return 44'100; }
  std::optional<double> total_duration() const { return std::nullopt; }

 private:
  std::array<float, 256> table_{};
  std::size_t index_ = 0;
};

// Sustained sine voices at 44,100 Hz into a 48 kHz stereo device: voice,
// conversion and mixing together.
void BM_OutputMixer32Voices48k(benchmark::State& state) {
  const std::vector<float> sine = *sonorel::song::standard_waveform("sine", 256);
  const sonorel::song::sound::Sound sound = *sonorel::song::default_instrument("sine");
  auto [system, output] = SoundSystem::with_test_output({2, 48'000, kFrames});
  std::vector<sonorel::synth::VoiceHandle> handles;
  for (int v = 0; v < kVoices; ++v) {
    auto [voice, handle] = sonorel::synth::Voice::sustained(sound, 220.0f + 10.0f * v);
    system.play(std::move(voice).with_tables(sonorel::synth::Tables{sine}));
    handles.push_back(std::move(handle));
  }
  std::vector<float> buffer(kFrames * 2);
  double audio_seconds = 0;
  const Share share;
  for (auto _ : state) audio_seconds += pull(*output, buffer);
  share.report(state, audio_seconds);
}
BENCHMARK(BM_OutputMixer32Voices48k)->Unit(benchmark::kMillisecond);

// Stereo sources at the device's own format: the mixer's own cost.
void BM_OutputMixer32Sources(benchmark::State& state) {
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, kFrames});
  for (int v = 0; v < kVoices; ++v) system.play(Loop(0.01f));
  std::vector<float> buffer(kFrames * 2);
  double audio_seconds = 0;
  const Share share;
  for (auto _ : state) audio_seconds += pull(*output, buffer);
  share.report(state, audio_seconds);
}
BENCHMARK(BM_OutputMixer32Sources)->Unit(benchmark::kMillisecond);

// One queue playing a stereo source at a changed speed into a 48 kHz device
// (a song's path when its tempo is steered).
void BM_SinkAtSpeed(benchmark::State& state) {
  auto [system, output] = SoundSystem::with_test_output({2, 48'000, kFrames});
  std::optional<sonorel::system::Sink> sink = system.create_sink();
  sink->set_speed(1.25f);
  sink->append(Loop(0.1f));
  std::vector<float> buffer(kFrames * 2);
  double audio_seconds = 0;
  const Share share;
  for (auto _ : state) audio_seconds += pull(*output, buffer);
  share.report(state, audio_seconds);
}
BENCHMARK(BM_SinkAtSpeed)->Unit(benchmark::kMillisecond);

}  // namespace
