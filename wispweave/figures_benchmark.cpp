// The second half of the figure library, in microseconds: an emblem of five
// layers outlined, a ribbon of 64 points, one mana layer of 12 streaks,
// hatching a 100 x 100 square, pen strokes and fills of a 200-point outline
// with three passes, a 512 x 512 grain sheet, and a field of 24 full-length
// ribbons.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "wispweave/draw.hpp"
#include "wispweave/emblem.hpp"
#include "wispweave/field.hpp"
#include "wispweave/hand.hpp"
#include "wispweave/hand_sheet.hpp"
#include "wispweave/hand_stroke.hpp"
#include "wispweave/mana.hpp"

namespace {

using namespace wispweave;

// Times the building of figures alone; nothing is drawn. Each function prepares its inputs before
// the timed loop, runs one builder per iteration, or one frame of ribbons, and hands the result to
// DoNotOptimize so the work cannot be dropped. Where an input varies between iterations it is a
// time advanced by 0.016 or a seed raised by one, while the geometry stays fixed. The stroke and
// fill cases share one outline and one pen setting, so their times can be compared.
void BM_EmblemFiveLayers(benchmark::State& state) {
  const emblem::Layer layers[] = {
      {emblem::Figure::circle(), 1, 0, 0.04f},
      {emblem::Figure::star(8, 0.6f), 0.9f, 0, 0.03f},
      {emblem::Figure::petals(8, 0.3f), 0.7f, 0.2f, 0.03f},
      {emblem::Figure::spokes(16, 0.5f), 0.55f, 0, 0.02f},
      {emblem::Figure::polygon(6), 0.4f, 0, 0.03f},
  };
  const emblem::Emblem e{layers};
  // The sum runs on across iterations, so the size of each outline handed to the callback feeds a
  // value that outlives the loop body.
  std::size_t points = 0;
  for (auto _ : state) {
    e.outlines({640, 360}, 100, 0.8f, [&](std::span<const Point> o) { points += o.size(); });
    benchmark::DoNotOptimize(points);
  }
}
BENCHMARK(BM_EmblemFiveLayers)->Unit(benchmark::kMicrosecond);

void BM_Ribbon64(benchmark::State& state) {
  std::vector<Point> points;
  for (int i = 0; i < 64; ++i) {
    const float f = static_cast<float>(i);
    points.push_back({10 * f, 300 + 40 * std::sin(0.2f * f)});
  }
  vellumine::Path body, pulse;
  float time = 0;
  for (auto _ : state) {
    // Both paths are emptied inside the timed part; otherwise each iteration would add to the last
    // one's outlines and the cost would grow.
    body = {};
    pulse = {};
    draw::append_ribbon(body, pulse, points, 16, time, 7);
    time += 0.016f;
    benchmark::DoNotOptimize(body.coords().data());
  }
}
BENCHMARK(BM_Ribbon64)->Unit(benchmark::kMicrosecond);

void BM_ManaLayer12(benchmark::State& state) {
  vellumine::Path body, pulses;
  float time = 0;
  for (auto _ : state) {
    body = {};
    pulses = {};
    draw::append_mana_layer(body, pulses, {{640, 360}, 300, time, 3}, {0.8f, 0.3f}, 1);
    time += 0.016f;
    benchmark::DoNotOptimize(body.coords().data());
  }
}
BENCHMARK(BM_ManaLayer12)->Unit(benchmark::kMicrosecond);

void BM_HatchSquare100(benchmark::State& state) {
  const hand::Polyline square[] = {{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true}};
  const hand::Pen pen = hand::Pen::make();
  std::uint64_t seed = 0;
  for (auto _ : state) {
    // A new seed each round keeps the timing from resting on a single draw of the pen's noise.
    auto lines = hand::stroke::hatch(square, false, 2, pen, seed++);
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(BM_HatchSquare100)->Unit(benchmark::kMicrosecond);

// A hatched pen fill of a square of the given side: the cost stays bounded
// however large the square.
void BM_HatchedFillSquare(benchmark::State& state) {
  // The largest side, 1000000, is below 2^24 and so exact as a float.
  const auto side = static_cast<float>(state.range(0));
  const hand::Polyline square[] = {{{{0, 0}, {side, 0}, {side, side}, {0, side}}, true}};
  hand::Pen pen = hand::Pen::make();
  // A non-zero hatch sends fills down its hatching branch instead of the outline rings.
  pen.hatch = 2;
  std::uint64_t seed = 0;
  for (auto _ : state) {
    auto passes = pen.fills(square, false, seed++);
    benchmark::DoNotOptimize(passes.data());
  }
}
BENCHMARK(BM_HatchedFillSquare)->Arg(1000)->Arg(30000)->Arg(1000000)->Unit(benchmark::kMillisecond);

hand::Polyline outline200() {
  hand::Polyline line{{}, true};
  for (int i = 0; i < 200; ++i) {
    // 0.0314159 is a two-hundredth of a full turn, so point 199 stops one step short of point 0
    // and the closed flag supplies the last edge. The radius swings between 120 and 180 in five
    // lobes.
    const float a = static_cast<float>(i) * 0.0314159f;
    const float r = 150 + 30 * std::sin(5 * a);
    line.points.push_back({640 + r * std::cos(a), 360 + r * std::sin(a)});
  }
  return line;
}

hand::Pen three_passes() {
  hand::Pen pen = hand::Pen::make();
  pen.wobble = 2;
  pen.pressure = 0.3f;
  pen.taper = 0.4f;
  // A positive overshoot makes each stroke take the branch that lengthens its line before
  // resampling.
  pen.overshoot = 4;
  pen.passes = 3;
  return pen;
}

void BM_PenStrokes200(benchmark::State& state) {
  const hand::Polyline lines[] = {outline200()};
  const hand::Pen pen = three_passes();
  std::uint64_t seed = 0;
  for (auto _ : state) {
    auto passes = pen.strokes(lines, 3, seed++);
    benchmark::DoNotOptimize(passes.data());
  }
}
BENCHMARK(BM_PenStrokes200)->Unit(benchmark::kMicrosecond);

void BM_PenFills200(benchmark::State& state) {
  const hand::Polyline lines[] = {outline200()};
  const hand::Pen rings = three_passes();
  // Both pens are built up front and differ in hatch alone, so argument 0 times the rings and
  // argument 1 the hatching, with no pen copied in the loop.
  hand::Pen hatching = rings;
  hatching.hatch = 2;
  const bool hatch = state.range(0) != 0;
  std::uint64_t seed = 0;
  for (auto _ : state) {
    auto passes = (hatch ? hatching : rings).fills(lines, false, seed++);
    benchmark::DoNotOptimize(passes.data());
  }
}
BENCHMARK(BM_PenFills200)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GrainSheet512(benchmark::State& state) {
  for (auto _ : state) {
    auto sheet = hand::sheet::Sheet::grain(512, 512, 1.0);
    benchmark::DoNotOptimize(sheet.data.data());
  }
}
BENCHMARK(BM_GrainSheet512)->Unit(benchmark::kMicrosecond);

void BM_Field24FullRibbons(benchmark::State& state) {
  field::Moment m;
  m.origin = {640, 360};
  m.half_length = 700;
  m.spread = 300;
  m.centre = {640, 360};
  m.fade = 80;
  m.wave = 6;
  m.wavelength = 200;
  m.flicker = 0.3f;
  m.from = field::Mode::Twist;
  m.to = field::Mode::Flow;
  m.morph = 0.5f;
  m.twist = 1;
  m.twist_radius = 200;
  m.flow = 10;
  m.flow_scale = 300;
  m.spacing = 1;  // every ribbon at its 513 samples
  m.reach = 800;
  std::vector<field::Ribbon> ribbons;
  for (std::uint32_t i = 0; i < 24; ++i)
    ribbons.push_back(field::Ribbon::make(5, i, 24, {600, 900}, {3, 6}));
  std::vector<field::Sample> samples;
  // Room for the full 513 samples keeps the shared buffer from growing inside the timed loop.
  samples.reserve(513);
  double time = 0;
  for (auto _ : state) {
    for (const field::Ribbon& r : ribbons) {
      const auto turns = field::Turns::at(r, m, field::Clocks::linear(), 30.0, time);
      m.samples(r, turns, samples);
      benchmark::DoNotOptimize(samples.data());
    }
    // Time moves on after all 24 ribbons, so one iteration is one frame and each ribbon in it sees
    // the same time.
    time += 0.016;
  }
}
BENCHMARK(BM_Field24FullRibbons)->Unit(benchmark::kMicrosecond);

}  // namespace
