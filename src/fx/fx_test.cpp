// The effect state: what each event raises, the caps, trails, ageing and
// removal in f32, the frozen clock and determinism.
#include "fx/fx.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/tank.hpp"

namespace fx {
namespace {

using effects::Tint;
using game::Event;
using game::EventKind;

// The update counts expected below, such as 33 for an arrival, hold only for this step summed in
// f32.
constexpr float kStep = 1.0f / 60;

Event at(EventKind kind, float x = 10, float y = 20) { return Event::at(kind, {x, y}); }

// Pins the seven draws of the first particle an Fx makes, in the order burst takes them.
// FirstParticleComesFromTheFirstDraws reuses these numbers, so if both fail, look at the hash
// before the mapping.
TEST(EffectHashTest, DrawsFollowTheStartAndStepHashes) {
  // Values worked out with an independent implementation of the stream.
  effects::EffectHash burst = effects::EffectHash::make(1, 0x38E3273B);
  const float expected[] = {0.2044503092765808f, 0.06255495548248291f, 0.5782045125961304f,
                            0.9502159953117371f, 0.06948798894882202f, 0.7586148381233215f,
                            0.5809562802314758f};
  for (float e : expected) EXPECT_FLOAT_EQ(burst.unit(), e);
  // Another stream and a start of 0, which a burst reaches only when the counter wraps, because it
  // steps the counter before hashing.
  effects::EffectHash caustic = effects::EffectHash::make(0, 0x1B51004B);
  EXPECT_FLOAT_EQ(caustic.unit(), 0.3009217381477356f);
  EXPECT_FLOAT_EQ(caustic.unit(), 0.16112148761749268f);
}

// Each row runs on a fresh Fx, so the list sizes are exactly what that one event added.
TEST(FxEventsTest, EachKindRaisesItsEffects) {
  struct Case {
    EventKind kind;
    std::size_t particles, rings, glows, spirals;
    // Tints are compared as integers, so reordering the Tint enumerators breaks this table even if
    // the effects are unchanged.
    int particle_tint;  // of the first particle, -1 for none
    bool streak;        // of the first particle
    int ring_tint;      // of the first ring, -1 for none
  };
  const Case cases[] = {
      {EventKind::PelletDropped, 4, 1, 0, 0, 1, false, 1},
      {EventKind::PelletSettled, 5, 0, 0, 0, 5, false, -1},
      {EventKind::PelletEaten, 7, 0, 0, 0, 0, false, -1},
      {EventKind::PreyEaten, 4, 0, 0, 0, 3, false, -1},
      {EventKind::FishStruck, 11, 0, 1, 0, 3, false, -1},
      {EventKind::FishBorn, 12, 1, 1, 0, 2, false, 2},
      {EventKind::FishDied, 16, 1, 0, 0, 6, false, 8},
      {EventKind::FishSaved, 10, 2, 0, 0, 0, false, 7},
      {EventKind::FishStarving, 2, 0, 0, 0, 8, false, -1},
      {EventKind::FormReached, 38, 2, 1, 1, 0, false, 0},
      {EventKind::MoteDropped, 3, 0, 0, 0, 1, false, -1},
      {EventKind::MoteCollected, 13 + 4, 1, 0, 0, 0, true, 0},  // light 5
      {EventKind::MoteLost, 6, 1, 0, 0, 4, false, 1},
      {EventKind::ShadowAppeared, 0, 2, 0, 0, -1, false, 8},
      {EventKind::ShadowBurned, 7, 0, 0, 0, 4, true, -1},
      {EventKind::FlareMissed, 0, 1, 0, 0, -1, false, 5},
      {EventKind::ShadowFed, 4, 0, 0, 0, 8, false, -1},
      {EventKind::ShadowDestroyed, 34, 1, 1, 0, 4, true, 4},
      {EventKind::RemnantRipened, 0, 1, 0, 0, -1, false, 8},
      {EventKind::AttackWarned, 0, 0, 0, 0, -1, false, -1},
      {EventKind::AttackArrived, 0, 0, 0, 0, -1, false, -1},
      {EventKind::DashEnded, 0, 0, 0, 0, -1, false, -1},
      {EventKind::AttackOver, 0, 0, 0, 0, -1, false, -1},
      {EventKind::SpiritActed, 6, 0, 0, 0, 1, false, -1},
  };
  // A new event kind without a row here fails at once. A duplicated row would not be noticed,
  // since only the count is compared.
  ASSERT_EQ(std::size(cases), game::tank::kEventKindCount);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Fx f;
    // A start other than zero shows that the counter is stepped from where it stands, not reset by
    // an event.
    f.counter = 100;
    // MoteCollected needs a light value: 5 gives 5 + 8 = 13 streaks, and the four white particles
    // make 17.
    const Event e =
        c.kind == EventKind::MoteCollected ? Event::mote_collected(5, {10, 20}) : at(c.kind);
    f.events({&e, 1});
    EXPECT_EQ(f.particles.size(), c.particles);
    EXPECT_EQ(f.rings.size(), c.rings);
    EXPECT_EQ(f.glows.size(), c.glows);
    EXPECT_EQ(f.spirals.size(), c.spirals);
    EXPECT_TRUE(f.trails.empty());
    // One counter step per particle made, none for anything else.
    EXPECT_EQ(f.counter, 100 + c.particles);
    if (c.particle_tint >= 0) {
      ASSERT_FALSE(f.particles.empty());
      EXPECT_EQ(static_cast<int>(f.particles[0].tint), c.particle_tint);
      EXPECT_EQ(f.particles[0].streak, c.streak);
    }
    if (c.ring_tint >= 0) {
      ASSERT_FALSE(f.rings.empty());
      EXPECT_EQ(static_cast<int>(f.rings[0].tint), c.ring_tint);
      EXPECT_EQ(f.rings[0].age, 0);
    }
  }
}

TEST(FxEventsTest, BurstParticlesFollowTheSpec) {
  // FormReached's first burst: 28 gold particles flying up within 0.9 rad,
  // born within 30 units, drag 1.1, gravity -60.
  Fx f;
  const Event e = at(EventKind::FormReached, 100, 50);
  f.events({&e, 1});
  ASSERT_EQ(f.particles.size(), 38u);
  // Only the first 28 belong to the gold burst; the other ten are white streaks with different
  // ranges.
  for (std::size_t i = 0; i < 28; ++i) {
    SCOPED_TRACE(i);
    const effects::Particle& p = f.particles[i];
    const float speed = std::hypot(p.vel.x, p.vel.y);
    // The speed is rebuilt from its rounded cosine and sine parts, so both limits need a little
    // slack.
    EXPECT_GE(speed, 50 - 1e-3f);
    EXPECT_LE(speed, 190 + 1e-3f);
    const float dir = std::atan2(p.vel.y, p.vel.x);
    // The allowed angles run from about -2.47 to -0.67, well inside the range of atan2, so no
    // wrap-around has to be handled.
    EXPECT_NEAR(dir, -effects::kPi / 2, 0.9f + 1e-4f);
    EXPECT_LE(std::hypot(p.pos.x - 100, p.pos.y - 50), 30 + 1e-3f);
    EXPECT_GE(p.life, 0.9f);
    EXPECT_LE(p.life, 1.9f);
    EXPECT_GE(p.size, 1.5f);
    EXPECT_LE(p.size, 3.4f);
    EXPECT_EQ(p.drag, 1.1f);
    EXPECT_EQ(p.gravity, -60);
    // The event leaves end_scale alone, so this checks that the spec's default reaches the
    // particle.
    EXPECT_EQ(p.end_scale, 0.3f);
    EXPECT_EQ(p.age, 0);
  }
  // The spiral, glow and rings come with the event.
  EXPECT_EQ(f.spirals[0].size, 80);
  EXPECT_EQ(f.glows[0].radius, 130);
  // Rings keep the order in which the event adds them: the large gold one, then the smaller white
  // one.
  EXPECT_EQ(f.rings[0].r1, 140);
  EXPECT_EQ(f.rings[1].r1, 90);
}

TEST(FxEventsTest, FirstParticleComesFromTheFirstDraws) {
  // PelletEaten at counter 0: the stream of index 1 (draws in the hash test).
  Fx f;
  // An event at the origin makes the particle's position equal to its birth offset.
  const Event e = at(EventKind::PelletEaten, 0, 0);
  f.events({&e, 1});
  const effects::Particle& p = f.particles[0];
  // PelletEaten sets no direction, so the default full circle applies: the first draw gives about
  // -1.857 radians.
  const float d = effects::kPi * (2 * 0.2044503f - 1);
  // The speed range 25 to 70 spans 45, so the second draw gives about 27.8.
  const float speed = 25 + 45 * 0.06255496f;
  EXPECT_NEAR(p.vel.x, speed * std::cos(d), 1e-3f);
  EXPECT_NEAR(p.vel.y, speed * std::sin(d), 1e-3f);
  EXPECT_NEAR(p.life, 0.5f + 0.4f * 0.06948799f, 1e-6f);
  EXPECT_NEAR(p.size, 1.2f + 1.2f * 0.7586148f, 1e-6f);
  EXPECT_NEAR(p.phase, effects::kTau * 0.5809563f, 1e-5f);
  // No radius is set either, so the particle is born exactly at the event point.
  EXPECT_EQ(p.pos.x, 0);
  EXPECT_EQ(p.gravity, 90);
}

// Light 12 is where the cap begins to bind, and the huge value shows that the cap is applied
// before the 8 is added: both give 20 streaks.
TEST(FxEventsTest, MoteCollectedBurstsByLight) {
  const struct {
    std::uint32_t light;
    std::size_t streaks;
  } cases[] = {{0, 8}, {5, 13}, {12, 20}, {4000000000u, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.light);
    Fx f;
    const Event e = Event::mote_collected(c.light, {0, 0});
    f.events({&e, 1});
    EXPECT_EQ(f.particles.size(), c.streaks + 4);
    // The streaks are made first and the four white particles last, so the index alone tells them
    // apart.
    for (std::size_t i = 0; i < f.particles.size(); ++i) {
      EXPECT_EQ(f.particles[i].streak, i < c.streaks);
    }
  }
}

TEST(FxEventsTest, MoteLostSitsAtTheSurface) {
  Fx f;
  // The y of 150 is there to be ignored; only the x of 77 should survive.
  const Event e = at(EventKind::MoteLost, 77, 150);
  f.events({&e, 1});
  EXPECT_EQ(f.rings[0].pos.x, 77);
  EXPECT_EQ(f.rings[0].pos.y, -238);
  EXPECT_EQ(f.rings[0].squash, 0.35f);
  // Without a birth radius every particle starts at the ring's height, and no update has moved it
  // yet.
  for (const auto& p : f.particles) EXPECT_EQ(p.pos.y, -238);
}

// The lists are filled with default entries by resize, which reaches each cap without raising
// events. Every block uses its own Fx, so one full list cannot affect another case.
TEST(FxCapsTest, FullListsDropNewEffects) {
  {
    SCOPED_TRACE("a burst cut short at the particle cap");
    Fx f;
    f.particles.resize(698);
    effects::BurstSpec s;
    s.count = 4;
    f.burst({0, 0}, s);
    EXPECT_EQ(f.particles.size(), 700u);
    // Only the two particles that fitted stepped the counter; the two dropped ones used no draws.
    EXPECT_EQ(f.counter, 2u);
  }
  {
    SCOPED_TRACE("64 rings: PelletDropped still bursts");
    Fx f;
    f.rings.resize(64);
    const Event e = at(EventKind::PelletDropped);
    f.events({&e, 1});
    // The caps are separate: a full ring list must not hold back the particles of the same event.
    EXPECT_EQ(f.rings.size(), 64u);
    EXPECT_EQ(f.particles.size(), 4u);
  }
  {
    SCOPED_TRACE("63 rings: FishSaved adds its first ring only");
    Fx f;
    f.rings.resize(63);
    const Event e = at(EventKind::FishSaved);
    f.events({&e, 1});
    ASSERT_EQ(f.rings.size(), 64u);
    // The green ring comes first and takes the last slot, so the gold one is dropped.
    EXPECT_EQ(f.rings.back().tint, Tint::Green);
    EXPECT_EQ(f.particles.size(), 10u);
  }
  {
    SCOPED_TRACE("6 spirals: FormReached makes everything else");
    Fx f;
    f.spirals.resize(6);
    const Event e = at(EventKind::FormReached);
    f.events({&e, 1});
    EXPECT_EQ(f.spirals.size(), 6u);
    EXPECT_EQ(f.glows.size(), 1u);
    EXPECT_EQ(f.rings.size(), 2u);
    EXPECT_EQ(f.particles.size(), 38u);
  }
  {
    SCOPED_TRACE("16 glows: FishStruck still bursts");
    Fx f;
    f.glows.resize(16);
    const Event e = at(EventKind::FishStruck);
    f.events({&e, 1});
    EXPECT_EQ(f.glows.size(), 16u);
    EXPECT_EQ(f.particles.size(), 11u);
  }
  {
    SCOPED_TRACE("24 trails: mote_to_jar leaves the counter alone");
    Fx f;
    f.trails.resize(24);
    f.counter = 9;
    f.mote_to_jar({0, 0}, {562, -298}, 3);
    EXPECT_EQ(f.trails.size(), 24u);
    // A refused trail must not use a counter step, or later random choices would shift.
    EXPECT_EQ(f.counter, 9u);
  }
}

TEST(FxTrailTest, MoteToJarBendsTheCurve) {
  // Counter 1 with the trail stream draws r1 0.3972618 and r2 0.8833909.
  Fx f;
  // A 3-4-5 triangle makes the distance exactly 500, which keeps the expected values easy to check
  // by hand.
  f.mote_to_jar({0, 0}, {300, 400}, 7);
  ASSERT_EQ(f.trails.size(), 1u);
  const effects::Trail& t = f.trails[0];
  EXPECT_EQ(f.counter, 1u);
  // dist 500, mid (150, 200); r2 >= 0.5 bends to the right.
  EXPECT_NEAR(t.control.x, 150 + 500 * (0.15f + 0.2f * 0.3972618f), 1e-3f);
  // The midpoint's 200, less 40, less 15 percent of 500, gives 85.
  EXPECT_NEAR(t.control.y, 200 - 40 - 75, 1e-4f);
  EXPECT_NEAR(t.life, 500.0f / 1600 + 0.55f, 1e-6f);
  EXPECT_EQ(t.value, 7u);
  EXPECT_EQ(t.age, 0);
}

// The middle case is a quadratic curve at one half: a quarter of the start, half of the control
// and a quarter of the end give (75, 25). Positions outside 0..1 must give the end points.
TEST(FxTrailTest, CurveIsClampedAndEased) {
  effects::Trail t;
  t.start = {0, 0};
  t.control = {100, 0};
  t.end = {100, 100};
  t.life = 2;
  const struct {
    const char* name;
    float at;
    effects::Point expected;
  } cases[] = {
      {"negative", -3, {0, 0}}, {"start", 0, {0, 0}},      {"middle", 0.5f, {75, 25}},
      {"end", 1, {100, 100}},   {"beyond", 4, {100, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const effects::Point p = t.at(c.at);
    EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
  }
  t.age = 1;
  // Half of the life has passed, so the eased progress is about 0.31: the head starts slowly and
  // speeds up.
  EXPECT_NEAR(t.eased(), std::pow(0.5f, 1.7f), 1e-6f);
  t.age = 5;
  // An age past the life stays at full progress, which keeps the head on the end point.
  EXPECT_EQ(t.eased(), 1);
  EXPECT_EQ(t.head().x, 100);
}

TEST(FxTrailTest, FlightSparklesThenArrives) {
  Fx f;
  // Gathered at the jar itself: dist 0, life 0.55, arriving on update 33 in f32.
  f.mote_to_jar({562, -298}, {562, -298}, 20);
  const std::uint32_t start = f.counter;
  {
    // A trail in flight sparkles at its head, within 4 units.
    Fx g;
    g.mote_to_jar({-300, 200}, {562, -298}, 1);
    g.update(kStep);
    ASSERT_EQ(g.particles.size(), 1u);
    const effects::Point head = g.trails[0].head();
    // The sparkle is made after the particles have moved, so it still sits where it was born and
    // the birth radius of 4 bounds the distance.
    EXPECT_LE(std::hypot(g.particles[0].pos.x - head.x, g.particles[0].pos.y - head.y), 4.0f);
    EXPECT_GT(head.x, -300);  // it has left the gathering point
  }
  for (int n = 1; n <= 32; ++n) {
    f.update(kStep);
    ASSERT_EQ(f.trails.size(), 1u) << n;
  }
  // One sparkle particle a flight update, within 4 units of the head.
  EXPECT_EQ(f.counter, start + 32);
  for (const auto& p : f.particles) {
    EXPECT_EQ(p.tint, Tint::Gold);
    EXPECT_FALSE(p.streak);
  }
  // Sparkles can live as little as 0.3 seconds, so some may expire in the same update. That is why
  // the total is only bounded below, while streaks are counted exactly.
  const std::size_t before = f.particles.size();
  f.update(kStep);
  EXPECT_TRUE(f.trails.empty());
  // Arrival: 13 streaks (value capped at 8), a ring and a glow at the jar.
  EXPECT_EQ(f.counter, start + 32 + 13);
  std::size_t streaks = 0;
  for (const auto& p : f.particles) streaks += p.streak ? 1 : 0;
  EXPECT_EQ(streaks, 13u);
  EXPECT_LE(f.particles.size(), before + 13);
  ASSERT_EQ(f.rings.size(), 1u);
  EXPECT_EQ(f.rings[0].r0, 3);
  EXPECT_EQ(f.rings[0].r1, 26);
  EXPECT_EQ(f.rings[0].pos.x, 562);
  ASSERT_EQ(f.glows.size(), 1u);
  EXPECT_EQ(f.glows[0].radius, 46);
  // The decay runs before arrivals are handled, so the full 0.45 remains after the update that
  // raised it.
  EXPECT_FLOAT_EQ(f.flash, 0.45f);
}

TEST(FxTrailTest, ArrivalsRaiseTheFlashToOne) {
  Fx f;
  // Three trails of zero length have the same life and arrive in the same update, adding 1.35 of
  // flash before the limit.
  for (int i = 0; i < 3; ++i) f.mote_to_jar({0, 0}, {0, 0}, 0);
  for (int n = 0; n < 33; ++n) f.update(kStep);
  EXPECT_TRUE(f.trails.empty());
  EXPECT_EQ(f.flash, 1);
  // Value 0: 5 streaks each.
  std::size_t streaks = 0;
  for (const auto& p : f.particles) streaks += p.streak ? 1 : 0;
  EXPECT_EQ(streaks, 15u);
  // The flash decays by 2.2 a second.
  f.update(0.1f);
  // A tenth of a second takes off 0.22.
  EXPECT_NEAR(f.flash, 0.78f, 1e-6f);
}

TEST(FxUpdateTest, ParticlesMoveWithDragGravityAndSway) {
  Fx f;
  effects::Particle p;
  p.pos = {0, 0};
  p.vel = {100, 0};
  p.life = 10;
  p.drag = 1.5f;
  p.gravity = 60;
  p.sway = 10;
  p.phase = 0;
  f.particles.push_back(p);
  f.update(0.1f);
  const effects::Particle& q = f.particles[0];
  // The drag factor is 1 - 1.5 * 0.1 = 0.85, and gravity adds 60 * 0.1 = 6 that the drag does not
  // touch.
  EXPECT_NEAR(q.vel.x, 85, 1e-4f);
  EXPECT_NEAR(q.vel.y, 6, 1e-4f);
  // The move uses the damped speed, 85 * 0.1, plus sway of 10 * sin(3 * 0.1) * 0.1, with the age
  // already advanced.
  EXPECT_NEAR(q.pos.x, 8.5f + std::sin(0.3f), 1e-4f);
  EXPECT_NEAR(q.pos.y, 0.6f, 1e-5f);
  EXPECT_NEAR(q.age, 0.1f, 1e-7f);
}

TEST(FxUpdateTest, RemovalFollowsF32Ages) {
  // Update counts from summing 1/60 in f32 (a double sum differs for 1, 0.5,
  // 0.25 and 0.4).
  const struct {
    const char* name;
    float life;
    int removed_at;
  } cases[] = {
      {"life 1", 1, 61}, {"life 0.5", 0.5f, 30}, {"life 0.25", 0.25f, 15}, {"life 0.4", 0.4f, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fx f;
    effects::Particle p;
    p.life = c.life;
    f.particles.push_back(p);
    f.rings.push_back({{0, 0}, 0, c.life, 1, 2, 1, 1, Tint::Gold});
    f.glows.push_back({{0, 0}, 0, c.life, 5, Tint::Gold});
    // Trails get their own Fx because an arrival adds a ring and a glow, which would upset the
    // counts expected in f.
    Fx g;
    effects::Trail t;
    t.life = c.life;
    g.trails.push_back(t);
    for (int n = 1; n < c.removed_at; ++n) {
      f.update(kStep);
      g.update(kStep);
    }
    // One update before the expected removal everything must still be there, which pins the exact
    // step and not just an upper limit.
    EXPECT_EQ(f.particles.size(), 1u);
    EXPECT_EQ(f.rings.size(), 1u);
    EXPECT_EQ(f.glows.size(), 1u);
    EXPECT_EQ(g.trails.size(), 1u);
    EXPECT_TRUE(g.rings.empty());
    f.update(kStep);
    g.update(kStep);
    EXPECT_TRUE(f.particles.empty());
    EXPECT_TRUE(f.rings.empty());
    EXPECT_TRUE(f.glows.empty());
    EXPECT_TRUE(g.trails.empty());
    EXPECT_EQ(g.rings.size(), 1u);  // the arrival's ring
  }
}

TEST(FxUpdateTest, SpiralsLiveFor1Point7Seconds) {
  Fx f;
  f.spirals.push_back({{0, 0}, 0, 80});
  // In exact arithmetic 102 steps make 1.7 seconds, but the f32 sum is still short of the limit,
  // so the spiral goes on step 103.
  for (int n = 1; n < 103; ++n) f.update(kStep);
  EXPECT_EQ(f.spirals.size(), 1u);
  f.update(kStep);
  EXPECT_TRUE(f.spirals.empty());
}

TEST(FxUpdateTest, RemovalKeepsTheSurvivorsInOrder) {
  Fx f;
  for (int i = 0; i < 5; ++i) {
    effects::Particle p;
    // Entries 0, 2 and 4 live for less than one step and vanish at once; the size serves as a
    // label for the survivors.
    p.life = i % 2 == 0 ? 0.01f : 1;
    p.size = static_cast<float>(i);
    f.particles.push_back(p);
  }
  f.update(kStep);
  ASSERT_EQ(f.particles.size(), 2u);
  EXPECT_EQ(f.particles[0].size, 1);
  EXPECT_EQ(f.particles[1].size, 3);
}

TEST(FxClockTest, PauseHoldsTheClockAndFreezesEffects) {
  Fx f;
  const Event e = at(EventKind::FishBorn);
  f.events({&e, 1});
  // This trail lives 0.55 seconds, so after the half-second update it is close to arriving. If the
  // freeze leaked, the updates below would bring it in.
  f.mote_to_jar({0, 0}, {0, 0}, 1);
  f.update(0.5f);
  // Set by hand so that any decay during the pause would show.
  f.flash = 0.5f;
  EXPECT_EQ(f.clock(true), 0.5f);
  EXPECT_TRUE(f.frozen);
  // A full copy taken at the moment of the pause, to compare each list against later.
  const Fx held = f;
  for (int n = 0; n < 60; ++n) f.update(kStep);
  // Only the clock ran: no motion, no ageing, no flash decay, no arrival.
  EXPECT_EQ(f.particles, held.particles);
  EXPECT_EQ(f.rings, held.rings);
  EXPECT_EQ(f.glows, held.glows);
  EXPECT_EQ(f.trails, held.trails);
  EXPECT_EQ(f.flash, 0.5f);
  // The live clock gains about a second to reach 1.5; the looser limit leaves room for f32
  // rounding.
  EXPECT_GT(f.time, 1.4f);
  // Every paused pass draws the captured value.
  EXPECT_EQ(f.clock(true), 0.5f);
  EXPECT_EQ(f.clock(true), 0.5f);
  // Unpaused: the live clock, the hold released, updates resume.
  EXPECT_EQ(f.clock(false), f.time);
  EXPECT_FALSE(f.frozen_time.has_value());
  EXPECT_FALSE(f.frozen);
  f.update(kStep);
  EXPECT_NE(f.particles, held.particles);
  // A new pause captures the new time.
  EXPECT_EQ(f.clock(true), f.time);
}

TEST(FxDeterminismTest, SameEventsAndStepsGiveTheSameState) {
  const auto run = [] {
    Fx f;
    std::vector<Event> events;
    for (std::size_t k = 0; k < game::tank::kEventKindCount; ++k) {
      // Kind 11 is built through mote_collected so that it carries a light value.
      events.push_back(k == 11 ? Event::mote_collected(7, {-200, 100})
                               : at(static_cast<EventKind>(k), 13.0f * static_cast<float>(k), 40));
    }
    for (int n = 0; n < 50; ++n) {
      f.update(kStep);
      // Events arrive at steps 0, 10, 20, 30 and 40, so new effects mix with ageing ones and with
      // trails in flight.
      if (n % 10 == 0) {
        f.mote_to_jar({-100, 50}, {562, -298}, 4);
        f.events(events);
      }
    }
    return f;
  };
  // The defaulted comparison covers every field, the counter and clock included, so a random
  // choice drawn from outside the state would show up here.
  EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace fx
