/*
 * Turns one note's volume and pitch settings into point lists. Both builders pass the note's curve
 * through repeat_envelope and then rewrite only y in the returned copy, so x and the segment curve
 * stay as repeated. A note without curve points still gets one linear point at x 0.
 */
#include "sonorel/track/player/envelope.hpp"

#include <cmath>

namespace sonorel::track::player {

std::vector<song::WavePoint> repeat_envelope(const std::vector<song::WavePoint>& points,
                                             std::uint32_t count) {
  if (count <= 1 || points.empty()) return points;
  std::vector<song::WavePoint> out;
  out.reserve(static_cast<std::size_t>(count) * points.size());
  const float scale = 1.0f / static_cast<float>(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // With count 2, copy 1 maps x 0.5 to 0.5 * 0.5 + 0.5 = 0.75. A copy's x 1 and the next copy's
    // x 0 meet, which makes a jump there.
    const float shift = static_cast<float>(i) / static_cast<float>(count);
    for (const song::WavePoint& point : points) {
      out.push_back({std::fma(point.x, scale, shift), point.y, point.curve});
    }
  }
  return out;
}

std::vector<song::WavePoint> volume_envelope(const song::note::Note& note, float gain) {
  std::vector<song::WavePoint> points = repeat_envelope(note.volume_curve, note.volume_repeat);
  if (points.empty()) return {song::WavePoint{0, gain * note.volume, song::Curve::linear()}};
  for (song::WavePoint& point : points) point.y = note.volume * point.y * gain;
  return points;
}

std::vector<song::WavePoint> frequency_envelope(const song::note::Note& note,
                                                const song::Tuning& tuning, float root,
                                                float pitch_offset) {
  std::vector<song::WavePoint> points = repeat_envelope(note.pitch_curve(), note.pitch_repeat);
  const float pitch = note.pitch + pitch_offset;
  if (points.empty()) {
    return {song::WavePoint{0, root * tuning.ratio(pitch + 0.0f), song::Curve::linear()}};
  }
  // y is a pitch offset, so it is added before the ratio is taken, not multiplied afterwards.
  for (song::WavePoint& point : points) point.y = root * tuning.ratio(pitch + point.y);
  return points;
}

}  // namespace sonorel::track::player
