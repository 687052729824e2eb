// Straight light figures: a soft flickering beam that tapers from its start
// to a point at its end, a jagged bolt that changes shape `rate` times a
// second, and fans of short rays that shoot out from a centre and fade. The
// generators compute plain 2D points; `draw::Batch::beam`, `pillar`, `bolt`
// and `rays` place them in the batch's `Light` layers.
//
//   std::vector<Point> out;
//   rays::beam({0, 0}, {0, 300}, 40, seed, time, out);   // 24 outline points
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "wispweave/point.hpp"

namespace wispweave::rays {

// One ray as a straight kite-shaped segment.
struct Ray {
  Point from;       // start point
  Point to;         // end point
  float width = 0;  // full width at the widest place (3/4 of the way out)
  float alpha = 0;  // brightness, 0..1

  // The kite: from, the left shoulder, to, the right shoulder.
  [[nodiscard]] std::array<Point, 4> outline() const noexcept;
};

// Ray `index` of a fan of `count` (0 counts as 1) in unit coordinates, at
// age / life of its flight; none unless 0 <= age / life < 1.
[[nodiscard]] std::optional<Ray> ray(std::uint32_t seed, std::uint32_t index, std::uint32_t count,
                                     float age, float life) noexcept;

// The beam's half width at the fraction t of its length: full at the start,
// 0 from t = 1 on, with a ripple running along it.
[[nodiscard]] float beam_half(float t, float width, std::uint32_t seed, float time) noexcept;
// The beam's brightness level, within [0.75, 1).
[[nodiscard]] float beam_flicker(std::uint32_t seed, float time) noexcept;
// The beam's outline (24 points) into `out`.
void beam(Point from, Point to, float width, std::uint32_t seed, float time,
          std::vector<Point>& out);
// The bolt's centre line from `from` to `to` (33 points) into `out`: one
// shape per interval of 1 / rate seconds, midpoints displaced by up to `jag`
// of the segment length in five halving passes.
void bolt(std::uint32_t seed, float time, float rate, Point from, Point to, float jag,
          std::vector<Point>& out);

// The bolt's half width at t: thickest in the middle, at least 0.3 of
// half_width at the ends.
[[nodiscard]] float bolt_half(float t, float half_width) noexcept;
// The bolt's level: 1 when its shape changes, falling to 0.4 before the next.
[[nodiscard]] float bolt_level(float time, float rate) noexcept;

}  // namespace wispweave::rays
