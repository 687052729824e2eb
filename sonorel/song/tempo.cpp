#include "sonorel/song/tempo.hpp"

#include <cmath>
#include <limits>

namespace sonorel::song {

namespace {
// Below this ramp the tempo counts as constant.
constexpr float kConstant = 1e-4f;
}  // namespace

float Tempo::seconds_at(float beat) const {
  const float bps = bpm / 60.0f;
  const float a = end_ratio - 1.0f;
  if (std::fabs(a) < kConstant) return beat / bps;
  const float x = beat * a / length;
  // A slowing tempo reaches zero at beat length / (1 - end_ratio): later
  // beats are never reached.
  if (x < -1.0f) return std::numeric_limits<float>::infinity();
  return (length / (bps * a)) * std::log1p(x);
}

float Tempo::span_seconds(float start, float span) const {
  return seconds_at(start + span) - seconds_at(start);
}

float Tempo::beat_at(float seconds) const {
  const float bps = bpm / 60.0f;
  const float a = end_ratio - 1.0f;
  if (std::fabs(a) < kConstant) return seconds * bps;
  return (length / a) * std::expm1(seconds * bps * a / length);
}

}  // namespace sonorel::song
