// The master mix over one 1,024-frame block: five filtered, panned, ducking
// looped layers and four stingers arriving per block. Sending the stingers
// and freeing what comes back (game-thread work) is left out of the timing.

#include <benchmark/benchmark.h>

#include <vector>

#include "sonorel/track/mixer/master_mix.hpp"

namespace {

using namespace sonorel::track::mixer;

void BM_MasterMixPerBlock(benchmark::State& state) {
  std::vector<float> volumes{1.0f, 0.8f, 0.6f, 0.9f, 0.7f};
  std::vector<float> pans{-0.5f, 0.5f, 0.0f, -1.0f, 1.0f};
  std::vector<float> cutoffs{800.0f, 1'200.0f, 2'000.0f, 4'000.0f, 9'000.0f};
  const auto shared = shared::SharedMix::make(volumes, pans, cutoffs, 0.8f);
  std::vector<mixer_layer::MixerLayer> layers;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    std::vector<float> buffer(2 * 44'100);
    for (std::size_t s = 0; s < buffer.size(); ++s) {
      buffer[s] = static_cast<float>((s * (i + 3)) % 97) / 97.0f - 0.5f;
    }
    layers.emplace_back(std::move(buffer), 0, 0);
  }
  auto [stingers, stinger_rx] = queue::channel<master_mix::StingerItem>();
  auto [followers, follower_rx] = queue::channel<master_mix::FollowerItem>();
  const auto returns = std::make_shared<queue::Queue>();
  master_mix::MasterMix mix(std::move(layers), shared, 0, std::nullopt, std::nullopt,
                            stinger_rx, follower_rx, returns);
  float sign = 1.0f;
  for (auto _ : state) {
    state.PauseTiming();
    returns->free_all();
    for (int k = 0; k < 4; ++k) {
      stingers.send(mixer_layer::PendingStinger{std::vector<float>(2 * 300, 0.1f),
                                                shared->position_frames() + 200u * k});
    }
    for (std::size_t i = 0; i < volumes.size(); ++i) {
      shared->set_layer_pan(i, sign * 0.5f);
      shared->duck_layer(i, sign > 0 ? 0.3f : 1.0f, 0.01f);
    }
    sign = -sign;
    state.ResumeTiming();
    float sum = 0.0f;
    for (int sample = 0; sample < 2 * 1'024; ++sample) sum += *mix.next();
    benchmark::DoNotOptimize(sum);
  }
  returns->free_all();
  // One block is 1,024 / 44,100 s of audio.
  state.counters["realtime_share"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 1'024.0 / 44'100.0,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MasterMixPerBlock);

}  // namespace
