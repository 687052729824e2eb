// Note envelopes: a note's pitch trajectory and volume curve, with their
// repeat counts, turned into the frequency trajectory (Hz) and the gain
// trajectory that a voice or a sample player follows. x of every point is a
// fraction (0..1) of the note.
//
//   frequency_envelope(note, Tuning::standard(), 440, 0)   // pitch 3: {(0, 523.25)}
#pragma once

#include <cstdint>
#include <vector>

#include "sonorel/song/curve.hpp"
#include "sonorel/song/note.hpp"
#include "sonorel/song/tuning.hpp"

namespace sonorel::track::player {

// count copies of the points one after the other squeezed into 0..1 (copy i
// maps x to x / count + i / count); count 0 or 1 gives a plain copy.
[[nodiscard]] std::vector<song::WavePoint> repeat_envelope(const std::vector<song::WavePoint>& points,
                                                          std::uint32_t count);
// The gain trajectory: each (repeated) volume point's y becomes
// note volume * y * gain; without points one point of gain * note volume.
[[nodiscard]] std::vector<song::WavePoint> volume_envelope(const song::note::Note& note, float gain);
// The frequency trajectory: each (repeated) pitch-curve point's y becomes
// root * ratio(note pitch + pitch offset + y); without points one point at
// the note's own pitch.
[[nodiscard]] std::vector<song::WavePoint> frequency_envelope(const song::note::Note& note,
                                                             const song::Tuning& tuning, float root,
                                                             float pitch_offset);

}  // namespace sonorel::track::player
