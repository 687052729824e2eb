/*
 * Checks the three envelope builders against values worked out by hand or by an independent
 * formula. Frequencies are tested first for constant pitches over several tunings, then along a
 * pitch curve with and without repeats. The repeat and volume tests use exact float comparison
 * where the arithmetic is meant to match bit for bit, and a tolerance where rounding may differ.
 */
#include "sonorel/track/player/envelope.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sonorel::track::player {
namespace {

using song::Curve;
using song::Tuning;
using song::WavePoint;
using song::note::Note;
using song::note::PitchStep;

constexpr Curve kLinear = Curve::linear();
constexpr Curve kEase = Curve::ease();

// The tail has no pitch change but carries the ease curve. A linear curve in the result therefore
// shows that the point came from the branch for notes without curve points.
Note plain(float pitch) {
  Note note;
  note.pitch = pitch;
  note.pitch_tail = {0, 1, kEase};
  return note;
}

TEST(NoteEnvelope, FrequencyOfWholeFractionalAndNegativePitches) {
  struct Case {
    const char* name;
    Tuning tuning;
    float pitch;
    float offset;
    float root;
    double hz;
  };
  // Pitches past either end of the tuning move by whole periods. With standard tuning, -1 is step
  // 11 one octave down, 440 * 0.5 * 2^(11/12), about 415.3 Hz. With three just steps, 4 is one
  // period plus step 1, so 400 * 2 * 1.25 = 1000.
  const Case cases[] = {
      {"three semitones", Tuning::standard(), 3, 0, 440, 440 * std::exp2(3.0 / 12)},
      {"an octave", Tuning::standard(), 12, 0, 440, 880},
      {"below the root wraps a period down", Tuning::standard(), -1, 0, 440,
       440 * 0.5 * std::exp2(11.0 / 12)},
      {"a quarter tone", Tuning::standard(), 0.5f, 0, 440, 440 * std::exp2(1.0 / 24)},
      {"a fraction below the root splits towards the next period", Tuning::standard(), -0.5f, 0,
       440, 440 * 0.5 * std::exp2(23.0 / 24)},
      {"the offset adds to the pitch", Tuning::standard(), 3, 2, 440, 440 * std::exp2(5.0 / 12)},
      {"another root", Tuning::standard(), 0, 0, 261.5f, 261.5},
      {"one ratio and period 3", Tuning::from_ratios(3, {1}), 1.5f, 0, 100, 100 * std::pow(3, 1.5)},
      {"one ratio below the root", Tuning::from_ratios(3, {1}), -2, 0, 90, 10},
      {"no ratios at all", Tuning{{}, 3}, 2, 0, 10, 90},
      {"a just third", Tuning::from_ratios(2, {1, 1.25f, 1.5f}), 1, 0, 400, 500},
      {"past a period of three steps", Tuning::from_ratios(2, {1, 1.25f, 1.5f}), 4, 0, 400,
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto points = frequency_envelope(plain(c.pitch), c.tuning, c.root, c.offset);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 0.0f);
    EXPECT_EQ(points[0].curve, kLinear);
    // The tolerance is relative, about 0.0009 Hz at 440, because the expected values are computed
    // in double and the results in float.
    EXPECT_NEAR(points[0].y, c.hz, c.hz * 2e-6);
  }
}

TEST(NoteEnvelope, FrequencyAlongAPitchCurve) {
  Note glide = plain(0);
  glide.pitch_steps = {PitchStep{12, 1, kLinear}};
  glide.pitch_tail = {0, 1, kEase};
  const auto points = frequency_envelope(glide, Tuning::standard(), 440, 0);
  // The step and the tail have equal lengths, so they meet at x 0.5. The step climbs 12 semitones
  // from 440 to 880 and the tail, with delta 0, holds 880 to the end.
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].x, 0.0f);
  EXPECT_EQ(points[0].y, 440.0f);
  EXPECT_EQ(points[1].x, 0.5f);
  EXPECT_EQ(points[1].y, 880.0f);
  EXPECT_EQ(points[1].curve, kEase);
  EXPECT_EQ(points[2].x, 1.0f);
  EXPECT_EQ(points[2].y, 880.0f);

  // Twice over: up an octave in each half, the second run starting again at 440.
  glide.pitch_repeat = 2;
  const auto twice = frequency_envelope(glide, Tuning::standard(), 440, 0);
  ASSERT_EQ(twice.size(), 6u);
  // x 0.5 appears twice: the first copy ends there at 880 and the second begins there at 440.
  const float xs[] = {0, 0.25f, 0.5f, 0.5f, 0.75f, 1};
  const float ys[] = {440, 880, 880, 440, 880, 880};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(twice[i].x, xs[i]) << i;
    EXPECT_EQ(twice[i].y, ys[i]) << i;
  }
}

TEST(NoteEnvelope, RepeatSqueezesCopiesIntoOneNote) {
  const Curve in{true, false};
  const std::vector<WavePoint> two{{0, 1, in}, {1, 5, kLinear}};
  struct Case {
    const char* name;
    std::vector<WavePoint> points;
    std::uint32_t count;
    std::vector<WavePoint> expected;
  };
  const Case cases[] = {
      {"count 0 copies", two, 0, two},
      {"count 1 copies", two, 1, two},
      {"no points stay none", {}, 4, {}},
      {"twice restarts where the first copy ended", two, 2,
       {{0, 1, in}, {0.5f, 5, kLinear}, {0.5f, 1, in}, {1, 5, kLinear}}},
      {"three thirds of one point", {{0.5f, 2, kEase}}, 3,
       {{std::fma(0.5f, 1.0f / 3, 0.0f), 2, kEase},
        {std::fma(0.5f, 1.0f / 3, 1.0f / 3), 2, kEase},
        {std::fma(0.5f, 1.0f / 3, 2.0f / 3), 2, kEase}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole points exactly, so x must come from the same fused operation as the expected
    // values, and each copy must keep its y and curve.
    EXPECT_EQ(repeat_envelope(c.points, c.count), c.expected);
  }
  // The squeeze is one fused multiply-add: for 0.3 in the second of seven
  // copies it differs from the two roundings.
  const auto sevenths = repeat_envelope({{0.3f, 0, kLinear}}, 7);
  const float inverse = 1.0f / 7;
  // The second copy has index 1, so its shift is 1/7, the same value as the scale.
  const float shift = 1.0f / 7;
  EXPECT_EQ(sevenths[1].x, std::fma(0.3f, inverse, shift));
  // Storing through a volatile rounds the product to float before the addition, which keeps the
  // compiler from fusing the two operations and making both sides equal.
  volatile float product = 0.3f * inverse;
  EXPECT_NE(sevenths[1].x, product + shift);
}

TEST(NoteEnvelope, VolumeScalesByNoteVolumeAndGain) {
  Note note = plain(0);
  note.volume = 0.5f;
  EXPECT_EQ(volume_envelope(note, 1.2f), (std::vector<WavePoint>{{0, 1.2f * 0.5f, kLinear}}));
  // Without points there is nothing to repeat, so the count has no effect and one point remains.
  note.volume_repeat = 3;
  EXPECT_EQ(volume_envelope(note, 1.2f), (std::vector<WavePoint>{{0, 1.2f * 0.5f, kLinear}}));

  note.volume_repeat = 0;
  note.volume_curve = {{0, 1, kEase}, {1, 0, kLinear}};
  const auto points = volume_envelope(note, 1.2f);
  ASSERT_EQ(points.size(), 2u);
  // The code computes 0.5 * 1 * 1.2, whose float result need not equal the literal 0.6f exactly.
  EXPECT_NEAR(points[0].y, 0.6f, 1e-7f);
  EXPECT_EQ(points[0].curve, kEase);
  EXPECT_EQ(points[1].y, 0.0f);
  EXPECT_EQ(points[1].x, 1.0f);

  note.volume_repeat = 2;
  const auto pulsed = volume_envelope(note, 1);
  ASSERT_EQ(pulsed.size(), 4u);
  // Index 2 opens the second copy: x is 0 * 0.5 + 0.5 and y is 0.5 * 1 * 1.
  EXPECT_EQ(pulsed[2].x, 0.5f);
  EXPECT_EQ(pulsed[2].y, 0.5f);
}

}  // namespace
}  // namespace sonorel::track::player
