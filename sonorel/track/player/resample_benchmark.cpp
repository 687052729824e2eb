// Sample playback speed in multiples of real time: one second of output from
// a two-second sample, played plainly and holding a loop.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "sonorel/testing/measure.hpp"
#include "sonorel/track/player/resample.hpp"

namespace {

using sonorel::song::Curve;
using sonorel::track::player::SampleData;

// Two seconds at 44,100 samples per second. A step of 0.0627 radians makes a period of about 100
// samples, near 440 Hz.
SampleData sample() {
  auto data = std::make_shared<std::vector<float>>(88'200);
  for (std::size_t i = 0; i < data->size(); ++i) {
    (*data)[i] = std::sin(static_cast<float>(i) * 0.0627f) * 0.8f;
  }
  return data;
}

// Gain stays at 1 for the first 80% of the output, then falls to 0.
const std::vector<sonorel::song::WavePoint> kFade{{0, 1, Curve::linear()},
                                                  {0.8f, 1, Curve::ease()},
                                                  {1, 0, Curve::linear()}};

template <class S>
void drain(S& source, double& audio_seconds) {
  const auto drained = sonorel::testing::drain(source);
  // Using the sum keeps the compiler from dropping the rendering as dead work.
  benchmark::DoNotOptimize(drained.sum);
  audio_seconds += drained.seconds();
}

void BM_PlainResample(benchmark::State& state) {
  const SampleData data = sample();
  double audio_seconds = 0;
  for (auto _ : state) {
    // 88,200 source samples at rate 2 give 44,100 output samples, one second per run.
    auto source = sonorel::track::player::resample_with_volume(kFade, data, 0, 88'200, 2.0f, 1);
    drain(source, audio_seconds);
  }
  // kIsRate divides the rendered seconds by the measured time: 200 would mean 5 ms per second of
  // audio.
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainResample)->Unit(benchmark::kMillisecond);

void BM_LoopedResample(benchmark::State& state) {
  const SampleData data = sample();
  double audio_seconds = 0;
  for (auto _ : state) {
    // A loop of 0.1 s held for one second, then the tail.
    auto source = sonorel::track::player::resample_looped_with_volume(
        kFade, data, 0, 88'200, 1.1f, 1, {44'100, 48'510}, 44'100);
    // The drained length includes the tail after the hold, so a run adds more than one second.
    drain(source, audio_seconds);
  }
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoopedResample)->Unit(benchmark::kMillisecond);

}  // namespace
