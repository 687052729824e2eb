// Smoothing of shared mix values on the audio thread: duck requests and the
// linear ramp that follows them, and the pan glide with its pan law.
//
//   shared_duck.request(0.2f, 0.5f);   // game thread
//   ramp.advance(shared_duck);         // audio thread, once per frame
//   out *= ramp.current;
//
// Threading: a Duck is written by the game thread and read by the audio
// thread; DuckRamp and PanGlide belong to the audio thread alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "sonorel/track/mixer/cell.hpp"

namespace sonorel::track::mixer::glide {

// The latest duck request of one layer. A new request is recognised by a
// changed counter; the counter's increment publishes level and seconds.
struct Duck {
  F32Cell level{1.0f};    // target duck gain, not clamped
  F32Cell seconds{0.0f};  // ramp time, not clamped
  std::atomic<std::uint32_t> counter{0};  // read-modify-write seq_cst, read acquire

  // Stores level and seconds, then raises the counter.
  void request(float new_level, float new_seconds);
};

// The mixer's side of one duck: a linear ramp toward the latest request.
struct DuckRamp {
  float current = 1.0f;    // gain now
  float target = 1.0f;     // gain the ramp stops at, >= 0
  float step = 0.0f;       // gain change per frame, >= 0; 0 jumps
  std::uint32_t seen = 0;  // counter of the last request taken

  // One frame: takes a new request if there is one, then moves `current`
  // by one step toward the target, stopping exactly on it.
  void advance(const Duck& duck);
};

// Left and right gains of a pan in -1..1 (clamped; NaN stays NaN): equal
// power, normalised to 1.0 on both sides at the centre.
[[nodiscard]] std::pair<float, float> pan_gains(float pan);

// A pan that glides toward its target with factor 0.005 per frame.
struct PanGlide {
  float left = 1.0f;   // left gain from the pan law
  float right = 1.0f;  // right gain from the pan law
  float pan = 0.0f;    // current pan, -1 (left) .. 1 (right)

  [[nodiscard]] static PanGlide make(float pan);
  // One frame toward `target`; returns the (left, right) gains. The sine and
  // cosine run only when the pan moved.
  std::pair<float, float> advance(float target);
};

}  // namespace sonorel::track::mixer::glide
