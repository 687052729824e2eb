// The effect batch: levels, colours, glows, trails, path builders, and the
// flush as the canvas records it (order, paints, blending).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <ranges>
#include <variant>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/testing/recording_renderer.hpp"
#include "wispweave/draw.hpp"

namespace wispweave::draw {
namespace {

using vellumine::Canvas;
using vellumine::CompositeOperation;
using vellumine::CompositeOperationState;
using vellumine::renderer::Command;
namespace command = vellumine::renderer::command;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The indices of the non-empty layers.
std::vector<std::size_t> written(const Batch& batch) {
  // Results are flat indices into `layers`, which the tests below compare with literals: Body is
  // 0, and the four Light levels take 11 to 14, so a light of bucket b shows up as 11 + b.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < kLayerCount; ++i) {
    if (!batch.layers[i].is_empty()) out.push_back(i);
  }
  return out;
}

Canvas recording_canvas() {
  auto canvas = Canvas::make(std::make_unique<vellumine::testing::RecordingRenderer>());
  EXPECT_TRUE(canvas);
  canvas->set_size(200, 200, 1);
  return std::move(*canvas);
}

// The draw commands of the canvas (target switches left out).
std::vector<const Command*> draws(const Canvas& canvas) {
  // The pointers refer to the canvas's own command list, so use them before anything more is
  // drawn; call this again after another flush.
  std::vector<const Command*> out;
  for (const Command& c : canvas.commands()) {
    if (!std::holds_alternative<command::SetRenderTarget>(c.command_type)) out.push_back(&c);
  }
  return out;
}

// The premultiplied colour a command paints with.
std::array<float, 4> colour_of(const Command& c) {
  // Solid paints carry their colour in `inner_col`, whichever of the three commands the canvas
  // picks for a shape. Glows take theirs from a gradient texture, so callers must leave them out.
  if (const auto* f = std::get_if<command::ConvexFill>(&c.command_type)) return f->params.inner_col;
  if (const auto* f = std::get_if<command::ConcaveFill>(&c.command_type)) {
    return f->fill_params.inner_col;
  }
  if (const auto* s = std::get_if<command::StencilStroke>(&c.command_type)) {
    return s->params1.inner_col;
  }
  // A non-fatal failure: the caller goes on with a zero colour, so the remaining commands are
  // still checked.
  ADD_FAILURE() << "not a fill or a stencil stroke";
  return {};
}

TEST(DrawTest, LevelBuckets) {
  struct Case {
    const char* name;
    float level;
    std::uint32_t expected;
  };
  // Levels fall into four buckets a quarter wide, closed at the lower end: 0.2499 x 4 = 0.9996
  // gives 0 and 0.25 x 4 = 1 gives 1. Level 1 would start a fifth bucket and is held at 3. NaN
  // must map to 0 explicitly, since converting it to an integer is undefined in C++.
  const Case cases[] = {
      {"zero", 0, 0},
      {"just below a quarter", 0.2499f, 0},
      {"quarter", 0.25f, 1},
      {"half", 0.5f, 2},
      {"three quarters", 0.75f, 3},
      {"almost one", 0.9999f, 3},
      {"one", 1, 3},
      {"seven", 7, 3},
      {"negative", -2, 0},
      {"NaN", kNaN, 0},
      {"infinite", std::numeric_limits<float>::infinity(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bucket(c.level), c.expected);
  }
}

TEST(DrawTest, ColourFunctions) {
  const Color c{0.2f, 0.4f, 0.6f, 0.8f};
  struct Case {
    const char* name;
    Color actual;
    Color expected;
  };
  // with_alpha multiplies the alpha by a factor clamped to 0..1 (0.8 x 0.5 = 0.4), and brighten
  // moves the channels towards white, leaving alpha alone (0.2 + 0.8 x 0.25 = 0.4). The sparks
  // agree with brightening by 1 - 2t and fading by 1 - t: at t = 0.25 red is 0.2 + 0.8 x 0.5 = 0.6
  // and alpha 0.8 x 0.75 = 0.6.
  const Case cases[] = {
      {"with_alpha half", with_alpha(c, 0.5f), {0.2f, 0.4f, 0.6f, 0.4f}},
      {"with_alpha above one keeps alpha", with_alpha(c, 1.5f), c},
      {"with_alpha negative", with_alpha(c, -1), {0.2f, 0.4f, 0.6f, 0}},
      {"brighten zero", brighten(c, 0), c},
      {"brighten quarter", brighten(c, 0.25f), {0.4f, 0.55f, 0.7f, 0.8f}},
      {"brighten one is white", brighten(c, 1), {1, 1, 1, 0.8f}},
      {"brighten clamps", brighten(c, 4), {1, 1, 1, 0.8f}},
      {"spark at birth is white", spark_color(c, 0), {1, 1, 1, 0.8f}},
      {"spark young", spark_color(c, 0.25f), {0.6f, 0.7f, 0.8f, 0.6f}},
      {"spark at half has its colour", spark_color(c, 0.5f), {0.2f, 0.4f, 0.6f, 0.4f}},
      {"spark at end", spark_color(c, 1), {0.2f, 0.4f, 0.6f, 0}},
      {"spark past end", spark_color(c, 3), {0.2f, 0.4f, 0.6f, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_NEAR(k.actual.r, k.expected.r, 1e-6f);
    EXPECT_NEAR(k.actual.g, k.expected.g, 1e-6f);
    EXPECT_NEAR(k.actual.b, k.expected.b, 1e-6f);
    EXPECT_NEAR(k.actual.a, k.expected.a, 1e-6f);
  }
  // One rounding: 0.3 + 0.7 x 0.1 fused.
  const float x = 0.3f;
  // Compared exactly, because a separate multiply and add would round twice and may differ in the
  // last bit, which a tolerance would hide.
  EXPECT_EQ(brighten({x, x, x, 1}, 0.1f).r, std::fma(1 - x, 0.1f, x));
}

TEST(DrawTest, GlowPaintsAreThreeStopRadialGradients) {
  const Color c{1, 0.5f, 0.25f, 0.6f};
  const Paint glow = glow_paint({10, 20}, 30, c);
  const auto* g = std::get_if<vellumine::paint::flavor::RadialGradient>(&glow.flavor);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->center, (Point{10, 20}));
  EXPECT_EQ(g->inner_radius, 0);
  EXPECT_EQ(g->outer_radius, 30);
  const auto* stops = std::get_if<vellumine::MultiStopGradient>(&g->colors);
  ASSERT_NE(stops, nullptr);
  ASSERT_EQ(stops->stops().size(), 3u);
  const float offsets[] = {0, 0.5f, 1};
  // The stops scale the colour's own alpha: 0.6 becomes 0.24 at the centre, 0.09 half way out and
  // 0 at the rim. They are written as float products because the comparison below is exact.
  const float alphas[] = {0.6f * 0.4f, 0.6f * 0.15f, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stops->stops()[i].offset, offsets[i]);
    EXPECT_EQ(stops->stops()[i].color, (Color{1, 0.5f, 0.25f, alphas[i]}));
  }

  // A disc of size 40 gets a gradient reaching 42. It still has its full colour at offset 0.55,
  // which is 23.1 from the centre, and fades from there to nothing at the rim.
  const Paint disc = faded({{5, 6}, 40, 0, 0}, c);
  const auto* f = std::get_if<vellumine::paint::flavor::RadialGradient>(&disc.flavor);
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->outer_radius, 42);
  const auto* fs = std::get_if<vellumine::MultiStopGradient>(&f->colors);
  ASSERT_NE(fs, nullptr);
  ASSERT_EQ(fs->stops().size(), 3u);
  EXPECT_EQ(fs->stops()[1].offset, 0.55f);
  EXPECT_EQ(fs->stops()[1].color, c);
  EXPECT_EQ(fs->stops()[2].color.a, 0);
}

TEST(DrawTest, GlowAndHalo) {
  struct Case {
    const char* name;
    float alpha;
    std::vector<float> expected;  // the alphas of the glows pushed
  };
  // A halo whose alpha is zero, negative or NaN must not be pushed at all, so it costs no draw in
  // the flush; an alpha above one is clamped to one.
  const Case cases[] = {
      {"zero", 0, {}},       {"negative", -1, {}},       {"NaN", kNaN, {}},
      {"above one", 3, {1}}, {"fraction", 0.4f, {0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch = Batch::make();
    batch.halo({{1, 2}, 5, 9, 9}, c.alpha);
    ASSERT_EQ(batch.glows.size(), c.expected.size());
    if (!c.expected.empty()) {
      EXPECT_EQ(batch.glows[0].alpha, c.expected[0]);
      EXPECT_EQ(batch.glows[0].centre, (Point{1, 2}));
      EXPECT_EQ(batch.glows[0].radius, 5);
    }
  }
  Batch batch = Batch::make();
  // A plain glow gets alpha 1, and a radius of zero is stored as it is: pushing does not filter by
  // size.
  batch.glow({{3, 4}, 0, 0, 0});
  ASSERT_EQ(batch.glows.size(), 1u);
  EXPECT_EQ(batch.glows[0].alpha, 1);
  EXPECT_EQ(batch.glows[0].radius, 0);
}

TEST(DrawTest, TrailTapersFromTailToHead) {
  Batch batch = Batch::make();
  // One point gives a trail no direction or length, so nothing may reach the path.
  const std::vector<Point> one{{5, 5}};
  batch.trail(one, 8);
  EXPECT_TRUE(written(batch).empty());

  const std::vector<Point> two{{0, 0}, {10, 0}};
  // The 8 is the full width at the head, hence 4 to either side there. The outline goes out along
  // the positive y side and comes back along the other, so both tail points fall on (0, 0).
  batch.trail(two, 8);
  EXPECT_EQ(written(batch), (std::vector<std::size_t>{0}));
  // Move, three lines, close: tail of zero width, head 8 across.
  const auto coords = batch.layer(Layer::Body).coords();
  ASSERT_EQ(coords.size(), 4u);
  EXPECT_EQ(batch.layer(Layer::Body).verbs().size(), 5u);
  EXPECT_EQ(coords[0], (Point{0, 0}));
  EXPECT_EQ(coords[1], (Point{10, 4}));
  EXPECT_EQ(coords[2], (Point{10, -4}));
  EXPECT_EQ(coords[3], (Point{0, 0}));
}

TEST(DrawTest, AppendPolygonTakesAnyRangeOfPoints) {
  Path path;
  // An empty range must not leave a stray move behind, or the layer would count as written and be
  // drawn.
  append_polygon(path, std::vector<Point>{});
  EXPECT_TRUE(path.is_empty());

  append_polygon(path, std::array<Point, 3>{{{0, 0}, {1, 0}, {1, 1}}});
  ASSERT_EQ(path.verbs().size(), 4u);  // move, line, line, close
  EXPECT_EQ(path.coords().size(), 3u);

  Path computed;
  // This view computes its points on the fly and returns them by value, so the function may rely
  // neither on contiguous storage nor on references to stored elements. Reversal makes the first
  // point x = 3.
  append_polygon(computed,
                 std::views::iota(0, 4) | std::views::reverse | std::views::transform([](int i) {
                   return Point{static_cast<float>(i), 0};
                 }));
  ASSERT_EQ(computed.coords().size(), 4u);
  EXPECT_EQ(computed.coords()[0], (Point{3, 0}));
  EXPECT_EQ(computed.coords()[3], (Point{0, 0}));

  Path single;
  append_polygon(single, std::array<Point, 1>{{{2, 2}}});
  EXPECT_EQ(single.verbs().size(), 2u);  // move and close
}

TEST(DrawTest, AppendSmoothRunsThroughTheEdgeMidpoints) {
  Path path;
  append_smooth(path, {});
  EXPECT_TRUE(path.is_empty());
  // The corners act as control points and are not touched by the curve, which joins the midpoints
  // of neighbouring edges. It starts at the midpoint of the closing edge, between (0, 10) and (0,
  // 0).
  const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  append_smooth(path, square);
  // Move to (0, 5), four curves ending at (5, 0), (10, 5), (5, 10), (0, 5), close.
  ASSERT_EQ(path.verbs().size(), 6u);
  const auto coords = path.coords();
  // One start point and three points per cubic make 13. Curve i therefore starts at index 3 i, the
  // end of the curve before it, and ends at 3 + 3 i.
  ASSERT_EQ(coords.size(), 1u + 4 * 3);
  EXPECT_EQ(coords[0], (Point{0, 5}));
  const Point ends[] = {{5, 0}, {10, 5}, {5, 10}, {0, 5}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(coords[3 + 3 * i], ends[i]);
    // The cubic's first handle lies 2/3 of the way from the start to the corner.
    const Point start = coords[3 * i];
    const Point corner = square[i];
    // Two thirds is the handle position that makes a cubic equal to the quadratic with that corner
    // as control point. For the first curve, from (0, 5) to corner (0, 0), the handle is at y = 5
    // - 5 x 2/3 = 1.67.
    EXPECT_NEAR(coords[1 + 3 * i].x, start.x + (corner.x - start.x) * 0.6666667f, 1e-5f);
    EXPECT_NEAR(coords[1 + 3 * i].y, start.y + (corner.y - start.y) * 0.6666667f, 1e-5f);
  }
}

TEST(DrawTest, ClearEmptiesEverythingButScratch) {
  Batch batch = Batch::make();
  // Every layer is filled, so a layer that clear() missed would show up in written().
  for (Path& p : batch.layers) p.rect(0, 0, 1, 1);
  batch.glow({{0, 0}, 1, 0, 0});
  batch.stroke_width = 4;
  batch.scratch = {{1, 1}, {2, 2}};
  batch.clear();
  EXPECT_TRUE(written(batch).empty());
  EXPECT_TRUE(batch.glows.empty());
  EXPECT_EQ(batch.stroke_width, 0);
  // Scratch is working storage that is not drawn, as the empty flush below confirms; clear()
  // leaves its contents alone, so do not expect it to be empty afterwards.
  EXPECT_EQ(batch.scratch.size(), 2u);
  Canvas canvas = recording_canvas();
  batch.flush(canvas, Color::white());
  EXPECT_TRUE(draws(canvas).empty());
}

TEST(DrawTest, EmptyBatchDrawsNothingAndRestoresTheState) {
  Canvas canvas = recording_canvas();
  // An operation other than the usual source-over is set, so that a flush which reset the canvas
  // to its default, instead of restoring the caller's state, would fail. The save depth catches an
  // unbalanced save or restore.
  canvas.set_composite_operation(CompositeOperation::DestinationOver);
  const std::size_t depth = canvas.save_depth();
  Batch::make().flush(canvas, Color::white());
  EXPECT_TRUE(draws(canvas).empty());
  EXPECT_EQ(canvas.save_depth(), depth);
  EXPECT_EQ(canvas.state().composite_operation,
            CompositeOperationState::from(CompositeOperation::DestinationOver));
}

TEST(DrawTest, FlushDrawsLayersInOrderWithTheirPaints) {
  Batch batch = Batch::make();
  // One rectangle per layer gives one draw command per layer, so with the glow and the halo the
  // flush has to record exactly the 17 steps listed below.
  for (std::size_t i = 0; i < kLayerCount; ++i) {
    batch.layers[i].rect(static_cast<float>(i) * 10, 0, 8, 8);
  }
  batch.glow({{50, 50}, 20, 0, 0});
  batch.halo({{80, 50}, 10, 0, 0}, 0.5f);
  Canvas canvas = recording_canvas();
  canvas.set_composite_operation(CompositeOperation::DestinationOver);
  const Color c{0.2f, 0.4f, 0.6f, 0.8f};
  batch.flush(canvas, c);

  struct Step {
    const char* name;
    bool glow;
    bool additive;
    Color colour;  // straight alpha, worked out by hand from c
  };
  // Example derivations from c: nodes are brightened by 0.35 (0.2 + 0.8 x 0.35 = 0.48), and lines
  // keep 0.9 of the alpha (0.72). Levelled layers are painted at the middle of their bucket:
  // sparks 0 at t = 0.125 have red 0.2 + 0.8 x 0.75 = 0.8 and alpha 0.8 x 0.875 = 0.7; light 2 has
  // alpha 0.8 x 0.625 = 0.5. The glows come after the bright motes and begin the additive part.
  const Step steps[] = {
      {"body", false, false, {0.2f, 0.4f, 0.6f, 0.8f}},
      {"lines", false, false, {0.2f, 0.4f, 0.6f, 0.72f}},
      {"nodes", false, false, {0.48f, 0.61f, 0.74f, 0.8f}},
      {"emblems", false, false, {0.2f, 0.4f, 0.6f, 0.72f}},
      {"motes", false, false, {0.2f, 0.4f, 0.6f, 0.36f}},
      {"bright motes", false, false, {0.52f, 0.64f, 0.76f, 0.64f}},
      {"glow", true, true, {}},
      {"halo", true, true, {}},
      {"pulse", false, true, {0.6f, 0.7f, 0.8f, 0.76f}},
      {"sparks 0", false, true, {0.8f, 0.85f, 0.9f, 0.7f}},
      {"sparks 1", false, true, {0.4f, 0.55f, 0.7f, 0.5f}},
      {"sparks 2", false, true, {0.2f, 0.4f, 0.6f, 0.3f}},
      {"sparks 3", false, true, {0.2f, 0.4f, 0.6f, 0.1f}},
      {"light 0", false, true, {0.4f, 0.55f, 0.7f, 0.1f}},
      {"light 1", false, true, {0.4f, 0.55f, 0.7f, 0.3f}},
      {"light 2", false, true, {0.4f, 0.55f, 0.7f, 0.5f}},
      {"light 3", false, true, {0.4f, 0.55f, 0.7f, 0.7f}},
  };
  const auto recorded = draws(canvas);
  ASSERT_EQ(recorded.size(), std::size(steps));
  const auto lighter = CompositeOperationState::from(CompositeOperation::Lighter);
  // The first six layers must blend with whatever operation the caller had set; from the glows on,
  // the flush switches to Lighter.
  const auto caller = CompositeOperationState::from(CompositeOperation::DestinationOver);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    const Command& cmd = *recorded[i];
    SCOPED_TRACE(s.name);
    EXPECT_EQ(cmd.composite_operation, s.additive ? lighter : caller);
    EXPECT_EQ(cmd.image.has_value(), s.glow);  // the glow gradient's texture
    if (s.glow) continue;
    const auto col = colour_of(cmd);
    // The table holds straight alpha while the commands hold premultiplied colour, so red of the
    // pulse is expected as 0.6 x 0.76 = 0.456.
    const float expected[] = {s.colour.r * s.colour.a, s.colour.g * s.colour.a,
                              s.colour.b * s.colour.a, s.colour.a};
    for (std::size_t ch = 0; ch < 4; ++ch) EXPECT_NEAR(col[ch], expected[ch], 1e-5f) << ch;
  }
  // Lines are stroked even though the layer holds a closed rectangle like the others, so a fill
  // here would be wrong.
  EXPECT_TRUE(std::holds_alternative<command::StencilStroke>(recorded[1]->command_type));
  EXPECT_EQ(canvas.state().composite_operation, caller);

  // Flushing again draws everything again.
  batch.flush(canvas, c);
  // A flush leaves the batch's contents in place. The canvas itself has not been flushed, so its
  // commands add up to 34.
  EXPECT_EQ(draws(canvas).size(), 2 * std::size(steps));
}

TEST(DrawTest, LinesAreStrokedAtLeastOneWide) {
  struct Case {
    const char* name;
    float stroke_width;
    float expected_width;
  };
  // Zero is also the width that clear() leaves behind. NaN has to end up at 1 as well, so the
  // order of comparison in the lower bound matters.
  const Case cases[] = {
      {"zero", 0, 1},
      {"half", 0.5f, 1},
      {"NaN", kNaN, 1},
      {"three", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch = Batch::make();
    batch.layer(Layer::Lines).move_to(10, 10);
    batch.layer(Layer::Lines).line_to(90, 10);
    batch.stroke_width = c.stroke_width;
    Canvas canvas = recording_canvas();
    batch.flush(canvas, Color::white());
    const auto recorded = draws(canvas);
    ASSERT_EQ(recorded.size(), 1u);
    const auto* stroke = std::get_if<command::StencilStroke>(&recorded[0]->command_type);
    ASSERT_NE(stroke, nullptr);
    // The stroke multiplier is (fringe + width) / 2 at fringe 1.
    EXPECT_FLOAT_EQ(stroke->params1.stroke_mult, 0.5f + 0.5f * c.expected_width);
  }
}

TEST(DrawTest, BeamsLandInTheBrightestLightLayer) {
  // Seeds and times both vary, from 0 to about 6.7 in time, so that a beam whose level dipped
  // below 0.75 for some of them would land in a lower layer and be caught.
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE(seed);
    Batch batch = Batch::make();
    const float time = static_cast<float>(seed) * 0.173f;
    batch.beam({{0, 0}, 20, time, seed}, {0, 300});
    EXPECT_EQ(written(batch), (std::vector<std::size_t>{14}));
    EXPECT_EQ(batch.layers[14].coords().size(), 24u);
  }
  Batch batch = Batch::make();
  // The pillar rises against the y axis: from y = 50 with height 100 its tip is at -50. The
  // outline has 12 points out and 12 back, so the tip is where the two halves meet, at indices 11
  // and 12.
  batch.pillar({{5, 50}, 10, 0, 1}, 100);
  // The beam ends in a point at (5, -50): the outline's 12th and 13th points.
  const auto coords = batch.layers[14].coords();
  ASSERT_EQ(coords.size(), 24u);
  EXPECT_FLOAT_EQ(coords[11].x, 5);
  EXPECT_FLOAT_EQ(coords[11].y, -50);
  EXPECT_FLOAT_EQ(coords[12].x, 5);
  EXPECT_FLOAT_EQ(coords[12].y, -50);
}

TEST(DrawTest, BoltLevelFollowsItsFrame) {
  struct Case {
    const char* name;
    float time;
    std::size_t layer;
  };
  // With two frames per unit of time, the expected levels follow 1 - 0.6 f, where f is the
  // fraction of the current frame gone by. Time 1.49 gives 2.98 frames, f = 0.98 and level 0.412,
  // which is bucket 1 and so layer 12. At 1.5 a new frame starts and the level jumps back to 1.
  const Case cases[] = {
      {"half way through a frame", 1.25f, 13},  // level 0.7
      {"a new frame", 1.5f, 14},                // level 1
      {"just before the next", 1.49f, 12},      // level 0.412
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch = Batch::make();
    batch.bolt({{0, 0}, 6, c.time, 3}, {0, 200}, 0.2f, 2);
    EXPECT_EQ(written(batch), (std::vector<std::size_t>{c.layer}));
    EXPECT_EQ(batch.layers[c.layer].coords().size(), 66u);
  }
}

TEST(DrawTest, RaysFadeThroughTheLightLayers) {
  Batch batch = Batch::make();
  // Alpha 0.5 falls into bucket 2, hence layer 11 + 2 = 13. Six rays of four points each make the
  // 24 coordinates.
  batch.rays({{100, 100}, 50, 0, 7}, 6, 0.5f, 1);  // alpha 0.5
  EXPECT_EQ(written(batch), (std::vector<std::size_t>{13}));
  EXPECT_EQ(batch.layers[13].coords().size(), 24u);
  Batch late = Batch::make();
  // Rays past their end and a ray count of zero share one batch, so either of them writing an
  // outline would fail the check.
  late.rays({{100, 100}, 50, 0, 7}, 6, 1.5f, 1);
  late.rays({{100, 100}, 50, 0, 7}, 0, 0.5f, 1);
  EXPECT_TRUE(written(late).empty());
}

}  // namespace
}  // namespace wispweave::draw
