// The CPU cost of game-like frames recorded through the canvas and flushed
// to a renderer that draws nothing. Reports microseconds per frame (the time
// column) and heap allocations per frame after the first (the "allocs"
// counter).
//
// - Frame2000Paths: 2,000 paths made as new Path objects every frame.
// - MixedRebuilt/N: N mixed paths (fills, concave fills, strokes with every
//   join and cap, a sixth dashed, gradients) cleared and built again in
//   retained Path objects every frame, all moving; the complexity fit shows
//   how the cost grows with N.
// - MixedRetained: the same paths built once, drawn unchanged.
// - MixedRetainedMoving: built once, drawn under a moving transform.
#include <benchmark/benchmark.h>

#include "vellumine/canvas.hpp"
#include "vellumine/testing/counting_allocator.hpp"
#include "vellumine/testing/frame_scenes.hpp"
#include "vellumine/testing/null_renderer.hpp"

namespace {

using namespace vellumine;
using vellumine::testing::allocations;
using vellumine::testing::MixedFrame;
using vellumine::testing::NullRenderer;

Canvas make_canvas() {
  Canvas canvas = *Canvas::make(std::make_unique<NullRenderer>());
  canvas.set_size(1280, 720, 1);
  return canvas;
}

// Runs `warm` frames to warm every list, then measures the frame; `step` is
// the time advanced per frame (0 keeps every transform). Paths drawn anew
// need one warm frame; an unchanged flattening keeps its vertex lists from
// its second draw on (the first goes straight into the frame), so retained
// paths need two.
template <typename Draw>
void run_frames(benchmark::State& state, Canvas& canvas, float step, Draw draw, int warm = 1) {
  float t = 0;
  for (int i = 0; i < warm; ++i) {
    if (i > 0) t += step;
    draw(t);
    canvas.flush();
  }
  std::size_t allocated = 0;
  for (auto _ : state) {
    t += step;
    const std::size_t before = allocations();
    draw(t);
    canvas.flush();
    allocated += allocations() - before;
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

void BM_Frame2000Paths(benchmark::State& state) {
  Canvas canvas = make_canvas();
  run_frames(state, canvas, 1, [&](float t) { vellumine::testing::draw_simple_frame(canvas, t); });
}
BENCHMARK(BM_Frame2000Paths)->Unit(benchmark::kMicrosecond);

void BM_MixedRebuilt(benchmark::State& state) {
  Canvas canvas = make_canvas();
  MixedFrame frame;
  const auto count = static_cast<std::size_t>(state.range(0));
  run_frames(state, canvas, 1,
             [&](float t) { frame.draw(canvas, count, t, MixedFrame::Paths::Rebuilt); });
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MixedRebuilt)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

void BM_MixedRetained(benchmark::State& state) {
  Canvas canvas = make_canvas();
  MixedFrame frame;
  run_frames(
      state, canvas, 0,
      [&](float t) { frame.draw(canvas, 2000, t, MixedFrame::Paths::Retained); }, 2);
}
BENCHMARK(BM_MixedRetained)->Unit(benchmark::kMicrosecond);

void BM_MixedRetainedMoving(benchmark::State& state) {
  Canvas canvas = make_canvas();
  MixedFrame frame;
  run_frames(state, canvas, 1,
             [&](float t) { frame.draw(canvas, 2000, t, MixedFrame::Paths::Retained); });
}
BENCHMARK(BM_MixedRetainedMoving)->Unit(benchmark::kMicrosecond);

}  // namespace
