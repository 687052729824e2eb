#include "audio/limiter.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace murkmere::audio::limiter {
namespace {

// By slot value. A maximum wait of 0 plays only a free slot; a positive one
// queues a burst one spacing apart for as long as that stays within it.
constexpr std::array<SlotRule, kSlotCount> kRules = {{
    {0.5, 0.06},  // 0 mote chime
    {0.0, 0.07},  // 1 pellet dropped
    {0.0, 0.09},  // 2 eating
    {0.1, 0.1},   // 3 prey eaten
    {0.0, 0.12},  // 4 hurt
    {0.3, 0.15},  // 5 fish born
    {0.4, 0.6},   // 6 triumph
    {0.6, 0.4},   // 7 fish died
    {0.0, 0.8},   // 8 growl
    {0.0, 0.07},  // 9 shadow burned
    {0.0, 0.08},  // 10 flare missed
    {0.0, 0.2},   // 11 drift
    {0.0, 0.15},  // 12 shadow destroyed
    {0.0, 0.2},   // 13 spirit acted
    {0.1, 0.03},  // 14 UI
}};

// A wait this much over a slot's maximum still counts as within it. The
// maximum waits of slots 3 and 5 are whole multiples of their spacings, so a
// queued list lands exactly on the maximum; whether start - now then comes
// out a hair above it depends only on how the clock's value rounds. 1 us is
// a twentieth of a sample.
constexpr double kWaitTolerance = 1e-6;

constexpr double kLadderGap = 1.0;  // seconds between climbs that still rise

}  // namespace

SlotRule slot_rule(CueSlot slot) {
  assert(static_cast<std::size_t>(slot) < kSlotCount);
  return kRules[static_cast<std::size_t>(slot)];
}

std::optional<double> Limiter::admit(CueSlot slot, double now) {
  const std::size_t index = static_cast<std::size_t>(slot);
  const SlotRule rule = slot_rule(slot);
  // fmax ignores a NaN clock: the slot's own time stands.
  const double start = std::fmax(next_free_[index], now);
  const double wait = start - now;
  if (wait > rule.max_wait + kWaitTolerance) return std::nullopt;
  next_free_[index] = start + rule.spacing;
  return wait;
}

float ChimeLadder::climb(double now) {
  if (last_ && now - *last_ <= kLadderGap) {
    step_ = std::min(step_ + 1, kChimeLadder.size() - 1);
  } else {
    step_ = 0;
  }
  last_ = now;
  return kChimeLadder[step_];
}

}  // namespace murkmere::audio::limiter
