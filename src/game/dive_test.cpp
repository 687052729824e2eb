// The dive: a new dive, prices and the shop, clicks, the descent, attack
// waves and rosters, counters, the end and the threat levels.
#include "game/dive.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace game::dive {
namespace {

// Sixty steps make a second, so 4 s takes about 240 steps. This step has no exact float value and
// its sums drift, which is why tests that count steps to a time limit accept one step more.
constexpr float kDt = 1.0f / 60.0f;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kAllForms = form::kAllFormsMask;

// A dive without spirits from a fixed seed, so each test repeats exactly. With forms left at 0 the
// constructor adds Grazer and lists it as new.
Dive fresh(std::uint32_t depth = 0, std::uint32_t forms = 0, std::uint64_t seed = 42) {
  return Dive(seed, depth, {}, forms);
}

// Fish that neither starve nor grow out of reach of a test's timing.
void keep_alive(Dive& dive) {
  // Only hunger and health are put back. A fish whose alive flag a test has cleared stays dead, so
  // this may run before the step that ends a dive.
  for (Fish& f : dive.tank.fish) {
    f.hunger = 0;
    f.health = 1;
  }
}

// Steps the dive the way its owner does: update, then take the events.
std::vector<Event> run(Dive& dive, int steps, bool feed = true) {
  // Gathers the events of all steps in order, since clearing the tank's list after each step would
  // otherwise lose them. With feed false the fish live by the tank's own rules.
  std::vector<Event> all;
  for (int i = 0; i < steps; ++i) {
    // Feeding comes before the update, so hunger after the call is not 0 but what the last step
    // added. Tests that check hunger step the dive themselves.
    if (feed) keep_alive(dive);
    dive.update(kDt);
    all.insert(all.end(), dive.tank.events.begin(), dive.tank.events.end());
    // Without this the next update would count the same events again, and counters such as
    // fish_born would grow with every step.
    dive.tank.events.clear();
  }
  return all;
}

// Keeps the order of the list, so the arrivals of one attack stay in roster order and can be
// compared by index.
std::vector<Event> of_kind(const std::vector<Event>& events, EventKind kind) {
  std::vector<Event> out;
  for (const Event& e : events) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

// --- New dive -------------------------------------------------------------------------

TEST(NewDive, StartingLightSaturatesInsteadOfWrapping) {
  struct Case {
    const char* name;
    std::uint32_t depth;
    std::uint32_t light;
  };
  // At depth 35,791,392 the sum is 120 x 35,791,392 + 150 = 4,294,967,190, which leaves 105 below
  // the u32 maximum. One level more needs 120, and plain u32 arithmetic would wrap to 14.
  const Case cases[] = {
      {"surface", 0, 150},
      {"one", 1, 270},
      {"last pearl depth", 14, 1830},
      {"trench", 15, 1950},
      {"last depth that fits", 35'791'392, 4'294'967'190u},
      {"first depth that would wrap", 35'791'393, kMax},
      {"largest depth", kMax, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(starting_light(c.depth), c.light);
    // Building the dive as well shows that the constructor uses the same saturating sum, and that
    // a start at 15 or deeper counts as having reached the trench without any descent.
    const Dive dive = fresh(c.depth);
    EXPECT_EQ(dive.light, c.light);
    EXPECT_EQ(dive.depth, c.depth);
    EXPECT_EQ(dive.reached_depth_15, c.depth >= 15);
    EXPECT_EQ(dive.is_available(ShopItem::PearlPiece), c.depth < 15);
  }
}

TEST(NewDive, FishSpiritsLevelsAndForms) {
  const SpiritKind spirits[] = {SpiritKind::Wisp, SpiritKind::Wisp, SpiritKind::NurseEel,
                                SpiritKind::OldTurtle};
  const Dive dive(7, 0, spirits, 0);
  ASSERT_EQ(dive.tank.fish.size(), 2u);
  EXPECT_EQ(dive.tank.fish[0].position, (Point{-120, 0}));
  EXPECT_EQ(dive.tank.fish[1].position, (Point{120, 40}));
  EXPECT_EQ(dive.tank.fish[0].size, 2.2f);
  EXPECT_EQ(dive.tank.fish[1].id, 2u);
  // Only the first three entries count; the repeated Wisp is bound once.
  EXPECT_EQ(dive.chosen_spirits,
            (std::vector<SpiritKind>{SpiritKind::Wisp, SpiritKind::Wisp, SpiritKind::NurseEel}));
  // chosen_spirits keeps three entries, the repeat included, while the tank holds two spirits. The
  // two lists can differ in length, so an index into one is no index into the other.
  ASSERT_EQ(dive.tank.spirits.size(), 2u);
  EXPECT_EQ(dive.tank.spirits[0].position, (Point{-200, -120}));
  EXPECT_EQ(dive.tank.spirits[1].kind, SpiritKind::NurseEel);
  EXPECT_EQ(dive.tank.spirits[1].position, (Point{0, -120}));

  EXPECT_EQ(dive.phase, DivePhase::Play);
  EXPECT_EQ(dive.richer_light_level, 1u);
  EXPECT_EQ(dive.more_light_level, 1u);
  EXPECT_EQ(dive.brighter_flare_level, 1u);
  EXPECT_FALSE(dive.attack_warning);
  EXPECT_FALSE(dive.pending_elixir);
  EXPECT_EQ(dive.forms, 1u);
  EXPECT_EQ(dive.new_forms, (std::vector<Form>{Form::Grazer}));

  // 0b110 lacks bit 0, so Grazer is added (0b111) and is the only new form: forms known beforehand
  // are not listed. With 0b11 Grazer is already known and the list stays empty.
  const Dive known = fresh(0, 0b110);
  EXPECT_EQ(known.forms, 0b111u);
  EXPECT_EQ(known.new_forms, (std::vector<Form>{Form::Grazer}));
  const Dive grazer_known = fresh(0, 0b11);
  EXPECT_TRUE(grazer_known.new_forms.empty());
}

TEST(NewDive, FirstAttackDrawFollowsTheFishDraws) {
  const std::uint64_t seed = 0xC0FFEE;
  // Repeats the constructor's seeding: bit 0 of the seed is dropped before the xor, so two seeds
  // that differ only there start the same generator.
  Rng rng{(seed & ~1ULL) ^ 0x9E3779B97F4A7C15ULL};
  for (int i = 0; i < 8; ++i) (void)rng.next();  // two fish, four draws each
  const float r = rng.next();
  const Dive dive = fresh(0, 0, seed);
  // The timer runs from 0.85 x 100 - 5 = 80 s at r = 0 up to about 110 s. The comparison is exact,
  // so the order of the float operations matters; 0.29999995f is what 1.15f - 0.85f gives in
  // single precision, not 0.3f.
  EXPECT_EQ(dive.next_attack_timer, (0.85f + 0.29999995f * r) * 100.0f - 5.0f);
  // Equal generator states mean the constructor drew exactly nine numbers. One more draw anywhere
  // in it would shift every later random choice of the dive.
  EXPECT_EQ(dive.tank.rng, rng);

  for (std::uint64_t s = 0; s < 500; ++s) {
    const Dive d = fresh(0, 0, s * 0x9E3779B97F4A7C15ULL);
    // Both ends are allowed, because rounding can bring a draw close to 1 onto 110 itself.
    ASSERT_GE(d.next_attack_timer, 80.0f) << s;
    ASSERT_LE(d.next_attack_timer, 110.0f) << s;
  }
}

TEST(NewDive, SeedsDifferingOnlyInBitZeroGiveTheSameDive) {
  // 1000 and 1001 differ in bit 0 alone, 1002 in bit 1. A caller that wants a different dive must
  // therefore change the seed by at least 2, as the benchmark does.
  Dive even = fresh(4, 0, 1000);
  Dive odd = fresh(4, 0, 1001);
  Dive other = fresh(4, 0, 1002);
  EXPECT_EQ(even.tank.rng, odd.tank.rng);
  EXPECT_NE(even.tank.rng, other.tank.rng);
  // 300 steps are 5 s, far short of the earliest first attack at 80 s, so the events compared here
  // come from the tank's life without any attack.
  const std::vector<Event> a = run(even, 300);
  const std::vector<Event> b = run(odd, 300);
  EXPECT_EQ(a, b);
  EXPECT_EQ(even.tank.fish, odd.tank.fish);
  EXPECT_EQ(even.next_attack_timer, odd.next_attack_timer);
}

// --- Shop -----------------------------------------------------------------------------

TEST(Shop, LanternOrderBytesAndNames) {
  // The lantern order is not the byte order: the elixirs stand as 4, 3, 0, 1, 2. Code that maps a
  // lantern to an item has to go through the array and cannot use the position as the byte.
  std::vector<std::uint8_t> bytes;
  for (ShopItem item : Dive::shop_items()) bytes.push_back(static_cast<std::uint8_t>(item));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{5, 6, 7, 8, 4, 3, 0, 1, 2, 10}));

  std::vector<std::string> names;
  for (ShopItem item : Dive::shop_items()) names.push_back(shop_item_name(item));
  EXPECT_EQ(names, (std::vector<std::string>{"Fish Egg", "Richer Light", "More Light",
                                             "Brighter Flare", "Elixir of Jaw", "Elixir of Glow",
                                             "Elixir of Armor", "Elixir of Fins",
                                             "Elixir of Spines", "Pearl Piece"}));

  EXPECT_EQ(elixir(Adaptation::Glow), ShopItem::ElixirOfGlow);
  EXPECT_EQ(elixir_adaptation(ShopItem::ElixirOfSpines), Adaptation::Spines);
  EXPECT_FALSE(elixir_adaptation(ShopItem::FishEgg));
  // Tries every possible byte, so the gap at 9 and the upper end at 10 are both covered, and each
  // accepted byte must come back as the same value.
  for (int b = 0; b < 256; ++b) {
    const auto item = shop_item_of_byte(static_cast<std::uint8_t>(b));
    EXPECT_EQ(item.has_value(), b <= 10 && b != 9) << b;
    if (item) {
      EXPECT_EQ(static_cast<int>(*item), b);
    }
  }
}

TEST(Shop, PearlPricesByDepth) {
  // Each price is rounded to the nearest 50. At depth 1, 1.33 x 1000 / 50 = 26.6 rounds to 27,
  // giving 1350; at depth 3, 2352.6 / 50 = 47.05 rounds to 47, giving 2350.
  const std::uint32_t expected[] = {1000, 1350, 1750, 2350, 3150, 4150, 5550, 7350,
                                    9800, 13000, 17300, 23050, 30650, 40750, 54200};
  for (std::uint32_t depth = 0; depth < 15; ++depth) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(pearl_price(depth), expected[depth]);
    EXPECT_EQ(fresh(depth).price(ShopItem::PearlPiece), expected[depth]);
  }
  for (std::uint32_t depth : {15u, 16u, 1000u, kMax}) {
    SCOPED_TRACE(depth);
    EXPECT_FALSE(pearl_price(depth));
    EXPECT_FALSE(fresh(depth).price(ShopItem::PearlPiece));
  }
}

TEST(Shop, PearlFormulaGoesOnPastTheShopAndSaturates) {
  struct Case {
    const char* name;
    std::uint32_t depth;
    std::uint32_t expected;
  };
  // At depth 100 the formula is far above the u32 range, and at the deepest depth the power is
  // infinite in f32. Converting such a float to u32 directly is undefined in C++, so the clamp has
  // to come before the cast.
  const Case cases[] = {
      {"the surface, as priced", 0, 1000},
      {"depth 14, as priced", 14, 54200},
      {"depth 15, no longer sold", 15, 72050},
      {"depth 16", 16, 95850},
      {"beyond the u32 range", 100, kMax},
      {"the deepest depth", kMax, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pearl_formula(c.depth), c.expected);
  }
}

TEST(Shop, UpgradeLaddersEndWithoutPrice) {
  // Levels start at 1 and each purchase adds one, so a ladder has one price fewer than its top
  // level: richer light costs 200 and then 600 and ends at level 3. The member pointer lets one
  // loop read whichever level a case is about.
  struct Case {
    const char* name;
    ShopItem item;
    std::vector<std::uint32_t> ladder;
    std::uint32_t Dive::*level;
    std::uint32_t top;
  };
  const Case cases[] = {
      {"richer light", ShopItem::RicherLight, {200, 600}, &Dive::richer_light_level, 3},
      {"more light", ShopItem::MoreLight, {300, 450, 600, 750, 900}, &Dive::more_light_level, 6},
      {"brighter flare", ShopItem::BrighterFlare, {800, 1600, 3200, 6400},
       &Dive::brighter_flare_level, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive = fresh();
    dive.light = 100'000;
    std::vector<std::uint32_t> paid;
    // The missing price ends the loop, the same sign that makes buy answer Maxed. The starting
    // 100,000 light covers the dearest ladder, 12,000 in all, so TooDim cannot cut it short.
    while (std::optional<std::uint32_t> p = dive.price(c.item)) {
      const std::uint32_t before = dive.light;
      ASSERT_EQ(dive.buy(c.item), BuyOutcome::Bought);
      EXPECT_EQ(dive.light, before - *p);
      paid.push_back(*p);
      // Stops the test if a ladder never ends, instead of looping until the light runs out.
      ASSERT_LT(paid.size(), 10u);
    }
    EXPECT_EQ(paid, c.ladder);
    EXPECT_EQ(dive.*c.level, c.top);
    const std::uint32_t before = dive.light;
    EXPECT_EQ(dive.buy(c.item), BuyOutcome::Maxed);
    EXPECT_EQ(dive.light, before);
    EXPECT_EQ(dive.*c.level, c.top);
  }

  const Dive dive = fresh(0, kAllForms);
  EXPECT_EQ(dive.price(ShopItem::FishEgg), 100u);
  const std::pair<ShopItem, std::uint32_t> elixirs[] = {
      {ShopItem::ElixirOfArmor, 600}, {ShopItem::ElixirOfFins, 500},
      {ShopItem::ElixirOfSpines, 800}, {ShopItem::ElixirOfGlow, 900},
      {ShopItem::ElixirOfJaw, 750}};
  for (auto [item, price] : elixirs) EXPECT_EQ(dive.price(item), price);
}

TEST(Shop, ElixirsAreOfferedByTheFormsTheyLeadTo) {
  using A = ShopItem;
  struct Case {
    Form form;
    std::vector<ShopItem> offered;
  };
  // The constructor adds Grazer to every case. The first row shows that Grazer alone offers no
  // elixir, so whatever a later row offers comes from its own form. Angler, Lancer and Ram open no
  // elixir by themselves.
  const Case cases[] = {
      {Form::Grazer, {}},
      {Form::Hunter, {A::ElixirOfJaw}},
      {Form::Leviathan, {A::ElixirOfJaw}},
      {Form::LanternFish, {A::ElixirOfGlow}},
      {Form::Ironscale, {A::ElixirOfArmor}},
      {Form::Dart, {A::ElixirOfFins}},
      {Form::UrchinFish, {A::ElixirOfSpines}},
      {Form::Glimmer, {A::ElixirOfGlow}},
      {Form::Glider, {A::ElixirOfFins}},
      {Form::Angler, {}},
      {Form::Lancer, {}},
      {Form::Ram, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(form_name(c.form));
    const Dive dive = fresh(0, form_bit(c.form));
    std::vector<ShopItem> offered;
    for (ShopItem item : Dive::shop_items()) {
      if (elixir_adaptation(item) && dive.is_available(item)) offered.push_back(item);
    }
    EXPECT_EQ(offered, c.offered);
    // These five do not depend on the known forms. The pearl piece is among them only because the
    // dive stands at depth 0.
    for (ShopItem item : {A::FishEgg, A::RicherLight, A::MoreLight, A::BrighterFlare,
                          A::PearlPiece}) {
      EXPECT_TRUE(dive.is_available(item));
    }
  }
}

TEST(Shop, RefusalsSpendNothing) {
  struct Case {
    const char* name;
    void (*setup)(Dive&);
    ShopItem item;
    BuyOutcome expected;
  };
  // The cases fix the order of the checks: availability first, then a missing price (Maxed), then
  // the light (TooDim), and last, for the egg, the full tank (Maxed). A pearl at depth 15 has no
  // price either, yet the answer is Unavailable.
  const Case cases[] = {
      {"descending", [](Dive& d) { d.phase = DivePhase::Descending; }, ShopItem::FishEgg,
       BuyOutcome::Unavailable},
      {"over", [](Dive& d) { d.phase = DivePhase::Over; }, ShopItem::RicherLight,
       BuyOutcome::Unavailable},
      {"pearl in the trench", [](Dive& d) { d.depth = 15; }, ShopItem::PearlPiece,
       BuyOutcome::Unavailable},
      {"undiscovered elixir", [](Dive& d) { d.forms = form_bit(Form::Hunter); },
       ShopItem::ElixirOfGlow, BuyOutcome::Unavailable},
      {"richer light maxed", [](Dive& d) { d.richer_light_level = 3; }, ShopItem::RicherLight,
       BuyOutcome::Maxed},
      {"more light maxed", [](Dive& d) { d.more_light_level = 6; }, ShopItem::MoreLight,
       BuyOutcome::Maxed},
      {"flare maxed", [](Dive& d) { d.brighter_flare_level = 5; }, ShopItem::BrighterFlare,
       BuyOutcome::Maxed},
      {"maxed beats too dim", [](Dive& d) { d.brighter_flare_level = 5; d.light = 0; },
       ShopItem::BrighterFlare, BuyOutcome::Maxed},
      {"egg too dim", [](Dive& d) { d.light = 99; }, ShopItem::FishEgg, BuyOutcome::TooDim},
      {"elixir too dim", [](Dive& d) { d.light = 749; d.forms = kAllForms; },
       ShopItem::ElixirOfJaw, BuyOutcome::TooDim},
      {"pearl too dim", [](Dive& d) { d.light = 999; }, ShopItem::PearlPiece,
       BuyOutcome::TooDim},
      {"forty fish", [](Dive& d) {
         while (d.tank.fish.size() < 40) d.tank.add_fish({0, 0}, 1);
       },
       ShopItem::FishEgg, BuyOutcome::Maxed},
      {"forty fish, dead ones too", [](Dive& d) {
         while (d.tank.fish.size() < 40) d.tank.add_fish({0, 0}, 1);
         // The limit counts entries in the fish list, not living fish, so dead ones still in the
         // list block an egg.
         for (Fish& f : d.tank.fish) f.alive = false;
       },
       ShopItem::FishEgg, BuyOutcome::Maxed},
      {"forty fish, too dim", [](Dive& d) {
         while (d.tank.fish.size() < 40) d.tank.add_fish({0, 0}, 1);
         // The egg still has a price of 100 when the tank is full, so the light check answers
         // first. A maxed upgrade has no price to compare with, and there Maxed wins.
         d.light = 50;
       },
       ShopItem::FishEgg, BuyOutcome::TooDim},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive = fresh();
    dive.light = 100'000;
    // Setup runs after the light is raised, so a case can lower it again. The values to compare
    // are taken after setup for the same reason.
    c.setup(dive);
    const std::uint32_t light = dive.light;
    // An egg draws its x from the tank's generator. A refusal that drew first would leave the shop
    // state intact but change everything random that follows, so the generator must not move.
    const Rng rng = dive.tank.rng;
    const std::size_t fish = dive.tank.fish.size();
    EXPECT_EQ(dive.buy(c.item), c.expected);
    EXPECT_EQ(dive.light, light);
    EXPECT_EQ(dive.tank.rng, rng);
    EXPECT_EQ(dive.tank.fish.size(), fish);
    EXPECT_FALSE(dive.pending_elixir);
    EXPECT_EQ(dive.pearl_pieces, 0u);
  }

  Dive dive = fresh();
  while (dive.tank.fish.size() < 39) dive.tank.add_fish({0, 0}, 1);
  // The egg that brings the tank from 39 to 40 is still sold; only the next one is refused.
  EXPECT_EQ(dive.buy(ShopItem::FishEgg), BuyOutcome::Bought);
  EXPECT_EQ(dive.tank.fish.size(), 40u);
}

TEST(Shop, EggSinksFromTheSurface) {
  Dive dive = fresh();
  dive.tank.events.clear();
  // A copy of the generator, so looking ahead at the next draw does not use it up. The draw in [0,
  // 1) gives an x from -448 up to 448.
  Rng rng = dive.tank.rng;
  const float x = rng.next() * 896.0f - 448.0f;
  ASSERT_EQ(dive.buy(ShopItem::FishEgg), BuyOutcome::Bought);
  EXPECT_EQ(dive.light, 50u);
  ASSERT_EQ(dive.tank.fish.size(), 3u);
  const Fish& f = dive.tank.fish.back();
  EXPECT_EQ(f.position, (Point{x, -220}));
  EXPECT_EQ(f.size, 0);
  EXPECT_EQ(f.velocity, (Vector{0, 60}));
  ASSERT_EQ(dive.tank.events.size(), 1u);
  EXPECT_EQ(dive.tank.events[0], Event::at(EventKind::FishBorn, {x, -220}));
  // The purchase puts FishBorn into the tank's list but leaves the counter alone. The next update
  // counts it, so an owner that clears the list between the two would lose the birth.
  run(dive, 1);
  EXPECT_EQ(dive.fish_born, 1u);
}

TEST(Shop, SecondElixirRefundsTheFirstAtItsOwnPrice) {
  Dive dive = fresh(0, kAllForms);
  dive.light = 2000;
  ASSERT_EQ(dive.buy(ShopItem::ElixirOfJaw), BuyOutcome::Bought);
  EXPECT_EQ(dive.light, 1250u);
  EXPECT_EQ(dive.pending_elixir, Adaptation::Jaw);
  ASSERT_EQ(dive.buy(ShopItem::ElixirOfGlow), BuyOutcome::Bought);
  // 1250 - 900 + 750 = 1100: the new elixir is paid for and the replaced one comes back at the
  // full price it cost.
  EXPECT_EQ(dive.light, 1250u - 900 + 750);
  EXPECT_EQ(dive.pending_elixir, Adaptation::Glow);
  // Refused while pending: no refund, the pending elixir stays.
  dive.light = 100;
  // The refund does not help to pay: 100 light plus the 900 for Glow would cover the 500 for Fins,
  // but only the light in hand is compared with the price.
  EXPECT_EQ(dive.buy(ShopItem::ElixirOfFins), BuyOutcome::TooDim);
  EXPECT_EQ(dive.light, 100u);
  EXPECT_EQ(dive.pending_elixir, Adaptation::Glow);
  // The refund saturates like every other addition.
  dive.light = kMax - 10;
  ASSERT_EQ(dive.buy(ShopItem::ElixirOfFins), BuyOutcome::Bought);
  // The price goes off before the refund is added: kMax - 10 - 500 + 900 is 390 too much and stops
  // at kMax. The other order would saturate first and end at kMax - 500.
  EXPECT_EQ(dive.light, kMax);
  EXPECT_EQ(dive.pending_elixir, Adaptation::Fins);
}

// --- Clicks ---------------------------------------------------------------------------

TEST(Click, PelletsLightAndTheWater) {
  Dive dive = fresh();
  EXPECT_EQ(dive.click({0, -100}), (Click{ClickOutcome::Fed, 0}));
  EXPECT_EQ(dive.light, 145u);
  ASSERT_EQ(dive.tank.pellets.size(), 1u);
  EXPECT_EQ(dive.tank.pellets[0].food, 1.0f);
  EXPECT_EQ(dive.click({300, -100}).outcome, ClickOutcome::TooMuchFood);
  dive.more_light_level = 2;
  EXPECT_EQ(dive.click({300, -100}).outcome, ClickOutcome::Fed);
  // Six pellets are allowed now and two are in the water, so light is the only reason left to
  // refuse the click at 4, one below the cost of a pellet.
  dive.more_light_level = 6;
  dive.light = 4;
  EXPECT_EQ(dive.click({300, -100}).outcome, ClickOutcome::TooDim);
  EXPECT_EQ(dive.light, 4u);

  struct Case {
    const char* name;
    Point p;
    ClickOutcome expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Both edges of the water, y -250 and 320, belong to it. A NaN makes every ordered comparison
  // false, so the point check has to be one that accepts good values rather than one that rejects
  // bad ones.
  const Case cases[] = {
      {"surface line", {500, -250}, ClickOutcome::Fed},
      {"floor line", {500, 320}, ClickOutcome::Fed},
      {"above the water", {500, -250.5f}, ClickOutcome::Nothing},
      {"below the floor", {500, 320.5f}, ClickOutcome::Nothing},
      {"not a number", {nan, 0}, ClickOutcome::Nothing},
      {"infinite x", {inf, 0}, ClickOutcome::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dive for each case, since at level 1 the first pellet would make every later click
    // TooMuchFood.
    Dive d = fresh();
    EXPECT_EQ(d.click(c.p).outcome, c.expected);
    EXPECT_EQ(d.tank.pellets.size(), c.expected == ClickOutcome::Fed ? 1u : 0u);
  }

  Dive descending = fresh();
  descending.phase = DivePhase::Descending;
  EXPECT_EQ(descending.click({0, 0}).outcome, ClickOutcome::Nothing);
  EXPECT_EQ(descending.light, 150u);
}

TEST(Click, RicherLightFeedsMore) {
  // The steps are uneven, 0.7 and then 0.8, so the food cannot be computed as a fixed amount per
  // level.
  const std::pair<std::uint32_t, float> cases[] = {{1, 1.0f}, {2, 1.7f}, {3, 2.5f}};
  for (auto [level, food] : cases) {
    SCOPED_TRACE(level);
    Dive dive = fresh();
    dive.richer_light_level = level;
    ASSERT_EQ(dive.click({0, 100}).outcome, ClickOutcome::Fed);
    EXPECT_EQ(dive.tank.pellets.back().food, food);
  }
}

TEST(Click, GathersMotesBeforeAnythingElse) {
  Dive dive = fresh();
  dive.tank.drop_mote({300, 100}, 37, MoteKind::Glimmer);
  dive.tank.add_shadow(ShadowKind::Lurker, {300, 100});
  // Removes what the setup left in the list, so the size check below sees only the event made by
  // the click.
  dive.tank.events.clear();
  // Reach 26 beyond the glimmer's radius 8.
  EXPECT_EQ(dive.click({300, 100 + 33.5f}), (Click{ClickOutcome::Gathered, 37}));
  EXPECT_EQ(dive.light, 187u);
  EXPECT_EQ(dive.light_gathered, 37u);
  ASSERT_EQ(dive.tank.events.size(), 1u);
  EXPECT_EQ(dive.tank.events[0].kind, EventKind::MoteCollected);
  // Gone now, so the same click flares the Lurker.
  EXPECT_EQ(dive.click({300, 100}).outcome, ClickOutcome::Burned);

  // Only 3 more light fit, but the click still reports the mote's full 50, and light_gathered,
  // which is 64 bits wide, goes from 37 to 87. The score is not cut when the purse is full.
  dive.light = kMax - 3;
  dive.tank.drop_mote({-300, 100}, 50, MoteKind::Orb);
  EXPECT_EQ(dive.click({-300, 100}).light, 50u);
  EXPECT_EQ(dive.light, kMax);
  EXPECT_EQ(dive.light_gathered, 87u);
}

TEST(Click, FlareStrengthFollowsBrighterFlare) {
  // Each level adds 0.75 to the flare: level 3 gives 1 + 2 x 0.75 = 2.5 and level 5 gives 4.
  const std::pair<std::uint32_t, float> cases[] = {{1, 1.0f}, {2, 1.75f}, {3, 2.5f}, {5, 4.0f}};
  for (auto [level, strength] : cases) {
    SCOPED_TRACE(level);
    Dive dive = fresh();
    dive.brighter_flare_level = level;
    dive.tank.add_shadow(ShadowKind::Maw, {0, 200});
    const float health = dive.tank.shadows[0].health;
    EXPECT_EQ(dive.click({0, 200}).outcome, ClickOutcome::Burned);
    EXPECT_EQ(dive.tank.shadows[0].health, health - strength);
    // A flare is free; of the clicks, only a dropped pellet costs light.
    EXPECT_EQ(dive.light, 150u);
  }
}

TEST(Click, ClosedEyeIsUnburnedAndHungererIsFed) {
  Dive dive = fresh();
  dive.tank.add_shadow(ShadowKind::AbyssEye, {0, 230});
  // At 0.4 the eye is not open enough to be hurt. The flare still uses up the click, so no pellet
  // falls and no light is spent.
  dive.tank.shadows[0].eye = 0.4f;
  EXPECT_EQ(dive.click({0, 230}).outcome, ClickOutcome::Unburned);
  EXPECT_TRUE(dive.tank.pellets.empty());

  Dive feeding = fresh();
  // Exactly the cost of a pellet, so this also shows that 5 is enough and leaves 0. The Hungerer
  // does not draw the flare as other shadows do: the click passes on to feeding and the pellet
  // drops right on it.
  feeding.light = 5;
  feeding.tank.add_shadow(ShadowKind::Hungerer, {0, 200});
  EXPECT_EQ(feeding.click({0, 200}).outcome, ClickOutcome::Fed);
  EXPECT_EQ(feeding.light, 0u);
  ASSERT_EQ(feeding.tank.pellets.size(), 1u);
  EXPECT_EQ(feeding.tank.pellets[0].position, (Point{0, 200}));
}

TEST(Click, PendingElixirGoesToTheFishUnderThePoint) {
  Dive dive = fresh(0, kAllForms);
  dive.light = 1000;
  ASSERT_EQ(dive.buy(ShopItem::ElixirOfJaw), BuyOutcome::Bought);
  // No fish there: an ordinary click, the elixir stays pending.
  EXPECT_EQ(dive.click({400, 200}).outcome, ClickOutcome::Fed);
  EXPECT_EQ(dive.pending_elixir, Adaptation::Jaw);
  // A mote on the fish does not take the click from the elixir.
  dive.tank.drop_mote({-120, 0}, 10, MoteKind::Spark);
  // Together with the mote test this gives the order of a click: a pending elixir if a fish is
  // under the point, then a mote, then a shadow, then a pellet.
  EXPECT_EQ(dive.click({-120, 0}), (Click{ClickOutcome::Infused, 0}));
  EXPECT_FALSE(dive.pending_elixir);
  EXPECT_EQ(dive.tank.fish[0].adaptations.jaw(), 0.62f);
  // The mote was left untouched by the infusing click, so the same point gathers it once no elixir
  // is pending.
  EXPECT_EQ(dive.click({-120, 0}).outcome, ClickOutcome::Gathered);
}

// --- Descent --------------------------------------------------------------------------

TEST(Descent, ThirdPearlPieceTakesTheTankOneDeeper) {
  Dive dive = fresh(3);
  // A piece costs 2350 at depth 3; the 10 left over show that exactly three prices were paid.
  dive.light = 3 * 2350 + 10;
  ASSERT_EQ(dive.buy(ShopItem::PearlPiece), BuyOutcome::Bought);
  ASSERT_EQ(dive.buy(ShopItem::PearlPiece), BuyOutcome::Bought);
  EXPECT_EQ(dive.phase, DivePhase::Play);
  EXPECT_EQ(dive.pearl_pieces, 2u);
  ASSERT_EQ(dive.buy(ShopItem::PearlPiece), BuyOutcome::Bought);
  // The third purchase changes the phase inside buy, before any update, so the shop is shut for
  // the very next call.
  EXPECT_EQ(dive.phase, DivePhase::Descending);
  EXPECT_EQ(dive.descent_time, 0);
  EXPECT_EQ(dive.light, 10u);
  EXPECT_EQ(dive.buy(ShopItem::FishEgg), BuyOutcome::Unavailable);

  // The first two seconds sweep the water: motes gathered, shadows gone.
  dive.tank.drop_mote({100, 100}, 40, MoteKind::Glimmer);
  dive.tank.drop_mote({-100, 100}, 2, MoteKind::Spark);
  dive.tank.add_shadow(ShadowKind::Maw, {0, 300});
  // Set by hand to follow a running warning through the descent: it must stand still on the way
  // down and be dropped on arrival, not resume at 3 s.
  dive.attack_warning = 3.0f;
  const float timer = dive.next_attack_timer;
  dive.tank.turtle_used = true;
  // Longer than the whole descent, so the two motes dropped here are the only ones and the light
  // can be checked exactly: 10 + 40 + 2 = 52.
  for (Fish& f : dive.tank.fish) f.mote_timer = 100;  // no motes of their own
  dive.tank.events.clear();
  std::vector<Event> events = run(dive, 1);
  EXPECT_TRUE(dive.tank.shadows.empty());
  EXPECT_EQ(of_kind(events, EventKind::MoteCollected).size(), 2u);
  EXPECT_EQ(dive.light, 52u);
  EXPECT_EQ(dive.light_gathered, 42u);

  // Starts at 1 because the step above already belongs to the descent.
  int steps = 1;
  while (dive.descent_time < 2.0f) {
    run(dive, 1);
    ++steps;
  }
  // From two seconds on the water is left alone.
  dive.tank.add_shadow(ShadowKind::Lurker, {0, 300});
  dive.tank.drop_mote({100, 100}, 40, MoteKind::Glimmer);
  while (dive.phase == DivePhase::Descending) {
    EXPECT_EQ(dive.attack_warning, 3.0f);  // attack timers stand still
    EXPECT_EQ(dive.next_attack_timer, timer);
    // Set again before every step, because each step adds a little hunger. The loop calls update
    // directly, since run would reset hunger to 0 and hide what the arrival does to it.
    for (Fish& f : dive.tank.fish) f.hunger = 0.5f;
    dive.tank.fish[1].hunger = 0.1f;
    dive.update(kDt);
    dive.tank.events.clear();
    ++steps;
    ASSERT_LT(steps, 400);
  }
  EXPECT_GE(steps, 240);
  EXPECT_LE(steps, 241);
  // The shadow added after the two-second mark is still there, and the unchanged light_gathered
  // shows that the mote dropped with it was not swept up either.
  EXPECT_EQ(dive.tank.shadows.size(), 1u);
  EXPECT_EQ(dive.light_gathered, 42u);
  EXPECT_EQ(dive.depth, 4u);
  EXPECT_EQ(dive.pearl_pieces, 0u);
  EXPECT_EQ(dive.price(ShopItem::PearlPiece), 3150u);
  EXPECT_FALSE(dive.tank.turtle_used);
  EXPECT_FALSE(dive.attack_warning);  // the announced attack never arrives
  EXPECT_EQ(dive.shake, 0);
  EXPECT_LT(dive.descent_time, 4.0f);  // keeps the last value below 4
  EXPECT_EQ(dive.phase, DivePhase::Play);
  // Hunger falls by 0.3 on arrival (after the step's own growth), not below 0.
  EXPECT_NEAR(dive.tank.fish[0].hunger, 0.2f, 0.01f);
  EXPECT_NEAR(dive.tank.fish[1].hunger, 0.0f, 0.01f);
  // Needed beside the check above, whose tolerance of 0.01 would let a slightly negative hunger
  // pass: 0.1 - 0.3 has to stop at 0.
  EXPECT_GE(dive.tank.fish[1].hunger, 0.0f);
  // The step that ends the descent already runs the attack timer again.
  EXPECT_EQ(dive.next_attack_timer, timer - kDt);
}

TEST(Descent, ReachingTheTrenchNotesTheAttacksSoFar) {
  Dive dive = fresh(14);
  dive.attacks = 7;
  dive.light = 3 * 54'200;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(dive.buy(ShopItem::PearlPiece), BuyOutcome::Bought);
  // A descent takes at most 241 steps, so 250 finish it and leave a few steps in the trench.
  run(dive, 250);
  EXPECT_EQ(dive.depth, 15u);
  EXPECT_TRUE(dive.reached_depth_15);
  // Rosters and intervals in the trench count from this mark: with 7 noted, the next attack is
  // number 8 and counts as the first, 8 - 7 = 1.
  EXPECT_EQ(dive.attacks_at_depth_15, 7u);
  EXPECT_FALSE(dive.is_available(ShopItem::PearlPiece));
  EXPECT_EQ(dive.buy(ShopItem::PearlPiece), BuyOutcome::Unavailable);
}

// --- Attacks --------------------------------------------------------------------------

TEST(Attack, WarningArrivalAndEnd) {
  Dive dive = fresh(0, 0, 9);
  // Shorter than one step, so the next update announces the attack and the test need not wait out
  // the first timer.
  dive.next_attack_timer = 0.001f;
  std::vector<Event> events = run(dive, 1);
  ASSERT_TRUE(dive.attack_warning);
  // Still the full 5 s: the step that announces an attack does not yet count the warning down.
  EXPECT_EQ(*dive.attack_warning, 5.0f);
  const std::vector<Event> warned = of_kind(events, EventKind::AttackWarned);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0], Event::attack_warned(dive.attack_centre_x));
  EXPECT_GE(dive.attack_centre_x, -512.0f);
  EXPECT_LT(dive.attack_centre_x, 512.0f);
  // The next timer is set with the warning: (60 - depth) x 0.85 .. 1.15.
  EXPECT_GE(dive.next_attack_timer, 51.0f);
  EXPECT_LE(dive.next_attack_timer, 69.0f);
  const float timer = dive.next_attack_timer;
  EXPECT_EQ(dive.dread(), 0);

  int steps = 0;
  while (dive.attack_warning) {
    events = run(dive, 1);
    ++steps;
    ASSERT_LT(steps, 400);
  }
  // 5 s at 60 steps a second are 300 steps, and float rounding may cost one more.
  EXPECT_GE(steps, 300);
  EXPECT_LE(steps, 301);
  EXPECT_EQ(dive.next_attack_timer, timer);  // stands while announced
  ASSERT_EQ(events.size() >= 2, true);
  const std::vector<Event> appeared = of_kind(events, EventKind::ShadowAppeared);
  const std::vector<Event> arrived = of_kind(events, EventKind::AttackArrived);
  // At depth 0 the roster is a single Lurker for any draw, so the test does not depend on the seed
  // here.
  ASSERT_EQ(appeared.size(), 1u);
  ASSERT_EQ(arrived.size(), 1u);
  const Point at{dive.attack_centre_x, 400};
  EXPECT_EQ(arrived[0], Event::of_shadow(EventKind::AttackArrived, ShadowKind::Lurker, at));
  EXPECT_EQ(appeared[0].point, at);
  // Exactly 1.5, so the step of the arrival does not yet lower the shake; dread and tremor are
  // both at their top in it.
  EXPECT_EQ(dive.shake, 1.5f);
  EXPECT_EQ(dive.dread(), 1.0f);
  EXPECT_EQ(dive.tremor(), 1.0f);
  EXPECT_EQ(dive.attacks, 1u);
  EXPECT_TRUE(dive.attack_underway);
  EXPECT_EQ(dive.shadows_seen, 1u << 1);  // the Lurker
  ASSERT_EQ(dive.tank.shadows.size(), 1u);
  const Point c = dive.tank.school_center();
  // An arriving Lurker is already dashing at the centre of the school, taken at the moment it
  // appears.
  ASSERT_TRUE(dive.tank.shadows[0].dash);
  EXPECT_EQ(dive.tank.shadows[0].dash->target, c);

  // The shake falls by one per second; the next timer runs while underway.
  run(dive, 30);
  EXPECT_NEAR(dive.shake, 1.0f, 1e-4f);
  EXPECT_NEAR(dive.next_attack_timer, timer - 30 * kDt, 1e-3f);
  EXPECT_TRUE(dive.attack_underway);
  // Its last shadow gone, the attack is over.
  dive.tank.shadows[0].alive = false;
  dive.tank.shadows[0].health = 0;
  events = run(dive, 1);
  EXPECT_FALSE(dive.attack_underway);
  ASSERT_FALSE(events.empty());
  // AttackOver comes last because the attacks are stepped after the tank: the tank has to remove
  // the dead shadow first, and only then is none left.
  EXPECT_EQ(events.back(), Event::attack_over());
  EXPECT_EQ(dive.shadows_banished, 1u);
  // The end is reported once, not in every later step without shadows.
  EXPECT_TRUE(of_kind(run(dive, 5), EventKind::AttackOver).empty());
}

TEST(Attack, FirstAttackComesAfterItsTimer) {
  for (std::uint64_t seed : {3u, 77u}) {
    SCOPED_TRACE(seed);
    Dive dive = fresh(0, 0, seed);
    const float first = dive.next_attack_timer;
    int steps = 0;
    while (!dive.attack_warning) {
      run(dive, 1);
      ++steps;
      // The first timer is 110 s at most, so 111 s of steps without a warning means it never ran
      // out.
      ASSERT_LT(steps, 111 * 60);
    }
    EXPECT_NEAR(static_cast<float>(steps) * kDt, first, 2 * kDt);
    EXPECT_GE(steps * kDt, 80.0f - kDt);
    EXPECT_LE(steps * kDt, 110.0f + kDt);
  }
}

TEST(Attack, RosterByDepthAndDraw) {
  using K = ShadowKind;
  struct Case {
    const char* name;
    std::uint32_t depth;
    float r;
    std::uint32_t since_15;
    std::vector<ShadowKind> roster;
  };
  // The draws sit on or just below the limits that split the roster tables. The last depth of a
  // band has its own table: at depth 8 a draw of 0.39 brings a Maw, while at depth 7 a draw of
  // 0.35 already brings the pair.
  const Case cases[] = {
      {"shallows", 2, 0.99f, 0, {K::Lurker}},
      {"reef low", 3, 0.49f, 0, {K::Lurker}},
      {"reef mid", 3, 0.5f, 0, {K::EelOfDusk}},
      {"reef deep end pair", 5, 0.85f, 0, {K::Lurker, K::Lurker}},
      {"reef pair only at the deep end", 4, 0.9f, 0, {K::EelOfDusk}},
      {"midnight deep end maw", 8, 0.39f, 0, {K::Maw}},
      {"midnight deep end past the maw", 8, 0.4f, 0, {K::EelOfDusk, K::Lurker}},
      {"midnight hungerer", 6, 0.34f, 0, {K::Hungerer}},
      {"midnight pair", 7, 0.35f, 0, {K::EelOfDusk, K::Lurker}},
      {"midnight maw", 7, 0.7f, 0, {K::Maw}},
      {"abyss maw and eel", 9, 0.29f, 0, {K::Maw, K::EelOfDusk}},
      {"abyss hungerer", 11, 0.3f, 0, {K::Hungerer, K::Lurker}},
      {"abyss eye at the deep end", 11, 0.55f, 0, {K::AbyssEye}},
      {"abyss trio", 10, 0.55f, 0, {K::EelOfDusk, K::EelOfDusk, K::Lurker}},
      {"abyss trio past the eye", 11, 0.8f, 0, {K::EelOfDusk, K::EelOfDusk, K::Lurker}},
      {"hadal eye", 12, 0.29f, 0, {K::AbyssEye, K::EelOfDusk}},
      {"hadal maw", 14, 0.3f, 0, {K::Maw, K::Hungerer}},
      {"hadal trio", 13, 0.6f, 0, {K::Maw, K::EelOfDusk, K::EelOfDusk}},
      {"no extra above the trench", 14, 0.6f, 40, {K::Maw, K::EelOfDusk, K::EelOfDusk}},
      {"trench first", 15, 0.1f, 1, {K::AbyssEye, K::EelOfDusk}},
      {"trench third", 15, 0.1f, 3, {K::AbyssEye, K::EelOfDusk}},
      {"trench fourth", 15, 0.1f, 4, {K::AbyssEye, K::EelOfDusk, K::Lurker}},
      {"trench fifteenth", 16, 0.5f, 15, {K::Maw, K::Hungerer, K::Lurker, K::Lurker, K::Lurker}},
      {"trench sixteenth", 17, 0.7f, 16,
       {K::Maw, K::EelOfDusk, K::EelOfDusk, K::Lurker, K::Lurker, K::Lurker, K::Lurker}},
      {"trench hundredth", kMax, 0.0f, 100,
       {K::AbyssEye, K::EelOfDusk, K::Lurker, K::Lurker, K::Lurker, K::Lurker}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(attack_roster(c.depth, c.r, c.since_15), c.roster);
  }
}

// The kinds and points of one forced arrival at the dive's depth.
std::vector<Event> force_arrival(Dive& dive, float centre_x) {
  // The warning ends within one step, which skips the announcement. That matters because
  // announcing would draw its own centre and overwrite the one set here.
  dive.attack_warning = 0.001f;
  dive.attack_centre_x = centre_x;
  return of_kind(run(dive, 1), EventKind::AttackArrived);
}

TEST(Attack, DeepStartRostersGrowEveryFourthAttack) {
  Dive dive = fresh(15, 0, 5);
  EXPECT_TRUE(dive.reached_depth_15);
  EXPECT_EQ(dive.attacks_at_depth_15, 0u);
  struct Case {
    const char* name;
    std::uint32_t attacks_before;
    std::size_t lurkers;
  };
  const Case cases[] = {
      {"first", 0, 0}, {"third", 2, 0}, {"fourth", 3, 1},
      {"eighth", 7, 2}, {"sixteenth", 15, 4}, {"fortieth", 39, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dive started at depth 15 with no attacks noted, so the attack forced next counts as
    // attacks_before + 1. After 3 it is the fourth and adds one Lurker; after 39 it is the
    // fortieth, where 40 / 4 = 10 is capped at 4.
    dive.attacks = c.attacks_before;
    dive.tank.clear_threats();
    const std::vector<Event> arrived = force_arrival(dive, 500);
    EXPECT_EQ(dive.attacks, c.attacks_before + 1);
    ASSERT_GE(arrived.size(), 2u + c.lurkers);
    // The extra Lurkers come after the drawn roster. Since that has two or three kinds, at most
    // three entries may be left once they are taken off.
    const std::size_t base = arrived.size() - c.lurkers;
    EXPECT_LE(base, 3u);
    for (std::size_t k = base; k < arrived.size(); ++k) {
      EXPECT_EQ(arrived[k].shadow_kind(), ShadowKind::Lurker);
    }
    // Spread 120 apart around the centre; the eye stays inside -400..400.
    const float n = static_cast<float>(arrived.size());
    for (std::size_t k = 0; k < arrived.size(); ++k) {
      // Two shadows around 500 stand at 440 and 560, six from 200 to 800. The row is centred on
      // the whole roster, so extra Lurkers also move the first ones.
      const float x = 500 + (static_cast<float>(k) - (n - 1) / 2) * 120;
      if (arrived[k].shadow_kind() == ShadowKind::AbyssEye) {
        // The eye comes first in its roster: of two it would stand at 440 and is pulled back to
        // 400, of six it stands at 200 and stays. Only the right limit matters with the centre at
        // 500.
        EXPECT_EQ(arrived[k].point, (Point{std::fmin(x, 400.0f), 230})) << k;
      } else {
        EXPECT_EQ(arrived[k].point, (Point{x, 400})) << k;
      }
    }
  }
}

TEST(Attack, TrenchAttacksComeSoonerWithEachOne) {
  struct Case {
    const char* name;
    std::uint32_t depth;
    std::uint32_t attacks;
    float base;
  };
  // The base is 60 - depth, 45 at depth 15. In the trench each attack since arriving takes off one
  // second more, 45 - 10 = 35, down to a floor of 25. The 9 attacks at depth 10 change nothing.
  const Case cases[] = {
      {"surface", 0, 9, 60},
      {"abyss", 10, 9, 50},
      {"trench, none since", 15, 0, 45},
      {"trench, ten since", 15, 10, 35},
      {"trench, floor", 15, 40, 25},
      {"far below", kMax, 0, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive = fresh(c.depth);
    // The new dive noted 0 attacks at depth 15, so in the trench cases this whole number counts as
    // attacks since then.
    dive.attacks = c.attacks;
    dive.next_attack_timer = 0.001f;
    run(dive, 1);
    ASSERT_TRUE(dive.attack_warning);
    EXPECT_GE(dive.next_attack_timer, c.base * 0.85f - 1e-3f);
    EXPECT_LE(dive.next_attack_timer, c.base * 1.15f + 1e-3f);
  }
}

// --- Counters and the end ---------------------------------------------------------------

TEST(Counters, CountEveryEventInTheList) {
  Dive dive = fresh();
  dive.tank.events = {
      Event::at(EventKind::FishBorn, {}),
      Event::at(EventKind::FishBorn, {}),
      Event::at(EventKind::FishDied, {}),
      Event::form_reached(Form::Hunter, {}),
      Event::form_reached(Form::Hunter, {}),
      Event::form_reached(Form::Glider, {}),
      Event::of_shadow(EventKind::ShadowAppeared, ShadowKind::Maw, {}),
      Event::of_shadow(EventKind::ShadowDestroyed, ShadowKind::Remnant, {}),
      Event::of_shadow(EventKind::ShadowDestroyed, ShadowKind::Lurker, {}),
      Event::of_shadow(EventKind::AttackArrived, ShadowKind::Hungerer, {}),
  };
  run(dive, 1);
  EXPECT_EQ(dive.fish_born, 2u);
  EXPECT_EQ(dive.fish_lost, 1u);
  EXPECT_EQ(dive.shadows_banished, 1u);
  // Only ShadowAppeared marks a kind as seen: the Maw sets bit 3, while the AttackArrived of the
  // Hungerer adds nothing.
  EXPECT_EQ(dive.shadows_seen, 1u << 3);
  EXPECT_EQ(dive.forms, form_bit(Form::Grazer) | form_bit(Form::Hunter) | form_bit(Form::Glider));
  // Hunter is reported twice but listed once, because a form is new only while its bit in forms is
  // still clear.
  EXPECT_EQ(dive.new_forms, (std::vector<Form>{Form::Grazer, Form::Hunter, Form::Glider}));
  EXPECT_TRUE(dive.is_available(ShopItem::ElixirOfFins));
  run(dive, 1);
  EXPECT_EQ(dive.fish_born, 2u);
}

TEST(Counters, WholeSecondsBelow) {
  Dive dive = fresh();
  // Three halves make 1.5 s: one whole second is counted and 0.5 is carried over. Halves and
  // quarters are exact in binary, so the fractions can be compared exactly.
  for (int i = 0; i < 3; ++i) {
    keep_alive(dive);
    dive.update(0.5f);
  }
  EXPECT_EQ(dive.seconds_below, 1u);
  EXPECT_EQ(dive.seconds_fraction, 0.5f);
  keep_alive(dive);
  // 0.5 carried over plus 2.25 is 2.75, so one long step has to add two whole seconds and keep
  // 0.75.
  dive.update(2.25f);
  EXPECT_EQ(dive.seconds_below, 3u);
  EXPECT_EQ(dive.seconds_fraction, 0.75f);
}

TEST(End, OverWhenNoFishLives) {
  Dive dive = fresh();
  for (Fish& f : dive.tank.fish) f.alive = false;
  dive.update(kDt);
  EXPECT_EQ(dive.phase, DivePhase::Over);
  // The step that ends the dive still reports and counts the deaths, so the results screen does
  // not miss the last fish.
  EXPECT_EQ(dive.fish_lost, 2u);
  // Over is final: nothing moves any more.
  const float clock = dive.tank.clock;
  dive.update(kDt);
  EXPECT_EQ(dive.tank.clock, clock);
  EXPECT_EQ(dive.buy(ShopItem::FishEgg), BuyOutcome::Unavailable);
}

TEST(End, NotWhileDescending) {
  Dive dive = fresh();
  dive.light = 3000;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(dive.buy(ShopItem::PearlPiece), BuyOutcome::Bought);
  // One second of descent with the fish left alone; they are killed only afterwards, well before
  // the end.
  run(dive, 60, false);
  for (Fish& f : dive.tank.fish) f.alive = false;
  int steps = 0;
  while (dive.phase == DivePhase::Descending) {
    dive.update(kDt);
    dive.tank.events.clear();
    ASSERT_EQ(dive.tank.living_fish(), 0u);
    ++steps;
    ASSERT_LT(steps, 300);
  }
  // About 180 of the 240 steps were still to go when the fish died, so a count above 150 shows
  // that the descent ran on without them.
  EXPECT_GT(steps, 150);
  // Over in the step that ended the descent, one level deeper.
  EXPECT_EQ(dive.phase, DivePhase::Over);
  EXPECT_EQ(dive.depth, 1u);
}

// Replays the phase table of the dive.
TEST(End, PhaseTable) {
  struct Case {
    const char* name;
    DivePhase from;
    void (*event)(Dive&);
    DivePhase to;
    std::uint32_t depth;
  };
  const Case cases[] = {
      {"third pearl", DivePhase::Play,
       [](Dive& d) {
         // Two pieces and exactly the price at depth 0, so a single purchase starts the descent.
         d.pearl_pieces = 2;
         d.light = 1000;
         (void)d.buy(ShopItem::PearlPiece);
       },
       DivePhase::Descending, 0},
      {"descent ends", DivePhase::Descending,
       [](Dive& d) {
         // 3.99 plus one step is about 4.007, past the 4 s that end a descent.
         d.descent_time = 3.99f;
         d.update(kDt);
       },
       DivePhase::Play, 1},
      {"last fish dies", DivePhase::Play,
       [](Dive& d) {
         for (Fish& f : d.tank.fish) f.alive = false;
         d.update(kDt);
       },
       DivePhase::Over, 0},
      {"last fish dies while descending", DivePhase::Descending,
       [](Dive& d) {
         for (Fish& f : d.tank.fish) f.alive = false;
         d.update(kDt);
       },
       DivePhase::Descending, 0},
      {"over stays over", DivePhase::Over,
       [](Dive& d) {
         d.light = 1000;
         (void)d.buy(ShopItem::PearlPiece);
         (void)d.click({0, 0});
         // Five seconds would finish any descent or warning, so a phase that could still change
         // would do so here.
         d.update(5);
       },
       DivePhase::Over, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive = fresh();
    // Only the phase is set. A case that starts descending therefore begins at descent time 0
    // unless it sets the time itself.
    dive.phase = c.from;
    c.event(dive);
    EXPECT_EQ(dive.phase, c.to);
    EXPECT_EQ(dive.depth, c.depth);
  }
}

TEST(Threat, DreadAndTremor) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::optional<float> warning;
    float shake;
    float dread;
    float tremor;
  };
  // In a warning dread is the root of the share that has passed: at 4.9 s left, sqrt(0.1 / 5) =
  // sqrt(0.02). After an arrival it is shake / 1.5 and tremor is that squared, so 0.75 gives 0.5
  // and 0.25. A NaN shake counts as none.
  const Case cases[] = {
      {"calm", std::nullopt, 0, 0, 0},
      {"warning starts: first beat", 5.0f, 0, 0, 0.35f},
      {"inside a beat", 4.9f, 0, std::sqrt(0.02f), 0.363f * (1 - 0.13f / 0.18f)},
      {"between beats", 2.5f, 0, std::sqrt(0.5f), 0},
      {"late in the warning", 1.0f, 0, std::sqrt(0.8f), 0},
      {"arrival", std::nullopt, 1.5f, 1, 1},
      {"shake half gone", std::nullopt, 0.75f, 0.5f, 0.25f},
      {"shake not a number", 5.0f, nan, 0, 0.35f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive = fresh();
    dive.attack_warning = c.warning;
    dive.shake = c.shake;
    EXPECT_NEAR(dive.dread(), c.dread, 1e-4f);
    EXPECT_NEAR(dive.tremor(), c.tremor, 1e-4f);
  }
}

TEST(Queries, NearestHungryGrazer) {
  Dive dive = fresh();
  // Takes out the two starting fish, so the indices and distances below refer only to the fish
  // added here.
  dive.tank.fish.clear();
  auto add = [&](Point p, float hunger, float jaw) {
    dive.tank.add_fish(p, 3);
    // Hunger and Jaw are set after the fish is in the tank, so the values given to new fish do not
    // matter here.
    dive.tank.fish.back().hunger = hunger;
    dive.tank.fish.back().adaptations[Adaptation::Jaw] = jaw;
  };
  add({0, 0}, 0.49f, 0);      // not hungry enough
  add({10, 0}, 0.9f, 0.51f);  // a hunter
  add({-50, 0}, 0.5f, 0.5f);
  add({50, 0}, 0.8f, 0);      // as near as the one before
  add({100, 0}, 1.0f, 0);
  EXPECT_EQ(dive.nearest_hungry({0, 0}), (Point{-50, 0}));
  EXPECT_EQ(dive.nearest_hungry({90, 0}), (Point{100, 0}));
  // Index 2 is the fish at x -50, which won the tie by coming first. With it dead but still in the
  // list, the equally near one at 50 takes its place.
  dive.tank.fish[2].alive = false;
  EXPECT_EQ(dive.nearest_hungry({0, 0}), (Point{50, 0}));
  for (Fish& f : dive.tank.fish) f.hunger = 0;
  EXPECT_FALSE(dive.nearest_hungry({0, 0}));
}

}  // namespace
}  // namespace game::dive
