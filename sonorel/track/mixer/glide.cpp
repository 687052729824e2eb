/*
 * Turns duck requests, handed over through a counter, into a per-frame linear gain ramp, and pan
 * positions into left and right gains cached until the pan moves.
 */
#include "sonorel/track/mixer/glide.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "base/number.hpp"

namespace sonorel::track::mixer::glide {

namespace {
constexpr float kFramesPerSecond = 44'100.0f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kHalfSqrt2 = 0.70710677f;
}  // namespace

void Duck::request(float new_level, float new_seconds) {
  level.store(new_level);
  seconds.store(new_seconds);
  counter.fetch_add(1);  // seq_cst: publishes the two stores above
}

void DuckRamp::advance(const Duck& duck) {
  // Acquire pairs with the increment in request, so the relaxed loads below see that request's
  // values or newer ones.
  const std::uint32_t counter = duck.counter.load(std::memory_order_acquire);
  if (counter != seen) {
    seen = counter;
    // fmax: a NaN level or time counts as 0.
    target = std::fmax(duck.level.load(), 0.0f);
    const float frames = std::fmax(duck.seconds.load(), 0.0f) * kFramesPerSecond;
    // From 1.0 to 0.2 over 0.5 s is 0.8 / 22,050 per frame; under one frame the step is 0, which
    // jumps.
    step = frames >= 1.0f ? std::fabs(target - current) / frames : 0.0f;
  }
  if (step <= 0.0f) {
    current = target;
  } else if (current < target) {
    current = std::min(current + step, target);
  } else {
    current = std::max(current - step, target);
  }
}

std::pair<float, float> pan_gains(float pan) {
  const float angle = (base::clamp(pan, -1.0f, 1.0f) + 1.0f) * kQuarterPi;
  return {std::cos(angle) / kHalfSqrt2, std::sin(angle) / kHalfSqrt2};
}

PanGlide PanGlide::make(float pan) {
  const Glide glide = Glide::make(pan);
  // Uses the glide's value, not the argument, so a NaN pan starts centred.
  const auto [left, right] = pan_gains(glide.current);
  return PanGlide{left, right, glide};
}

std::pair<float, float> PanGlide::advance(float target) {
  const float before = pan.current;
  if (pan.advance(target) != before) std::tie(left, right) = pan_gains(pan.current);
  return {left, right};
}

}  // namespace sonorel::track::mixer::glide
