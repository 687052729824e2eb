// Form tree, growth stages, adaptation rules and the derived fish numbers.
#include "game/fish.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace game {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Adaptations levels(float armor, float fins, float spines, float glow, float jaw) {
  Adaptations a;
  a.levels = {armor, fins, spines, glow, jaw};
  return a;
}

Fish fish_with(float size, Adaptations a, std::uint32_t id = 1) {
  Fish f;
  f.id = id;
  f.size = size;
  f.adaptations = a;
  return f;
}

// Lower bounds are inclusive, so each threshold is tried exactly and just below. NaN fails every
// comparison in stage_of and falls through to 0, as does a negative size.
TEST(Stage, Thresholds) {
  struct Case {
    float size;
    std::uint8_t stage;
  } cases[] = {{0, 0},  {1.999f, 0}, {2, 1},  {4.999f, 1}, {5, 2},  {10.999f, 2},
               {11, 3}, {16, 3},     {-1, 0}, {kNaN, 0},   {INFINITY, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(stage_of(c.size), c.stage);
  }
}

// Each expected mask has one bit per form: the angler row 0x283 is bits 0, 1, 7 and 9, that is
// form 0, Hunter, Glimmer and Angler. Bit 0 is set in every row, even with NaN levels, which pass
// no threshold. Jaw 0.5 against 0.5001 shows that a level equal to its threshold is not enough.
TEST(FormTree, ThresholdsAreStrictAndStagesAreMinimums) {
  struct Case {
    const char* name;
    Adaptations a;
    std::uint8_t stage;
    std::uint32_t nodes;
  } cases[] = {
      {"fresh", levels(0, 0, 0, 0, 0), 0, 0x001},
      {"jaw 0.5 is no hunter", levels(0, 0, 0, 0, 0.5f), 0, 0x001},
      {"jaw 0.5001 is a hunter", levels(0, 0, 0, 0, 0.5001f), 0, 0x003},
      {"glow 0.35 is no glimmer", levels(0, 0, 0, 0.35f, 0), 0, 0x001},
      {"glow 0.36 is a glimmer", levels(0, 0, 0, 0.36f, 0), 0, 0x081},
      {"glow 0.71 lantern fish", levels(0, 0, 0, 0.71f, 0), 0, 0x089},
      {"jaw 1 stage 2 no leviathan", levels(0, 0, 0, 0, 1), 2, 0x003},
      {"jaw 1 stage 3 leviathan", levels(0, 0, 0, 0, 1), 3, 0x007},
      {"fins 0.95 stage 2 dart only", levels(0, 0.95f, 0, 0, 0), 2, 0x021},
      {"fins 0.95 stage 3 glider", levels(0, 0.95f, 0, 0, 0), 3, 0x121},
      {"spines without ironscale", levels(0.5f, 0, 1, 0, 0), 0, 0x001},
      {"urchin fish", levels(0.8f, 0, 0.8f, 0, 0), 0, 0x051},
      {"ram", levels(0.8f, 0.8f, 0, 0, 0), 0, 0x831},
      {"angler", levels(0, 0, 0, 0.5f, 0.6f), 0, 0x283},
      {"lancer", levels(0, 0.8f, 0, 0, 0.6f), 0, 0x423},
      {"everything", levels(1, 1, 1, 1, 1), 3, 0xFFF},
      {"nan levels meet nothing", levels(kNaN, kNaN, kNaN, kNaN, kNaN), 3, 0x001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(form::nodes_of(c.a, c.stage), c.nodes);
    std::vector<Form> forms = form::forms_of(c.a, c.stage);
    // Folding the listed forms back into a mask checks that list and mask agree; the strict order
    // check also rules out duplicates.
    std::uint32_t rebuilt = 0;
    for (std::size_t i = 0; i < forms.size(); ++i) {
      rebuilt |= form_bit(forms[i]);
      if (i > 0) {
        EXPECT_LT(forms[i - 1], forms[i]);
      }
    }
    EXPECT_EQ(rebuilt, c.nodes);
  }
}

TEST(FormTree, TiersAndNames) {
  const unsigned tiers[kFormCount] = {0, 1, 2, 2, 1, 1, 2, 1, 2, 2, 2, 2};
  for (Form f : kAllForms) {
    SCOPED_TRACE(form_name(f));
    EXPECT_EQ(form::tier(f), tiers[static_cast<std::size_t>(f)]);
  }
  EXPECT_EQ(form_name(Form::LanternFish), "Lantern Fish");
  EXPECT_EQ(form_name(Form::UrchinFish), "Urchin Fish");
  // Forms run from 0 to 11, so 12 is one past the last; it must give an empty name and not count
  // as reached, even with full levels.
  EXPECT_EQ(form_name(static_cast<Form>(12)), "");
  EXPECT_FALSE(form::is_reached(static_cast<Form>(12), levels(1, 1, 1, 1, 1), 3));
}

TEST(Fish, MoteValue) {
  struct Case {
    const char* name;
    float size;
    Adaptations a;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"fry drops nothing", 1.9f, levels(0, 0, 0, 0, 0), std::nullopt},
      {"jaw fry drops nothing", 1.9f, levels(0, 0, 0, 0, 1), std::nullopt},
      {"stage 1", 2, levels(0, 0, 0, 0, 0), 15},
      {"stage 2", 5, levels(0, 0, 0, 0, 0), 35},
      {"stage 3", 11, levels(0, 0, 0, 0, 0), 80},
      {"leviathan grade", 11, levels(0, 0, 0, 0, 0.95f), 1500},
      {"jaw 0.95 below 11 is a hunter", 10.9f, levels(0, 0, 0, 0, 0.95f), 150},
      {"hunter without glimmer", 3, levels(0, 0, 0, 0.3f, 0.6f), 204},
      {"hunter and angler", 3, levels(0, 0, 0, 0.5f, 0.6f), 360},
      {"largest", 16, levels(0, 0, 0, 1, 1), 7425},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fish_with(c.size, c.a).mote_value(), c.value);
  }
}

// Rates are written as factors on a base: 1/30 fills hunger from 0 to 1 in 30 seconds, and a
// hunter's 1/45 takes 45. The last row needs size 11, since Glider is reached only at stage 3 and
// lifts the surcharge for fins.
TEST(Fish, HungerRate) {
  struct Case {
    const char* name;
    float size;
    Adaptations a;
    float rate;
  } cases[] = {
      {"fresh", 1, levels(0, 0, 0, 0, 0), 1.0f / 30.0f},
      {"fins", 1, levels(0, 0.5f, 0, 0, 0), 1.15f * (1.0f / 30.0f)},
      {"jaw", 1, levels(0, 0, 0, 0, 0.6f), 1.0f / 45.0f},
      {"glimmer", 1, levels(0, 0, 0, 0.4f, 0), 0.9f * (1.0f / 30.0f)},
      {"angler", 1, levels(0, 0, 0, 0.4f, 0.6f), 0.72f * (1.0f / 45.0f)},
      {"glider ignores fins", 11, levels(0, 0.95f, 0, 0, 0), 1.0f / 30.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(fish_with(c.size, c.a).hunger_rate(), c.rate);
  }
}

// Armor 1 alone slows the fresh 70 to 70 x 0.75 = 52.5, while Ram with the same Armor keeps the
// full 176. Adding Lancer fits 176 x 1.15 = 202.4. For damage, Ironscale at Armor 1 fits 0.3 x
// 0.85 = 0.255, and Urchin Fish a further factor of 0.8, giving 0.204.
TEST(Fish, MaxSpeedAndDamageFactor) {
  struct Case {
    const char* name;
    Adaptations a;
    float speed;
    float damage;
  } cases[] = {
      {"fresh", levels(0, 0, 0, 0, 0), 70, 1},
      {"dart slowed by armour", levels(0.6f, 1, 0, 0, 0), 149.6f, 1 - 0.7f * 0.6f},
      {"ram ignores armour", levels(1, 1, 0, 0, 0), 176, 0.255f},
      {"ram and lancer", levels(1, 1, 0, 0, 0.6f), 202.4f, 0.255f},
      {"ironscale", levels(1, 0, 0, 0, 0), 52.5f, 0.255f},
      {"urchin fish", levels(1, 0, 0.8f, 0, 0), 52.5f, 0.204f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fish f = fish_with(3, c.a);
    EXPECT_FLOAT_EQ(f.max_speed(), c.speed);
    EXPECT_FLOAT_EQ(f.damage_factor(), c.damage);
  }
}

// The size term stops growing at 16, so size 40 gives the same 45.4. The query squares of the
// grid's pick and strike searches rely on this maximum.
TEST(Fish, Reach) {
  EXPECT_FLOAT_EQ(fish_with(0, levels(0, 0, 0, 0, 0)).reach(), 9);
  EXPECT_FLOAT_EQ(fish_with(16, levels(0, 0, 0, 0, 1)).reach(), 45.4f);
  EXPECT_FLOAT_EQ(fish_with(40, levels(0, 0, 0, 0, 1)).reach(), 45.4f);
}

// A hunter takes fry that are not hunters themselves, while a leviathan takes hunters but spares
// grazer fry, lancers and other leviathans. A null hunter pointer in a row stands for the grazer
// built after the table.
TEST(Fish, PreyRule) {
  const Fish jaw_hunter = fish_with(6, levels(0, 0, 0, 0, 0.6f), 1);
  const Fish leviathan = fish_with(12, levels(0, 0, 0, 0, 0.95f), 2);
  struct Case {
    const char* name;
    Fish prey;
    const Fish* hunter;
    bool prey_for;
  } cases[] = {
      {"plain fry", fish_with(1.5f, levels(0, 0, 0, 0, 0), 10), &jaw_hunter, true},
      {"jaw fry", fish_with(1.5f, levels(0, 0, 0, 0, 0.6f), 10), &jaw_hunter, false},
      {"size 2 is no fry", fish_with(2, levels(0, 0, 0, 0, 0), 10), &jaw_hunter, false},
      {"itself", fish_with(1.5f, levels(0, 0, 0, 0, 0.6f), 1), &jaw_hunter, false},
      {"leviathan eats a hunter", fish_with(6, levels(0, 0, 0, 0, 0.6f), 10), &leviathan, true},
      {"leviathan spares a lancer", fish_with(6, levels(0, 0.8f, 0, 0, 0.6f), 10), &leviathan,
       false},
      {"leviathan spares grazer fry", fish_with(1, levels(0, 0, 0, 0, 0), 10), &leviathan, false},
      {"leviathan spares leviathans", fish_with(11, levels(0, 0, 0, 0, 0.95f), 10), &leviathan,
       false},
      {"grazer eats nothing", fish_with(1, levels(0, 0, 0, 0, 0), 10), nullptr, false},
  };
  const Fish grazer = fish_with(6, levels(0, 0, 0, 0, 0), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.prey.is_prey_for(c.hunter ? *c.hunter : grazer), c.prey_for);
  }
  Fish dead = fish_with(1.5f, levels(0, 0, 0, 0, 0), 10);
  dead.alive = false;
  EXPECT_FALSE(dead.is_prey_for(jaw_hunter));
  // Only the prey's own alive flag counts. A dead hunter still gets true, so a caller must check
  // the hunter itself.
  Fish dead_hunter = jaw_hunter;
  dead_hunter.alive = false;
  EXPECT_TRUE(fish_with(1.5f, levels(0, 0, 0, 0, 0), 10).is_prey_for(dead_hunter));
}

// The gain shrinks with the level already held: from 0.5, an amount of 0.5 adds 0.5 x (1 - 0.5)
// and ends at 0.75. Full Armor leaves a fifth of a Fins gain, 0.1 of 0.5. Resistance stops at 1,
// so a positive amount cannot lower a level.
TEST(Adaptations, Expose) {
  struct Case {
    const char* name;
    Adaptations start;
    Adaptation which;
    float amount;
    float expected;
  } cases[] = {
      {"fresh", levels(0, 0, 0, 0, 0), Adaptation::Fins, 0.5f, 0.5f},
      {"armour resists fins", levels(1, 0, 0, 0, 0), Adaptation::Fins, 0.5f, 0.1f},
      {"full stays full", levels(0, 0, 0, 0, 1), Adaptation::Jaw, 0.5f, 1},
      {"never below zero", levels(0, 0, 0, 0.3f, 0), Adaptation::Glow, -100, 0},
      {"never above one", levels(0, 0, 0, 0, 0), Adaptation::Armor, 100, 1},
      {"armour does not resist spines", levels(1, 0, 0, 0, 0), Adaptation::Spines, 0.5f, 0.5f},
      {"resistance capped at one", levels(1, 1, 1, 1, 0), Adaptation::Jaw, 0.5f, 0},
      {"diminishing", levels(0, 0, 0, 0, 0.5f), Adaptation::Jaw, 0.5f, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Adaptations a = c.start;
    a.expose(c.which, c.amount);
    EXPECT_FLOAT_EQ(a[c.which], c.expected);
    for (Adaptation other : adaptation::kAllAdaptations) {
      if (other != c.which) {
        EXPECT_EQ(a[other], c.start[other]);
      }
    }
  }
}

// Halving is exact in binary floating point, so exact equality holds. Jaw 1 becomes 0.5, which the
// strict threshold rejects, so even a full Jaw does not pass on the Hunter form.
TEST(Adaptations, InheritedHalvesEveryLevel) {
  Adaptations child = levels(1, 0.8f, 0, 0.3f, 1).inherited();
  EXPECT_EQ(child, levels(0.5f, 0.4f, 0, 0.15f, 0.5f));
  EXPECT_FALSE(fish_with(3, child).is(Form::Hunter));
  EXPECT_EQ(adaptation_name(Adaptation::Spines), "Spines");
}

}  // namespace
}  // namespace game
