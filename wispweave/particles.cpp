/*
 * Computes where sparks and motes are and how they look, then emits them in two forms: circles in
 * the paths of a draw::Batch, and cubes in a list of space::Piece. Both forms loop over the
 * particle index and call the same functions, so a change to a formula shows in both. Each trait
 * draws from a stream keyed by seed, index and a salt, and the values are taken in a fixed order;
 * adding or swapping a draw changes the particles of existing seeds.
 */
#include "wispweave/particles.hpp"

#include <cmath>
#include <numbers>

#include "base/number.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/internal/math.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/space.hpp"

namespace wispweave::particles {
namespace {
using internal::kTau;
using internal::lerp;
// Separate salts keep the traits independent, so a spark's life says nothing about its direction.
// The particle test repeats the value of kSparkLifeSalt; change both together.
constexpr std::uint32_t kDirectionSalt = 0x72D13EA2u;
constexpr std::uint32_t kBurstLifeSalt = 0xF8369B0Cu;
constexpr std::uint32_t kMotePlaceSalt = 0x649382A1u;
constexpr std::uint32_t kMoteLookSalt = 0x274630D6u;
constexpr std::uint32_t kSparkLifeSalt = 0x3583ECD7u;

// A spark's direction and distance flown after `age`, from its flight
// stream: thrown at 0.4 to 1.6 and slowed by a drag of 1.6 per second.
struct Flight {
  float angle;
  float distance;
};
Flight flight(noise::Stream s, float age) noexcept {
  const float a = kTau * s.unit();
  const float speed = lerp(0.4f, 1.6f, s.unit());
  // The integral of speed * exp(-1.6 * t) from 0 to age. It levels off at speed / 1.6, so no spark
  // flies farther than 1.
  return {a, (1 - std::exp(-1.6f * age)) * speed / 1.6f};
}
}  // namespace

// 1.17 is 0.9 * 1.3, the upper end of the life range in burst_spark; the two must change together.
// A NaN age fails both comparisons and counts as over.
bool burst_alive(float age) noexcept { return age >= 0 && age < 1.17f; }

float burst_flash(float age) noexcept { return base::clamp(age * -4.0f + 1, 0.0f, 1.0f); }

float spark_alpha(float t) noexcept { return base::clamp(1 - t, 0.0f, 1.0f); }

float spark_whiten(float t) noexcept { return base::clamp(1 - 2 * t, 0.0f, 1.0f); }

float spark_size(float t) noexcept {
  // Written as a negation so that NaN, for which both comparisons are false, also ends here.
  if (!(t > 0 && t < 1)) return 0;
  if (t < 0.15f) return 0.33f + t * 0.67f / 0.15f;
  // The pieces meet at 1 for t = 0.15 and at 0.58 for t = 0.6; moving one end without its
  // neighbour would make the size jump.
  if (t < 0.6f) return 1 + (t - 0.15f) * -0.42f / 0.45f;
  return (1 - t) * 0.58f / 0.4f;
}

Point spark_offset(std::uint32_t seed, std::uint32_t index, float age) noexcept {
  // Drag acts on the throw only. The -0.12 * age^2 term is added afterwards and keeps growing: at
  // age 5 it is -3, while the throw stays within 1.
  const Flight f = flight(noise::Stream::keyed(seed, index, kDirectionSalt), age);
  return {0 + f.distance * std::cos(f.angle),
          -0.12f * (age * age) + f.distance * std::sin(f.angle)};
}

Spark burst_spark(std::uint32_t seed, std::uint32_t index, float age) noexcept {
  const float u = noise::Stream::keyed(seed, index, kBurstLifeSalt).unit();
  // Lives run from 0.63 to 1.17 seconds, so t passes 1 for short-lived sparks while the burst is
  // still playing; spark_size then gives 0.
  const float life = 0.9f * lerp(0.7f, 1.3f, u);
  const Point o = spark_offset(seed, index, age);
  return {{1.4f * o.x, 1.4f * o.y}, age / life};
}

Spark spark(std::uint32_t seed, std::uint32_t index, float time) noexcept {
  noise::Stream s = noise::Stream::keyed(seed, index, kSparkLifeSalt);
  const float life = lerp(0.5f, 1.3f, s.unit());
  const float stagger = s.unit();
  const float j3 = s.unit();
  const float j4 = s.unit();
  // c counts lives: its whole part numbers the current one and its fraction is the age within it.
  // With life 0.5, stagger 0.25 and time 2, c = 4.25, so t = 0.25, cycle = 4 and age = 0.125.
  const float c = stagger + time / life;
  const float t = c - std::trunc(c);
  const auto cycle = base::saturating_cast<std::int32_t>(std::floor(c));
  // Only the direction is drawn from the cycle's seed. Life, stagger and jitter stay with the base
  // seed; a life that changed per cycle would break the count in c.
  const std::uint32_t cycle_seed = seed ^ (static_cast<std::uint32_t>(cycle) * 0x9E3779B9u);
  const float age = life * t;
  const Flight f = flight(noise::Stream::keyed(cycle_seed, index, kDirectionSalt), age);
  return {{0.35f * (f.distance * std::cos(f.angle)) + (0.3f * j3 - 0.15f),
           0.35f * (f.distance * std::sin(f.angle) - 0.12f * (age * age)) + (0.3f * j4 - 0.15f)},
          t};
}

Point mote_offset(std::uint32_t seed, std::uint32_t index, float time) noexcept {
  noise::Stream s = noise::Stream::keyed(seed, index, kMotePlaceSalt);
  float u[6];
  for (float& value : u) value = s.unit();
  const Point base{2 * u[0] - 1, 0.9f * u[1] - 0.45f};
  const float amp = 0.02f * u[2] + 0.01f;
  const float ph = kTau * u[3];
  const float speed = u[4] < 0.5f ? 1.0f : 2.0f;
  const float turn = u[5] < 0.5f ? -kTau : kTau;
  // theta gains speed quarter turns per second, so a lap takes 4 seconds at speed 1 and 2 at speed
  // 2, and all motes repeat every 4 seconds.
  const float theta = speed * turn * time * 0.25f + ph;
  return {base.x + amp * std::cos(theta), base.y + 0.7f * amp * std::sin(2 * theta)};
}

Mote mote(std::uint32_t seed, std::uint32_t index, float time) noexcept {
  noise::Stream s = noise::Stream::keyed(seed, index, kMoteLookSalt);
  const float size = 0.007f * s.unit() + 0.006f;
  const bool bright = s.unit() >= 0.5f;
  return {mote_offset(seed, index, time), size, bright};
}

}  // namespace wispweave::particles

namespace wispweave::draw {
namespace {

// Each living spark as a circle in the spark layer of its age.
template <class SparkOf>
void add_sparks(Batch& batch, const Spot& spot, std::uint32_t count, SparkOf&& spark_of) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const particles::Spark p = spark_of(i);
    const float radius = particles::spark_size(p.t) * spot.size * 0.06f;
    // Skips unborn and dead sparks as well as a NaN radius, so they leave no empty circles in the
    // path.
    if (!(radius > 0)) continue;
    const Point centre = place(spot, p.offset);
    batch.layer(Layer::Sparks, bucket(base::clamp(p.t, 0.0f, 1.0f)))
        .ellipse(centre.x, centre.y, radius, radius);
  }
}

}  // namespace

void Batch::burst(const Spot& spot, std::uint32_t count, float age) {
  if (!particles::burst_alive(age)) return;
  // The flash does not depend on count, so a burst of 0 sparks still glows for its first quarter
  // second.
  if (const float flash = particles::burst_flash(age); flash > 0) {
    glows.push_back({spot.pos, 0.6f * spot.size, flash});
  }
  add_sparks(*this, spot, count,
             [&](std::uint32_t i) { return particles::burst_spark(spot.seed, i, age); });
}

void Batch::sparks(const Spot& spot, std::uint32_t count) {
  add_sparks(*this, spot, count,
             [&](std::uint32_t i) { return particles::spark(spot.seed, i, spot.time); });
}

void Batch::motes(const Spot& spot, std::uint32_t count) {
  append_motes(layer(Layer::Motes), layer(Layer::BrightMotes), spot, count);
}

void append_motes(Path& dim, Path& bright, const Spot& spot, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const particles::Mote m = particles::mote(spot.seed, i, spot.time);
    const Point centre = place(spot, m.offset);
    const float radius = m.size * spot.size;
    (m.bright ? bright : dim).ellipse(centre.x, centre.y, radius, radius);
  }
}

}  // namespace wispweave::draw

namespace wispweave::space {
namespace {
void spark_cube(std::vector<Piece>& pieces, const Plane& plane, const particles::Spark& p) {
  // Unlike the 2D form, a spark of size 0 is still passed on to cube. Fade and whiteness travel
  // with each piece instead of being grouped by age.
  cube(pieces, plane, p.offset, 0.06f * particles::spark_size(p.t),
       {particles::spark_alpha(p.t), particles::spark_whiten(p.t), Kind::Spark});
}
}  // namespace

void burst(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count, float age) {
  if (!particles::burst_alive(age)) return;
  // The glow goes in ahead of the sparks; the particle test expects it as the first piece.
  if (const float flash = particles::burst_flash(age); flash > 0) glow(pieces, plane, 0.6f, flash);
  for (std::uint32_t i = 0; i < count; ++i) {
    spark_cube(pieces, plane, particles::burst_spark(plane.seed, i, age));
  }
}

void sparks(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    spark_cube(pieces, plane, particles::spark(plane.seed, i, plane.time));
  }
}

void motes(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const particles::Mote m = particles::mote(plane.seed, i, plane.time);
    cube(pieces, plane, m.offset, m.size,
         m.bright ? Look{0.8f, 0.4f, Kind::BrightMote} : Look{0.45f, 0, Kind::Mote});
  }
}

}  // namespace wispweave::space
