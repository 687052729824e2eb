/*
 * Checks the voice builders against a small in-memory document: seeded variation, pitch and error
 * messages of one-shots, oscillator fades, the pan law and mono-to-stereo mixing. Pitch is
 * measured on rendered samples, while the fade and mixing cases compare buffer values with gains
 * worked out by hand.
 */
#include "sonorel/track/player/voices.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "sonorel/testing/measure.hpp"
#include "sonorel/track/player/testing/documents.hpp"

namespace sonorel::track::player::voices {
namespace {

// "steady" sets no detune or jitter, so its pitch can be checked closely under any seed. "sampled"
// has no harmonics and "broken" names a wave that does not resolve, which gives two different
// failures.
constexpr std::string_view kDocument = R"(# Sounds

## steady
sine 1

## wobbly
sine 1
@detune 0.5 @vol-jitter 0.2

## sampled
@sample "kick.wav"

## broken
nosuchwave 1
)";

TEST(NoteVoices, VariationDrawsAreFixedPerSeed) {
  const Variation a = oneshot_variation(0, 1, 1);
  const Variation b = oneshot_variation(1, 1, 1);
  EXPECT_NE(a.detune, b.detune);
  EXPECT_NE(a.volume, b.volume);
  const Variation again = oneshot_variation(0, 1, 1);
  EXPECT_EQ(a.detune, again.detune);
  EXPECT_EQ(a.volume, again.volume);
  // The largest seed makes the addition before the hash wrap around, which is well defined for
  // unsigned values.
  for (std::uint32_t seed : {0u, 1u, 77u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    // With zero scales the draws must cancel exactly, hence equality rather than a tolerance.
    const Variation none = oneshot_variation(seed, 0, 0);
    EXPECT_EQ(none.detune, 0.0f);
    EXPECT_EQ(none.volume, 1.0f);
    const Variation some = oneshot_variation(seed, 2, 0.5f);
    EXPECT_GE(some.detune, -2.0f);
    EXPECT_LT(some.detune, 2.0f);
    EXPECT_GE(some.volume, 0.5f);
    EXPECT_LT(some.volume, 1.5f);
  }
}

TEST(NoteVoices, OneShotsSoundAtTheirExactPitch) {
  const auto document = testing::parse_document(kDocument);
  const DocumentBank bank(document);
  for (const float pitch : {0.0f, 12.0f, -12.0f}) {
    SCOPED_TRACE(pitch);
    auto voice = sound_oneshot(bank, "steady", pitch, std::chrono::milliseconds(500), 7);
    ASSERT_TRUE(voice.has_value()) << voice.error().message();
    const auto samples = sonorel::testing::render(*voice);
    const auto frequencies = sonorel::testing::crossing_frequencies(samples);
    ASSERT_GT(frequencies.size(), 10u);
    // Expects 440, 880 and 220 Hz. The middle crossing is used to stay clear of both ends of the
    // note.
    EXPECT_NEAR(frequencies[frequencies.size() / 2], 440.0 * std::exp2(pitch / 12.0), 0.5);
  }
  // The three come from different steps: the harmonics-or-noise check, the name lookup and the
  // wave lookup.
  const std::pair<std::string_view, std::string_view> failures[] = {
      {"sampled", "unknown sound 'sampled'"},
      {"missing", "unknown sound 'missing'"},
      {"broken", "unknown wave 'nosuchwave'"}};
  for (const auto& [name, message] : failures) {
    SCOPED_TRACE(name);
    auto voice = sound_oneshot(bank, name, 0, std::chrono::milliseconds(10), 0);
    ASSERT_FALSE(voice.has_value());
    EXPECT_EQ(voice.error().message(), message);
  }
  // The reverse case: a synthesised sound has no zone to select, so it fails before any file is
  // loaded.
  auto synth_only = sample_oneshot(bank, "steady", 0, std::nullopt, 0);
  ASSERT_FALSE(synth_only.has_value());
  EXPECT_EQ(synth_only.error().message(), "unknown sound 'steady'");
  // The counter advances even when the call fails.
  const std::uint32_t before = ONESHOT_SEED.load();
  EXPECT_FALSE(sound_oneshot_varied(bank, "missing", 0, std::chrono::milliseconds(1)).has_value());
  EXPECT_EQ(ONESHOT_SEED.load(), before + 1);
}

TEST(NoteVoices, WaveOscillatorFadesItsEnds) {
  const auto document = testing::parse_document(kDocument);
  const DocumentBank bank(document);
  // 441 Hz at 44,100 samples per second is 100 samples per cycle, and a square wave's level stays
  // near 1, so the sample magnitudes show the fade gain directly.
  auto second = wave_oscillator(bank, "hard_square", 441, std::chrono::seconds(1));
  ASSERT_TRUE(second.has_value());
  const std::vector<float>& s = second->samples();
  ASSERT_EQ(s.size(), 44'100u);
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_LE(std::fabs(s[10]), 10.0f / 220.0f);
  EXPECT_NEAR(std::fabs(s[300]), 1.0f, 0.01f);
  // The fade-out covers the last 220 samples, from 43,880 on; this window ends at 43,879, just
  // before it.
  EXPECT_GE(sonorel::testing::peak(std::span(s).subspan(43'800, 80)), 0.99f);  // unscaled
  EXPECT_LE(sonorel::testing::peak(std::span(s).subspan(44'090, 10)), 10.0f / 220.0f);
  // 68.03 us is 3.0001 samples: a ramp of 1, gains 0, 1, 1.
  auto three = wave_oscillator(bank, "hard_square", 441, std::chrono::nanoseconds(68'030));
  ASSERT_TRUE(three.has_value());
  ASSERT_EQ(three->samples().size(), 3u);
  EXPECT_EQ(three->samples()[0], 0.0f);
  EXPECT_EQ(std::fabs(three->samples()[1]), 1.0f);
  EXPECT_EQ(std::fabs(three->samples()[2]), 1.0f);
  EXPECT_FALSE(wave_oscillator(bank, "nope", 440, std::chrono::seconds(1)).has_value());
}

TEST(NoteVoices, PanLawAndStereoMixing) {
  const std::pair<float, std::pair<float, float>> pans[] = {
      {0.0f, {0.70710677f, 0.70710677f}}, {-1.0f, {1.0f, 0.0f}}, {-5.0f, {1.0f, 0.0f}}};
  for (const auto& [pan, gains] : pans) {
    SCOPED_TRACE(pan);
    EXPECT_FLOAT_EQ(pan_gains(pan).first, gains.first);
    EXPECT_NEAR(pan_gains(pan).second, gains.second, 1e-7f);
  }
  // Pan 2 is clamped to 1. The sine then rounds to exactly 1, but the cosine of a float near pi/2
  // is merely tiny, so it gets a bound instead of equality.
  EXPECT_EQ(pan_gains(2.0f).second, 1.0f);
  EXPECT_LT(pan_gains(2.0f).first, 1e-7f);
  EXPECT_FLOAT_EQ(relative_pan_gains(0).first, 1.0f);
  EXPECT_FLOAT_EQ(relative_pan_gains(-1).first, 1.4142135f);

  std::vector<float> buffer;
  system::BufferSource source({1, 2, 3}, 1, 44'100);
  // Starting at frame 10 puts 20 zeros before the first sample; 13 frames of two channels make 26
  // values.
  EXPECT_EQ(mix_mono_into_stereo(buffer, source, 10, {0.5f, 2.0f}, std::nullopt), 3u);
  ASSERT_EQ(buffer.size(), 26u);
  EXPECT_EQ(std::vector<float>(buffer.begin(), buffer.begin() + 20), std::vector<float>(20, 0.0f));
  EXPECT_EQ(std::vector<float>(buffer.begin() + 20, buffer.end()),
            (std::vector<float>{0.5f, 2, 1, 4, 1.5f, 6}));
  std::vector<float> untouched;
  system::BufferSource again({1, 2, 3}, 1, 44'100);
  // The end frame is tested before the source is read or the buffer grown, so an empty range
  // leaves the vector empty.
  EXPECT_EQ(mix_mono_into_stereo(untouched, again, 4, {1, 1}, 4), 0u);
  EXPECT_TRUE(untouched.empty());
  system::BufferSource cut({1, 2, 3}, 1, 44'100);
  // The end frame is exclusive: frames 0 and 1 are written and the third sample is left out.
  EXPECT_EQ(mix_mono_into_stereo(untouched, cut, 0, {1, 1}, 2), 2u);
  EXPECT_EQ(untouched, (std::vector<float>{1, 1, 2, 2}));
}

}  // namespace
}  // namespace sonorel::track::player::voices
