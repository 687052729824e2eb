// Synthesis speed of each of the 22 sounds of the effects palette, in
// multiples of real time: one half-second note (plus its release) at
// 440 Hz per iteration, with the tables resolved beforehand as a caller
// would.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "audio/content.hpp"
#include "sonorel/synth/voice.hpp"
#include "sonorel/testing/measure.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/bank.hpp"

namespace {

using sonorel::synth::Voice;
using sonorel::track::multisong::TrackDocument;
using sonorel::track::player::DocumentBank;

// The static is built on the first call, which `registered` makes while it is being initialised,
// so the palette is parsed once and each benchmark reads the same document.
const TrackDocument& palette() {
  static const TrackDocument document =
      *TrackDocument::parse_with(murkmere::audio::effects_palette(), false);
  return document;
}

void synthesise(benchmark::State& state, std::string name) {
  const DocumentBank bank(palette());
  const auto sound = sonorel::track::player::resolve_sound(bank, name);
  const auto tables = sonorel::track::player::resolve_waves(bank, sound->harmonics);
  const auto lfo = sonorel::track::player::lfo_tables(bank, *sound);
  if (!sound || !tables || !lfo) {
    state.SkipWithError("the sound does not resolve");
    return;
  }
  // The tables are copied once, before timing starts, and each iteration's voice is handed this
  // pointer.
  const auto shared = std::make_shared<const sonorel::synth::Tables>(*tables);
  double audio_seconds = 0;
  for (auto _ : state) {
    // Each iteration needs a fresh voice, and the pause keeps the cost of building it out of the
    // measured time.
    state.PauseTiming();
    Voice voice = Voice::make(*sound, 440, std::chrono::milliseconds(500))
                      .with_shared_tables(shared)
                      .with_lfo_tables(lfo->first, lfo->second);
    state.ResumeTiming();
    const auto drained = sonorel::testing::drain(voice);
    // Using the sum stops the compiler from discarding the synthesis as unused work.
    benchmark::DoNotOptimize(drained.sum);
    audio_seconds += drained.seconds();
  }
  // kIsRate divides the total by the measured time: 12 s of audio made in 0.01 s reads as 1200.
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

// The flag exists for its initialiser, which registers one benchmark per sound.
const bool registered = [] {
  for (const auto& entry : palette().sections.sounds.entries) {
    benchmark::RegisterBenchmark(("BM_EffectsPalette/" + entry.name).c_str(), synthesise,
                                 entry.name)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
