/*
 * Turns tank events into short-lived effects and ages them until they expire. Each event passes
 * through a switch that adds rings, glows, spirals and particle bursts, while trails start from
 * their own call and raise a burst, a ring and a glow when they arrive during an update. The
 * adding functions check a list's cap first and drop what does not fit. Random draws are keyed by
 * a shared counter stepped once per particle or trail, so the same calls in the same order give
 * the same state. Fetching the clock also sets the pause flag that the next update obeys.
 */
#include "fx/fx.hpp"

#include <algorithm>
#include <cmath>

#include "game/tank.hpp"

namespace fx {

using effects::BurstSpec;
using effects::EffectHash;
using effects::Point;
using effects::Tint;

namespace {

// Separate streams let particles and trails share one counter without sharing draws. The tests pin
// draws from both values, so changing either one breaks their expected numbers.
constexpr std::uint32_t kBurstStream = 0x38E3273B;
constexpr std::uint32_t kTrailStream = 0x459C02CB;
// Negative y is up in the scene, so positive gravity pulls particles back down and negative
// gravity makes them rise.
constexpr float kUp = -effects::kPi / 2;

// A burst of the common set with the entry's tint, count and ranges.
BurstSpec burst_of(Tint tint, std::uint32_t count, effects::Range speed, effects::Range life,
               effects::Range size) {
  // Fields not set here keep the BurstSpec defaults; callers then override drag, gravity, sway or
  // radius on the returned copy.
  BurstSpec s;
  s.tint = tint;
  s.count = count;
  s.speed = speed;
  s.life = life;
  s.size = size;
  return s;
}

// The spread is a half-angle in radians: 0.7 allows directions up to 0.7 either side of straight
// up.
BurstSpec up(BurstSpec s, float spread) {
  s.dir = kUp;
  s.spread = spread;
  return s;
}

BurstSpec streak(BurstSpec s) {
  s.streak = true;
  return s;
}

float lerp(effects::Range r, float u) { return r.min + (r.max - r.min) * u; }

}  // namespace

Fx::Fx() {
  // With the full caps reserved, the capped adds do not reallocate. A copied Fx need not keep this
  // spare capacity.
  particles.reserve(kMaxParticles);
  rings.reserve(kMaxRings);
  glows.reserve(kMaxGlows);
  trails.reserve(kMaxTrails);
  spirals.reserve(kMaxSpirals);
}

float Fx::clock(bool paused) {
  frozen = paused;
  if (paused) {
    // The first paused call finds nothing held and captures the live time; later ones get that
    // value back although update keeps adding to time.
    const float t = frozen_time.value_or(time);
    frozen_time = t;
    return t;
  }
  // Clearing the hold lets the next pause capture a fresh time instead of the old one.
  frozen_time.reset();
  return time;
}

void Fx::burst(Point origin, const BurstSpec& s) {
  // The cap is tested before every particle, so a count of 4 with 698 present adds two and steps
  // the counter by two.
  for (std::uint32_t n = 0; n < s.count && particles.size() < kMaxParticles; ++n) {
    counter += 1;
    EffectHash hash = EffectHash::make(counter, kBurstStream);
    // All seven draws are taken in a fixed order, even when a property such as sway is zero.
    // Reordering them changes what every particle looks like for a given counter.
    const float r1 = hash.unit();
    const float r2 = hash.unit();
    const float r3 = hash.unit();
    const float r4 = hash.unit();
    const float r5 = hash.unit();
    const float r6 = hash.unit();
    const float r7 = hash.unit();
    // Maps r1 from 0..1 to -1..1, so 0.75 with a spread of 0.8 turns the direction by 0.4.
    const float d = s.dir + s.spread * (2 * r1 - 1);
    const float speed = lerp(s.speed, r2);
    // The square root spreads births evenly over the disc; a plain r3 would crowd the centre. For
    // radius 30, r3 of 0.25 gives 15.
    const float rho = s.radius * std::sqrt(r3);
    const float a = effects::kTau * r4;
    effects::Particle p;
    p.pos = {origin.x + rho * std::cos(a), origin.y + rho * std::sin(a)};
    p.vel = {speed * std::cos(d), speed * std::sin(d)};
    p.age = 0;
    p.life = lerp(s.life, r5);
    p.size = lerp(s.size, r6);
    p.end_scale = s.end_scale;
    p.drag = s.drag;
    p.gravity = s.gravity;
    p.sway = s.sway;
    p.phase = effects::kTau * r7;
    p.tint = s.tint;
    p.streak = s.streak;
    particles.push_back(p);
  }
}

void Fx::mote_to_jar(Point from, Point jar, std::uint32_t value) {
  // Refusing before the counter steps leaves the draws of later effects unchanged.
  if (trails.size() >= kMaxTrails) return;
  counter += 1;
  EffectHash hash = EffectHash::make(counter, kTrailStream);
  const float r1 = hash.unit();
  const float r2 = hash.unit();
  const float dx = jar.x - from.x;
  const float dy = jar.y - from.y;
  const float dist = std::sqrt(dx * dx + dy * dy);
  const Point mid{(from.x + jar.x) / 2, (from.y + jar.y) / 2};
  // The sideways bend is 15 to 35 percent of the distance: 500 units with r1 at 0.5 gives 125.
  const float bend = dist * (0.15f + 0.2f * r1);
  effects::Trail trail;
  trail.start = from;
  trail.end = jar;
  // r2 picks the side. The control point also sits above the midpoint by 40 plus 15 percent of the
  // distance, 115 for 500 units, so the path tends to arch upwards.
  trail.control = {r2 < 0.5f ? mid.x - bend : mid.x + bend, mid.y - 40 - 0.15f * dist};
  trail.age = 0;
  // Longer flights take longer, and the constant keeps a zero distance from giving a zero life:
  // 500 units take 0.8625 seconds.
  trail.life = dist / 1600 + 0.55f;
  trail.value = value;
  trails.push_back(trail);
}

// Input: the step. State: the clock always; everything else unless frozen.
//   1. The clock runs.
//   2. Frozen: stop.
//   3. The flash decays; particles, rings, glows and spirals age and move
//      (advance); trails age, sparkle and arrive (advance_trails).
void Fx::update(float dt) {
  time += dt;
  if (frozen) return;
  // At this rate a full flash is gone after about 0.45 seconds.
  flash = std::fmax(0.0f, flash - 2.2f * dt);
  advance(dt);
  advance_trails(dt);
}

void Fx::advance(float dt) {
  for (effects::Particle& p : particles) {
    p.age += dt;
    // The floor stops a large step from reversing the motion: drag 2.2 over 0.5 seconds would
    // otherwise give a factor of -0.1.
    const float k = std::fmax(0.0f, 1 - p.drag * dt);
    p.vel.x = p.vel.x * k;
    // Gravity is added after the damping, and the position below uses the new velocity; the motion
    // test depends on this order.
    p.vel.y = p.vel.y * k + p.gravity * dt;
    // Sway shifts the position only. It never enters the velocity, so it neither builds up nor
    // gets damped.
    p.pos.x += (p.vel.x + p.sway * std::sin(3 * p.age + p.phase)) * dt;
    p.pos.y += p.vel.y * dt;
  }
  // The negated comparison also removes an entry whose age is NaN, which a plain age >= life test
  // would keep for good.
  std::erase_if(particles, [](const effects::Particle& p) { return !(p.age < p.life); });
  for (effects::Ring& r : rings) r.age += dt;
  std::erase_if(rings, [](const effects::Ring& r) { return !(r.age < r.life); });
  for (effects::Glow& g : glows) g.age += dt;
  std::erase_if(glows, [](const effects::Glow& g) { return !(g.age < g.life); });
  for (effects::Spiral& s : spirals) s.age += dt;
  std::erase_if(spirals, [](const effects::Spiral& s) { return s.age >= effects::kSpiralLife; });
}

// Sparkles are raised before arrivals, each in trail order, which decides their counter values and
// who gets the last free particle slots. Since advance has already run, the new effects stay at
// age 0 until the next update.
void Fx::advance_trails(float dt) {
  struct Arrival {
    Point end;
    std::uint32_t value;
  };
  // At most one note per trail: the lists stay within the trail cap.
  std::array<Point, kMaxTrails> sparkles{};
  std::array<Arrival, kMaxTrails> arrivals{};
  std::size_t sparkle_count = 0;
  std::size_t arrival_count = 0;
  for (effects::Trail& trail : trails) {
    trail.age += dt;
    // This must stay the same condition as the erase below, so that a trail arrives exactly once
    // and is removed in that update.
    if (trail.age >= trail.life) {
      arrivals[arrival_count++] = {trail.end, trail.value};
    } else {
      sparkles[sparkle_count++] = trail.head();
    }
  }
  std::erase_if(trails, [](const effects::Trail& t) { return t.age >= t.life; });

  for (std::size_t i = 0; i < sparkle_count; ++i) {
    BurstSpec s = burst_of(Tint::Gold, 1, {5, 25}, {0.3f, 0.6f}, {1, 2.2f});
    s.radius = 4;
    burst(sparkles[i], s);
  }
  for (std::size_t i = 0; i < arrival_count; ++i) {
    const Arrival& a = arrivals[i];
    // Flashes add up but stop at 1: three arrivals in one step give 1, not 1.35.
    flash = std::fmin(1.0f, flash + 0.45f);
    // Capping before adding bounds the burst and rules out wrapping: value 20 gives 13 streaks,
    // value 0 gives 5.
    burst(a.end, streak(burst_of(Tint::Gold, std::min<std::uint32_t>(a.value, 8) + 5, {20, 90},
                             {0.3f, 0.7f}, {1.5f, 3})));
    add_ring(a.end, Tint::Gold, 0.35f, 3, 26, 2, 1);
    add_glow(a.end, Tint::Gold, 0.3f, 46);
  }
}

void Fx::add_ring(Point pos, Tint tint, float life, float r0, float r1, float width, float squash) {
  if (rings.size() >= kMaxRings) return;
  rings.push_back({pos, 0, life, r0, r1, width, squash, tint});
}

void Fx::add_glow(Point pos, Tint tint, float life, float radius) {
  if (glows.size() >= kMaxGlows) return;
  glows.push_back({pos, 0, life, radius, tint});
}

void Fx::add_spiral(Point pos, float size) {
  if (spirals.size() >= kMaxSpirals) return;
  spirals.push_back({pos, 0, size});
}

void Fx::events(std::span<const game::Event> list) {
  for (const game::Event& e : list) event(e);
}

// The effects of one event, in the order they are made.
void Fx::event(const game::Event& e) {
  using game::EventKind;
  const Point p{e.point.x, e.point.y};
  switch (e.kind) {
    case EventKind::PelletDropped: {
      add_ring(p, Tint::Cyan, 0.6f, 2, 20, 2, 0.4f);
      BurstSpec s = up(burst_of(Tint::Cyan, 4, {50, 110}, {0.3f, 0.5f}, {1, 1.8f}), 0.7f);
      // Strong downward pull makes the upward spray turn over: ignoring drag, a speed of 52 is
      // spent after 0.2 seconds.
      s.gravity = 260;
      burst(p, s);
      break;
    }
    case EventKind::PelletSettled: {
      BurstSpec s = up(burst_of(Tint::Grey, 5, {10, 30}, {0.6f, 1}, {1.5f, 3}), 1);
      s.end_scale = 2;
      burst(p, s);
      break;
    }
    case EventKind::PelletEaten: {
      BurstSpec s = burst_of(Tint::Gold, 7, {25, 70}, {0.5f, 0.9f}, {1.2f, 2.4f});
      s.gravity = 90;
      burst(p, s);
      break;
    }
    case EventKind::PreyEaten: {
      BurstSpec s = burst_of(Tint::Red, 4, {30, 70}, {0.3f, 0.5f}, {2, 3.5f});
      s.end_scale = 1.6f;
      burst(p, s);
      break;
    }
    case EventKind::FishStruck: {
      BurstSpec s = burst_of(Tint::Red, 11, {30, 100}, {0.4f, 0.8f}, {3, 6});
      s.end_scale = 2.2f;
      s.radius = 8;
      burst(p, s);
      add_glow(p, Tint::Orange, 0.25f, 40);
      break;
    }
    case EventKind::FishBorn: {
      BurstSpec s = up(burst_of(Tint::Orange, 12, {20, 70}, {0.9f, 1.6f}, {2, 4.5f}), 1.2f);
      s.drag = 0.8f;
      s.gravity = -40;
      s.end_scale = 1.1f;
      s.sway = 14;
      burst(p, s);
      add_glow(p, Tint::Orange, 1, 75);
      add_ring(p, Tint::Orange, 0.8f, 6, 46, 3, 1);
      break;
    }
    case EventKind::FishDied: {
      BurstSpec s = up(burst_of(Tint::Black, 16, {10, 45}, {1.4f, 2.4f}, {6, 12}), 1.3f);
      s.drag = 0.9f;
      s.gravity = -18;
      s.end_scale = 2.6f;
      s.sway = 26;
      s.radius = 10;
      burst(p, s);
      add_ring(p, Tint::Violet, 1, 4, 60, 6, 0.8f);
      break;
    }
    case EventKind::FishSaved:
      add_ring(p, Tint::Green, 0.9f, 6, 64, 4, 1);
      add_ring(p, Tint::Gold, 0.7f, 2, 44, 2.5f, 1);
      burst(p, burst_of(Tint::Gold, 10, {30, 90}, {0.6f, 1.1f}, {1.5f, 3}));
      break;
    case EventKind::FishStarving: {
      BurstSpec s = up(burst_of(Tint::Violet, 2, {8, 20}, {0.8f, 1.2f}, {3, 5}), 0.6f);
      s.end_scale = 2;
      burst(p, s);
      break;
    }
    case EventKind::FormReached: {
      add_spiral(p, 80);
      add_glow(p, Tint::Gold, 1.4f, 130);
      add_ring(p, Tint::Gold, 1, 10, 140, 5, 1);
      add_ring(p, Tint::White, 0.7f, 4, 90, 3, 1);
      BurstSpec s = up(burst_of(Tint::Gold, 28, {50, 190}, {0.9f, 1.9f}, {1.5f, 3.4f}), 0.9f);
      s.drag = 1.1f;
      s.gravity = -60;
      s.radius = 30;
      // The gold burst goes before the white one, so near the cap it takes the free slots first.
      burst(p, s);
      burst(p, streak(burst_of(Tint::White, 10, {60, 200}, {0.4f, 0.9f}, {1.5f, 3})));
      break;
    }
    case EventKind::MoteDropped:
      burst(p, burst_of(Tint::Cyan, 3, {10, 30}, {0.4f, 0.7f}, {1.5f, 3}));
      break;
    case EventKind::MoteCollected:
      burst(p, streak(burst_of(Tint::Gold, std::min<std::uint32_t>(e.light, 12) + 8, {30, 120},
                           {0.35f, 0.8f}, {1.2f, 3})));
      burst(p, burst_of(Tint::White, 4, {10, 40}, {0.3f, 0.5f}, {1.5f, 3}));
      add_ring(p, Tint::Gold, 0.4f, 4, 30, 2, 1);
      break;
    case EventKind::MoteLost: {
      // Only x comes from the event; the height is fixed, whatever y the event carries.
      const Point at{p.x, -238};
      add_ring(at, Tint::Cyan, 0.5f, 2, 26, 2, 0.35f);
      BurstSpec s = up(burst_of(Tint::White, 6, {40, 100}, {0.35f, 0.6f}, {1, 2}), 0.9f);
      s.gravity = 300;
      burst(at, s);
      break;
    }
    case EventKind::ShadowAppeared:
      add_ring(p, Tint::Violet, 1.1f, 10, 130, 14, 1);
      add_ring(p, Tint::Black, 0.9f, 4, 80, 8, 1);
      break;
    case EventKind::ShadowBurned:
      burst(p, streak(burst_of(Tint::White, 7, {60, 170}, {0.2f, 0.45f}, {1.2f, 2.4f})));
      break;
    case EventKind::FlareMissed:
      add_ring(p, Tint::Grey, 0.45f, 6, 42, 4, 1);
      break;
    case EventKind::ShadowFed: {
      BurstSpec s = up(burst_of(Tint::Violet, 4, {10, 30}, {0.7f, 1.1f}, {4, 8}), 1);
      s.end_scale = 2;
      burst(p, s);
      break;
    }
    case EventKind::ShadowDestroyed: {
      add_glow(p, Tint::White, 0.35f, 110);
      add_ring(p, Tint::White, 0.55f, 8, 120, 4, 1);
      BurstSpec s = streak(burst_of(Tint::White, 20, {120, 320}, {0.35f, 0.8f}, {1.5f, 3.2f}));
      s.drag = 2.2f;
      burst(p, s);
      burst(p, burst_of(Tint::Cyan, 14, {60, 200}, {0.5f, 1}, {1.5f, 3}));
      break;
    }
    case EventKind::RemnantRipened:
      add_ring(p, Tint::Violet, 0.7f, 8, 70, 8, 1);
      break;
    // Naming the kinds without effects, instead of using a default, lets a compiler's switch
    // warning point out a newly added kind.
    case EventKind::AttackWarned:
    case EventKind::AttackArrived:
    case EventKind::DashEnded:
    case EventKind::AttackOver:
      break;
    case EventKind::SpiritActed:
      burst(p, burst_of(Tint::Cyan, 6, {15, 60}, {0.5f, 1}, {1.2f, 2.6f}));
      break;
  }
}

}  // namespace fx
