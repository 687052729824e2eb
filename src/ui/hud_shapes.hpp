// Small helpers shared by the overlay's drawing files.
#pragma once

#include <cmath>
#include <numbers>

#include "ui/theme.hpp"

namespace ui::hud {

// The flare's white, for the Brighter Flare lantern and the crosshair.
inline constexpr theme::Glow kFlareWhite{255, 250, 220};

// One of four angles a quarter turn apart: a, a + π/2, a + π, a + 3π/2.
[[nodiscard]] inline float quarter_angle(float a, int k) noexcept {
  constexpr float kHalfPi = std::numbers::pi_v<float> / 2;
  constexpr float kOffsets[] = {0, kHalfPi, std::numbers::pi_v<float>, 3 * kHalfPi};
  return k == 0 ? a : a + kOffsets[k];
}

// The point r from the centre in the direction (cos a, sin a).
[[nodiscard]] inline vellumine::Position along(vellumine::Position centre, float a,
                                               float r) noexcept {
  return {centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
}

}  // namespace ui::hud
