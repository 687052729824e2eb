// What cutting a frame's concave fills into front-facing ears costs: a
// busy dive frame has about 160 fills whose fans face both ways, mostly
// shadows' tendrils (18 corners, their inset sides crossing near the tip),
// sand under waves and forked tails. Each benchmark rebuilds one kind of
// fill over and over, as each frame does; the time is a fill's.
//
//   build/benchmarks/vellumine_front_fills_benchmark
#include <benchmark/benchmark.h>

#include "vellumine/renderer/front_fills.hpp"
#include "vellumine/renderer/testing/concave_fills.hpp"

namespace vellumine::renderer::front_fills {
namespace {

using testing::Contour;

void rebuild(benchmark::State& state, const Contour& contour) {
  const testing::ConcaveFill fill({testing::fan_of(contour)});
  FrontFills fills;
  for (auto _ : state) {
    fills.start(fill.vertices.size());
    benchmark::DoNotOptimize(fills.rebuild(fill.frame(), fill.commands[0]));
  }
  if (!fills.rebuild(fill.frame(), fill.commands[0])) state.SkipWithError("not rebuilt");
}

// A tendril's inset, crossing itself just short of its tip.
void BM_RebuildTendril(benchmark::State& state) { rebuild(state, testing::tendril()); }
BENCHMARK(BM_RebuildTendril);

// Sand under a wavy top: simple, cut into ears alone.
void BM_RebuildSand(benchmark::State& state) { rebuild(state, testing::sand()); }
BENCHMARK(BM_RebuildSand);

}  // namespace
}  // namespace vellumine::renderer::front_fills
