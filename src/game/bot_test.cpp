// The scripted player's rules, and whole headless bot dives: the same seed
// gives the same dive.
#include "game/bot.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace game::bot {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// A dive whose fish are all fed, so the bot's food rule stays quiet.
Dive calm_dive(std::uint32_t depth = 0, std::uint32_t forms = 0) {
  // The seed is fixed so that each test starts from the same two fish. The events are cleared at
  // the end so that a test sees just what its own steps caused.
  Dive dive(42, depth, {}, forms);
  for (Fish& f : dive.tank.fish) f.hunger = 0;
  dive.tank.events.clear();
  return dive;
}

// Adds a fed fish at the end of the list. With jaw at 0.5 or less the bot's rules take it for a
// grazer, above that for a hunter. Use the returned reference before adding another fish, as the
// list may move its elements when it grows.
Fish& add_fish(Dive& dive, Point p, float size, float jaw = 0) {
  dive.tank.add_fish(p, size);
  Fish& f = dive.tank.fish.back();
  f.hunger = 0;
  f.adaptations[Adaptation::Jaw] = jaw;
  return f;
}

std::size_t count(const std::vector<Event>& events, EventKind kind) {
  std::size_t n = 0;
  for (const Event& e : events) n += e.kind == kind ? 1 : 0;
  return n;
}

TEST(Bot, ActsOnceEveryThreeTenthsOfASecond) {
  Dive dive = calm_dive();
  // The tank takes as many pellets as this level, so at 6 the second click is not turned away as
  // too much food.
  dive.more_light_level = 6;
  // The dive is never updated here, so this fish stays hungry and each decision of the bot drops a
  // pellet.
  dive.tank.fish[0].hunger = 0.9f;
  Bot bot;
  bot.act(dive, kDt);
  EXPECT_EQ(dive.tank.pellets.size(), 1u);
  EXPECT_FLOAT_EQ(bot.cooldown, 0.3f);
  int steps = 1;
  while (dive.tank.pellets.size() == 1) {
    bot.act(dive, kDt);
    ++steps;
    ASSERT_LT(steps, 100);
  }
  // Eighteen steps of 1/60 s make 0.3 s, so after the click on step 1 the next one falls on step
  // 19, or on 20 if rounding leaves the cooldown slightly above zero.
  EXPECT_GE(steps, 18);
  EXPECT_LE(steps, 20);
}

TEST(Bot, BurnsTheShadowNearestItsLastTargetAndStops) {
  Dive dive = calm_dive();
  dive.light = 1000;  // would buy an egg if the step went on
  dive.tank.add_shadow(ShadowKind::Maw, {-300, 200});
  dive.tank.add_shadow(ShadowKind::Lurker, {300, 200});
  dive.tank.add_shadow(ShadowKind::Hungerer, {0, 250});
  dive.tank.events.clear();
  const Rng rng = dive.tank.rng;
  Bot bot;
  // As placed, the Lurker is about 224 away from this target and the Maw about 539, so the Lurker,
  // at index 1, must be chosen.
  bot.target = {200, 0};
  bot.act(dive, kDt);
  EXPECT_EQ(bot.target, dive.tank.shadows[1].position);
  ASSERT_EQ(dive.tank.events.size(), 1u);
  EXPECT_EQ(dive.tank.events[0].kind, EventKind::ShadowBurned);
  EXPECT_EQ(dive.tank.events[0].point, dive.tank.shadows[1].position);
  // Unchanged light and fish count show that act returned after the burn, before the food and shop
  // rules.
  EXPECT_EQ(dive.light, 1000u);
  EXPECT_EQ(dive.tank.fish.size(), 2u);
  EXPECT_EQ(dive.tank.rng, rng);  // the bot draws nothing itself

  // At equal distance the earlier shadow wins.
  Dive tie = calm_dive();
  tie.tank.add_shadow(ShadowKind::Lurker, {-100, 200});
  tie.tank.add_shadow(ShadowKind::Lurker, {100, 200});
  // The exact positions are written after adding, so that both distances from (0, 200) are 100.
  // The search replaces its choice only for a smaller distance, which keeps the first shadow.
  tie.tank.shadows[0].position = {-100, 200};
  tie.tank.shadows[1].position = {100, 200};
  Bot centred;
  centred.target = {0, 200};
  centred.act(tie, kDt);
  EXPECT_EQ(centred.target, (Point{-100, 200}));
}

TEST(Bot, FeedsAHungererFromAboveAndStillGathersAMote) {
  Dive dive = calm_dive();
  dive.tank.add_shadow(ShadowKind::Hungerer, {-200, 100});
  dive.tank.add_shadow(ShadowKind::Hungerer, {200, 100});
  dive.tank.drop_mote({400, 0}, 30, MoteKind::Glimmer);
  dive.tank.motes[0].age = 1;
  dive.tank.events.clear();
  Bot bot;
  // Feeding a Hungerer does not end the decision, unlike a burn, so the mote rule still runs in
  // the same call. One pellet for two Hungerers shows that the first living one alone is fed.
  bot.act(dive, kDt);
  ASSERT_EQ(dive.tank.pellets.size(), 1u);
  const Point h = dive.tank.shadows[0].position;
  EXPECT_EQ(dive.tank.pellets[0].position, (Point{h.x, std::fmax(h.y - 60, -236.0f)}));
  EXPECT_TRUE(dive.tank.motes[0].collected);
  EXPECT_EQ(bot.target, (Point{400, 0}));
  // 150 light at depth 0, less 5 for the pellet, plus 30 from the mote.
  EXPECT_EQ(dive.light, 150u - 5 + 30);

  // High in the water the pellet goes no higher than y = -240 (then -236).
  Dive high = calm_dive();
  high.tank.add_shadow(ShadowKind::Hungerer, {0, -200});
  // 60 above this would be -260, so the click is held at -240.
  high.tank.shadows[0].position = {0, -200};
  high.tank.events.clear();
  Bot other;
  other.act(high, kDt);
  ASSERT_EQ(high.tank.pellets.size(), 1u);
  EXPECT_EQ(high.tank.events[0], Event::at(EventKind::PelletDropped, {0, -236}));
  EXPECT_EQ(other.target, (Point{0, 0}));  // feeding leaves the target alone
}

TEST(Bot, GathersOnlyMotesOlderThanHalfASecondRichestLast) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, std::uint32_t>> motes;  // age, light
    int clicked;                                          // index, -1 for none
  };
  // The age test is strict, so a mote of exactly 0.5 s is left alone. The light test accepts an
  // equal value, so of two motes with 40 the later one is taken.
  const Case cases[] = {
      {"young", {{0.4f, 500}}, -1},
      {"exactly half a second", {{0.5f, 500}}, -1},
      {"old enough", {{0.51f, 5}}, 0},
      {"richest", {{1, 5}, {1, 90}, {1, 20}}, 1},
      {"richest but young", {{1, 5}, {0.2f, 90}, {1, 20}}, 2},
      {"tie goes to the last", {{1, 40}, {1, 40}, {1, 10}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive = calm_dive();
    for (std::size_t i = 0; i < c.motes.size(); ++i) {
      // The motes lie 200 apart, far beyond the pickup radius of 26, so one click cannot reach two
      // of them.
      dive.tank.drop_mote({-400 + 200 * static_cast<float>(i), -100}, c.motes[i].second,
                          MoteKind::Spark);
      // The age is written by hand because no step runs to let the mote grow older.
      dive.tank.motes.back().age = c.motes[i].first;
    }
    Bot bot;
    bot.act(dive, kDt);
    for (std::size_t i = 0; i < c.motes.size(); ++i) {
      EXPECT_EQ(dive.tank.motes[i].collected, static_cast<int>(i) == c.clicked) << i;
    }
    if (c.clicked >= 0) {
      EXPECT_EQ(bot.target, dive.tank.motes[static_cast<std::size_t>(c.clicked)].position);
    }
  }
}

TEST(Bot, DropsFoodAboveTheNearestHungryGrazer) {
  Dive dive = calm_dive();
  // The other fish keeps hunger 0, below the 0.5 that counts as hungry, so this one is the sole
  // candidate.
  dive.tank.fish[1].hunger = 0.7f;
  Bot bot;
  bot.target = {100, 0};
  bot.act(dive, kDt);
  const Point p = dive.tank.fish[1].position;
  // The fish starts at (120, 40), so the click lands at (120, 0), well below the upper limit of
  // -235.
  EXPECT_EQ(bot.target, (Point{p.x, p.y - 40}));
  ASSERT_EQ(dive.tank.pellets.size(), 1u);
  EXPECT_EQ(dive.tank.pellets[0].position, bot.target);
}

TEST(Bot, ShoppingRules) {
  struct Case {
    const char* name;
    std::uint32_t light;
    std::size_t extra_grazers;
    void (*setup)(Dive&);
    std::size_t fish;
    std::uint32_t richer, more, flare, pieces, light_after;
  };
  // The light values sit at or one below a limit, and the bot keeps 60 in hand for upgrades and
  // pearls. Richer Light costs 200, so 260 buys it and 259 falls through to an egg. More Light
  // from level 1 costs 300, so 659 leaves 359. At depth 4 a flare costs 800 and needs 860.
  const Case cases[] = {
      {"egg before upgrades", 160, 0, nullptr, 3, 1, 1, 1, 0, 60},
      {"too dim for an egg", 159, 0, nullptr, 2, 1, 1, 1, 0, 159},
      {"richer light", 260, 1, nullptr, 3, 2, 1, 1, 0, 60},
      {"short of richer light, an egg instead", 259, 1, nullptr, 4, 1, 1, 1, 0, 159},
      {"more light when richer is out of reach", 659, 1,
       [](Dive& d) { d.richer_light_level = 2; }, 3, 2, 2, 1, 0, 359},
      {"more light stops at level 3", 2000, 5,
       [](Dive& d) { d.richer_light_level = 3; d.more_light_level = 3; }, 7, 3, 3, 1, 1, 1000},
      {"egg while grazers are few", 200, 4,
       [](Dive& d) { d.richer_light_level = 3; d.more_light_level = 3; }, 7, 3, 3, 1, 0, 100},
      {"flare at depth 4", 860, 5,
       [](Dive& d) {
         d.depth = 4;
         d.richer_light_level = 3;
         d.more_light_level = 3;
       },
       7, 3, 3, 2, 0, 60},
      {"pearl piece", 1060, 5,
       [](Dive& d) { d.richer_light_level = 3; d.more_light_level = 3; }, 7, 3, 3, 1, 1, 60},
      {"pearl piece needs its price and 60", 1059, 5,
       [](Dive& d) { d.richer_light_level = 3; d.more_light_level = 3; }, 7, 3, 3, 1, 0, 1059},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dive dive = calm_dive();
    // The two starting fish count too: five extra grazers make seven, which stops the egg rules
    // and lets the later rules show.
    for (std::size_t i = 0; i < c.extra_grazers; ++i) {
      add_fish(dive, {-400 + 100 * static_cast<float>(i), 200}, 3);
    }
    dive.light = c.light;
    if (c.setup) c.setup(dive);
    Bot bot;
    // A single call, in which the shop makes at most one purchase; a pearl piece is considered
    // only when the shop made none.
    bot.act(dive, kDt);
    EXPECT_EQ(dive.tank.fish.size(), c.fish);
    EXPECT_EQ(dive.richer_light_level, c.richer);
    EXPECT_EQ(dive.more_light_level, c.more);
    EXPECT_EQ(dive.brighter_flare_level, c.flare);
    EXPECT_EQ(dive.pearl_pieces, c.pieces);
    EXPECT_EQ(dive.light, c.light_after);
  }
}

TEST(Bot, NeverBuysBeyondItsLevels) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 1}, {3, 1}, {4, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 5}, {14, 5}, {15, 5}, {40, 5}};
  for (auto [depth, flare] : cases) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(flare_target(depth), flare);
    Dive dive = calm_dive(depth);
    // Enough for sixty purchases even at depth 14, where a pearl piece costs about 54,000, so what
    // stops the bot is its level limits and not its light.
    dive.light = 10'000'000;
    Bot bot;
    for (int i = 0; i < 60; ++i) {
      // A step as long as the cooldown lets the bot decide on each pass.
      bot.act(dive, 0.3f);
      // Keep buying pearls from starting a descent.
      dive.phase = DivePhase::Play;
      dive.pearl_pieces = 0;
      // Bought fish would otherwise draw the food rule; fed, they leave the passes to shopping.
      for (Fish& f : dive.tank.fish) f.hunger = 0;
    }
    EXPECT_EQ(dive.richer_light_level, 3u);
    EXPECT_EQ(dive.more_light_level, 3u);
    EXPECT_EQ(dive.brighter_flare_level, flare);
    EXPECT_EQ(dive.tank.fish.size(), 7u);  // eggs until seven grazers
    EXPECT_FALSE(dive.pending_elixir);     // no Hunter known: no Jaw elixir
  }
}

TEST(Bot, GivesAJawElixirToTheLargestGrazer) {
  struct Case {
    const char* name;
    bool second_hunter_dead;
    bool already_pending;
    std::uint32_t light;
    bool buys;
  };
  const Case cases[] = {
      {"one hunter", false, false, 810, true},
      {"too dim", false, false, 809, false},
      {"a dead hunter counts", true, false, 2000, false},
      {"pending already", false, true, 2000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The known Hunter form makes the Jaw elixir available in the shop; without it buy would
    // answer Unavailable.
    Dive dive = calm_dive(0, form_bit(Form::Hunter));
    dive.richer_light_level = 3;
    dive.more_light_level = 3;
    // With the two starters and the two fish of size 4 this makes nine grazers. The hunter brings
    // the living to ten, which meets the rule of at least six grazers and more living fish than
    // grazers.
    for (int i = 0; i < 5; ++i) add_fish(dive, {-400 + 150 * static_cast<float>(i), 200}, 3);
    add_fish(dive, {400, -100}, 4);  // ties the size of the one below, which comes later
    add_fish(dive, {-400, -100}, 4);
    add_fish(dive, {0, -150}, 6, 0.6f);  // the one living hunter
    // The count of hunters in act includes dead fish, so this one raises it to two and holds the
    // purchase back.
    if (c.second_hunter_dead) add_fish(dive, {200, -150}, 6, 0.7f).alive = false;
    if (c.already_pending) dive.pending_elixir = Adaptation::Jaw;
    dive.light = c.light;
    Bot bot;
    bot.act(dive, kDt);
    const std::uint32_t spent = c.buys ? 750 : 0;
    // An elixir costs 750. What remains may then buy a pearl piece for 1000 if it is at least
    // 1060: 810 ends at 60, while 2000 without a purchase ends at 1000.
    EXPECT_EQ(dive.light, c.light - spent >= 1060 ? c.light - spent - 1000 : c.light - spent);
    const bool infused = c.buys || c.already_pending;
    // Fish 7 and 8 tie at size 4, and the later one wins. Buying and infusing happen in the same
    // call, so the elixir is already used up here.
    EXPECT_EQ(dive.tank.fish[8].adaptations.jaw(), infused ? 0.62f : 0.0f);
    EXPECT_EQ(dive.tank.fish[7].adaptations.jaw(), 0.0f);
    EXPECT_FALSE(dive.pending_elixir);
  }
}

TEST(Bot, RestsDuringADescentAndActsRightAfter) {
  Dive dive = calm_dive();
  dive.light = 3100;
  // Three pieces at 1000 each leave 100 light, and the third starts the descent.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(dive.buy(ShopItem::PearlPiece), BuyOutcome::Bought);
  dive.tank.events.clear();
  Bot bot;
  int steps = 0;
  while (dive.phase == DivePhase::Descending) {
    // Keeps a reason to act at hand, so silence during the descent comes from the phase check.
    // Arrival takes off 0.3, which still leaves the fish hungry at about 0.6.
    for (Fish& f : dive.tank.fish) f.hunger = 0.9f;
    bot.act(dive, kDt);
    EXPECT_TRUE(dive.tank.events.empty());
    EXPECT_TRUE(dive.tank.pellets.empty());
    dive.update(kDt);
    dive.tank.events.clear();
    ++steps;
    ASSERT_LT(steps, 300);
  }
  // The cooldown runs down before the phase is checked, so it falls below zero during the descent
  // and the first call in play can act.
  EXPECT_LT(bot.cooldown, 0);
  bot.act(dive, kDt);
  EXPECT_FALSE(dive.tank.events.empty());  // a mote gathered or a pellet dropped
  EXPECT_FLOAT_EQ(bot.cooldown, 0.3f);
}

// --- Whole dives ----------------------------------------------------------------------

struct Outcome {
  // What two runs of one seed must share. The full event list and the final generator state reveal
  // a difference that the totals might hide.
  std::vector<Event> events;
  std::uint32_t depth = 0, light = 0, fish_born = 0, fish_lost = 0, banished = 0;
  std::uint32_t seconds = 0, attacks = 0, levels = 0;
  std::uint64_t light_gathered = 0, rng = 0;
  DivePhase phase = DivePhase::Play;
  std::size_t fish = 0;
  int steps = 0;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Plays a bot dive the way the recording does (bot, update, take events)
// for at most the given seconds, checking how a dive may end on the way.
Outcome play(std::uint64_t seed, std::uint32_t depth, int seconds) {
  const SpiritKind spirits[] = {SpiritKind::Wisp, SpiritKind::NurseEel, SpiritKind::OldTurtle};
  Dive dive(seed, depth, spirits, 0);
  Bot bot;
  Outcome out;
  for (; out.steps < seconds * 60; ++out.steps) {
    // Taken before the bot acts, so a descent that starts within this step does not count as one
    // already under way.
    const DivePhase before = dive.phase;
    const std::uint32_t depth_before = dive.depth;
    bot.act(dive, kDt);
    dive.update(kDt);
    out.events.insert(out.events.end(), dive.tank.events.begin(), dive.tank.events.end());
    // The dive counts the events in this list on each update, so events left here would be counted
    // again.
    dive.tank.events.clear();
    if (dive.tank.living_fish() == 0) {
      // The dive ends once no fish lives, but never in the middle of a descent.
      EXPECT_NE(dive.phase, DivePhase::Play);
      if (before == DivePhase::Descending) {
        // On the arrival step the update returns to play, finds no living fish and ends the dive,
        // so the phase may be Over if the depth has just grown by one.
        EXPECT_TRUE(dive.phase == DivePhase::Descending || dive.depth == depth_before + 1);
      }
    } else {
      EXPECT_NE(dive.phase, DivePhase::Over);
    }
    if (dive.phase == DivePhase::Over) break;
  }
  out.depth = dive.depth;
  out.light = dive.light;
  out.fish_born = dive.fish_born;
  out.fish_lost = dive.fish_lost;
  out.banished = dive.shadows_banished;
  out.seconds = dive.seconds_below;
  out.attacks = dive.attacks;
  // Packs three levels into decimal digits: 3, 2 and 1 become 321. The shop's limits keep each
  // below 10, so the digits cannot mix.
  out.levels = dive.richer_light_level * 100 + dive.more_light_level * 10 +
               dive.brighter_flare_level;
  out.light_gathered = dive.light_gathered;
  out.rng = dive.tank.rng.state;
  out.phase = dive.phase;
  out.fish = dive.tank.fish.size();
  return out;
}

TEST(BotDive, SameSeedSameDive) {
  for (std::uint64_t seed : {1u, 2u, 0xBEEFu}) {
    for (std::uint32_t depth : {0u, 7u, 15u}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " depth " << depth);
      const Outcome first = play(seed, depth, 240);
      const Outcome second = play(seed, depth, 240);
      EXPECT_EQ(first, second);
      // The dive adds up float fractions of a second, while steps / 60 drops the remainder, hence
      // the tolerance of one.
      EXPECT_NEAR(first.seconds, first.steps / 60, 1);
      // The bot really plays: it gathers light and feeds the fish.
      EXPECT_GT(first.light_gathered, 0u);
      EXPECT_GT(count(first.events, EventKind::PelletDropped), 0u);
      // The first warning is due after 80 to 110 s in play, well within the 240 s.
      EXPECT_GT(count(first.events, EventKind::AttackWarned), 0u);
      EXPECT_GE(first.depth, depth);
      // Adds 2 and not 1 because the generator ignores bit 0 of the seed: 2 and 3 would play the
      // same dive.
      const Outcome other = play(seed + 2, depth, 20);
      EXPECT_NE(first.rng, other.rng);
    }
  }
}

}  // namespace
}  // namespace game::bot
