// Synthesis speed of the voice, in multiples of real time at 44,100 Hz. A
// voice at n times real time takes 1/n of a core, so one core sustains n
// such voices ("voices_per_core").

#include <benchmark/benchmark.h>

#include <chrono>

#include "sonorel/song/curve.hpp"
#include "sonorel/synth/voice.hpp"
#include "sonorel/testing/measure.hpp"

namespace {

using sonorel::song::Curve;
using sonorel::song::sound::Sound;
using sonorel::synth::Tables;
using sonorel::synth::Voice;

std::vector<float> table(std::string_view wave) {
  return *sonorel::song::standard_waveform(wave, 256);
}

// Four harmonics, vibrato, noise and a filter sweep over a one-second note.
Voice busy_voice() {
  Sound sound;
  sound.harmonics = {{"sine", 1, 1, 0}, {"saw", 2, 0.5f, 0}, {"triangle", 3, 0.3f, 0},
                     {"sine", 4.2f, 0.2f, 0}};
  sound.vibrato = {"", 5, 0.3f};
  sound.noise = 0.1f;
  sound.filter_cutoff = 600;
  sound.filter_env = 4'000;
  sound.filter_time = {0.8f, Curve::ease()};
  sound.attack = {0.01f, Curve::linear()};
  sound.decay = {0.3f, Curve::ease()};
  sound.release = {0.1f, Curve::linear()};
  Tables tables{table("sine"), table("saw"), table("triangle"), table("sine")};
  return Voice::make(sound, 330, std::chrono::seconds(1))
      .with_tables(std::move(tables))
      .with_lfo_tables(table("sine"), {});
}

void report(benchmark::State& state, double audio_seconds) {
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
  state.counters["voices_per_core"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

void BM_BusyVoice(benchmark::State& state) {
  double audio_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Voice voice = busy_voice();
    state.ResumeTiming();
    const auto drained = sonorel::testing::drain(voice);
    benchmark::DoNotOptimize(drained.sum);
    audio_seconds += drained.seconds();
  }
  report(state, audio_seconds);
}
BENCHMARK(BM_BusyVoice)->Unit(benchmark::kMillisecond);

void BM_PlainSine(benchmark::State& state) {
  double audio_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Sound sound;
    sound.harmonics = {{"sine", 1, 1, 0}};
    Voice voice = Voice::make(sound, 440, std::chrono::seconds(1)).with_tables({table("sine")});
    state.ResumeTiming();
    const auto drained = sonorel::testing::drain(voice);
    benchmark::DoNotOptimize(drained.sum);
    audio_seconds += drained.seconds();
  }
  report(state, audio_seconds);
}
BENCHMARK(BM_PlainSine)->Unit(benchmark::kMillisecond);

}  // namespace

// A pad held for a minute, as the game holds its drones: three harmonics,
// slow attack and release. Its cost per audio second stays that of a short
// note, since the phases stay within one period.
void BM_MinuteLongPad(benchmark::State& state) {
  double audio_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Sound sound;
    sound.harmonics = {{"sine", 1, 1, 0}, {"triangle", 2, 0.4f, 0}, {"sine", 3, 0.2f, 0}};
    sound.attack = {2.5f, Curve::linear()};
    sound.release = {3.0f, Curve::linear()};
    Voice voice = Voice::make(sound, 110, std::chrono::seconds(60))
                      .with_tables({table("sine"), table("triangle"), table("sine")});
    state.ResumeTiming();
    const auto drained = sonorel::testing::drain(voice);
    benchmark::DoNotOptimize(drained.sum);
    audio_seconds += drained.seconds();
  }
  report(state, audio_seconds);
}
BENCHMARK(BM_MinuteLongPad)->Unit(benchmark::kMillisecond);
