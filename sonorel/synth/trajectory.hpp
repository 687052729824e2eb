// The per-sample readings shared by voices and sample players: a point
// trajectory at a time (from the start, or through a cursor that carries on
// from the previous reading), a wavetable at a phase, an oscillator phase
// kept in one period, and seconds as sample counts.
//
//   trajectory_at({{0, 440, linear}, {1, 880, linear}}, 0.5f)   // 660
//   TrajectoryCursor cursor;
//   cursor.at(points, t)                                          // the same value
//   table_sample(sine_table, kTwoPi / 4)                          // 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sonorel/song/curve.hpp"

namespace sonorel::synth {

inline constexpr float kTwoPi = 6.2831855f;

// The value of a point list at t: 0 for no points, the only y for one, the
// first y up to the first x, the last y beyond the last x, and between two
// points y0 + (y1 - y0) * shape(f), the fraction f shaped by the earlier
// point's curve (1 when the span is not positive). Allocates nothing.
[[nodiscard]] float trajectory_at(std::span<const song::WavePoint> points, float t);

// trajectory_at for readings whose t never decreases, as a note's time does:
// the search for the segment starts where the previous reading found it, so
// a long list costs one step per point over the whole note instead of a scan
// per reading. The values are trajectory_at's exactly; a smaller t than the
// previous one starts the search over.
class TrajectoryCursor {
 public:
  [[nodiscard]] float at(std::span<const song::WavePoint> points, float t);

 private:
  std::size_t next_ = 1;  // every point before it lies at or before last_
  float last_ = 0;
};

// An oscillator phase in radians advanced by a step and brought back into
// one period [0, kTwoPi) of the tables; kept in f64 so that the rounding of
// each step does not add up into a pitch error, however long the note.
[[nodiscard]] double advance_phase(double phase, double step);

// One period of a table read at a phase in radians (any value; it wraps),
// interpolated linearly between neighbours, the last entry towards the
// first. An empty table gives 0.
[[nodiscard]] float table_sample(std::span<const float> table, float phase);

// seconds * 44,100 in f32, cut toward zero; negative and NaN give 0, too
// large the largest count.
[[nodiscard]] std::uint64_t seconds_to_samples(float seconds);

}  // namespace sonorel::synth
