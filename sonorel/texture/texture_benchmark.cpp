// Ambient texture speed in multiples of real time, one second per
// iteration; and one ten-minute run per preset that reports its peak and
// any sample that was not finite.

#include <benchmark/benchmark.h>

#include <cmath>

#include "sonorel/texture/texture.hpp"

namespace {

using sonorel::texture::Texture;

struct Preset {
  const char* name;
  Texture (*make)();
};
// The benchmarks index this table with 0 to 4, so a new entry also needs both ranges widened.
const Preset kPresets[] = {{"cave", Texture::cave},
                           {"lava", Texture::lava},
                           {"rain", Texture::rain},
                           {"wind", Texture::wind},
                           {"electric", Texture::electric}};

void BM_Texture(benchmark::State& state) {
  const Preset& preset = kPresets[state.range(0)];
  state.SetLabel(preset.name);
  // Made once outside the timed loop, so each iteration continues the sound where the last one
  // stopped.
  Texture texture = preset.make();
  double audio_seconds = 0;
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < 44'100; ++i) sum += texture.next();
    benchmark::DoNotOptimize(sum);
    audio_seconds += 1;
  }
  // The rate divides audio seconds by measured time: 100 iterations in half a second report 200.
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Texture)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_TextureTenMinutes(benchmark::State& state) {
  const Preset& preset = kPresets[state.range(0)];
  state.SetLabel(preset.name);
  for (auto _ : state) {
    // A fresh texture makes the run start at sample zero.
    Texture texture = preset.make();
    float peak = 0;
    double non_finite = 0;
    for (int i = 0; i < 600 * 44'100; ++i) {
      const float s = texture.next();
      if (!std::isfinite(s)) non_finite += 1;
      // fmax ignores a NaN operand, so a NaN never shows in the peak; the separate count reveals
      // it.
      peak = std::fmax(peak, std::fabs(s));
    }
    state.counters["peak"] = peak;
    state.counters["non_finite"] = non_finite;
  }
}
BENCHMARK(BM_TextureTenMinutes)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
