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
#include <cstdint>

#include "base/number.hpp"
#include "wispweave/point.hpp"

namespace wispweave::motion {

// The half width of a light trail: width x 0.5 x clamp(t, 0, 1)^0.6, zero at
// the tail (t = 0) and width / 2 at the head.
[[nodiscard]] inline float trail_half(float t, float width) noexcept {
  return width * 0.5f * std::pow(base::clamp(t, 0.0f, 1.0f), 0.6f);
}

// One spiral arm of 24 points from radius `inner` (angle of the arm's phase)
// out to radius 1 over `turns` turns; the arms of a swirl are spaced evenly
// (count 0 counts as 1) and rotate at `speed` turns per second.
void swirl(std::uint32_t index, std::uint32_t count, float time, float inner, float turns,
           float speed, std::array<Point, 24>& out) noexcept;

}  // namespace wispweave::motion
