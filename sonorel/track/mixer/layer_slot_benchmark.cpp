// Per-frame cost of following the shared values: five layer slots (two
// filtered, all panned and ducking) over one 1,024-frame block, with the
// meters accumulated and published as the mix does.

#include <benchmark/benchmark.h>

#include <vector>

#include "sonorel/track/mixer/layer_slot.hpp"

namespace {

using sonorel::track::mixer::master_mix::LayerSlot;
using sonorel::track::mixer::master_mix::SlotFrame;
using sonorel::track::mixer::shared::SharedMix;

void BM_FiveLayerSlotsPerBlock(benchmark::State& state) {
  const auto mix = SharedMix::make(std::vector<float>{1.0f, 0.8f, 0.6f, 0.9f, 0.7f},
                                   std::vector<float>{-0.5f, 0.5f, 0.0f, -1.0f, 1.0f},
                                   std::vector<float>{800.0f, 0.0f, 2'000.0f, 0.0f, 0.0f}, 1.0f);
  std::vector<LayerSlot> slots;
  for (std::size_t i = 0; i < mix->layer_count(); ++i) slots.push_back(LayerSlot::make(*mix, i));
  float sign = 1.0f;
  for (auto _ : state) {
    // Moving targets keep the glides and the pan law busy.
    for (std::size_t i = 0; i < slots.size(); ++i) {
      mix->set_layer_pan(i, sign * 0.5f);
      mix->duck_layer(i, sign > 0 ? 0.3f : 1.0f, 0.01f);
    }
    sign = -sign;
    float left = 0.0f;
    float right = 0.0f;
    for (int frame = 0; frame < 1'024; ++frame) {
      const float x = static_cast<float>(frame & 63) / 64.0f - 0.5f;
      for (std::size_t i = 0; i < slots.size(); ++i) {
        const SlotFrame out = slots[i].advance(*mix, i, x, -x);
        const float l = out.left * out.gain * out.left_gain;
        const float r = out.right * out.gain * out.right_gain;
        slots[i].meter.add(l, r);
        left += l;
        right += r;
      }
    }
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i].meter.publish(*mix->layer_meter(i), 1'024);
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
  }
  // One block is 1,024 / 44,100 s of audio.
  state.counters["realtime_share"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 1'024.0 / 44'100.0,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FiveLayerSlotsPerBlock);

}  // namespace
