/*
 * Checks the way from a fish record to recorded drawing commands, stage by stage. Tables of
 * records go through FishLook::of and Pose::of, while hand-set looks go through Body and
 * part_counts. The drawing tests pass look, pose and time to draw, or a form to form_portrait, on
 * a recording canvas and compare the layers as a string of letters. The last tests cover canvas
 * state, mirrored fish and repeatable frames.
 */
#include "render/fish.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/fish.hpp"
#include "render/testing/expect.hpp"
#include "render/testing/recorded.hpp"
#include "vellumine/canvas.hpp"

namespace render::fish {
namespace {

using light::Tint;
using render::testing::expect_tint;
using render::testing::recording_canvas;
using render::testing::summary;
using vellumine::Canvas;
using vellumine::path::PackedVerb;

// Lets a table row name one level, as in {.jaw = 0.6f}, with the others at 0. Designated
// initializers must follow the member order.
struct Levels {
  float armor = 0, fins = 0, spines = 0, glow = 0, jaw = 0;
};

// The point (200, 200) is what PoseTest expects back and what the mirroring test subtracts from x.
// Levels enter the record by position, so a changed order here would swap traits in the tables
// below.
game::Fish make_fish(float size, Levels levels = {}) {
  game::Fish f;
  f.id = 3;
  f.position = {200, 200};
  f.size = size;
  f.adaptations.levels = {levels.armor, levels.fins, levels.spines, levels.glow, levels.jaw};
  return f;
}

TEST(FishLookTest, GrowthWeightsAtTheirThresholds) {
  struct Case {
    const char* name;
    float size, jaw;
    float fry, adult, leviathan;
  };
  const Case cases[] = {
      {"newborn", 0, 0, 1, 0, 0},
      {"size 0.8", 0.8f, 0, 1, 0, 0},
      {"halfway to size 2", 1.4f, 0, 0.5f, 0, 0},
      {"size 2", 2, 0, 0, 0, 0},
      {"size 9.5", 9.5f, 0, 0, 0, 0},
      {"halfway to size 11", 10.25f, 0, 0, 0.5f, 0},
      {"size 10.9 with jaw 1", 10.9f, 1, 0, 0.98725926f, 0},
      {"size 11 with jaw 0.91", 11, 0.91f, 0, 1, 1},
      {"size 11 with jaw 0.9", 11, 0.9f, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FishLook look = FishLook::of(make_fish(c.size, {.jaw = c.jaw}));
    EXPECT_NEAR(look.fry, c.fry, 1e-6f);
    EXPECT_NEAR(look.adult, c.adult, 1e-5f);
    // Compared exactly, as leviathan is a switch in these rows. It needs both conditions: size
    // 10.9 fails with jaw 1, and size 11 fails with jaw 0.9.
    EXPECT_EQ(look.leviathan, c.leviathan);
  }
}

// Jaw weight fits a smoothstep from 0.38 to 0.5: at 0.44, t = 0.06 / 0.12 = 0.5, which gives 0.5.
// The form traits are 0 or 1 here and take a pair of high levels, except glider, which takes high
// fins and a large size.
TEST(FishLookTest, TraitsFromTheReachedForms) {
  struct Case {
    const char* name;
    float size;
    Levels levels;
    float jaw_weight, angler, lancer, ram, glider;
  };
  const Case cases[] = {
      {"plain", 6, {}, 0, 0, 0, 0, 0},
      {"jaw 0.38: no jaw yet", 6, {.jaw = 0.38f}, 0, 0, 0, 0, 0},
      {"jaw 0.44: half a jaw", 6, {.jaw = 0.44f}, 0.5f, 0, 0, 0, 0},
      {"angler: glimmer and hunter", 6, {.glow = 0.4f, .jaw = 0.6f}, 1, 1, 0, 0, 0},
      {"lancer: hunter and dart", 6, {.fins = 0.8f, .jaw = 0.6f}, 1, 0, 1, 0, 0},
      {"ram: dart and ironscale", 6, {.armor = 0.8f, .fins = 0.8f}, 0, 0, 0, 1, 0},
      {"glider needs the last stage", 6, {.fins = 0.95f}, 0, 0, 0, 0, 0},
      {"glider", 12, {.fins = 0.95f}, 0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FishLook look = FishLook::of(make_fish(c.size, c.levels));
    EXPECT_NEAR(look.jaw_weight, c.jaw_weight, 1e-6f);
    EXPECT_EQ(look.angler, c.angler);
    EXPECT_EQ(look.lancer, c.lancer);
    EXPECT_EQ(look.ram, c.ram);
    EXPECT_EQ(look.glider, c.glider);
    EXPECT_EQ(look.armor, c.levels.armor);
    EXPECT_EQ(look.spines, c.levels.spines);
  }
}

TEST(FishLookTest, SwimIsTheShareOfTopSpeed) {
  struct Case {
    const char* name;
    Levels levels;
    game::Vector velocity;
    float expected;
  };
  // Swim is the length of the velocity over the fish's own top speed, held to 1, so direction does
  // not count. The lancer's 142 is 70 + 0.8 * 90, between the plain 70 and the full-fin 160. Then
  // 142 * 1.1 * 1.15 = 179.63, and half of that is 89.815.
  const Case cases[] = {
      {"at rest", {}, {0, 0}, 0},
      {"plain, top speed 70", {}, {35, 0}, 0.5f},
      {"above top speed", {}, {-300, 40}, 1},
      {"dart: 160 x 1.1", {.fins = 1}, {88, 0}, 0.5f},
      {"ironscale: 70 x 0.75", {.armor = 1}, {0, -26.25f}, 0.5f},
      {"ram ignores its armour: 160 x 1.1", {.armor = 1, .fins = 1}, {0, 88}, 0.5f},
      {"lancer: 142 x 1.1 x 1.15", {.fins = 0.8f, .jaw = 0.6f}, {89.815f, 0}, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::Fish f = make_fish(6, c.levels);
    f.velocity = c.velocity;
    EXPECT_NEAR(FishLook::of(f).swim, c.expected, 1e-6f);
  }
}

TEST(FishLookTest, RecordFieldsPhaseAndHunting) {
  game::Fish f = make_fish(6);
  f.hunger = 0.4f;
  f.struck = 0.75f;
  f.flash = 0.25f;
  f.phase = 0.5f;
  f.id = 0;
  f.intent.kind = game::IntentKind::Hunt;
  FishLook look = FishLook::of(f);
  EXPECT_EQ(look.hunger, 0.4f);
  EXPECT_EQ(look.hurt_flash, 0.75f);
  EXPECT_EQ(look.fed_flash, 0.25f);
  // The look's phase is the record's plus 20 * unit_hash(id), which puts fish with different
  // hashes out of step. Id 0 gives 0.5 + 20 * 7684 / 65536 = 2.845.
  EXPECT_FLOAT_EQ(look.phase, 0.5f + 20 * 0.11724853515625f);
  EXPECT_TRUE(look.hunting);
  f.id = 7;
  f.intent.kind = game::IntentKind::SeekPellet;
  look = FishLook::of(f);
  EXPECT_FLOAT_EQ(look.phase, 0.5f + 20 * 0.5199127197265625f);
  EXPECT_FALSE(look.hunting);
}

// Hungry fits a smoothstep of hunger from 0.5 to 0.95; midway, t = 0.225 / 0.45 = 0.5. The looks
// are built directly, so a row shows the effect of a single field. Glow 1, for instance, moves red
// 0.75 of the way from 1 to 0.5, giving 0.625.
TEST(FishLookTest, HungryAndBaseTint) {
  struct Case {
    const char* name;
    FishLook look;
    float hungry;
    Tint tint;
  };
  const Case cases[] = {
      {"plain", {}, 0, {1, 0.62f, 0.26f}},
      {"half hungry shows nothing", {.hunger = 0.5f}, 0, {1, 0.62f, 0.26f}},
      {"glowing: 0.75 toward pale cyan", {.glow = 1}, 0, {0.625f, 0.8675f, 0.815f}},
      {"jawed: 0.85 toward violet", {.jaw_weight = 1}, 0, {0.541f, 0.28f, 0.634f}},
      {"armoured: steel, then darkened", {.armor = 1}, 0, {0.507f, 0.4335f, 0.375f}},
      {"leviathan: pale bone", {.leviathan = 1}, 0, {0.86f, 0.85f, 0.78f}},
      {"starving: grey-green, desaturated", {.hunger = 1}, 1, {0.6953425f, 0.6576425f, 0.5282925f}},
      {"at 0.95 fully hungry", {.hunger = 0.95f}, 1, {0.6953425f, 0.6576425f, 0.5282925f}},
      {"midway", {.hunger = 0.725f}, 0.5f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.look.hungry(), c.hungry, 1e-6f);
    // The midway row has no expected tint, and its value 0.5 is the mark that skips the check. A
    // new row with that value would be skipped too.
    if (c.hungry != 0.5f) expect_tint(c.look.base_tint(), c.tint);
  }
}

// A positive angle turns the nose down for a fish facing right. Facing left flips the sign, as the
// two starving rows show with 0.3 and -0.3.
TEST(PoseTest, HeadingLengthAndTurn) {
  struct Case {
    const char* name;
    game::Vector velocity;
    float facing, hunger, size, jaw;
    float angle, length, facing_scale;
  };
  // With no sideways speed the angle fits atan(vy / 25): 10 gives 0.3805, and 12.1 gives 0.4507,
  // cut to 0.45. Length fits 9 + 1.9 * size + 6 * jaw, with size held to 16. Facing scale fits 0.3
  // + 0.7 * smoothstep(-12, 4, vx * facing), times facing: at rest t = 0.75, the curve gives
  // 0.84375 and the scale 0.890625.
  const Case cases[] = {
      {"at rest", {0, 0}, 1, 0, 5, 0.5f, 0, 21.5f, 0.890625f},
      {"sinking slowly", {0, 10}, 1, 0, 5, 0, 0.38050638f, 18.5f, 0.890625f},
      {"straight down: clamped", {0, 12.1f}, 1, 0, 5, 0, 0.45f, 18.5f, 0.890625f},
      {"braking: half turned", {-4, 0}, 1, 0, 5, 0, 0, 18.5f, 0.65f},
      {"rising fast, facing left", {-30, -100}, -1, 0, 5, 0, 0.45f, 18.5f, -1},
      {"starving hangs nose-down", {40, 0}, 1, 1, 5, 0, 0.3f, 18.5f, 1},
      {"starving, facing left", {-40, 0}, -1, 1, 5, 0, -0.3f, 18.5f, -1},
      {"drifting backward: squeezed", {-12, 0}, 1, 0, 5, 0, 0, 18.5f, 0.3f},
      {"size beyond 16 counts 16", {4, 0}, 1, 0, 20, 0, 0, 39.4f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::Fish f = make_fish(c.size, {.jaw = c.jaw});
    f.velocity = c.velocity;
    f.facing = c.facing;
    f.hunger = c.hunger;
    const Pose pose = Pose::of(f);
    EXPECT_EQ(pose.pos, (vellumine::Position{200, 200}));
    EXPECT_NEAR(pose.angle, c.angle, 1e-6f);
    EXPECT_NEAR(pose.length, c.length, 1e-5f);
    EXPECT_NEAR(pose.facing_scale, c.facing_scale, 1e-6f);
  }
}

TEST(BodyTest, ProportionsAccentAndSwing) {
  constexpr Tint kWarm{1, 0.62f, 0.26f};
  struct Case {
    const char* name;
    FishLook look;
    float height, head_height, swing;
    Tint accent;
  };
  // sin(7 phase) = 1 at phase pi / 14; amplitude 0.12 + 0.3 swim.
  const float peak = 3.14159265f / 14;
  const Case cases[] = {
      {"hatchling", {.fry = 1}, 0.71f, 0.781f, 0, {1, 0.81f, 0.63f}},
      {"adult", {.adult = 1}, 0.55f, 0.55f, 0, {1, 0.81f, 0.63f}},
      {"jawed: heavy head, pink accent",
       {.jaw = 1, .jaw_weight = 1},
       0.55f,
       0.715f,
       0,
       {1, 0.593f, 0.833f}},
      {"leviathan: no pink",
       {.jaw = 1, .jaw_weight = 1, .leviathan = 1},
       0.43f,
       0.559f,
       0,
       {0.75f, 0.88f, 0.815f}},
      {"armoured and finned", {.armor = 1, .fins = 1}, 0.57f, 0.57f, 0, {1, 0.81f, 0.63f}},
      {"at the top of the stroke",
       {.phase = peak, .swim = 1},
       0.55f,
       0.55f,
       0.42f,
       {1, 0.81f, 0.63f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Body body = Body::make(c.look, kWarm);
    EXPECT_NEAR(body.height, c.height, 1e-6f);
    EXPECT_NEAR(body.head_height, c.head_height, 1e-6f);
    EXPECT_NEAR(body.swing, c.swing, 1e-6f);
    expect_tint(body.accent, c.accent);
    expect_tint(body.tint, kWarm);
  }
}

// The top edge fits a half ellipse centred at x = 0.08 with half-length 0.92, negative y being up.
// At 0.54, u = 0.46 / 0.92 = 0.5 and the factor is sqrt(1 - 0.25) = 0.866. In front of the centre
// the head height applies, elsewhere the body height. The look sets jaw without jaw_weight and
// still gets the 0.715 head.
TEST(BodyTest, TopEdgeAndBend) {
  const FishLook look{.jaw = 1, .phase = 3.14159265f / 14};
  const Body body = Body::make(look, {1, 0.62f, 0.26f});
  ASSERT_NEAR(body.swing, 0.12f, 1e-6f);
  struct Case {
    const char* name;
    float x;
    float top, bend;
  };
  // Bend is 0.35 * swing * (0.2 - x)^2 behind x = 0.2, and 0 in front. The row at -0.9 lies
  // outside the ellipse, where the edge has to be held at 0 instead of taking the root of a
  // negative number; the bend keeps growing there.
  const Case cases[] = {
      {"the peak uses the body height", 0.08f, -0.96f * 0.55f, 0.35f * 0.12f * 0.12f * 0.12f},
      {"in front of the peak, the head height", 0.54f, -0.96f * 0.715f * 0.8660254f, 0},
      {"behind it", -0.38f, -0.96f * 0.55f * 0.8660254f, 0.35f * 0.12f * 0.58f * 0.58f},
      {"snout", 1, 0, 0},
      {"beyond the tail root", -0.9f, 0, 0.35f * 0.12f * 1.1f * 1.1f},
      {"the bend starts at 0.2", 0.2f, -0.96f * 0.715f * std::sqrt(1 - 0.01701323f), 0},
      {"tail root", -0.82f, -0.96f * 0.55f * std::sqrt(1 - 0.95699432f), 0.0436968f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(body.top_edge(c.x), c.top, 2e-6f);
    EXPECT_NEAR(body.bend(c.x), c.bend, 1e-7f);
  }
}

TEST(BodyTest, OutlineBendsOnlyBehindTheMiddle) {
  const FishLook still{};
  const FishLook swinging{.phase = 3.14159265f / 14};
  const Body a = Body::make(still, {1, 0.62f, 0.26f});
  const Body b = Body::make(swinging, {1, 0.62f, 0.26f});
  const vellumine::Path pa = a.outline();
  const vellumine::Path pb = b.outline();
  // A move or a line stores one point, a curve three and a close none: 1 + 3 + 3 + 1 + 3 + 3 = 14.
  // So point 6 ends the second curve and point 7 ends the line across the tail root. Other verbs
  // would shift the indices below.
  const std::vector<PackedVerb> verbs{
      PackedVerb::MoveTo,   PackedVerb::BezierTo, PackedVerb::BezierTo, PackedVerb::LineTo,
      PackedVerb::BezierTo, PackedVerb::BezierTo, PackedVerb::Close};
  EXPECT_EQ(std::vector<PackedVerb>(pa.verbs().begin(), pa.verbs().end()), verbs);
  ASSERT_EQ(pa.coords().size(), 14u);
  ASSERT_EQ(pb.coords().size(), 14u);
  // Snout, tail root (top, then bottom).
  EXPECT_EQ(pa.coords()[0], (vellumine::Position{1, 0.04f}));
  EXPECT_NEAR(pa.coords()[6].y, -0.2f * 0.55f, 1e-6f);
  EXPECT_NEAR(pa.coords()[7].y, 0.2f * 0.55f, 1e-6f);
  // Both root points move by the same 0.0437, so the root keeps its thickness of 0.4 * 0.55 = 0.22
  // while it swings.
  const float root_bend = 0.35f * 0.12f * 1.02f * 1.02f;
  EXPECT_NEAR(pb.coords()[6].y, -0.2f * 0.55f + root_bend, 1e-6f);
  EXPECT_NEAR(pb.coords()[7].y, 0.2f * 0.55f + root_bend, 1e-6f);
  // Throat and chin (x >= 0.2) do not move.
  for (std::size_t i : {0u, 1u, 11u, 12u, 13u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pa.coords()[i], pb.coords()[i]);
  }
}

// The expected lists read spines, belly spikes, armour columns, scales, spots, teeth. A plain fish
// has counts above 0 too: whether spines or spots are drawn is a separate threshold, tested in the
// drawing table.
TEST(BodyTest, PartCounts) {
  struct Case {
    const char* name;
    FishLook look;
    PartCounts expected;
  };
  // The counts fit 3 + round(6 * spines), 2 + round(3 * armor) columns, 3 + round(5 * glow) and 3
  // + round(2 * jaw). Spines 0.45 gives 3 + round(2.7) = 6. Scales fit columns of three and two in
  // turn, so 4 columns hold 10 and 5 hold 13. NaN has to become 0 before it is converted, as no
  // integer stands for it.
  const Case cases[] = {
      {"nothing", {}, {3, 0, 2, 5, 3, 3}},
      {"spines 0.06: round(0.36) = 0", {.spines = 0.06f}, {3, 0, 2, 5, 3, 3}},
      {"spines 0.45: six, no belly spikes", {.spines = 0.45f}, {6, 0, 2, 5, 3, 3}},
      {"spines 0.46: belly spikes", {.spines = 0.46f}, {6, 3, 2, 5, 3, 3}},
      {"spines 1", {.spines = 1}, {9, 3, 2, 5, 3, 3}},
      {"armor 0.5: round(1.5) = 2, four columns", {.armor = 0.5f}, {3, 0, 4, 10, 3, 3}},
      {"armor 1", {.armor = 1}, {3, 0, 5, 13, 3, 3}},
      {"glow 0.7: round(3.5) = 4", {.glow = 0.7f}, {3, 0, 2, 5, 7, 3}},
      {"glow 1", {.glow = 1}, {3, 0, 2, 5, 8, 3}},
      {"jaw 0.7: round(1.4) = 1", {.jaw = 0.7f}, {3, 0, 2, 5, 3, 4}},
      {"jaw 1", {.jaw = 1}, {3, 0, 2, 5, 3, 5}},
      {"negative levels count 0",
       {.armor = -1, .spines = -1, .glow = -1, .jaw = -1},
       {3, 0, 2, 5, 3, 3}},
      {"NaN counts 0", {.glow = std::nanf("")}, {3, 0, 2, 5, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PartCounts n = part_counts(c.look);
    EXPECT_EQ(n.spines, c.expected.spines);
    EXPECT_EQ(n.belly_spikes, c.expected.belly_spikes);
    EXPECT_EQ(n.armour_columns, c.expected.armour_columns);
    EXPECT_EQ(n.scales, c.expected.scales);
    EXPECT_EQ(n.spots, c.expected.spots);
    EXPECT_EQ(n.teeth, c.expected.teeth);
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Letters (render/testing/recorded.hpp): A glow, F gradient fill, f fill,
// s stroke, a additive fill; a sparkle is "aA". The layers of a half-grown
// plain fish: halo A, tail Fssss, dorsal fin fs, body Ffss (fill, sheen,
// gill line, outline), closed mouth s, eye fffs, pectoral fin fs.
TEST(FishDrawTest, ReferenceFishDrawTheirLayers) {
  struct Case {
    const char* name;
    game::Fish fish;
    std::string expected;
  };
  // Edits a copy of the fish and returns it, so that a changed fish fits into a table row as one
  // expression.
  const auto with = [](game::Fish f, auto change) {
    change(f);
    return f;
  };
  // Threshold rows come in pairs that differ in one group of layers: struck 0.01 adds nothing
  // while 0.011 adds the final f, and hunger 0.999 lacks the extra leading A that hunger 1 has.
  const Case cases[] = {
      // Backbone line (s) after the body; no belly fin.
      {"hatchling", make_fish(0.5f), "AFssssfsFfssssfffsfs"},
      // Belly fin (f) before the body; crest: three sparkles and a glow.
      {"plain adult", make_fish(12), "AFssssfsfFfsssfffsfsaAaAaAA"},
      // Open mouth and teeth (ffs), glowing eye (fAfs), lid (fs), whiskers,
      // scars and barnacles (sssf).
      {"leviathan", make_fish(12, {.jaw = 1}), "AFssssfsfFfssffsfAfsfsfssssfaAaAaAA"},
      {"half grown", make_fish(6), "AFssssfsFfsssfffsfs"},
      // Red flash (f), then the fed flash (additive body and glow).
      {"hurt and fed", with(make_fish(6), [](game::Fish& f) { f.struck = 1, f.flash = 1; }),
       "AFssssfsFfsssfffsfsfaA"},
      {"hurt flash at 0.01: none", with(make_fish(6), [](game::Fish& f) { f.struck = 0.01f; }),
       "AFssssfsFfsssfffsfs"},
      {"hurt flash at 0.011", with(make_fish(6), [](game::Fish& f) { f.struck = 0.011f; }),
       "AFssssfsFfsssfffsfsf"},
      // Starvation pulse (A), gasping mouth (f), lid and brow (fs).
      {"starving", with(make_fish(6), [](game::Fish& f) { f.hunger = 1; }),
       "AAFssssfsFfssffffsfsfs"},
      {"hunger 0.999: no pulse", with(make_fish(6), [](game::Fish& f) { f.hunger = 0.999f; }),
       "AFssssfsFfssffffsfsfs"},
      {"spines 0.05: none", make_fish(6, {.spines = 0.05f}), "AFssssfsFfsssfffsfs"},
      {"spines 0.06", make_fish(6, {.spines = 0.06f}), "AFssssfsfsFfsssfffsfs"},
      {"glow 0.04: no spots", make_fish(6, {.glow = 0.04f}), "AFssssfsFfsssfffsfs"},
      {"glow 0.7: seven spots and a lure", make_fish(6, {.glow = 0.7f}),
       "AFssssfsFfss" + repeat("AAa", 7) + "sfffsfssAAa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = recording_canvas();
    draw(canvas, FishLook::of(c.fish), Pose::of(c.fish), 0.3f);
    EXPECT_EQ(summary(canvas), c.expected);
  }
}

TEST(FishDrawTest, PortraitsDrawTheirFormsLayers) {
  const std::string plain_head = "sfffs";       // closed mouth, eye
  const std::string jawed_head = "ffsffAfsfs";  // open mouth, predator eye, lid
  const std::string lure = "sAAa";
  struct Case {
    game::Form form;
    std::string expected;
  };
  // Eight spots for LanternFish is the part_counts result for glow 1. Glimmer and Angler both have
  // five, yet the lure comes with Angler alone of the two, so it does not follow from the spot
  // count.
  const Case cases[] = {
      {game::Form::Grazer, "AFssssfsFfss" + plain_head + "fs"},
      {game::Form::Hunter, "AFssssfsFfss" + jawed_head + "fs"},
      {game::Form::Leviathan, "AFssssfsfFfssffsfAfsfsfssssfaAaAaAA"},
      {game::Form::LanternFish, "AFssssfsFfss" + repeat("AAa", 8) + plain_head + "fs" + lure},
      // Scales and head plate (sf) after the outline.
      {game::Form::Ironscale, "AFssssfsFfsssf" + plain_head + "fs"},
      {game::Form::Dart, "AFssssfsfFfss" + plain_head + "fs"},
      {game::Form::UrchinFish, "AFssssfsfsFfsssf" + plain_head + "fs"},
      {game::Form::Glimmer, "AFssssfsFfss" + repeat("AAa", 5) + plain_head + "fs"},
      {game::Form::Glider, "AFssssfsfFfss" + plain_head + "fsaAaAaAA"},
      {game::Form::Angler, "AFssssfsFfss" + repeat("AAa", 5) + jawed_head + "fs" + lure},
      // The spear (fs) before the mouth.
      {game::Form::Lancer, "AFssssfsfFfssfs" + jawed_head + "fs"},
      // Scales, head plate and horn (sff).
      {game::Form::Ram, "AFssssfsfFfsssff" + plain_head + "fs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(game::form_name(c.form));
    Canvas canvas = recording_canvas();
    form_portrait(canvas, c.form, {200, 200}, 150, 0.3f);
    EXPECT_EQ(summary(canvas), c.expected);
  }
}

// Drawing must hand the canvas back as it was, or whatever is drawn next would be moved, faded or
// clipped. Transform, alpha and scissor are set to unusual values first, so a reset to defaults
// fails here as well as a leaked change.
TEST(FishDrawTest, CanvasStateIsUnchanged) {
  Canvas canvas = recording_canvas();
  canvas.translate(30, 40);
  canvas.scale(1.5f, 1.25f);
  canvas.rotate(0.2f);
  canvas.set_global_alpha(0.8f);
  canvas.intersect_scissor(-50, -50, 300, 300);
  const vellumine::State before = canvas.state();
  game::Fish f = make_fish(12, {.glow = 0.9f, .jaw = 1});
  f.struck = 1;
  f.flash = 1;
  draw(canvas, FishLook::of(f), Pose::of(f), 1.5f);
  EXPECT_EQ(canvas.state(), before);
  // An unmatched save can leave the current state looking right, so the depth is checked
  // separately.
  EXPECT_EQ(canvas.save_depth(), 1u);
  for (game::Form form : game::kAllForms) {
    SCOPED_TRACE(game::form_name(form));
    form_portrait(canvas, form, {100, 100}, 80, 2.5f);
    EXPECT_EQ(canvas.state(), before);
    EXPECT_EQ(canvas.save_depth(), 1u);
  }
}

// The mean x of a command's vertices, in canvas pixels.
float mean_x(const Canvas& canvas, std::size_t index) {
  const vellumine::Command& command = canvas.commands()[index];
  const auto drawables = canvas.frame().drawables_of(command);
  float sum = 0;
  std::size_t n = 0;
  for (const vellumine::Drawable& d : drawables) {
    for (const auto& range : {d.fill_range, d.stroke_range}) {
      if (!range) continue;
      for (std::uint32_t i = 0; i < range->count; ++i) {
        sum += canvas.vertices()[range->first + i].x;
        ++n;
      }
    }
  }
  return sum / static_cast<float>(n);
}

// Multiplying the offset from 200 by facing turns it into a distance toward the front, so one set
// of limits serves both directions. Facing -1 with an eye at x = 196 gives -4 * -1 = 4, above 3.
TEST(FishDrawTest, MirroredFishKeepTheirFaceAtTheFront) {
  // A hatchling: the eye's ball is command 14, after the closed mouth (13).
  for (float facing : {1.0f, -1.0f}) {
    SCOPED_TRACE(facing);
    game::Fish f = make_fish(0.5f);
    f.facing = facing;
    // Swimming the way it faces at 40 keeps facing_scale at 1 or -1; at rest 0.89 would shrink the
    // distances measured below.
    f.velocity = {40 * facing, 0};
    Canvas canvas = recording_canvas();
    draw(canvas, FishLook::of(f), Pose::of(f), 0);
    // A mismatch must end the test here, as indices 1, 13 and 14 stand for tail, mouth and eye in
    // this layer order.
    ASSERT_EQ(summary(canvas), "AFssssfsFfssssfffsfs");
    // One body unit is about 8.5 pixels: eye at 0.52, mouth at 0.9, tail behind -0.82.
    EXPECT_GT((mean_x(canvas, 14) - 200) * facing, 3.0f);
    EXPECT_GT((mean_x(canvas, 13) - 200) * facing, 6.0f);
    EXPECT_LT((mean_x(canvas, 1) - 200) * facing, -6.0f);
  }
}

// A counter, clock or random source that fed into the drawing could make the second canvas differ
// from the first.
TEST(FishDrawTest, SameRecordsSameCommands) {
  Canvas a = recording_canvas();
  Canvas b = recording_canvas();
  for (Canvas* canvas : {&a, &b}) {
    for (float size : {0.5f, 6.0f, 12.0f}) {
      game::Fish f = make_fish(size, {.armor = 0.6f, .spines = 0.7f, .glow = 0.8f, .jaw = 0.95f});
      f.velocity = {-30, 12};
      f.facing = -1;
      f.phase = 4.2f;
      draw(*canvas, FishLook::of(f), Pose::of(f), 7.25f);
    }
    for (game::Form form : game::kAllForms) form_portrait(*canvas, form, {100, 300}, 90, 7.25f);
  }
  // Two empty frames would compare equal too.
  EXPECT_FALSE(a.commands().empty());
  EXPECT_TRUE(render::testing::same_frame(a, b));
}

}  // namespace
}  // namespace render::fish
