// Flattening and hit-testing of paths of a few thousand segments, and the
// cost of a cache hit against a rebuild.
#include <benchmark/benchmark.h>

#include <cmath>

#include "vellumine/path.hpp"

namespace {

using vellumine::FillRule;
using vellumine::Path;
using vellumine::Transform2D;

// A closed wavy ring of `segments` cubic curves around (0, 0).
Path wavy_ring(int segments) {
  Path p;
  // The angle each curve spans, so that the last one ends a full turn from the start. With 1000
  // segments it is about 0.0063 radians.
  const float step = 6.2831853f / static_cast<float>(segments);
  // The radius swings between 180 and 220, twelve waves per turn.
  auto at = [](float a) {
    const float r = 200 + 20 * std::sin(a * 12);
    return std::pair{r * std::cos(a), r * std::sin(a)};
  };
  const auto [x0, y0] = at(0);
  p.move_to(x0, y0);
  for (int i = 1; i <= segments; ++i) {
    // Both control points lie on the ring itself, at about 0.34 and 0.67 of the segment. For i = 1
    // they sit at 0.34 and 0.67 of one step.
    const auto [x1, y1] = at((static_cast<float>(i) - 0.66f) * step);
    const auto [x2, y2] = at((static_cast<float>(i) - 0.33f) * step);
    const auto [x3, y3] = at(static_cast<float>(i) * step);
    p.bezier_to(x1, y1, x2, y2, x3, y3);
  }
  p.close();
  return p;
}

void BM_FlattenRebuild(benchmark::State& state) {
  const Path p = wavy_ring(static_cast<int>(state.range(0)));
  float shift = 0;
  for (auto _ : state) {
    // A new transform each time forces a rebuild.
    shift += 0.5f;
    benchmark::DoNotOptimize(&p.cache(Transform2D::translation(shift, 0), 0.25f, 0.01f));
  }
  // Counts curves and not calls, so that the rates for 1000 and 4000 segments can be compared.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FlattenRebuild)->Arg(1000)->Arg(4000);

void BM_FlattenCacheHit(benchmark::State& state) {
  const Path p = wavy_ring(static_cast<int>(state.range(0)));
  const Transform2D t = Transform2D::translation(640, 360);
  (void)p.cache(t, 0.25f, 0.01f);
  // The call before the loop has already built this flattening, so the timed calls find the same
  // transform.
  for (auto _ : state) benchmark::DoNotOptimize(&p.cache(t, 0.25f, 0.01f));
}
BENCHMARK(BM_FlattenCacheHit)->Arg(1000)->Arg(4000);

void BM_ContainsPoint(benchmark::State& state) {
  const Path p = wavy_ring(static_cast<int>(state.range(0)));
  const auto& cache = p.cache(Transform2D::identity(), 0.25f, 0.01f);
  float x = -250;
  for (auto _ : state) {
    // Walks along y = 3 from outside the ring, through both walls and out again, then starts over
    // once x reaches 251.25.
    x = x > 250 ? -250 : x + 1.25f;
    benchmark::DoNotOptimize(cache.contains_point(x, 3, FillRule::NonZero));
    benchmark::DoNotOptimize(cache.contains_point(x, 3, FillRule::EvenOdd));
  }
}
BENCHMARK(BM_ContainsPoint)->Arg(1000)->Arg(4000);

}  // namespace
