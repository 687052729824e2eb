// The CPU cost of one game-like frame: 2,000 paths built fresh, tessellated
// and recorded (fills and strokes mixed), then flushed to a renderer that
// draws nothing. Reports microseconds per frame (the time column) and heap
// allocations per frame (the "allocs" counter).
#include <benchmark/benchmark.h>

#include <cmath>

#include "vellumine/canvas.hpp"
#include "vellumine/testing/allocation_counter.hpp"
#include "vellumine/testing/null_renderer.hpp"

namespace {

using namespace vellumine;
using vellumine::testing::NullRenderer;

void draw_frame(Canvas& canvas, float t) {
  StrokeSettings stroke;
  stroke.line_width = 2;
  stroke.line_cap_start = stroke.line_cap_end = LineCap::Round;
  stroke.line_join = LineJoin::Round;
  for (int i = 0; i < 2000; ++i) {
    const float fi = static_cast<float>(i);
    const float x = std::fmod(fi * 37.0f + t, 1280.0f);
    const float y = std::fmod(fi * 53.0f, 720.0f);
    canvas.save();
    canvas.translate(x, y);
    canvas.rotate(fi * 0.1f + t * 0.01f);
    Path path;
    switch (i % 4) {
      case 0:
        path.circle(0, 0, 6 + static_cast<float>(i % 7));
        canvas.fill_path(path, Paint::color({0.2f, 0.6f, 1, 0.8f}));
        break;
      case 1:
        path.rounded_rect(-10, -6, 20, 12, 3);
        canvas.fill_path(path, Paint::radial_gradient({0, 0}, 2, 10, Color::white(), {1, 1, 1, 0}));
        break;
      case 2:
        path.move_to(-12, 0);
        path.bezier_to(-4, -10, 4, 10, 12, 0);
        canvas.stroke_path(path, Paint::color({1, 0.9f, 0.5f, 1}), stroke);
        break;
      default:
        path.arc(0, 0, 8, 0, 4, Solidity::Hole);
        canvas.stroke_path(path, Paint::color(Color::white()), stroke);
        break;
    }
    canvas.restore();
  }
}

void BM_Frame2000Paths(benchmark::State& state) {
  Canvas canvas = *Canvas::make(std::make_unique<NullRenderer>());
  canvas.set_size(1280, 720, 1);
  float t = 0;
  draw_frame(canvas, t);  // warm the canvas's lists
  canvas.flush();
  std::size_t allocations = 0;
  for (auto _ : state) {
    t += 1;
    const std::size_t before = vellumine::testing::allocations();
    draw_frame(canvas, t);
    canvas.flush();
    allocations += vellumine::testing::allocations() - before;
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Frame2000Paths)->Unit(benchmark::kMicrosecond);

}  // namespace
