// The hand-drawn pen: step, wander, boil, passes and seeds; its stroke
// outlines and its stroke and fill passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "wispweave/hand.hpp"
#include "wispweave/hand_stroke.hpp"

namespace wispweave::hand {
namespace {

using vellumine::path::PackedVerb;

std::uint64_t h(std::initializer_list<std::uint64_t> words) { return noise::hash(words); }

TEST(HandPenTest, StepFollowsTheWavelength) {
  struct Case {
    float wavelength, expected;
  };
  const Case cases[] = {{60, 6}, {12, 1.5f}, {1, 1.5f}, {24, 3}, {48, 6}, {1000, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wavelength);
    Pen pen = Pen::make();
    pen.wavelength = c.wavelength;
    EXPECT_FLOAT_EQ(pen.step(), c.expected);
  }
  EXPECT_EQ(Pen::make().step(), 6);
}

TEST(HandPenTest, WanderDisplacesByNoiseThenShift) {
  // The default pen has no wobble: only the shift moves the points.
  std::vector<Point> points = {{0, 0}, {10, 5}, {30, 5}};
  Pen::make().wander(points, false, 7, {1, -2});
  EXPECT_EQ(points, (std::vector<Point>{{1, -2}, {11, 3}, {31, 3}}));

  Pen pen = Pen::make();
  pen.wobble = 5;
  pen.wavelength = 20;
  // A closed loop whose last point returns to its first: the correction
  // makes the displacement at the full length equal the one at 0.
  std::vector<Point> loop = {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}};
  pen.wander(loop, true, 3, {0, 0});
  EXPECT_NEAR(loop.front().x, loop.back().x, 1e-4f);
  EXPECT_NEAR(loop.front().y, loop.back().y, 1e-4f);
  std::vector<Point> open = {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}};
  pen.wander(open, false, 3, {0, 0});
  EXPECT_NE(open.front(), open.back());
  // Line mode reads the noise of the seed argument: x channel hash(seed, 1)
  // at distance 0 is 0.7 noise1(c, 0) + 0.6 noise1(hash(c, 9), 0), times wobble.
  const std::uint64_t cx = h({3, 1});
  EXPECT_FLOAT_EQ(open[0].x,
                  5 * (0.7f * noise::noise1(cx, 0) + 0.6f * noise::noise1(h({cx, 9}), 0)));
  // One closed point moves like an open one: D = 0.
  std::vector<Point> a = {{4, 4}}, b = {{4, 4}};
  pen.wander(a, true, 11, {0, 0});
  pen.wander(b, false, 11, {0, 0});
  EXPECT_EQ(a, b);
}

TEST(HandPenTest, PlanarWanderIgnoresSeedAndClosedFlag) {
  Pen pen = Pen::make();
  pen.wobble = 4;
  pen.planar = true;
  pen.seed = 21;
  std::vector<Point> a = {{3, 4}, {50, 9}}, b = a;
  pen.wander(a, false, 1, {0, 0});
  pen.wander(b, true, 999, {0, 0});
  EXPECT_EQ(a, b);
  EXPECT_NE(a[0], (Point{3, 4}));
  std::vector<Point> shifted = {{3, 4}, {50, 9}};
  pen.wander(shifted, false, 1, {2, 3});
  EXPECT_FLOAT_EQ(shifted[1].x, a[1].x + 2);
  EXPECT_FLOAT_EQ(shifted[1].y, a[1].y + 3);
}

TEST(HandPenTest, BoilingPicksFramesAndSeeds) {
  struct Case {
    const char* name;
    bool planar, smooth;
    double time, rate;
    bool has_boil;
    std::int64_t index;
    float fraction;
    std::uint64_t seed;
  };
  const std::uint64_t s = 77;
  const Case cases[] = {
      {"line, time 0", false, false, 0, 5, false, 0, 0, h({s, 0})},
      {"line, negative time", false, false, -3, 5, false, 0, 0, h({s, 0})},
      {"line, NaN time", false, false, std::nan(""), 5, false, 0, 0, h({s, 0})},
      {"line, frame 2", false, false, 1.3, 2, false, 0, 0, h({s, 2})},
      {"planar, stepped", true, false, 2.25, 2, true, 4, 0, h({s, 0})},
      {"smooth", false, true, 2.25, 2, true, 4, 0.5f, h({s, 0})},
      {"smooth planar", true, true, 0.1, 5, true, 0, 0.5f, h({s, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pen pen = Pen::make();
    pen.seed = s;
    pen.planar = c.planar;
    pen.smooth_boil = c.smooth;
    pen.wobble = 3;
    const Pen boiled = pen.boiled(c.time, c.rate);
    EXPECT_EQ(boiled.seed, c.seed);
    EXPECT_EQ(boiled.wobble, 3);
    ASSERT_EQ(boiled.boil.has_value(), c.has_boil);
    if (!c.has_boil) continue;
    EXPECT_EQ(boiled.boil->index, c.index);
    EXPECT_FLOAT_EQ(boiled.boil->fraction, c.fraction);
    EXPECT_FALSE(boiled.boil->period);
  }
}

TEST(HandPenTest, SaltsShiftsAndPassSeeds) {
  Pen pen = Pen::make();
  pen.seed = 5;
  pen.wobble = 2;
  const Pen a = pen.salted(9), b = pen.salted(9);
  EXPECT_EQ(a.seed, h({5, 9}));
  EXPECT_EQ(a.seed, b.seed);
  EXPECT_EQ(a.wobble, 2);
  EXPECT_EQ(pass_seed(5, 3), h({5, 3}));
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    EXPECT_EQ(pen.pass_shift(seed, false, 10), (Point{0, 0}));
    const Point p = pen.pass_shift(seed, true, 10);
    EXPECT_LE(std::fabs(p.x), 0.9f * 2 + 0.4f * 10);
    EXPECT_LE(std::fabs(p.y), 0.9f * 2 + 0.4f * 10);
  }
  EXPECT_FLOAT_EQ(pen.pass_shift(1, true, 10).x, signed_lattice(h({1, 0x51})) * 5.8f);
}

TEST(HandPenTest, RingsAndLinesGoIntoPaths) {
  Pen pen = Pen::make();
  pen.wobble = 3;
  const Polyline outlines[] = {{{}, true}, {{{0, 0}, {30, 0}, {30, 30}}, false}};
  const auto rings = stroke::outline_rings(pen, outlines, 4, {0, 0});
  ASSERT_EQ(rings.size(), 1u);
  // The second outline keeps its own index: seed hash(4, 1), always closed.
  std::vector<Point> expected = stroke::resample(outlines[1].points, true, 6);
  pen.wander(expected, true, h({4, 1}), {0, 0});
  EXPECT_EQ(rings[0], expected);

  vellumine::Path path;
  draw::append_hand_line(path, {{}, true});
  EXPECT_TRUE(path.verbs().empty());
  draw::append_hand_line(path, {{{0, 0}, {5, 5}}, false});
  EXPECT_EQ(std::vector<PackedVerb>(path.verbs().begin(), path.verbs().end()),
            (std::vector<PackedVerb>{PackedVerb::MoveTo, PackedVerb::LineTo}));
  draw::append_hand_line(path, {{{0, 0}, {5, 5}}, true});
  EXPECT_EQ(path.verbs().back(), PackedVerb::Close);
  vellumine::Path passes;
  draw::append_hand_pass(passes, {{{{0, 0}, {1, 0}, {1, 1}}, {}, {{5, 5}, {6, 6}}}, false});
  EXPECT_EQ(std::ranges::count(passes.verbs(), PackedVerb::Close), 2);
  EXPECT_EQ(passes.coords().size(), 5u);
}

// A pen that draws exactly: no wobble, pressure, taper or overshoot.
Pen exact() {
  Pen pen = Pen::make();
  pen.taper = 1;
  return pen;
}

TEST(HandPenTest, AStraightStrokeIsABandWithPointedCaps) {
  const Polyline line{{{0, 0}, {100, 0}}, false};
  const auto outline = exact().ribbon(line, 1, 4, {0, 0});
  ASSERT_TRUE(outline);
  // 17 steps of 100/17 give 18 centre points: cap, 18 left, cap, 18 right.
  ASSERT_EQ(outline->size(), 38u);
  EXPECT_EQ((*outline)[0], (Point{-2, 0}));
  EXPECT_EQ((*outline)[19], (Point{102, 0}));
  for (std::size_t i = 1; i <= 18; ++i) {
    EXPECT_FLOAT_EQ((*outline)[i].y, 2);
    EXPECT_FLOAT_EQ((*outline)[19 + i].y, -2);
  }
  EXPECT_FLOAT_EQ((*outline)[20].x, 100);
  EXPECT_FLOAT_EQ(outline->back().x, 0);

  const Polyline single{{{5, 5}}, false};
  EXPECT_FALSE(exact().ribbon(single, 1, 4, {0, 0}));
  EXPECT_FALSE(exact().ribbon({{{5, 5}}, true}, 1, 4, {0, 0}));
}

TEST(HandPenTest, TaperAndOvershootShapeTheEnds) {
  Pen pen = exact();
  pen.taper = 0;
  const auto tapered = pen.ribbon({{{0, 0}, {96, 0}}, false}, 1, 4, {0, 0});
  ASSERT_TRUE(tapered);
  // Centre points every 6: half widths 0.35 (the floor), then
  // 2 q (2 - q) for q = 0.5 and 1, at 6 and 12 from the start.
  struct Case {
    std::size_t left;
    float half;
  };
  for (const Case& c : {Case{1, 0.35f}, Case{2, 1.5f}, Case{3, 2}, Case{9, 2}, Case{17, 0.35f}}) {
    SCOPED_TRACE(c.left);
    EXPECT_FLOAT_EQ((*tapered)[c.left].y, c.half);
  }
  EXPECT_FLOAT_EQ((*tapered)[0].x, -0.35f);  // caps at the end taper

  // Overshoot 10 on a line of length 4 is capped at 0.5 x 4 + 1 = 3.
  Pen over = exact();
  over.overshoot = 10;
  const std::uint64_t seed = 12;
  const auto o = over.ribbon({{{0, 0}, {4, 0}}, false}, seed, 2, {0, 0});
  ASSERT_TRUE(o);
  const float end = 3 * (0.6f + 0.6f * lattice(h({seed, 0x0E})));
  const float start = 0.5f * 3 * lattice(h({seed, 5}));
  const auto cap_end = std::ranges::max_element(*o, {}, &Point::x);
  const auto cap_start = std::ranges::min_element(*o, {}, &Point::x);
  EXPECT_NEAR(cap_end->x, 4 + end + 1, 1e-4f);
  EXPECT_NEAR(cap_start->x, -start - 1, 1e-4f);

  // A closed square with overshoot 5 ends on its closing edge 3 to 6 past
  // the last corner (plus the cap of 1), short of the first point.
  Pen closing = exact();
  closing.overshoot = 5;
  const Polyline box{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true};
  for (std::uint64_t s = 0; s < 20; ++s) {
    const auto ring = closing.ribbon(box, s, 2, {0, 0});
    ASSERT_TRUE(ring);
    // The end cap follows the left side: find it as the point after the
    // left points, i.e. at index 1 + centre points.
    const std::size_t centre = (ring->size() - 2) / 2;
    const Point cap = (*ring)[1 + centre];
    EXPECT_FLOAT_EQ(cap.x, 0);
    EXPECT_GE(100 - cap.y, 3 + 1 - 1e-3f);
    EXPECT_LE(100 - cap.y, 6 + 1 + 1e-3f);
  }
  // Through `strokes` the square is cut at its corners into four strokes.
  const auto passes = closing.strokes(std::span(&box, 1), 2, 1);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].polygons.size(), 4u);
}

TEST(HandPenTest, PassesThinShiftAndKeepTheirRule) {
  Pen pen = exact();
  pen.passes = 3;
  const Polyline line{{{0, 0}, {100, 0}}, false};
  const auto passes = pen.stroke_passes(std::span(&line, 1), 9, 10);
  ASSERT_EQ(passes.size(), 3u);
  for (std::size_t b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    EXPECT_FALSE(passes[b].even_odd);
    const auto& poly = passes[b].polygons.at(0);
    // Left and right sides at the middle: 10 wide on pass 0, 8 later.
    const std::size_t n = (poly.size() - 2) / 2;
    const float width = poly[1 + n / 2].y - poly[poly.size() - 1 - n / 2].y;
    EXPECT_NEAR(width, b == 0 ? 10 : 8, 1e-4f);
    const float mid = 0.5f * (poly[1 + n / 2].y + poly[poly.size() - 1 - n / 2].y);
    const std::uint64_t s = h({h({9, 0}), b});
    EXPECT_NEAR(mid, b == 0 ? 0 : pen.pass_shift(s, true, 10).y, 1e-4f);
    EXPECT_LE(std::fabs(mid), 0.4f * 10);
  }

  Pen none = exact();
  none.passes = 0;
  const Polyline box{{{0, 0}, {50, 0}, {50, 50}, {0, 50}}, true};
  EXPECT_TRUE(none.strokes(std::span(&box, 1), 2, 1).empty());
  EXPECT_TRUE(none.fills(std::span(&box, 1), true, 1).empty());

  Pen rings = exact();
  rings.passes = 2;
  const auto filled = rings.fills(std::span(&box, 1), true, 1);
  ASSERT_EQ(filled.size(), 2u);
  for (const Pass& p : filled) EXPECT_TRUE(p.even_odd);
  // The first ring pass is unshifted: the resampled square itself.
  EXPECT_EQ(filled[0].polygons[0], stroke::resample(box.points, true, 6));
  Pen hatching = rings;
  hatching.hatch = 1;
  const auto hatched = hatching.fills(std::span(&box, 1), true, 1);
  ASSERT_FALSE(hatched.empty());
  for (const Pass& p : hatched) EXPECT_FALSE(p.even_odd);
  EXPECT_GT(hatched[0].polygons.size(), 4u);
}

TEST(HandPenTest, EqualInputsGiveEqualPasses) {
  Pen pen = Pen::make();
  pen.wobble = 2.5f;
  pen.pressure = 0.4f;
  pen.taper = 0.3f;
  pen.overshoot = 4;
  pen.passes = 3;
  pen.seed = 42;
  std::vector<Point> star;
  for (int i = 0; i < 10; ++i) {
    const float a = static_cast<float>(i) * 0.6283185f, r = i % 2 ? 20.0f : 50.0f;
    star.push_back({r * std::sin(a), -r * std::cos(a)});
  }
  const Polyline outline[] = {{star, true}};
  const Pen boiled = pen.boiled(1.7, 6);
  EXPECT_EQ(boiled.strokes(outline, 3, 8), boiled.strokes(outline, 3, 8));
  EXPECT_EQ(boiled.fills(outline, false, 8), boiled.fills(outline, false, 8));
  EXPECT_NE(boiled.strokes(outline, 3, 8), pen.boiled(2.7, 6).strokes(outline, 3, 8));
}

}  // namespace
}  // namespace wispweave::hand
