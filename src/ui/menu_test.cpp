/*
 * Checks the menu functions against tables of literal values: labels, actions, places, sizes,
 * colours and texts. Most tests loop over a local case table and open a SCOPED_TRACE for each
 * case, so a failure names the case it came from. The jelly lists all go through expect_jellies,
 * which compares order as well as content. Tests that need a profile build a fresh one for each
 * case and set just the fields that matter, so no case depends on an earlier one. Edges of the hit
 * tests are probed from both sides, because strict comparisons are part of their contract.
 */
#include "ui/menu.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ui::menu {
namespace {

using game::Form;
using game::ShadowKind;
using game::SpiritKind;
using theme::Glow;
using widgets::Position;

// The values one jelly must have. The label comes first and also serves as the trace text in
// expect_jellies, so it must not be null.
struct Expected {
  const char* label;
  Action action;
  Position centre;
  float radius;
  Glow glow;
};

// Compares two lists position by position, so a reordered list fails even when its members are
// right. The order matters because a jelly's index has meaning for its hover slot and hit rank.
void expect_jellies(const std::vector<Jelly>& jellies, const std::vector<Expected>& expected) {
  // ASSERT rather than EXPECT, since the loop indexes both lists by the same i. A failed ASSERT
  // leaves only this helper, so the calling test goes on with its next list.
  ASSERT_EQ(jellies.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(jellies[i].label, expected[i].label);
    EXPECT_EQ(jellies[i].action, expected[i].action);
    // Exact comparison of floats works here because the expected coordinates are whole numbers and
    // the centring arithmetic yields them without rounding, as in -2.5 * 130 = -325.
    EXPECT_EQ(jellies[i].centre, expected[i].centre);
    EXPECT_EQ(jellies[i].radius, expected[i].radius);
    EXPECT_EQ(jellies[i].glow, expected[i].glow);
  }
}

// These colours are spelled out instead of being taken from the theme, so a changed theme colour
// shows up as a failure in the lists below.
constexpr Glow kBlue{130, 230, 255};
constexpr Glow kGold{255, 214, 120};
constexpr Glow kGreen{150, 255, 190};
constexpr Glow kRed{255, 70, 70};

// Pins the numeric value of each action kind. Inserting or reordering members of ActionKind
// without keeping the numbers fails here.
TEST(Action, MembersKeepTheirNumbers) {
  struct Case {
    Action action;
    int kind;
  };
  // The last two kinds have no constant because they carry a payload, so they are made by their
  // factories. The payload chosen has no effect on the kind.
  const Case cases[] = {
      {Action::Descend, 0},
      {Action::Dive, 1},
      {Action::Codex, 2},
      {Action::Settings, 3},
      {Action::Credits, 4},
      {Action::Quit, 5},
      {Action::Back, 6},
      {Action::Resume, 7},
      {Action::Surface, 8},
      {Action::ToggleFullscreen, 9},
      {Action::start_depth(6), 10},
      {Action::toggle_spirit(SpiritKind::NurseEel), 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(static_cast<int>(c.action.kind), c.kind);
  }
  EXPECT_EQ(Action::start_depth(6).depth, 6u);
  // Equality covers the payload too: both actions are of kind StartDepth and differ just in depth,
  // 6 against 3. Without that, two start band buttons would count as the same action.
  EXPECT_NE(Action::start_depth(6), Action::start_depth(3));
  EXPECT_NE(Action::toggle_spirit(SpiritKind::Wisp), Action::toggle_spirit(SpiritKind::OldTurtle));
}

// Lists that take no profile. Each stands in a block of its own so that its trace ends before the
// next list is checked.
TEST(Menus, FixedLists) {
  {
    SCOPED_TRACE("title");
    expect_jellies(title_jellies(), {
                                        {"Codex", Action::Codex, {-360, 180}, 52, kBlue},
                                        {"Settings", Action::Settings, {-180, 140}, 58, kBlue},
                                        {"Dive", Action::Dive, {0, 100}, 84, kGold},
                                        {"Credits", Action::Credits, {180, 140}, 58, kBlue},
                                        {"Quit", Action::Quit, {360, 180}, 52, {170, 160, 220}},
                                    });
  }
  {
    SCOPED_TRACE("pause");
    expect_jellies(pause_jellies(), {
                                        {"Settings", Action::Settings, {-260, 60}, 60, kBlue},
                                        {"Resume", Action::Resume, {0, 20}, 76, kGold},
                                        {"Surface", Action::Surface, {260, 60}, 60, kRed},
                                    });
  }
  {
    SCOPED_TRACE("results: reads Surface, carries Back");
    // The label and the action differ on purpose: a press goes back one screen and does not carry
    // Action::Surface, which the pause screen's jelly of the same name does.
    expect_jellies(results_jellies(), {{"Surface", Action::Back, {470, 250}, 64, kGold}});
  }
  {
    SCOPED_TRACE("back");
    expect_jellies(back_jelly(), {{"Back", Action::Back, {530, 270}, 48, kBlue}});
  }
}

TEST(Menus, SettingsNameTheModeAPressSwitchesTo) {
  struct Case {
    const char* name;
    bool fullscreen;
    const char* label;
  };
  // The label names the mode to come, not the current one, so the windowed profile expects
  // "Fullscreen" and the fullscreen one "Window". Everything else in the list is the same for
  // both.
  const Case cases[] = {{"windowed", false, "Fullscreen"}, {"fullscreen", true, "Window"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::profile::Profile profile;
    profile.fullscreen = c.fullscreen;
    expect_jellies(settings_jellies(profile),
                   {{c.label, Action::ToggleFullscreen, {360, 20}, 64, kGreen},
                    {"Back", Action::Back, {360, 220}, 50, kBlue}});
  }
}

TEST(Menus, SettingsKelps) {
  const std::vector<Kelp> kelps = settings_kelps();
  // Hides the outer Expected inside this test, as a kelp is described by a slider and a base
  // instead of an action, a radius and a glow.
  struct Expected {
    const char* label;
    Slider slider;
    Position base;
  };
  const Expected expected[] = {{"Master", Slider::Master, {-360, 170}},
                               {"Music", Slider::Music, {-140, 170}},
                               {"Effects", Slider::Effects, {80, 170}}};
  // Stops the test before the loop reads past the end of a shorter list.
  ASSERT_EQ(kelps.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(kelps[i].label, expected[i].label);
    EXPECT_EQ(kelps[i].slider, expected[i].slider);
    EXPECT_EQ(kelps[i].base, expected[i].base);
    EXPECT_EQ(kelps[i].length, 260);
  }
}

// The unlocked bands are derived from best_depth, and one more opens at every third depth. The
// cases sit around such a step: depth 2 still offers one band, depth 3 offers two.
TEST(Menus, PrepareListsOneButtonPerUnlockedBand) {
  const Expected back{"Back", Action::Back, {-470, 250}, 50, kBlue};
  const Expected descend{"Descend", Action::Descend, {470, 230}, 74, kGold};
  // Shared by the first two cases, where one unlocked band puts its button exactly on x = 0. With
  // more bands the row widens and Sunlit moves left, so the later cases spell it out again.
  const Expected sunlit{"Sunlit", Action::start_depth(0), {0, 250}, 40, {150, 230, 255}};
  struct Case {
    const char* name;
    std::uint32_t best_depth;
    std::vector<Expected> expected;
  };
  // Back and Descend stay first and keep their places whatever is unlocked. The band buttons are
  // 130 apart around x = 0: three of them start at -130, and six start at -2.5 * 130 = -325 and
  // end at 325. Each start depth is three times the band's number.
  const Case cases[] = {
      {"best depth 0", 0, {back, descend, sunlit}},
      {"best depth 2", 2, {back, descend, sunlit}},
      {"best depth 3",
       3,
       {back,
        descend,
        {"Sunlit", Action::start_depth(0), {-65, 250}, 40, {150, 230, 255}},
        {"Twilight", Action::start_depth(3), {65, 250}, 40, {140, 170, 255}}}},
      {"best depth 8",
       8,
       {back,
        descend,
        {"Sunlit", Action::start_depth(0), {-130, 250}, 40, {150, 230, 255}},
        {"Twilight", Action::start_depth(3), {0, 250}, 40, {140, 170, 255}},
        {"Midnight", Action::start_depth(6), {130, 250}, 40, {120, 120, 230}}}},
      {"best depth 15",
       15,
       {back,
        descend,
        {"Sunlit", Action::start_depth(0), {-325, 250}, 40, {150, 230, 255}},
        {"Twilight", Action::start_depth(3), {-195, 250}, 40, {140, 170, 255}},
        {"Midnight", Action::start_depth(6), {-65, 250}, 40, {120, 120, 230}},
        {"Abyss", Action::start_depth(9), {65, 250}, 40, {160, 110, 210}},
        {"Hadal", Action::start_depth(12), {195, 250}, 40, {200, 90, 150}},
        {"Trench", Action::start_depth(15), {325, 250}, 40, {255, 80, 80}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::profile::Profile profile;
    profile.best_depth = c.best_depth;
    expect_jellies(prepare_jellies(profile), c.expected);
  }
  game::profile::Profile deep;
  deep.best_depth = 400;
  // Far beyond the last band the list stops growing: Back, Descend and six band buttons make 8.
  EXPECT_EQ(prepare_jellies(deep).size(), 8u);
}

TEST(Menus, SpiritPicturesAndTheirHitTest) {
  struct Centre {
    SpiritKind kind;
    Position centre;
  };
  // Centres worked out from the ellipse and rounded to two decimals. For Wisp, at angle 1.1 pi, x
  // is 380 * cos = -361.40 and y is 40 + 170 * sin = -12.53. The outer pairs mirror each other
  // around x = 0.
  const Centre centres[] = {
      {SpiritKind::Wisp, {-361.40f, -12.53f}},     {SpiritKind::MotherPearl, {-223.36f, -97.53f}},
      {SpiritKind::LanternJelly, {0, -130}},       {SpiritKind::NurseEel, {223.36f, -97.53f}},
      {SpiritKind::OldTurtle, {361.40f, -12.53f}},
  };
  for (const Centre& c : centres) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // A tolerance is needed because the table is rounded and the sine and cosine are computed in
    // float. It is wide enough for both and far below any visible shift.
    EXPECT_NEAR(spirit_centre(c.kind).x, c.centre.x, 0.01);
    EXPECT_NEAR(spirit_centre(c.kind).y, c.centre.y, 0.01);
  }
  struct Case {
    const char* name;
    Position point;
    std::optional<SpiritKind> expected;
  };
  // Lantern Jelly's centre lies at y -130, so y -71, -70 and -69 are 59, 60 and 61 away; exactly
  // 60 is already outside. The point near Mother Pearl is off by 40 on both axes, about 56.6 in a
  // straight line, so it still hits.
  const Case cases[] = {
      {"Lantern Jelly's centre", {0, -130}, SpiritKind::LanternJelly},
      {"59 below it", {0, -71}, SpiritKind::LanternJelly},
      {"exactly 60 below it: strict", {0, -70}, std::nullopt},
      {"61 below it", {0, -69}, std::nullopt},
      {"the ellipse's middle", {0, 0}, std::nullopt},
      {"Wisp", {-361.40f, -12.53f}, SpiritKind::Wisp},
      {"near Mother Pearl", {-223.36f + 40, -97.53f + 40}, SpiritKind::MotherPearl},
      {"Old Turtle", {361.40f, -52.53f}, SpiritKind::OldTurtle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spirit_at(c.point.x, c.point.y), c.expected);
  }
}

// --- Codex -------------------------------------------------------------------

TEST(Codex, WallOrderAndPlaces) {
  const std::vector<PlacedEntry> wall = codex_entries();
  // The row order is part of the expectation: it follows the enum values, so the forms are not
  // grouped by tier. Children share their parent's y, as Leviathan does with Hunter at -136, and
  // Ram stands between Dart at -68 and Ironscale at 0, on -34.
  const PlacedEntry expected[] = {
      {Form::Grazer, {-470, -102}},
      {Form::Hunter, {-340, -136}},
      {Form::Leviathan, {-80, -136}},
      {Form::LanternFish, {-80, -204}},
      {Form::Ironscale, {-340, 0}},
      {Form::Dart, {-340, -68}},
      {Form::UrchinFish, {-80, 0}},
      {Form::Glimmer, {-340, -204}},
      {Form::Glider, {-80, -68}},
      {Form::Angler, {-210, -170}},
      {Form::Lancer, {-210, -102}},
      {Form::Ram, {-210, -34}},
      {ShadowKind::Remnant, {-400, 70}},
      {ShadowKind::Lurker, {-300, 70}},
      {ShadowKind::EelOfDusk, {-200, 70}},
      {ShadowKind::Maw, {-100, 70}},
      {ShadowKind::Hungerer, {0, 70}},
      {ShadowKind::AbyssEye, {100, 70}},
      {SpiritKind::Wisp, {-350, 200}},
      {SpiritKind::MotherPearl, {-250, 200}},
      {SpiritKind::LanternJelly, {-150, 200}},
      {SpiritKind::NurseEel, {-50, 200}},
      {SpiritKind::OldTurtle, {50, 200}},
  };
  // Must stop the test on a mismatch, since the loop runs to the wall's size and indexes the
  // expected array with it.
  ASSERT_EQ(wall.size(), std::size(expected));
  for (std::size_t i = 0; i < wall.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(wall[i].entry, expected[i].entry);
    EXPECT_EQ(wall[i].centre, expected[i].centre);
    // Forms are also asked for directly, which ties tree_position to the wall, so that both give
    // the same centre for a form. Shadows and spirits have no such function.
    if (const Form* form = std::get_if<Form>(&wall[i].entry)) {
      EXPECT_EQ(tree_position(*form), expected[i].centre);
    }
  }
}

TEST(Codex, HitSquaresAreStrict) {
  struct Case {
    const char* name;
    Position point;
    std::optional<CodexEntry> expected;
  };
  // Form squares reach 29 from the centre and the others 50, with the edge itself outside. Grazer
  // at x -470 therefore ends before -441, while -441.1 still hits. Remnant and Lurker meet at x
  // -350, a line that belongs to neither. The point between Angler and Lancer is 34 from both, and
  // the one between the rows lies on the lower edge of Lurker's square.
  const Case cases[] = {
      {"Grazer's centre", {-470, -102}, Form::Grazer},
      {"29 right of Grazer", {-441, -102}, std::nullopt},
      {"just inside Grazer", {-441.1f, -130.9f}, Form::Grazer},
      {"29 above Grazer", {-470, -131}, std::nullopt},
      {"Angler", {-210, -170}, Form::Angler},
      {"between Angler and Lancer", {-210, -136}, std::nullopt},
      {"Remnant", {-351, 70}, ShadowKind::Remnant},
      {"between Remnant and Lurker", {-350, 70}, std::nullopt},
      {"Lurker", {-349, 70}, ShadowKind::Lurker},
      {"Abyss Eye's right edge", {150, 70}, std::nullopt},
      {"just inside Abyss Eye", {149.9f, 119.9f}, ShadowKind::AbyssEye},
      {"Old Turtle", {50, 249}, SpiritKind::OldTurtle},
      {"below Old Turtle", {50, 250}, std::nullopt},
      {"between the rows", {-300, 120}, std::nullopt},
      {"just inside Wisp's top", {-350, 150.1f}, SpiritKind::Wisp},
      {"empty wall", {400, -200}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codex_at(c.point.x, c.point.y), c.expected);
  }
}

// Folds the forms into a set like the one in profile.discovered. An empty list gives 0, and naming
// a form twice changes nothing, because the bits are combined with OR.
std::uint32_t bits(std::initializer_list<Form> forms) {
  std::uint32_t set = 0;
  for (Form f : forms) set |= game::form_bit(f);
  return set;
}

TEST(Codex, ReachNeedsEveryParent) {
  struct Case {
    const char* name;
    std::uint32_t discovered;
    Form form;
    bool reachable;
  };
  // Forms with one parent need that parent alone: Leviathan is reachable with Hunter although
  // Grazer is missing, so reach looks one step back and not along the whole line. Angler, Lancer
  // and Ram stay out of reach with one parent of two. The last case shows that a form's own bit
  // does not stand in for its parent's.
  const Case cases[] = {
      {"Grazer with nothing", 0, Form::Grazer, true},
      {"Grazer with everything", game::form::kAllFormsMask, Form::Grazer, true},
      {"Hunter without Grazer", 0, Form::Hunter, false},
      {"Hunter with Grazer", bits({Form::Grazer}), Form::Hunter, true},
      {"Leviathan with Hunter", bits({Form::Hunter}), Form::Leviathan, true},
      {"Angler with Hunter only", bits({Form::Hunter}), Form::Angler, false},
      {"Lancer with Hunter only", bits({Form::Hunter}), Form::Lancer, false},
      {"Angler with Glimmer and Hunter", bits({Form::Glimmer, Form::Hunter}), Form::Angler, true},
      {"Ram with Dart only", bits({Form::Dart}), Form::Ram, false},
      {"Ram with Dart and Ironscale", bits({Form::Dart, Form::Ironscale}), Form::Ram, true},
      {"discovered itself is not enough", bits({Form::Glider}), Form::Glider, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::profile::Profile profile;
    profile.discovered = c.discovered;
    EXPECT_EQ(codex_reachable(profile, c.form), c.reachable);
  }
}

TEST(Codex, FormTexts) {
  struct Case {
    Form form;
    const char* title;
    const char* known;
    const char* unknown;
  };
  // The known texts include the elixir sentence that form_text appends, so they also pin which
  // adaptation belongs to which form: Jaw, Glow and Fins each serve two forms, Armor and Spines
  // one. Grazer, Angler, Lancer and Ram have no such sentence. The unknown texts start with the
  // parents' names, except for Grazer, which has none.
  const Case cases[] = {
      {Form::Grazer, "Grazer", "Eats the light you give. Grows, glows, multiplies.",
       "Every fish begins here."},
      {Form::Hunter, "Hunter",
       "Hunger with no light in reach taught it to bite the young. Its Elixir of Jaw now hangs "
       "in the shop.",
       "Grows from Grazer. Hunger with fry nearby and no food in the water."},
      {Form::Leviathan, "Leviathan",
       "A hunter that grew old enough to hunt hunters. Its Elixir of Jaw now hangs in the shop.",
       "Grows from Hunter. A hunter that eats until it grows old."},
      {Form::LanternFish, "Lantern Fish",
       "So much light eaten that it shines on its own. Its light is worth half again. Its "
       "Elixir of Glow now hangs in the shop.",
       "Grows from Glimmer. Keep feeding a Glimmer until it shines on its own."},
      {Form::Ironscale, "Ironscale",
       "Bitten often, healed hard. Shadows break their teeth on it. Its Elixir of Armor now "
       "hangs in the shop.",
       "Grows from Grazer. Wounds that heal into plates."},
      {Form::Dart, "Dart",
       "Survived by running. Nothing in the tank is faster. Its Elixir of Fins now hangs in the "
       "shop.",
       "Grows from Grazer. Flight from the dark, again and again."},
      {Form::UrchinFish, "Urchin Fish",
       "Armor grew thorns. Touching it hurts the dark. Its Elixir of Spines now hangs in the "
       "shop.",
       "Grows from Ironscale. Plates that are bitten turn to thorns."},
      {Form::Glimmer, "Glimmer",
       "The first freckles of light. It needs a little less food. Its Elixir of Glow now hangs "
       "in the shop.",
       "Grows from Grazer. Feed it well, near the light."},
      {Form::Glider, "Glider",
       "Fins so long it sails instead of swims, and tires no more for it. Its Elixir of Fins "
       "now hangs in the shop.",
       "Grows from Dart. A Dart that keeps running into old age."},
      {Form::Angler, "Angler",
       "A hunter that kept its light and hangs it before its teeth. Rich, slow to hunger.",
       "Grows from Glimmer and Hunter. A Glimmer that learns to bite, or a Hunter given light."},
      {Form::Lancer, "Lancer",
       "A hunter that learned to run. Its spear outruns even the leviathan.",
       "Grows from Hunter and Dart. A Hunter that learns to flee, or a Dart given teeth."},
      {Form::Ram, "Ram", "Armor and fins at once. The plates no longer slow it.",
       "Grows from Dart and Ironscale. Plates and fins on one fish. Only an elixir can force "
       "it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    game::profile::Profile profile;
    // Knowing every other form changes nothing.
    profile.discovered = game::form::kAllFormsMask & ~game::form_bit(c.form);
    EXPECT_EQ(codex_text(profile, c.form), (CodexText{"Unknown form", c.unknown}));
    // Now the set holds this form alone, so its parents count as undiscovered. The full text must
    // appear all the same, because it depends on the form's own bit.
    profile.discovered = game::form_bit(c.form);
    EXPECT_EQ(codex_text(profile, c.form), (CodexText{c.title, c.known}));
  }
}

TEST(Codex, ShadowAndSpiritTexts) {
  struct Case {
    CodexEntry entry;
    CodexText known;
    CodexText unknown;
  };
  // One text for all six kinds, so an unseen shadow gives no clue to which one it is. Sleeping
  // spirits differ: each names the band that wakes it.
  const CodexText unseen{"Unseen shadow", "Something waits deeper down."};
  // The band names in the spirits' unknown texts pin the wakes_after numbers: Wisp's 0 reads
  // Sunlit Shallows and Old Turtle's 4 reads Hadal Deep.
  const Case cases[] = {
      {ShadowKind::Remnant,
       {"Remnant", "What is left when a fish dies in the dark. Small, but it grows."},
       unseen},
      {ShadowKind::Lurker,
       {"Lurker", "Drifts in from the deep and follows the nearest life."},
       unseen},
      {ShadowKind::EelOfDusk,
       {"Eel of Dusk", "Fast and thin. Hard to hit, easy to break."},
       unseen},
      {ShadowKind::Maw, {"Maw", "Slow, heavy, patient. Swallows the young whole."}, unseen},
      {ShadowKind::Hungerer,
       {"Hungerer", "Light cannot burn it. Feed it until it bursts."},
       unseen},
      {ShadowKind::AbyssEye,
       {"Abyss Eye", "It does not move. It watches, and the watching breeds lurkers."},
       unseen},
      {SpiritKind::Wisp,
       {"Wisp", "Gathers light motes for you."},
       {"Sleeping spirit", "Wakes when you pass through Sunlit Shallows."}},
      {SpiritKind::MotherPearl,
       {"Mother Pearl", "Grows a pearl of light every 40 seconds."},
       {"Sleeping spirit", "Wakes when you pass through The Abyss."}},
      {SpiritKind::LanternJelly,
       {"Lantern Jelly", "Drifts through the tank and burns shadows it touches."},
       {"Sleeping spirit", "Wakes when you pass through Midnight Waters."}},
      {SpiritKind::NurseEel,
       {"Nurse Eel", "Drops food for the hungriest fish."},
       {"Sleeping spirit", "Wakes when you pass through Twilight Reef."}},
      {SpiritKind::OldTurtle,
       {"Old Turtle", "Once per depth, saves a fish from death."},
       {"Sleeping spirit", "Wakes when you pass through Hadal Deep."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.known.title);
    // Shadow kinds and spirit kinds both count from 0, so a bit alone does not tell which set it
    // belongs to. This flag decides which of the two sets the bit is cleared from or put into.
    const bool shadow = std::holds_alternative<ShadowKind>(c.entry);
    const std::uint32_t bit = 1u << (shadow ? static_cast<unsigned>(std::get<ShadowKind>(c.entry))
                                            : static_cast<unsigned>(std::get<SpiritKind>(c.entry)));
    game::profile::Profile profile;
    // Every other bit of both sets, and every form, tell nothing about this one.
    profile.discovered = game::form::kAllFormsMask;
    // 0x3f holds the six shadow kinds and 0x1f the five spirits. For Maw, number 3, the shadow set
    // becomes 0x37 while the spirit set stays full, with its own bit 3 set. A lookup in the wrong
    // set would therefore find the bit and show the known text.
    profile.seen_shadows = 0x3f & ~(shadow ? bit : 0u);
    profile.spirits = 0x1f & ~(shadow ? 0u : bit);
    EXPECT_EQ(codex_text(profile, c.entry), c.unknown);
    // The reverse: just this entry's bit is set and the other set is empty, so the known text can
    // come from the right set alone. The discovered forms stay full, as they have no part in
    // either text.
    profile.seen_shadows = shadow ? bit : 0u;
    profile.spirits = shadow ? 0u : bit;
    EXPECT_EQ(codex_text(profile, c.entry), c.known);
  }
}

}  // namespace
}  // namespace ui::menu
