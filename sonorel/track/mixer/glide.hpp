// Smoothing of shared mix values on the audio thread: the glide every gain
// follows its target with, duck requests and the linear ramp that follows
// them, and the pan glide with its pan law.
//
//   auto gain = Glide::make(shared->master_volume());
//   out *= gain.advance(shared->master_volume());   // audio thread, every frame
//
//   shared_duck.request(0.2f, 0.5f);   // game thread
//   ramp.advance(shared_duck);         // audio thread, once per frame
//   out *= ramp.current;
//
// Threading: a Duck is written by the game thread and read by the audio
// thread; Glide, DuckRamp and PanGlide belong to the audio thread alone.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

#include "sonorel/track/mixer/cell.hpp"

namespace sonorel::track::mixer::glide {

// Frames a glide takes to cover what is left to a new target: 4,096 (93 ms),
// twice the block an output device pulls at 44.1 or 48 kHz.
inline constexpr std::uint32_t kGlideFrames = 4'096;

// A value that follows a target its caller sets at any time and as often as
// it likes, linearly: each new target starts a line from where the value is
// to the target over kGlideFrames frames, one point a frame, ending exactly
// on it. Retargeted before it arrives, the glide starts a new line from
// where it is. The rule it keeps: no frame moves the value by more than the
// steepest of the target's changes, each taken over the frames since the
// change before, or over kGlideFrames when they are further apart or it is
// the first (and by an f32 ulp of the value, where that is more). A fade set
// once per block of up to kGlideFrames frames thus plays as its own line,
// with nothing at the block boundaries, and lags it by at most kGlideFrames
// frames.
struct Glide {
  static constexpr float kFrames = static_cast<float>(kGlideFrames);

  float current = 0.0f;   // value now
  float target = 0.0f;    // value the glide ends on
  float from = 0.0f;      // value the latest line set out from
  float step = 0.0f;      // (target - from) / kGlideFrames: the line's change per frame
  float frames = kFrames; // frames along the line (a whole count), kGlideFrames at its end

  // At rest on `value` (NaN counts as 0).
  [[nodiscard]] static Glide make(float value) {
    const float start = std::isnan(value) ? 0.0f : value;
    return Glide{start, start, start, 0.0f, kFrames};
  }
  // One frame toward `requested` (a NaN request keeps the target); returns
  // the value. Inline: it runs for every gain of every layer every frame.
  float advance(float requested);
};

// Why the rule holds: let s be the steepest change and K kGlideFrames. Right
// after a change the distance left is at most s x K (true at rest). Over
// the n frames to the next change it shrinks by n x distance / K, down to
// at most s x (K - n) when n < K and to 0 otherwise; the change adds at most
// s x min(n, K). So the distance stays within s x K and each frame's step,
// a K-th of it, within s. The points are taken along the line, not summed
// step by step, so that a step under an ulp still moves the value in time
// and the line ends on its frame.
//
// The step is the distance over K exactly (K a power of two), so each point
// from + step x frames is the distance times frames / K rounded once: the
// points never go back, and the count, whole in f32 up to 2^24, needs no
// conversion.
inline float Glide::advance(float requested) {
  if (requested != target && !std::isnan(requested)) {
    target = requested;
    from = current;
    step = (target - from) * (1.0f / kFrames);
    // No line runs to, from or across an infinity: the value jumps there.
    frames = std::isfinite(step) ? 0.0f : kFrames - 1.0f;
  }
  if (frames < kFrames) {
    frames += 1.0f;
    current = frames == kFrames ? target : from + step * frames;
  }
  return current;
}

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

// A pan that follows its target with a Glide.
struct PanGlide {
  float left = 1.0f;   // left gain from the pan law
  float right = 1.0f;  // right gain from the pan law
  Glide pan;           // current pan, -1 (left) .. 1 (right)

  [[nodiscard]] static PanGlide make(float pan);
  // One frame toward `target`; returns the (left, right) gains. The sine and
  // cosine run only when the pan moved.
  std::pair<float, float> advance(float target);
};

}  // namespace sonorel::track::mixer::glide
