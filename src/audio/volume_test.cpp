// Slider values to gains, and what each gain is built from.

#include "audio/volume.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace murkmere::audio::volume {
namespace {

// The expected gains follow 10^((v - 1) x 2): a slider of 0.8 gives 10^-0.4, about 0.398. The
// 1e-30 row shows the jump at the bottom, as v - 1 rounds to -1 and gives 0.01 while 0 itself
// gives silence.
TEST(Volume, Loudness) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::string name;
    float slider;
    float gain;
  } cases[] = {
      {"full", 1.0f, 1.0f},
      {"half: -20 dB", 0.5f, 0.1f},
      {"quarter: -30 dB", 0.25f, 0.031622777f},
      {"three quarters: -10 dB", 0.75f, 0.31622777f},
      {"default effects: -8 dB", 0.8f, 0.39810717f},
      {"default music: -12 dB", 0.7f, 0.25118864f},
      {"just above 0: -40 dB", 1e-30f, 0.01f},
      {"zero", 0.0f, 0.0f},
      {"negative zero", -0.0f, 0.0f},
      {"negative", -0.5f, 0.0f},
      {"minus infinity", -inf, 0.0f},
      {"above 1", 1.5f, 1.0f},
      {"infinity", inf, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const float got = loudness(c.slider);
    // Silence and full gain must be exact; other gains carry rounding from pow and get a tolerance
    // relative to their size.
    if (c.gain == 0.0f || c.gain == 1.0f) {
      EXPECT_EQ(got, c.gain);
    } else {
      EXPECT_NEAR(got, c.gain, c.gain * 1e-6f);
    }
  }
  // Checked apart from the table because NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(loudness(std::numeric_limits<float>::quiet_NaN())));
}

// The braces fill Levels in the order master, music, effects, host. Half master gives 0.5 x 0.1 =
// 0.05 for the effect and 0.1 for the music.
TEST(Volume, EffectAndMusicGains) {
  const struct {
    std::string name;
    Levels levels;
    float effect;  // of a cue at volume 0.5
    float music;
  } cases[] = {
      {"full", {1, 1, 1, 1}, 0.5f, 1.0f},
      {"defaults", {}, 0.5f * 0.39810717f * 0.39810717f, 0.39810717f * 0.25118864f},
      {"master 0 silences both", {0, 1, 1, 1}, 0.0f, 0.0f},
      {"music 0 leaves the effects", {1, 0, 1, 1}, 0.5f, 0.0f},
      {"effects 0 leaves the music", {1, 1, 0, 1}, 0.0f, 1.0f},
      {"half master", {0.5f, 1, 1, 1}, 0.05f, 0.1f},
      {"half effects, half music", {1, 0.5f, 0.5f, 1}, 0.05f, 0.1f},
      {"host 0 (suspended)", {1, 1, 1, 0}, 0.0f, 0.0f},
      {"host 0.5", {1, 1, 1, 0.5f}, 0.25f, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(effect_gain(0.5f, c.levels), c.effect, 1e-6f);
    EXPECT_NEAR(music_gain(c.levels), c.music, 1e-6f);
  }
}

}  // namespace
}  // namespace murkmere::audio::volume
