/*
 * Checks the shared mix values from one thread: what construction stores, what each setter keeps,
 * clamps or refuses, and what an index out of range gives. Most tests run a table of cases through
 * a small mix and name the case with SCOPED_TRACE, so a failure inside the loop shows which row
 * broke. Floats are mostly compared exactly, because the cells should return the stored value
 * unchanged. Thread ordering is not exercised here.
 */
#include "sonorel/track/mixer/shared.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sonorel::track::mixer::shared {
namespace {

TEST(SharedMix, MakeTakesPansAndCutoffsByIndex) {
  // Three volumes make three layers. The single pan leaves layers 1 and 2 at 0, and the fourth
  // cutoff, 99, has no layer and is dropped.
  const std::vector<float> volumes{0.5f, 0.8f, 1.0f};
  const std::vector<float> pans{-0.5f};
  const std::vector<float> cutoffs{1000.0f, 0.0f, 300.0f, 99.0f};
  const auto mix = SharedMix::make(volumes, pans, cutoffs, 0.7f);
  ASSERT_EQ(mix->layer_count(), 3u);
  struct Case {
    std::size_t layer;
    float volume, pan, cutoff;
  };
  const Case cases[] = {{0, 0.5f, -0.5f, 1000.0f}, {1, 0.8f, 0.0f, 0.0f}, {2, 1.0f, 0.0f, 300.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    EXPECT_EQ(mix->layer_volume(c.layer), c.volume);
    EXPECT_EQ(mix->layer_pan(c.layer), c.pan);
    EXPECT_EQ(mix->layer_cutoff(c.layer), c.cutoff);
    EXPECT_EQ(mix->layer_levels(c.layer), (meter::Levels{0.0f, 0.0f}));
    const glide::Duck* duck = mix->duck(c.layer);
    ASSERT_NE(duck, nullptr);
    EXPECT_EQ(duck->level.load(), 1.0f);
    EXPECT_EQ(duck->seconds.load(), 0.0f);
    // A counter of 0 means no duck has been requested, so level 1 is the resting state and not a
    // request.
    EXPECT_EQ(duck->counter.load(), 0u);
  }
  EXPECT_EQ(mix->master_volume(), 0.7f);
  EXPECT_EQ(mix->master_levels(), (meter::Levels{0.0f, 0.0f}));
  EXPECT_EQ(mix->position_frames(), 0u);
  EXPECT_FALSE(mix->expects_follower());
}

TEST(SharedMix, OutOfRangeGivesDefaultsAndIgnoresSetters) {
  // Pans and cutoffs without any volume must not create a layer, so index 0 is already out of
  // range here.
  const auto empty = SharedMix::make({}, std::vector<float>{0.3f}, std::vector<float>{500.0f}, 1.0f);
  const auto two = SharedMix::make(std::vector<float>{0.5f, 0.5f}, {}, {}, 1.0f);
  struct Case {
    const char* name;
    SharedMix* mix;
    std::size_t layer;
  };
  // Covers no layers at all, the first index past the end, and the largest std::size_t, which
  // would catch a check that adds to the index and wraps.
  const Case cases[] = {
      {"empty mix, layer 0", empty.get(), 0},
      {"two layers, layer 2", two.get(), 2},
      {"two layers, huge index", two.get(), static_cast<std::size_t>(-1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.mix->set_layer_volume(c.layer, 0.1f);
    c.mix->set_layer_pan(c.layer, 0.9f);
    c.mix->set_layer_cutoff(c.layer, 800.0f);
    c.mix->duck_layer(c.layer, 0.2f, 1.0f);
    EXPECT_EQ(c.mix->layer_volume(c.layer), 1.0f);
    EXPECT_EQ(c.mix->layer_pan(c.layer), 0.0f);
    EXPECT_EQ(c.mix->layer_cutoff(c.layer), 0.0f);
    EXPECT_EQ(c.mix->layer_levels(c.layer), (meter::Levels{0.0f, 0.0f}));
    EXPECT_EQ(c.mix->duck(c.layer), nullptr);
    EXPECT_EQ(c.mix->layer_meter(c.layer), nullptr);
  }
  EXPECT_EQ(empty->layer_count(), 0u);
  // The in-range layers were not touched by the ignored calls.
  EXPECT_EQ(two->layer_volume(0), 0.5f);
  // An ignored duck on layer 2 must not reach its neighbour: layer 1 is the last valid cell.
  EXPECT_EQ(two->duck(1)->counter.load(), 0u);
}

TEST(SharedMix, SettersStoreAsTheRulesSay) {
  struct Case {
    const char* name;
    float request;
    float stored;
  };
  // Volumes have no limits in either direction, and the same cases run against the master volume,
  // which follows the same rule.
  const Case volumes[] = {{"kept", 0.25f, 0.25f}, {"negative kept", -2.0f, -2.0f},
                          {"loud kept", 4.0f, 4.0f}};
  // Pans outside -1 to 1 land on the nearer edge: 3 becomes 1 and -7 becomes -1.
  const Case pans[] = {{"inside", 0.25f, 0.25f}, {"3 clamps", 3.0f, 1.0f},
                       {"-7 clamps", -7.0f, -1.0f}, {"edge", -1.0f, -1.0f}};
  const auto mix = SharedMix::make(std::vector<float>{1.0f}, {}, {}, 1.0f);
  for (const Case& c : volumes) {
    SCOPED_TRACE(c.name);
    mix->set_layer_volume(0, c.request);
    EXPECT_EQ(mix->layer_volume(0), c.stored);
    mix->set_master_volume(c.request);
    EXPECT_EQ(mix->master_volume(), c.stored);
  }
  for (const Case& c : pans) {
    SCOPED_TRACE(c.name);
    mix->set_layer_pan(0, c.request);
    EXPECT_EQ(mix->layer_pan(0), c.stored);
  }
  mix->set_expects_follower(true);
  EXPECT_TRUE(mix->expects_follower());
  mix->set_expects_follower(false);
  EXPECT_FALSE(mix->expects_follower());
}

// Whether a layer is filtered is decided by the cutoff it was made with, so each case builds a
// fresh mix from made_with, applies its requests in order and checks only the final value.
TEST(SharedMix, CutoffChangesOnlyFilteredLayersAndKeepsThemFiltered) {
  struct Case {
    const char* name;
    float made_with;
    std::vector<float> requests;
    float stored;
  };
  const Case cases[] = {
      {"unfiltered layer never gains a filter", 0.0f, {800.0f}, 0.0f},
      {"filtered layer takes 800", 1200.0f, {800.0f}, 800.0f},
      {"below 1 Hz but above 0 kept", 1200.0f, {0.5f}, 0.5f},
      {"0 Hz stays filtered at the floor", 1200.0f, {0.0f}, SharedMix::kMinCutoff},
      {"negative stays filtered at the floor", 1200.0f, {-40.0f}, SharedMix::kMinCutoff},
      {"NaN stays filtered at the floor", 1200.0f, {NAN}, SharedMix::kMinCutoff},
      {"a later request after 0 Hz is taken", 1200.0f, {0.0f, 500.0f}, 500.0f},
      {"negative made layer has no filter", -5.0f, {500.0f}, -5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mix = SharedMix::make(std::vector<float>{1.0f}, {}, std::vector<float>{c.made_with}, 1.0f);
    // Order matters in the two-request case: 0 Hz stores 1 Hz, which is still above 0, so the
    // following 500 is accepted.
    for (const float hz : c.requests) mix->set_layer_cutoff(0, hz);
    EXPECT_EQ(mix->layer_cutoff(0), c.stored);
  }
}

TEST(SharedMix, DuckRequestsStoreUnclampedAndCount) {
  const auto mix = SharedMix::make(std::vector<float>{1.0f, 1.0f}, {}, {}, 1.0f);
  mix->duck_layer(1, -0.5f, 2.5f);
  // The second request overwrites the first before anything reads it, yet the counter still
  // reaches 2. Neither the level of 3 nor the negative time is clamped.
  mix->duck_layer(1, 3.0f, -1.0f);
  const glide::Duck* duck = mix->duck(1);
  EXPECT_EQ(duck->level.load(), 3.0f);
  EXPECT_EQ(duck->seconds.load(), -1.0f);
  EXPECT_EQ(duck->counter.load(), 2u);
  EXPECT_EQ(mix->duck(0)->counter.load(), 0u);
}

TEST(SharedMix, PositionInFramesAndSeconds) {
  struct Case {
    std::uint64_t frames;
    double seconds;
  };
  // These quotients are exact in a double, so the seconds can be compared with EXPECT_EQ;
  // 441,000,000 frames are 10,000 s.
  const Case cases[] = {{0, 0.0}, {44'100, 1.0}, {22'050, 0.5}, {441'000'000, 10'000.0}};
  const auto mix = SharedMix::make({}, {}, {}, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    mix->set_position_frames(c.frames);
    EXPECT_EQ(mix->position_frames(), c.frames);
    EXPECT_EQ(mix->position().count(), c.seconds);
  }
}

TEST(SharedMix, MetersPublishedByTheMixAreRead) {
  const auto mix = SharedMix::make(std::vector<float>{1.0f, 1.0f}, {}, {}, 1.0f);
  meter::Accumulator accumulator;
  accumulator.add(0.5f, -0.25f);
  // The second argument is the frame count. Each frame adds two samples, so the mean divides by
  // twice that count: by 2 here and by 4 for the master.
  accumulator.publish(*mix->layer_meter(1), 1);
  accumulator.add(0.75f, 0.0f);
  // The expected 0.375 holds only if the first publish cleared the accumulator. With the earlier
  // 0.3125 still in the sum, the rms would be sqrt(0.875 / 4), about 0.468.
  accumulator.publish(mix->master_meter(), 2);
  EXPECT_EQ(mix->layer_levels(0), (meter::Levels{0.0f, 0.0f}));
  // rms = sqrt((0.25 + 0.0625) / 2) = 0.3952847
  EXPECT_EQ(mix->layer_levels(1).peak, 0.5f);
  EXPECT_NEAR(mix->layer_levels(1).rms, 0.3952847f, 1e-6f);
  // rms = sqrt(0.5625 / 4) = 0.375
  EXPECT_EQ(mix->master_levels(), (meter::Levels{0.75f, 0.375f}));
}

}  // namespace
}  // namespace sonorel::track::mixer::shared
