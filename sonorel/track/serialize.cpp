#include "sonorel/track/serialize.hpp"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/number.hpp"

namespace sonorel::track::serialize {

std::string trim_float(float value) {
  if (value - std::trunc(value) == 0.0f) {
    return std::to_string(base::saturating_cast<std::int64_t>(value));
  }
  return base::format_shortest(value);
}

std::string curve_word(song::Curve curve) {
  if (curve.ease_in && curve.ease_out) return "";
  if (curve.ease_in) return " ease-in";
  if (curve.ease_out) return " ease-out";
  return " linear";
}

std::string format_curve_points(const std::vector<song::WavePoint>& points) {
  std::string out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out += ", ";
    out += trim_float(points[i].x) + " " + trim_float(points[i].y) + curve_word(points[i].curve);
  }
  return out;
}

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

// Two points from (0, from) to x within epsilon of 1.
bool has_ramp_shape(const std::vector<song::WavePoint>& points, float from) {
  return points.size() == 2 && points[0].x == 0.0f && points[0].y == from &&
         std::fabs(points[1].x - 1.0f) < kEpsilon;
}

std::string note_text(const song::note::Note& note, std::string head) {
  std::string out = std::move(head);
  out += " " + trim_float(note.start) + " " + trim_float(note.pitch) + " " +
         trim_float(note.duration());
  if (!note.text.empty() || note.text_apostrophe) {
    out += " \"";
    if (note.text_apostrophe) out += '\'';
    out += note.text + "\"";
  }
  const std::vector<song::WavePoint> pitch = note.pitch_curve();
  const bool glide = has_ramp_shape(pitch, 0.0f) && pitch[1].y != 0.0f;
  if (glide) out += " glide " + trim_float(pitch[1].y) + curve_word(pitch[0].curve);
  if (std::fabs(note.volume - 1.0f) > kEpsilon) out += " volume " + trim_float(note.volume);
  const bool ramp = has_ramp_shape(note.volume_curve, 1.0f) && note.volume_curve[1].y != 1.0f;
  if (ramp) {
    out += " vol-ramp " + trim_float(note.volume_curve[1].y) + curve_word(note.volume_curve[0].curve);
  }
  if (note.clip) {
    out += " clip " + trim_float(note.clip->start);
    if (note.clip->end) out += " " + trim_float(*note.clip->end);
  }
  if (!note.arpeggio.empty()) {
    out += " arpeggio";
    for (const float offset : note.arpeggio) out += " " + trim_float(offset);
    out += " rate " + trim_float(note.arpeggio_rate);
  }
  const std::uint32_t repeat = std::max(note.pitch_repeat, note.volume_repeat);
  if (repeat > 1) out += " repeat " + std::to_string(repeat);
  if (!pitch.empty() && !has_ramp_shape(pitch, 0.0f)) out += "\n  pitch " + format_curve_points(pitch);
  if (!note.volume_curve.empty() && !has_ramp_shape(note.volume_curve, 1.0f)) {
    out += "\n  volume " + format_curve_points(note.volume_curve);
  }
  return out;
}

}  // namespace

std::string format_note(const song::note::Note& note) { return note_text(note, note.sound); }

std::string format_motif_note(const song::note::Note& note) {
  std::string out = note_text(note, "");
  return out.substr(1);
}

std::string format_sample(const song::sample::Sample& sample) {
  std::string out = "@file \"" + sample.file + "\"\n";
  if (sample.trim) {
    out += "@trim " + trim_float(sample.trim->start) + "..";
    if (sample.trim->end) out += trim_float(*sample.trim->end);
    out += '\n';
  }
  if (sample.stretch != 1.0f) out += "@stretch " + trim_float(sample.stretch) + "\n";
  if (sample.reverse) out += "@reverse\n";
  if (sample.gain != 1.0f) out += "@gain " + trim_float(sample.gain) + "\n";
  if (sample.fade_in != 0.0f || sample.fade_out != 0.0f) {
    out += "@fade " + trim_float(sample.fade_in) + " " + trim_float(sample.fade_out) + "\n";
  }
  if (sample.loop_range) {
    out += "@loop " + trim_float(sample.loop_range->first) + ".." +
           trim_float(sample.loop_range->second) + "\n";
  }
  return out;
}

}  // namespace sonorel::track::serialize
