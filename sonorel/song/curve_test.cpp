/*
 * Checks wave shapes, point lists, audio file names and note trajectories against values worked
 * out by hand. Point lists are first read as a wave period or an envelope; the note tests then
 * turn such lists into steps in beats and back, which ties the two forms together. Exact
 * comparison is used where the floats come out exact, a tolerance where sines or rounded constants
 * are involved.
 */
#include "sonorel/song/curve.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "sonorel/song/note.hpp"
#include "sonorel/song/sound.hpp"
#include "sonorel/waveform.hpp"

namespace sonorel::song {
namespace {

constexpr Curve kLinear = Curve::linear();
constexpr Curve kEase = Curve::ease();
constexpr Curve kEaseIn{true, false};

TEST(Waveform, ShapesAtKeyPhases) {
  constexpr float pi = 3.1415927f;
  struct Case {
    const char* name;
    float (*f)(float);
    float phase;
    float value;
  };
  // Phases are in radians. The saw rows fit 2 * fraction - 1 with the sign of the fraction kept:
  // -pi/2 is -0.25 of a period, so the result is -1.5 and leaves the range -1..1.
  const Case cases[] = {
      {"square at 0", waveform::hard_square, 0, 1},
      {"square at pi", waveform::hard_square, pi, -1},
      {"saw at 0", waveform::saw, 0, -1},
      {"saw near 2pi", waveform::saw, 6.28f, 0.99899f},
      {"saw at -pi/2 follows the negative fraction", waveform::saw, -pi / 2, -1.5f},
      {"soft square peak", waveform::soft_square, pi / 2, 0.5f},
      {"hill trough", waveform::hill, 0, -1},
      {"hill crest", waveform::hill, pi, 1},
      {"triangle peak", waveform::triangle, pi / 2, 1},
      {"triangle trough", waveform::triangle, 3 * pi / 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.f(c.phase), c.value, 1e-4f);
  }
}

TEST(StandardWaveform, TablesByExactName) {
  // Four entries sit at phases 0, 0.25, 0.5 and 0.75, so the square has already flipped at exactly
  // half a period.
  EXPECT_EQ(standard_waveform("hard_square", 4), (std::vector<float>{1, 1, -1, -1}));
  EXPECT_EQ(standard_waveform("saw", 4), (std::vector<float>{-1, -0.5f, 0, 0.5f}));
  EXPECT_EQ(standard_waveform("Sine", 4), std::nullopt);
  EXPECT_EQ(standard_waveform("square", 4), std::nullopt);
  const auto sine = standard_waveform("sine", 256);
  ASSERT_TRUE(sine.has_value());
  EXPECT_EQ(sine->size(), 256u);
  // Entry 64 of 256 is a quarter period, the crest of the sine.
  EXPECT_NEAR((*sine)[64], 1, 1e-6f);
  // The same six names must be known to default_instrument, which keeps its own list; a custom
  // name such as "pad" gets no instrument.
  for (const char* name : {"sine", "triangle", "hard_square", "saw", "soft_square", "hill"}) {
    SCOPED_TRACE(name);
    const auto sound = default_instrument(name);
    ASSERT_TRUE(sound.has_value());
    ASSERT_EQ(sound->harmonics.size(), 1u);
    EXPECT_EQ(sound->harmonics[0], (sound::Harmonic{name, 1, 1, 0}));
    EXPECT_EQ(sound->attack, (sound::EnvelopeStage{0.004f, kLinear}));
    EXPECT_EQ(sound->decay, (sound::EnvelopeStage{0.04f, kEase}));
    EXPECT_EQ(sound->volume, 0.4f);
  }
  EXPECT_EQ(default_instrument("pad"), std::nullopt);
}

TEST(PointLists, PeriodicTablesAndEnvelopes) {
  const std::vector<WavePoint> ramp = {{0, 0, kLinear}, {0.5f, 1, kLinear}};
  // Phase 0.75 lies halfway along the wrapping segment from (0.5, 1) to the first point read as
  // (1, 0).
  EXPECT_FLOAT_EQ(sample_wave_at(ramp, 0.75f), 0.5f);
  const std::vector<WavePoint> eased = {{0, 0, kEaseIn}, {0.5f, 1, kLinear}};
  // Phase 0.25 is t = 0.5 of the first segment, and ease-in gives 1 - cos(t * pi / 2), about
  // 0.293.
  EXPECT_NEAR(sample_wave_at(eased, 0.25f), 1 - std::cos(3.1415927f / 4), 1e-6f);
  // A first point after 0: phases before it wrap from the last point.
  const std::vector<WavePoint> late = {{0.5f, 1, kLinear}, {0.75f, 0, kLinear}};
  // Phase 0 is read as 1, on the segment from x 0.75 to 1.5: 0.25 / 0.75 of the way from 0 up to
  // 1.
  EXPECT_FLOAT_EQ(sample_wave_at(late, 0.0f), 1.0f / 3.0f);
  EXPECT_EQ(sample_wave_at({}, 0.3f), 0);

  EXPECT_TRUE(sample_wave({}, 8).empty());
  EXPECT_EQ(sample_wave({{0.3f, 0.8f, kEase}}, 3), (std::vector<float>{0.8f, 0.8f, 0.8f}));
  // The table stops one step before phase 1, which would repeat entry 0.
  EXPECT_EQ(sample_wave(ramp, 4), (std::vector<float>{0, 0.5f, 1, 0.5f}));

  // Envelope x may be a time beyond 1, and nothing wraps: both ends hold their value.
  const std::vector<WavePoint> envelope = {{1, 2, kLinear}, {3, 4, kLinear}};
  EXPECT_EQ(sample_envelope(envelope, 0), 2);
  EXPECT_EQ(sample_envelope(envelope, 2), 3);
  EXPECT_EQ(sample_envelope(envelope, 5), 4);
  EXPECT_EQ(sample_envelope({}, 5), 0);

  EXPECT_TRUE(ramp_curve(0, kEase).empty());
  EXPECT_EQ(ramp_curve(2, kEaseIn), (std::vector<WavePoint>{{0, 0, kEaseIn}, {1, 2, kLinear}}));
  EXPECT_TRUE(volume_ramp(1, kEase).empty());
  EXPECT_EQ(volume_ramp(0.5f, kEase), (std::vector<WavePoint>{{0, 1, kEase}, {1, 0.5f, kLinear}}));
}

TEST(AudioFilename, ChecksTheLastExtension) {
  struct Case {
    const char* text;
    bool audio;
  };
  // An empty stem as in ".WAV" passes, while a bare "wav" has no dot and "mp3." has nothing after
  // it.
  const Case cases[] = {{"drum.wav", true}, {"x.OgG", true}, {".WAV", true}, {"a.b.flac", true},
                        {"x.ogg2", false},  {"wav", false},  {"mp3.", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_audio_filename(c.text), c.audio);
  }
}

using note::Note;
using note::NoteOverride;
using note::PitchStep;

// Builds a note without pitch movement, the form for which pitch_curve returns no points.
Note plain(float duration) {
  Note n;
  n.pitch_tail = PitchStep{0, duration, kEase};
  return n;
}

TEST(Note, TrajectoriesToPointsAndBack) {
  Note n = plain(2);
  EXPECT_TRUE(n.pitch_curve().empty());
  n.set_pitch_curve({{0, 0, kLinear}, {0.5f, 3, kLinear}, {1, 3, kLinear}});
  // Over 2 beats the rise takes 0.5 * 2 = 1 beat; the flat second segment becomes the tail.
  EXPECT_EQ(n.pitch_steps, (std::vector<PitchStep>{{3, 1, kLinear}}));
  EXPECT_EQ(n.pitch_tail, (PitchStep{0, 1, kLinear}));
  EXPECT_EQ(n.pitch_curve(),
            (std::vector<WavePoint>{{0, 0, kLinear}, {0.5f, 3, kLinear}, {1, 3, kLinear}}));

  Note late = plain(4);
  late.set_pitch_curve({{0.25f, 2, kLinear}});
  // The start away from 0 becomes a step of zero beats, followed by a hold of 0.25 * 4 = 1 beat
  // and a tail for the other 3.
  EXPECT_EQ(late.pitch_steps, (std::vector<PitchStep>{{2, 0, kLinear}, {0, 1, kEase}}));
  EXPECT_EQ(late.pitch_tail, (PitchStep{0, 3, kEase}));
  // One point comes back as three, since the holds before and after it are now steps of their own.
  EXPECT_EQ(late.pitch_curve(),
            (std::vector<WavePoint>{{0, 2, kEase}, {0.25f, 2, kEase}, {1, 2, kLinear}}));
  EXPECT_EQ(late.duration(), 4);

  Note glide = plain(1);
  glide.pitch_tail.delta = 2;
  EXPECT_EQ(glide.pitch_curve(), (std::vector<WavePoint>{{0, 0, kEase}, {1, 2, kLinear}}));
}

TEST(Note, Overrides) {
  Note glide = plain(1);
  glide.pitch_tail = PitchStep{5, 1, kEaseIn};
  glide.sound = "lead";
  glide.volume = 0.7f;
  EXPECT_EQ(glide.apply_override(nullptr), glide);

  NoteOverride longer;
  longer.duration = 2;
  const Note stretched = glide.apply_override(&longer);
  EXPECT_EQ(stretched.duration(), 2);
  // Points are fractions of the note, so doubling the length leaves them unchanged.
  EXPECT_EQ(stretched.pitch_curve(), (std::vector<WavePoint>{{0, 0, kEaseIn}, {1, 5, kLinear}}));
  EXPECT_EQ(stretched.sound, "lead");

  NoteOverride flat;
  // A glide of 0 is still a set value: it removes the existing glide, whereas an unset one would
  // keep it.
  flat.glide = 0;
  flat.pitch = 3;
  flat.text = "hi";
  const Note flattened = glide.apply_override(&flat);
  EXPECT_TRUE(flattened.pitch_steps.empty());
  EXPECT_EQ(flattened.pitch_tail, (PitchStep{0, 1, kEase}));
  EXPECT_EQ(flattened.pitch, 3);
  EXPECT_EQ(flattened.text, "hi");
  EXPECT_EQ(flattened.volume, 0.7f);

  NoteOverride curve;
  curve.pitch_curve = std::vector<WavePoint>{{0, 1, kLinear}, {1, 1, kLinear}};
  curve.glide = 4;  // the curve wins
  const Note curved = glide.apply_override(&curve);
  EXPECT_EQ(curved.pitch_curve(), (std::vector<WavePoint>{{0, 1, kLinear}, {1, 1, kLinear}}));
}

}  // namespace
}  // namespace sonorel::song
