/*
 * Computes a fish's derived numbers on demand from its size, adaptations and node bits, storing no
 * results. Node bits either scale a result or cancel a penalty, and scaling bits stack by
 * multiplication. The top mote tier repeats the leviathan-grade test, so change both together.
 */
#include "game/fish.hpp"

#include <cmath>

#include "base/number.hpp"

namespace game::fish {

std::optional<std::uint32_t> Fish::mote_value() const {
  const float jaw = adaptations.jaw();
  float base = 0;
  if (jaw > 0.9f && size >= 11.0f) {
    base = 1500;
  } else if (jaw > 0.5f) {
    // The negated comparison also turns away a NaN size.
    if (!(size >= 2.0f)) return std::nullopt;
    base = 150;
  } else if (size >= 11.0f) {
    base = 80;
  } else if (size >= 5.0f) {
    base = 35;
  } else if (size >= 2.0f) {
    base = 15;
  } else {
    return std::nullopt;
  }
  const std::uint32_t set = nodes();
  float m = 1.0f;
  if (set & form_bit(Form::LanternFish)) m *= 1.5f;
  if (set & form_bit(Form::Angler)) m *= 1.5f;
  // With base 35, glow 0.5 and both bits set, this gives 35 * 1.6 * 2.25 = 126.
  const float value = base * (1.0f + 1.2f * adaptations.glow()) * m;
  return base::saturating_cast<std::uint32_t>(std::round(value));
}

float Fish::hunger_rate() const {
  const std::uint32_t set = nodes();
  float f = (set & form_bit(Form::Glider)) ? 1.0f : 1.0f + 0.3f * adaptations.fins();
  f = f * (adaptations.jaw() > 0.5f ? 1.0f / 45.0f : 1.0f / 30.0f);
  float g = (set & form_bit(Form::Glimmer)) ? 0.9f : 1.0f;
  if (set & form_bit(Form::Angler)) g = g * 0.8f;
  return g * f;
}

float Fish::max_speed() const {
  const std::uint32_t set = nodes();
  const float s = 70.0f + 90.0f * adaptations.fins();
  // Ram cancels the armor slowdown, which otherwise reaches 25% at armor 1.
  const float a = (set & form_bit(Form::Ram)) ? 1.0f : 1.0f - 0.25f * adaptations.armor();
  float k = (set & form_bit(Form::Dart)) ? 1.1f : 1.0f;
  if (set & form_bit(Form::Lancer)) k = k * 1.15f;
  return s * a * k;
}

float Fish::damage_factor() const {
  const std::uint32_t set = nodes();
  float k = (set & form_bit(Form::Ironscale)) ? 0.85f : 1.0f;
  if (set & form_bit(Form::UrchinFish)) k = k * 0.8f;
  return (1.0f - 0.7f * adaptations.armor()) * k;
}

bool Fish::is_leviathan_grade() const { return adaptations.jaw() > 0.9f && size >= 11.0f; }

bool Fish::is_prey_for(const Fish& hunter) const {
  if (id == hunter.id || !alive) return false;
  if (hunter.is_leviathan_grade()) {
    // Fish with jaw 0.5 or less are ignored whatever their size, and leviathan-grade fish never
    // hunt each other.
    return adaptations.jaw() > 0.5f && !is_leviathan_grade() && !is(Form::Lancer);
  }
  if (hunter.adaptations.jaw() > 0.5f) {
    return !(adaptations.jaw() > 0.5f) && size < 2.0f;
  }
  return false;
}

float Fish::reach() const {
  // Size stops counting above 16, so at jaw 0 reach peaks at 39.4.
  return 6.0f * adaptations.jaw() + (1.9f * std::fmin(size, 16.0f) + 9.0f);
}

}  // namespace game::fish
