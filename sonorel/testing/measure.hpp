// Measurements of rendered mono audio for tests and benchmarks: render or
// drain a source to its end, count zero crossings, find peaks, sum energy.
//
//   const auto samples = sonorel::testing::render(voice);
//   EXPECT_NEAR(sonorel::testing::rising_crossings(samples), 440, 1);
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sonorel::testing {

// Every sample of a source, at most `limit` of them.
template <class S>
[[nodiscard]] std::vector<float> render(S& source, std::size_t limit = 10'000'000) {
  std::vector<float> out;
  while (out.size() < limit) {
    const auto sample = source.next();
    if (!sample) break;
    out.push_back(*sample);
  }
  return out;
}

// Plays a source to its end without keeping its samples: how many there
// were and their sum (for benchmarks to keep the work alive).
struct Drained {
  std::uint64_t samples = 0;
  float sum = 0;

  [[nodiscard]] double seconds() const { return static_cast<double>(samples) / 44'100.0; }
};
template <class S>
[[nodiscard]] Drained drain(S& source) {
  Drained out;
  while (const auto sample = source.next()) {
    out.sum += *sample;
    ++out.samples;
  }
  return out;
}

// Places where the signal goes from below 0 to 0 or above.
[[nodiscard]] inline std::size_t rising_crossings(std::span<const float> samples) {
  std::size_t count = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++count;
  }
  return count;
}

// The largest magnitude.
[[nodiscard]] inline float peak(std::span<const float> samples) {
  float best = 0.0f;
  for (const float s : samples) best = std::fmax(best, std::fabs(s));
  return best;
}

// The sum of squares.
[[nodiscard]] inline double energy(std::span<const float> samples) {
  double sum = 0.0;
  for (const float s : samples) sum += static_cast<double>(s) * s;
  return sum;
}

// The energy of the first difference: a crude measure of high-band content.
[[nodiscard]] inline double high_band_energy(std::span<const float> samples) {
  double sum = 0.0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const double d = static_cast<double>(samples[i]) - samples[i - 1];
    sum += d * d;
  }
  return sum;
}

// The largest step between neighbouring samples.
[[nodiscard]] inline float largest_step(std::span<const float> samples) {
  float best = 0.0f;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    best = std::fmax(best, std::fabs(samples[i] - samples[i - 1]));
  }
  return best;
}

// Frequencies (Hz at 44,100) from the spacing of successive rising crossings,
// found with linear interpolation between samples.
[[nodiscard]] inline std::vector<double> crossing_frequencies(std::span<const float> samples) {
  std::vector<double> out;
  double previous = -1.0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      const double at = static_cast<double>(i - 1) +
                        samples[i - 1] / (static_cast<double>(samples[i - 1]) - samples[i]);
      if (previous >= 0.0) out.push_back(44'100.0 / (at - previous));
      previous = at;
    }
  }
  return out;
}

}  // namespace sonorel::testing
