/*
 * Checks the effect sounds by rendering them to samples and measuring peaks, lengths and zero
 * crossings. Levels are taken over short windows, which shows where a ramp or fade lies without
 * comparing whole waveforms. Counts of samples follow from 44,100 per second.
 */
#include "sonorel/sfx/sfx.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "sonorel/testing/measure.hpp"

namespace sonorel::sfx {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::peak;
using testing::render;

// A view into `samples`, which must outlive it. Needs from <= to <= samples.size(), as `subspan`
// does not check.
std::span<const float> window(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  return std::span(samples).subspan(from, to - from);
}

TEST(Tone, LengthPeakAndPitch) {
  // A decay factor of 2 is outside [0, 1) and so turns the fade off.
  synth::Voice tone = Tone::make(seconds(1), 440, 0, 0.5f, 2.0f);
  const auto samples = render(tone);
  ASSERT_EQ(samples.size(), 44'100u);
  EXPECT_NEAR(peak(samples), 0.5f, 1e-3f);
  // No fade: the last period is as loud as the first.
  EXPECT_NEAR(peak(window(samples, 44'000, 44'100)), 0.5f, 1e-3f);
  EXPECT_NEAR(static_cast<double>(testing::rising_crossings(samples)), 440, 1);
  EXPECT_DOUBLE_EQ(*tone.total_duration(), 1.0);
}

TEST(Tone, GlidesLinearlyInHertz) {
  // Sliding by 880 Hz per second for half a second adds 440 Hz, so the tone ends at 880.
  synth::Voice tone = Tone::make(milliseconds(500), 440, 880, 1, 0);
  const auto samples = render(tone);
  ASSERT_EQ(samples.size(), 22'050u);
  EXPECT_NEAR(peak(samples), 1.0f, 1e-3f);
  const auto frequencies = testing::crossing_frequencies(samples);
  ASSERT_GT(frequencies.size(), 10u);
  EXPECT_NEAR(frequencies.front(), 440, 5);
  EXPECT_NEAR(frequencies.back(), 880, 5);
  // Halfway through, halfway up.
  const auto middle = testing::crossing_frequencies(window(samples, 10'800, 11'300));
  EXPECT_NEAR(middle.front(), 660, 5);
  // The mean frequency over the glide gives 0.5 s x 660 Hz crossings.
  EXPECT_NEAR(static_cast<double>(testing::rising_crossings(samples)), 330, 1);
}

TEST(Tone, DecayFactor) {
  struct Case {
    const char* name;
    float factor;
    float length;
    float seconds;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"0.9999 falls 60 dB in about 1.566 s", 0.9999f, 10, 1.566f},
      {"capped at the length", 0.9999f, 1, 1},
      {"0.999 in about 0.157 s", 0.999f, 10, 0.1566f},
      {"0 is no fade", 0, 1, 0},
      {"1 is no fade", 1, 1, 0},
      {"above 1", 1.5f, 1, 0},
      {"negative", -0.5f, 1, 0},
      {"NaN", nan, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(decay_seconds(c.factor, c.length), c.seconds, 1e-3f);
  }

  // 0.999 on a 1 s tone: full level, then an eased fade over the last 0.157 s.
  synth::Voice tone = Tone::make(seconds(1), 440, 0, 0.5f, 0.999f);
  const auto samples = render(tone);
  ASSERT_EQ(samples.size(), 44'100u);
  const std::size_t fade = 44'100 - 6'904;  // 0.15656 s
  EXPECT_NEAR(peak(window(samples, fade - 1'000, fade)), 0.5f, 1e-3f);
  // Halfway through the fade, 3,452 of its 6,904 samples, the eased curve has fallen to one half:
  // 0.5 * 0.5 = 0.25.
  EXPECT_NEAR(peak(window(samples, fade + 3'452 - 50, fade + 3'452 + 50)), 0.25f, 0.01f);
  EXPECT_LT(peak(window(samples, 44'000, 44'100)), 1e-3f);
}

TEST(Noise, BurstLengthAndLevel) {
  synth::Voice noise = Noise::make(milliseconds(100), 0.5f, 0);
  const auto samples = render(noise);
  ASSERT_EQ(samples.size(), 4'410u);
  // An exact comparison: the noise starts from a fixed state, so its first sample is known. The
  // second voice below must repeat the whole burst for the same reason.
  EXPECT_EQ(samples[0], -0.910614013671875f * 0.5f);
  EXPECT_LE(peak(samples), 0.5f);
  EXPECT_GT(peak(samples), 0.45f);
  synth::Voice again = Noise::make(milliseconds(100), 0.5f, 0);
  EXPECT_EQ(render(again), samples);

  // 0.9999 would take about 1.566 s to fall by 60 dB, so the fade is capped at 1 s and spans the
  // whole burst.
  synth::Voice fading = Noise::make(seconds(1), 0.5f, 0.9999f);
  const auto faded = render(fading);
  EXPECT_GT(peak(window(faded, 0, 2'000)), 0.4f);
  EXPECT_LT(peak(window(faded, 43'600, 44'100)), 0.01f);
}

TEST(Sequence, LengthsAndRamps) {
  system::BufferSource melody = Sequence::make({{440, 0.1f}, {660, 0.05f}});
  EXPECT_EQ(melody.channels(), 1);
  EXPECT_EQ(melody.sample_rate(), 44'100u);
  const auto samples = render(melody);
  // 0.1 s and 0.05 s make 4,410 and 2,205 samples, with no gap between the steps.
  ASSERT_EQ(samples.size(), 6'615u);
  struct Case {
    const char* name;
    std::size_t from;
    std::size_t to;
    float low;
    float high;
  };
  // Steps peak at 0.25. The attack is linear over 200 samples, so its first 100 reach about 0.125.
  // The fades last 1,470 and 735 samples, so the last 100 samples start near 0.25 * 100 / 1,470 =
  // 0.017 and 0.25 * 100 / 735 = 0.034, which sets the upper bounds for silence.
  const Case cases[] = {
      {"first ramp up over 200 samples", 0, 100, 0.05f, 0.126f},
      {"first step at its peak", 300, 2'900, 0.249f, 0.2501f},
      {"first fade halfway", 4'410 - 735 - 50, 4'410 - 735 + 50, 0.12f, 0.135f},
      {"first step ends silent", 4'310, 4'410, 0.0f, 0.018f},
      {"second ramp up", 4'410, 4'510, 0.05f, 0.126f},
      {"second step at its peak", 4'700, 5'800, 0.249f, 0.2501f},
      {"second step ends silent", 6'515, 6'615, 0.0f, 0.035f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float level = peak(window(samples, c.from, c.to));
    EXPECT_GE(level, c.low);
    EXPECT_LE(level, c.high);
  }
  // One rising crossing per period: 440 Hz * 0.1 s = 44, and 660 Hz * 0.05 s = 33 for the second
  // step.
  EXPECT_NEAR(static_cast<double>(testing::rising_crossings(window(samples, 0, 4'410))), 44, 1);
  EXPECT_NEAR(static_cast<double>(testing::rising_crossings(window(samples, 4'410, 6'615))), 33, 1);
}

TEST(Sequence, EmptyAndUnplayableSteps) {
  system::BufferSource empty = Sequence::make({});
  EXPECT_FALSE(empty.next().has_value());
  EXPECT_EQ(*empty.total_duration(), 0.0);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Only the 0.05 s step can be played, which leaves its 2,205 samples. The bad steps come first,
  // to show that they are skipped and do not end the melody.
  system::BufferSource odd = Sequence::make({{440, -1}, {440, inf}, {440, nan}, {440, 0.05f}, {440, 0}});
  EXPECT_EQ(odd.samples().size(), 2'205u);
  EXPECT_DOUBLE_EQ(*odd.total_duration(), 0.05);
}

TEST(StereoPan, ClampsTheRatio) {
  struct Case {
    float x;
    float half_width;
    float pan;
  };
  // Covers both clamped sides, the centre and ratios in between; -50 / 200 gives -0.25.
  const Case cases[] = {{300, 200, 1}, {-50, 200, -0.25f}, {0, 200, 0}, {-500, 200, -1}, {100, 200, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(stereo_pan(c.x, c.half_width), c.pan);
  }
}

}  // namespace
}  // namespace sonorel::sfx
