#include "sonorel/texture/texture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sonorel::texture {
namespace {

// The noise generator of a layer, written out: its first values from a seed.
std::vector<float> noise_values(std::uint32_t seed, std::size_t n) {
  std::vector<float> out;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(static_cast<float>(seed >> 16) / 32768.0f - 1.0f);
  }
  return out;
}

std::vector<float> take(Texture& texture, std::size_t n) {
  std::vector<float> out(n);
  for (float& s : out) s = texture.next();
  return out;
}

constexpr LayerSettings kSilent{1, 0, 0, 0};

TEST(Texture, HeldBlocksOfNoise) {
  Texture fresh = Texture::custom(1, 0, 0, {LayerSettings{1, 1, 0, 0}, kSilent, kSilent});
  const auto values = noise_values(12345, 5);
  EXPECT_EQ(take(fresh, 5), values);

  Texture blocks = Texture::custom(1, 0, 0, {LayerSettings{30, 1, 0, 0}, kSilent, kSilent});
  const auto samples = take(blocks, 61);
  const auto noise = noise_values(12345, 60);
  float first = 0;
  for (std::size_t i = 0; i < 30; ++i) first += noise[i];
  first /= 30;
  float second = 0;
  for (std::size_t i = 30; i < 60; ++i) second += noise[i];
  second /= 30;
  for (std::size_t i = 0; i < 29; ++i) ASSERT_EQ(samples[i], 0.0f) << i;
  for (std::size_t i = 29; i < 59; ++i) ASSERT_EQ(samples[i], first) << i;
  EXPECT_EQ(samples[59], second);
  EXPECT_EQ(samples[60], second);

  // A hold of 0 counts as 1; the gain scales everything.
  Texture zero = Texture::custom(0.5f, 0, 0, {LayerSettings{0, 1, 0, 0}, kSilent, kSilent});
  EXPECT_EQ(zero.next(), values[0] * 0.5f);
}

TEST(Texture, OscillatorDepth) {
  // Depth 1 at 1 Hz: silent at the trough a quarter second in, full level at
  // three quarters.
  Texture deep = Texture::custom(1, 0, 0, {LayerSettings{1, 1, 1, 1}, kSilent, kSilent});
  const auto samples = take(deep, 44'100);
  EXPECT_LT(std::fabs(samples[11'025]), 1e-6f);
  const auto noise = noise_values(12345, 44'100);
  EXPECT_NEAR(samples[33'075], noise[33'075], 1e-6f);
  // Layer 2 starts 0.35 periods on.
  Texture offset = Texture::custom(1, 0, 0, {kSilent, LayerSettings{1, 1, 1, 1}, kSilent});
  const auto shifted = take(offset, 44'100);
  EXPECT_LT(std::fabs(shifted[static_cast<std::size_t>(44'100 * (1.25 - 0.35))]), 1e-4f);
}

TEST(Texture, HumLevelAndNoHum) {
  // The hum's level is level x (0.7 + 0.3 sin(wobble)): a cave hum of 0.015
  // swings between 0.006 and 0.015.
  Texture hum = Texture::custom(1, 65, 0.015f, {kSilent, kSilent, kSilent});
  const auto samples = take(hum, 441'000);  // one whole 0.1 Hz wobble
  float low = 1;
  float high = 0;
  const std::size_t cycle = 679;  // one 65 Hz period, rounded up
  for (std::size_t from = 0; from + cycle <= samples.size(); from += cycle) {
    float level = 0;
    for (std::size_t i = from; i < from + cycle; ++i) level = std::fmax(level, std::fabs(samples[i]));
    low = std::fmin(low, level);
    high = std::fmax(high, level);
  }
  EXPECT_NEAR(low, 0.006f, 2e-4f);
  EXPECT_NEAR(high, 0.015f, 2e-4f);

  const std::array<LayerSettings, 3> layers{LayerSettings{3, 0.1f, 0.5f, 0.5f},
                                            LayerSettings{7, 0.1f, 0.2f, 0.3f}, kSilent};
  Texture quiet = Texture::custom(1, 0, 0.5f, layers);
  Texture plain = Texture::custom(1, 0, 0, layers);
  EXPECT_EQ(take(quiet, 5'000), take(plain, 5'000));
}

struct Preset {
  const char* name;
  Texture (*make)();
  float bound;  // the layer gains and the hum level summed
};
const Preset kPresets[] = {
    {"cave", Texture::cave, 0.03f + 0.02f + 0.01f + 0.015f},
    {"lava", Texture::lava, 0.08f + 0.04f + 0.02f + 0.02f},
    {"rain", Texture::rain, 0.03f + 0.04f + 0.02f + 0.005f},
    {"wind", Texture::wind, 0.06f + 0.03f + 0.015f + 0.01f},
    {"electric", Texture::electric, 0.02f + 0.03f + 0.01f + 0.01f},
};

TEST(Texture, PresetsRepeatThemselves) {
  for (const Preset& p : kPresets) {
    SCOPED_TRACE(p.name);
    Texture a = p.make();
    Texture b = p.make();
    EXPECT_EQ(take(a, 20'000), take(b, 20'000));
    EXPECT_EQ(a.channels(), 1);
    EXPECT_EQ(a.sample_rate(), 44'100u);
    EXPECT_EQ(a.total_duration(), std::nullopt);
  }
}

// One test per preset, so that they run side by side. Two minutes each: ten
// took two seconds per preset under the sanitizers, and nothing in a
// texture changes its course after the first minute (the benchmark renders
// ten minutes of each).
class LongRun : public ::testing::TestWithParam<Preset> {};

TEST_P(LongRun, TwoMinutesStayFiniteAndWithinTheLevelBound) {
  constexpr std::size_t kTwoMinutes = 120 * 44'100;
  {
    const Preset& p = GetParam();
    Texture texture = p.make();
    float level = 0;
    bool finite = true;
    for (std::size_t i = 0; i < kTwoMinutes; ++i) {
      const float s = texture.next();
      finite = finite && std::isfinite(s);
      level = std::fmax(level, std::fabs(s));
    }
    EXPECT_TRUE(finite);
    EXPECT_LE(level, p.bound * 1.0001f);
    EXPECT_GT(level, p.bound * 0.25f);
  }
}

INSTANTIATE_TEST_SUITE_P(Texture, LongRun, ::testing::ValuesIn(kPresets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorel::texture
