// Cost of one whole tick for tanks of 20, 100 and 500 fish: three grazers to
// every hunter (Jaw 0.6), all kept hungry and fed, with a Lurker, a Maw and
// an Abyss Eye and three spirits present. Reported per tick and per fish.
//
// Growth: the fish phase is not linear in the fish count. A hungry hunter
// searches prey within 380 units, a square that covers about half of the
// 17 x 10 cells, so each hunter visits a share of all fish: the hunting cost
// grows with hunters x fish, i.e. quadratically. Feeding grazers scan the
// pellet list linearly, and every fish scans the shadows for its nearest
// threat, so those parts grow with fish x pellets and fish x shadows.
#include <benchmark/benchmark.h>

#include "game/tank.hpp"

namespace {

game::Tank tank_of(int count) {
  game::Tank tank(0x9E3779B97F4A7C15ULL);
  game::Rng rng{4242};
  for (int i = 0; i < count; ++i) {
    const float x = rng.next() * 1200 - 600;
    const float y = rng.next() * 500 - 220;
    tank.add_fish({x, y}, 2 + rng.next() * 8);
    if (i % 4 == 3) tank.fish.back().adaptations[game::Adaptation::Jaw] = 0.6f;
  }
  tank.add_shadow(game::ShadowKind::Lurker, {-300, 300});
  tank.add_shadow(game::ShadowKind::Maw, {300, 300});
  tank.add_shadow(game::ShadowKind::AbyssEye, {0, 230});
  tank.add_spirit(game::SpiritKind::Wisp);
  tank.add_spirit(game::SpiritKind::NurseEel);
  tank.add_spirit(game::SpiritKind::LanternJelly);
  return tank;
}

void BM_TankStep(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const game::Tank start = tank_of(count);
  game::Tank tank = start;
  int tick = 0;
  for (auto _ : state) {
    // Keep the workload fixed: same hungry crowd, pellets topped up, and a
    // fresh copy once deaths or births have changed the count much.
    if (++tick % 600 == 0 || tank.fish.size() * 2 < static_cast<std::size_t>(count)) {
      state.PauseTiming();
      tank = start;
      state.ResumeTiming();
    }
    if (tank.pellets.size() < 8) {
      tank.drop_pellet({static_cast<float>(tick % 1000) - 500, -200}, 1.0f);
    }
    for (auto& f : tank.fish) f.hunger = 0.7f;
    benchmark::DoNotOptimize(tank.step(1.0f / 60.0f));
    tank.events.clear();
  }
  state.SetItemsProcessed(state.iterations() * count);  // fish updates per second
  state.counters["per_fish"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ticks"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TankStep)->Arg(20)->Arg(100)->Arg(500);

}  // namespace

BENCHMARK_MAIN();
