/*
 * Computes where a ribbon lies and how wide it is at a given time, without keeping any state
 * between calls, so times can be asked for in any order. The fixed character drawn from a seed and
 * the time-dependent phases meet in the sampling step, which lays points on a straight waving
 * line, moves each through the two layouts being morphed between, and blends the results. The
 * phases must come from the same ribbon and moment that are then sampled, because both steps
 * measure the travel over the same span. Edge fading is judged on the line before any layout moves
 * it.
 */
#include "wispweave/field.hpp"

#include <algorithm>
#include <cmath>

#include "base/number.hpp"
#include "wispweave/cycles.hpp"
#include "wispweave/internal/math.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/shape.hpp"

namespace wispweave::field {

namespace {
using internal::kPi;
using internal::kTau;

double identity(double t) { return t; }

// Callers clamp x to 0..1 first; outside that range the cubic runs away, for example to -4 at x =
// 2.
float smoothstep(float x) noexcept { return x * x * (3 - 2 * x); }

// |v|: the f32 root of the summed squares, in f64 when that sum is not finite.
float norm(Point v) noexcept { return internal::guarded_length(v.x, v.y); }

Point rot(float theta, Point v) noexcept {
  const float c = std::cos(theta), s = std::sin(theta);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// How far from the band's centre the travel reaches. Turns::at and samples must both use it, since
// one turns speed into a fraction of the span and the other turns that fraction back into a
// distance.
float run_of(const Moment& m) noexcept { return m.half_length + (m.clip ? 0 : m.fade); }

// The morph weight of a sample: reaches ribbons near the centre first and a
// ribbon's head before its tail.
float staggered(float progress, float k, float q, float t) noexcept {
  // For k >= 0 and q, t in 0..1 the argument is at most 0 at progress 0 and at least 1 at progress
  // 1, so every sample starts and ends the morph fully. With k = 0.5 at progress 0.5, the head of
  // a central ribbon (q = 0, t = 1) has 0.825 while the tail of a far one (q = 1, t = 0) has
  // 0.175.
  return smoothstep(
      base::clamp(progress * (1 + k + 0.3f * k) - k * q + 0.3f * k * (t - 1), 0.0f, 1.0f));
}
}  // namespace

Ribbon Ribbon::make(std::uint64_t seed, std::uint32_t index, std::uint32_t count,
                    std::pair<float, float> length_range,
                    std::pair<float, float> width_range) noexcept {
  // Each trait hashes its own key, so adding a trait with a new key leaves the others unchanged,
  // while renumbering a key changes existing ribbons.
  const auto h = [&](std::uint64_t k) { return noise::hash({seed, index, k}); };
  // The top 16 bits over 65536 are exact in a float, so the draw cannot round up to 1.
  const auto u = [&](std::uint64_t k) { return static_cast<float>(h(k) >> 48) / 65536.0f; };
  const auto b = [&](std::uint64_t k) { return (h(k) & 1) != 0; };
  Ribbon r{};
  for (std::size_t j = 0; j < 4; ++j) r.phases[j] = kTau * u(8 + j);
  // The jitter covers 0.15 to 0.85 of a slot, so neighbours stay apart: index 2 of 4 with a draw
  // of 0.5 gives 2.5 / 4 = 0.625. `count` is the divisor and must not be 0.
  r.lane = static_cast<float>((0.15 + 0.7 * double{u(1)} + index) / count);
  r.offset = u(2);
  r.length = internal::fused_lerp(length_range.first, length_range.second, u(3));
  r.width = internal::fused_lerp(width_range.first, width_range.second, u(4));
  r.tilt = 2 * u(5) - 1;
  r.speed = 0.7f + 0.6f * u(6);
  r.loop_size = 0.75f + 0.5f * u(12);
  const float spin = 0.7f + 0.6f * u(14);
  r.spin = b(13) ? spin : -spin;
  r.lean = 0.6f * (2 * u(15) - 1);
  const float sway = 0.6f + 1.7f * u(17);
  r.sway = b(16) ? sway : -sway;
  r.sway_rate = 1 + 1.6f * u(18);
  r.coil_scale = 0.3f + 0.7f * u(19);
  r.arm_jitter = 0.22f * (2 * u(20) - 1);
  r.index = index;
  return r;
}

Clocks Clocks::linear() noexcept { return {identity, identity, identity, identity, identity}; }

Turns Turns::at(const Ribbon& ribbon, const Moment& moment, const Clocks& clocks,
                std::optional<double> period, double time) {
  const auto c = [&](double (*f)(double), double rate) { return cycles(f, period, time, rate); };
  const float run = run_of(moment);
  const float span = ribbon.length + 2 * run;
  Turns t{};
  // The offset can carry the sum past 1, so the fraction is taken again.
  t.travel = internal::frac(c(clocks.travel, double{ribbon.speed} / double{span}) + ribbon.offset);
  t.wave = c(clocks.wave, 1);
  t.flicker = c(clocks.flicker, 1);
  t.swirl = c(clocks.swirl, 1);
  // The rate goes in as a magnitude and the sign is put on the result, so `loop` runs backwards
  // for a negative spin.
  const float loop = c(clocks.drift, 0.33f * std::fabs(ribbon.spin));
  t.loop = ribbon.spin < 0 ? -loop : loop;
  t.breathe = c(clocks.drift, 0.11);
  t.lean = c(clocks.drift, 0.1);
  t.sway = c(clocks.drift, 0.14);
  t.flow_x = c(clocks.drift, 0.13);
  t.flow_y = c(clocks.drift, 0.175);
  t.wobble = c(clocks.drift, 0.16);
  return t;
}

Point Moment::place(Mode mode, Point p, const Context& x) const noexcept {
  switch (mode) {
    case Mode::Straight:
      return p;
    case Mode::Twist: {
      const Point v{p.x - centre.x, p.y - centre.y};
      const float r2 = twist_radius * twist_radius;
      // The full twist applies at the centre and half of it at twist_radius; at three times that
      // radius a tenth is left.
      const float theta = twist * r2 / ((v.x * v.x + v.y * v.y) + r2);
      const Point w = rot(theta, v);
      return {centre.x + w.x, centre.y + w.y};
    }
    case Mode::Spiral: {
      // This weight comes from `gather`, separately from `morph`, which samples uses to blend the
      // two layouts.
      const float s2 = staggered(gather, stagger, x.q, x.t);
      const std::uint32_t a = std::max<std::uint32_t>(arms, 1);
      const float beta = kTau * static_cast<float>(x.ribbon.index % a) / static_cast<float>(a) +
                         x.ribbon.arm_jitter;
      // The 8 keeps the radius, and so the logarithm below, away from 0. With coil_scale 0.5 and
      // spiral_radius 200 the tail sits at 108 and the head at about 31.5.
      const float rho = 8 + x.ribbon.coil_scale * spiral_radius * std::pow(1 - 0.8f * x.t, 0.9f);
      const float sigma = x.ribbon.spin < 0 ? -1.0f : 1.0f;
      const float psi = beta - coil * std::log(rho / spiral_radius) + sigma * kTau * x.turns.swirl;
      const Point target{centre.x + rho * std::cos(psi), centre.y + rho * std::sin(psi)};
      return {(1 - s2) * p.x + s2 * target.x, (1 - s2) * p.y + s2 * target.y};
    }
    case Mode::Pull: {
      const Point v{centre.x - p.x, centre.y - p.y};
      const float dist = norm(v);
      // At the centre there is no direction to move in, and the step below divides by the
      // distance.
      if (dist <= 1.1920929e-07f) return p;
      // The limits keep a pulled point from crossing the centre and a pushed one within four times
      // its distance. Unclamped, pull 50 with radius 50 at distance 100 moves it 50 * 50 / 150,
      // about 16.7.
      const float step =
          base::clamp(pull * pull_radius / (pull_radius + dist), -4 * dist, 0.85f * dist);
      return {p.x + v.x * step / dist, p.y + v.y * step / dist};
    }
    case Mode::Flow: {
      // Written as a negation so that a NaN flow is switched off too.
      if (!(flow > 0)) return p;
      const Ribbon& r = x.ribbon;
      const Turns& t = x.turns;
      const float len = r.length;
      const float mid = (x.t - 0.5f) * len;
      const float f = flow;
      const float rho1 =
          r.loop_size * f *
          (0.45f + 0.55f * std::fabs(std::sin(kTau * (0.68f * x.t + t.breathe) + r.phases[0])));
      // Loops along the ribbon: length 240 with a loop size of 20 gives 240 / 48 = 5. The inner
      // fmax keeps a tiny flow from dividing by almost 0.
      const float k = base::clamp(len / (2.4f * std::fmax(r.loop_size * f, 1.0f)), 0.5f, 48.0f);
      const float phi = kTau * (k * x.t + t.loop) +
                        1.5f * std::sin(kTau * (0.43f * x.t + t.wobble) + r.phases[1]);
      // The lean grows in proportion up to a flow of 20, so ribbons do not snap to an angle when
      // the flow starts.
      const float lambda =
          (r.lean + 0.25f * std::sin(kTau * t.lean + r.phases[2])) * std::fmin(f / 20, 1.0f);
      const float sway =
          r.sway * f * std::sin(kTau * (0.5f * r.sway_rate * x.t + t.sway) + r.phases[3]);
      // The `mid` terms here and in `across` turn the ribbon by lambda about its middle, written
      // as offsets because they are added to a point already on the line.
      const float along = 1.25f * rho1 * std::cos(phi) + (std::cos(lambda) - 1) * mid;
      const float across = rho1 * std::sin(phi) + mid * std::sin(lambda) + sway;
      const Point current{1.25f * f * std::sin(kTau * (t.flow_x + p.y / flow_scale) + r.phases[2]),
                          (0.4f + 0.6f * std::sin(kPi * x.t)) * 1.7f * f *
                              std::sin(kTau * (t.flow_y + p.x / flow_scale) + r.phases[0])};
      return {p.x + along * x.d.x + across * x.n.x + current.x,
              p.y + along * x.d.y + across * x.n.y + current.y};
    }
  }
  return p;
}

void Moment::samples(const Ribbon& r, const Turns& turns, std::vector<Sample>& out) const {
  out.clear();
  const float a = angle;
  const float b = a + r.tilt * fan;
  const Point d{std::cos(b), std::sin(b)};
  const Point n{-std::sin(b), std::cos(b)};
  const float c0 = (2 * r.lane - 1) * spread;
  const float run = run_of(*this);
  // Position of the tail along the axis. With length 300 and run 360 it goes from -660 to 360 as
  // travel goes from 0 to 1, so a ribbon along the axis wraps only when it lies wholly beyond one
  // end.
  const float a0 = turns.travel * (r.length + 2 * run) - run - r.length;
  const Point turned = rot(a, {a0, c0});
  const Point base{origin.x + turned.x, origin.y + turned.y};
  const auto unplaced = [&](float s) {
    const float h = wave * std::sin(kTau * (s / wavelength - turns.wave) + r.phases[0]);
    return Point{base.x + s * d.x + h * n.x, base.y + s * d.y + h * n.y};
  };
  const Point middle = unplaced(r.length / 2);
  // Closeness is taken once, from the ribbon's middle, so that its samples share one delay and
  // differ only by t.
  const float q = base::clamp(norm({middle.x - centre.x, middle.y - centre.y}) / reach, 0.0f, 1.0f);
  const std::uint32_t m = sample_count(r.length, spacing) - 1;
  const Point axis{std::cos(a), std::sin(a)};
  const float k = stagger;
  for (std::uint32_t i = 0; i <= m; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(m);
    const Point p = unplaced(r.length * t);
    const float s1 = staggered(morph, k, q, t);
    const float s2 = staggered(gather, k, q, t);
    const Context context{r, turns, d, n, t, q};
    const Point from_p = place(from, p, context);
    const Point to_p = place(to, p, context);
    const Point placed{(1 - s1) * from_p.x + s1 * to_p.x, (1 - s1) * from_p.y + s1 * to_p.y};
    // How far the sample belongs to a spiral: the blend's share of spiral layouts times the
    // gathering. From Straight to Spiral with s1 = 0.5 and s2 = 0.8 it is 0.4.
    const float g =
        s2 * ((from == Mode::Spiral ? 1 - s1 : 0.0f) + (to == Mode::Spiral ? s1 : 0.0f));
    float e;
    if (clip) {
      e = std::min({p.x - bounds[0], bounds[2] - p.x, p.y - bounds[1], bounds[3] - p.y});
    } else {
      e = (half_length + fade) - std::fabs((p.x - origin.x) * axis.x + (p.y - origin.y) * axis.y);
    }
    const float edge = smoothstep(base::clamp(e / fade, 0.0f, 1.0f));
    // Gathering lifts the edge fade, so a ribbon on its arm shows even where its straight line
    // lies beyond the band.
    const float kept = edge + (1 - edge) * g;
    const float w =
        (r.width * 0.5f) * shape::swell(t) *
        std::fmax(0.0f, 1 + flicker * std::sin(kTau * (1.4f * t - turns.flicker) + r.phases[1])) *
        (1 - 0.55f * g * t) * kept;
    out.push_back({placed.x, placed.y, w});
  }
}

std::uint32_t sample_count(float length, float spacing) noexcept {
  const float segments =
      std::fmin(std::fmax(std::ceil(length / spacing), 6.0f), static_cast<float>(kMaxSegments));
  return static_cast<std::uint32_t>(segments) + 1;
}

float reach(Point size, Point point) noexcept {
  // Starting at 1 keeps the result usable as a divisor, even for an empty canvas.
  float best = 1;
  for (const Point corner : {Point{0, 0}, Point{size.x, 0}, Point{0, size.y}, size}) {
    best = std::fmax(best, norm({corner.x - point.x, corner.y - point.y}));
  }
  return best;
}

bool visible(std::span<const Sample> samples, Point size) noexcept {
  bool seen = false;
  for (const Sample& s : samples) {
    // The scan goes on after a visible sample because a later coordinate that is not finite must
    // still reject the whole ribbon.
    if (!std::isfinite(s[0]) || !std::isfinite(s[1])) return false;
    const float r = s[2];
    if (r > 0.01f && -r < s[0] && s[0] < size.x + r && -r < s[1] && s[1] < size.y + r) {
      seen = true;
    }
  }
  return seen;
}

}  // namespace wispweave::field
