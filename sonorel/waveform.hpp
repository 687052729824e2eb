// The basic periodic shapes of the sound engine: pure functions of a phase
// angle in radians with a period of 2 pi, within -1..1 for angles >= 0.
//
//   sonorel::waveform::saw(0.0f)   // -1
//
// frac = a / 2pi - trunc(a / 2pi) is negative for negative angles, and the
// shapes built on it follow it there (saw(-pi/2) is -1.5).
#pragma once

namespace sonorel::waveform {

// 4 frac below a quarter period, 2 - 4 frac below three quarters, else 4 frac - 4.
[[nodiscard]] float triangle(float phase);
// +1 while frac < 0.5, else -1.
[[nodiscard]] float hard_square(float phase);
// 2 frac - 1, a rising ramp.
[[nodiscard]] float saw(float phase);
// 1.5 sin a / (1 + 2 |sin a|), peaks +-0.5.
[[nodiscard]] float soft_square(float phase);
// 2 |sin(a / 2)| - 1: troughs of -1 at multiples of 2 pi, crests of 1 between.
[[nodiscard]] float hill(float phase);

}  // namespace sonorel::waveform
