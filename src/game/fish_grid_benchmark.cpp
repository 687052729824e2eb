// Cost of the grid searches and of rebuilding the grid for tanks of 50, 200
// and 1000 fish spread over the scene. Each iteration runs one search (or
// one rebuild); the query point walks a fixed sequence of points so that
// dense and sparse cells are both visited.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/fish_grid.hpp"
#include "game/random.hpp"
#include "game/tank.hpp"

namespace {

using game::Point;

game::Tank tank_of(int count) {
  game::Tank tank(0x9E3779B97F4A7C15ULL);
  game::Rng rng{12345};
  for (int i = 0; i < count; ++i) {
    const float x = rng.next() * 1200 - 600;
    const float y = rng.next() * 540 - 230;
    tank.add_fish({x, y}, rng.next() * 14);
    tank.fish.back().adaptations[game::Adaptation::Jaw] = rng.next();
  }
  tank.index_fish();
  return tank;
}

std::vector<Point> query_points() {
  std::vector<Point> points;
  game::Rng rng{777};
  for (int i = 0; i < 256; ++i) points.push_back({rng.next() * 1280 - 640, rng.next() * 720 - 360});
  return points;
}

void BM_Pick(benchmark::State& state) {
  const game::Tank tank = tank_of(static_cast<int>(state.range(0)));
  const auto points = query_points();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tank.fish_at(points[i++ & 255]));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StrikeSearch(benchmark::State& state) {
  const game::Tank tank = tank_of(static_cast<int>(state.range(0)));
  const auto points = query_points();
  std::size_t i = 0;
  for (auto _ : state) {
    // Bite radius of a Maw-sized body (0.75 x 40).
    benchmark::DoNotOptimize(
        game::fish_grid::strike_target(tank.grid, tank.fish, points[i++ & 255], 30));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ChaseSearch(benchmark::State& state) {
  const game::Tank tank = tank_of(static_cast<int>(state.range(0)));
  const auto points = query_points();
  std::size_t i = 0;
  for (auto _ : state) {
    // A Lurker's sensing range: the square covers most of the scene.
    benchmark::DoNotOptimize(
        game::fish_grid::chase_target(tank.grid, tank.fish, points[i++ & 255], 450, true));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Rebuild(benchmark::State& state) {
  game::Tank tank = tank_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tank.index_fish();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Pick)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_StrikeSearch)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_ChaseSearch)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_Rebuild)->Arg(50)->Arg(200)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
