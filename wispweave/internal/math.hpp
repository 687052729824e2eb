// Small f32 helpers shared by the figure modules.
#pragma once

#include <cmath>
#include <numbers>

namespace wispweave::internal {

inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kTau = 2 * kPi;

// a + (b - a) u, the difference taken in f32 (lerp(0.6, 1, u) multiplies by
// 0.39999998).
[[nodiscard]] inline float lerp(float a, float b, float u) noexcept { return a + (b - a) * u; }

// fma(b - a, u, a): the noise functions' lerp, rounded once.
[[nodiscard]] inline float fused_lerp(float a, float b, float u) noexcept {
  return std::fma(b - a, u, a);
}

// The length of (dx, dy): the f32 root of the summed squares, or the f64
// length when that sum overflows or is not finite.
[[nodiscard]] inline float guarded_length(float dx, float dy) noexcept {
  const float sum = dx * dx + dy * dy;
  if (std::isfinite(sum)) return std::sqrt(sum);
  return static_cast<float>(std::sqrt(double{dx} * dx + double{dy} * dy));
}

// The fraction of x toward minus infinity: fmod by 1, plus 1 when negative.
[[nodiscard]] inline float frac(float x) noexcept {
  const float f = std::fmod(x, 1.0f);
  return f < 0 ? f + 1 : f;
}

}  // namespace wispweave::internal
