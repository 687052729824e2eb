/*
 * Converts a note's pitch between two forms, relative steps in beats and absolute points at
 * fractions of the note, and applies placement overrides and parameter bindings. Changes of curve,
 * glide or length go through trajectory_from_curve, which returns steps and a tail to store
 * together.
 */
#include "sonorel/song/note.hpp"

#include <cmath>

namespace sonorel::song::note {

float Note::duration() const {
  float total = pitch_tail.duration;
  for (const PitchStep& step : pitch_steps) total += step.duration;
  return total;
}

std::vector<WavePoint> Note::pitch_curve() const {
  if (pitch_steps.empty() && pitch_tail.delta == 0.0f) return {};
  const float total = duration();
  // A note of no length puts its points at x 0 instead of dividing by zero.
  const auto at = [&](float elapsed) { return total <= 0.0f ? 0.0f : elapsed / total; };
  std::vector<WavePoint> points;
  points.reserve(pitch_steps.size() + 2);
  float elapsed = 0;
  float y = 0;
  // Records the point where a step begins before adding the step, so the step's curve shapes the
  // segment that follows.
  const auto walk = [&](const PitchStep& step) {
    points.push_back(WavePoint{at(elapsed), y, step.curve});
    elapsed += step.duration;
    y += step.delta;
  };
  for (const PitchStep& step : pitch_steps) walk(step);
  walk(pitch_tail);
  points.push_back(WavePoint{at(elapsed), y, Curve::linear()});
  // A curve that starts away from 0 leaves a zero-length jump at the front.
  if (points.size() >= 2 && points[1].x == 0.0f) points.erase(points.begin());
  return points;
}

// Differences between neighbouring points become steps, so points must come in order of x; nothing
// is sorted here.
Trajectory trajectory_from_curve(const std::vector<WavePoint>& points, float duration) {
  std::vector<PitchStep> pushed;
  float last = 0;
  if (!points.empty()) {
    const float x0 = points[0].x * duration;
    if (points[0].y != 0.0f) pushed.push_back(PitchStep{points[0].y, 0, Curve::linear()});
    if (x0 > 0.0f) pushed.push_back(PitchStep{0, x0, Curve::ease()});
    for (std::size_t i = 1; i < points.size(); ++i) {
      pushed.push_back(PitchStep{points[i].y - points[i - 1].y,
                                 points[i].x * duration - points[i - 1].x * duration,
                                 points[i - 1].curve});
    }
    last = points.back().x * duration;
  }
  // Holds the last pitch to the end of the note. An empty list also lands here, so there is always
  // a last step to take as the tail.
  if (duration > last || pushed.empty()) pushed.push_back(PitchStep{0, duration - last, Curve::ease()});
  Trajectory trajectory;
  trajectory.tail = pushed.back();
  pushed.pop_back();
  trajectory.steps = std::move(pushed);
  return trajectory;
}

void Note::set_pitch_curve(const std::vector<WavePoint>& points) {
  // The length must be read before the steps are replaced, because it is their sum.
  Trajectory trajectory = trajectory_from_curve(points, duration());
  pitch_steps = std::move(trajectory.steps);
  pitch_tail = trajectory.tail;
}

Note Note::apply_override(const NoteOverride* change) const {
  Note out = *this;
  if (!change) return out;
  // A new curve or glide is spread over the overridden length if there is one.
  const float length = change->duration ? *change->duration : duration();
  std::optional<Trajectory> trajectory;
  if (change->pitch_curve) {
    trajectory = trajectory_from_curve(*change->pitch_curve, length);
  } else if (change->glide) {
    trajectory = trajectory_from_curve(
        *change->glide == 0.0f
            ? std::vector<WavePoint>{}
            : std::vector<WavePoint>{{0, 0, Curve::ease()}, {1, *change->glide, Curve::linear()}},
        length);
  } else if (change->duration) {
    // Stretches the existing curve: its fractions are multiplied by the new length, so a glide
    // over 1 beat takes 2 when the length is 2.
    trajectory = trajectory_from_curve(pitch_curve(), length);
  }
  if (trajectory) {
    out.pitch_steps = std::move(trajectory->steps);
    out.pitch_tail = trajectory->tail;
  }
  if (change->pitch) out.pitch = *change->pitch;
  if (change->start) out.start = *change->start;
  if (change->volume) out.volume = *change->volume;
  if (change->text) out.text = *change->text;
  return out;
}

namespace {
// fmax comes first because it drops a NaN in favour of 0; with fmin first a NaN would become 1.
float clamp_unit(float value) { return std::fmin(std::fmax(value, 0.0f), 1.0f); }
}  // namespace

// With at0 200 and at1 1000, a value of 0.25 gives 400 Hz. at0 may be the larger one, which
// reverses the sweep.
float CutoffBinding::cutoff_at(float value) const {
  return std::fmax(at0 + (at1 - at0) * clamp_unit(value), 1.0f);
}

float PanBinding::pan_at(float value) const { return at0 + (at1 - at0) * clamp_unit(value); }

}  // namespace sonorel::song::note
