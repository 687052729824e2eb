// Ribbons and streaks. A ribbon is a band laid along a polyline whose width
// swells from nothing at both ends, with a shimmer travelling along it and a
// short bright pulse looping along it every 1/0.7 seconds; the seed fixes the
// shimmer's phase and the pulse's offset. A streak is a plain band through
// samples that carry their own half widths. The building blocks below are
// public (the mana field reuses `ring` and `pulse_ring`); the front ends are
// `draw::append_ribbon`, `draw::Batch::ribbon`, `space::ribbon`,
// `draw::append_samples` and `draw::Batch::streak`.
//
// The 2D ribbon works in fixed buffers on the stack (64 points, 64 half
// widths, 128 body and 18 pulse outline points) and allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "wispweave/point.hpp"

namespace wispweave::ribbon {

inline constexpr std::size_t kMaxPoints = 64;
inline constexpr std::size_t kPulseSamples = 9;

// max(sin(pi k / 8), 0)^1.2 for k = 0..8: the pointed half-width profile of
// a pulse.
inline constexpr std::array<float, kPulseSamples> kPulseProfile = {
    0, 0.31579652f, 0.6597539f, 0.90936536f, 1, 0.90936536f, 0.6597539f, 0.31579652f, 0};

// A window over the samples of a band, as fractions 0..1 of it.
struct Pulse {
  float centre = 0;
  float half = 0;

  // 1.6 cos^2(c pi / 2) for c = |(index / max(count - 1, 1) - centre) / half| < 1, else 0.
  [[nodiscard]] float bell(std::uint64_t index, std::uint64_t count) const noexcept;
  // The index range [start, end) of the samples with weight, plus one
  // zero-weight margin on each side where there is one; none when no
  // sample has weight or the range would hold fewer than two samples.
  // Each end is found by halving, so any count costs at most about 128 weights.
  [[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> span(
      std::uint64_t count) const noexcept;
};

// A pulse's 9 sample positions (fractions of the polyline's index range) and
// their half widths.
struct PulseSamples {
  std::array<float, kPulseSamples> at;
  std::array<float, kPulseSamples> half_widths;
};

// The input index of reduced point i < 64 of n > 64: (31 + i (n - 1)) / 63.
[[nodiscard]] constexpr std::size_t resample_index(std::size_t i, std::size_t n) noexcept {
  return (31 + i * (n - 1)) / 63;
}
// Copies at most 64 points into `out`: all of them when there are no more,
// otherwise 64 spread evenly by `resample_index`. Returns the count.
std::size_t resample(std::span<const Point> points, std::span<Point, kMaxPoints> out) noexcept;
// The closed band outline of n = min(widths, points, out / 2) points, each
// moved by its half width along the normal of its neighbours' chord: forward
// on one side, back on the other. Returns 2n, or 0 (nothing written) when
// n < 2. Coincident neighbours give a zero normal.
std::size_t ring(std::span<const Point> points, std::span<const float> half_widths,
                 std::span<Point> out) noexcept;
// Calls sink(point_at(i, +1)) for i = 0..n-1, then sink(point_at(i, -1)) for
// i = n-1 down to 0.
template <class PointAt, class Sink>
void outline(std::size_t n, PointAt&& point_at, Sink&& sink) {
  for (std::size_t i = 0; i < n; ++i) sink(point_at(i, 1.0f));
  for (std::size_t i = n; i-- > 0;) sink(point_at(i, -1.0f));
}
// The pulse at `position` (fraction of the band): fading out near the ends.
[[nodiscard]] PulseSamples pulse_samples(float position, float width) noexcept;
// The point at fraction t of the index range (not the arc length), linear
// between neighbours; (0, 0) for no points.
[[nodiscard]] Point point_along(std::span<const Point> points, float t) noexcept;
// The 18-point pulse outline along the points; returns 18.
std::size_t pulse_ring(std::span<const Point> points, float position, float width,
                       std::span<Point, 2 * kPulseSamples> out) noexcept;
// Whether item `index` carries a pulse: chance > the top 16 bits of
// hash(seed, 0x5055, index) / 65536.
[[nodiscard]] bool pulse_chosen(std::uint64_t seed, std::uint32_t index, float chance) noexcept;

// The seeded shimmer phase (radians) and pulse offset of a ribbon.
struct Seeded {
  float phase = 0;
  float offset = 0;
};
[[nodiscard]] Seeded seeded(std::uint32_t seed) noexcept;
// The half width of point i of n >= 2: 0.5 width swell(t) (1 + 0.35 sin(2.8 pi t - 1.9 time +
// phase)).
[[nodiscard]] float half_width(std::size_t i, std::size_t n, float width, float time,
                               float phase) noexcept;
// The pulse position frac(0.7 time + offset), the fraction taken toward zero.
[[nodiscard]] float pulse_position(float time, float offset) noexcept;

}  // namespace wispweave::ribbon
