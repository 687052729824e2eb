#include "sonorel/track/mixer/layer_slot.hpp"

#include <cmath>

namespace sonorel::track::mixer::master_mix {

namespace {
// The cutoff's coefficient follows its target by this fraction a frame.
constexpr float kCoefficientGlide = 0.005f;
constexpr float kTwoPi = 6.2831855f;
}  // namespace

float lowpass_coefficient(float hz) { return 1.0f - std::exp(hz * -kTwoPi / 44'100.0f); }

LayerSlot LayerSlot::make(const shared::SharedMix& mix, std::size_t i) {
  LayerSlot slot;
  slot.volume = glide::Glide::make(mix.layer_volume(i));
  const float cutoff = mix.layer_cutoff(i);
  slot.has_filter = cutoff > 0.0f;
  if (slot.has_filter) slot.filter_coefficient = lowpass_coefficient(cutoff);
  slot.pan = glide::PanGlide::make(mix.layer_pan(i));
  return slot;
}

// Input: the layer's frame and the shared targets of layer i.
// State: the ramps, glides and filter memory of this slot.
// Output: the frame to mix with its layer gain and pan gains.
SlotFrame LayerSlot::advance(const shared::SharedMix& mix, std::size_t i, float left,
                             float right) {
  float duck_gain = 1.0f;
  if (const glide::Duck* request = mix.duck(i)) {
    duck.advance(*request);
    duck_gain = duck.current;
  }

  const float gain = volume.advance(mix.layer_volume(i));

  const auto [left_gain, right_gain] = pan.advance(mix.layer_pan(i));

  if (has_filter) {
    const float target =
        i < mix.layer_count() ? lowpass_coefficient(std::fmax(mix.layer_cutoff(i), 0.0f)) : 0.0f;
    filter_coefficient = filter_coefficient + (target - filter_coefficient) * kCoefficientGlide;
    filter_state[0] = filter_state[0] + filter_coefficient * (left - filter_state[0]);
    filter_state[1] = filter_state[1] + filter_coefficient * (right - filter_state[1]);
    left = filter_state[0];
    right = filter_state[1];
  }

  return SlotFrame{left, right, duck_gain * gain, left_gain, right_gain};
}

}  // namespace sonorel::track::mixer::master_mix
