// A music switch to each of the nine game tracks, in milliseconds, from no
// music on a test output; the player's teardown is not timed.
// - BM_MusicSwitchWork: the song program built and the entry song rendered
//   (its layers on threads of their own), as the music's worker does it.
// - BM_MusicTakeOver: what the game thread then does with the rendered song
//   (the mixer build and the player's start).

#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>

#include "audio/music.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace {

using murkmere::audio::music::Music;
using murkmere::audio::music::Preparation;
using murkmere::audio::music::ProgramBuilder;
using murkmere::audio::music::Track;
using sonorel::track::player::song_player::SongPlayer;

constexpr std::array<Track, 9> kTracks = {
    Track::band(0), Track::band(1), Track::band(2),   Track::band(3),  Track::band(4),
    Track::band(5), Track::menu(),  Track::warning(), Track::danger(),
};

void BM_MusicSwitchWork(benchmark::State& state) {
  const Track track = kTracks[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(murkmere::audio::music::file_name(track)));
  auto [system, output] = sonorel::system::SoundSystem::with_test_output({2, 44'100, 2048});
  for (auto _ : state) {
    std::optional<Music> music(std::in_place, ProgramBuilder(murkmere::audio::music::program),
                               Preparation::Inline);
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
BENCHMARK(BM_MusicSwitchWork)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MusicTakeOver(benchmark::State& state) {
  const Track track = kTracks[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(murkmere::audio::music::file_name(track)));
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh output each time: one never pulled keeps every ended song.
    std::optional<sonorel::system::SoundSystem> system(
        sonorel::system::SoundSystem::with_test_output({2, 44'100, 2048}).first);
    auto prepared = sonorel::track::player::song_player::prepare_program(
        *murkmere::audio::music::program(track), 0.0f);
    std::optional<SongPlayer> player(std::in_place);
    state.ResumeTiming();
    if (!prepared || !player->play_prepared(*system, std::move(*prepared))) {
      state.SkipWithError("the song did not start");
      return;
    }
    state.PauseTiming();
    player.reset();
    system.reset();
    state.ResumeTiming();
  }
}
// Each iteration renders the song untimed first: a few are enough.
BENCHMARK(BM_MusicTakeOver)
    ->DenseRange(0, 8)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
