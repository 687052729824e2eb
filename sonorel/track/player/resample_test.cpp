/*
 * Checks how a sample zone is picked for a pitch, how a clip in seconds becomes a range of
 * samples, and how a region is resampled, once through or holding a loop. Most inputs are ramps
 * whose value is their own index, so an output sample shows which source position was read. Sines
 * serve where the smoothness of the loop's seam matters. Expected lengths and positions are worked
 * out by hand at 44,100 samples per second, and tables of named cases report the failing row
 * through SCOPED_TRACE.
 */
#include "sonorel/track/player/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sonorel/testing/measure.hpp"

namespace sonorel::track::player {
namespace {

using song::Curve;
using song::WavePoint;
using song::note::ClipRange;
using song::sample::FileSource;
using song::sample::SampleZone;
using testing::render;

// A single point holds the gain at 1 throughout, so outputs can be compared with the source values
// directly.
const std::vector<WavePoint> kUnit{{0, 1, Curve::linear()}};

// Each value is its index, which a float holds exactly at the sizes used here, so exact
// comparisons work.
SampleData ramp(std::size_t n) {
  auto data = std::make_shared<std::vector<float>>(n);
  for (std::size_t i = 0; i < n; ++i) (*data)[i] = static_cast<float>(i);
  return data;
}

// The period is in samples and need not be whole; 6.2831855 is one full turn in radians.
SampleData sine(std::size_t n, float period) {
  auto data = std::make_shared<std::vector<float>>(n);
  for (std::size_t i = 0; i < n; ++i) {
    (*data)[i] = std::sin(6.2831855f * static_cast<float>(i) / period);
  }
  return data;
}

TEST(SampleZones, PicksTheContainingOrNearestZone) {
  const SampleZone low{FileSource{"low.wav"}, 0, 12};
  const SampleZone high{FileSource{"high.wav"}, 13, 24};
  const SampleZone wide{FileSource{"wide.wav"}, 10, 30};
  struct Case {
    const char* name;
    std::vector<SampleZone> zones;
    float pitch;
    int expected;  // index, -1 for none
  };
  // Distance decides outside the zones, not list order: pitch -3 is 3 below low and 16 below high,
  // so low wins from index 1. At 12.5 both gaps are 0.5 and the earlier entry wins.
  const Case cases[] = {
      {"no zones", {}, 5, -1},
      {"inside the first", {low, high}, 12, 0},
      {"inside the second", {low, high}, 13, 1},
      {"a tie between the gaps goes to the first", {low, high}, 12.5f, 0},
      {"above all", {low, high}, 40, 1},
      {"below all", {high, low}, -3, 1},
      {"the first containing zone wins an overlap", {low, wide, high}, 11, 0},
      {"overlap further up", {low, wide, high}, 20, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SampleZone* zone = select_zone(c.zones, c.pitch);
    if (c.expected < 0) {
      EXPECT_EQ(zone, nullptr);
    } else {
      // Addresses are compared, so the result has to point into the list passed in, not at an
      // equal copy.
      EXPECT_EQ(zone, &c.zones[static_cast<std::size_t>(c.expected)]);
    }
  }
}

TEST(SampleClips, OffsetsAndRanges) {
  const std::vector<float> two_seconds(88'200, 0.0f);
  struct Case {
    const char* name;
    std::optional<ClipRange> clip;
    std::size_t start;
    std::size_t size;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Seconds times 44,100 give the indices: 0.5 s starts at 22,050 and leaves 88,200 - 22,050 =
  // 66,150 samples.
  const Case cases[] = {
      {"no clip is everything", std::nullopt, 0, 88'200},
      {"from half a second", ClipRange{0.5f, std::nullopt}, 22'050, 66'150},
      {"a window", ClipRange{0.5f, 1.0f}, 22'050, 22'050},
      {"an end before the start is empty at the start", ClipRange{1.0f, 0.5f}, 44'100, 0},
      {"an end past the data stops at the data", ClipRange{1.5f, 9.0f}, 66'150, 22'050},
      {"a start past the data is empty at the end", ClipRange{3.0f, std::nullopt}, 88'200, 0},
      {"a negative start counts as 0", ClipRange{-1.0f, 0.25f}, 0, 11'025},
      {"NaN counts as 0", ClipRange{nan, nan}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto range = clipped(two_seconds, c.clip);
    // The range is a view into the original list, and even an empty one keeps its start position.
    EXPECT_EQ(range.data(), two_seconds.data() + c.start);
    EXPECT_EQ(range.size(), c.size);
    // clip_offset gets just the length, yet must agree with where clipped starts.
    EXPECT_EQ(clip_offset(two_seconds.size(), c.clip), c.start);
  }
}

TEST(Resample, TotalsAndInterpolation) {
  struct Totals {
    const char* name;
    std::uint64_t length;
    float rate;
    std::uint64_t total;
  };
  // The total is length over rate: 100 / 3 gives 33. 100 / 1000 is raised to 1 so that a very fast
  // region still sounds, while an empty region or a rate of 0 or less gives nothing.
  const Totals totals[] = {
      {"a third", 100, 3, 33},
      {"never 0 for a region", 100, 1000, 1},
      {"half speed", 100, 0.5f, 200},
      {"an empty region", 0, 1, 0},
      {"rate 0", 100, 0, 0},
      {"a negative rate", 100, -1, 0},
  };
  for (const Totals& c : totals) {
    SCOPED_TRACE(c.name);
    Resample source = resample_with_volume(kUnit, ramp(100), 0, c.length, c.rate, 1);
    EXPECT_EQ(source.total(), c.total);
    EXPECT_EQ(render(source).size(), c.total);
  }

  struct Reads {
    const char* name;
    std::uint64_t offset;
    std::uint64_t length;
    float rate;
    float gain;
    std::vector<float> expected;
  };
  // In the half-speed case the last position is 3.5. The ramp goes on to 4, but the region ends
  // after index 3, so 3 is held instead of reading past the region.
  const Reads reads[] = {
      {"rate 2 reads every other sample", 0, 10, 2, 1, {0, 2, 4, 6, 8}},
      {"rate 0.5 interpolates halfway and holds the end", 0, 4, 0.5f, 1,
       {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3}},
      {"an offset region with gain", 10, 3, 1, 0.5f, {5, 5.5f, 6}},
      {"rate 1.5", 0, 6, 1.5f, 1, {0, 1.5f, 3, 4.5f}},
  };
  for (const Reads& c : reads) {
    SCOPED_TRACE(c.name);
    Resample source = resample_with_volume(kUnit, ramp(20), c.offset, c.length, c.rate, c.gain);
    EXPECT_EQ(render(source), c.expected);
  }

  // The gain trajectory runs over the output: 0 to 1 across four samples.
  Resample faded = resample_with_volume({{0, 0, Curve::linear()}, {1, 1, Curve::linear()}},
                                        ramp(4), 0, 4, 1, 1);
  // Sample k has gain k / 4, so the ramp 0, 1, 2, 3 is multiplied by 0, 0.25, 0.5, 0.75; the final
  // gain of 1 is not reached.
  EXPECT_EQ(render(faded), (std::vector<float>{0, 0.25f, 1, 2.25f}));
  // An empty trajectory means silence, but the output keeps its full length.
  Resample silent = resample_with_volume({}, ramp(4), 0, 4, 1, 1);
  EXPECT_EQ(render(silent), (std::vector<float>{0, 0, 0, 0}));
}

TEST(LoopedResample, CrossfadeLengthRule) {
  struct Case {
    const char* name;
    std::pair<std::uint64_t, std::uint64_t> loop;
    double crossfade;
  };
  // The smallest of three limits wins: 220, the loop's start, and half its length. For 1,000 to
  // 1,100 these are 220, 1,000 and 50, so 50.
  const Case cases[] = {
      {"capped at 220", {1'000, 3'000}, 220},
      {"no longer than the material before the loop", {100, 3'000}, 100},
      {"none from the region start", {0, 3'000}, 0},
      {"at most half the loop", {1'000, 1'100}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopedResample source(kUnit, ramp(4'000), 0, 4'000, 1, 1, c.loop, 10'000);
    EXPECT_EQ(source.crossfade(), c.crossfade);
  }
}

TEST(LoopedResample, HoldsTheLoopThenPlaysTheTail) {
  // No crossfade with the loop at the region start: positions fold exactly.
  Resampled folded = resample_looped_with_volume(kUnit, ramp(150), 0, 150, 1, 1, {0, 100}, 250);
  // Stops here if the source fell back to plain playback, since the checks below assume a loop.
  ASSERT_TRUE(folded.looped());
  const auto samples = render(folded);
  // Released at 250: folded to 50, then on to the end of the region.
  ASSERT_EQ(samples.size(), 250u + 100u);
  for (std::size_t k = 0; k < 250; ++k) ASSERT_EQ(samples[k], static_cast<float>(k % 100)) << k;
  // Sample 250 reads position 50 and sample 349 reads 149, the region's last.
  for (std::size_t k = 250; k < 350; ++k) ASSERT_EQ(samples[k], static_cast<float>(k - 200)) << k;

  // Hold 0 starts in the tail: the region from 0 to its end, unchanged.
  Resampled tail = resample_looped_with_volume(kUnit, ramp(1'000), 0, 1'000, 1, 1, {200, 600}, 0);
  ASSERT_TRUE(tail.looped());
  const auto whole = render(tail);
  ASSERT_EQ(whole.size(), 1'000u);
  for (std::size_t k = 0; k < whole.size(); ++k) ASSERT_EQ(whole[k], static_cast<float>(k)) << k;

  // A loop ending past the region plays once, unlooped.
  Resampled once = resample_looped_with_volume(kUnit, ramp(1'000), 0, 1'000, 1, 1, {200, 2'000}, 5'000);
  // The hold of 5,000 has no effect without a valid loop: the output is just the region's 1,000
  // samples.
  EXPECT_FALSE(once.looped());
  EXPECT_EQ(render(once).size(), 1'000u);
  Resampled backwards = resample_looped_with_volume(kUnit, ramp(1'000), 0, 1'000, 1, 1, {600, 200}, 5'000);
  EXPECT_FALSE(backwards.looped());

  // Released inside a loop of 400: 5000 folds to 200, leaving 800 of tail.
  Resampled long_hold = resample_looped_with_volume(kUnit, ramp(1'000), 0, 1'000, 1, 1, {200, 600}, 5'000);
  // 5,000 is 4,800 past the loop start, exactly 12 loops of 400, so it folds to 200. The 800 left
  // follow the 5,000 held.
  EXPECT_DOUBLE_EQ(*long_hold.total_duration(), 5'800.0 / 44'100.0);
}

TEST(LoopedResample, LoopedSineHasNoJumpAtTheSeam) {
  // A loop that is not a whole number of periods: a bare jump from its end
  // back to its start would step by sin(0.3 turns), about 0.95.
  const SampleData data = sine(10'000, 100);
  // The steepest step of the plain sine, about 0.063, is the yardstick for the seam.
  const float ordinary = testing::largest_step(*data);
  ASSERT_NEAR(ordinary, 6.2831855f / 100, 1e-3f);
  for (const float rate : {1.0f, 0.75f, 1.3f}) {
    SCOPED_TRACE(rate);
    Resampled held = resample_looped_with_volume(kUnit, data, 0, 10'000, rate, 1, {2'000, 4'030}, 100'000);
    const auto samples = render(held);
    ASSERT_GT(samples.size(), 100'000u);
    // Reading at a rate scales the steps by it, and the factor 1.2 leaves room for the crossfade.
    // At rate 1.3 the bound is about 0.098, far below a bare jump of 0.95.
    EXPECT_LE(testing::largest_step(samples), ordinary * rate * 1.2f + 1e-6f);
    // Silence would pass the step check too, so the level is checked as well.
    EXPECT_GT(testing::peak(samples), 0.9f);
  }
  // Without room for a crossfade before the loop the seam jumps.
  Resampled bare = resample_looped_with_volume(kUnit, data, 0, 10'000, 1, 1, {0, 2'030}, 10'000);
  // This also shows that largest_step does catch a seam that jumps.
  EXPECT_GT(testing::largest_step(render(bare)), 0.9f);
}

TEST(LoopedResample, SameSamplesEveryRun) {
  const SampleData data = sine(5'000, 37.5f);
  // A rate of 0.9 puts reads between samples, so interpolation, folding and crossfade all have to
  // repeat exactly.
  Resampled a = resample_looped_with_volume(kUnit, data, 100, 4'000, 0.9f, 0.7f, {1'000, 2'517}, 20'000);
  Resampled b = resample_looped_with_volume(kUnit, data, 100, 4'000, 0.9f, 0.7f, {1'000, 2'517}, 20'000);
  EXPECT_EQ(render(a), render(b));
}

}  // namespace
}  // namespace sonorel::track::player
