// The hand-over's cost on the game thread, per song: the update that takes a
// prepared song's buffers from its worker, builds its mixer layers, shared
// values and master mix and sends it to the running mix. The worker renders
// outside the timing (it is given 150 ms, ample for these songs; should it
// still be busy, the updates that only look for its message count too).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include "sonorel/system/system.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace {

using namespace sonorel;
using namespace std::chrono_literals;
using track::player::song_player::Ready;
using track::player::song_player::SongPlayer;

// Songs shaped like the game's: a pad with a beat, a lead and a long
// looping bed, each entered from a one-note song that jumps to it.
constexpr std::string_view kSongs = R"(
## pads
@tempo 96
@layer pad
@layer beat

## lead
@tempo 110
@layer pad
@layer beat
@layer melody

## bed
@tempo 72
@length 16
@layer drone
@layer beat
@jump bed

# Layers

## tick
sine 0 0 0.25

## pad
triangle 0 0 4
triangle 4 3 4
triangle 8 5 4
triangle 12 7 4

## beat
@loop 4
hard_square 0 -12 0.25
hard_square 1 -12 0.25
hard_square 2 -12 0.25
hard_square 3 -12 0.25

## melody
sine 0 12 1
sine 2 14 1
sine 4 16 2
sine 8 19 1
sine 12 17 2

## drone
@loop 16
saw 0 -24 16
)";

void BM_HandOverOnTheGameThread(benchmark::State& state, std::string target) {
  const std::string text =
      "# Songs\n\n## from\n@tempo 240\n@layer tick\n@jump " + target + "\n" + std::string(kSongs);
  auto [system, output] = system::SoundSystem::with_test_output(
      system::OutputConfig{2, 44'100, system::fixed_buffer_frames(44'100)});
  for (auto _ : state) {
    state.PauseTiming();
    auto program = track::graph::SongProgram::from_sources("main.track", {{"main.track", text}});
    SongPlayer player;
    if (!program || !player.play(system, std::move(*program)) || !player.update(system)) {
      state.SkipWithError("could not start the program");
      break;
    }
    std::this_thread::sleep_for(150ms);
    state.ResumeTiming();
    // Not due yet: an update that finds no buffers only looks.
    while (player.next_song() != nullptr && !std::holds_alternative<Ready>(*player.next_song())) {
      if (!player.update(system)) {
        state.SkipWithError("the hand-over failed");
        break;
      }
    }
    state.PauseTiming();
    player.stop();
    state.ResumeTiming();
  }
}

BENCHMARK_CAPTURE(BM_HandOverOnTheGameThread, pads, std::string("pads"))
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_HandOverOnTheGameThread, lead, std::string("lead"))
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_HandOverOnTheGameThread, bed, std::string("bed"))
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

}  // namespace
