// The note record with its pitch trajectory, volume curve and options; the
// per-note change of a placement (`NoteOverride`); and the parameter
// bindings of a layer's cutoff and pan.
//
// A note's pitch trajectory is a list of steps plus a tail; its length is
// the sum of their durations. A plain note has no steps and the tail
// (delta 0, its duration, ease).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sonorel/song/curve.hpp"

namespace sonorel::song::note {

// One step of a pitch trajectory.
struct PitchStep {
  float delta = 0;     // change of pitch over the step, slots
  float duration = 0;  // beats
  Curve curve;

  friend bool operator==(const PitchStep&, const PitchStep&) = default;
};

// A part of a sound file to play, in seconds.
struct ClipRange {
  float start = 0;                // at least 0
  std::optional<float> end;       // after start

  friend bool operator==(const ClipRange&, const ClipRange&) = default;
};

struct NoteOverride;

struct Note {
  std::string sound;                    // empty for motif notes (the placement names it)
  float start = 0;                      // beats from the layer or motif start
  float pitch = 0;                      // slots above the root; fractions allowed
  std::vector<PitchStep> pitch_steps;   // all trajectory steps but the last
  PitchStep pitch_tail;                 // the last step
  float volume = 1;                     // volume factor
  std::vector<WavePoint> volume_curve;  // factor over the note (x 0..1); empty is constant
  std::string text;                     // free text, empty when none
  bool text_apostrophe = false;         // written with a leading apostrophe in its quotes
  std::vector<float> arpeggio;          // offsets in slots
  float arpeggio_rate = 0;              // steps per second, 0 when none
  std::optional<ClipRange> clip;
  std::uint32_t pitch_repeat = 0;       // runs of the pitch curve; 0 and 1 mean once
  std::uint32_t volume_repeat = 0;      // runs of the volume curve

  // The note's length in beats.
  [[nodiscard]] float duration() const;
  // The trajectory as points: x the fraction of the note, y the offset from
  // `pitch`. Empty for a plain note.
  [[nodiscard]] std::vector<WavePoint> pitch_curve() const;
  // Replaces the trajectory by one built from points over the current duration.
  void set_pitch_curve(const std::vector<WavePoint>& points);
  // A copy with a placement's override applied (skip is the caller's business).
  [[nodiscard]] Note apply_override(const NoteOverride* change) const;

  friend bool operator==(const Note&, const Note&) = default;
};

// A trajectory: steps and tail.
struct Trajectory {
  std::vector<PitchStep> steps;
  PitchStep tail;

  friend bool operator==(const Trajectory&, const Trajectory&) = default;
};

// The trajectory of points over `duration` beats; points are taken as given.
[[nodiscard]] Trajectory trajectory_from_curve(const std::vector<WavePoint>& points,
                                               float duration);

// One change to one source note of a motif or subtrack placement.
struct NoteOverride {
  std::uint64_t index = 0;  // source note index, from 0
  bool skip = false;        // the note is not placed
  std::optional<float> pitch;
  std::optional<float> start;
  std::optional<float> duration;  // beats
  std::optional<float> glide;     // slots over the whole note
  std::optional<float> volume;
  std::optional<std::string> text;
  std::optional<std::vector<WavePoint>> pitch_curve;

  friend bool operator==(const NoteOverride&, const NoteOverride&) = default;
};

// A layer's cutoff from a song parameter: "@cutoff param <name> <at0> <at1>".
struct CutoffBinding {
  std::string param;
  float at0 = 0;  // Hz at value 0
  float at1 = 0;  // Hz at value 1

  // at0 + (at1 - at0) * v, v clamped to 0..1 (NaN to 0); never below 1 Hz.
  [[nodiscard]] float cutoff_at(float value) const;

  friend bool operator==(const CutoffBinding&, const CutoffBinding&) = default;
};

// A layer's pan from a song parameter: "@pan param <name> <at0> <at1>".
struct PanBinding {
  std::string param;
  float at0 = 0;
  float at1 = 0;

  // at0 + (at1 - at0) * v, v clamped to 0..1 (NaN to 0); not clamped itself.
  [[nodiscard]] float pan_at(float value) const;

  friend bool operator==(const PanBinding&, const PanBinding&) = default;
};

}  // namespace sonorel::song::note
