// The overlay's looks (lanterns, jar, depth marker, warning, panel, pointer),
// its texts, and its drawing on the recording renderer.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/hud.hpp"
#include "ui/hud_passes.hpp"
#include "ui/testing/recording_canvas.hpp"

namespace ui::hud {
namespace {

using game::Dive;
using testing::alpha_byte;
using testing::params_of;
using testing::record;
using testing::RecordingCanvas;

Dive make_dive(std::uint32_t light) {
  Dive dive(7, 0, {}, 0);
  dive.light = light;
  return dive;
}

Hud sized_hud() {
  Hud hud;
  hud.hover.assign(10, 0);
  hud.bought.assign(10, 0);
  hud.denied.assign(10, 0);
  return hud;
}

TEST(Lantern, LooksByState) {
  struct Case {
    const char* name;
    std::size_t index;
    std::uint32_t light;
    float hover, bought, denied, t;
    float alpha;
    std::string label;
    std::optional<float> halo;
    float halo_alpha;
    Position centre;
  };
  // Lantern 4 (Elixir of Jaw, not offered): anchor 775 x 4 / 9 - 465 =
  // -120.5556; sway 0.025 sin 3.6 = -0.011063, 64 sin of it = -0.7080.
  // Lantern 1 (Richer Light, maxed below): sway 0.025 sin 0.9 = 0.019583.
  // The refusal at t = π/120: sin 60t = 1, sway 0.025 sin(1.1t) = 0.00071986.
  const Case cases[] = {
      {"not offered", 4, 5000, 0, 0, 0, 0, 0.15f, "?", std::nullopt, 0, {-121.2636f, -296.0039f}},
      {"too dear", 0, 50, 0, 0, 0, 0, 0.35f, "100", std::nullopt, 0, {-465, -296}},
      {"affordable, mid pulse", 0, 100, 0, 0, 0, 0, 0.925f, "100", 60, 0.18f, {-465, -296}},
      {"affordable, top of the pulse",
       0,
       100,
       0,
       0,
       0,
       0.5f,
       1.0f,
       "100",
       60,
       0.18f,
       {-465 + 64 * std::sin(0.07f * std::sin(0.55f)),
        -360 + 64 * std::cos(0.07f * std::sin(0.55f))}},
      {"just bought, too dear", 0, 50, 0, 1, 0, 0, 0.35f, "100", 105, 0.58f, {-465, -290}},
      {"just refused",
       0,
       50,
       0,
       0,
       1,
       0.02617994f,
       0.35f,
       "100",
       std::nullopt,
       0,
       {-458.9539f, -296}},
      {"hovered", 0, 100, 1, 0, 0, 0, 0.925f, "100", 78, 0.30f, {-465, -286}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Dive dive = make_dive(c.light);
    Hud hud = sized_hud();
    hud.hover[c.index] = c.hover;
    hud.bought[c.index] = c.bought;
    hud.denied[c.index] = c.denied;
    const LanternLook look = lantern_look(hud, dive, c.index, c.t);
    EXPECT_NEAR(look.alpha, c.alpha, 1e-5);
    EXPECT_EQ(look.label, c.label);
    ASSERT_EQ(look.halo.has_value(), c.halo.has_value());
    if (c.halo) {
      EXPECT_NEAR(*look.halo, *c.halo, 1e-4);
      EXPECT_NEAR(look.halo_alpha, c.halo_alpha, 1e-5);
    }
    EXPECT_NEAR(look.centre.x, c.centre.x, 1e-3);
    EXPECT_NEAR(look.centre.y, c.centre.y, 1e-3);
  }
}

TEST(Lantern, MaxedShowsMaxDimlyAndARefusalTintsRed) {
  Dive dive = make_dive(100000);
  dive.richer_light_level = 3;
  Hud hud = sized_hud();
  const LanternLook maxed = lantern_look(hud, dive, 1, 0);
  EXPECT_EQ(maxed.label, "MAX");
  EXPECT_NEAR(maxed.alpha, 0.3f, 1e-6);
  EXPECT_FALSE(maxed.halo);
  // Gold moved 0.7 toward red: (255, 214 - 100.8, 120 - 35) truncated.
  hud.denied[0] = 1;
  EXPECT_EQ(lantern_look(hud, dive, 0, 0).colour, (theme::Glow{255, 113, 85}));
  // The pearl piece is not sold in the trench.
  Dive trench(7, 15, {}, 0);
  trench.light = 1000000;
  EXPECT_EQ(lantern_look(hud, trench, 9, 0).label, "?");
  EXPECT_NEAR(lantern_look(hud, trench, 9, 0).alpha, 0.15f, 1e-6);
}

TEST(Jar, FillAndCapacity) {
  struct Case {
    const char* name;
    std::uint32_t depth;
    float shown;
    float fill;
  };
  // Capacity 1.5 x 1000 at the surface; 1.5 x 72050 = 108075 at depth 15.
  const Case cases[] = {
      {"no light still shows a little", 0, 0, 0.04f},
      {"half", 0, 750, 0.5f},
      {"exactly full", 0, 1500, 1},
      {"overfull", 0, 9000, 1},
      {"the trench", 15, 108075.0f / 2, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive(7, c.depth, {}, 0);
    Hud hud;
    hud.shown_light = c.shown;
    EXPECT_NEAR(jar_fill(hud, dive), c.fill, 1e-6);
  }
  EXPECT_EQ(jar_capacity(15), 108075.0f);
  EXPECT_EQ(jar_capacity(std::numeric_limits<std::uint32_t>::max()), 1.5f * 4294967295.0f);
}

TEST(DepthGauge, MarkerGlidesDuringADescent) {
  struct Case {
    const char* name;
    std::uint32_t depth;
    bool descending;
    float time;
    float marker;
  };
  const Case cases[] = {
      {"at play", 3, false, 2, 3},      {"a quarter in: smoothstep 0.15625", 3, true, 1, 3.15625f},
      {"half way", 3, true, 2, 3.5f},   {"capped at 16", 15, true, 4, 16},
      {"deep below", 40, false, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive(7, c.depth, {}, 0);
    if (c.descending) dive.phase = game::DivePhase::Descending;
    dive.descent_time = c.time;
    EXPECT_NEAR(depth_marker(dive), c.marker, 1e-5);
  }
}

TEST(HudTexts, LevelLinesBandsClocksAndCountdowns) {
  EXPECT_EQ(level_line(0), "I \u00b7 1/3");
  EXPECT_EQ(level_line(4), "II \u00b7 2/3");
  EXPECT_EQ(level_line(14), "V \u00b7 3/3");
  EXPECT_EQ(level_line(15), "depth 16");
  EXPECT_EQ(level_line(std::numeric_limits<std::uint32_t>::max()), "depth 4294967296");
  EXPECT_EQ(band_label(0), "Sunlit Shallows");
  EXPECT_EQ(band_label(14), "Hadal Deep");
  EXPECT_EQ(band_label(15), "The Endless Trench");
  struct Clock {
    std::uint32_t seconds;
    const char* text;
  };
  for (const Clock& c :
       {Clock{0, "0:00"}, Clock{9, "0:09"}, Clock{65, "1:05"}, Clock{600, "10:00"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clock_text(c.seconds), c.text);
  }
  struct Countdown {
    float left;
    const char* text;
  };
  for (const Countdown& c : {Countdown{5, "5"}, Countdown{4.01f, "5"}, Countdown{4, "4"},
                             Countdown{0.3f, "1"}, Countdown{0, "0"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(countdown_text(c.left), c.text);
  }
}

TEST(Warning, CentreIsClampedAndHalved) {
  struct Case {
    const char* name;
    float attack_x, left;
    float x, progress;
  };
  const Case cases[] = {
      {"far right", 500, 5, 150, 0},
      {"far left", -800, 2.5f, -150, 0.5f},
      {"within", 200, 0, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive = make_dive(0);
    dive.attack_warning = c.left;
    dive.attack_centre_x = c.attack_x;
    const auto look = warning_look(dive, 0);  // sin(71 x 0) = 0: no sideways tremble
    ASSERT_TRUE(look);
    EXPECT_NEAR(look->centre.x, c.x, 1e-4);
    EXPECT_NEAR(look->progress, c.progress, 1e-6);
  }
  // Without tremor it stands still at y 205, below the toasts.
  Dive calm = make_dive(0);
  calm.attack_warning = 4.5f;  // 0.5 s in: past the heartbeat's first pulse
  ASSERT_EQ(calm.tremor(), 0);
  EXPECT_NEAR(warning_look(calm, 1.3f)->centre.y, 205, 1e-5);
  EXPECT_FALSE(warning_look(make_dive(0), 0));
}

// The item panel (drawn over the warning) spans y -216 to -124 under every
// lantern; the warning's texts, the countdown above all, stay below it at
// every progress and at the full tremor.
TEST(Warning, StaysClearOfTheItemPanel) {
  constexpr float kPanelBottom = -124 + 0.75f;  // with half its rim
  RecordingCanvas rc = RecordingCanvas::make();
  rc.canvas.translate(640, 360);
  for (const float left : {5.0f, 2.5f, 0.01f}) {
    // The tremor lifts the warning by up to 9 where cos(53 t) = -1.
    for (const float t : {0.0f, 0.0592753f, 0.1778259f, 0.5f}) {
      SCOPED_TRACE(::testing::Message() << "left " << left << ", t " << t);
      Dive dive = make_dive(0);
      dive.attack_warning = left;
      dive.attack_centre_x = 120;
      dive.shake = 1.5f;
      rc.first = rc.canvas.commands().size();
      passes::warning(rc.canvas, rc.fonts, dive, t);
      std::size_t texts = 0;
      for (const auto& command : rc.screen_commands()) {
        if (!testing::is_text(command)) continue;
        ++texts;
        EXPECT_GT(testing::scene_box(rc, command)[1], kPanelBottom + 2);
      }
      EXPECT_GE(texts, 3u);
    }
  }
}

TEST(Panel, CentreClampedToTheScreen) {
  const Dive dive = make_dive(0);
  EXPECT_NEAR(*panel_x(dive, {-465, -296}), -450, 1e-4);
  EXPECT_NEAR(*panel_x(dive, {lantern_x(5, 10), -296}), 775.0f * 5 / 9 - 465, 1e-3);
  EXPECT_NEAR(*panel_x(dive, {310, -296}), 310, 1e-4);
  EXPECT_FALSE(panel_x(dive, {0, 0}));
}

TEST(Pointer, LooksInOrderOfPrecedence) {
  struct Case {
    const char* name;
    bool elixir;
    std::optional<game::ShadowKind> shadow;
    std::uint32_t light;
    float y;
    PointerLook look;
  };
  using K = game::ShadowKind;
  const Case cases[] = {
      {"an elixir wins even over a shadow", true, K::Lurker, 1000, 100, PointerLook::Elixir},
      {"a Hungerer is fed", false, K::Hungerer, 1000, 100, PointerLook::Hungerer},
      {"another shadow gets the crosshair", false, K::Maw, 1000, 100, PointerLook::Crosshair},
      {"open water", false, std::nullopt, 1000, 100, PointerLook::Feeding},
      {"too little light", false, std::nullopt, 4, 100, PointerLook::FeedingDim},
      {"five light is enough", false, std::nullopt, 5, 100, PointerLook::Feeding},
      {"exactly at the water line", false, std::nullopt, 1000, -250, PointerLook::FeedingDim},
      {"just below it", false, std::nullopt, 1000, -249.9f, PointerLook::Feeding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive = make_dive(c.light);
    dive.tank.fish.clear();
    if (c.elixir) dive.pending_elixir = game::Adaptation::Fins;
    if (c.shadow) {
      dive.tank.shadows.push_back(game::Shadow::create(90, *c.shadow, {300, c.y}, dive.tank.rng));
    }
    EXPECT_EQ(pointer_look(dive, {300, c.y}), c.look);
  }
}

TEST(DreadVeil, AbsentAtOrBelowTheThreshold) {
  struct Case {
    const char* name;
    float shake;  // dread = shake / 1.5 without a warning
    std::size_t commands;
  };
  const Case cases[] = {{"calm", 0, 0}, {"dread 0.01", 0.015f, 0}, {"dread 0.02", 0.03f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive = make_dive(0);
    dive.shake = c.shake;
    const auto commands = record([&](RecordingCanvas& rc) { passes::dread(rc.canvas, dive, 0); });
    EXPECT_EQ(commands.size(), c.commands);
  }
}

// With the dive's clock held (under the pause), what the dive's moment sets
// shaking stands still: a refused lantern hangs where it would unrefused
// (its red tint stays), and the dread veil keeps one strength, the mean of
// its tremor flicker, at every App time; with the clock running both move.
TEST(HeldClock, ARefusedLanternAndTheDreadVeilStandStill) {
  const Dive dive = make_dive(50);
  Hud refused = sized_hud();
  refused.denied[2] = 1;
  const Hud calm = sized_hud();
  Dive dreading = make_dive(0);
  dreading.shake = 1.2f;  // dread 0.8, tremor 0.8
  ASSERT_GT(dreading.tremor(), 0.5f);
  const auto dread_paints = [&](float t, DiveClock clock) {
    std::vector<vellumine::renderer::params::Params> out;
    for (const auto& command :
         record([&](RecordingCanvas& rc) { passes::dread(rc.canvas, dreading, t, clock); })) {
      out.push_back(params_of(command));
    }
    return out;
  };
  // Held, the veil's strength is the middle of the flicker's, whose
  // extremes come at sin(40 t) = 1 and -1.
  const std::vector<vellumine::renderer::params::Params> held = dread_paints(0, DiveClock::Held);
  ASSERT_EQ(held.size(), 2u);
  const float pi = std::numbers::pi_v<float>;
  const float strongest = dread_paints(3 * pi / 80, DiveClock::Running)[0].inner_col[3];
  const float weakest = dread_paints(pi / 80, DiveClock::Running)[0].inner_col[3];
  EXPECT_GT(strongest, weakest + 0.02f);
  EXPECT_NEAR(held[0].inner_col[3], (strongest + weakest) / 2, 1.0f / 255);
  for (const float t : {0.013f, 0.04f, 0.2f, 3.7f}) {
    SCOPED_TRACE(t);
    const LanternLook still = lantern_look(refused, dive, 2, t, DiveClock::Held);
    const LanternLook unrefused = lantern_look(calm, dive, 2, t);
    EXPECT_EQ(still.centre.x, unrefused.centre.x);
    EXPECT_EQ(still.centre.y, unrefused.centre.y);
    EXPECT_EQ(still.colour, lantern_look(refused, dive, 2, t).colour);
    EXPECT_NE(lantern_look(refused, dive, 2, t).centre.x, unrefused.centre.x);
    EXPECT_EQ(dread_paints(t, DiveClock::Held), held);
    EXPECT_NE(dread_paints(t, DiveClock::Running), held);
  }
}

TEST(Glyph, StrengthNeverBelowAThirdAndElixirsDifferOnlyInColour) {
  // The pearl's highlight is its last command: pale at 0.35 (89 / 255) for
  // alpha 0, 255 for alpha 1.
  for (const auto& [alpha, byte] : {std::pair{0.0f, 89}, std::pair{1.0f, 255}}) {
    const auto commands = record([&](RecordingCanvas& rc) {
      draw_item_glyph(rc.canvas, ShopItem::PearlPiece, {0, 0}, alpha, 0);
    });
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(alpha_byte(commands.back()), byte);
  }
  const auto flask = [](ShopItem item) {
    return record([&](RecordingCanvas& rc) { draw_item_glyph(rc.canvas, item, {20, 30}, 1, 0); });
  };
  const auto armor = flask(ShopItem::ElixirOfArmor);
  ASSERT_EQ(armor.size(), 3u);
  for (ShopItem other : {ShopItem::ElixirOfFins, ShopItem::ElixirOfSpines, ShopItem::ElixirOfGlow,
                         ShopItem::ElixirOfJaw}) {
    SCOPED_TRACE(static_cast<int>(other));
    const auto commands = flask(other);
    ASSERT_EQ(commands.size(), armor.size());
    EXPECT_NE(params_of(commands[0]).inner_col, params_of(armor[0]).inner_col);
    for (std::size_t i = 1; i < commands.size(); ++i) {
      EXPECT_EQ(params_of(commands[i]), params_of(armor[i]));
    }
  }
  // Fins' flask: (90, 240, 220) at 0.85 -> 216 / 255.
  const auto fins = flask(ShopItem::ElixirOfFins);
  EXPECT_EQ(alpha_byte(fins[0]), 216);
}

TEST(Glyph, AtTimeZeroRaysLieOnTheAxesAndTheStarPointsRight) {
  RecordingCanvas rc = RecordingCanvas::make();
  rc.canvas.translate(640, 360);
  rc.canvas.flush();
  rc.first = rc.canvas.commands().size();
  draw_item_glyph(rc.canvas, ShopItem::RicherLight, {0, 0}, 1, 0);
  // glow, disc, then the rays right, down, left and up: midpoints 12 out.
  const auto commands = rc.screen_commands();
  ASSERT_EQ(commands.size(), 6u);
  const Position mids[] = {{12, 0}, {0, 12}, {-12, 0}, {0, -12}};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const auto b = testing::scene_box(rc, commands[2 + k]);
    EXPECT_NEAR((b[0] + b[2]) / 2, mids[k].x, 1e-3);
    EXPECT_NEAR((b[1] + b[3]) / 2, mids[k].y, 1e-3);
  }
  const auto star_box = [](float t) {
    RecordingCanvas star = RecordingCanvas::make();
    star.canvas.translate(640, 360);
    star.canvas.flush();
    star.first = star.canvas.commands().size();
    draw_item_glyph(star.canvas, ShopItem::BrighterFlare, {0, 0}, 1, t);
    const auto drawn = star.screen_commands();
    EXPECT_EQ(drawn.size(), 1u);
    return testing::scene_box(star, drawn.at(0));
  };
  // Points right, down, left and up: a square box, as wide right as left;
  // turned by 22.5 degrees (0.4 rad/s) no point reaches as far right.
  const auto upright = star_box(0);
  EXPECT_NEAR(upright[2], -upright[0], 1e-3);
  EXPECT_NEAR(upright[2], upright[3], 1e-3);
  EXPECT_NEAR(upright[1], -upright[3], 1e-3);
  EXPECT_LT(star_box(std::numbers::pi_v<float> / 8 / 0.4f)[2], upright[2] - 0.8f);
}

// The scene points of a fill command's own outline (its fill vertices, in
// order), without the fringe.
std::vector<Position> fill_outline(const RecordingCanvas& rc,
                                   const vellumine::renderer::Command& command) {
  std::vector<Position> points;
  for (std::uint32_t d = 0; d < command.drawables.count; ++d) {
    const auto& drawable = rc.canvas.drawables()[command.drawables.first + d];
    if (!drawable.fill_range) continue;
    for (std::uint32_t v = 0; v < drawable.fill_range->count; ++v) {
      const auto& vertex = rc.canvas.vertices()[drawable.fill_range->first + v];
      points.push_back({vertex.x - 640, vertex.y - 360});
    }
  }
  return points;
}

// The distance from a point to a closed polygon's edges, negative inside.
float signed_distance(std::span<const Position> polygon, Position p) {
  float nearest = std::numeric_limits<float>::max();
  bool inside = false;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Position a = polygon[i];
    const Position b = polygon[(i + 1) % polygon.size()];
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length2 = dx * dx + dy * dy;
    const float u =
        length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0f, 1.0f) : 0;
    nearest = std::fmin(nearest, std::hypot(a.x + u * dx - p.x, a.y + u * dy - p.y));
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * dx / dy) inside = !inside;
  }
  return inside ? -nearest : nearest;
}

// From 1,000,000 light up to the largest the dive can hold, the jar's
// amount (and its caption) ends at x 492 and stays clear of the Pearl
// lantern, the last one: its glass, glyph and price, swaying, hovered,
// lowered by a purchase and shaken by a refusal.
TEST(Jar, AmountClearOfThePearlLantern) {
  RecordingCanvas rc = RecordingCanvas::make();
  rc.canvas.translate(640, 360);
  constexpr std::uint32_t kLargest = std::numeric_limits<std::uint32_t>::max();
  for (const std::uint32_t light : {1'000'000u, 99'999'999u, kLargest}) {
    for (const float t : {0.0f, 0.37f, 1.43f, 2.9f}) {
      SCOPED_TRACE(::testing::Message() << "light " << light << ", t " << t);
      Dive dive = make_dive(light);
      Hud hud = sized_hud();
      hud.hover[9] = hud.bought[9] = hud.denied[9] = 1;
      hud.shown_light = static_cast<float>(light);
      hud.jar_flash = 1;
      rc.first = rc.canvas.commands().size();
      passes::lanterns(hud, rc.canvas, rc.fonts, dive, t);
      float pearl_right = -1e9f;
      for (const auto& command : rc.screen_commands()) {
        const auto box = testing::scene_box(rc, command);
        // The last lantern's parts, leaving out its soft halo.
        if ((box[0] + box[2]) / 2 > lantern_x(9, 10) - 43 && box[2] - box[0] < 100) {
          pearl_right = std::fmax(pearl_right, box[2]);
        }
      }
      ASSERT_GT(pearl_right, lantern_x(9, 10));
      rc.first = rc.canvas.commands().size();
      passes::jar(hud, rc.canvas, rc.fonts, dive, t);
      std::size_t texts = 0;
      for (const auto& command : rc.screen_commands()) {
        if (!testing::is_text(command)) continue;
        ++texts;
        const auto box = testing::scene_box(rc, command);
        EXPECT_GT(box[0], pearl_right + 2);
        EXPECT_LT(box[2], 492 + 3);
      }
      EXPECT_GE(texts, 2u * 4);
    }
  }
}

// The pearl gauge's lid (its last shape before the count) stands open above
// the shell: clear of the three sockets (radius 8, ring width 1.2), above
// the shell's rim and the "PEARL n/3" count and below the scene's top edge
// (y -360, with room for its soft edge), whatever the pearls shown and the
// rocking. Nearly closed during a descent it rests on the last ring's
// top, still off the pearls.
TEST(PearlGauge, TheLidOpensClearOfTheSocketsAndTheCount) {
  RecordingCanvas rc = RecordingCanvas::make();
  rc.canvas.translate(640, 360);
  for (const bool descending : {false, true}) {
    for (const float pearls : {0.0f, 1.5f, 3.0f}) {
      for (const float t : {0.0f, 1.9634954f, 5.8904862f}) {
        SCOPED_TRACE(::testing::Message()
                     << "descending " << descending << ", pearls " << pearls << ", t " << t);
        Dive dive = make_dive(0);
        dive.pearl_pieces = 2;
        if (descending) dive.phase = game::DivePhase::Descending;
        Hud hud = sized_hud();
        hud.shown_pearls = pearls;
        rc.first = rc.canvas.commands().size();
        passes::pearl_gauge(hud, rc.canvas, rc.fonts, dive, t);
        const auto commands = rc.screen_commands();
        std::size_t lid = commands.size();
        for (std::size_t i = 0; i < commands.size(); ++i) {
          if (!testing::is_text(commands[i])) lid = i;
        }
        ASSERT_LT(lid, commands.size());
        const std::vector<Position> outline = fill_outline(rc, commands[lid]);
        ASSERT_GE(outline.size(), 8u);
        for (const Position p : outline) {
          EXPECT_LT(p.y, -295.5f) << p.x;
          EXPECT_GT(p.y, -358.0f) << p.x;
        }
        for (int k = 0; k < 3; ++k) {
          EXPECT_GT(signed_distance(outline, {-582.0f + 20 * static_cast<float>(k), -292}),
                    descending ? 7.0f : 8.6f)
              << "socket " << k;
        }
      }
    }
  }
}

TEST(HudRender, KeepsTheCanvasStateAndRepeatsItself) {
  Dive dive = make_dive(1200);
  dive.attack_warning = 2;
  dive.pending_elixir = game::Adaptation::Jaw;
  Hud hud = sized_hud();
  hud.shown_light = 900;
  hud.shown_pearls = 1.4f;
  const auto draw = [&](RecordingCanvas& rc) {
    const std::size_t depth = rc.canvas.save_depth();
    hud.render(rc.canvas, rc.fonts, dive, lantern_x(3, 10), -296, 3.25f);
    EXPECT_EQ(rc.canvas.save_depth(), depth);
  };
  const auto first = record(draw);
  const auto second = record(draw);
  ASSERT_EQ(first.size(), second.size());
  ASSERT_GT(first.size(), 100u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (!std::holds_alternative<vellumine::renderer::command::SetRenderTarget>(
            first[i].command_type)) {
      EXPECT_EQ(params_of(first[i]), params_of(second[i])) << i;
    }
  }
}

}  // namespace
}  // namespace ui::hud
