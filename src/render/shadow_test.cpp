#include "render/shadow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "render/testing/expect.hpp"
#include "render/testing/recorded.hpp"
#include "vellumine/canvas.hpp"

namespace render::shadow {
namespace {

using game::ShadowKind;
using render::testing::recording_canvas;
using render::testing::summary;
using render::testing::vertex_box;
using vellumine::Canvas;
using vellumine::Position;

constexpr float kPi = 3.14159265358979323846f;

// A shadow of the kind built from a fixed generator at (200, 200).
game::Shadow make_shadow(ShadowKind kind, std::uint32_t id = 5) {
  game::Rng rng{0x9E3779B97F4A7C15ULL ^ 99};
  return game::Shadow::create(id, kind, {200, 200}, rng);
}

Frame frame_at(game::Point center, game::Vector heading, float radius, float phase) {
  Frame f;
  f.center = center;
  f.heading = heading;
  f.normal = {-heading.y, heading.x};
  f.radius = radius;
  f.strength = 1;
  f.phase = phase;
  return f;
}

void expect_position(Position actual, Position expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

TEST(ShadowFrameTest, HeadingFallbackFloorRadiiStrengthAndPhase) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    ShadowKind kind;
    game::Vector heading;
    float health;
    std::uint32_t swallowed;
    bool blobs;
    game::Vector expected_heading;
    float radius, strength;
  };
  const Case cases[] = {
      {"zero facing: +x", ShadowKind::Remnant, {0, 0}, 6, 0, false, {1, 0}, 9, 1},
      {"facing shorter than 0.001", ShadowKind::Lurker, {0.0005f, 0.0005f}, 25, 0, false, {1, 0},
       15, 0.5f},
      {"NaN facing", ShadowKind::EelOfDusk, {kNan, 0}, 24, 0, false, {1, 0}, 9, 1},
      {"facing normalised", ShadowKind::Maw, {3, 4}, 220, 0, false, {0.6f, 0.8f}, 22.5f, 1},
      {"health 0", ShadowKind::AbyssEye, {0, -2}, 0, 0, false, {0, -1}, 21, 0},
      {"health below 0", ShadowKind::Lurker, {1, 0}, -3, 0, false, {1, 0}, 15, 0},
      {"Hungerer with nothing swallowed", ShadowKind::Hungerer, {1, 0}, 10, 0, false, {1, 0}, 15,
       1},
      {"Hungerer with four", ShadowKind::Hungerer, {1, 0}, 10, 4, false, {1, 0}, 15, 0.6f},
      {"Hungerer with ten", ShadowKind::Hungerer, {1, 0}, 10, 10, false, {1, 0}, 15, 0},
      // One blob 50 from the centre with radius 5.
      {"a blob beyond the floor", ShadowKind::Lurker, {1, 0}, 50, 0, true, {1, 0}, 55, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::Shadow s = make_shadow(c.kind, 0);
    s.blobs.clear();
    if (c.blobs) s.blobs.push_back({{230, 240}, {0, 0}, 5});
    s.heading = c.heading;
    s.health = c.health;
    s.swallowed = c.swallowed;
    const Frame f = Frame::of(s, 2);
    EXPECT_NEAR(f.heading.x, c.expected_heading.x, 1e-6f);
    EXPECT_NEAR(f.heading.y, c.expected_heading.y, 1e-6f);
    EXPECT_NEAR(f.normal.x, -c.expected_heading.y, 1e-6f);
    EXPECT_NEAR(f.normal.y, c.expected_heading.x, 1e-6f);
    EXPECT_FLOAT_EQ(f.radius, c.radius);
    EXPECT_NEAR(f.strength, c.strength, 1e-6f);
    // 2 + 50 unit_hash(0) = 2 + 50 * 7684 / 65536.
    EXPECT_FLOAT_EQ(f.phase, 7.8624267578125f);
    EXPECT_EQ(f.center, (game::Point{200, 200}));
  }
}

TEST(ShadowOutlineTest, WakeReachesSixRadiiBackAndClosesToAPoint) {
  const Frame f = frame_at({100, 50}, {1, 0}, 10, 0);
  const auto points = wake_points(f);
  expect_position(points[0], {100, 50});
  // t = 1: 60 back, sin(6) * 2.5 to the side.
  expect_position(points[11], {40, 50 - 0.69853875f});
  EXPECT_FLOAT_EQ(wake_width(f, 0), 13);
  EXPECT_FLOAT_EQ(wake_width(f, 1), 0);
  // Facing +y the wake runs up the screen.
  const auto up = wake_points(frame_at({0, 0}, {0, 1}, 10, 0));
  EXPECT_NEAR(up[11].y, -60, 1e-4f);
}

TEST(ShadowOutlineTest, TendrilsFanBackOrAllAround) {
  const Frame f = frame_at({0, 0}, {1, 0}, 20, 1.5f);
  EXPECT_EQ(tendril_layout(ShadowKind::Remnant).count, 3u);
  EXPECT_EQ(tendril_layout(ShadowKind::EelOfDusk).count, 0u);
  EXPECT_EQ(tendril_layout(ShadowKind::AbyssEye).count, 9u);
  // Remnant: s = -0.95, 0, +0.95; v = (-1, s) normalised.
  struct Case {
    std::uint32_t i;
    game::Vector expected;
  };
  const Case remnant[] = {{0, {-0.72499943f, -0.68874946f}}, {1, {-1, 0}},
                          {2, {-0.72499943f, 0.68874946f}}};
  for (const Case& c : remnant) {
    SCOPED_TRACE(c.i);
    const game::Vector d = tendril_direction(f, 17, ShadowKind::Remnant, c.i);
    EXPECT_NEAR(d.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(d.y, c.expected.y, 1e-5f);
  }
  // Abyss Eye: 2 pi i / 9 apart, each turned by a tenth of its own angle.
  for (std::uint32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const game::Vector d = tendril_direction(f, 17, ShadowKind::AbyssEye, i);
    const float own = 0.1f * unit_hash(31 * 17 + i) * 2 * kPi;
    const float expected = 2 * kPi * static_cast<float>(i) / 9 + own;
    EXPECT_NEAR(d.x, std::cos(expected), 1e-5f);
    EXPECT_NEAR(d.y, std::sin(expected), 1e-5f);
  }
  // Points: start 0.55 r out, the tip (0.8 + 0.5 hash) reach r further along d.
  const auto points = tendril_points(f, 17, ShadowKind::Remnant, 1);
  expect_position(points[0], {-11, 0});
  const float length = (0.8f + 0.5f * unit_hash(17 + 7)) * 1.6f * 20;
  EXPECT_NEAR(points[8].x, -11 - length, 1e-3f);
  EXPECT_FLOAT_EQ(tendril_width(f, 0), 0.16f * 20 + 0.4f);
  EXPECT_FLOAT_EQ(tendril_width(f, 1), 0.4f);
  // Other ids give other tendrils.
  EXPECT_NE(tendril_points(f, 18, ShadowKind::Remnant, 1)[8], points[8]);
}

TEST(ShadowOutlineTest, EelBodyAndAlternatingFins) {
  const Frame f = frame_at({0, 0}, {1, 0}, 10, 0);
  const auto points = eel_points(f);
  expect_position(points[0], {6, 0});
  // t = 1: 2 radii behind, sin(-7) * 3.2 to the side.
  expect_position(points[13], {-20, -2.1023571f});
  EXPECT_FLOAT_EQ(eel_width(f, 0), 3.8f);
  EXPECT_NEAR(eel_width(f, 1), 0.228f, 1e-6f);
  const auto fins = eel_fins(f, points);
  const float sides[] = {-1, 1, -1, 1, -1};
  const float indices[] = {2, 4, 6, 8, 10};
  for (std::size_t k = 0; k < fins.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(fins[k].root, points[2 + 2 * k]);
    EXPECT_FLOAT_EQ(fins[k].tip.x, fins[k].root.x);
    EXPECT_NEAR(fins[k].tip.y - fins[k].root.y, sides[k] * (1 - indices[k] / 13) * 3.8f * 0.9f,
                1e-5f);
  }
}

TEST(ShadowFaceTest, BlinkLawWithItsNegativeClock) {
  struct Case {
    const char* name;
    float p, expected;
  };
  const Case cases[] = {
      {"start of a blink", 0, 1},
      {"shut", 0.07f, 0},
      {"half shut", 0.035f, 0.5f},
      {"reopening", 0.105f, 0.5f},
      {"open from 0.14", 0.14f, 1},
      {"between blinks", 2, 1},
      {"next period", 4.37f, 0},
      // Negative clocks keep the 4.3 s rhythm within 0..1.
      {"-1 is 3.3 into a period", -1, 1},
      {"-4.23 is 0.07 into a period", -4.23f, 0},
      {"-4.265 is 0.035 into a period", -4.265f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(blink(c.p), c.expected, 1e-4f);
  }
}

TEST(ShadowFaceTest, OpeningGlutRaysAndLids) {
  EXPECT_FLOAT_EQ(maw_opening(0), 0.575f);
  EXPECT_NEAR(maw_opening(1 / (4 * 0.35f)), 0.7f, 1e-6f);
  EXPECT_NEAR(maw_opening(3 / (4 * 0.35f)), 0.45f, 1e-6f);

  struct GlutCase {
    std::uint32_t swallowed;
    float expected;
  };
  for (const GlutCase& c : {GlutCase{0, 0}, {5, 0}, {6, 0.104f}, {10, 1}, {12, 1}}) {
    SCOPED_TRACE(c.swallowed);
    EXPECT_NEAR(glut(c.swallowed), c.expected, 1e-6f);
  }
  const float degrees[] = {39.9f, 204.9f, 67.9f, 357.4f, 27.7f};
  for (std::uint32_t j = 0; j < 5; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(ray_angle(j) * 180 / kPi, degrees[j], 0.06f);
  }
  EXPECT_FLOAT_EQ(lid_height(1, 20), 0.68f * 0.62f * 20);
  EXPECT_FLOAT_EQ(lid_height(3, 20), lid_height(1, 20));
  EXPECT_FLOAT_EQ(lid_height(-1, 20), 0);
}

// Letters (see recorded.hpp): A glow, F gradient fill, f fill, s stroke,
// a additive fill, S additive stroke.
TEST(ShadowDrawTest, EachKindDrawsItsLayersInOrder) {
  const std::string eye = "AAaf";  // two glows, the eye, the pupil
  struct Case {
    const char* name;
    ShadowKind kind;
    std::string expected;
  };
  const Case cases[] = {
      {"Remnant", ShadowKind::Remnant, "AF" "fff" "ffF" + eye + eye},
      {"Lurker", ShadowKind::Lurker, "AF" "fffff" "ffF" + eye + eye},
      // Body ribbon, its outline, the fins.
      {"Eel of Dusk", ShadowKind::EelOfDusk, "AF" "fss" "ffF" + eye + eye},
      // Mouth, its glow, teeth; two eyes without pupils.
      {"Maw", ShadowKind::Maw, "AF" "fffffff" "ffF" "FAf" "AAa" "AAa"},
      // Additive body light; sockets and glints; mouth and its outline.
      {"Hungerer", ShadowKind::Hungerer, "AF" "fffff" "fafF" "fafa" "fs"},
      // Eyeball, lens, iris, pupil, two glows, lens outline, lids, lashes.
      {"Abyss Eye", ShadowKind::AbyssEye, "AF" "fffffffff" "ffF" "fFFfAAs" "sss"},
  };
  for (const Case& c : cases) {
    for (float health : {1000.0f, 0.0f}) {
      SCOPED_TRACE(std::string(c.name) + (health > 0 ? " at full strength" : " at strength 0"));
      game::Shadow s = make_shadow(c.kind);
      s.health = health;
      if (c.kind == ShadowKind::Hungerer && health == 0) s.swallowed = 10;
      Canvas canvas = recording_canvas();
      draw(canvas, s, 0.5f);
      if (c.kind == ShadowKind::Hungerer && health == 0) {
        // Ten swallowed: the rays and gold glow come before the sockets.
        EXPECT_EQ(summary(canvas), "AF" "fffff" "fafF" "SA" "fafa" "fs");
      } else {
        EXPECT_EQ(summary(canvas), c.expected);
      }
    }
    // Dashing and burning: the wake and its glow after the halo, the
    // additive core and two glows last.
    SCOPED_TRACE(std::string(c.name) + " dashing and burning");
    game::Shadow s = make_shadow(c.kind);
    s.start_dash({0, 0});
    s.flash = 1;
    Canvas canvas = recording_canvas();
    draw(canvas, s, 0.5f);
    EXPECT_EQ(summary(canvas), "AF" "fA" + c.expected.substr(2) + "aAA");
  }
}

TEST(ShadowDrawTest, DashFlashAndMissingBody) {
  const std::string lurker = "AF" "fffff" "ffF" "AAafAAaf";
  struct Case {
    const char* name;
    bool dashing;
    float flash;
    bool blobs;
    std::string expected;
  };
  const Case cases[] = {
      {"still", false, 0, true, lurker},
      {"dashing: wake and its glow after the halo", true, 0, true,
       "AF" "fA" "fffff" "ffF" "AAafAAaf"},
      {"flash 0.01: none", false, 0.01f, true, lurker},
      {"flash 1: additive core and two glows", false, 1, true, lurker + "aAA"},
      {"no blobs: no body", false, 1, false, "AF" "fffff" "AAafAAaf" "AA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::Shadow s = make_shadow(ShadowKind::Lurker);
    if (c.dashing) s.start_dash({0, 0});
    s.flash = c.flash;
    if (!c.blobs) s.blobs.clear();
    Canvas canvas = recording_canvas();
    draw(canvas, s, 0.5f);
    EXPECT_EQ(summary(canvas), c.expected);
  }
}

TEST(ShadowDrawTest, BodyShrinksAndFadesWithStrength) {
  // The soft outer body (command 7 of a Lurker) is 1.9 k blob radius, k = 0.8
  // + 0.2 strength, at alpha 0.35 life, life = 0.45 strength + 0.55.
  for (float strength : {1.0f, 0.0f}) {
    SCOPED_TRACE(strength);
    game::Shadow s = make_shadow(ShadowKind::Lurker);
    s.blobs.resize(1);
    s.blobs[0].position = {200, 200};
    s.blobs[0].radius = 10;
    s.position = {200, 200};
    s.health = 50 * strength;
    Canvas canvas = recording_canvas();
    draw(canvas, s, 0.5f);
    ASSERT_EQ(summary(canvas), "AF" "fffff" "ffF" "AAafAAaf");
    const float k = 0.8f + 0.2f * strength;
    EXPECT_NEAR(vertex_box(canvas, 7).half_width(), 19 * k + 0.5f, 0.6f);
    const auto* params = render::testing::paint_params(canvas.commands()[7]);
    EXPECT_NEAR(params->inner_col[3], 0.35f * (0.45f * strength + 0.55f), 1e-6f);
  }
}

TEST(ShadowFaceTest, ShutEyesMawEyesAndTheAbyssEyesOpenness) {
  // At 0.07 into a blink the pupils vanish and the eyes keep a 0.6 line.
  {
    game::Shadow s = make_shadow(ShadowKind::Remnant, 0);
    Canvas canvas = recording_canvas();
    draw(canvas, s, 4.3f * 2 + 0.07f - 5.8624267578125f);
    EXPECT_EQ(summary(canvas), "AF" "fff" "ffF" "AAa" "AAa");
  }
  // A Maw whose id hashes low (50 unit_hash(213) = 0.104) drawn at time 0:
  // its first eye blinks on a negative clock and its dot stays 0.07 r.
  {
    game::Shadow s = make_shadow(ShadowKind::Maw, 213);
    s.blobs.clear();
    Canvas canvas = recording_canvas();
    draw(canvas, s, 0);
    ASSERT_EQ(summary(canvas), "AF" "fffffff" "FAf" "AAa" "AAa");
    const float r = 22.5f;
    const float o = maw_opening(50 * unit_hash(213));
    for (std::size_t dot : {14u, 17u}) {
      SCOPED_TRACE(dot);
      EXPECT_LT(vertex_box(canvas, dot).half_width(), 0.07f * r + 1);
    }
    // Eyes 0.35 r behind the centre, (0.55 o + 0.25) r to either side.
    const Position first = vertex_box(canvas, 12).centre();
    const Position second = vertex_box(canvas, 15).centre();
    EXPECT_NEAR(first.x, 200 - 0.35f * r, 0.05f);
    EXPECT_NEAR(first.y, 200 - (0.55f * o + 0.25f) * r, 0.05f);
    EXPECT_NEAR(second.y, 200 + (0.55f * o + 0.25f) * r, 0.05f);
  }
  // Abyss Eye at the floor radius 21: open above 0.5 / (0.68 0.62 21) = 0.0565.
  struct Case {
    const char* name;
    float eye;
    std::string face;
  };
  const Case cases[] = {
      {"shut", 0, "fsss"},
      {"just below the threshold", 0.056f, "fsss"},
      {"just above", 0.057f, "fFFfAAssss"},
      {"open", 1, "fFFfAAssss"},
      {"below 0", -2, "fsss"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::Shadow s = make_shadow(ShadowKind::AbyssEye);
    s.blobs.clear();
    s.eye = c.eye;
    Canvas canvas = recording_canvas();
    draw(canvas, s, 0.5f);
    EXPECT_EQ(summary(canvas), "AF" "fffffffff" + c.face);
  }
  // Above 1 draws as 1.
  Canvas one = recording_canvas();
  Canvas more = recording_canvas();
  game::Shadow s = make_shadow(ShadowKind::AbyssEye);
  s.eye = 1;
  draw(one, s, 0.5f);
  s.eye = 4;
  draw(more, s, 0.5f);
  EXPECT_TRUE(render::testing::same_frame(one, more));
}

TEST(ShadowFaceTest, FacesTurnWithTheHeadingButTheLensDoesNot) {
  // The Hungerer's sockets follow the heading; turned to +y they sit on
  // either side in x. The Abyss Eye's lens keeps its scene axes.
  game::Shadow h = make_shadow(ShadowKind::Hungerer);
  h.blobs.clear();
  h.heading = {0, 1};
  Canvas canvas = recording_canvas();
  draw(canvas, h, 0.5f);
  ASSERT_EQ(summary(canvas), "AF" "fffff" "fafa" "fs");
  const float r = 15;
  expect_position(vertex_box(canvas, 7).centre(), {200 + 0.25f * r, 200 + 0.25f * r}, 0.05f);
  expect_position(vertex_box(canvas, 9).centre(), {200 - 0.25f * r, 200 + 0.25f * r}, 0.05f);

  game::Shadow e = make_shadow(ShadowKind::AbyssEye);
  e.blobs.clear();
  e.heading = {0, 1};
  Canvas eye_canvas = recording_canvas();
  draw(eye_canvas, e, 0.5f);
  // The lens (command 12) spans 2 E = 1.24 r along x.
  EXPECT_NEAR(vertex_box(eye_canvas, 12).half_width(), 0.62f * 21 + 0.5f, 1.0f);
}

TEST(ShadowPortraitTest, StagedBodyFitAndState) {
  // The Abyss Eye opens fully at the sine's top and half-closes at its foot.
  EXPECT_FLOAT_EQ(staged(ShadowKind::AbyssEye, 1 / (4 * 0.12f)).eye, 1);
  EXPECT_FLOAT_EQ(staged(ShadowKind::AbyssEye, 3 / (4 * 0.12f)).eye, 0.5f);
  for (ShadowKind kind : game::kAllShadowKinds) {
    SCOPED_TRACE(game::shadow_kind_name(kind));
    const game::Shadow s = staged(kind, 1.25f);
    EXPECT_EQ(s.id, 0u);
    EXPECT_EQ(s.position, (game::Point{0, 0}));
    EXPECT_FALSE(s.dashing());
    EXPECT_EQ(s.flash, 0);
    EXPECT_EQ(s.swallowed, 0u);
    EXPECT_GE(s.eye, 0.5f);
    EXPECT_LE(s.eye, 1.0f);
    EXPECT_EQ(s, staged(kind, 1.25f));
  }
  // Kinds 1 and 2 share a generator start, yet their bodies differ.
  EXPECT_NE(staged(ShadowKind::Lurker, 0).blobs, staged(ShadowKind::EelOfDusk, 0).blobs);

  // The aura (command 0) is 1.9 times the body radius size / F, at the centre.
  struct Case {
    ShadowKind kind;
    float factor;
  };
  for (const Case& c : {Case{ShadowKind::Lurker, 3.9f}, Case{ShadowKind::EelOfDusk, 5.4f},
                        Case{ShadowKind::AbyssEye, 3.6f}}) {
    SCOPED_TRACE(game::shadow_kind_name(c.kind));
    EXPECT_FLOAT_EQ(fitting_factor(c.kind), c.factor);
    Canvas canvas = recording_canvas();
    canvas.translate(10, 20);
    canvas.set_global_alpha(0.7f);
    const vellumine::State before = canvas.state();
    portrait(canvas, c.kind, {150, 160}, 100, 2.5f);
    EXPECT_EQ(canvas.state(), before);
    EXPECT_EQ(canvas.save_depth(), 1u);
    const render::testing::VertexBox aura = vertex_box(canvas, 0);
    EXPECT_NEAR(aura.half_width(), 1.9f * 100 / c.factor + 0.5f, 0.6f);
    expect_position(aura.centre(), {160, 180}, 0.05f);
    // No wake, no flash, no rays.
    EXPECT_EQ(summary(canvas).find('S'), std::string::npos);
    // The same kind and time record the same commands.
    Canvas again = recording_canvas();
    again.translate(10, 20);
    again.set_global_alpha(0.7f);
    portrait(again, c.kind, {150, 160}, 100, 2.5f);
    EXPECT_TRUE(render::testing::same_frame(canvas, again));
  }
}

}  // namespace
}  // namespace render::shadow
