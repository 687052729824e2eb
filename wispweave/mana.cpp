/*
 * Turns a seed into layers of moving streaks and draws them either as smooth filled outlines in 2D
 * paths or as short segment pieces on a plane. Both routes rebuild each streak from seed, layer
 * and index, so nothing is kept between frames and equal inputs give equal streaks. The centre
 * line is computed first, with stir adding loops and spiral pulling the points onto a spiral, and
 * the widths are then taken at the same fractions along it. The first streaks of a layer, up to
 * its pulse count, also carry a pulse that reads the finished centre line.
 */
#include "wispweave/mana.hpp"

#include <cmath>
#include <vector>

#include "base/number.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/internal/math.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/ribbon.hpp"
#include "wispweave/shape.hpp"
#include "wispweave/space.hpp"

namespace wispweave::mana {

namespace {
using internal::kPi;
using internal::kTau;

float fraction_of(std::size_t j) noexcept {
  return static_cast<float>(j) / static_cast<float>(kPoints - 1);
}
}  // namespace

Mana Mana::spiralled(float x) noexcept { return {0, base::clamp(x, 0.0f, 1.0f)}; }

Streak Streak::make(std::uint32_t seed, std::uint32_t layer, const Layer& row,
                    std::uint32_t index) noexcept {
  noise::Stream s = noise::Stream::keyed(seed, index, (layer + 1) * 0xC2B2AE35u);
  std::array<float, 21> u{};
  // All draws are made up front in a fixed order, and u[0] stays unused. Inserting a draw in the
  // middle would change the look of existing seeds.
  for (std::size_t k = 1; k <= 20; ++k) u[k] = s.unit();
  Streak st{};
  // Each streak gets its own slot across -0.7 to 0.7 and is jittered within the slot's middle 70
  // percent, so lanes do not meet. With 7 streaks a slot is 0.2 wide: index 0 lands between -0.67
  // and -0.53, and index 1 starts at -0.47.
  st.lane =
      (0.15f + 0.7f * u[1] + static_cast<float>(index)) * 1.4f / static_cast<float>(row.streaks) -
      0.7f;
  st.phase = u[2];
  st.length = row.length.at(u[3]);
  st.speed = row.speed.at(u[4]);
  st.wave_phase = kTau * u[5];
  st.twist_phase = kTau * u[6];
  st.wavelength = 0.28f + 0.38f * u[7];
  st.wave = row.wave.at(u[8]);
  st.width = row.width.at(u[9]);
  st.loops = 3.5f + 3 * u[10];
  st.loop_radius = row.loop_radius.at(u[11]);
  const float spin = 1.4f + 1.2f * u[13];
  st.spin = u[12] < 0.5f ? -spin : spin;
  st.spiral_phase =
      row.spiral_phase + static_cast<float>(index % 3) * kTau / 3 + (0.44f * u[14] - 0.22f);
  st.spiral_radius = row.spiral_radius.at(u[15]);
  st.breath = 0.6f + 0.5f * u[16];
  st.tilt = -0.6f + 1.2f * u[17];
  const float sway = 0.023f + 0.063f * u[19];
  st.sway = u[18] < 0.5f ? -sway : sway;
  st.sway_rate = 1 + 1.6f * u[20];
  st.weight = row.weight;
  return st;
}

// Eases the spiral in with a smoothstep that starts later for outer lanes. At spiral 0.5 the
// middle lane has q = 0.7 and weight 0.784, while a lane at 0.7 has q = 0.3 and 0.216, each before
// the layer's factor.
float Streak::shaped_weight(float spiral) const noexcept {
  const float q =
      base::clamp(1.4f * spiral - 0.4f * std::fmin(std::fabs(lane) / 0.7f, 1.0f), 0.0f, 1.0f);
  return (3 - 2 * q) * q * q * weight;
}

float Streak::half_width(float t, float time, Mana mana) const noexcept {
  const float p = shaped_weight(mana.spiral);
  return width * 0.5f * shape::swell(t) *
         (1 + 0.35f * std::sin(8.796459f * t - 1.9f * time + wave_phase)) * (1 - 0.55f * t * p);
}

float Streak::pulse_position(std::uint32_t index, float time) const noexcept {
  const float x = wave_phase / kTau + (0.3f + 0.1f * static_cast<float>(index % 3)) * time;
  return x - std::trunc(x);
}

std::array<Point, kPoints> Streak::centre(float time, Mana mana) const noexcept {
  const float cycle = length + 2;
  // Over one cycle the streak moves from just left of -1 to just right of 1. With length 0.5 it
  // covers -1.5 to -1 at the start and 1 to 1.5 at the end, so the wrap happens outside that
  // range. fmod keeps the sign of its input, hence the correction below.
  float head = std::fmod(speed * time + phase * cycle, cycle);
  if (head < 0) head += cycle;
  head = head - 1 - length;
  const float turn = tilt + 0.25f * std::sin(0.6f * time + wave_phase);
  const float rho0 = spiral_radius * (1 + 0.05f * std::sin(2.2f * breath * time + wave_phase));
  const float pull = shaped_weight(mana.spiral);
  const float cos_a = std::cos(turn), sin_a = std::sin(turn);
  std::array<Point, kPoints> out;
  for (std::size_t j = 0; j < kPoints; ++j) {
    const float t = fraction_of(j);
    const float a = head + length * t;
    const float c = lane +
                    wave * std::sin(kTau * length * t / wavelength - 1.3f * time + wave_phase) +
                    0.005f * std::sin(0.5f * time + twist_phase);
    Point p{a, c};
    const float e = mana.stir * std::exp(-(a * a + c * c) / 0.405f);
    // Skips the loop terms where stir has faded out. At stir 1 that is beyond a distance of about
    // 1.59 from the centre.
    if (e > 0.002f) {
      const float m = (t - 0.5f) * length;
      const float r =
          loop_radius * (0.45f + 0.55f * std::fabs(std::sin(4.3f * t + 0.7f * time + wave_phase)));
      const float phi =
          twist_phase + kTau * loops * t + spin * time + 1.5f * std::sin(2.7f * t + time);
      p.x = a + e * ((cos_a - 1) * m + 1.25f * r * std::cos(phi) +
                     0.047f * std::sin(2 * t + 3.8f * lane + 0.8f * time + wave_phase));
      p.y = c + e * (sin_a * m + r * std::sin(phi) +
                     0.06f * (0.4f + 0.6f * std::sin(kPi * t)) *
                         std::sin(5.8f * a + 1.1f * time + twist_phase) +
                     sway * std::sin(kPi * sway_rate * t + 0.9f * time + twist_phase));
    }
    if (pull > 0) {
      // The added 0.016 keeps the radius above zero at the tail, so the logarithm that winds the
      // spiral stays finite. A pull of 1 replaces the point by its target, and smaller values
      // blend.
      const float rho = rho0 * std::pow(std::fmax(1 - 0.82f * t, 0.0f), 0.9f) + 0.016f;
      const float psi = spiral_phase + 0.55f * time - 2.3f * std::log(2 * std::fmax(rho, 0.001f));
      const Point target{rho * std::cos(psi), 0.92f * rho * std::sin(psi)};
      p = {p.x + (target.x - p.x) * pull, p.y + (target.y - p.y) * pull};
    }
    out[j] = p;
  }
  return out;
}

}  // namespace wispweave::mana

namespace wispweave::draw {

void append_mana_layer(Path& body, Path& pulses, const Spot& spot, mana::Mana mana,
                       std::size_t layer) {
  if (layer >= mana::LAYERS.size()) return;
  const mana::Layer& row = mana::LAYERS[layer];
  const auto index = static_cast<std::uint32_t>(layer);
  for (std::uint32_t i = 0; i < row.streaks; ++i) {
    const mana::Streak s = mana::Streak::make(spot.seed, index, row, i);
    std::array<Point, mana::kPoints> points = s.centre(spot.time, mana);
    std::array<float, mana::kPoints> widths;
    for (std::size_t j = 0; j < mana::kPoints; ++j) {
      // Points and widths are scaled here, before the outline and the pulse ring are built,
      // because both read them in the path's units.
      points[j] = {spot.pos.x + spot.size * points[j].x, spot.pos.y + spot.size * points[j].y};
      widths[j] = s.half_width(mana::fraction_of(j), spot.time, mana) * spot.size;
    }
    std::array<Point, 2 * mana::kPoints> outline;
    const std::size_t n = ribbon::ring(points, widths, outline);
    append_smooth(body, std::span<const Point>(outline.data(), n));
    if (i < row.pulses) {
      std::array<Point, 2 * ribbon::kPulseSamples> ring;
      ribbon::pulse_ring(points, s.pulse_position(i, spot.time), s.width * spot.size, ring);
      append_smooth(pulses, ring);
    }
  }
}

}  // namespace wispweave::draw

namespace wispweave::space {

namespace {
float mid(float a, float b) noexcept { return static_cast<float>((double{a} + double{b}) * 0.5); }

// The edge fade of a segment whose midpoint lies at m.
float fade(Point m) noexcept {
  // Full strength up to a radius of 0.5775, then a linear drop to zero at 1.05.
  return std::fmin(1.0f, std::fmax(0.0f, (1.05f - std::hypot(m.x, m.y)) / 0.4725f));
}
}  // namespace

void mana_field(std::vector<Piece>& pieces, const Plane& plane, mana::Mana mana) {
  for (std::uint32_t layer = 0; layer < mana::LAYERS.size(); ++layer) {
    const mana::Layer& row = mana::LAYERS[layer];
    for (std::uint32_t i = 0; i < row.streaks; ++i) {
      const mana::Streak s = mana::Streak::make(plane.seed, layer, row, i);
      const std::array<Point, mana::kPoints> p = s.centre(plane.time, mana);
      const auto segment = [&](Point a, Point b, float h, float alpha_scale, float whiten,
                               Kind kind) {
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        // Written as negated comparisons so that NaN is rejected along with zero and negative
        // values.
        if (!(len > 0) || !(h > 0)) return;
        const float alpha = alpha_scale * fade({mid(a.x, b.x), mid(a.y, b.y)});
        if (!(alpha > 0)) return;
        pieces.push_back(internal::segment(plane, a, b, len, h, {alpha, whiten, kind}));
      };
      for (std::size_t j = 1; j < mana::kPoints; ++j) {
        const float h = mid(s.half_width(mana::fraction_of(j - 1), plane.time, mana),
                            s.half_width(mana::fraction_of(j), plane.time, mana));
        segment(p[j - 1], p[j], h, row.alpha, row.whiten, Kind::Body);
      }
      if (i >= row.pulses) continue;
      const float f = s.pulse_position(i, plane.time);
      // The pulse fades in and out at the two ends of the streak and peaks at f = 0.5. Clamping
      // the sine first matters, as pow of a negative number with exponent 1.5 is NaN.
      const float amp = std::pow(std::fmax(std::sin(wispweave::internal::kPi * f), 0.0f), 1.5f);
      std::array<Point, ribbon::kPulseSamples> q;
      std::array<float, ribbon::kPulseSamples> w;
      for (std::size_t k = 0; k < ribbon::kPulseSamples; ++k) {
        // Near an end several samples clamp to the same place. The zero-length segments between
        // them are dropped by the length check in segment.
        const float at = base::clamp(f - 0.09f + 0.0225f * static_cast<float>(k), 0.0f, 1.0f);
        q[k] = ribbon::point_along(p, at);
        w[k] = 1.2f * s.width * amp * ribbon::kPulseProfile[k];
      }
      for (std::size_t k = 0; k + 1 < ribbon::kPulseSamples; ++k) {
        segment(q[k], q[k + 1], mid(w[k], w[k + 1]), 0.95f, 0.5f, Kind::Pulse);
      }
    }
  }
}

}  // namespace wispweave::space
