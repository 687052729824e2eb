/*
 * Checks the lantern row's geometry, the values a Hud carries from one update to the next, and the
 * shop's texts. Most tests walk a table of named cases, where SCOPED_TRACE puts the failing case
 * into the report. The tests of the kept state drive a fresh Hud through update with one fixed
 * step, so their expected numbers follow from that step. An update has to run before a flash can
 * be set, since it gives the lists their length.
 */
#include "ui/hud.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace ui::hud {
namespace {

using game::Dive;
using game::Form;

// The expected numbers build on this step, such as 14 / 60 for the hover, 0.1 for the pearls and
// the step counts of the flashes, so another step would need new ones.
constexpr float kStep = 1.0f / 60;

// The tests count on this dive starting with 150 light and with the richer and more light levels
// at 1.
Dive make_dive() { return Dive(7, 0, {}, 0); }

// The 775 between -465 and 310 is split into count - 1 equal gaps. For ten lanterns a gap is
// 86.11, so the second stands at -465 + 86.11 = -378.89. A single lantern has no gap to divide by
// and takes the left end.
TEST(LanternRow, AnchorsSpreadFromMinus465To310) {
  struct Case {
    const char* name;
    std::size_t index, count;
    float x;
  };
  const Case cases[] = {
      {"the only lantern", 0, 1, -465},     {"first of ten", 0, 10, -465},
      {"second of ten", 1, 10, -378.8889f}, {"last of ten", 9, 10, 310},
      {"last of twelve", 11, 12, 310},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(lantern_x(c.index, c.count), c.x, 1e-3);
  }
}

TEST(LanternRow, BoxesAreStrictAndTheLowerIndexWins) {
  struct Case {
    const char* name;
    std::size_t count;
    Position point;
    std::optional<std::size_t> expected;
  };
  // With twelve, the second anchor is -394.55 and its box starts at -432.55, while the first box
  // ends at -427. So x -430 lies in both and goes to index 0, and x -425 lies in the second alone.
  const Case cases[] = {
      {"resting centre", 10, {-465, -296}, 0},
      {"just inside across", 10, {-465 + 37.9f, -296}, 0},
      {"38 across", 10, {-465 + 38, -296}, std::nullopt},
      {"38 to the left", 10, {-465 - 38, -296}, std::nullopt},
      {"just inside below", 10, {-465, -296 + 43.9f}, 0},
      {"44 below", 10, {-465, -296 + 44}, std::nullopt},
      {"44 above", 10, {-465, -296 - 44}, std::nullopt},
      {"the gap between two lanterns", 10, {-465 + 43, -296}, std::nullopt},
      {"the last lantern", 10, {310, -300}, 9},
      {"one lantern", 1, {-465, -296}, 0},
      {"one lantern, elsewhere", 1, {310, -296}, std::nullopt},
      {"twelve overlap: the lower index wins", 12, {-465 + 35, -296}, 0},
      {"twelve: only the second", 12, {-465 + 40, -296}, 1},
      {"no lanterns", 0, {-465, -296}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lantern_index(c.count, c.point), c.expected);
  }
}

TEST(Hud, LanternAtNamesTheShopItem) {
  const Dive dive = make_dive();
  EXPECT_EQ(Hud::lantern_at(dive, {-465, -296}), ShopItem::FishEgg);
  // The point need not be on the anchor: y -270 is 26 below the resting centre, within the 44.
  EXPECT_EQ(Hud::lantern_at(dive, {lantern_x(4, 10), -270}), ShopItem::ElixirOfJaw);
  EXPECT_EQ(Hud::lantern_at(dive, {310, -296}), ShopItem::PearlPiece);
  EXPECT_EQ(Hud::lantern_at(dive, {0, 0}), std::nullopt);
}

TEST(Hud, ListsAreEmptyUntilTheFirstUpdateAndReadZeroPastTheirEnd) {
  const Dive dive = make_dive();
  Hud hud;
  EXPECT_TRUE(hud.hover.empty() && hud.bought.empty() && hud.denied.empty());
  EXPECT_EQ(hud.hover_at(0), 0);
  hud.on_bought(ShopItem::FishEgg);  // nothing to set yet
  hud.on_denied(ShopItem::FishEgg);
  EXPECT_TRUE(hud.bought.empty() && hud.denied.empty());

  hud.hover.assign(14, 0.5f);  // longer than the shop: cut back
  hud.update(dive, {0, 0}, kStep);
  EXPECT_EQ(hud.hover.size(), 10u);
  EXPECT_EQ(hud.bought.size(), 10u);
  EXPECT_EQ(hud.denied.size(), 10u);
  EXPECT_EQ(hud.bought_at(10), 0);
  EXPECT_EQ(hud.denied_at(99), 0);
  // Index 12 held 0.5 before the update, so a 0 here shows that the entry was dropped.
  EXPECT_EQ(hud.hover_at(12), 0);
}

TEST(Hud, HoverEasesTowardTheLanternUnderThePointer) {
  const Dive dive = make_dive();
  Hud hud;
  const Position on_more_light{lantern_x(2, 10), -296};
  hud.update(dive, on_more_light, kStep);
  // One step covers this share of the distance to the target. From 0 toward 1 the first step
  // therefore lands on k itself.
  const float k = 1 - std::exp(-14.0f / 60);  // 0.2082
  EXPECT_NEAR(hud.hover_at(2), 0.2082f, 1e-4);
  EXPECT_FLOAT_EQ(hud.hover_at(2), k);
  for (std::size_t i = 0; i < 10; ++i) {
    if (i != 2) {
      EXPECT_EQ(hud.hover_at(i), 0) << i;
    }
  }
  // After 121 steps in all, the distance left is in theory e^(-28), far below the tolerance, so
  // the fall checked next starts from 1 in effect.
  for (int step = 0; step < 120; ++step) hud.update(dive, on_more_light, kStep);
  EXPECT_NEAR(hud.hover_at(2), 1, 1e-6);
  // Leaving falls by the same factor.
  hud.update(dive, {0, 0}, kStep);
  EXPECT_NEAR(hud.hover_at(2), 1 - 0.2082f, 1e-4);
}

TEST(Hud, FlashesDecayToZeroAndNoFurther) {
  const Dive dive = make_dive();
  Hud hud;
  // Without this update the lists would still be empty and the two flashes below would set
  // nothing.
  hud.update(dive, {0, 0}, kStep);
  hud.on_bought(ShopItem::BrighterFlare);
  hud.on_denied(ShopItem::PearlPiece);
  hud.on_bought(static_cast<ShopItem>(9));  // not a shop item: nothing
  // The flashes are read by place in the row, where BrighterFlare is at 3 and PearlPiece at 9.
  EXPECT_EQ(hud.bought_at(3), 1);
  EXPECT_EQ(hud.denied_at(9), 1);
  EXPECT_EQ(hud.bought_at(0) + hud.denied_at(0), 0);
  // bought falls 2 per second (0 after 0.5 s), denied 2.5 (0 after 0.4 s).
  for (int step = 1; step <= 40; ++step) {
    hud.update(dive, {0, 0}, kStep);
    SCOPED_TRACE(step);
    EXPECT_GE(hud.bought_at(3), 0);
    EXPECT_GE(hud.denied_at(9), 0);
    // Each step takes 2.5 / 60 from denied, so 1 - 23 * 2.5 / 60 = 0.042 is left here. Zero is due
    // at step 24; the check waits for step 25 because rounding may leave a tiny rest.
    if (step == 23) {
      EXPECT_GT(hud.denied_at(9), 0);
    }
    if (step == 25) {
      EXPECT_EQ(hud.denied_at(9), 0);
    }
    // Each step takes 2 / 60 from bought, which leaves 0.033 here. Zero is due at step 30, again
    // with one step to spare for rounding.
    if (step == 29) {
      EXPECT_GT(hud.bought_at(3), 0);
    }
    if (step == 31) {
      EXPECT_EQ(hud.bought_at(3), 0);
    }
  }
}

TEST(Hud, ShownLightSnapsOnceWithinOne) {
  struct Case {
    const char* name;
    float shown;
    int steps_to_land;
  };
  // The dive holds 150 light at its start.
  const Case cases[] = {
      {"a change of 1 shows at once", 149, 1},
      {"a change of 100 lands in the 31st step", 50, 31},
      {"downward too", 250, 31},
  };
  const Dive dive = make_dive();
  ASSERT_EQ(dive.light, 150u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hud hud;
    hud.shown_light = c.shown;
    // Stops one step short, so that the next check sees a value still on its way. With 1 step to
    // land the loop runs no update, and the check sees the start value.
    for (int step = 1; step < c.steps_to_land; ++step) hud.update(dive, {0, 0}, kStep);
    EXPECT_NE(hud.shown_light, 150);
    hud.update(dive, {0, 0}, kStep);
    // Exact on purpose: easing alone would still be a fraction away after so few steps, so only
    // the snap can give 150.
    EXPECT_EQ(hud.shown_light, 150);
  }
}

TEST(Hud, ShownPearlsApproachWithoutSnapping) {
  Dive dive = make_dive();
  dive.pearl_pieces = 2;
  Hud hud;
  hud.jar_flash = 0.7f;
  hud.update(dive, {0, 0}, kStep);
  EXPECT_NEAR(hud.shown_pearls, 2 * (1 - std::exp(-0.1f)), 1e-6);  // 0.1903
  hud.shown_pearls = 1.5f;  // within 1 of the count, still no jump
  hud.update(dive, {0, 0}, kStep);
  // One step closes 9.5 percent of the missing half piece: 1.5 + 0.5 * 0.0952 = 1.548. A snap like
  // the light's would have given 2.
  EXPECT_NEAR(hud.shown_pearls, 1.5f + 0.5f * (1 - std::exp(-0.1f)), 1e-6);
  dive.pearl_pieces = 0;
  hud.shown_pearls = 2;
  hud.update(dive, {0, 0}, kStep);
  // Toward a count of 0 the value keeps the factor e^(-0.1) per step: 2 * 0.905 = 1.81.
  EXPECT_NEAR(hud.shown_pearls, 2 * std::exp(-0.1f), 1e-6);
  EXPECT_EQ(hud.jar_flash, 0.7f);  // the App's to set
}

TEST(ShopTexts, ItemNames) {
  struct Case {
    ShopItem item;
    const char* name;
  };
  const Case cases[] = {
      {ShopItem::FishEgg, "Fish Egg"},
      {ShopItem::RicherLight, "Richer Light"},
      {ShopItem::MoreLight, "More Light"},
      {ShopItem::BrighterFlare, "Brighter Flare"},
      {ShopItem::ElixirOfArmor, "Elixir of Armor"},
      {ShopItem::ElixirOfFins, "Elixir of Fins"},
      {ShopItem::ElixirOfSpines, "Elixir of Spines"},
      {ShopItem::ElixirOfGlow, "Elixir of Glow"},
      {ShopItem::ElixirOfJaw, "Elixir of Jaw"},
      {ShopItem::PearlPiece, "Pearl Piece"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(item_name(c.item), c.name);
  }
}

// Sets one bit per form, so a repeated form changes nothing and an empty list gives 0.
std::uint32_t bits(std::initializer_list<Form> forms) {
  std::uint32_t set = 0;
  for (Form f : forms) set |= game::form_bit(f);
  return set;
}

TEST(ShopTexts, DescriptionsFollowTheDive) {
  struct Case {
    const char* name;
    ShopItem item;
    // A plain function pointer: the lambdas in the table convert to it only as long as they
    // capture nothing.
    void (*set)(Dive&);
    const char* expected;
  };
  const auto none = [](Dive&) {};
  const Case cases[] = {
      {"egg", ShopItem::FishEgg, none, "A new fry drifts down. Feed it and it grows."},
      {"richer light at 1", ShopItem::RicherLight, none,
       "Light pellets nourish more (level 1 of 3)."},
      {"richer light at 3", ShopItem::RicherLight, [](Dive& d) { d.richer_light_level = 3; },
       "Light pellets nourish more (level 3 of 3)."},
      {"more light at 1 counts 2", ShopItem::MoreLight, none, "2 pellets may sink at once."},
      {"more light at 6 counts 7", ShopItem::MoreLight, [](Dive& d) { d.more_light_level = 6; },
       "7 pellets may sink at once."},
      {"flare at 2", ShopItem::BrighterFlare, [](Dive& d) { d.brighter_flare_level = 2; },
       "Your flare burns shadows harder (level 2 of 5)."},
      {"armor, no Ironscale", ShopItem::ElixirOfArmor,
       [](Dive& d) { d.forms = bits({Form::Grazer}); },
       "Undiscovered. Let a fish evolve into a Ironscale first."},
      {"armor with Ironscale", ShopItem::ElixirOfArmor,
       [](Dive& d) { d.forms = bits({Form::Ironscale}); },
       "Touch a fish to turn it into a Ironscale."},
      {"fins with a Glider and no Dart", ShopItem::ElixirOfFins,
       [](Dive& d) {
         // A Glider unlocks the text although no Dart has been seen, while the Ram of the next
         // case does not. Glimmer and Leviathan likewise count for Lantern Fish and Hunter, and an
         // Angler alone does not count.
         d.forms = bits({Form::Grazer, Form::Glider});
       },
       "Touch a fish to turn it into a Dart."},
      {"fins with a Ram only", ShopItem::ElixirOfFins, [](Dive& d) { d.forms = bits({Form::Ram}); },
       "Undiscovered. Let a fish evolve into a Dart first."},
      {"spines with Urchin Fish", ShopItem::ElixirOfSpines,
       [](Dive& d) { d.forms = bits({Form::UrchinFish}); },
       "Touch a fish to turn it into a Urchin Fish."},
      {"glow with a Glimmer", ShopItem::ElixirOfGlow,
       [](Dive& d) { d.forms = bits({Form::Glimmer}); },
       "Touch a fish to turn it into a Lantern Fish."},
      {"glow with an Angler only", ShopItem::ElixirOfGlow,
       [](Dive& d) { d.forms = bits({Form::Angler}); },
       "Undiscovered. Let a fish evolve into a Lantern Fish first."},
      {"jaw with a Leviathan", ShopItem::ElixirOfJaw,
       [](Dive& d) { d.forms = bits({Form::Leviathan}); },
       "Touch a fish to turn it into a Hunter."},
      {"jaw with nothing", ShopItem::ElixirOfJaw, [](Dive& d) { d.forms = 0; },
       "Undiscovered. Let a fish evolve into a Hunter first."},
      {"pearl at 14", ShopItem::PearlPiece, [](Dive& d) { d.depth = 14; },
       "Three pieces make a pearl. A pearl takes the tank deeper."},
      {"pearl at 15", ShopItem::PearlPiece, [](Dive& d) { d.depth = 15; },
       "There is no bottom here."},
      {"pearl at 40", ShopItem::PearlPiece, [](Dive& d) { d.depth = 40; },
       "There is no bottom here."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Dive for each case keeps one setter's levels, forms or depth out of the next.
    Dive dive = make_dive();
    c.set(dive);
    EXPECT_EQ(item_description(dive, c.item), c.expected);
  }
}

}  // namespace
}  // namespace ui::hud
