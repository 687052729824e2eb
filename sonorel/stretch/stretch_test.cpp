#include "sonorel/stretch/stretch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "sonorel/testing/measure.hpp"

namespace sonorel::stretch {
namespace {

std::vector<float> tone(float hz, std::size_t frames, std::uint32_t channels = 1) {
  std::vector<float> out(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      out[f * channels + c] =
          0.5f * std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(f) / 44'100.0f);
    }
  }
  return out;
}

TEST(Stretch, CopiesUnlessTheFactorAndLengthAllowIt) {
  const std::vector<float> input = tone(440, 100);
  const float factors[] = {1.0f, 0.0f, -2.0f, std::nanf(""), std::numeric_limits<float>::infinity()};
  for (const float factor : factors) {
    SCOPED_TRACE(factor);
    EXPECT_EQ(stretch(input, 1, factor, 1322, 661), input);
  }
  const std::vector<float> single = {0.25f};
  EXPECT_EQ(stretch(single, 1, 2.0f, 1322, 661), single);
  EXPECT_TRUE(stretch({}, 1, 2.0f, 1322, 661).empty());
}

TEST(Stretch, LengthsFollowTheFactor) {
  struct Case {
    const char* name;
    std::size_t frames;
    std::uint32_t channels;
    float factor;
    std::size_t samples;
  };
  const Case cases[] = {
      {"double", 44'100, 1, 2.0f, 88'200},
      {"half", 44'100, 1, 0.5f, 22'050},
      {"window larger than the input", 7, 1, 1.5f, 11},  // round(10.5) = 11
      {"stereo", 1'000, 2, 1.25f, 2'500},
      {"below half a frame", 3, 1, 0.1f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stretch(tone(440, c.frames, c.channels), c.channels, c.factor, 1322, 661).size(),
              c.samples);
  }
}

TEST(Stretch, KeepsPitchAndLevel) {
  const std::vector<float> input = tone(441, 22'050);
  const std::vector<float> longer = stretch(input, 1, 2.0f, 1322, 661);
  // The middle: crossings still every 100 samples, level unchanged.
  const std::span<const float> middle = std::span(longer).subspan(4'410, 35'280);
  const auto frequencies = sonorel::testing::crossing_frequencies(middle);
  ASSERT_FALSE(frequencies.empty());
  double sum = 0;
  for (const double f : frequencies) sum += f;
  EXPECT_NEAR(sum / static_cast<double>(frequencies.size()), 441.0, 2.0);
  EXPECT_NEAR(sonorel::testing::peak(middle), 0.5f, 0.03f);
  // Silence stays silence.
  const std::vector<float> quiet(5'000, 0.0f);
  EXPECT_EQ(stretch(quiet, 1, 1.7f, 1322, 661), std::vector<float>(8'500, 0.0f));
}

}  // namespace
}  // namespace sonorel::stretch
