/*
 * Computes swirling, waving, orbiting, spiralling and hovering figures from an index, the time
 * and, for the scattered items, a seed. The generators in `motion` keep no state between calls, so
 * the same arguments give the same figure. Two front ends share them: the `draw::Batch` methods
 * place the result with a spot and append outlines to light layers, while the `space` functions
 * append pieces on a plane. Both take phases and width profiles from the same helpers, so a change
 * there alters both. `space::trail` stands apart: it builds its pieces directly from 3D points.
 */
#include "wispweave/motion.hpp"

#include <algorithm>
#include <numbers>

#include "base/number.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/internal/math.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/shape.hpp"
#include "wispweave/space.hpp"

namespace wispweave::motion {
namespace {
using internal::frac;
using internal::kPi;
using internal::kTau;
// One salt per figure keeps the draws of an orbit, a spiral and a scatter apart when they share
// seed and index. Changing a salt changes the look of that figure for each seed.
constexpr std::uint32_t kOrbitSalt = 0x5DAD7C47u;
constexpr std::uint32_t kSpiralSalt = 0xBAE94941u;
constexpr std::uint32_t kScatterSalt = 0xD64C7433u;

// index / max(count, 1) in f32.
float share(std::uint32_t index, std::uint32_t count) noexcept {
  // A count of 0 is raised to 1 so the division stays finite; item 1 of 4 gives 0.25.
  return static_cast<float>(index) / static_cast<float>(std::max(count, 1u));
}
}  // namespace

void swirl(std::uint32_t index, std::uint32_t count, float time, float inner, float turns,
           float speed, std::array<Point, 24>& out) noexcept {
  // Added up in turns and converted to radians once: arm 1 of 3 at speed 0.5 and time 1 stands at
  // 0.5 + 0.333 = 0.833 turns.
  const float phase = kTau * std::fma(speed, time, share(index, count));
  for (std::size_t k = 0; k < out.size(); ++k) {
    // 23 is the array size less one, so the last point has u = 1 and lands on radius 1. It must
    // change together with the 24.
    const float u = static_cast<float>(k) / 23.0f;
    const float r = std::fma(1 - inner, u, inner);
    const float b = std::fma(kTau * turns, u, phase);
    // Angle 0 points to -y, which is up on a screen whose y grows downward, and growing angles
    // turn clockwise. `orbit` and `spiral` use the same convention.
    out[k] = {r * std::sin(b), -r * std::cos(b)};
  }
}

void wind(std::span<const Point> points, float amplitude, float waves, float phase,
          std::vector<Point>& out) {
  // Emptied before the points are read, so `points` must not view the storage of `out`.
  out.clear();
  const std::size_t b = sample_count(points.size());
  if (b == 0) return;
  const auto q = [&](std::size_t i) { return points[sample_index(i, points.size())]; };
  // At least 1, so that a single point gets t = 0 / 1 = 0 instead of 0 / 0.
  const float m = static_cast<float>(std::max<std::size_t>(b - 1, 1));
  for (std::size_t i = 0; i < b; ++i) {
    // The direction is taken across both neighbours; at the ends the missing neighbour is replaced
    // by the point itself, giving a one-sided difference.
    const Point prev = q(i > 0 ? i - 1 : 0), next = q(std::min(i + 1, b - 1));
    const Point d{next.x - prev.x, next.y - prev.y};
    const float len = std::hypot(d.x, d.y);
    // The direction turned by a quarter: d = (3, 4) has length 5 and gives (-0.8, 0.6). When the
    // neighbours coincide, as for a single point, the zero normal leaves the point in place
    // instead of dividing by 0.
    const Point normal = len > 0 ? Point{-d.y / len, d.x / len} : Point{0, 0};
    const float t = static_cast<float>(i) / m;
    const float e = shape::swell(t);
    const float w = std::sin(std::fma(waves * kTau, t, phase));
    const float k = w * (e * amplitude);
    const Point p = q(i);
    out.push_back({p.x + normal.x * k, p.y + normal.y * k});
  }
}

Placement orbit(std::uint32_t seed, std::uint32_t index, std::uint32_t count, float time,
                float speed) noexcept {
  const float a = kTau * std::fma(speed, time, share(index, count));
  // Mixing the index into the noise seed lets each item breathe on its own rather than in step
  // with the others.
  const float r = std::fma(0.06f, noise::noise1(seed ^ index, 0.7f * time), 1.0f);
  noise::Stream s = noise::Stream::keyed(seed, index, kOrbitSalt);
  const float ph = kTau * s.unit();
  // The sine takes the size from 0.04 x 0.6 = 0.024 to 0.04, starting at the item's drawn phase.
  const float size = 0.04f * std::fma(0.2f, std::sin(std::fma(3.0f, time, ph)), 0.8f);
  return {{r * std::sin(a), r * -std::cos(a)}, size, a, 1};
}

Placement spiral(std::uint32_t seed, std::uint32_t index, std::uint32_t count, float time,
                 float period, float turns, bool inward) noexcept {
  noise::Stream s = noise::Stream::keyed(seed, index, kSpiralSalt);
  // The order of draws is part of the result: the first shifts the item's trip by up to 0.3 of a
  // period, the second sets its starting angle.
  const float u1 = s.unit();
  const float u2 = s.unit();
  const float p = frac(std::fma(0.3f, u1, share(index, count) + time / period));
  const float d = inward ? 1 - p : p;
  // Uses p rather than d, so inward and outward items turn in the same sense.
  const float a = std::fma(kTau * turns, p, kTau * u2);
  // `fmax` returns the 0 when the sine is NaN, so a period of 0, which leaves no usable p, yields
  // alpha 0 and `place_marks` skips the item.
  return {{d * std::sin(a), d * -std::cos(a)},
          0.045f * std::fma(0.5f, d, 0.5f),
          a,
          std::fmax(std::sin(kPi * p), 0.0f)};
}

Placement scatter(std::uint32_t seed, std::uint32_t index, float time) noexcept {
  noise::Stream s = noise::Stream::keyed(seed, index, kScatterSalt);
  float u[6];
  for (float& value : u) value = s.unit();
  // The square root spreads items evenly over the disc's area: a quarter of the draws give r below
  // 0.5, and that inner disc holds a quarter of the area. Using u directly would crowd the centre.
  const float r = std::sqrt(u[0]);
  const float a = kTau * u[1];
  const float size = 0.025f * u[2] + 0.025f;
  const float spin = 3 * u[3] - 1.5f;
  const float ph = kTau * u[4];
  const float twinkle = 2.5f * u[5] + 1.5f;
  // The multiplier is odd, so different indices keep different noise seeds after wrapping at 32
  // bits.
  const std::uint32_t ds = seed ^ (index * 0x9E3779B9u);
  // y reads a different noise seed than x; with the same one both would be equal and items would
  // only drift along a diagonal.
  const Point drift{0.03f * noise::noise1(ds, 0.4f * time),
                    0.03f * noise::noise1(ds ^ 0xD1u, 0.4f * time)};
  // Spin and twinkle share the phase ph. The alpha runs from 0.55 - 0.45 = 0.1 to 1, so an item
  // never goes fully dark.
  return {{r * std::cos(a) + drift.x, r * std::sin(a) + drift.y},
          size,
          std::fma(spin, time, ph),
          std::fma(0.45f, std::sin(std::fma(twinkle, time, ph)), 0.55f)};
}

}  // namespace wispweave::motion

namespace wispweave::draw {
namespace {

// The width of wind lines and swirl arms: (width x 0.5) x swell(t).
auto swelling(float width) {
  // The half width is captured by value, so the returned profile doesn't depend on the argument's
  // lifetime.
  return [half = width * 0.5f](float t) { return half * shape::swell(t); };
}

// The phase of wind line i of `lines`: the lines braid around the path and
// their waves travel at 4 radians per second.
float wind_phase(std::uint32_t i, std::uint32_t lines, float time) noexcept {
  // Only called inside loops with i < lines, so `lines` is at least 1. The minus sign sends crests
  // toward the end of the path for positive waves: with 2 waves they cover 4 / (2 x 2 pi) = 0.32
  // of it per second.
  return std::fma(
      -time, 4.0f,
      static_cast<float>(i) * 2 * std::numbers::pi_v<float> / static_cast<float>(lines));
}

}  // namespace

void Batch::wind(std::span<const Point> points, float amplitude, float waves, std::uint32_t lines,
                 float time, float width) {
  std::vector<Point> line;
  for (std::uint32_t i = 0; i < lines; ++i) {
    motion::wind(points, amplitude, waves, wind_phase(i, lines, time), line);
    shape::stroke(line, false, swelling(width), scratch);
    append_polygon(layer(Layer::Light, 3), scratch);
  }
}

void Batch::swirl(const Spot& spot, std::uint32_t arms, float inner, float turns, float speed,
                  float width) {
  std::array<Point, 24> arm;
  for (std::uint32_t i = 0; i < arms; ++i) {
    motion::swirl(i, arms, spot.time, inner, turns, speed, arm);
    // Placed before stroking, so `width` is in the units of the placed points and isn't scaled by
    // the spot. Overwriting the arm is fine because `motion::swirl` refills all 24 points on the
    // next pass.
    for (Point& p : arm) p = place(spot, p);
    shape::stroke(arm, false, swelling(width), scratch);
    append_polygon(layer(Layer::Light, 3), scratch);
  }
}

namespace {
// Draws each item's mark into the light layer of its alpha.
template <class PlacementOf>
void place_marks(Batch& batch, const Spot& spot, const shape::Mark& mark, std::uint32_t count,
                 PlacementOf&& placement_of) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const motion::Placement item = placement_of(i);
    // Written as a negated test so that a NaN is skipped as well as zero or less; the radius below
    // follows the same form.
    if (!(item.alpha > 0)) continue;
    const float radius = item.size * spot.size;
    if (!(radius > 0)) continue;
    append_mark(batch.layer(Layer::Light, bucket(item.alpha)), mark, place(spot, item.pos), radius,
                item.angle, batch.scratch);
  }
}
}  // namespace

void Batch::orbit(const Spot& spot, const shape::Mark& mark, std::uint32_t count, float speed) {
  place_marks(*this, spot, mark, count, [&](std::uint32_t i) {
    return motion::orbit(spot.seed, i, count, spot.time, speed);
  });
}

void Batch::spiral(const Spot& spot, const shape::Mark& mark, std::uint32_t count, float period,
                   float turns, bool inward) {
  place_marks(*this, spot, mark, count, [&](std::uint32_t i) {
    return motion::spiral(spot.seed, i, count, spot.time, period, turns, inward);
  });
}

void Batch::scatter(const Spot& spot, const shape::Mark& mark, std::uint32_t count) {
  place_marks(*this, spot, mark, count,
              [&](std::uint32_t i) { return motion::scatter(spot.seed, i, spot.time); });
}

}  // namespace wispweave::draw

namespace wispweave::space {
namespace {
constexpr Look kLight{0.8f, 0.3f, Kind::Light};

template <class PlacementOf>
void place_cubes(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count,
                 PlacementOf&& placement_of) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const motion::Placement item = placement_of(i);
    // The item's angle isn't used here, so cubes don't turn with it, and the alpha is only
    // clamped, not used to skip an item.
    cube(pieces, plane, item.pos, item.size,
         {base::clamp(item.alpha, 0.0f, 1.0f), 0.3f, Kind::Dot});
  }
}
}  // namespace

void wind(std::vector<Piece>& pieces, const Plane& plane, std::span<const Point> points,
          float amplitude, float waves, std::uint32_t lines, float width) {
  std::vector<Point> line;
  for (std::uint32_t i = 0; i < lines; ++i) {
    motion::wind(points, amplitude, waves, draw::wind_phase(i, lines, plane.time), line);
    flat_line(pieces, plane, line, false, draw::swelling(width), kLight);
  }
}

void swirl(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t arms, float inner,
           float turns, float speed, float width) {
  std::array<Point, 24> arm;
  for (std::uint32_t i = 0; i < arms; ++i) {
    motion::swirl(i, arms, plane.time, inner, turns, speed, arm);
    flat_line(pieces, plane, arm, false, draw::swelling(width), kLight);
  }
}

void orbit(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count, float speed) {
  place_cubes(pieces, plane, count, [&](std::uint32_t i) {
    return motion::orbit(plane.seed, i, count, plane.time, speed);
  });
}

void spiral(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count, float period,
            float turns, bool inward) {
  place_cubes(pieces, plane, count, [&](std::uint32_t i) {
    return motion::spiral(plane.seed, i, count, plane.time, period, turns, inward);
  });
}

void scatter(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count) {
  place_cubes(pieces, plane, count,
              [&](std::uint32_t i) { return motion::scatter(plane.seed, i, plane.time); });
}

void trail(std::vector<Piece>& pieces, std::span<const Vec3> points, float width, Vec3 facing) {
  const std::size_t n = points.size();
  // With at least two points b is at least 2, so m below is never 0.
  if (n < 2) return;
  const std::size_t b = motion::sample_count(n);
  const auto q = [&](std::size_t i) { return points[motion::sample_index(i, n)]; };
  const float m = static_cast<float>(b - 1);
  const auto half = [&](std::size_t j) {
    return motion::trail_half(std::fmin(static_cast<float>(j) / m, 1.0f), width);
  };
  for (std::size_t j = 0; j + 1 < b; ++j) {
    const Vec3 a = q(j), c = q(j + 1);
    const Vec3 d = internal::sub(c, a);
    // A segment has one constant width, the mean of its two ends. For two points and width 8 the
    // ends are 0 and 4, so h = 2.
    const float h = (half(j) + half(j + 1)) / 2;
    if (!(h > 0)) continue;
    const auto s = across(d, facing);
    if (!s) continue;
    // A piece holds its midpoint and three half extents: along the segment, across it, and
    // perpendicular to both. The cross product is brought to unit length before scaling, since its
    // length depends on the segment's.
    pieces.push_back({internal::scale(internal::add(a, c), 0.5f),
                      internal::scale(d, 0.5f),
                      internal::scale(*s, h),
                      internal::scale(internal::unit_or_zero(internal::cross(*s, d)), h),
                      {1, 0, Kind::Body}});
  }
}

}  // namespace wispweave::space
