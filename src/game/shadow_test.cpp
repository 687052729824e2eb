// Shadow construction, body physics, dashes, knocks, radius and health.
#include "game/shadow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace game::shadow {
namespace {

// The scene is centred on the origin, so it spans x -640 to 640 and y -360 to 360; the clamp
// limits checked further down are relative to these edges.
constexpr Vector kBounds{1280, 720};

// Value 6 is the first one beyond the enum, so it exercises the empty-name path. An optional light
// compares equal to 350 only when it is set, so one check covers both presence and amount.
TEST(Shadow, KindNamesAndConstants) {
  EXPECT_EQ(shadow_kind_name(ShadowKind::EelOfDusk), "Eel of Dusk");
  EXPECT_EQ(shadow_kind_name(ShadowKind::AbyssEye), "Abyss Eye");
  EXPECT_EQ(shadow_kind_name(static_cast<ShadowKind>(6)), "");
  EXPECT_FALSE(kind_info(ShadowKind::Remnant).light_left);
  EXPECT_EQ(kind_info(ShadowKind::Hungerer).light_left, 350u);
}

// Walks every kind and checks how far create moves the generator. A Lurker has 7 blobs, so
// expected is advanced 8 times before it is compared with the generator that built the body.
TEST(Shadow, ConstructionConsumesBlobsPlusOneDraws) {
  const std::uint32_t blobs[kShadowKindCount] = {4, 7, 9, 12, 7, 14};
  const float health[kShadowKindCount] = {6, 50, 24, 110, 10, 150};
  for (ShadowKind k : kAllShadowKinds) {
    SCOPED_TRACE(shadow_kind_name(k));
    const auto i = static_cast<std::size_t>(k);
    Rng rng{0x1234567};
    Rng twin = rng;
    Rng expected = rng;
    for (std::uint32_t d = 0; d < blobs[i] + 1; ++d) (void)expected.next();

    // Each call advances the generator it is given, so the second body needs its own copy from the
    // same start; equal starts must give equal shadows.
    Shadow a = Shadow::create(7, k, {10, 20}, rng);
    Shadow b = Shadow::create(7, k, {10, 20}, twin);
    EXPECT_EQ(rng, expected);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.blobs.size(), blobs[i]);
    EXPECT_EQ(a.health, health[i]);
    EXPECT_EQ(a.position, (Point{10, 20}));
    EXPECT_EQ(a.heading, (Vector{1, 0}));
    EXPECT_EQ(a.id, 7u);
    EXPECT_EQ(a.kind, k);
    EXPECT_TRUE(a.alive);
    EXPECT_EQ(a.strike_cooldown, 1);
    EXPECT_EQ(a.spawn_timer, 6);
    EXPECT_EQ(a.eye, 1);
    EXPECT_FALSE(a.target || a.dash || a.roam);
    EXPECT_GE(a.phase, 0);
    EXPECT_LT(a.phase, 10);
    const float s = kind_info(k).blob_size;
    for (std::size_t j = 0; j < a.blobs.size(); ++j) {
      // The first blob is the core and is 1.4 times larger. For a Lurker of blob size 10 the core
      // radius lies in 9.8 to 16.8 and the others in 7 to 12.
      const float k_core = j == 0 ? 1.4f : 1.0f;
      // The 0.9999 factor leaves room for float rounding at the lower end.
      EXPECT_GE(a.blobs[j].radius, 0.7f * s * k_core * 0.9999f);
      EXPECT_LE(a.blobs[j].radius, 1.2f * s * k_core);
      EXPECT_EQ(a.blobs[j].velocity, (Vector{0, 0}));
    }
  }
}

// Replays the same draws from a copy taken before construction, so a reordered or additional draw
// shows up as a wrong radius or phase.
TEST(Shadow, BlobRadiiUseTheDrawsInOrder) {
  Rng rng{99};
  Rng copy = rng;
  Shadow s = Shadow::create(1, ShadowKind::Lurker, {0, 0}, rng);
  for (std::size_t j = 0; j < s.blobs.size(); ++j) {
    const float u = copy.next();
    const float k = j == 0 ? 1.4f : 1.0f;
    // Compared exactly, so the order of the float operations matters. A draw of 0.5 gives about
    // 9.5 for an outer blob and 13.3 for the core.
    EXPECT_EQ(s.blobs[j].radius, 10 * (0.7f + 0.50000006f * u) * k);
  }
  EXPECT_EQ(s.phase, 10 * copy.next());
}

// The other blobs stand at equal angles of 360 degrees times j over the blob count. Four blobs put
// them at 90, 180 and 270 degrees, nine put the eel's first at 40 degrees; the eel's ring is
// stretched 2.2 times along x (17.16 against 7.8).
TEST(Shadow, RingLayout) {
  Rng rng{5};
  Shadow r = Shadow::create(1, ShadowKind::Remnant, {0, 0}, rng);
  EXPECT_EQ(r.blobs[0].position, (Point{0, 0}));
  const Point ring[] = {{0, 7.8f}, {-7.8f, 0}, {0, -7.8f}};
  for (std::size_t j = 1; j < 4; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(r.blobs[j].position.x, ring[j - 1].x, 1e-5);
    EXPECT_NEAR(r.blobs[j].position.y, ring[j - 1].y, 1e-5);
  }
  Shadow eel = Shadow::create(2, ShadowKind::EelOfDusk, {0, 0}, rng);
  const double a = 40 * std::numbers::pi / 180;
  EXPECT_NEAR(eel.blobs[1].position.x, 17.16 * std::cos(a), 1e-4);
  EXPECT_NEAR(eel.blobs[1].position.y, 7.8 * std::sin(a), 1e-4);
}

// Builds a body by hand without any draws, leaving the other fields at their defaults: centre (0,
// 0), heading (1, 0) and health 0.
Shadow body_of(ShadowKind kind, std::vector<Blob> blobs) {
  Shadow s;
  s.kind = kind;
  s.blobs = std::move(blobs);
  return s;
}

// The small body reaches 5 + 3.5 = 8.5, so the Remnant's floor lifts it to 9. The Maw reaches 25 +
// 15 = 40, which puts the hit limit at 48, itself excluded.
TEST(Shadow, RadiusContainsAndHealthRatio) {
  Shadow small = body_of(ShadowKind::Remnant, {{{0, 0}, {}, 3}, {{5, 0}, {}, 3.5f}});
  EXPECT_EQ(small.radius(), 9);
  Shadow maw = body_of(ShadowKind::Maw, {{{0, 0}, {}, 20}, {{0, 25}, {}, 15}});
  EXPECT_EQ(maw.radius(), 40);
  EXPECT_TRUE(maw.contains({47.9f, 0}));
  EXPECT_FALSE(maw.contains({48, 0}));
  EXPECT_EQ(body_of(ShadowKind::AbyssEye, {}).radius(), 21);

  // A Lurker at 18 of 50 shows 0.36, and a Hungerer with 4 of 10 pellets shows 1 - 0.4 = 0.6
  // whatever its health; results are held within 0..1.
  struct Case {
    const char* name;
    ShadowKind kind;
    float health;
    std::uint32_t swallowed;
    float ratio;
  } cases[] = {
      {"lurker", ShadowKind::Lurker, 18, 0, 0.36f},
      {"below zero", ShadowKind::Lurker, -5, 0, 0},
      {"above full", ShadowKind::Maw, 200, 0, 1},
      {"hungerer uses fullness", ShadowKind::Hungerer, 1, 4, 0.6f},
      {"burst hungerer", ShadowKind::Hungerer, 10, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shadow s = body_of(c.kind, {});
    s.health = c.health;
    s.swallowed = c.swallowed;
    EXPECT_FLOAT_EQ(s.health_ratio(), c.ratio);
  }
}

TEST(Shadow, DashAndKnock) {
  Rng rng{77};
  Shadow s = Shadow::create(1, ShadowKind::Lurker, {0, 0}, rng);
  // A target at the centre gives no direction: the dash still starts, but heading and velocities
  // become zero.
  s.start_dash({0, 0});
  ASSERT_TRUE(s.dash);
  EXPECT_EQ(s.heading, (Vector{0, 0}));
  for (const Blob& b : s.blobs) EXPECT_EQ(b.velocity, (Vector{0, 0}));

  s.start_dash({100, 0});
  EXPECT_EQ(s.dash->target, (Point{100, 0}));
  EXPECT_EQ(s.dash->elapsed, 0);
  EXPECT_EQ(s.heading, (Vector{1, 0}));
  for (const Blob& b : s.blobs) EXPECT_EQ(b.velocity, (Vector{620, 0}));

  // A knock from the exact centre has no direction either, so the whole record must stay equal.
  Shadow before = s;
  s.knock(s.position, 500);
  EXPECT_EQ(s, before);
  // The push direction is taken from the centre, not from each blob, so all blobs gain the same
  // (0, 40).
  s.knock({0, -10}, 40);
  for (const Blob& b : s.blobs) EXPECT_EQ(b.velocity, (Vector{620, 40}));
  EXPECT_EQ(s.position, before.position);
}

// With no time passing, the centre still moves to the mean of the blobs and the spacing push still
// changes velocities, while positions and timers stay.
TEST(Shadow, StepBodyWithZeroDtOnlyRecentres) {
  Shadow s = body_of(ShadowKind::Lurker, {{{0, 0}, {}, 10}, {{10, 0}, {}, 10}});
  s.position = {50, 50};
  s.flash = 0.5f;
  s.strike_cooldown = 0.5f;
  s.step_body(0, {0, 0}, kBounds);
  EXPECT_EQ(s.position, (Point{5, 0}));
  EXPECT_EQ(s.blobs[0].position, (Point{0, 0}));
  EXPECT_EQ(s.blobs[1].position, (Point{10, 0}));
  EXPECT_EQ(s.flash, 0.5f);
  EXPECT_EQ(s.strike_cooldown, 0.5f);
  EXPECT_EQ(s.age, 0);
  // The close pair was pushed apart.
  EXPECT_LT(s.blobs[0].velocity.x, 0);
  EXPECT_GT(s.blobs[1].velocity.x, 0);
}

// Blobs may go 60 units past the sides and the bottom but must stay 30 below the top edge: 640 +
// 60 = 700, 360 + 60 = 420, -360 + 30 = -330.
TEST(Shadow, StepBodyClampsAndCaps) {
  Shadow s = body_of(ShadowKind::Lurker,
                     {{{900, 0}, {}, 10}, {{0, -400}, {}, 10}, {{-900, 500}, {}, 10}});
  s.step_body(1.0f / 60, {0, 0}, kBounds);
  EXPECT_EQ(s.blobs[0].position.x, 700);
  EXPECT_EQ(s.blobs[1].position.y, -330);
  EXPECT_EQ(s.blobs[2].position.x, -700);
  EXPECT_EQ(s.blobs[2].position.y, 420);

  // With no steer, the cap for an Abyss Eye is 20 units/s, so a blob starting at 1000 must end
  // right at it.
  Shadow eye = body_of(ShadowKind::AbyssEye, {{{0, 0}, {1000, 0}, 10}});
  eye.step_body(1.0f / 60, {0, 0}, kBounds);
  EXPECT_LE(geometry::length(eye.blobs[0].velocity), 20.0001f);
  EXPECT_GT(geometry::length(eye.blobs[0].velocity), 19.99f);
}

// Starting from (0, 1) rather than the default makes an unwanted turn visible. The steer (-3, 4)
// has length 5 and normalizes to (-0.6, 0.8).
TEST(Shadow, HeadingTurnsOnlyWithSteerLongerThanOne) {
  Shadow s = body_of(ShadowKind::Lurker, {{{0, 0}, {}, 10}});
  s.heading = {0, 1};
  s.step_body(0.01f, {0, 0}, kBounds);
  EXPECT_EQ(s.heading, (Vector{0, 1}));
  s.step_body(0.01f, {0.5f, 0}, kBounds);
  EXPECT_EQ(s.heading, (Vector{0, 1}));
  s.step_body(0.01f, {-3, 4}, kBounds);
  EXPECT_FLOAT_EQ(s.heading.x, -0.6f);
  EXPECT_FLOAT_EQ(s.heading.y, 0.8f);
}

// In 0.25 s the flash loses 0.75, and the cooldown of 0.1 stops at zero instead of going negative.
TEST(Shadow, TimersFade) {
  Shadow s = body_of(ShadowKind::Lurker, {{{0, 0}, {}, 10}});
  s.flash = 1;
  s.strike_cooldown = 0.1f;
  s.step_body(0.25f, {0, 0}, kBounds);
  EXPECT_FLOAT_EQ(s.flash, 0.25f);
  EXPECT_EQ(s.strike_cooldown, 0);
  EXPECT_EQ(s.age, 0.25f);
}

}  // namespace
}  // namespace game::shadow
