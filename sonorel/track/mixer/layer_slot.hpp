// The master mix's running state of one mixer layer: it follows the shared
// targets smoothly once per output frame (duck ramp, volume and pan glides,
// an optional one-pole lowpass with its smoothed coefficient) and
// accumulates the layer's meter.
//
//   auto slot = LayerSlot::make(*shared, i);
//   const auto s = slot.advance(*shared, i, left, right);   // every frame
//   out_left += s.left * s.gain * s.left_gain;
//
// Threading: a LayerSlot belongs to the audio thread alone; it only reads
// the shared mix.
#pragma once

#include <cstddef>

#include "sonorel/track/mixer/glide.hpp"
#include "sonorel/track/mixer/meter.hpp"
#include "sonorel/track/mixer/shared.hpp"

namespace sonorel::track::mixer::master_mix {

// One frame as the slot hands it to the mix: left out = left x gain x
// left_gain, right out = right x gain x right_gain.
struct SlotFrame {
  float left = 0.0f;        // the layer's frame, lowpassed when it has a filter
  float right = 0.0f;
  float gain = 1.0f;        // duck gain x smoothed volume
  float left_gain = 1.0f;   // pan law
  float right_gain = 1.0f;
};

struct LayerSlot {
  bool has_filter = false;         // fixed when the slot is made
  float filter_state[2] = {0, 0};  // last left and right lowpass outputs
  float filter_coefficient = 0.0f; // smoothed one-pole coefficient, 0..1
  glide::Glide volume{1.0f, 1.0f, 0.0f};  // the layer's gain, gliding
  glide::DuckRamp duck;
  glide::PanGlide pan;
  meter::Accumulator meter;

  // The slot of mixer layer i from the shared values now: their volume and
  // pan, a filter when the stored cutoff is above 0.
  [[nodiscard]] static LayerSlot make(const shared::SharedMix& mix, std::size_t i);

  // One frame: duck, volume glide, pan glide, lowpass, in that order.
  [[nodiscard]] SlotFrame advance(const shared::SharedMix& mix, std::size_t i, float left,
                                  float right);
};

// The one-pole lowpass coefficient of a cutoff: 1 - exp(hz x -2 pi / 44,100).
[[nodiscard]] float lowpass_coefficient(float hz);

}  // namespace sonorel::track::mixer::master_mix
