// Measuring and drawing 200 short labels per frame with warm caches (the
// shaping caches and the glyph atlas already hold every label); one
// iteration is one frame. Reported as time per frame and heap allocations
// per frame (the "allocs" counter).
#include <benchmark/benchmark.h>

#include "vellumine/canvas.hpp"
#include "vellumine/testing/counting_allocator.hpp"
#include "vellumine/testing/frame_scenes.hpp"
#include "vellumine/testing/null_renderer.hpp"

namespace vellumine::text {
namespace {

using vellumine::testing::allocations;
using vellumine::testing::NullRenderer;

void BM_TwoHundredLabelsPerFrame(benchmark::State& state) {
  Canvas canvas = *Canvas::make(std::make_unique<NullRenderer>());
  canvas.set_size(1280, 720, 1);
  vellumine::testing::LabelFrame labels(canvas);
  labels.draw(canvas);  // warm the caches and the atlas
  canvas.flush();
  std::size_t allocated = 0;
  for (auto _ : state) {
    const std::size_t before = allocations();
    labels.draw(canvas);
    canvas.flush();
    allocated += allocations() - before;
  }
  state.SetItemsProcessed(state.iterations() * 200);
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TwoHundredLabelsPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vellumine::text
