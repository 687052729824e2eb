/*
 * Computes wave shapes from a phase in radians: triangle, square and saw reduce it to a fraction
 * of a period first, the others use the sine directly.
 */
#include "sonorel/waveform.hpp"

#include <cmath>

namespace sonorel::waveform {

namespace {
constexpr float kTwoPi = 6.2831855f;

float frac(float phase) {
  const float periods = phase / kTwoPi;
  return periods - std::trunc(periods);
}
}  // namespace

float triangle(float phase) {
  // The pieces meet at 1 for u = 0.25 and at -1 for u = 0.75.
  const float u = frac(phase);
  if (u < 0.25f) return 4.0f * u;
  if (u < 0.75f) return 2.0f - 4.0f * u;
  return 4.0f * u - 4.0f;
}

float hard_square(float phase) { return frac(phase) < 0.5f ? 1.0f : -1.0f; }

float saw(float phase) { return 2.0f * frac(phase) - 1.0f; }

float soft_square(float phase) {
  const float s = std::sin(phase);
  return 1.5f * s / (1.0f + 2.0f * std::fabs(s));
}

float hill(float phase) { return 2.0f * std::fabs(std::sin(phase / 2.0f)) - 1.0f; }

}  // namespace sonorel::waveform
