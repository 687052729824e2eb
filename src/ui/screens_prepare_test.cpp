// The prepare screen (spirit looks, the bound count, the band ring and the
// begin line) and the results screen (title, depth line, stat rows, time
// format, reveal, forms and spirits), and both drawings' commands.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/screens.hpp"
#include "ui/screens_looks.hpp"
#include "ui/testing/screen_recording.hpp"

namespace ui::screens {
namespace {

using game::Form;
using game::SpiritKind;
using game::profile::Profile;
using testing::record_screen;
using testing::scene_box;
using testing::straight_bytes;
using theme::Glow;
using Kinds = std::vector<SpiritKind>;
using Marks = std::array<bool, 5>;

// --- Prepare ---------------------------------------------------------------

TEST(PrepareSpirit, StandOnTheUpperArc) {
  // Wisp at angle 1.1 pi: (380 cos, 40 + 170 sin) = (-361.40, -12.53);
  // the Lantern Jelly at 1.5 pi straight above the centre.
  struct Case {
    SpiritKind kind;
    float x, y;
  };
  // The three kinds fix both ends and the top of the arc. The ends mirror each other in x and
  // share one y.
  for (const Case& c :
       {Case{SpiritKind::Wisp, -361.40f, -12.53f}, Case{SpiritKind::LanternJelly, 0, -130},
        Case{SpiritKind::OldTurtle, 361.40f, -12.53f}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // The pointer at (900, 900) is far outside each hover circle, and the profile is empty, so the
    // centres are checked without any binding, waking or hovering.
    const SpiritLook look = spirit_look(Profile{}, c.kind, {900, 900}, 1);
    EXPECT_NEAR(look.centre.x, c.x, 0.01);
    EXPECT_NEAR(look.centre.y, c.y, 0.01);
  }
}

// Walks the combinations of bound, awake and hovered through spirit_look and checks each field of
// the result, including that hovering a bound spirit widens its ring but leaves its glow at 0.175.
TEST(PrepareSpirit, LooksByBindingWakingAndPointer) {
  struct Case {
    const char* name;
    std::vector<SpiritKind> chosen;
    std::uint32_t awakened;
    SpiritKind kind;
    float below;  // the pointer this far below the spirit's centre
    // expected
    Glow colour;
    float glow_radius, glow_alpha;
    RingLook ring;
    const char* label;
    float label_alpha;
    std::optional<std::string> description;
  };
  // Far beyond the hover radius of 60, so these cases count as not hovered.
  const float away = 400;
  const Glow gold = theme::kGold, green = theme::kGreen, dim = theme::kDim;
  // The fade is 0.5 throughout: every alpha below is half its factor.
  const Case cases[] = {
      {"awakened, unbound", Kinds{}, 0b1, SpiritKind::Wisp, away, green, 80, 0.05f,
       RingLook{54, 1.5f, green, 0.4f}, "Wisp", 0.475f, std::nullopt},
      {"awakened and hovered shows its deed", Kinds{}, 0b1, SpiritKind::Wisp, 30, green, 80, 0.11f,
       RingLook{58, 1.5f, green, 0.4f}, "Wisp", 0.475f, "Gathers light motes for you."},
      {"sleeping and hovered shows where it wakes", Kinds{}, 0b1, SpiritKind::MotherPearl, 59.9f,
       dim, 80, 0.11f, RingLook{58, 1.5f, dim, 0.15f}, "Sleeping", 0.375f,
       "Wakes when you pass through The Abyss."},
      {"60 from the centre is not hovered", Kinds{}, 0b1, SpiritKind::LanternJelly, 60, dim, 80,
       0.05f, RingLook{54, 1.5f, dim, 0.15f}, "Sleeping", 0.375f, std::nullopt},
      {"bound: gold, wide and bright, hovered or not", Kinds{SpiritKind::NurseEel}, 0b1000,
       SpiritKind::NurseEel, away, gold, 110, 0.175f, RingLook{54, 3, gold, 0.4f}, "Nurse Eel",
       0.475f, std::nullopt},
      {"bound and hovered", Kinds{SpiritKind::NurseEel}, 0b1000, SpiritKind::NurseEel, 10, gold,
       110, 0.175f, RingLook{58, 3, gold, 0.4f}, "Nurse Eel", 0.475f,
       "Drops food for the hungriest fish."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    profile.chosen = c.chosen;
    // Bit 0 is the Wisp and bit 3 the Nurse Eel, so 0b1 leaves the Mother Pearl and the Lantern
    // Jelly asleep.
    profile.spirits = c.awakened;
    const vellumine::Position centre = menu::spirit_centre(c.kind);
    // The pointer moves only in y, so its distance from the centre is simply c.below: 59.9 hovers
    // and 60 does not.
    const SpiritLook look = spirit_look(profile, c.kind, {centre.x, centre.y + c.below}, 0.5f);
    EXPECT_EQ(look.colour, c.colour);
    EXPECT_EQ(look.glow_radius, c.glow_radius);
    // Alphas are products with the fade and need a tolerance. Radii and widths are picked from
    // constants and can be compared exactly.
    EXPECT_NEAR(look.glow_alpha, c.glow_alpha, 1e-6);
    EXPECT_EQ(look.ring.radius, c.ring.radius);
    EXPECT_EQ(look.ring.width, c.ring.width);
    EXPECT_EQ(look.ring.colour, c.ring.colour);
    EXPECT_NEAR(look.ring.alpha, c.ring.alpha, 1e-6);
    EXPECT_EQ(look.label, c.label);
    EXPECT_NEAR(look.label_alpha, c.label_alpha, 1e-6);
    // Comparing the optionals also tells a missing description from an empty one: a spirit that is
    // not hovered must have none at all.
    EXPECT_EQ(look.description, c.description);
  }
}

// Contrasts the two ways the chosen list is read: bound_count counts its entries, while
// spirit_look only asks whether a kind occurs in it. Four Wisps therefore read "4 / 3 bound" but
// turn a single spirit gold.
TEST(PrepareCount, NoneOneThreeAndOneSpiritListedFourTimes) {
  using K = SpiritKind;
  struct Case {
    const char* name;
    std::vector<SpiritKind> chosen;
    const char* count;
    // Indexed by the kind's numeric value, not by binding order: the Wisp is 0, the Lantern Jelly
    // 2, the Nurse Eel 3 and the Old Turtle 4.
    std::array<bool, 5> gold;
  };
  const Case cases[] = {
      {"none", Kinds{}, "0 / 3 bound", Marks{false, false, false, false, false}},
      {"one", Kinds{K::OldTurtle}, "1 / 3 bound", Marks{false, false, false, false, true}},
      {"three", Kinds{K::NurseEel, K::Wisp, K::LanternJelly}, "3 / 3 bound",
       Marks{true, false, true, true, false}},
      {"one spirit four times counts every entry", Kinds{K::Wisp, K::Wisp, K::Wisp, K::Wisp},
       "4 / 3 bound", Marks{true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    // All five are awake, so a spirit that is not gold is green, and binding alone decides the
    // colour compared below.
    profile.spirits = 0b11111;
    profile.chosen = c.chosen;
    EXPECT_EQ(bound_count(profile), c.count);
    for (const SpiritKind kind : game::kAllSpiritKinds) {
      const auto k = static_cast<std::size_t>(kind);
      EXPECT_EQ(spirit_look(profile, kind, {900, 900}, 1).colour == theme::kGold, c.gold[k]) << k;
    }
  }
}

TEST(PrepareBands, BeginLineAndTheChosenBandsRing) {
  struct Begin {
    std::uint32_t start;
    const char* line;
  };
  // Depths 14 and 15 lie on either side of the border to the trench. 4000000000 shows that the
  // trench has no lower end within reach of a large depth.
  for (const Begin& c : {Begin{0, "begin in Sunlit Shallows"}, Begin{3, "begin in Twilight Reef"},
                         Begin{14, "begin in Hadal Deep"}, Begin{15, "begin in The Endless Trench"},
                         Begin{4000000000u, "begin in The Endless Trench"}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(begin_line(c.start), c.line);
  }

  struct Ring {
    const char* name;
    std::uint32_t best, start;
    // Empty when no ring is expected.
    std::optional<float> x;
    Glow colour;
  };
  // Positions follow (index - middle) * 130. Three bands have the middle 1 and give -130, 0 and
  // 130; six have 2.5, so the last is at 325. The first case has a single band and the fifth a
  // start band outside the list, the two ways to get no ring.
  const Ring rings[] = {
      {"one band unlocked: no ring", 2, 0, std::nullopt, {}},
      {"three bands, the first", 6, 0, -130, {150, 230, 255}},
      {"three bands, the middle", 6, 4, 0, {140, 170, 255}},
      {"three bands, the last", 8, 6, 130, {120, 120, 230}},
      {"a start band not unlocked has no ring", 6, 9, std::nullopt, {}},
      {"all six, the trench", 15, 15, 325, {255, 80, 80}},
  };
  for (const Ring& c : rings) {
    SCOPED_TRACE(c.name);
    Profile profile;
    // The best depth alone sets which start bands are unlocked here; the rest of the profile keeps
    // its defaults.
    profile.best_depth = c.best;
    const auto ring = band_ring(profile, c.start);
    // A mismatch ends the test at once, so past this point either both optionals hold a value or
    // neither does, and dereferencing them below is valid.
    ASSERT_EQ(ring.has_value(), c.x.has_value());
    if (!ring) continue;
    EXPECT_NEAR(ring->centre.x, *c.x, 1e-4);
    EXPECT_EQ(ring->centre.y, 250);
    EXPECT_EQ(ring->colour, c.colour);
  }
}

// Records one frame of the prepare screen at a fixed clock. The view only points at the profile,
// so the profile must live until the recording is done; a temporary passed in the call does, since
// it lasts to the end of the full expression.
testing::ScreenRecording draw_prepare(const Profile& profile, std::uint32_t start_depth,
                                      vellumine::Position pointer, float fade = 1) {
  AppView app;
  app.screen = Screen::Prepare;
  app.time = 4;
  app.profile = &profile;
  app.pointer = pointer;
  app.start_depth = start_depth;
  return record_screen([&](vellumine::Canvas& canvas, const view::Fonts& fonts) {
    prepare(app, canvas, fonts, fade);
  });
}

// The widths of the fills centred on a point (within a unit), widest first
// found in drawing order.
std::vector<float> widths_at(const testing::ScreenRecording& drawn, vellumine::Position at) {
  // Widths are kept in drawing order, not sorted. The glow test depends on this: it takes the
  // first entry as the glow, which prepare draws before the portrait.
  std::vector<float> widths;
  for (const auto& command : drawn.commands) {
    if (testing::is_text(command) || testing::is_stroke(command)) continue;
    // The box holds left, top, right and bottom, so half-sums give the centre and b[2] - b[0] the
    // width.
    const auto b = scene_box(drawn.rc, command);
    if (std::fabs((b[0] + b[2]) / 2 - at.x) < 1 && std::fabs((b[1] + b[3]) / 2 - at.y) < 1) {
      widths.push_back(b[2] - b[0]);
    }
  }
  return widths;
}

TEST(PrepareDrawing, BoundSpiritsGlowWideAndTheStateStackIsKept) {
  using K = SpiritKind;
  struct Case {
    const char* name;
    std::vector<SpiritKind> chosen;
  };
  const Case cases[] = {
      {"none", {}},
      {"one", {K::MotherPearl}},
      {"three", {K::Wisp, K::LanternJelly, K::OldTurtle}},
      {"four times the Wisp", {K::Wisp, K::Wisp, K::Wisp, K::Wisp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    profile.spirits = 0b11111;
    profile.chosen = c.chosen;
    // With the pointer far away no spirit is hovered, so binding is the only difference between
    // the cases.
    const auto drawn = draw_prepare(profile, 0, {900, 900});
    // Drawing must leave the canvas state stack at the depth it found.
    EXPECT_EQ(drawn.depth_after, drawn.depth_before);
    // Deep at 0.35: 89 / 255.
    ASSERT_FALSE(drawn.commands.empty());
    // The veil is the first thing prepare draws, so it is command 0.
    EXPECT_EQ(straight_bytes(drawn.commands[0]), (std::array<int, 4>{3, 8, 20, 89}));
    for (const SpiritKind kind : game::kAllSpiritKinds) {
      SCOPED_TRACE(static_cast<int>(kind));
      // Membership decides the expected width, so the case with four Wisps still expects a single
      // wide spirit.
      const bool bound = std::find(c.chosen.begin(), c.chosen.end(), kind) != c.chosen.end();
      // The glow is the spirit's first fill about its centre: 220 across
      // when bound, 160 otherwise (plus the fringe).
      const auto widths = widths_at(drawn, menu::spirit_centre(kind));
      // Asserted rather than expected because front() on an empty vector is undefined.
      ASSERT_FALSE(widths.empty());
      // The width is twice the glow radius, 110 or 80. The tolerance of 2 takes in the soft edge
      // but is far below the 60 between the two sizes.
      EXPECT_NEAR(widths.front(), bound ? 220 : 160, 2);
    }
  }
}

struct DrawnStroke {
  std::array<int, 4> colour;
  vellumine::Position centre;
};

TEST(PrepareDrawing, BandRingAndStartLabelOnlyWithSeveralBands) {
  // A band ring: radius 58 and width 2.5 make a box 118.5 across, centred
  // on y 250.
  const auto band_rings = [](const testing::ScreenRecording& drawn) {
    std::vector<DrawnStroke> rings;
    for (const auto& command : drawn.commands) {
      if (!testing::is_stroke(command)) continue;
      const auto b = scene_box(drawn.rc, command);
      // The height check does the separating: a hovered spirit's ring, 2 * 58 + 1.5 = 117.5
      // across, would pass the width check, but spirits stand on the upper arc, far from y 250.
      if (std::fabs((b[1] + b[3]) / 2 - 250) < 0.5f && std::fabs(b[2] - b[0] - 118.5f) < 1.5f) {
        // Colour and centre are kept because the caller checks which band the ring marks, not only
        // that there is one.
        rings.push_back({straight_bytes(command), {(b[0] + b[2]) / 2, (b[1] + b[3]) / 2}});
      }
    }
    return rings;
  };
  const auto label_at = [](const testing::ScreenRecording& drawn, float y) {
    for (const auto& command : drawn.commands) {
      if (!testing::is_text(command)) continue;
      const auto b = scene_box(drawn.rc, command);
      // Only the box is compared, not the wording. The centre may be off by 30 in x and 5 in y.
      if (std::fabs((b[0] + b[2]) / 2) < 30 && std::fabs((b[1] + b[3]) / 2 - y) < 5) return true;
    }
    return false;
  };
  // Best depth 8 unlocks three bands; starting at 7 picks Midnight Waters
  // on the right, in (120, 120, 230) at full alpha.
  Profile three;
  three.best_depth = 8;
  const auto several = draw_prepare(three, 7, {900, 900});
  const auto rings = band_rings(several);
  // Exactly one ring may match, and the assertion protects the indexing below.
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].colour, (std::array<int, 4>{120, 120, 230, 255}));
  // The chosen band is the last of three: (2 - 1) * 130 = 130.
  EXPECT_NEAR(rings[0].centre.x, 130, 0.5);
  EXPECT_TRUE(label_at(several, 182));

  // One band: neither the ring nor the "start depth" label at (0, 182).
  const auto single = draw_prepare(Profile{}, 0, {900, 900});
  // An empty result also shows that no other stroke on this screen passes for a band ring.
  EXPECT_TRUE(band_rings(single).empty());
  EXPECT_FALSE(label_at(single, 182));
}

// Whether a text command's box is centred within a few units of the point.
bool text_near(const testing::ScreenRecording& drawn, vellumine::Position at) {
  // Looks at positions only, so a shadow or halo copy of a text counts as well as the text itself.
  // Callers must pick points where no other text is expected.
  for (const auto& command : drawn.commands) {
    if (!testing::is_text(command)) continue;
    const auto b = scene_box(drawn.rc, command);
    if (std::fabs((b[0] + b[2]) / 2 - at.x) < 4 && std::fabs((b[1] + b[3]) / 2 - at.y) < 4) {
      return true;
    }
  }
  return false;
}

TEST(PrepareDrawing, TheHoveredSpiritIsDescribedBelowTheCount) {
  // Only the Wisp is awake: the Mother Pearl sleeps behind a "?" at its
  // centre, and under the pointer its codex body stands at (0, 96).
  Profile profile;
  // Only bit 0 is set, which wakes the Wisp and leaves the other four asleep.
  profile.spirits = 0b1;
  const vellumine::Position pearl = menu::spirit_centre(SpiritKind::MotherPearl);
  const auto away = draw_prepare(profile, 0, {900, 900});
  EXPECT_TRUE(text_near(away, pearl));
  // With nothing hovered the description spot must stay empty; without this check the positive
  // ones below could be met by some fixed text.
  EXPECT_FALSE(text_near(away, {0, 96}));
  // This checks the place alone. The wording of the descriptions is covered by
  // LooksByBindingWakingAndPointer.
  EXPECT_TRUE(text_near(draw_prepare(profile, 0, pearl), {0, 96}));
  // The awakened Wisp shows its picture, not a "?", and its name below.
  const vellumine::Position wisp = menu::spirit_centre(SpiritKind::Wisp);
  // The name stands 72 below the centre, far outside the tolerance of 4, so it cannot be mistaken
  // for a "?".
  EXPECT_FALSE(text_near(away, wisp));
  EXPECT_TRUE(text_near(away, {wisp.x, wisp.y + 72}));
  EXPECT_TRUE(text_near(draw_prepare(profile, 0, wisp), {0, 96}));
}

// No text of the preparation, the subtitle above all, lies across the
// water line.
TEST(PrepareDrawing, TextsClearOfTheWaterLine) {
  // The profile and pointer are set to bring out the optional texts together: best depth 15
  // unlocks all six bands and with them the start depth label, and the hovered Lantern Jelly adds
  // its description.
  Profile profile;
  profile.spirits = 0b11111;
  profile.chosen = {SpiritKind::Wisp};
  profile.best_depth = 15;
  AppView app;
  app.screen = Screen::Prepare;
  app.time = 4;
  app.profile = &profile;
  app.pointer = menu::spirit_centre(SpiritKind::LanternJelly);
  const auto drawn = record_screen(
      [&](vellumine::Canvas& canvas, const view::Fonts& fonts) { prepare(app, canvas, fonts, 1); });
  // Counting the texts keeps the test from passing on a recording that holds none.
  std::size_t texts = 0;
  for (const auto& command : drawn.commands) {
    if (!testing::is_text(command)) continue;
    ++texts;
    EXPECT_FALSE(testing::overlap(scene_box(drawn.rc, command), testing::kWaterLine));
  }
  EXPECT_GT(texts, 8u);
}

// --- Results ---------------------------------------------------------------

TEST(ResultsTexts, TitlesAndDepthLines) {
  // The title is a C string, so its characters must be compared, not its address.
  EXPECT_STREQ(results_title(true).text, "YOU SURFACE");
  EXPECT_EQ(results_title(true).glow, theme::kBlue);
  EXPECT_STREQ(results_title(false).text, "THE LIGHT WENT OUT");
  EXPECT_EQ(results_title(false).glow, theme::kRed);
  struct Case {
    std::uint32_t depth;
    const char* line;
  };
  // Depth 0 shows the shift to counting from 1, and the largest 32-bit depth shows that the shift
  // does not wrap to 0.
  for (const Case& c :
       {Case{0, "depth 1 \u00b7 Sunlit Shallows"}, Case{7, "depth 8 \u00b7 Midnight Waters"},
        Case{15, "depth 16 \u00b7 The Endless Trench"},
        Case{std::numeric_limits<std::uint32_t>::max(),
             "depth 4294967296 \u00b7 The Endless Trench"}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(depth_line(c.depth), c.line);
  }
}

TEST(ResultsTexts, StatRowsAndTheTimeFormat) {
  Summary summary;
  // The light and the banished count both have five digits, which shows that only the light is
  // grouped: "52,340" against "12345".
  summary.light = 52340;
  summary.born = 17;
  summary.lost = 0;
  summary.banished = 12345;
  // 125 seconds are 2 minutes and 5 seconds, so the seconds must be padded to two digits.
  summary.seconds = 125;
  const auto rows = stat_rows(summary);
  const std::array<const char*, 5> labels = {"light gathered", "fish born", "fish lost",
                                             "shadows banished", "time below"};
  const std::array<const char*, 5> values = {"52,340", "17", "0", "12345", "2:05"};
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_STREQ(rows[k].label, labels[k]);
    EXPECT_EQ(rows[k].value, values[k]);
  }
  struct Case {
    const char* name;
    std::uint64_t light;
    std::uint32_t seconds;
    const char* shown_light;
    const char* time;
  };
  // Minutes never roll over into hours, so 3600 s read 60:00. The largest count is 71582788 * 60 +
  // 15 seconds. Light of 2 to the 33rd is above the 32-bit limit and shows as that limit.
  const Case cases[] = {
      {"no time", 0, 0, "0", "0:00"},
      {"an hour", 999, 3600, "999", "60:00"},
      {"just under a minute", 1000, 59, "1,000", "0:59"},
      {"light past u32 capped", std::uint64_t{1} << 33, 61, "4,294,967,295", "1:01"},
      {"the most seconds", 1, std::numeric_limits<std::uint32_t>::max(), "1", "71582788:15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The summary is reused, so only these two fields change between cases. That is why just rows
    // 0 and 4 are checked again.
    summary.light = c.light;
    summary.seconds = c.seconds;
    const auto r = stat_rows(summary);
    EXPECT_EQ(r[0].value, c.shown_light);
    EXPECT_EQ(r[4].value, c.time);
  }
}

// Checks row_reveal at both ends of its clamp and in between, then best_pulse at its start, peak
// and trough.
TEST(ResultsReveal, RowsStaggerOnlyInTheAppsFirstSeconds) {
  struct Case {
    const char* name;
    float t, transition;
    std::size_t row;
    float fade, reveal;
  };
  // Worked by min(t, 3) + 3 * transition - 0.3 * row, clamped to 0..1 and then faded. The last
  // case is 0 + 0.6 - 0.3 = 0.3, halved by the fade to 0.15; row 4 at t 1 is 1 - 1.2, below zero,
  // and so hidden.
  const Case cases[] = {
      {"long after start the fade alone", 10, 0, 4, 0.25f, 0.25f},
      {"three seconds in, row 4 complete", 3, 0, 4, 1, 1},
      {"at the start nothing", 0, 0, 0, 1, 0},
      {"first second, row 2 at 0.4", 1, 0, 2, 1, 0.4f},
      {"first second, row 4 not yet", 1, 0, 4, 1, 0},
      {"the transition counts three times", 0, 0.2f, 1, 0.5f, 0.15f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(row_reveal(c.t, c.transition, c.row, c.fade), c.reveal, 1e-6);
  }
  // The best-dive pulse: 0.85 at 0, 1 a quarter period on (0.3125 s), 0.7
  // three quarters on.
  EXPECT_NEAR(best_pulse(0), 0.85f, 1e-6);
  // 0.8 * 0.3125 is a quarter turn, where the sine is 1. At 0.9375 it is three quarters of a turn
  // and the sine is -1.
  EXPECT_NEAR(best_pulse(0.3125f), 1, 1e-6);
  EXPECT_NEAR(best_pulse(0.9375f), 0.7f, 1e-6);
}

TEST(ResultsForms, TheRootIsLeftOutAndTheRestCentred) {
  struct Case {
    const char* name;
    std::vector<Form> forms;
    // The number of positions is also the number of forms expected to remain.
    std::vector<float> xs;
  };
  // The middle is taken after Grazer is gone: Hunter and Dart stand at -48 and 48, as two forms
  // and not as three. The last case has no Grazer and keeps all its forms.
  const Case cases[] = {
      {"only Grazer", {Form::Grazer}, {}},
      {"one", {Form::Grazer, Form::Dart}, {0}},
      {"two", {Form::Grazer, Form::Hunter, Form::Dart}, {-48, 48}},
      {"three", {Form::Hunter, Form::Dart, Form::Ram}, {-96, 0, 96}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Summary summary;
    summary.forms = c.forms;
    const auto lived = lived_forms(summary);
    // Stops the test on a wrong count, since the loop indexes c.xs by the positions of lived.
    ASSERT_EQ(lived.size(), c.xs.size());
    for (std::size_t i = 0; i < lived.size(); ++i) {
      EXPECT_NE(lived[i].form, Form::Grazer);
      // Exact comparison works because the positions are whole multiples of 48, which a float
      // holds without rounding.
      EXPECT_EQ(lived[i].centre.x, c.xs[i]);
      EXPECT_EQ(lived[i].centre.y, 128);
    }
  }
  EXPECT_EQ(awoke_line(SpiritKind::OldTurtle), "Old Turtle awoke");
}

// Records one frame of the results screen. At time 6 with the transition at 1, row_reveal gives 3
// + 3 - 1.2 for the last row, clamped to 1, so all five rows are complete and only the fade dims
// them. A null summary is allowed.
testing::ScreenRecording draw_results(const Summary* summary, float fade, bool surfaced = true,
                                      std::uint32_t depth = 0) {
  AppView app;
  app.screen = Screen::Results;
  app.time = 6;
  app.transition = 1;
  app.summary = summary;
  app.surfaced = surfaced;
  app.last_depth = depth;
  app.new_best = true;
  return record_screen([&](vellumine::Canvas& canvas, const view::Fonts& fonts) {
    results(app, canvas, fonts, fade);
  });
}

TEST(ResultsDrawing, WithoutASummaryOnlyTheVeilAndTheJellies) {
  const auto drawn = draw_results(nullptr, 1);
  ASSERT_FALSE(drawn.commands.empty());
  // Deep at 0.6: 153 / 255.
  EXPECT_EQ(straight_bytes(drawn.commands[0]), (std::array<int, 4>{3, 8, 20, 153}));
  // This view has no summary either. It serves to record the jellies on their own for the
  // comparison below.
  AppView app;
  app.screen = Screen::Results;
  app.time = 6;
  const auto only_jellies = record_screen(
      [&](vellumine::Canvas& canvas, const view::Fonts& fonts) { jellies(app, canvas, fonts, 1); });
  // The exact count, one veil plus the jellies, shows that no title, depth line or row was drawn,
  // although draw_results sets new_best.
  EXPECT_EQ(drawn.commands.size(), 1 + only_jellies.commands.size());
  EXPECT_EQ(drawn.depth_after, drawn.depth_before);
}

TEST(ResultsDrawing, DepthLineInTheBandsColourAndPicturesUnfaded) {
  Summary summary;
  // Grazer alone leaves lived_forms empty, so neither the forms heading nor a portrait is drawn.
  summary.forms = {Form::Grazer};
  summary.spirits = {SpiritKind::Wisp};
  summary.seconds = 125;
  // The depth line's own text (after its three shadows) is in the band's
  // colour at 0.9 (229 / 255): depth 0 in (150, 230, 255), 15 in (255, 80, 80).
  struct Case {
    std::uint32_t depth;
    std::array<int, 4> colour;
  };
  for (const Case& c : {Case{0, {150, 230, 255, 229}}, Case{15, {255, 80, 80, 229}}}) {
    SCOPED_TRACE(c.depth);
    const auto drawn = draw_results(&summary, 1, false, c.depth);
    bool found = false;
    for (const auto& command : drawn.commands) {
      // One matching text is enough, because the shadows and the other texts have colours of their
      // own.
      if (testing::is_text(command) && straight_bytes(command) == c.colour) found = true;
    }
    EXPECT_TRUE(found);
  }

  // At fade 0 every text is at 0; a summary with Grazer alone then shows
  // nothing past the veil, while a form that lived keeps its picture.
  const auto none = draw_results(&summary, 0);
  // Starts at 1 because command 0 is the veil, which takes no fade and stays visible.
  for (std::size_t i = 1; i < none.commands.size(); ++i) {
    EXPECT_EQ(testing::alpha_byte(none.commands[i]), 0) << i;
  }
  // Glimmer survives the filter, so its portrait is drawn, and portraits are not given the fade.
  // Anything visible past the veil must come from it.
  summary.forms = {Form::Grazer, Form::Glimmer};
  const auto lived = draw_results(&summary, 0);
  std::size_t shown = 0;
  for (std::size_t i = 1; i < lived.commands.size(); ++i) {
    shown += testing::alpha_byte(lived.commands[i]) > 0 ? 1 : 0;
  }
  EXPECT_GT(shown, 0u);
  EXPECT_EQ(lived.depth_after, lived.depth_before);
}

// The largest results a dive can give: every form but the root, all five
// spirits woken (a first dive to the trench wakes each on its depth) and
// the largest counts. No text of the screen may touch the Surface jelly's
// bell, tentacles or label at any moment of its bobbing, hovered or not;
// only its soft halo may lie under them.
TEST(ResultsDrawing, EveryLineStaysClearOfTheSurfaceJelly) {
  Summary summary;
  // All forms go in, and lived_forms removes Grazer again, which leaves the widest row the screen
  // can have.
  summary.forms.assign(game::kAllForms.begin(), game::kAllForms.end());
  summary.spirits.assign(game::kAllSpiritKinds.begin(), game::kAllSpiritKinds.end());
  // The light is printed through its cap, so even this value becomes 4,294,967,295.
  summary.light = std::numeric_limits<std::uint64_t>::max();
  summary.born = summary.lost = summary.banished = summary.seconds =
      std::numeric_limits<std::uint32_t>::max();
  // The bell bobs 6 sideways and 9 up and down; these times take it round
  // its vertical swing (0.53 t from 0 to 2 pi) and both ways sideways.
  for (const float hover : {0.0f, 1.0f}) {
    // The view's hover is set from this array, so it is declared outside the time loop and
    // outlives each AppView built there.
    const std::array<float, 1> hovers{hover};
    // At 0.53 t these times are about a quarter turn apart: 0.53 * 2.96 is about 1.57, and 0.53 *
    // 11.86 about a full turn.
    for (const float t : {0.0f, 2.96f, 5.93f, 8.89f, 11.86f}) {
      SCOPED_TRACE(::testing::Message() << "hover " << hover << ", t " << t);
      AppView app;
      app.screen = Screen::Results;
      app.time = t;
      app.summary = &summary;
      app.last_depth = 15;
      app.new_best = true;
      app.hover = hovers;
      const auto drawn = record_screen([&](vellumine::Canvas& canvas, const view::Fonts& fonts) {
        results(app, canvas, fonts, 1);
      });
      // The same view drawn with the jellies alone tells how many commands belong to them.
      const auto jelly = record_screen([&](vellumine::Canvas& canvas, const view::Fonts& fonts) {
        jellies(app, canvas, fonts, 1);
      });
      // Both sizes are unsigned, so the subtraction below is only meaningful if the full drawing
      // is the longer one.
      ASSERT_GT(drawn.commands.size(), jelly.commands.size());
      // Since results draws the jellies last, the commands from this index on are theirs and those
      // before it belong to the veil, texts and portraits. Drawing anything after the jellies
      // would break this split.
      const std::size_t first_jelly = drawn.commands.size() - jelly.commands.size();
      // The count is checked after the loops against 4 * 19 = 76, so that missing texts cannot
      // pass as texts that stay clear.
      std::size_t texts = 0;
      for (std::size_t i = 0; i < first_jelly; ++i) {
        if (!testing::is_text(drawn.commands[i])) continue;
        ++texts;
        const auto text = scene_box(drawn.rc, drawn.commands[i]);
        // The jelly's first command is its halo.
        for (std::size_t j = first_jelly + 1; j < drawn.commands.size(); ++j) {
          EXPECT_FALSE(testing::overlap(text, scene_box(drawn.rc, drawn.commands[j])))
              << "text " << i << " and jelly part " << j - first_jelly;
        }
      }
      // Title, depth, best, five rows of two, the forms heading and five
      // spirits, each with its shadows or halo copies.
      EXPECT_GE(texts, 4u * (1 + 1 + 1 + 10 + 1 + 5));
    }
  }
}

// The clock is fixed inside draw_results, so two recordings of one summary can differ only through
// state carried from one drawing to the next.
TEST(ResultsDrawing, RepeatsItself) {
  Summary summary;
  summary.forms = {Form::Grazer, Form::Hunter, Form::Angler};
  summary.spirits = {SpiritKind::Wisp, SpiritKind::NurseEel};
  summary.light = 1234;
  const auto first = draw_results(&summary, 0.8f);
  const auto second = draw_results(&summary, 0.8f);
  // Equal counts are asserted first because the loop indexes both recordings by the size of the
  // first.
  ASSERT_EQ(first.commands.size(), second.commands.size());
  for (std::size_t i = 0; i < first.commands.size(); ++i) {
    EXPECT_EQ(testing::params_of(first.commands[i]), testing::params_of(second.commands[i])) << i;
  }
}

}  // namespace
}  // namespace ui::screens
