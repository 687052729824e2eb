/*
 * Evaluates curves given as points, where each point's curve shapes the stretch up to the next
 * point. The points are read in two ways: as one period of a wave, which wraps from the last point
 * to the first, or as an envelope, which holds its end values. Both search from the front and
 * expect x in ascending order. Also here are the ramp builders, the named waveform tables and a
 * check of file extensions.
 */
#include "sonorel/song/curve.hpp"

#include <cmath>

#include "sonorel/waveform.hpp"

namespace sonorel::song {

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

// A stretch of no width counts as finished, which avoids a division by zero and picks the end
// value.
float fraction(float x, float from, float to) {
  const float width = to - from;
  return width > 0.0f ? (x - from) / width : 1.0f;
}
}  // namespace

// Maps 0 to 0 and 1 to 1 along parts of a cosine or sine. With both eases, t = 0.25 gives about
// 0.146 and t = 0.5 gives 0.5.
float Curve::shape(float t) const {
  if (ease_in && ease_out) return (1.0f - std::cos(t * kPi)) / 2.0f;
  if (ease_in) return 1.0f - std::cos(t * kHalfPi);
  if (ease_out) return std::sin(t * kHalfPi);
  return t;
}

float Curve::between(float a, float b, float t) const { return std::fma(b - a, shape(t), a); }

float sample_wave_at(const std::vector<WavePoint>& points, float phase) {
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (points[i].x <= phase && phase < points[i + 1].x) {
      return points[i].curve.between(points[i].y, points[i + 1].y,
                                     fraction(phase, points[i].x, points[i + 1].x));
    }
  }
  if (points.empty()) return 0.0f;
  const WavePoint& last = points.back();
  const WavePoint& first = points.front();
  // The closing stretch runs from the last point to the first one a period later. With points at
  // 0.25 and 0.75 it ends at 1.25, so phase 0.1 is moved to 1.1 and lies 0.7 of the way along.
  const float b = first.x + 1.0f;
  const float shifted = phase < first.x ? phase + 1.0f : phase;
  return last.curve.between(last.y, first.y, fraction(shifted, last.x, b));
}

std::vector<float> sample_wave(const std::vector<WavePoint>& points, std::size_t n) {
  if (points.empty()) return {};
  if (points.size() == 1) return std::vector<float>(n, points[0].y);
  std::vector<float> table;
  table.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    table.push_back(sample_wave_at(points, static_cast<float>(i) / static_cast<float>(n)));
  }
  return table;
}

float sample_envelope(const std::vector<WavePoint>& points, float x) {
  if (points.empty()) return 0.0f;
  if (points.size() == 1 || x <= points[0].x) return points[0].y;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    // Testing the upper end is enough: x is past the first point, and earlier stretches have been
    // ruled out.
    if (x < points[i + 1].x) {
      return points[i].curve.between(points[i].y, points[i + 1].y,
                                     fraction(x, points[i].x, points[i + 1].x));
    }
  }
  return points.back().y;
}

std::vector<WavePoint> ramp_curve(float offset, Curve curve) {
  // No points stand for no change. `sample_envelope` reads an empty list as 0, which agrees with a
  // zero offset.
  if (offset == 0.0f) return {};
  return {WavePoint{0, 0, curve}, WavePoint{1, offset, Curve::linear()}};
}

std::vector<WavePoint> volume_ramp(float factor, Curve curve) {
  // Here an empty list means a factor of 1, although `sample_envelope` would read it as 0, so test
  // for empty before sampling.
  if (factor == 1.0f) return {};
  return {WavePoint{0, 1, curve}, WavePoint{1, factor, Curve::linear()}};
}

std::optional<std::vector<float>> standard_waveform(std::string_view name, std::size_t n) {
  float (*shape)(float) = nullptr;
  if (name == "sine") {
    shape = [](float phase) { return std::sin(phase); };
  } else if (name == "triangle") {
    shape = waveform::triangle;
  } else if (name == "hard_square") {
    shape = waveform::hard_square;
  } else if (name == "saw") {
    shape = waveform::saw;
  } else if (name == "soft_square") {
    shape = waveform::soft_square;
  } else if (name == "hill") {
    shape = waveform::hill;
  } else {
    return std::nullopt;
  }
  std::vector<float> table;
  table.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Stops one step short of a full turn, as the next point would repeat the first.
    table.push_back(shape(static_cast<float>(i) * kTwoPi / static_cast<float>(n)));
  }
  return table;
}

bool is_audio_filename(std::string_view text) {
  // Only the text after the last dot counts, so "a.b.OGG" passes and a name without a dot does
  // not.
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view extension = text.substr(dot + 1);
  const auto equals_ignoring_case = [&](std::string_view word) {
    if (extension.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = extension[i];
      // Lowers ASCII letters only, so `word` must be given in lower case.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  return equals_ignoring_case("wav") || equals_ignoring_case("mp3") ||
         equals_ignoring_case("ogg") || equals_ignoring_case("flac");
}

}  // namespace sonorel::song
