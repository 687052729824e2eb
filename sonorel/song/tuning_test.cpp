/*
 * Checks the song's pitch and time arithmetic with small hand-worked cases. Tempo conversions are
 * tested forward, back and over spans; tunings by their ratios, dips and grid splits; scales by
 * snapping and membership together. The last test covers how note bindings map a parameter to a
 * cutoff or a pan. Table cases run under SCOPED_TRACE, so a failure names its case.
 */
#include "sonorel/song/tuning.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "sonorel/song/note.hpp"
#include "sonorel/song/tempo.hpp"

namespace sonorel::song {
namespace {

TEST(Tempo, ConvertsBeatsAndSecondsForSteadyAndRampedTempos) {
  struct Case {
    const char* name;
    Tempo tempo;
    float beat;
    float seconds;
  };
  // The logarithmic form at ratio 1.00005 would give about 3.9999, outside the 1e-5 tolerance, so
  // the second case passes only if so slight a ramp is treated as steady. In the last case the
  // tempo has tripled by beat 8, hence ln(3).
  const Case cases[] = {
      {"steady 120", {120, 1, 8}, 8, 4},
      {"nearly steady counts as steady", {120, 1.00005f, 8}, 8, 4},
      {"ramp 60 to 120 over 4 beats", {60, 2, 4}, 4, 4 * std::log(2.0f)},
      {"slowing to half", {120, 0.5f, 4}, 4, (4 / (2 * -0.5f)) * std::log1p(-0.5f)},
      {"the line continues past length", {60, 2, 4}, 8, 4 * std::log(3.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.tempo.seconds_at(c.beat), c.seconds, 1e-5f);
    EXPECT_NEAR(c.tempo.beat_at(c.tempo.seconds_at(c.beat)), c.beat, 1e-4f);
    EXPECT_EQ(c.tempo.span_seconds(0, c.beat), c.tempo.seconds_at(c.beat));
    // A span from beat 1 starts partway up the ramp, so it must match the difference of two times
    // from beat 0.
    EXPECT_NEAR(c.tempo.span_seconds(1, c.beat - 1), c.tempo.seconds_at(c.beat) - c.tempo.seconds_at(1),
                1e-6f);
  }
}

TEST(Tuning, RatiosOfWholeFractionalAndNegativeSlots) {
  const Tuning standard = Tuning::standard();
  const float expected_steps[] = {1.0f,       1.0594631f, 1.122462f,  1.1892071f,
                                  1.2599211f, 1.3348398f, 1.4142135f, 1.4983071f,
                                  1.587401f,  1.6817929f, 1.7817974f, 1.8877486f};
  ASSERT_EQ(standard.steps.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(standard.steps[i], expected_steps[i]) << i;

  struct Case {
    const char* name;
    Tuning tuning;
    float slot;
    float ratio;
  };
  // The last case normalises {2, 3} to {1, 1.5}; slot 3 is then place 1 of period 1, giving 3 x
  // 1.5 = 4.5.
  const Case cases[] = {
      {"octave", standard, 12, 2},
      {"below root", standard, -1, 0.5f * expected_steps[11]},
      {"half slot", standard, 0.5f, std::pow(expected_steps[1], 0.5f)},
      {"between periods", standard, -0.5f, 0.5f * expected_steps[11] * std::pow(2 / expected_steps[11], 0.5f)},
      {"equal 0 is one step per octave", Tuning::equal(0), 3, 8},
      {"no steps is period to the slot", Tuning{{}, 3}, 1.5f, 3 * std::pow(3.0f, 0.5f)},
      {"period 3", Tuning::from_ratios(3, {2, 3}), 3, 4.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.tuning.ratio(c.slot), c.ratio, 1e-5f);
    // The root multiplies the ratio's error too: 440 x 1e-5 is 0.0044, hence the wider tolerance.
    EXPECT_NEAR(pitch_to_frequency_in(c.tuning, c.slot, 440), 440 * c.ratio, 1e-2f);
  }
  EXPECT_EQ(Tuning::equal(0).steps, std::vector<float>{1});
  EXPECT_EQ(Tuning::from_ratios(2, {}).steps, std::vector<float>{1});
  EXPECT_EQ(Tuning::from_ratios(2, {2, 3}).steps, (std::vector<float>{1, 1.5f}));
  // A leading 0 divides by 1, so the ratios stay as given.
  EXPECT_EQ(Tuning::from_ratios(2, {0, 0.5f}).steps, (std::vector<float>{0, 0.5f}));
}

TEST(Tuning, FirstDipAndGridSplit) {
  EXPECT_EQ(Tuning::standard().first_dip(), std::nullopt);
  EXPECT_EQ((Tuning{{1, 1.5f, 1.2f}, 2}.first_dip()), (Dip{2, 1.2f, 1.5f}));
  EXPECT_EQ((Tuning{{1, NAN, 1.2f}, 2}.first_dip()), std::nullopt);

  // Ratios cut to four decimals differ slightly from equal steps, so the checks below can tell a
  // carried ratio (slot 2) from a filled-in equal one (slot 1).
  const std::vector<float> pentatonic = {1.0f, 1.1224f, 1.2599f, 1.4983f, 1.6818f};
  const auto split = Tuning{pentatonic, 2}.split_grid_and_scale(12);
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->scale, (std::vector<std::uint32_t>{0, 2, 4, 7, 9}));
  EXPECT_EQ(split->grid.steps.size(), 12u);
  EXPECT_EQ(split->grid.steps[2], 1.1224f);
  EXPECT_EQ(split->grid.steps[1], std::exp2(1.0f / 12));
  // Five degrees make a period of 12 slots: degree 5 is slot 0 + 12, and degree 7 is slot 4 + 12.
  EXPECT_EQ(split->pitch(5), 12);
  EXPECT_EQ(split->pitch(-1), -3);
  EXPECT_EQ(split->pitch(7), 16);

  // Each of these is refused for its own reason: a period that is no octave, as many steps as grid
  // slots, two steps rounding to slot 0, and a ratio without a logarithm.
  EXPECT_EQ((Tuning{pentatonic, 3}.split_grid_and_scale(12)), std::nullopt);
  EXPECT_EQ(Tuning::standard().split_grid_and_scale(12), std::nullopt);
  EXPECT_EQ((Tuning{{1, 1.001f}, 2}.split_grid_and_scale(12)), std::nullopt);
  EXPECT_EQ((Tuning{{1, -1}, 2}.split_grid_and_scale(12)), std::nullopt);
  const auto empty = Tuning{{}, 2}.split_grid_and_scale(5);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->scale.empty());
  // With an empty scale each degree is a whole period, so degree 3 on 5 slots is 15.
  EXPECT_EQ(empty->pitch(3), 15);
}

TEST(Scale, SnapsAndContains) {
  const Scale major{{0, 2, 4, 5, 7, 9, 11}};
  struct Case {
    const char* name;
    Scale scale;
    std::int32_t slot;
    std::uint32_t grid;
    std::int32_t snapped;
    bool contained;
  };
  // Entry 14 less one period is 2, so slot 2 snaps to itself, yet contains looks for 2 and finds
  // only 14. The largest slot has place 7 of 12, nearer to 12 than to 0, so its snapped value
  // would exceed the 32-bit range and is held at the maximum.
  const Case cases[] = {
      {"tie goes low", major, 6, 12, 5, false},
      {"below root", major, -1, 12, -1, true},
      {"above octave", major, 13, 12, 12, false},
      {"into the next period", Scale{{0}}, 11, 12, 12, false},
      {"empty selects all", Scale{}, 7, 12, 7, true},
      {"entry past the period snaps but never matches", Scale{{14}}, 2, 12, 2, false},
      {"grid size 0 counts as 1", Scale{{0}}, 5, 0, 5, true},
      {"extreme slot saturates", Scale{{0}}, std::numeric_limits<std::int32_t>::max(), 12,
       std::numeric_limits<std::int32_t>::max(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.scale.snap(c.slot, c.grid), c.snapped);
    EXPECT_EQ(c.scale.contains(c.slot, c.grid), c.contained);
  }
}

// A cutoff range of 0 to 0 must still yield 1, while a pan end of -3 comes back unchanged.
// Parameters outside 0 to 1 stop at the ends, NaN gives the first end, and 0.5 gives 200 + 0.5 x
// 1000 = 700.
TEST(Bindings, ClampTheParameter) {
  const note::CutoffBinding cutoff{"p", 0, 0};
  EXPECT_EQ(cutoff.cutoff_at(0.5f), 1);
  const note::CutoffBinding sweep{"p", 200, 1200};
  EXPECT_EQ(sweep.cutoff_at(2), 1200);
  EXPECT_EQ(sweep.cutoff_at(-1), 200);
  EXPECT_EQ(sweep.cutoff_at(NAN), 200);
  EXPECT_EQ(sweep.cutoff_at(0.5f), 700);
  const note::PanBinding pan{"p", -1, -3};
  EXPECT_EQ(pan.pan_at(1), -3);
}

}  // namespace
}  // namespace sonorel::song
