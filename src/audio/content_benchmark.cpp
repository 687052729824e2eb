// One music switch: the palette plus one song file built into a song
// program, as the main thread does on every switch.

#include <benchmark/benchmark.h>

#include <string>

#include "audio/content.hpp"
#include "sonorel/track/graph/song_program.hpp"

namespace {

void BM_SongProgramBuild(benchmark::State& state) {
  const auto file = murkmere::audio::music::song_files()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(file.name));
  for (auto _ : state) {
    auto program = sonorel::track::graph::SongProgram::from_sources(
        file.name, {{"palette.track", std::string(murkmere::audio::music::palette())},
                    {std::string(file.name), std::string(file.text)}});
    benchmark::DoNotOptimize(program);
  }
}
BENCHMARK(BM_SongProgramBuild)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

}  // namespace
