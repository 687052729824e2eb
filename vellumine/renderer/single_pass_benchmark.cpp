// What testing a stencil stroke for one pass costs: a busy dive frame has
// about 1,100 strokes, mostly fins and outlines 2 to 6 pixels wide of 10 to
// 50 strip vertices; about three in four paint each pixel once. Each
// benchmark tests one stroke as the canvas gives it, over and over; the
// time is a stroke's.
//
//   build/benchmarks/vellumine_single_pass_benchmark
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <optional>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/single_pass.hpp"
#include "vellumine/testing/recording_renderer.hpp"

namespace vellumine::renderer::single_pass {
namespace {

// A bezier curve from `from` through the controls `a` and `b` to `to`.
struct Curve {
  std::array<float, 2> from, a, b, to;
};

void test(benchmark::State& state, const Curve& curve, float width, bool once) {
  Path path;
  path.move_to(curve.from[0], curve.from[1]);
  path.bezier_to(curve.a[0], curve.a[1], curve.b[0], curve.b[1], curve.to[0], curve.to[1]);
  auto owned = std::make_unique<testing::RecordingRenderer>();
  testing::RecordingRenderer& renderer = *owned;
  std::optional<Canvas> canvas(*Canvas::make(std::move(owned)));
  canvas->set_size(400, 400, 1);
  StrokeSettings settings;
  settings.line_width = width;
  settings.line_join = LineJoin::Round;
  canvas->stroke_path(path, Paint::color(Color::rgbaf(1, 1, 1, 0.5f)), settings);
  canvas->flush();
  const auto& recorded = renderer.frames.back();
  const ImageStore images;
  const Frame frame{images, recorded.vertices, recorded.drawables, recorded.commands};
  const Command& stroke = recorded.commands.back();
  SinglePass single;
  for (auto _ : state) benchmark::DoNotOptimize(single.paints_once(frame, stroke));
  if (single.paints_once(frame, stroke) != once) state.SkipWithError("not the expected outcome");
  state.counters["vertices"] = static_cast<double>(recorded.vertices.size());
}

// A fin's outline: a gentle curve 3 pixels wide, painting each pixel once.
void BM_GentleCurve(benchmark::State& state) {
  test(state, {{100, 100}, {120, 80}, {140, 120}, {160, 95}}, 3, true);
}
BENCHMARK(BM_GentleCurve);

// A tight curl 12 pixels wide, whose inner side folds: refused where the
// fold is found.
void BM_TightCurl(benchmark::State& state) {
  test(state, {{100, 100}, {130, 70}, {130, 130}, {104, 104}}, 12, false);
}
BENCHMARK(BM_TightCurl);

}  // namespace
}  // namespace vellumine::renderer::single_pass
