#include "sonorel/synth/trajectory.hpp"

#include <algorithm>
#include <cmath>

#include "base/number.hpp"
#include "sonorel/system/source.hpp"

namespace sonorel::synth {

float trajectory_at(std::span<const song::WavePoint> points, float t) {
  if (points.empty()) return 0.0f;
  if (points.size() == 1 || t <= points[0].x) return points[0].y;
  for (std::size_t k = 1; k < points.size(); ++k) {
    if (points[k].x > t) {
      const song::WavePoint& a = points[k - 1];
      const song::WavePoint& b = points[k];
      const float span = b.x - a.x;
      const float f = span > 0.0f ? (t - a.x) / span : 1.0f;
      return a.y + (b.y - a.y) * a.curve.shape(f);
    }
  }
  return points.back().y;
}

float table_sample(std::span<const float> table, float phase) {
  if (table.empty()) return 0.0f;
  float p = std::fmod(phase, kTwoPi);
  if (p < 0.0f) p += kTwoPi;
  const std::size_t n = table.size();
  const float c = static_cast<float>(n) * p / kTwoPi;
  const std::size_t i = std::min(n - 1, base::saturating_cast<std::size_t>(c));
  const std::size_t j = i + 1 == n ? 0 : i + 1;
  return table[i] + (table[j] - table[i]) * (c - static_cast<float>(i));
}

std::uint64_t seconds_to_samples(float seconds) {
  return base::saturating_cast<std::uint64_t>(seconds * static_cast<float>(system::kSampleRate));
}

}  // namespace sonorel::synth
