// Level meters: the audio thread accumulates peak and energy per frame and
// publishes them into shared cells every block; the game thread reads them.
//
//   accumulator.add(left, right);                          // every frame
//   if (++frames == 1024) accumulator.publish(meter, 1024); // every block
//   const Levels levels = meter.load();                    // game thread
//
// Threading: a Meter is written by the audio thread and read by any thread;
// an Accumulator belongs to the audio thread alone.
#pragma once

#include <cstdint>

#include "sonorel/track/mixer/cell.hpp"

namespace sonorel::track::mixer::meter {

// Levels handed to callers.
struct Levels {
  float peak = 0.0f;  // largest absolute sample
  float rms = 0.0f;   // root mean square over both channels

  friend bool operator==(const Levels&, const Levels&) = default;
};

// Published levels; each cell is read and written on its own (relaxed), so a
// reader may see the peak of one block with the rms of another.
struct Meter {
  F32Cell peak;
  F32Cell rms;

  [[nodiscard]] Levels load() const { return {peak.load(), rms.load()}; }
};

struct Accumulator {
  float peak = 0.0f;  // largest absolute sample so far, NaN skipped
  float sum = 0.0f;   // sum of squares of both channels

  void add(float left, float right);
  // Writes the peak and the rms over `frames` frames into the meter and
  // starts again from 0. Over 0 frames the rms is 0.
  void publish(Meter& meter, std::uint32_t frames);
};

}  // namespace sonorel::track::mixer::meter
