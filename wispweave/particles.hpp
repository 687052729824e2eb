// Stateless particles: a burst (a flash and a spray of sparks played once
// over about a second), motes that hover and trace small figure-eights, and a
// looping fountain of sparks reborn with new directions. Every particle is a
// closed-form function of seed, index and time (or age), in unit
// coordinates; nothing is simulated or stored.
//
//   batch.burst({{x, y}, 60, 0, seed}, 24, age);   // age in seconds since the burst
#pragma once

#include <cstdint>

#include "wispweave/point.hpp"

namespace wispweave::particles {

// One spark at one moment.
struct Spark {
  Point offset;  // from the figure's centre, unit coordinates
  float t = 0;   // age as a fraction of its life; alive for 0 < t < 1
};

// One mote at one moment.
struct Mote {
  Point offset;         // from the figure's centre, unit coordinates
  float size = 0;       // radius, unit coordinates
  bool bright = false;  // drawn in the brighter layer
};

// 0 <= age < 1.17, the longest spark life of a burst.
[[nodiscard]] bool burst_alive(float age) noexcept;
// The burst's flash: clamp(1 - 4 age, 0, 1).
[[nodiscard]] float burst_flash(float age) noexcept;
// clamp(1 - t, 0, 1) and clamp(1 - 2 t, 0, 1).
[[nodiscard]] float spark_alpha(float t) noexcept;
[[nodiscard]] float spark_whiten(float t) noexcept;
// The spark size profile: grows from 0.33 to 1 by t = 0.15, shrinks to 0.58
// by 0.6 and to 0 at 1; 0 outside (0, 1) and for NaN.
[[nodiscard]] float spark_size(float t) noexcept;
// Where a spark thrown from the centre has flown after `age` seconds.
[[nodiscard]] Point spark_offset(std::uint32_t seed, std::uint32_t index, float age) noexcept;
// Spark `index` of a burst at `age`.
[[nodiscard]] Spark burst_spark(std::uint32_t seed, std::uint32_t index, float age) noexcept;
// Spark `index` of a looping fountain at `time`.
[[nodiscard]] Spark spark(std::uint32_t seed, std::uint32_t index, float time) noexcept;
// Mote `index`'s place at `time`: a figure-eight every 2 or 4 seconds.
[[nodiscard]] Point mote_offset(std::uint32_t seed, std::uint32_t index, float time) noexcept;
[[nodiscard]] Mote mote(std::uint32_t seed, std::uint32_t index, float time) noexcept;

}  // namespace wispweave::particles
