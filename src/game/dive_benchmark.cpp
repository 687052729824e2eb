// Ten minutes of a bot dive as fast as possible, stepped the way a recording
// steps it (bot, update, events taken), with the three spirits a player
// might bind. A dive that ends early is followed by a new one from the next
// seed, as the recording does, so every iteration simulates the same 600 s.
// Reported as simulated seconds per wall second (sim_rate) for start depths
// 0 (a dive that descends and grows its school) and 15 (the trench, where
// attacks lengthen).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "game/bot.hpp"
#include "game/dive.hpp"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kSteps = 600 * 60;

void BM_BotDive(benchmark::State& state) {
  const auto start_depth = static_cast<std::uint32_t>(state.range(0));
  const game::SpiritKind spirits[] = {game::SpiritKind::Wisp, game::SpiritKind::NurseEel,
                                      game::SpiritKind::OldTurtle};
  std::uint64_t events = 0;
  for (auto _ : state) {
    std::uint64_t seed = 1;
    game::Dive dive(seed, start_depth, spirits, 0);
    game::Bot bot;
    for (int step = 0; step < kSteps; ++step) {
      bot.act(dive, kDt);
      dive.update(kDt);
      events += dive.tank.events.size();
      dive.tank.events.clear();
      dive.new_forms.clear();
      if (dive.phase == game::DivePhase::Over) {
        seed += 2;  // bit 0 does not matter
        dive = game::Dive(seed, start_depth, spirits, 0);
      }
    }
    benchmark::DoNotOptimize(dive.light_gathered);
  }
  const double simulated = static_cast<double>(state.iterations()) * kSteps * kDt;
  state.counters["sim_rate"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
  state.counters["events_per_dive"] =
      static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BotDive)->Arg(0)->Arg(15)->Unit(benchmark::kMillisecond);

}  // namespace
