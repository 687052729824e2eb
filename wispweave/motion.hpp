// Figures made of motion: the width profile of a light trail, spiral arms
// that turn (swirl), wind lines waving along a path, and items that orbit,
// spiral or hover around a centre. The generators work in unit coordinates
// (a figure of radius about 1 around (0, 0)); the batch methods of
// `draw::Batch` place them with a spot.
//
//   std::array<Point, 24> arm;
//   motion::swirl(0, 3, time, 0.12f, 1.1f, 0.5f, arm);
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/number.hpp"
#include "wispweave/point.hpp"

namespace wispweave::motion {

// The half width of a light trail: width x 0.5 x clamp(t, 0, 1)^0.6, zero at
// the tail (t = 0) and width / 2 at the head.
[[nodiscard]] inline float trail_half(float t, float width) noexcept {
  return width * 0.5f * std::pow(base::clamp(t, 0.0f, 1.0f), 0.6f);
}

// One item of an orbit, spiral or scatter, in unit coordinates.
struct Placement {
  Point pos;        // centre of the item
  float size = 0;   // radius of its mark
  float angle = 0;  // rotation of its mark, radians
  float alpha = 0;  // brightness
};

// Index k of the at most 64 samples taken of n points: all of them up to 64,
// else the 64 indices floor((31 + k (n - 1)) / 63), first and last kept.
[[nodiscard]] constexpr std::size_t sample_index(std::size_t k, std::size_t n) noexcept {
  return n <= 64 ? k : (31 + k * (n - 1)) / 63;
}
[[nodiscard]] constexpr std::size_t sample_count(std::size_t n) noexcept {
  return n <= 64 ? n : 64;
}

// One wind line along the points (at most 64 samples of them), swung to
// the side by sin(2 pi waves t + phase) x amplitude under an envelope that
// keeps both ends in place; into `out`, emptied first.
void wind(std::span<const Point> points, float amplitude, float waves, float phase,
          std::vector<Point>& out);

// Item `index` of `count` circling the centre at `speed` turns per second,
// its distance breathing by up to 6 percent.
[[nodiscard]] Placement orbit(std::uint32_t seed, std::uint32_t index, std::uint32_t count,
                              float time, float speed) noexcept;

// One spiral arm of 24 points from radius `inner` (angle of the arm's phase)
// out to radius 1 over `turns` turns; the arms of a swirl are spaced evenly
// (count 0 counts as 1) and rotate at `speed` turns per second.
void swirl(std::uint32_t index, std::uint32_t count, float time, float inner, float turns,
           float speed, std::array<Point, 24>& out) noexcept;

// Item `index` of `count` travelling out from the centre to radius 1 (or in,
// when inward) once per period, turning `turns` times and fading in and out.
[[nodiscard]] Placement spiral(std::uint32_t seed, std::uint32_t index, std::uint32_t count,
                               float time, float period, float turns, bool inward) noexcept;

// Item `index` hovering at its own place in the unit disc, spinning and
// twinkling.
[[nodiscard]] Placement scatter(std::uint32_t seed, std::uint32_t index, float time) noexcept;

}  // namespace wispweave::motion
