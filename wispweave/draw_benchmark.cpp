// The game's use of the batch at its caps, built and flushed through a canvas
// on the null renderer; the noises and the hash stream per call; strokes per
// 1,000 points.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/testing/null_renderer.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/motion.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/shape.hpp"

namespace {

using namespace wispweave;

vellumine::Canvas null_canvas() {
  auto canvas = vellumine::Canvas::make(std::make_unique<vellumine::testing::NullRenderer>());
  canvas->set_size(1280, 720, 1);
  // The explicit move is needed because `*canvas` is an lvalue inside the wrapper that make
  // returns; a plain return would ask for a copy.
  return std::move(*canvas);
}

// One frame of the effects at their caps: 24 fourteen-point trails with
// halos, 7 beams and 6 three-arm swirls outlined into the brightest light.
void build_frame(draw::Batch& batch, float time, std::vector<Point>& line) {
  // Trail i starts at x = 40 i and spans 13 steps of 6, so the last one runs from 920 to 998; `fi`
  // also shifts the sine's phase. The caller's `line` is emptied and refilled, which keeps its
  // capacity between trails and frames.
  for (std::uint32_t i = 0; i < 24; ++i) {
    line.clear();
    const float fi = static_cast<float>(i);
    for (int k = 0; k < 14; ++k) {
      const float fk = static_cast<float>(k);
      line.push_back({40 * fi + 6 * fk, 300 + 20 * std::sin(0.4f * fk + time + fi)});
    }
    batch.trail(line, 7);
    batch.halo({line.back(), 18, time, i}, 0.7f);
  }
  for (std::uint32_t i = 0; i < 7; ++i) {
    // Beams run from above the 720-high canvas (y = -20) to below it (740), starting at x = 120 to
    // 1080.
    const float x = 120 + 160 * static_cast<float>(i);
    batch.beam({{x, -20}, 70, time, i}, {x - 90, 740});
  }
  std::array<Point, 24> arm;
  std::array<Point, 24> placed;
  for (std::uint32_t s = 0; s < 6; ++s) {
    const Point centre{200 + 170 * static_cast<float>(s), 500};
    for (std::uint32_t a = 0; a < 3; ++a) {
      motion::swirl(a, 3, time, 0.12f, 1.1f, 0.5f, arm);
      for (std::size_t k = 0; k < arm.size(); ++k) {
        placed[k] = {std::fma(arm[k].x, 60.0f, centre.x), std::fma(arm[k].y, 60.0f, centre.y)};
      }
      // The half width is 0 at both ends of the arm and 3 in the middle. The rounded pi makes the
      // sine slightly negative at t = 1, and pow of a negative base with exponent 0.75 is NaN, so
      // fmax holds it at zero.
      shape::stroke(
          placed, false,
          [](float t) { return 3 * std::pow(std::fmax(std::sin(3.14159265f * t), 0.0f), 0.75f); },
          batch.scratch);
      draw::append_polygon(batch.layer(draw::Layer::Light, 3), batch.scratch);
    }
  }
}

void BM_GameFrame(benchmark::State& state) {
  auto canvas = null_canvas();
  std::vector<Point> line;
  float time = 0;
  std::size_t fills = 0, gradients = 0;
  for (auto _ : state) {
    auto batch = draw::Batch::make();
    build_frame(batch, time, line);
    batch.flush(canvas, vellumine::Color::rgbaf(0.5f, 0.9f, 1, 0.9f));
    // Both counts are read before canvas.flush(), while the canvas still holds this frame's
    // commands, and are overwritten on every iteration, so the counters report the last frame and
    // not an average.
    fills = canvas.commands().size();
    gradients = canvas.gradients().this_frame_size();
    canvas.flush();
    time += 1.0f / 60;
  }
  state.counters["fills_per_frame"] = static_cast<double>(fills);
  state.counters["gradient_textures_per_frame"] = static_cast<double>(gradients);
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);

void BM_Noise1(benchmark::State& state) {
  float x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(noise::noise1(77, x));
    x += 0.013f;
  }
}
BENCHMARK(BM_Noise1);

void BM_Noise2(benchmark::State& state) {
  float x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(noise::noise2(77, {x, 0.5f * x}));
    x += 0.013f;
  }
}
BENCHMARK(BM_Noise2);

void BM_StreamUnit(benchmark::State& state) {
  auto stream = noise::Stream::keyed(1, 2, 3);
  for (auto _ : state) benchmark::DoNotOptimize(stream.unit());
}
BENCHMARK(BM_StreamUnit);

void BM_Stroke1000(benchmark::State& state) {
  std::vector<Point> points;
  for (int i = 0; i < 1000; ++i) {
    const float t = static_cast<float>(i) * 0.01f;
    // Ten radians make about 1.6 turns; the extra t in x shifts the second turn by about 6.3, so
    // it does not retrace the first.
    points.push_back({100 * std::cos(t) + t, 100 * std::sin(t)});
  }
  std::vector<Point> out;
  for (auto _ : state) {
    shape::stroke(
        points, false, [](float t) { return 2 + t; }, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Stroke1000)->Unit(benchmark::kMicrosecond);

}  // namespace
