#include "sonorel/synth/trajectory.hpp"

#include <algorithm>
#include <cmath>

#include "base/number.hpp"
#include "sonorel/system/source.hpp"

namespace sonorel::synth {

namespace {

// The value on the segment that ends at point k (k >= 1), or the last y
// when k is past the end.
float segment_value(std::span<const song::WavePoint> points, std::size_t k, float t) {
  if (k >= points.size()) return points.back().y;
  const song::WavePoint& a = points[k - 1];
  const song::WavePoint& b = points[k];
  const float span = b.x - a.x;
  const float f = span > 0.0f ? (t - a.x) / span : 1.0f;
  return a.y + (b.y - a.y) * a.curve.shape(f);
}

// The first point at or after `from` (from >= 1) that lies beyond t.
std::size_t first_beyond(std::span<const song::WavePoint> points, std::size_t from, float t) {
  std::size_t k = from;
  while (k < points.size() && !(points[k].x > t)) ++k;
  return k;
}

}  // namespace

float trajectory_at(std::span<const song::WavePoint> points, float t) {
  if (points.empty()) return 0.0f;
  if (points.size() == 1 || t <= points[0].x) return points[0].y;
  return segment_value(points, first_beyond(points, 1, t), t);
}

float TrajectoryCursor::at(std::span<const song::WavePoint> points, float t) {
  if (points.empty()) return 0.0f;
  if (points.size() == 1 || t <= points[0].x) return points[0].y;
  // Points skipped so far lie at or before the previous t, so at or before
  // this one too; a smaller (or NaN) t searches from the start again.
  if (!(t >= last_)) next_ = 1;
  last_ = t;
  next_ = first_beyond(points, next_, t);
  return segment_value(points, next_, t);
}

double advance_phase(double phase, double step) {
  constexpr double kPeriod = kTwoPi;
  const double p = phase + step;
  if (p >= 0.0 && p < kPeriod) return p;
  if (p >= kPeriod && p < 2.0 * kPeriod) return p - kPeriod;
  if (!std::isfinite(p)) return 0.0;
  const double wrapped = p - std::floor(p / kPeriod) * kPeriod;
  return wrapped >= 0.0 && wrapped < kPeriod ? wrapped : 0.0;
}

float table_sample(std::span<const float> table, float phase) {
  if (table.empty()) return 0.0f;
  // A phase already inside one period is what fmod would give back.
  float p = phase;
  if (!(p >= 0.0f && p < kTwoPi)) {
    p = std::fmod(phase, kTwoPi);
    if (p < 0.0f) p += kTwoPi;
  }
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
