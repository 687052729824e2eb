// The tank step: phase rules at their edges, determinism, and invariants
// under long random runs of the tank's own operations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/tank.hpp"

namespace game::tank {
namespace {

// One tick at 60 steps a second. The tests turn step counts into seconds with it, so 90 steps
// stand for 1.5 s.
constexpr float kDt = 1.0f / 60.0f;
// A fixed starting state makes each test repeatable; the determinism test adds 2 to it to get a
// run that must differ.
constexpr std::uint64_t kState = 0x9E3779B97F4A7C15ULL ^ 42;

// Counts whatever has gathered in the list, so a test that wants the events of one step clears
// tank.events before that step.
std::size_t count(const std::vector<Event>& events, EventKind kind) {
  std::size_t n = 0;
  for (const Event& e : events) n += e.kind == kind ? 1 : 0;
  return n;
}

// A fish added through the tank with the given size, levels and hunger.
Fish& place_fish(Tank& tank, Point p, float size, float hunger,
                 std::array<float, 5> levels = {0, 0, 0, 0, 0}) {
  // The fish is appended, so back() is the new one, and the lines below overwrite what add_fish
  // set. The returned reference points into tank.fish: finish using it before placing another
  // fish, as the breeding test does.
  tank.add_fish(p, size);
  Fish& f = tank.fish.back();
  f.hunger = hunger;
  f.adaptations.levels = levels;
  // At rest, with long timers and a fixed target 100 below (y grows downwards), a placed fish
  // starts the same way in each test, whatever add_fish chose for it.
  f.velocity = {0, 0};
  f.wander_timer = 100;
  f.wander_target = p + Vector{0, 100};
  f.mote_timer = 100;
  return f;
}

// Follows one pellet through its whole life: sinking without events, resting on the floor, then a
// single PelletSettled event as it goes.
TEST(TankStep, PelletSinksSettlesAndDissolves) {
  Tank tank(kState);
  tank.drop_pellet({0, -300}, 1);
  tank.events.clear();
  int steps = 0;
  // The cap of 2000 steps, about 33 s, ends the loop if the pellet does not reach the floor.
  while (tank.pellets[0].position.y < kFloorY && steps < 2000) {
    tank.step(kDt);
    ++steps;
  }
  // The drop height of -300 is above the highest place a pellet may be, -236, so the fall is 320 +
  // 236 = 556. At 42 per second that takes about 13.24 s; the full 620 would take 14.8 s and fail.
  EXPECT_NEAR(steps * kDt, 13.2f, 0.1f);
  EXPECT_TRUE(tank.events.empty());
  int floor_steps = 0;
  while (tank.events.empty() && floor_steps < 1000) {
    tank.step(kDt);
    ++floor_steps;
  }
  // 1.5 s is 90 steps, and the tolerance of 0.04 allows about two steps either way for rounding.
  EXPECT_NEAR(floor_steps * kDt, 1.5f, 0.04f);
  ASSERT_EQ(tank.events.size(), 1u);
  EXPECT_EQ(tank.events[0].kind, EventKind::PelletSettled);
  // The event reports the floor itself, although the pellet's last sinking step may have carried
  // it slightly past 320.
  EXPECT_EQ(tank.events[0].point.y, 320);
  EXPECT_TRUE(tank.pellets.empty());  // removed in the same step (phase 4)
}

// The two ages lie close to the change of speed on either side. In a step of 0.01 s the young mote
// rises 0.1, which is 10 per second, and the old one 0.32, which is 32 per second.
TEST(TankStep, MotesRiseSlowlyThenFastAndAreLost) {
  struct Case {
    const char* name;
    float age;
    float dy;
  } cases[] = {{"young", 0.38f, -0.1f}, {"old", 0.40f, -0.32f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tank tank(kState);
    tank.motes.push_back(Mote{{0, 0}, 10, c.age, 0, MoteKind::Spark, false});
    tank.step(0.01f);
    EXPECT_NEAR(tank.motes[0].position.y, c.dy, 1e-5);
  }
  Tank tank(kState);
  // At age 1 the mote rises at the fast rate, 32 / 60 = 0.53 in this step, which takes it to about
  // -246.4, high enough to be lost.
  tank.motes.push_back(Mote{{0, -245.9f}, 10, 1, 0, MoteKind::Spark, false});
  tank.step(kDt);
  EXPECT_TRUE(tank.motes.empty());
  ASSERT_EQ(count(tank.events, EventKind::MoteLost), 1u);
}

// A Hungerer bursts at ten swallowed pellets. The first starts at 8, so 8 + 2 = 10 bursts it, and
// the second starts fresh and ends with 1. That makes three ShadowFed events in one step.
TEST(TankStep, HungerersSwallowAndBurst) {
  Tank tank(kState);
  tank.add_shadow(ShadowKind::Hungerer, {0, 0});
  tank.add_shadow(ShadowKind::Hungerer, {2, 0});
  tank.shadows[0].swallowed = 8;
  tank.drop_pellet({1, 0}, 1);
  tank.drop_pellet({1, 1}, 1);
  tank.drop_pellet({1, 2}, 1);
  // Read before the step, because the burst Hungerer is removed and the second one then moves from
  // index 1 to index 0.
  const float blob = tank.shadows[1].blobs[0].radius;
  tank.events.clear();
  tank.step(kDt);
  // The first Hungerer takes two pellets and bursts; the third pellet goes
  // to the second one.
  EXPECT_EQ(count(tank.events, EventKind::ShadowFed), 3u);
  ASSERT_EQ(tank.shadows.size(), 1u);
  EXPECT_EQ(tank.shadows[0].swallowed, 1u);
  EXPECT_GT(tank.shadows[0].flash, 0);
  // One swallowed pellet swells the blob by 4 percent.
  EXPECT_FLOAT_EQ(tank.shadows[0].blobs[0].radius, blob * 1.04f);
  EXPECT_TRUE(tank.pellets.empty());
  ASSERT_EQ(count(tank.events, EventKind::ShadowDestroyed), 1u);
  ASSERT_EQ(tank.motes.size(), 1u);
  EXPECT_EQ(tank.motes[0].light, 350u);
  EXPECT_EQ(tank.motes[0].kind, MoteKind::Shard);

  Tank one(kState);
  one.add_shadow(ShadowKind::Hungerer, {0, 0});
  // 9 + 1 = 10, so the first pellet bursts it and the second must be left over, although it is
  // just as close.
  one.shadows[0].swallowed = 9;
  one.drop_pellet({0, 0}, 1);
  one.drop_pellet({0, 1}, 1);
  one.step(kDt);
  EXPECT_EQ(one.pellets.size(), 1u);  // the burst Hungerer swallows no more
  EXPECT_TRUE(one.shadows.empty());
}

// At full hunger this fish loses 1/9 of its health per second, 1/540 per step, so 30 steps leave
// about 0.944. The event comes with the first six steps and then stops, although the loss goes on.
TEST(TankStep, StarvingRaisedOnSixStepsOnly) {
  Tank tank(kState);
  place_fish(tank, {0, 0}, 3, 1);
  std::vector<int> starving_steps;
  for (int s = 0; s < 30; ++s) {
    // Clearing before each step ties an event to the step that raised it; without this, one early
    // event would count for every later step.
    tank.events.clear();
    tank.step(kDt);
    if (count(tank.events, EventKind::FishStarving) > 0) starving_steps.push_back(s);
  }
  EXPECT_EQ(starving_steps, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_NEAR(tank.fish[0].health, 1 - 30 * kDt / 9, 1e-5);
}

// Both cases place the same big fish with a high Jaw, 120 from a Lurker, and change only its
// hunger. At 0.6 it holds its ground, and at 0.49 it flees like other fish.
TEST(TankStep, FleeingUnlessAHungryLeviathan) {
  struct Case {
    const char* name;
    float hunger;
    bool flees;
  } cases[] = {{"hungry leviathan stays", 0.6f, false}, {"sated leviathan flees", 0.49f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tank tank(kState);
    place_fish(tank, {0, 0}, 12, c.hunger, {0, 0, 0, 0, 0.95f});
    tank.add_shadow(ShadowKind::Lurker, {120, 0});
    tank.step(kDt);
    EXPECT_EQ(tank.fish[0].intent.kind == IntentKind::Flee, c.flees);
  }
  // An ordinary small fish flees. The Lurker is on its right, so its velocity must turn negative
  // in x, and fleeing raises its fins from 0.
  Tank tank(kState);
  place_fish(tank, {0, 0}, 3, 0.2f);
  tank.add_shadow(ShadowKind::Lurker, {120, 0});
  tank.step(kDt);
  EXPECT_EQ(tank.fish[0].intent.kind, IntentKind::Flee);
  EXPECT_LT(tank.fish[0].velocity.x, 0);
  EXPECT_GT(tank.fish[0].adaptations.fins(), 0);
}

// Both prey are 5 away, one on each side, yet a step allows one bite. The meal of size 1 takes the
// hunter from 3 to 4.5 and starts a cooldown of 2 s.
TEST(TankStep, HunterEatsThenWaitsForItsBite) {
  Tank tank(kState);
  place_fish(tank, {0, 0}, 3, 0.9f, {0, 0, 0, 0, 0.6f});
  place_fish(tank, {5, 0}, 1, 0.2f);
  place_fish(tank, {-5, 0}, 1, 0.2f);
  tank.step(kDt);
  ASSERT_EQ(count(tank.events, EventKind::PreyEaten), 1u);
  EXPECT_EQ(count(tank.events, EventKind::FishDied), 1u);
  EXPECT_EQ(count(tank.events, EventKind::ShadowAppeared), 0u);  // eaten: no Remnant
  ASSERT_EQ(tank.fish.size(), 2u);
  EXPECT_EQ(tank.fish[0].size, 4.5f);
  EXPECT_EQ(tank.fish[0].bite_cooldown, 2);
  // Staying at -1 means no second bite came within 240 steps, and then the check below fails too.
  int first_bite_again = -1;
  for (int s = 0; s < 240 && first_bite_again < 0; ++s) {
    // Hunger is put back each step, so that the cooldown, and not a full stomach, is what delays
    // the next bite.
    tank.fish[0].hunger = 0.9f;
    tank.events.clear();
    tank.step(kDt);
    if (count(tank.events, EventKind::PreyEaten) > 0) first_bite_again = s;
  }
  // Two seconds are 120 steps; 118 leaves room for counting from 0 and for rounding in the timer.
  EXPECT_GE(first_bite_again, 118);
}

// The fry is 50 away in both cases. A single pellet about 760 away is too far to be sought, but
// its presence in the tank is enough to stop the chase, so the fish wanders.
TEST(TankStep, GrazerChasesFryOnlyWithoutPellets) {
  struct Case {
    const char* name;
    bool far_pellet;
    IntentKind intent;
  } cases[] = {{"no pellets", false, IntentKind::Hunt},
               {"pellet out of range", true, IntentKind::Wander}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tank tank(kState);
    place_fish(tank, {-400, 100}, 3, 0.8f);
    place_fish(tank, {-350, 100}, 1, 0.2f);
    if (c.far_pellet) tank.drop_pellet({300, -200}, 1);
    tank.step(kDt);
    EXPECT_EQ(tank.fish[0].intent.kind, c.intent);
    if (c.intent == IntentKind::Hunt) {
      // Prey is stored as a fish id, not as an index, so it still names the same fish after others
      // are removed.
      EXPECT_EQ(tank.fish[0].intent.prey, tank.fish[1].id);
      EXPECT_GT(tank.fish[0].adaptations.jaw(), 0);  // chasing trains the Jaw
    }
  }
}

// Starting at 10.5, the fish grows by eating the pellet under it. The form must be reached in that
// same step, not one step later.
TEST(TankStep, GrowthReachesAdultFormsInTheSameUpdate) {
  Tank tank(kState);
  place_fish(tank, {0, 0}, 10.5f, 0.9f, {0, 0.95f, 0, 0, 0});
  tank.drop_pellet({0, 0}, 1);
  tank.events.clear();
  tank.step(kDt);
  EXPECT_EQ(count(tank.events, EventKind::PelletEaten), 1u);
  ASSERT_EQ(count(tank.events, EventKind::FormReached), 1u);
  for (const Event& e : tank.events) {
    if (e.kind != EventKind::FormReached) continue;
    EXPECT_EQ(e.form(), Form::Glider);
    // The event's point equals the fish's position after the step, so it must be taken once the
    // fish has moved.
    EXPECT_EQ(e.point, tank.fish[0].position);
  }
}

// With 17 fish there is room for one birth before the limit of 18. Two adults are ready: the one
// at index 14 breeds and its timer returns to 0, while the one at index 15 finds the tank full and
// keeps its 45.
TEST(TankStep, BreedingStopsAtTheLimit) {
  Tank tank(kState);
  for (int i = 0; i < 14; ++i) place_fish(tank, {-500.0f + 60 * i, 0}, 3, 0.1f);
  Fish& a = place_fish(tank, {-300, 200}, 11, 0.1f);
  a.breed_timer = 45;
  Fish& b = place_fish(tank, {300, 200}, 11, 0.1f);
  b.breed_timer = 45;
  place_fish(tank, {0, 250}, 3, 0.1f);
  ASSERT_EQ(tank.fish.size(), 17u);
  tank.events.clear();
  tank.step(kDt);
  EXPECT_EQ(count(tank.events, EventKind::FishBorn), 1u);
  ASSERT_EQ(tank.fish.size(), 18u);
  EXPECT_EQ(tank.fish[14].breed_timer, 0);
  EXPECT_EQ(tank.fish[15].breed_timer, 45);
  // Indexes 0 to 13 are the small fish, 14 and 15 the adults and 16 the last one placed, so the
  // newborn is appended at 17.
  const Fish& child = tank.fish[17];
  EXPECT_EQ(child.size, 0);
  EXPECT_EQ(child.hunger, 0.1f);
  EXPECT_EQ(child.adaptations, tank.fish[14].adaptations.inherited());
  EXPECT_EQ(child.position, tank.fish[14].position);
}

// The fish starts 0.1 from its wall and moves 50 / 60 = 0.83 in the step, so it crosses and is put
// back exactly on the wall. The speed of 50 comes back as about -25, with a little slack for
// steering in the same step.
TEST(TankStep, WallBounceHalvesTheVelocity) {
  Tank tank(kState);
  Fish& f = place_fish(tank, {0, 0}, 3, 0.2f);
  // The wall for a fish's centre lies inward of 640 by the fish's own reach.
  const float wall = 640 - f.reach();
  f.position = {wall - 0.1f, 0};
  f.velocity = {50, 0};
  f.wander_target = {5000, 0};
  // The position was changed by hand after add_fish, so the index has to be rebuilt before the
  // step uses it.
  tank.index_fish();
  tank.step(kDt);
  EXPECT_EQ(tank.fish[0].position.x, wall);
  EXPECT_LT(tank.fish[0].velocity.x, -24);
  EXPECT_GT(tank.fish[0].velocity.x, -25.01f);
  EXPECT_EQ(tank.fish[0].facing, -1);
}

// An age of 30 plus a step of 0.01 passes the ripening age. The record is changed in place, so the
// id stays and no ShadowDestroyed is raised. The new Lurker has 18 health, where a freshly added
// one has 50.
TEST(TankStep, RemnantRipensIntoALurkerKeepingItsId) {
  Tank tank(kState);
  const std::uint32_t id = tank.add_shadow(ShadowKind::Remnant, {0, 100});
  tank.shadows[0].age = 30;
  tank.events.clear();
  tank.step(0.01f);
  ASSERT_EQ(tank.shadows.size(), 1u);
  EXPECT_EQ(tank.shadows[0].kind, ShadowKind::Lurker);
  EXPECT_EQ(tank.shadows[0].id, id);
  EXPECT_EQ(tank.shadows[0].health, 18);
  EXPECT_EQ(tank.shadows[0].blobs.size(), 7u);
  EXPECT_EQ(count(tank.events, EventKind::RemnantRipened), 1u);
  EXPECT_EQ(count(tank.events, EventKind::ShadowDestroyed), 0u);
}

TEST(TankStep, MawPrefersFry) {
  Tank tank(kState);
  place_fish(tank, {0, 160}, 6, 0.2f);   // grown, 60 away
  place_fish(tank, {100, 100}, 1, 0.2f); // fry, 100 away
  tank.add_shadow(ShadowKind::Maw, {0, 100});
  tank.step(kDt);
  // Choosing the nearest would give the grown fish at 60, so this fails if distance is weighed
  // before size.
  EXPECT_EQ(tank.shadows[0].target, tank.fish[1].id);
}

// The fish at index 0 is 15 away and the one at index 1 only 3, yet index 0 is hit: among fish in
// reach, order in the list decides, not distance. Its spines at 0.2 cost the Lurker 0.8, from 50
// to 49.2.
TEST(TankStep, StrikeHitsTheLowerIndexAndSpinesHurt) {
  Tank tank(kState);
  place_fish(tank, {15, 100}, 3, 0.2f, {0, 0, 0.2f, 0, 0});
  place_fish(tank, {3, 100}, 3, 0.2f);
  tank.add_shadow(ShadowKind::Lurker, {0, 100});
  // With the cooldown cleared the shadow can strike in the very first step.
  tank.shadows[0].strike_cooldown = 0;
  tank.events.clear();
  tank.step(kDt);
  EXPECT_EQ(tank.fish[0].struck, 1);
  EXPECT_EQ(tank.fish[1].struck, 0);
  EXPECT_FLOAT_EQ(tank.fish[0].health, 1 - 0.35f);
  EXPECT_FLOAT_EQ(tank.shadows[0].health, 49.2f);
  EXPECT_EQ(tank.shadows[0].strike_cooldown, 1.2f);
  EXPECT_EQ(count(tank.events, EventKind::FishStruck), 1u);

  Tank hungry(kState);
  place_fish(hungry, {3, 100}, 3, 0.2f, {0, 0, 1, 0, 0});
  hungry.add_shadow(ShadowKind::Hungerer, {0, 100});
  hungry.shadows[0].strike_cooldown = 0;
  hungry.shadows[0].health = 0.5f;
  hungry.step(kDt);
  ASSERT_EQ(hungry.shadows.size(), 1u);
  // Spines take the 0.5 health below zero, but the shadow stays in the list and alive until the
  // end of this step; its removal is left to a later one.
  EXPECT_TRUE(hungry.shadows[0].alive);
  EXPECT_LT(hungry.shadows[0].health, 0);
}

// A swallowed fry is gone at once: the Old Turtle is present but does not save it and is not used
// up, and no Remnant appears. The Maw then waits 2.5 s, against 1.2 s for a Lurker.
TEST(TankStep, MawSwallowsFryWhole) {
  Tank tank(kState);
  tank.add_spirit(SpiritKind::OldTurtle);
  place_fish(tank, {3, 100}, 1, 0.2f);
  tank.add_shadow(ShadowKind::Maw, {0, 100});
  tank.shadows[0].strike_cooldown = 0;
  tank.events.clear();
  tank.step(kDt);
  EXPECT_TRUE(tank.fish.empty());
  EXPECT_EQ(count(tank.events, EventKind::FishStruck), 1u);
  EXPECT_EQ(count(tank.events, EventKind::FishDied), 1u);
  EXPECT_EQ(count(tank.events, EventKind::FishSaved), 0u);
  EXPECT_EQ(count(tank.events, EventKind::ShadowAppeared), 0u);
  EXPECT_FALSE(tank.turtle_used);
  EXPECT_EQ(tank.shadows[0].strike_cooldown, 2.5f);
}

// The dash lasts about 1.6 s, 96 steps. Running on to 200 steps checks that the end is reported a
// single time.
TEST(TankStep, DashEndsOnceAfterItsTime) {
  Tank tank(kState);
  tank.add_shadow(ShadowKind::Lurker, {0, 0});
  tank.shadows[0].start_dash({0, -3000});
  std::vector<int> ended;
  for (int s = 0; s < 200; ++s) {
    tank.events.clear();
    tank.step(kDt);
    if (count(tank.events, EventKind::DashEnded) > 0) ended.push_back(s);
  }
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_NEAR(ended[0], 96, 1);
  EXPECT_FALSE(tank.shadows[0].dashing());
}

TEST(TankStep, AbyssEyeBlinksAndRaisesLurkers) {
  Tank tank(kState);
  tank.add_shadow(ShadowKind::AbyssEye, {0, 230});
  tank.events.clear();
  // The starting values fail their own checks, so a sample that is not taken cannot pass by
  // accident.
  float eye_at_3_8 = 0, eye_at_4_5 = 1, eye_at_6_9 = 1;
  // Counting from 1 makes s / 60 the time after the step: 228 is 3.8 s, 270 is 4.5 s and 414 is
  // 6.9 s.
  for (int s = 1; s <= 420; ++s) {
    tank.step(kDt);
    if (s == 228) eye_at_3_8 = tank.shadows[0].eye;
    if (s == 270) eye_at_4_5 = tank.shadows[0].eye;
    if (s == 414) eye_at_6_9 = tank.shadows[0].eye;
  }
  EXPECT_GT(eye_at_3_8, 0.99f);
  EXPECT_LT(eye_at_4_5, 0.5f);
  EXPECT_LT(eye_at_6_9, 0.01f);
  ASSERT_EQ(count(tank.events, EventKind::ShadowAppeared), 1u);
  ASSERT_EQ(tank.shadows.size(), 2u);
  EXPECT_EQ(tank.shadows[1].kind, ShadowKind::Lurker);
  // The raised Lurker is a weak one, with at most 18 health instead of 50.
  EXPECT_LE(tank.shadows[1].health, 18);
  EXPECT_EQ(tank.shadows[0].kind, ShadowKind::AbyssEye);
}

// Both fish are dying in the same step and the turtle can save one. The first in the list comes
// back with 0.6 health; the other dies and leaves a Remnant.
TEST(TankStep, OldTurtleSavesTheEarlierOfTwo) {
  Tank tank(kState);
  tank.add_spirit(SpiritKind::OldTurtle);
  place_fish(tank, {-100, 0}, 3, 0.2f).health = -0.1f;
  place_fish(tank, {100, 0}, 3, 0.2f).health = -0.1f;
  tank.events.clear();
  tank.step(kDt);
  ASSERT_EQ(tank.fish.size(), 1u);
  EXPECT_EQ(tank.fish[0].id, 1u);
  EXPECT_FLOAT_EQ(tank.fish[0].health, 0.6f);
  EXPECT_EQ(tank.fish[0].hunger, 0.2f);
  EXPECT_TRUE(tank.turtle_used);
  EXPECT_EQ(count(tank.events, EventKind::FishSaved), 1u);
  EXPECT_EQ(count(tank.events, EventKind::FishDied), 1u);
  ASSERT_EQ(tank.shadows.size(), 1u);
  EXPECT_EQ(tank.shadows[0].kind, ShadowKind::Remnant);
  // The next dying fish is not saved.
  tank.fish[0].health = -0.1f;
  // turtle_used is still set from the first step, so the same fish now dies.
  tank.step(kDt);
  EXPECT_TRUE(tank.fish.empty());
}

TEST(TankStep, DestroyedShadowsLeaveLight) {
  struct Case {
    ShadowKind kind;
    std::size_t motes;
  } cases[] = {{ShadowKind::Remnant, 0}, {ShadowKind::Lurker, 1}, {ShadowKind::Maw, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(shadow_kind_name(c.kind));
    Tank tank(kState);
    tank.add_shadow(c.kind, {0, 0});
    // The flare takes the health far below zero, but the shadow is removed and its light left
    // behind in the next step, which is why the events can be cleared in between.
    EXPECT_TRUE(tank.flare(0, 1000, {0, 0}));
    tank.events.clear();
    tank.step(kDt);
    EXPECT_TRUE(tank.shadows.empty());
    ASSERT_EQ(count(tank.events, EventKind::ShadowDestroyed), 1u);
    ASSERT_EQ(tank.motes.size(), c.motes);
    if (c.motes) {
      // light_left is read only for kinds that leave a mote, since a Remnant leaves none.
      EXPECT_EQ(tank.motes[0].light, *shadow::kind_info(c.kind).light_left);
    }
  }
}

TEST(TankStep, SpiritsWork) {
  // Nurse Eel feeds the later of two equally hungry grazers.
  Tank eel(kState);
  eel.add_spirit(SpiritKind::NurseEel);
  // The timer runs out within the first step, so the test need not wait for a full period of 12 s.
  eel.spirits[0].timer = 0.001f;
  place_fish(eel, {-100, 0}, 3, 0.7f);
  place_fish(eel, {100, 0}, 3, 0.7f);
  eel.events.clear();
  eel.step(kDt);
  ASSERT_EQ(eel.pellets.size(), 1u);
  EXPECT_EQ(eel.pellets[0].position.x, eel.fish[1].position.x);
  // Exact equality with the fish's final position means the eel drops its pellet after the fish
  // have moved, and the pellet does not sink in that step.
  EXPECT_EQ(eel.pellets[0].position.y, eel.fish[1].position.y - 50);
  EXPECT_EQ(eel.spirits[0].timer, 12);
  ASSERT_GE(eel.events.size(), 2u);
  EXPECT_EQ(eel.events[eel.events.size() - 2],
            Event::at(EventKind::PelletDropped, eel.pellets[0].position));
  EXPECT_EQ(eel.events.back().kind, EventKind::SpiritActed);
  EXPECT_EQ(eel.events.back().spirit_kind(), SpiritKind::NurseEel);

  // The Wisp gathers within 22 and reports the light in the same step.
  Tank wisp(kState);
  wisp.add_spirit(SpiritKind::Wisp);
  wisp.motes.push_back(Mote{{-190, -120}, 77, 0, 0, MoteKind::Orb, false});
  // step returns the light gathered. The mote stays one more step, marked as collected, and is
  // then removed without being counted again.
  EXPECT_EQ(wisp.step(kDt), 77u);
  ASSERT_EQ(wisp.motes.size(), 1u);
  EXPECT_TRUE(wisp.motes[0].collected);
  EXPECT_EQ(wisp.step(kDt), 0u);
  EXPECT_TRUE(wisp.motes.empty());

  // Mother Pearl's pearl.
  Tank pearl(kState);
  pearl.add_spirit(SpiritKind::MotherPearl);
  pearl.spirits[0].timer = 0.001f;
  pearl.step(kDt);
  ASSERT_EQ(pearl.motes.size(), 1u);
  EXPECT_EQ(pearl.motes[0].light, 250u);
  EXPECT_EQ(pearl.motes[0].kind, MoteKind::Pearl);
  EXPECT_EQ(pearl.spirits[0].timer, 40);
  EXPECT_EQ(count(pearl.events, EventKind::SpiritActed), 1u);

  // The Lantern Jelly burns nearby shadows but not Hungerers.
  Tank jelly(kState);
  jelly.add_spirit(SpiritKind::LanternJelly);
  jelly.add_shadow(ShadowKind::Lurker, {-200, -100});
  jelly.add_shadow(ShadowKind::Hungerer, {-200, -140});
  jelly.step(kDt);
  // The loss is 3 health per second, 0.05 in one step. Both shadows are 20 from (-200, -120), so
  // it is the kind and not the distance that spares the Hungerer.
  EXPECT_FLOAT_EQ(jelly.shadows[0].health, 50 - 3 * kDt);
  EXPECT_EQ(jelly.shadows[1].health, 10);
  EXPECT_NE(jelly.spirits[0].anchor, (Point{-200, -120}));  // it wanders off
}

// A tank fed on a fixed schedule, with spirits and a shadow now and then.
struct SeededRun {
  // Holds the events of the whole run, because the tank's own list is emptied after every step.
  std::vector<Event> events;
  Tank tank;
};

SeededRun run_minutes(std::uint64_t state, int minutes) {
  SeededRun run{{}, Tank(state)};
  Tank& tank = run.tank;
  tank.add_fish({-120, 0}, 2.2f);
  tank.add_fish({120, 40}, 2.2f);
  tank.add_spirit(SpiritKind::Wisp);
  tank.add_spirit(SpiritKind::NurseEel);
  tank.add_spirit(SpiritKind::OldTurtle);
  const int steps = minutes * 60 * 60;
  for (int s = 0; s < steps; ++s) {
    if (s % 90 == 0 && tank.pellets.size() < 4) {
      // Every input depends on the step number and the tank's state alone, so equal seeds get
      // equal feeding. The x offset runs from -90 to 90: step 0 gives -90, step 90 gives 90 % 7 =
      // 6 and so +90.
      const Point c = tank.school_center();
      tank.drop_pellet({c.x + 30.0f * static_cast<float>(s % 7) - 90, c.y - 80}, 1.7f);
    }
    // A Lurker comes 30 s into each minute, and a flare every 10 s hits the first shadow, if there
    // is one.
    if (s % 3600 == 1800) tank.add_shadow(ShadowKind::Lurker, {0, 400});
    if (s % 600 == 300 && !tank.shadows.empty()) {
      tank.flare(0, 30, tank.shadows[0].position);
    }
    tank.step(kDt);
    // Copy before clearing, or the step's events would be lost to the comparison.
    run.events.insert(run.events.end(), tank.events.begin(), tank.events.end());
    tank.events.clear();
  }
  return run;
}

TEST(TankStep, SameSeedSameTenMinutes) {
  const SeededRun a = run_minutes(kState, 10);
  const SeededRun b = run_minutes(kState, 10);
  const SeededRun c = run_minutes(kState + 2, 10);
  // These two checks show that the run was a lively one; two tanks that died out early would also
  // compare equal.
  EXPECT_GT(a.tank.living_fish(), 0u);
  EXPECT_GT(count(a.events, EventKind::PelletEaten), 100u);
  EXPECT_EQ(a.events, b.events);
  EXPECT_EQ(a.tank.fish, b.tank.fish);
  EXPECT_EQ(a.tank.shadows, b.tank.shadows);
  EXPECT_EQ(a.tank.pellets, b.tank.pellets);
  EXPECT_EQ(a.tank.motes, b.tank.motes);
  EXPECT_EQ(a.tank.spirits, b.tank.spirits);
  // Comparing the generator and the next id finds an extra random draw or a skipped id even when
  // the visible records still agree.
  EXPECT_EQ(a.tank.rng, b.tank.rng);
  EXPECT_EQ(a.tank.next_id, b.tank.next_id);
  EXPECT_NE(a.events, c.events);
}

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Random (seeded, finite) sequences of the tank's own operations keep every
// record finite and inside the bounds of its kind.
TEST(TankStep, RandomOperationsKeepInvariants) {
  for (std::uint64_t seed : {1ULL, 2ULL, 3ULL}) {
    SCOPED_TRACE(seed);
    // The operations draw from their own generator, so choosing them does not disturb the tank's
    // random sequence.
    Rng ops{seed * 0x9E3779B97F4A7C15ULL};
    Tank tank(seed ^ 0xABCDEF);
    tank.add_fish({0, 0}, 2.2f);
    for (SpiritKind k : kAllSpiritKinds) {
      if (ops.next() < 0.6f) tank.add_spirit(k);
    }
    // Points reach 700 sideways and 400 up and down, beyond the tank's walls, surface and floor,
    // so the operations must cope with places outside it.
    auto scene_point = [&] { return Point{ops.next() * 1400 - 700, ops.next() * 800 - 400}; };
    for (int s = 0; s < 12000; ++s) {
      // One draw picks at most one operation, and in most steps none. A branch whose guard fails
      // passes on to the next: 0.055 with no shadows present becomes an infuse instead of a flare.
      const float op = ops.next();
      if (op < 0.05f) {
        tank.drop_pellet(scene_point(), 1 + ops.next() * 2);
      } else if (op < 0.06f && !tank.shadows.empty()) {
        const auto i = static_cast<std::size_t>(ops.next() * static_cast<float>(tank.shadows.size()));
        tank.flare(i, ops.next() * 60, scene_point());
      } else if (op < 0.065f) {
        // Ids are drawn from all those below next_id, so they need not belong to a living fish.
        tank.infuse(static_cast<std::uint32_t>(ops.next() * static_cast<float>(tank.next_id)),
                    static_cast<std::uint8_t>(ops.next() * 6));
      } else if (op < 0.08f && !tank.motes.empty()) {
        (void)tank.collect_mote(static_cast<std::size_t>(ops.next() * 8));
      } else if (op < 0.083f && tank.fish.size() < 40) {
        tank.add_fish(scene_point(), ops.next() * 16);
      } else if (op < 0.0845f && tank.shadows.size() < 12) {
        const auto kind = static_cast<ShadowKind>(static_cast<int>(ops.next() * 6));
        tank.add_shadow(kind, {ops.next() * 1024 - 512, 400});
      }
      // Taken after the random operation, so that a fish added by hand is not mistaken for a
      // birth.
      const std::size_t before = tank.fish.size();
      tank.step(kDt);
      tank.events.clear();
      // Births stop at 18, but more fish may be added by hand. With 17 before the step, 18 are
      // allowed; with 25, the step may not go above 25.
      ASSERT_LE(tank.fish.size(), std::max<std::size_t>(before, 18));
      for (const Fish& f : tank.fish) {
        ASSERT_TRUE(finite(f.position) && finite(f.velocity));
        ASSERT_GE(f.position.x, -640);
        ASSERT_LE(f.position.x, 640);
        ASSERT_GE(f.position.y, -240);
        ASSERT_LE(f.position.y, 320);
        ASSERT_GE(f.hunger, 0);
        ASSERT_LE(f.hunger, 1);
        ASSERT_LE(f.size, 16);
        for (float l : f.adaptations.levels) {
          ASSERT_GE(l, 0);
          ASSERT_LE(l, 1);
        }
      }
      for (const Shadow& sh : tank.shadows) {
        ASSERT_TRUE(finite(sh.position));
        for (const auto& b : sh.blobs) {
          ASSERT_TRUE(finite(b.position) && finite(b.velocity));
          // Blobs may leave the fish's box: 60 past each side, 90 above and 100 below. Shadows
          // enter at y 400, under the floor at 320, so the lower limit has to allow for that.
          ASSERT_GE(b.position.x, -700);
          ASSERT_LE(b.position.x, 700);
          ASSERT_GE(b.position.y, -330);
          ASSERT_LE(b.position.y, 420);
        }
      }
      for (const Pellet& p : tank.pellets) {
        ASSERT_TRUE(finite(p.position));
        ASSERT_GE(p.position.y, -236);
        // A pellet may overshoot the floor by one step of sinking, 42 / 60 = 0.7.
        ASSERT_LE(p.position.y, 320 + 42 * kDt);
      }
      for (const Mote& m : tank.motes) ASSERT_TRUE(finite(m.position));
      for (const Spirit& sp : tank.spirits) ASSERT_TRUE(finite(sp.position));
    }
  }
}

}  // namespace
}  // namespace game::tank
