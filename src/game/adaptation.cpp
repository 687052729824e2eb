/*
 * Raises one level in steps that shrink as it and its weighted rivals grow, and halves levels for
 * offspring.
 */
#include "game/adaptation.hpp"

#include <cmath>

namespace game::adaptation {
namespace {

// Resistance weights: row = the raised level, column = the other level.
constexpr float kResist[kAdaptationCount][kAdaptationCount] = {
    {0.0f, 0.6f, 0.2f, 0.2f, 0.2f},  // Armor
    {0.8f, 0.0f, 0.2f, 0.2f, 0.2f},  // Fins
    {0.0f, 0.4f, 0.0f, 0.2f, 0.2f},  // Spines
    {0.2f, 0.2f, 0.2f, 0.0f, 0.6f},  // Glow
    {0.2f, 0.2f, 0.2f, 0.6f, 0.0f},  // Jaw
};

}  // namespace

void Adaptations::expose(Adaptation which, float amount) {
  auto w = static_cast<std::size_t>(which);
  if (w >= kAdaptationCount) return;
  float c = levels[w];
  float e = 0.0f;
  for (std::size_t i = 0; i < kAdaptationCount; ++i) {
    if (i == w) continue;
    e += kResist[w][i] * levels[i];
  }
  // The Armor row sums to 1.2; without the cap, 1 - e could turn negative and reverse the step.
  e = std::fmin(e, 1.0f);
  // Fins at 0.5, the others 0, amount 0.5: 0.5 * (0.5 * 1) + 0.5 = 0.75.
  float next = amount * ((1.0f - c) * (1.0f - e)) + c;
  levels[w] = std::fmin(std::fmax(next, 0.0f), 1.0f);
}

Adaptations Adaptations::inherited() const {
  Adaptations child;
  for (std::size_t i = 0; i < kAdaptationCount; ++i) child.levels[i] = levels[i] * 0.5f;
  return child;
}

}  // namespace game::adaptation
