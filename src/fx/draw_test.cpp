// The passes on the recording renderer: fills in order (normal before
// additive), one fill per non-empty tint and bucket at its alpha, the fill
// counts of the backdrop, surface and descent, the canvas state left as it
// was, and identical command lists for identical inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fx/backdrop.hpp"
#include "fx/color.hpp"
#include "fx/effects.hpp"
#include "fx/fx.hpp"
#include "game/tank.hpp"
#include "render/testing/recorded.hpp"
#include "vellumine/canvas.hpp"

namespace fx {
namespace {

using effects::Tint;
using render::testing::summary;
using vellumine::Canvas;

// A 1280 x 720 recording canvas with the scene's origin at its centre.
Canvas scene_canvas() {
  // The offset is half of 1280 x 720, so scene point (0, 0) lands at (640, 360). It is already
  // part of the canvas state, so tests that compare states take their snapshot after this call.
  Canvas canvas = render::testing::recording_canvas(1280, 720);
  canvas.translate(640, 360);
  return canvas;
}

// The alpha of every solid fill, in order.
std::vector<float> solid_alphas(const Canvas& canvas) {
  std::vector<float> out;
  // Commands without paint parameters and gradient fills are skipped, so the result can be shorter
  // than the summary string: "AfaaafA" has seven letters but yields five alphas.
  for (const vellumine::Command& c : canvas.commands()) {
    const auto* params = render::testing::paint_params(c);
    if (params != nullptr &&
        params->shader_type ==
            static_cast<std::uint8_t>(vellumine::renderer::ShaderType::FillColor)) {
      out.push_back(params->inner_col[3]);
    }
  }
  return out;
}

// The size check is an ASSERT because the loop indexes both vectors together. It returns from this
// helper only, so the calling test carries on after a mismatch. The streamed index tells which
// fill differed.
void expect_alphas(const Canvas& canvas, const std::vector<float>& expected) {
  const std::vector<float> actual = solid_alphas(canvas);
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << i;
}

// The comparisons are exact because a clamped alpha is either the input itself or one of the
// bounds. Red must come through unscaled, so a colour premultiplied by its alpha would fail at
// 0.25.
TEST(ColorTest, RgbaClampsTheAlpha) {
  const struct { float alpha, expected; } cases[] = {{-0.5f, 0}, {0.25f, 0.25f}, {1, 1}, {3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    const vellumine::Color col = color::rgba({0.1f, 0.2f, 0.3f}, c.alpha);
    EXPECT_EQ(col.a, c.expected);
    EXPECT_EQ(col.r, 0.1f);
  }
}

// Each fill leaves one letter in the summary: capitals for gradients, small letters for solid
// colours, "a" or "A" under Lighter blending and "f" or "F" otherwise. The last glow shows that
// the empty string before it came from the early returns and not from a canvas that records
// nothing.
TEST(ColorTest, EmptyPathsAndFaintGlowsRecordNothing) {
  Canvas canvas = scene_canvas();
  color::fill(canvas, vellumine::Path{}, vellumine::Paint::color(color::rgba({1, 1, 1}, 1)));
  color::glow_disc(canvas, {0, 0}, 0, {1, 1, 1}, 1);
  color::glow_disc(canvas, {0, 0}, 10, {1, 1, 1}, -0.2f);
  color::glow_disc(canvas, {0, 0}, -5, {1, 1, 1}, 1);
  EXPECT_EQ(summary(canvas), "");
  color::additive(canvas, [&] { color::glow_disc(canvas, {0, 0}, 10, {1, 1, 1}, 0.5f); });
  EXPECT_EQ(summary(canvas), "A");
}

TEST(ColorTest, AdditiveRestoresTheCallersState) {
  Canvas canvas = scene_canvas();
  canvas.save();
  // The rotation and the half alpha make this state differ from a fresh one, so a restore that
  // fell back to defaults would show. The depth is compared as well, because an unmatched save
  // could leave an equal state on a deeper stack.
  canvas.rotate(0.3f);
  canvas.set_global_alpha(0.5f);
  const vellumine::State before = canvas.state();
  const std::size_t depth = canvas.save_depth();
  color::additive(canvas, [&] {
    EXPECT_EQ(canvas.state().composite_operation,
              vellumine::CompositeOperationState::from(vellumine::CompositeOperation::Lighter));
  });
  EXPECT_EQ(canvas.state(), before);
  EXPECT_EQ(canvas.save_depth(), depth);
}

// The values sit on both sides of each bucket edge: 0.2499 x 4 = 0.9996 floors to 0, while 0.25 x
// 4 = 1 opens bucket 1. Alphas 1 and 7 both reach 4 after the clamp and are capped at 3.
TEST(LayersTest, BucketsByAlpha) {
  const struct {
    float alpha;
    std::uint32_t expected;
  } cases[] = {{-1, 0},      {0, 0},     {0.2499f, 0}, {0.25f, 1}, {0.5f, 2},
               {0.7499f, 2}, {0.75f, 3}, {1, 3},       {7, 3},     {NAN, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    EXPECT_EQ(effects::bucket(c.alpha), c.expected);
  }
}

TEST(LayersTest, FlushFillsNormalTintsFirstAtBucketAlphas) {
  Canvas canvas = scene_canvas();
  effects::Layers layers = effects::Layers::make();
  // Every tint at full alpha, added additive-first, plus Black at alpha 0.
  for (int t = 8; t >= 0; --t) layers.path(static_cast<Tint>(t), 1).circle(0, 0, 5);
  // Alpha 0 is not dropped: it opens a second Black path, filled at 0.125 x 0.8 = 0.1. Gold's
  // extra circle joins a path that already exists, so eleven shapes make ten fills.
  layers.path(Tint::Black, 0).circle(10, 0, 5);
  layers.path(Tint::Gold, 0.9f).circle(20, 0, 5);  // shares Gold's bucket 3
  layers.flush(canvas);
  EXPECT_EQ(summary(canvas), "fffffaaaaa");
  // Red, Grey (0.7), Black bucket 0 and 3 (0.8), Violet; then the additive
  // tints at 0.95: bucket k is (k + 0.5) / 4 of the factor.
  expect_alphas(canvas, {0.6125f, 0.6125f, 0.1f, 0.7f, 0.6125f, 0.83125f, 0.83125f, 0.83125f,
                         0.83125f, 0.83125f});
  // With all 36 paths empty, both passes run and skip every fill.
  Canvas empty = scene_canvas();
  effects::Layers::make().flush(empty);
  EXPECT_EQ(summary(empty), "");
}

// Age 1/14 is halfway through the first seventh of the life, so Black's fade-in factor is 7 / 14 =
// 0.5. At half-life the factor would be 3.5 and is capped at 1, which gives Violet the same alpha
// as Gold. Age 2 clamps to the end of the life.
TEST(EffectShapesTest, FadesOfParticlesAndRings) {
  effects::Particle p;
  p.life = 1;
  const struct {
    const char* name;
    Tint tint;
    float age, expected;
  } cases[] = {
      {"newborn gold", Tint::Gold, 0, 1},
      {"half-life gold", Tint::Gold, 0.5f, std::pow(0.5f, 1.4f)},
      {"past its life", Tint::Gold, 2, 0},
      {"newborn black", Tint::Black, 0, 0},
      {"black fading in", Tint::Black, 1.0f / 14, std::pow(13.0f / 14, 1.4f) * 0.5f},
      {"violet grown", Tint::Violet, 0.5f, std::pow(0.5f, 1.4f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.tint = c.tint;
    p.age = c.age;
    EXPECT_NEAR(p.alpha(), c.expected, 1e-5f);
  }
  effects::Ring r;
  r.life = 2;
  r.age = 1;
  EXPECT_NEAR(r.alpha(), std::pow(0.5f, 1.5f), 1e-6f);
}

// With radius 1 and half band 5 the inner edge would be at -4, so the floor of 0.1 takes over.
// Points 0 to 35 run round the outside from angle 0, and index 9 is a quarter turn. Points 36 to
// 71 run back round the hole, from step 35 down to step 0.
TEST(EffectShapesTest, RingIsAnAnnulusWithAMinimumHole) {
  effects::Ring r{{0, 0}, 0, 1, 1, 1, 10, 0.5f, Tint::Gold};
  vellumine::Path path;
  r.append(path);
  const auto coords = path.coords();
  ASSERT_EQ(coords.size(), 72u);
  // Outer radius 6 (R 1 + half band 5), squashed to 3 at the bottom; inner 0.1.
  EXPECT_NEAR(coords[0].x, 6, 1e-5f);
  EXPECT_NEAR(coords[9].y, 3, 1e-5f);
  EXPECT_NEAR(coords[36].x, 0.1f * std::cos(effects::kTau * 35 / 36), 1e-5f);
  EXPECT_NEAR(coords[71].x, 0.1f, 1e-6f);
}

TEST(EffectShapesTest, StreakIsATriangleBehindItsPoint) {
  effects::Particle p;
  p.pos = {100, 0};
  p.vel = {200, 0};
  p.life = 1;
  p.size = 2;
  // An end scale of 1 keeps the radius at 2 whatever the age, so the expected sizes depend on the
  // speed alone.
  p.end_scale = 1;
  p.streak = true;
  vellumine::Path path;
  p.append(path);
  const auto c = path.coords();
  ASSERT_EQ(c.size(), 3u);
  // Length clamp(0.06 x 200, 4, 26) = 12; base half-width 0.7 x 2.
  EXPECT_EQ(c[0].x, 100);
  EXPECT_NEAR(c[1].x, 88, 1e-4f);
  EXPECT_NEAR(c[1].y, 1.4f, 1e-5f);
  EXPECT_NEAR(c[2].y, -1.4f, 1e-5f);
  // Slower than 1 unit a second: the triangle shrinks with the speed.
  p.vel = {0.5f, 0};
  // Speed 0.5 is divided by the floor of 1, so the direction vector has length 0.5. The streak
  // length is raised to its minimum of 2 x 2 = 4, which puts the base 4 x 0.5 = 2 behind the
  // point, at x = 98.
  vellumine::Path slow;
  p.append(slow);
  EXPECT_NEAR(slow.coords()[1].x, 100 - 4 * 0.5f, 1e-4f);
}

TEST(RenderParticlesTest, DrawsGlowsRingsParticlesSpiralsAndTrailsInOrder) {
  Fx f;
  f.glows.push_back({{0, 0}, 0, 1, 40, Tint::Orange});
  f.rings.push_back({{0, 0}, 0, 1, 2, 20, 2, 1, Tint::Red});
  f.rings.push_back({{50, 0}, 0, 1, 2, 20, 2, 1, Tint::Gold});
  effects::Particle p;
  p.life = 1;
  p.size = 3;
  p.tint = Tint::Cyan;
  f.particles.push_back(p);
  // Age 0.85 is half of the 1.7 seconds a spiral lives, where its envelope peaks at 1. At age
  // 0.0001 the envelope is about 0.006, and 80 times that is about 0.46, under the cutoff of 1.
  f.spirals.push_back({{0, 0}, 0.85f, 80});
  f.spirals.push_back({{0, 0}, 0.0001f, 80});  // size x envelope below 1: not drawn
  f.mote_to_jar({-200, 100}, {562, -298}, 3);
  // At age 0 all points of the trail coincide with its start; a later age gives the body some
  // length.
  f.trails[0].age = 0.3f;
  Canvas canvas = scene_canvas();
  const vellumine::State before = canvas.state();
  f.render_particles(canvas);
  // glow, Red ring, Gold ring, Cyan particle, spiral, trail body, halo.
  EXPECT_EQ(summary(canvas), "AfaaafA");
  EXPECT_EQ(canvas.state(), before);
  const std::vector<float> a = solid_alphas(canvas);
  ASSERT_EQ(a.size(), 5u);
  // The glow and the halo are gradients and have no entry here, so index 0 is the Red ring and
  // index 1 the Gold one, at 0.875 x 0.95.
  EXPECT_NEAR(a[1], 0.83125f, 1e-5f);
  EXPECT_NEAR(a[3], 0.85f, 1e-5f);  // spiral at full envelope
  EXPECT_NEAR(a[4], 1, 1e-6f);      // trails in the batch's base colour
}

// Both layer flushes still run here with empty paths; the return ahead of the batch covers the
// missing trails and spirals.
TEST(RenderParticlesTest, NothingToDrawRecordsNothing) {
  Fx f;
  Canvas canvas = scene_canvas();
  f.render_particles(canvas);
  EXPECT_EQ(summary(canvas), "");
}

// Each call builds its own Fx, so no clock or pause state carries over between cases. A save depth
// of 1 is the level of a new canvas, which means every save made by the drawing was matched by a
// restore.
std::string backdrop_summary(float depth, float alarm, bool paused, float time = 3.5f) {
  Fx f;
  f.time = time;
  Canvas canvas = scene_canvas();
  const vellumine::State before = canvas.state();
  f.render_backdrop(canvas, {depth, alarm, 100, paused});
  EXPECT_EQ(canvas.state(), before);
  EXPECT_EQ(canvas.save_depth(), 1u);
  return summary(canvas);
}

TEST(RenderBackdropTest, FillCountsByDepth) {
  // Water; rays; caustics; scenery (body, accent, glows); floor (silhouette,
  // pebbles, rim); snow (faint, bright); bubbles (body, highlight); alarm
  // (edge, attack glow, tendrils).
  const std::string floor = "Fff";
  const std::string bubbles = "ff";
  // Adjacent literals join before + applies, so each expectation is one literal followed by
  // std::string parts. Depth 2.5 shows two bands at once, "f" then "ff". Depths 4.5 and 4.8 lie on
  // either side of the point where the last additive fill stops. An alarm of 0.01 adds nothing,
  // while 0.6 and 1 add the same three fills. The glows number seven at depth 7.5 and eight at 16.
  const struct {
    const char* name;
    float depth, alarm;
    bool paused;
    std::string expected;
  } cases[] = {
      {"surface", 0, 0, false,
       "F"
       "aa"
       "f" +
           floor + bubbles},
      {"surface paused", 0, 0, true,
       "F"
       "aa"
       "f" +
           floor + bubbles},
      {"surface alarm", 0, 1, false,
       "F"
       "aa"
       "f" +
           floor + bubbles + "FFf"},
      {"alarm at 0.01", 0, 0.01f, false,
       "F"
       "aa"
       "f" +
           floor + bubbles},
      {"band 1", 3, 0, false,
       "F"
       "aa"
       "ff" +
           floor + bubbles},
      {"cross-fade 0 to 1", 2.5f, 0, false,
       "F"
       "aa"
       "f"
       "ff" +
           floor + bubbles},
      {"faint rays and snow", 4.5f, 0, false,
       "F"
       "a"
       "ff" +
           floor + "ff" + bubbles},
      {"no rays", 4.8f, 0, false,
       "F"
       "ff" +
           floor + "ff" + bubbles},
      {"middle", 7.5f, 0, false,
       "F"
       "ff"
       "AAAAAAA" +
           floor + "ff" + bubbles},
      {"middle alarm paused", 7.5f, 0.6f, true,
       "F"
       "ff"
       "AAAAAAA" +
           floor + "ff" + bubbles + "FFf"},
      {"deepest", 16, 0, false,
       "F"
       "ff"
       "AAAAAAAA" +
           floor + "ff" + bubbles},
      {"deepest alarm", 16, 1, false,
       "F"
       "ff"
       "AAAAAAAA" +
           floor + "ff" + bubbles + "FFf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backdrop_summary(c.depth, c.alarm, c.paused), c.expected);
  }
}

TEST(RenderBackdropTest, SolidFillsAtTheirAlphas) {
  // Gradient fills such as the water and the floor's silhouette have no entry in these lists. Half
  // weight turns a body alpha of 1 into 0.5 and an accent of 0.7 into 0.35. The cross-fade case
  // reads its sun and caustic factors from Atmosphere::of, so it checks how they are applied and
  // not what they are.
  const struct {
    const char* name;
    Look look;
    std::vector<float> alphas;
  } cases[] = {
      // Rays (the beam layer at 0.875 of 0.07 sun), caustics, band 0 body,
      // pebbles, rim, bubbles and highlights.
      {"surface", {0, 0, 0, false}, {0.875f * 0.07f, 0.075f, 1, 0.8f, 0.25f, 0.16f, 0.55f}},
      // Rays and caustics fainter; bands 0 and 1 at half weight each.
      {"cross-fade",
       {2.5f, 0, 0, false},
       {0.875f * 0.07f * backdrop::Atmosphere::of(2.5f).sun,
        0.075f * backdrop::Atmosphere::of(2.5f).caustic, 0.5f, 0.5f, 0.35f, 0.8f, 0.25f, 0.16f,
        0.55f}},
      // Band 5 body and accents, floor, snow faint and bright, bubbles,
      // then the alarm's tendrils at 0.8 sqrt(0.64).
      {"deepest alarm",
       {16, 0.64f, 0, false},
       {1, 0.7f, 0.8f, 0.25f, 0.22f, 0.5f, 0.16f, 0.55f, 0.64f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fx f;
    f.time = 4;
    Canvas canvas = scene_canvas();
    f.render_backdrop(canvas, c.look);
    expect_alphas(canvas, c.alphas);
  }
}

TEST(RenderBackdropTest, PausedFramesAreIdentical) {
  Fx f;
  f.time = 12;
  const Look look{9, 0.4f, -200, true};
  Canvas first = scene_canvas();
  f.render_backdrop(first, look);
  f.render_surface(first, look);
  // Half a second of updates passes between the two paused frames. A paused drawing that took its
  // motion from a running clock would differ in the second one.
  for (int n = 0; n < 30; ++n) f.update(1.0f / 60);
  Canvas second = scene_canvas();
  f.render_backdrop(second, look);
  f.render_surface(second, look);
  EXPECT_TRUE(render::testing::same_frame(first, second));
  // Unpaused, the live clock draws a different frame.
  Canvas live = scene_canvas();
  f.render_backdrop(live, {9, 0.4f, -200, false});
  EXPECT_FALSE(render::testing::same_frame(first, live));
}

// The two gradients yield no alpha, so index 0 is the "f" fill and index 1 the "a" fill. At depth
// 15 the crest has 0.65 of its surface alpha, 0.7 x 0.65 = 0.455. Pausing appends one more normal
// fill at 0.42, after the others.
TEST(RenderSurfaceTest, WavesAndVeil) {
  const struct {
    const char* name;
    float depth;
    bool paused;
    std::string expected;
    float crest_alpha;
  } cases[] = {
      {"surface", 0, false, "FFfa", 0.7f},
      {"deep", 15, false, "FFfa", 0.455f},
      {"paused", 0, true, "FFfaf", 0.7f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fx f;
    f.time = 2;
    Canvas canvas = scene_canvas();
    const vellumine::State before = canvas.state();
    f.render_surface(canvas, {c.depth, 0, 0, c.paused});
    EXPECT_EQ(summary(canvas), c.expected);
    EXPECT_EQ(canvas.state(), before);
    const std::vector<float> a = solid_alphas(canvas);
    ASSERT_GE(a.size(), 2u);
    EXPECT_NEAR(a[0], c.crest_alpha, 1e-5f);
    EXPECT_NEAR(a[1], 0.55f, 1e-6f);
    if (c.paused) {
      ASSERT_EQ(a.size(), 3u);
      EXPECT_NEAR(a[2], 0.42f, 1e-6f);
    }
    // Only the time was set on this Fx, so the draw call itself must have brought the flag in line
    // with the look.
    EXPECT_EQ(f.frozen, c.paused);
  }
}

// Streak alphas follow sin(pi x progress)^0.7, which is 1 halfway and about 0.44 at 0.9, giving
// 0.22 and 0.37. At 0 and below nothing is recorded, but from 1 onwards the streaks are still
// recorded with alpha 0, so the summary stays "Faa". Progress 3 gives the same result as 1.
TEST(RenderDescentTest, KeyProgressValues) {
  // Darkening gradient, dim and bright streaks, the flash.
  const struct {
    const char* name;
    float progress;
    std::string expected;
    std::vector<float> alphas;  // streaks dim and bright, then the flash
  } cases[] = {
      {"not started", 0, "", {}},
      {"negative", -1, "", {}},
      {"mid-descent", 0.5f, "Faa", {0.5f, 0.85f}},
      {"flash",
       0.9f,
       "Faaf",
       {0.5f * std::pow(std::sin(effects::kPi * 0.9f), 0.7f),
        0.85f * std::pow(std::sin(effects::kPi * 0.9f), 0.7f), 0.92f}},
      {"arrived", 1, "Faa", {0, 0}},
      {"beyond", 3, "Faa", {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fx f;
    f.time = 5;
    Canvas canvas = scene_canvas();
    const vellumine::State before = canvas.state();
    f.render_descent(canvas, c.progress);
    EXPECT_EQ(summary(canvas), c.expected);
    EXPECT_EQ(canvas.state(), before);
    expect_alphas(canvas, c.alphas);
  }
}

TEST(DeterminismTest, SameEventsAndStepsGiveTheSameCommands) {
  // Everything is built afresh in each call, so the two frames match only if no random draw or
  // clock depends on state that outlives the Fx.
  const auto frame = [] {
    Fx f;
    std::vector<game::Event> events;
    // One event of each kind is raised, 25 units apart from x = -300, so the comparison takes in
    // the response to every kind.
    for (std::size_t k = 0; k < game::tank::kEventKindCount; ++k) {
      events.push_back(game::Event::at(static_cast<game::EventKind>(k),
                                       {-300.0f + 25.0f * static_cast<float>(k), 60}));
    }
    f.mote_to_jar({-100, 100}, {562, -298}, 6);
    f.events(events);
    for (int n = 0; n < 20; ++n) f.update(1.0f / 60);
    Canvas canvas = scene_canvas();
    const Look look{10.5f, 0.5f, 50, false};
    f.render_backdrop(canvas, look);
    f.render_particles(canvas);
    f.render_surface(canvas, look);
    f.render_descent(canvas, 0.4f);
    return canvas;
  };
  const Canvas a = frame();
  const Canvas b = frame();
  // Two empty command lists would also compare equal; the minimum count makes sure that there is
  // something to compare.
  EXPECT_GT(a.commands().size(), 20u);
  EXPECT_TRUE(render::testing::same_frame(a, b));
}

}  // namespace
}  // namespace fx
