// A music switch to each of the nine game tracks, in milliseconds: the song
// program is built and the entry song rendered (its layers on threads of
// their own) on the game thread, which stalls that long. The switch starts
// from no music on a test output; the player's teardown is not timed.

#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>

#include "audio/music.hpp"

namespace {

using murkmere::audio::music::Music;
using murkmere::audio::music::Track;

constexpr std::array<Track, 9> kTracks = {
    Track::band(0), Track::band(1), Track::band(2), Track::band(3),   Track::band(4),
    Track::band(5), Track::menu(),  Track::warning(), Track::danger(),
};

void BM_MusicSwitch(benchmark::State& state) {
  const Track track = kTracks[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(murkmere::audio::music::file_name(track)));
  auto [system, output] = sonorel::system::SoundSystem::with_test_output({2, 44'100, 2048});
  for (auto _ : state) {
    std::optional<Music> music(std::in_place);
    music->switch_to(system, track);
    if (music->current() == nullptr) {
      state.SkipWithError("the switch failed");
      return;
    }
    state.PauseTiming();
    music.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MusicSwitch)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
