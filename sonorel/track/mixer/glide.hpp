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
// the first (and by an f32 ulp of the value, where that is more). A
// fade set once per block of up to kGlideFrames frames thus plays as its own
// line, with nothing at the block boundaries, and lags it by at most
// kGlideFrames frames.
struct Glide {
  float current = 0.0f;      // value now
  float target = 0.0f;       // value the glide ends on
  float from = 0.0f;         // value the latest line set out from
  std::uint32_t frames = kGlideFrames;  // frames along that line, kGlideFrames at its end

  // At rest on `value` (NaN counts as 0).
  [[nodiscard]] static Glide make(float value);
  // One frame toward `requested` (a NaN request keeps the target); returns
  // the value.
  float advance(float requested);
};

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
