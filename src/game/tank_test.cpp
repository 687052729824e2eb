// Tank records, the generator, events and the queries.
#include "game/tank.hpp"

#include <gtest/gtest.h>

#include "game/band.hpp"

namespace game::tank {
namespace {

// Seed for the tanks in these tests. A test that predicts random values starts a second Rng from
// the same state, makes the draws it expects and compares the two generators. It must not be zero:
// the zero state yields 0.
constexpr std::uint64_t kState = 0x9E3779B97F4A7C15ULL;

TEST(Rng, XorshiftStarMatchesItsDefinition) {
  Rng rng{1};
  // x = 1: x ^= x >> 12 -> 1; x ^= x << 25 -> 0x2000001; x ^= x >> 27 -> same.
  const float r = rng.next();
  EXPECT_EQ(rng.state, 0x2000001ULL);
  // Unsigned multiplication wraps modulo 2^64, and the expected value relies on that. Shifting
  // right by 40 leaves the top 24 bits, which a float holds exactly. Dividing by 16777216, which
  // is 2^24, gives at most (2^24 - 1) / 2^24, so the result stays below 1.
  const std::uint64_t product = 0x2000001ULL * 0x2545F4914F6CDD1DULL;
  EXPECT_EQ(r, static_cast<float>(product >> 40) / 16777216.0f);
  // Zero is a fixed point: each shift and xor of 0 gives 0 again, and so does the product.
  Rng zero{0};
  EXPECT_EQ(zero.next(), 0);
  Rng many{kState};
  for (int i = 0; i < 10000; ++i) {
    const float u = many.next();
    ASSERT_GE(u, 0);
    ASSERT_LT(u, 1);
  }
}

TEST(Tank, AddFishDrawsFourTimesAndSharesIdsWithShadows) {
  Tank tank(kState);
  Rng expected{kState};
  // The order of these draws matters as much as their number: r1 feeds both the mote timer and the
  // phase, r2 the heading, r3 and r4 the wander target.
  const float r1 = expected.next(), r2 = expected.next(), r3 = expected.next(),
              r4 = expected.next();
  const std::uint32_t id = tank.add_fish({-120, 0}, 2.2f);
  EXPECT_EQ(id, 1u);
  // Equal states mean add_fish drew exactly four times; one draw more or fewer would shift every
  // later random value in the tank.
  EXPECT_EQ(tank.rng, expected);
  ASSERT_EQ(tank.fish.size(), 1u);
  const Fish& f = tank.fish[0];
  EXPECT_EQ(f.position, (Point{-120, 0}));
  EXPECT_EQ(f.size, 2.2f);
  EXPECT_EQ(f.hunger, 0.2f);
  EXPECT_EQ(f.health, 1);
  // With r1 in [0, 1) the timer starts between 3 and 7.
  EXPECT_EQ(f.mote_timer, 3 + 4 * r1);
  EXPECT_EQ(f.phase, r1);
  EXPECT_FLOAT_EQ(geometry::length(f.velocity), 40);
  EXPECT_FLOAT_EQ(f.velocity.x, 40 * std::cos(6.2831855f * r2));
  // The target falls in x from -580 to 580 and y from -190 to 280.
  EXPECT_EQ(f.wander_target, (Point{1160 * r3 - 580, 470 * r4 - 190}));
  EXPECT_EQ(f.intent.kind, IntentKind::Wander);
  EXPECT_EQ(f.facing, 1);
  EXPECT_TRUE(f.alive);
  // The grid stores the index into tank.fish, here 0, and not the id, which is 1.
  EXPECT_EQ(tank.grid.cells()[fish_grid::cell_at(f.position)], (std::vector<std::size_t>{0}));
  EXPECT_TRUE(tank.events.empty());

  const std::uint32_t shadow = tank.add_shadow(ShadowKind::Maw, {0, 400});
  EXPECT_EQ(shadow, 2u);
  // Fish and shadows take ids from one counter: fish 1, shadow 2, then fish 3. The single event
  // checked next also shows that adding a fish posts none, while adding a shadow does.
  EXPECT_EQ(tank.add_fish({0, 0}, 0), 3u);
  ASSERT_EQ(tank.events.size(), 1u);
  EXPECT_EQ(tank.events[0], Event::of_shadow(EventKind::ShadowAppeared, ShadowKind::Maw, {0, 400}));
  EXPECT_EQ(tank.events[0].shadow_kind(), ShadowKind::Maw);
}

TEST(Tank, AddShadowDrawsBlobsPlusOne) {
  Tank tank(kState);
  Rng expected{kState};
  // One AbyssEye must use up exactly these fifteen draws. Only the final state is compared, so the
  // use made of each draw is not checked here.
  for (int i = 0; i < 15; ++i) (void)expected.next();
  tank.add_shadow(ShadowKind::AbyssEye, {0, 230});
  EXPECT_EQ(tank.rng, expected);
}

TEST(Tank, SpiritHomes) {
  Tank tank(kState);
  tank.add_spirit(SpiritKind::Wisp);
  tank.add_spirit(SpiritKind::LanternJelly);
  tank.add_spirit(SpiritKind::Wisp);  // already present
  tank.add_spirit(SpiritKind::NurseEel);
  tank.add_spirit(SpiritKind::MotherPearl);
  tank.add_spirit(SpiritKind::OldTurtle);
  // Six calls leave five spirits: the second Wisp is ignored and takes no slot, so NurseEel sits
  // at index 2.
  ASSERT_EQ(tank.spirits.size(), 5u);
  const Point homes[] = {{-200, -120}, {0, -120}, {200, -120}, {-409.6f, 302}, {384, 300}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Spirit& s = tank.spirits[i];
    EXPECT_EQ(s.position, homes[i]);
    EXPECT_EQ(s.anchor, homes[i]);
    EXPECT_EQ(s.velocity, (Vector{0, 0}));
    EXPECT_EQ(s.timer, 10);
    EXPECT_EQ(s.age, 0);
  }
  // Adding spirits, unlike fish or shadows, draws nothing, so it cannot change the random sequence
  // that follows.
  EXPECT_EQ(tank.rng.state, kState);
  EXPECT_TRUE(tank.events.empty());
  EXPECT_EQ(spirit_kind_name(SpiritKind::LanternJelly), "Lantern Jelly");
}

TEST(Tank, PelletsAndMotes) {
  Tank tank(kState);
  tank.drop_pellet({10, -300}, 1.7f);
  tank.drop_pellet({20, 100}, 1);
  // A pellet dropped above y = -236 is moved down to that line, while one at y = 100 stays put.
  // The event carries the adjusted point, not the requested one.
  EXPECT_EQ(tank.pellets[0].position, (Point{10, -236}));
  EXPECT_EQ(tank.pellets[0].food, 1.7f);
  EXPECT_EQ(tank.pellets[1].position, (Point{20, 100}));
  EXPECT_EQ(tank.events[0], Event::at(EventKind::PelletDropped, {10, -236}));

  Rng expected{kState};
  const float r = expected.next();
  tank.drop_mote({5, 5}, 80, MoteKind::Orb);
  // One draw accounts for the whole sequence so far, so the two pellets drew nothing and the mote
  // drew once, for its phase.
  EXPECT_EQ(tank.rng, expected);
  EXPECT_EQ(tank.motes[0].phase, 6 * r);
  EXPECT_EQ(tank.events.back(), Event::at(EventKind::MoteDropped, {5, 5}));

  tank.events.clear();
  EXPECT_EQ(tank.collect_mote(0), 80u);
  // A collected mote stays in the list with its flag set, so a repeat call finds it and returns 0.
  // An index past the end also returns 0, and neither call adds an event.
  EXPECT_EQ(tank.collect_mote(0), 0u);
  EXPECT_EQ(tank.collect_mote(7), 0u);
  ASSERT_EQ(tank.events.size(), 1u);
  EXPECT_EQ(tank.events[0], Event::mote_collected(80, {5, 5}));
  EXPECT_TRUE(tank.motes[0].collected);
}

TEST(Tank, MoteKindsAndPickRadii) {
  Fish f;
  f.size = 3;
  // The lower bounds are inclusive: 24 is still a Spark and 25 already a Glimmer; 80 and 250 start
  // Orb and Pearl.
  EXPECT_EQ(mote_kind_for(f, 24), MoteKind::Spark);
  EXPECT_EQ(mote_kind_for(f, 25), MoteKind::Glimmer);
  EXPECT_EQ(mote_kind_for(f, 80), MoteKind::Orb);
  EXPECT_EQ(mote_kind_for(f, 250), MoteKind::Pearl);
  f.size = 11;
  f.adaptations[Adaptation::Jaw] = 0.95f;
  EXPECT_EQ(mote_kind_for(f, 10), MoteKind::Shard);

  Tank tank(kState);
  tank.drop_mote({0, 0}, 10, MoteKind::Spark);     // gap from (20, 0): 14
  tank.drop_mote({34, 0}, 10, MoteKind::Pearl);    // gap 0
  tank.drop_mote({20, 20}, 10, MoteKind::Shard);   // gap 6
  // The gap is the distance to the mote less its pick radius. The spark is 20 away with gap 14, a
  // radius of 6; the shard is also 20 away with gap 6, a radius of 14. The smallest gap wins, not
  // the nearest centre.
  EXPECT_EQ(tank.mote_at({20, 0}, 20), std::optional<std::size_t>{1});
  tank.motes[1].collected = true;
  EXPECT_EQ(tank.mote_at({20, 0}, 20), std::optional<std::size_t>{2});
  // The reach is exclusive: the shard's gap of 6 does not pass a reach of 6.
  EXPECT_EQ(tank.mote_at({20, 0}, 6), std::nullopt);
  tank.motes[2].position = {20, 26};  // gap 12 against the spark's 14... still nearer
  EXPECT_EQ(tank.mote_at({20, 0}, 20), std::optional<std::size_t>{2});
  tank.motes[2].position = {20, 28};  // gap 14: tie goes to the earlier mote
  EXPECT_EQ(tank.mote_at({20, 0}, 20), std::optional<std::size_t>{0});
}

TEST(Tank, SchoolCenterAndLivingFish) {
  Tank tank(kState);
  EXPECT_EQ(tank.school_center(), (Point{0, 0}));
  tank.add_fish({100, 0}, 3);
  tank.add_fish({-100, 50}, 3);
  tank.add_fish({500, 500}, 3);
  tank.fish[2].alive = false;
  EXPECT_EQ(tank.living_fish(), 2u);
  // The mean of the two living fish: x is (100 - 100) / 2 = 0 and y is (0 + 50) / 2 = 25. The dead
  // fish at (500, 500) has no say.
  EXPECT_EQ(tank.school_center(), (Point{0, 25}));
  // With no living fish the centre falls back to the origin, as in the empty tank, instead of
  // dividing by zero.
  for (Fish& f : tank.fish) f.alive = false;
  EXPECT_EQ(tank.school_center(), (Point{0, 0}));
}

TEST(Tank, FishAtReturnsTheId) {
  Tank tank(kState);
  tank.add_fish({0, 0}, 16);
  tank.fish[0].adaptations[Adaptation::Jaw] = 1;
  tank.add_fish({300, 0}, 0);
  // The result is an id, so the fish at index 0 comes back as 1. The probes bracket its reach
  // between 59.3 and 59.5.
  EXPECT_EQ(tank.fish_at({59.3f, 0}), std::optional<std::uint32_t>{1});
  EXPECT_EQ(tank.fish_at({59.5f, 0}), std::nullopt);
  // Even a fish of size 0 can be picked, from about 23 away.
  EXPECT_EQ(tank.fish_at({300, 22.9f}), std::optional<std::uint32_t>{2});
  EXPECT_EQ(tank.fish_at({300, 23.1f}), std::nullopt);
  tank.fish[1].alive = false;
  EXPECT_EQ(tank.fish_at({300, 0}), std::nullopt);
}

TEST(Tank, ShadowAtNearestContainingLivingShadow) {
  Tank tank(kState);
  tank.add_shadow(ShadowKind::Lurker, {0, 0});
  tank.add_shadow(ShadowKind::Lurker, {30, 0});
  // Both shadows contain this point, as the later check with the second one dead shows. The second
  // wins because its centre is 10 away against 20.
  EXPECT_EQ(tank.shadow_at({20, 0}), std::optional<std::size_t>{1});
  EXPECT_EQ(tank.shadow_at({15, 0}), std::optional<std::size_t>{0});  // tie: earlier
  tank.shadows[1].alive = false;
  EXPECT_EQ(tank.shadow_at({20, 0}), std::optional<std::size_t>{0});
  EXPECT_EQ(tank.shadow_at({500, 0}), std::nullopt);
  // At this point one shadow is alive and one dead; both are removed.
  tank.clear_threats();
  EXPECT_TRUE(tank.shadows.empty());
}

TEST(Tank, NearestPrey) {
  Tank tank(kState);
  tank.add_fish({0, 0}, 6);       // hunter
  tank.add_fish({50, 0}, 1.5f);   // plain fry
  tank.add_fish({20, 0}, 1.5f);   // jaw fry: not prey for a jaw hunter
  tank.add_fish({-30, 0}, 3);     // grown grazer
  tank.fish[0].adaptations[Adaptation::Jaw] = 0.6f;
  tank.fish[2].adaptations[Adaptation::Jaw] = 0.6f;
  // Ids 3 and 4 are closer, at 20 and 30, but with the flag false neither the jaw fry nor the size
  // 3 fish counts, so id 2 at 50 is the answer.
  auto prey = tank.nearest_prey(tank.fish[0], false, 380);
  ASSERT_TRUE(prey);
  EXPECT_EQ(prey->id, 2u);
  EXPECT_EQ(prey->position, (Point{50, 0}));
  EXPECT_FLOAT_EQ(prey->distance, 50);
  // The range is exclusive: prey exactly 50 away is out of a range of 50.
  EXPECT_FALSE(tank.nearest_prey(tank.fish[0], false, 50));
  // With the flag true a jaw fry counts as well, so id 3 at distance 20 comes before id 2 at 50.
  auto fry = tank.nearest_prey(tank.fish[0], true, 228);
  ASSERT_TRUE(fry);
  EXPECT_EQ(fry->id, 3u);
  // A fry hunting for fry never finds itself.
  auto self = tank.nearest_prey(tank.fish[2], true, 228);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->id, 2u);
}

TEST(Tank, FlareRules) {
  struct Case {
    const char* name;
    ShadowKind kind;
    bool alive;
    float eye;
    bool hurts;
  } cases[] = {
      {"lurker", ShadowKind::Lurker, true, 1, true},
      {"dead lurker", ShadowKind::Lurker, false, 1, false},
      {"hungerer", ShadowKind::Hungerer, true, 1, false},
      {"closed eye", ShadowKind::AbyssEye, true, 0.4f, false},
      {"half open eye", ShadowKind::AbyssEye, true, 0.5f, true},
  };
  // Each case gets a fresh tank, since a flare changes health, flash and blob velocities. 0.5 is
  // the lowest eye opening tried that lets the AbyssEye burn; 0.4 does not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tank tank(kState);
    tank.add_shadow(c.kind, {0, 0});
    Shadow& s = tank.shadows[0];
    s.alive = c.alive;
    s.eye = c.eye;
    const float health = s.health;
    // Drops the ShadowAppeared event so that the flare's own event is the only one left.
    tank.events.clear();
    EXPECT_EQ(tank.flare(0, 1000, {-10, 0}), c.hurts);
    ASSERT_EQ(tank.events.size(), 1u);
    EXPECT_EQ(tank.events[0].kind, c.hurts ? EventKind::ShadowBurned : EventKind::FlareMissed);
    EXPECT_EQ(tank.events[0].point, (Point{-10, 0}));
    if (c.hurts) {
      // Health is not held at zero: the full 1000 comes off and leaves it negative.
      EXPECT_EQ(s.health, health - 1000);
      EXPECT_FALSE(s.alive);
      EXPECT_EQ(s.flash, 1);
      // The push points from the flare to the shadow: from (-10, 0) to (0, 0) it is +x, at speed
      // 40 for each blob.
      for (const auto& b : s.blobs) EXPECT_EQ(b.velocity, (Vector{40, 0}));
    } else {
      EXPECT_EQ(s.health, health);
      EXPECT_EQ(s.flash, c.kind == ShadowKind::AbyssEye ? 0.3f : 0.0f);
    }
    ASSERT_EQ(tank.shadows.size(), 1u);  // the step removes the dead
  }
  Tank tank(kState);
  // An index with no shadow returns false like a miss, but posts no FlareMissed event.
  EXPECT_FALSE(tank.flare(0, 10, {0, 0}));
  EXPECT_TRUE(tank.events.empty());

  tank.add_shadow(ShadowKind::Lurker, {0, 0});
  EXPECT_TRUE(tank.flare(0, 10, {0, 0}));  // at the centre: no push
  EXPECT_TRUE(tank.shadows[0].alive);
  EXPECT_EQ(tank.shadows[0].health, 40);
  for (const auto& b : tank.shadows[0].blobs) EXPECT_EQ(b.velocity, (Vector{0, 0}));
}

TEST(Tank, Infuse) {
  struct Case {
    const char* name;
    std::uint8_t index;
    float before;
    float after;
  } cases[] = {
      {"armour from 0.3", 0, 0.3f, 0.78f},
      {"jaw from 0.3", 4, 0.3f, 0.62f},
      {"keeps a higher level", 1, 0.9f, 0.9f},
      {"caps at one", 3, 1.5f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tank tank(kState);
    tank.add_fish({0, 0}, 3);
    // Writes the level directly, so the starting value can be one such as 1.5 that infuse then
    // brings down to 1.
    tank.fish[0].adaptations.levels[c.index] = c.before;
    EXPECT_TRUE(tank.infuse(1, c.index));
    EXPECT_EQ(tank.fish[0].adaptations.levels[c.index], c.after);
    EXPECT_EQ(tank.fish[0].flash, 1);
  }

  Tank tank(kState);
  tank.add_fish({5, 6}, 3);
  tank.fish[0].adaptations[Adaptation::Fins] = 0.8f;  // already a Dart
  EXPECT_TRUE(tank.infuse(1, 0));                     // Ironscale and Ram
  // Exactly two events: Dart was held before the call and is not reported again, while one
  // infusion can complete two forms at once.
  ASSERT_EQ(tank.events.size(), 2u);
  EXPECT_EQ(tank.events[0], Event::form_reached(Form::Ironscale, {5, 6}));
  EXPECT_EQ(tank.events[1], Event::form_reached(Form::Ram, {5, 6}));
  EXPECT_EQ(tank.events[1].form(), Form::Ram);
  // Repeating the infusion still succeeds, but no form is new, so the event count stays at two.
  EXPECT_TRUE(tank.infuse(1, 0));
  EXPECT_EQ(tank.events.size(), 2u);

  EXPECT_FALSE(tank.infuse(2, 0));  // unknown id
  EXPECT_FALSE(tank.infuse(1, 5));  // unknown adaptation
  // The record and its id are still there; the alive flag alone makes infuse refuse.
  tank.fish[0].alive = false;
  EXPECT_FALSE(tank.infuse(1, 1));
  EXPECT_EQ(tank.fish[0].adaptations[Adaptation::Fins], 0.8f);
}

TEST(Band, OfDepthAndNames) {
  struct Case {
    std::uint32_t depth;
    std::uint8_t band;
    std::string_view name;
  } cases[] = {{0, 0, "Sunlit Shallows"},  {2, 0, "Sunlit Shallows"},   {3, 1, "Twilight Reef"},
               {8, 2, "Midnight Waters"},  {9, 3, "The Abyss"},         {14, 4, "Hadal Deep"},
               {15, 5, "The Endless Trench"}, {4000000000u, 5, "The Endless Trench"}};
  // The cases fit three depths to a band, capped at 5: 8 / 3 = 2, 9 / 3 = 3, 14 / 3 = 4, 15 / 3 =
  // 5. The last depth is above the signed 32-bit range and must still land in band 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    EXPECT_EQ(Band::of_depth(c.depth).value, c.band);
    EXPECT_EQ(band_of_depth(c.depth).name(), c.name);
  }
}

}  // namespace
}  // namespace game::tank
