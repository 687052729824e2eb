/*
 * Pins down the shared light helpers: tint arithmetic, smoothstep, the integer hash, fills,
 * strokes, glows and sparkles, and the ribbon and star outlines. The numeric helpers are checked
 * against hand-worked values. The drawing helpers run on a recording canvas, whose commands are
 * read as a string of layer letters or as paint parameters. Outlines are copied out of their path
 * as verbs and points and compared vertex by vertex, so a change in vertex order fails here even
 * if the filled shape stays the same.
 */
#include "render/light.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/light_drop.hpp"
#include "render/testing/expect.hpp"
#include "render/testing/recorded.hpp"
#include "vellumine/canvas.hpp"

namespace render::light {
namespace {

using render::testing::expect_tint;
using render::testing::recording_canvas;
using render::testing::summary;
using vellumine::Canvas;
using vellumine::CompositeOperation;
using vellumine::CompositeOperationState;
using vellumine::Path;
using vellumine::Position;
using vellumine::path::PackedVerb;

// Mixing moves each channel by (other - own) * t with t held to 0..1: 0.2 + 0.8 * 0.5 = 0.6.
// Lifting is the same towards white. The grey of desaturate weighs red 0.3, green 0.55 and blue
// 0.15, so pure green halfway becomes 0.275, 0.775, 0.275.
TEST(TintTest, ColourMathsAndItsClamps) {
  struct Case {
    const char* name;
    Tint result;
    Tint expected;
  };
  const Tint a{0.2f, 0.4f, 0.6f};
  const Case cases[] = {
      {"mix halfway", a.mix({1, 1, 1}, 0.5f), {0.6f, 0.7f, 0.8f}},
      {"mix beyond 1 is the other tint", a.mix({1, 0, 0.5f}, 1.5f), {1, 0, 0.5f}},
      {"mix below 0 is unchanged", a.mix({1, 0, 0.5f}, -1), a},
      {"lift halfway to white", Tint{0.5f, 0, 1}.lift(0.5f), {0.75f, 0.5f, 1}},
      {"lift beyond 1 is white", a.lift(2), {1, 1, 1}},
      {"scale clamps each channel", Tint{0.8f, 0.5f, 0.2f}.scale(2), {1, 1, 0.4f}},
      {"scale by a negative factor is black", a.scale(-1), {0, 0, 0}},
      {"desaturate fully is the grey", Tint{1, 0, 0}.desaturate(1), {0.3f, 0.3f, 0.3f}},
      {"desaturate halfway", Tint{0, 1, 0}.desaturate(0.5f), {0.275f, 0.775f, 0.275f}},
      {"desaturate beyond 1 clamps", Tint{0, 0, 1}.desaturate(3), {0.15f, 0.15f, 0.15f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_tint(c.result, c.expected);
  }
}

// Channels outside 0..1 must pass through unchanged, here 2 and -1; a caller that needs them in
// range has to clamp them itself.
TEST(TintTest, ColourClampsOnlyTheAlpha) {
  struct Case {
    const char* name;
    float alpha;
    float expected;
  };
  const Case cases[] = {{"inside", 0.4f, 0.4f}, {"above", 2, 1}, {"below", -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vellumine::Color color = Tint{2, -1, 0.5f}.color(c.alpha);
    EXPECT_EQ(color, vellumine::Color::rgbaf(2, -1, 0.5f, c.expected));
  }
}

// The position t = (x - e0) / (e1 - e0) is held to 0..1 and shaped as 3t² - 2t³. Edges may run
// downwards: for 4 and -12, x = -4 gives -8 / -16 = 0.5. NaN must come out as 0 so that it cannot
// spread into alphas or sizes.
TEST(SmoothstepTest, EdgesMidpointAndNan) {
  struct Case {
    const char* name;
    float e0, e1, x;
    float expected;
  };
  const Case cases[] = {
      {"at the lower edge", 0.12f, 0.5f, 0.12f, 0},
      {"below the lower edge", 0.12f, 0.5f, -3, 0},
      {"midpoint", 0.12f, 0.5f, 0.31f, 0.5f},
      {"at the upper edge", 0.12f, 0.5f, 0.5f, 1},
      {"above the upper edge", 0.12f, 0.5f, 7, 1},
      {"a quarter: 3/16 - 2/64", 0, 1, 0.25f, 0.15625f},
      {"falling edges mirror", 4, -12, -4, 0.5f},
      {"NaN counts as 0", 0, 1, std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(smoothstep(c.e0, c.e1, c.x), c.expected);
  }
}

TEST(UnitHashTest, KnownValuesAndRange) {
  // The values are whole multiples of 1/65536, which a float holds exactly, so equality is the
  // right comparison. A changed hash would move whatever is placed by it, such as the tendrils and
  // phases of the shadows.
  EXPECT_EQ(unit_hash(0), 7684.0f / 65536.0f);
  EXPECT_EQ(unit_hash(0), 0.11724853515625f);
  EXPECT_EQ(unit_hash(7), 0.5199127197265625f);
  EXPECT_EQ(unit_hash(7), unit_hash(7));
  for (std::uint32_t x : {1u, 2u, 12u, 0xFFFFFFFFu, 123456789u}) {
    SCOPED_TRACE(x);
    // Zero may occur but 1 may not, so a hash times a full turn stays below one turn.
    EXPECT_GE(unit_hash(x), 0.0f);
    EXPECT_LT(unit_hash(x), 1.0f);
  }
}

Path square() {
  Path path;
  path.rect(100, 100, 50, 50);
  return path;
}

// Alpha has to exceed 0.003 for anything to be recorded; the floor itself draws nothing. Glows and
// sparkles also need a size above 0. The cases sit just either side of the floor, so turning the
// comparison from strict to inclusive would fail here.
TEST(LightTest, AlphaAndSizeFloors) {
  const Tint tint{0.5f, 0.25f, 1};
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the tint comes in as
    // a parameter.
    void (*draw)(Canvas&, const Tint&);
    std::string expected;
  };
  const Case cases[] = {
      {"fill at the floor", [](Canvas& c, const Tint& t) { fill_tint(c, square(), t, 0.003f); },
       ""},
      {"fill just above", [](Canvas& c, const Tint& t) { fill_tint(c, square(), t, 0.0031f); },
       "f"},
      {"stroke at the floor",
       [](Canvas& c, const Tint& t) { stroke_tint(c, square(), t, 0.003f, 2); }, ""},
      {"stroke just above",
       [](Canvas& c, const Tint& t) { stroke_tint(c, square(), t, 0.0031f, 2); }, "s"},
      {"glow at the floor",
       [](Canvas& c, const Tint& t) {
         glow(c, {50, 50}, 9, t, 0.003f);
       },
       ""},
      {"glow just above",
       [](Canvas& c, const Tint& t) {
         glow(c, {50, 50}, 9, t, 0.0031f);
       },
       "A"},
      {"glow of radius 0",
       [](Canvas& c, const Tint& t) {
         glow(c, {50, 50}, 0, t, 1);
       },
       ""},
      {"glow of negative radius",
       [](Canvas& c, const Tint& t) {
         glow(c, {50, 50}, -2, t, 1);
       },
       ""},
      {"sparkle of size 0",
       [](Canvas& c, const Tint& t) {
         sparkle(c, {50, 50}, 0, t, 1);
       },
       ""},
      {"sparkle at the floor",
       [](Canvas& c, const Tint& t) {
         sparkle(c, {50, 50}, 8, t, 0.003f);
       },
       ""},
      // Its glow at 0.6 alpha falls under the floor.
      {"sparkle just above",
       [](Canvas& c, const Tint& t) {
         sparkle(c, {50, 50}, 8, t, 0.0031f);
       },
       "a"},
      {"sparkle and its glow",
       [](Canvas& c, const Tint& t) {
         sparkle(c, {50, 50}, 8, t, 0.5f);
       },
       "aA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = recording_canvas();
    c.draw(canvas, tint);
    EXPECT_EQ(summary(canvas), c.expected);
  }
}

TEST(LightTest, GlowIsARadialFadeClampedAtFullAlpha) {
  Canvas canvas = recording_canvas();
  // Alpha 2 is clamped to 1, so the premultiplied inner colour equals the tint. The outer colour
  // is fully clear.
  glow(canvas, {50, 60}, 10, Tint{0.5f, 0.25f, 1}, 2);
  ASSERT_EQ(canvas.commands().size(), 1u);
  const auto* params = render::testing::paint_params(canvas.commands()[0]);
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->inner_col, (std::array<float, 4>{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(params->outer_col, (std::array<float, 4>{0, 0, 0, 0}));
  // The canvas keeps a radial gradient as its mid radius and its width:
  // from radius 0 to radius 10.
  EXPECT_EQ(params->radius, 5.0f);
  EXPECT_EQ(params->feather, 10.0f);
}

// Drawing through the stencil keeps a translucent stroke from blending twice where it overlaps
// itself, so a switch to a direct stroke command must not go unnoticed.
TEST(LightTest, StrokesAreStencilled) {
  Canvas canvas = recording_canvas();
  stroke_tint(canvas, square(), Tint{1, 1, 1}, 1, 3);
  ASSERT_EQ(canvas.commands().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<vellumine::renderer::command::StencilStroke>(
      canvas.commands()[0].command_type));
}

// The additive helpers end in SourceOver, not in the operation they found: Lighter and Copy are
// not restored. This holds even when the callback draws nothing. A caller that wants another
// operation has to set it again afterwards.
TEST(LightTest, AdditiveLightLeavesSourceOver) {
  struct Case {
    const char* name;
    void (*draw)(Canvas&);
    std::string expected;
  };
  const Case cases[] = {
      {"glow",
       [](Canvas& c) {
         glow(c, {50, 50}, 9, {1, 1, 1}, 0.5f);
       },
       "A"},
      {"sparkle",
       [](Canvas& c) {
         sparkle(c, {50, 50}, 9, {1, 1, 1}, 0.5f);
       },
       "aA"},
      {"additive fill",
       [](Canvas& c) { additive(c, [](Canvas& d) {
                         fill_tint(d, square(), {1, 1, 1}, 1);
                       }); },
       "a"},
      {"additive of nothing", [](Canvas& c) { additive(c, [](Canvas&) {}); }, ""},
  };
  const CompositeOperation befores[] = {CompositeOperation::SourceOver, CompositeOperation::Lighter,
                                        CompositeOperation::Copy};
  for (const Case& c : cases) {
    for (CompositeOperation before : befores) {
      SCOPED_TRACE(std::string(c.name) + " after operation " +
                   std::to_string(static_cast<int>(before)));
      Canvas canvas = recording_canvas();
      canvas.set_composite_operation(before);
      c.draw(canvas);
      EXPECT_EQ(summary(canvas), c.expected);
      EXPECT_EQ(canvas.state().composite_operation, CompositeOperationState{});
      EXPECT_EQ(canvas.save_depth(), 1u);
    }
  }
}

struct Outline {
  std::vector<PackedVerb> verbs;
  std::vector<Position> points;
};

// Copies the verbs and points, so the result outlives a temporary path passed straight in from a
// builder.
Outline outline_of(const Path& path) {
  return {{path.verbs().begin(), path.verbs().end()}, {path.coords().begin(), path.coords().end()}};
}

// The tolerance absorbs rounding in the sines and square roots. A size mismatch ends only this
// helper, before the loop could index past the shorter list; the calling test goes on.
void expect_points(const std::vector<Position>& actual, const std::vector<Position>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-5f);
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-5f);
  }
}

// A ribbon has two vertices for each centre point: one move, then 2n - 1 lines, then a close.
// Three points give one move, five lines and a close.
std::vector<PackedVerb> ribbon_verbs(std::size_t points) {
  std::vector<PackedVerb> verbs{PackedVerb::MoveTo};
  for (std::size_t i = 1; i < 2 * points; ++i) verbs.push_back(PackedVerb::LineTo);
  verbs.push_back(PackedVerb::Close);
  return verbs;
}

// The outline runs along the +1 side from start to end and returns along the -1 side. The offset
// is the direction turned to (-dy, dx), times the width, so the width is a half-width: 2 gives a
// band 4 across. Its argument runs from 0 at the first point to 1 at the last. End points take the
// direction of their only neighbour, inner points that between both neighbours.
TEST(TaperedRibbonTest, EdgePoints) {
  struct Case {
    const char* name;
    std::vector<Position> points;
    float (*width)(float);
    std::vector<Position> expected;
  };
  const auto one = [](float) { return 1.0f; };
  const Case cases[] = {
      {"two points: a quadrilateral",
       {{0, 0}, {10, 0}},
       [](float) { return 2.0f; },
       {{0, 2}, {10, 2}, {10, -2}, {0, -2}}},
      {"three collinear points along +x",
       {{0, 0}, {5, 0}, {10, 0}},
       one,
       {{0, 1}, {5, 1}, {10, 1}, {10, -1}, {5, -1}, {0, -1}}},
      {"a width of t points the start",
       {{0, 0}, {5, 0}, {10, 0}},
       [](float t) { return t; },
       {{0, 0}, {5, 0.5f}, {10, 1}, {10, -1}, {5, -0.5f}, {0, 0}}},
      {"downward: the +1 side lies at -x",
       {{3, 0}, {3, 10}},
       one,
       {{2, 0}, {2, 10}, {4, 10}, {4, 0}}},
      // The middle point's direction is the central difference (1, 1)/sqrt 2.
      {"a bend uses the central difference",
       {{0, 0}, {4, 0}, {4, 4}},
       one,
       {{0, 1},
        {4 - 0.70710678f, 0.70710678f},
        {3, 4},
        {5, 4},
        {4 + 0.70710678f, -0.70710678f},
        {0, -1}}},
      {"coincident points keep a finite outline",
       {{1, 1}, {1, 1}},
       one,
       {{1, 1}, {1, 1}, {1, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outline out = outline_of(tapered_ribbon(c.points, c.width));
    EXPECT_EQ(out.verbs, ribbon_verbs(c.points.size()));
    expect_points(out.points, c.expected);
  }
  // Fewer than two points give no direction, so the result is a path without verbs, not even a
  // close.
  const std::vector<Position> single{{4, 4}};
  EXPECT_TRUE(tapered_ribbon(single, one).is_empty());
  EXPECT_TRUE(tapered_ribbon(std::span<const Position>{}, one).is_empty());
}

// Vertex i lies at the angle rotation + i * pi / n, measured from straight up, with the outer
// radius for even i and the inner for odd. With five points vertex 1 is at 36 degrees, hence sin
// 0.5878 to the right and cos 0.8090 upwards, times 4.
TEST(StarTest, Vertices) {
  struct Case {
    const char* name;
    Position centre;
    float outer, inner;
    std::uint32_t n;
    float rotation;
    std::vector<Position> first;  // the first vertices expected
    std::size_t vertices;
  };
  const Case cases[] = {
      {"five points, upright",
       {10, 20},
       9.2f,
       4,
       5,
       0,
       {{10, 10.8f}, {10 + 4 * 0.58778525f, 20 - 4 * 0.80901699f}},
       10},
      {"a quarter turn puts vertex 0 to the right",
       {0, 0},
       2,
       1,
       2,
       1.57079633f,
       {{2, 0}, {0, 1}, {-2, 0}, {0, -1}},
       4},
      {"one point: up and down", {0, 0}, 3, 1, 1, 0, {{0, -3}, {0, 1}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outline out = outline_of(light_drop::star(c.centre, c.outer, c.inner, c.n, c.rotation));
    // n outer and n inner points make 2n vertices: one move, 2n - 1 lines and a close.
    std::vector<PackedVerb> verbs{PackedVerb::MoveTo};
    for (std::size_t i = 1; i < c.vertices; ++i) verbs.push_back(PackedVerb::LineTo);
    verbs.push_back(PackedVerb::Close);
    EXPECT_EQ(out.verbs, verbs);
    // Guards the iterator range below, which would run past the end if the star had too few
    // points.
    ASSERT_GE(out.points.size(), c.first.size());
    expect_points(
        {out.points.begin(), out.points.begin() + static_cast<std::ptrdiff_t>(c.first.size())},
        c.first);
  }
  // Zero points must not divide by n; the path then holds a close and no coordinates.
  const Outline none = outline_of(light_drop::star({5, 5}, 3, 1, 0, 0));
  EXPECT_EQ(none.verbs, std::vector<PackedVerb>{PackedVerb::Close});
  EXPECT_TRUE(none.points.empty());
}

}  // namespace
}  // namespace render::light
