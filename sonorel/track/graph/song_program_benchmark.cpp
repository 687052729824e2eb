// Building a song program and asking a song's length, on placements that
// entangle: nine layers that each place all nine (about 1.2 KB of text),
// answered; and sixty such layers, refused once the walk's steps run out.
#include <benchmark/benchmark.h>

#include <string>

#include "sonorel/track/graph/song_program.hpp"
#include "sonorel/track/graph/subtracks.hpp"
#include "sonorel/track/graph/testing.hpp"

namespace {

using sonorel::track::graph::SongProgram;

using sonorel::track::graph::testing::all_placing_all;

void BM_BuildNineEntangledLayers(benchmark::State& state) {
  const std::string text = all_placing_all(9);
  for (auto _ : state) {
    auto program = SongProgram::from_sources("e", {{"e", text}});
    if (!program) state.SkipWithError(program.error().message().c_str());
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BuildNineEntangledLayers)->Unit(benchmark::kMillisecond);

void BM_LengthOfNineEntangledLayers(benchmark::State& state) {
  auto doc = sonorel::track::multisong::TrackDocument::parse_with(all_placing_all(9), false);
  if (!doc) {
    state.SkipWithError(doc.error().message().c_str());
    return;
  }
  const auto& song = doc->sections.songs.entries.front().value;
  for (auto _ : state) benchmark::DoNotOptimize(sonorel::track::graph::song_length(*doc, song));
}
BENCHMARK(BM_LengthOfNineEntangledLayers)->Unit(benchmark::kMillisecond);

void BM_RefuseSixtyEntangledLayers(benchmark::State& state) {
  const std::string text = all_placing_all(60);
  for (auto _ : state) {
    auto program = SongProgram::from_sources("e", {{"e", text}});
    if (program) state.SkipWithError("sixty entangled layers were not refused");
    benchmark::DoNotOptimize(program);
  }
}
BENCHMARK(BM_RefuseSixtyEntangledLayers)->Unit(benchmark::kMillisecond);

}  // namespace
