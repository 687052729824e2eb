/*
 * Computes beams, bolts and ray fans as plain 2D geometry and feeds them to two front ends: a
 * batch that fills light polygons and a 3D builder that appends pieces facing the viewer or lying
 * in a plane. Shape and brightness follow from the arguments alone, seed and time or age among
 * them, so equal input gives equal figures and nothing is kept between frames. The batch methods
 * share one scratch outline, which has to be appended before the next figure overwrites it.
 */
#include "wispweave/rays.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ranges>

#include "base/number.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/internal/math.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/shape.hpp"
#include "wispweave/space.hpp"

namespace wispweave::rays {
namespace {
constexpr std::uint32_t kRaySalt = 0xC9270542u;
constexpr std::uint32_t kBoltSalt = 0xDAD7C470u;
using internal::frac;
using internal::kPi;
using internal::lerp;
}  // namespace

// For a ray from (0, 0) to (8, 0) of width 2, the scaled normal is (0, 1) and the shoulders sit at
// (6, 1) and (6, -1). A zero-length ray keeps the zero normal, so the four points coincide and
// nothing is divided by 0.
std::array<Point, 4> Ray::outline() const noexcept {
  const Point d{to.x - from.x, to.y - from.y};
  const float len = std::hypot(d.x, d.y);
  Point n{0, 0};
  if (len > 0) {
    const float k = width * 0.5f / len;
    n = {-d.y * k, d.x * k};
  }
  const Point m{from.x + 0.75f * d.x, from.y + 0.75f * d.y};
  return {from, Point{m.x + n.x, m.y + n.y}, to, Point{m.x - n.x, m.y - n.y}};
}

std::optional<Ray> ray(std::uint32_t seed, std::uint32_t index, std::uint32_t count, float age,
                       float life) noexcept {
  const float t = age / life;
  // Written as a negated range test so that a NaN, such as 0 / 0 from a zero life, also yields no
  // ray.
  if (!(t >= 0 && t < 1)) return std::nullopt;
  // Age is not part of the key, so a ray keeps its angle, reach and starting width through its
  // flight. The three draws must stay in this order or existing seeds give different fans.
  noise::Stream s = noise::Stream::keyed(seed, index, kRaySalt);
  const float u1 = s.unit();
  const float u2 = s.unit();
  const float u3 = s.unit();
  const float step = 2 * kPi / static_cast<float>(std::max(count, 1u));
  const float jitter = u1 * 0.7f - 0.35f;
  const float a = std::fma(jitter, step, static_cast<float>(index) * step);
  const float reach = lerp(0.6f, 1.0f, u2);
  const float w0 = lerp(0.03f, 0.06f, u3);
  const float rest = 1 - t;
  // The outer end follows 1 - (1 - t)^3 and the inner end t^2: halfway through, 0.875 and 0.25 of
  // the reach. Both start at the centre and close up at full reach as the ray dies.
  const float outer = reach * std::fma(rest, -(rest * rest), 1.0f);
  const float inner = reach * (t * t);
  const Point dir{std::sin(a), -std::cos(a)};
  return Ray{{inner * dir.x, inner * dir.y}, {outer * dir.x, outer * dir.y}, w0 * (1 - t), 1 - t};
}

float beam_half(float t, float width, std::uint32_t seed, float time) noexcept {
  const float n = noise::noise1(seed, std::fma(t, 3.0f, time * -2.0f));
  // fmax keeps the base at 0 beyond the end, where a negative base with a fractional power would
  // give NaN.
  return width * 0.5f * std::pow(std::fmax(1 - t, 0.0f), 0.35f) * (1 + 0.15f * n);
}

float beam_flicker(std::uint32_t seed, float time) noexcept {
  return std::fma(0.125f, noise::noise1(seed ^ 0xB1u, 9 * time), 0.875f);
}

void beam(Point from, Point to, float width, std::uint32_t seed, float time,
          std::vector<Point>& out) {
  std::array<Point, 12> samples;
  const Point d{to.x - from.x, to.y - from.y};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float f = static_cast<float>(i) / 11.0f;
    samples[i] = {d.x * f + from.x, d.y * f + from.y};
  }
  shape::stroke(
      samples, false, [&](float t) { return beam_half(t, width, seed, time); }, out);
}

void bolt(std::uint32_t seed, float time, float rate, Point from, Point to, float jag,
          std::vector<Point>& out) {
  // At rate 4, times 0.30 and 0.49 share frame 1 and 0.51 starts frame 2. The saturating cast
  // comes first because converting an out-of-range float straight to an integer is undefined.
  const auto frame = base::saturating_cast<std::int64_t>(std::floor(time * rate));
  noise::Stream s = noise::Stream::keyed(seed, static_cast<std::uint32_t>(frame), kBoltSalt);
  std::vector<Point> current{from, to};
  std::vector<Point> next;
  current.reserve(33);
  next.reserve(33);
  // The point count runs 2, 3, 5, 9, 17, 33, which is why both buffers reserve 33.
  for (int pass = 0; pass < 5; ++pass) {
    next.clear();
    for (std::size_t i = 0; i + 1 < current.size(); ++i) {
      const Point a = current[i], b = current[i + 1];
      next.push_back(a);
      const float v = jag * (2 * s.unit() - 1);
      const Point d{b.x - a.x, b.y - a.y};
      // The offset is perpendicular to the segment and proportional to its length, so later passes
      // add finer detail: a bolt 300 long with jag 0.25 first moves its middle by up to 75, then
      // its halves by roughly half that.
      next.push_back({a.x + 0.5f * d.x - d.y * v, a.y + 0.5f * d.y + d.x * v});
    }
    next.push_back(current.back());
    std::swap(current, next);
  }
  out.assign(current.begin(), current.end());
}

float bolt_half(float t, float half_width) noexcept {
  return half_width * std::fmax(shape::swell(t), 0.3f);
}

// Uses the same product as the frame number in bolt, so the jump back to 1 coincides with the new
// shape.
float bolt_level(float time, float rate) noexcept { return 1 - 0.6f * frac(time * rate); }

}  // namespace wispweave::rays

namespace wispweave::draw {

void Batch::beam(const Spot& spot, Point to) {
  rays::beam(spot.pos, to, spot.size, spot.seed, spot.time, scratch);
  const float level = base::clamp(rays::beam_flicker(spot.seed, spot.time), 0.0f, 1.0f);
  append_polygon(layer(Layer::Light, bucket(level)), scratch);
}

void Batch::pillar(const Spot& spot, float height) {
  beam(spot, {spot.pos.x, spot.pos.y - height});
}

void Batch::bolt(const Spot& spot, Point to, float jag, float rate) {
  // The centre line needs its own buffer because stroke reads it while filling scratch.
  std::vector<Point> line;
  rays::bolt(spot.seed, spot.time, rate, spot.pos, to, jag, line);
  const float half = spot.size * 0.5f;
  shape::stroke(
      line, false, [half](float t) { return rays::bolt_half(t, half); }, scratch);
  const float level = rays::bolt_level(spot.time, rate);
  if (level > 0) append_polygon(layer(Layer::Light, bucket(level)), scratch);
}

void Batch::rays(const Spot& spot, std::uint32_t count, float age, float life) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto r = rays::ray(spot.seed, i, count, age, life);
    if (!r || !(r->alpha > 0)) continue;
    const auto placed =
        r->outline() | std::views::transform([&](Point p) { return place(spot, p); });
    append_polygon(layer(Layer::Light, bucket(r->alpha)), placed);
  }
}

}  // namespace wispweave::draw

namespace wispweave::space {

void beam(std::vector<Piece>& pieces, Vec3 from, Vec3 to, float width, Vec3 facing,
          std::uint32_t seed, float time) {
  std::array<Vec3, 12> p;
  const Vec3 span = internal::sub(to, from);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const float f = static_cast<float>(i) / 11.0f;
    p[i] = {from.x + span.x * f, from.y + span.y * f, from.z + span.z * f};
  }
  const Look look = light(base::clamp(rays::beam_flicker(seed, time), 0.0f, 1.0f));
  float h0 = rays::beam_half(0, width, seed, time);
  for (std::size_t j = 0; j + 1 < p.size(); ++j) {
    const float h1 = rays::beam_half(static_cast<float>(j + 1) / 11.0f, width, seed, time);
    const float h = (h0 + h1) / 2;
    // Carried over before the skips below, so the next segment still averages its own two end
    // widths.
    h0 = h1;
    const Vec3 a = p[j], b = p[j + 1];
    const Vec3 d = internal::sub(b, a);
    if (!(h > 0)) continue;
    const auto s = across(d, facing);
    if (!s || !(look.alpha > 0)) continue;
    pieces.push_back({internal::scale(internal::add(a, b), 0.5f), internal::scale(d, 0.5f),
                      internal::scale(*s, h),
                      internal::scale(internal::unit_or_zero(internal::cross(*s, d)), h), look});
  }
}

void bolt(std::vector<Piece>& pieces, const Plane& plane, Point to, float width, float jag,
          float rate) {
  std::vector<Point> line;
  rays::bolt(plane.seed, plane.time, rate, {0, 0}, to, jag, line);
  const float half = width * 0.5f;
  flat_line(
      pieces, plane, line, false, [half](float t) { return rays::bolt_half(t, half); },
      light(base::clamp(rays::bolt_level(plane.time, rate), 0.0f, 1.0f)));
}

void rays(std::vector<Piece>& pieces, const Plane& plane, std::uint32_t count, float age,
          float life) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto r = rays::ray(plane.seed, i, count, age, life);
    if (!r) continue;
    // The ray becomes a two-point line of constant half width here, not the kite from outline.
    const Point line[] = {r->from, r->to};
    const float half = r->width * 0.5f;
    flat_line(
        pieces, plane, line, false, [half](float) { return half; }, light(r->alpha));
  }
}

}  // namespace wispweave::space
