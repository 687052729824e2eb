// Offline render of each game song at its own tempo, in multiples of real
// time: layers on one core (inline) and with helpers from the render pool.

#include <benchmark/benchmark.h>

#include <string>

#include "audio/content.hpp"
#include "sonorel/track/export.hpp"
#include "sonorel/track/graph/song_program.hpp"

namespace {

using sonorel::track::exporting::MuteSolo;
using sonorel::track::exporting::Threads;

// The benchmark argument indexes song_files(). The program is built once before the timed loop, so
// only rendering is measured.
void render_song(benchmark::State& state, Threads threads) {
  const auto file = murkmere::audio::music::song_files()[static_cast<std::size_t>(state.range(0))];
  auto program = sonorel::track::graph::SongProgram::from_sources(
      file.name, {{"palette.track", std::string(murkmere::audio::music::palette())},
                  {std::string(file.name), std::string(file.text)}});
  if (!program) {
    state.SkipWithError(program.error().message().c_str());
    return;
  }
  state.SetLabel(std::string(file.name));
  double audio_seconds = 0;
  for (auto _ : state) {
    auto mix = sonorel::track::exporting::render_song_stereo_with(
        program->document(), program->entry_name(), std::nullopt, MuteSolo::Honour, threads);
    if (!mix) {
      state.SkipWithError(mix.error().message().c_str());
      return;
    }
    // The mix holds two samples per frame, so 88,200 samples count as one second at 44,100 frames
    // a second.
    audio_seconds += static_cast<double>(mix->size() / 2) / 44'100.0;
    benchmark::DoNotOptimize(mix->data());
  }
  // kIsRate divides the summed audio seconds by the elapsed time: 60 seconds of audio rendered in
  // 2 give 30.
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

void BM_SongRenderOneCore(benchmark::State& state) { render_song(state, Threads::Inline); }
void BM_SongRenderAllCores(benchmark::State& state) { render_song(state, Threads::PerLayer); }
// DenseRange includes both ends, so 0 to 8 runs nine songs and song_files() must hold at least
// that many. Real time is used because work on helper threads would not show in this thread's CPU
// time.
BENCHMARK(BM_SongRenderOneCore)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SongRenderAllCores)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
