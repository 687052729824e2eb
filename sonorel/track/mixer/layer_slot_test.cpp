/*
 * Checks a layer slot against a real SharedMix: targets are written through the mix's setters, the
 * slot is pulled one frame at a time, and the returned frame or the slot's own fields are
 * compared. A glide shows only when the target changes after the slot is made, because a new slot
 * starts on the stored values. The last test splits writing and pulling over two threads, and the
 * pulling thread checks its own slots before it ends.
 */
#include "sonorel/track/mixer/layer_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace sonorel::track::mixer::master_mix {
namespace {

using shared::SharedMix;

TEST(LayerSlot, MadeFromTheSharedValuesNow) {
  // The pan list is one entry short on purpose: layer 1 has no stored pan and must come out
  // centred, with gain 1 on both sides.
  const auto mix = SharedMix::make(std::vector<float>{0.5f, 1.0f}, std::vector<float>{-1.0f},
                                   std::vector<float>{0.0f, 800.0f}, 1.0f);
  mix->set_layer_volume(0, 0.25f);  // taken: the slot reads the values at creation
  struct Case {
    const char* name;
    std::size_t layer;
    float volume;
    bool has_filter;
    float coefficient;  // 1 - exp(-2 pi x 800 / 44,100) = 0.1077255
    float left_gain, right_gain;
  };
  const Case cases[] = {
      {"layer 0: volume 0.25, full left, no filter", 0, 0.25f, false, 0.0f, 1.4142135f, 0.0f},
      {"layer 1: centre, 800 Hz", 1, 1.0f, true, 0.1077255f, 1.0f, 1.0f},
      {"out of range: defaults", 7, 1.0f, false, 0.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LayerSlot slot = LayerSlot::make(*mix, c.layer);
    // Exact equality holds because the glide starts on the stored volume, not on a ramp towards
    // it.
    EXPECT_EQ(slot.volume.current, c.volume);
    EXPECT_EQ(slot.has_filter, c.has_filter);
    EXPECT_NEAR(slot.filter_coefficient, c.coefficient, 1e-6f);
    EXPECT_NEAR(slot.pan.left, c.left_gain, 1e-6f);
    EXPECT_NEAR(slot.pan.right, c.right_gain, 1e-6f);
    EXPECT_EQ(slot.filter_state[0], 0.0f);
    EXPECT_EQ(slot.duck.current, 1.0f);
    EXPECT_EQ(slot.duck.seen, 0u);
    EXPECT_EQ(slot.meter.sum, 0.0f);
  }
}

// A volume set once glides there in a line over 4,096 frames (93 ms).
TEST(LayerSlot, VolumeGlidesToSilenceOver4096Frames) {
  const auto mix = SharedMix::make(std::vector<float>{1.0f}, {}, {}, 1.0f);
  LayerSlot slot = LayerSlot::make(*mix, 0);
  mix->set_layer_volume(0, 0.0f);
  std::vector<float> gains;
  for (int frame = 0; frame < 5'000; ++frame) gains.push_back(slot.advance(*mix, 0, 1.0f, 1.0f).gain);
  // The new target counts from the very next frame: gains[n] is 1 - (n + 1) / 4,096, so index
  // 2,047 gives 0.5, index 4,094 is one step above silence and index 4,095 is exactly 0.
  EXPECT_FLOAT_EQ(gains[0], 1.0f - 1.0f / 4'096.0f);
  EXPECT_NEAR(gains[2'047], 0.5f, 1e-5f);
  EXPECT_GT(gains[4'094], 0.0f);
  EXPECT_EQ(gains[4'095], 0.0f);
  EXPECT_EQ(gains.back(), 0.0f);
}

TEST(LayerSlot, GainIsDuckTimesVolumeAndTheFrameIsNotPanned) {
  const auto mix = SharedMix::make(std::vector<float>{0.5f}, std::vector<float>{1.0f}, {}, 1.0f);
  LayerSlot slot = LayerSlot::make(*mix, 0);
  // With length 0 the duck is complete on the first frame, so one pull is enough to see 0.2 x 0.5
  // = 0.1.
  mix->duck_layer(0, 0.2f, 0.0f);
  const SlotFrame out = slot.advance(*mix, 0, 0.75f, -0.25f);
  EXPECT_EQ(out.left, 0.75f);  // no filter: the frame passes unchanged
  EXPECT_EQ(out.right, -0.25f);
  EXPECT_FLOAT_EQ(out.gain, 0.2f * 0.5f);
  EXPECT_NEAR(out.left_gain, 0.0f, 1e-6f);
  EXPECT_NEAR(out.right_gain, 1.4142135f, 1e-6f);
}

TEST(LayerSlot, OutOfRangeLayerPlaysAtUnitGainCentred) {
  const auto mix = SharedMix::make(std::vector<float>{0.5f}, {}, {}, 1.0f);
  // Index 3 lies outside this one-layer mix, so neither layer 0's volume of 0.5 nor its duck may
  // show up in the result.
  LayerSlot slot = LayerSlot::make(*mix, 3);
  mix->duck_layer(0, 0.0f, 0.0f);  // another layer's duck does not reach it
  const SlotFrame out = slot.advance(*mix, 3, 0.5f, 0.5f);
  EXPECT_EQ(out.gain, 1.0f);
  EXPECT_EQ(out.left_gain, 1.0f);
  EXPECT_EQ(out.right_gain, 1.0f);
  EXPECT_EQ(out.left, 0.5f);
}

TEST(LayerSlot, CutoffRequestGlidesTheCoefficient) {
  const auto mix = SharedMix::make(std::vector<float>{1.0f}, {}, std::vector<float>{400.0f}, 1.0f);
  LayerSlot slot = LayerSlot::make(*mix, 0);
  const float start = slot.filter_coefficient;  // 1 - exp(-2 pi 400 / 44,100) = 0.0553960
  EXPECT_NEAR(start, 0.0553960f, 1e-6f);
  mix->set_layer_cutoff(0, 800.0f);
  EXPECT_EQ(mix->layer_cutoff(0), 800.0f);
  const float target = 0.1077255f;
  (void)slot.advance(*mix, 0, 0.0f, 0.0f);
  // One frame covers 0.005 of the distance: 0.0553960 + 0.0523295 x 0.005 = 0.0556577.
  EXPECT_NEAR(slot.filter_coefficient, start + (target - start) * 0.005f, 1e-7f);
  // The distance left shrinks by 0.995 a frame, to under a millionth of itself after 3,000 frames,
  // well inside the tolerance.
  for (int i = 0; i < 3'000; ++i) (void)slot.advance(*mix, 0, 0.0f, 0.0f);
  EXPECT_NEAR(slot.filter_coefficient, target, 1e-5f);

  // 0 Hz keeps the layer filtered at the floor and later requests still work.
  mix->set_layer_cutoff(0, 0.0f);
  mix->set_layer_cutoff(0, 2'000.0f);
  EXPECT_EQ(mix->layer_cutoff(0), 2'000.0f);
}

// Peak output of the slot for a sine of `hz` after the filter has settled.
float lowpassed_peak(float cutoff, float hz) {
  const auto mix = SharedMix::make(std::vector<float>{1.0f}, {}, std::vector<float>{cutoff}, 1.0f);
  LayerSlot slot = LayerSlot::make(*mix, 0);
  float peak = 0.0f;
  for (int n = 0; n < 44'100; ++n) {
    const float x = std::sin(6.2831855f * hz * static_cast<float>(n) / 44'100.0f);
    const SlotFrame out = slot.advance(*mix, 0, x, -x);
    // Left and right keep separate filter memories but share one coefficient, so mirrored input
    // must give mirrored output.
    EXPECT_FLOAT_EQ(out.left, -out.right);
    // The first half second is skipped so that the start from zeroed filter memory does not count
    // towards the peak.
    if (n >= 22'050) peak = std::fmax(peak, std::fabs(out.left));
  }
  return peak;
}

TEST(LayerSlot, LowpassPassesLowAndCutsHighFrequencies) {
  struct Case {
    const char* name;
    float cutoff, hz;
    float low, high;  // expected peak range
  };
  // One pole: |H| = 1 / sqrt(1 + (f / fc)^2) for f well under the rate.
  const Case cases[] = {
      {"50 Hz through 200 Hz: 0.97", 200.0f, 50.0f, 0.94f, 1.0f},
      {"200 Hz at its own cutoff: 0.71", 200.0f, 200.0f, 0.66f, 0.76f},
      {"10 kHz through 200 Hz: about 0.02", 200.0f, 10'000.0f, 0.0f, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float peak = lowpassed_peak(c.cutoff, c.hz);
    EXPECT_GE(peak, c.low);
    EXPECT_LE(peak, c.high);
  }
}

// The game thread writes targets and ducks while the audio thread pulls the
// slots and publishes position and meters; afterwards the slots settle on
// the last values written.
TEST(LayerSlot, WriterThreadAgainstPulledSlots) {
  // Layer 0 is made with a filter and layer 1 without, so the cutoff writes below reach one layer
  // of each kind.
  const auto mix = SharedMix::make(std::vector<float>{1.0f, 1.0f}, {},
                                   std::vector<float>{1'000.0f, 0.0f}, 1.0f);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    LayerSlot slots[2] = {LayerSlot::make(*mix, 0), LayerSlot::make(*mix, 1)};
    std::uint64_t frames = 0;
    auto pull = [&] {
      for (std::size_t i = 0; i < 2; ++i) {
        const SlotFrame out = slots[i].advance(*mix, i, 0.5f, -0.5f);
        slots[i].meter.add(out.left * out.gain * out.left_gain,
                           out.right * out.gain * out.right_gain);
      }
      mix->set_position_frames(++frames);
      if (frames % 1'024 == 0) {
        for (std::size_t i = 0; i < 2; ++i) slots[i].meter.publish(*mix->layer_meter(i), 1'024);
      }
    };
    while (!done.load(std::memory_order_acquire)) pull();
    // The acquire load that saw done also makes the final targets visible, so these frames all run
    // towards them; 20,000 is far more than the 4,096 a volume glide takes.
    for (int i = 0; i < 20'000; ++i) pull();
    // Final targets: volume 0.5, pan 0, duck 0.25 at once.
    for (const LayerSlot& slot : slots) {
      EXPECT_EQ(slot.duck.current, 0.25f);
      EXPECT_NEAR(slot.volume.current, 0.5f, 1e-5f);
      EXPECT_NEAR(slot.pan.left, 1.0f, 1e-4f);
    }
    EXPECT_TRUE(slots[0].has_filter);
    EXPECT_FALSE(slots[1].has_filter);
  });

  std::uint64_t last_position = 0;
  for (int n = 0; n < 2'000; ++n) {
    const float t = static_cast<float>(n % 100) / 100.0f;
    for (std::size_t i = 0; i < 2; ++i) {
      mix->set_layer_volume(i, t);
      mix->set_layer_pan(i, 2.0f * t - 1.0f);
      mix->set_layer_cutoff(i, 200.0f + 5'000.0f * t);
      mix->duck_layer(i, t, 0.001f);
    }
    mix->set_master_volume(t);
    // Positions only grow; published peaks stay within the loudest gain.
    const std::uint64_t position = mix->position_frames();
    // Equal positions are allowed, since the writer may read twice between two audio frames.
    EXPECT_GE(position, last_position);
    last_position = position;
    // The input is 0.5, volume and duck stay at or below 1, and a full pan multiplies by at most
    // the square root of 2.
    EXPECT_LE(mix->layer_levels(0).peak, 0.5f * 1.4142136f);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    mix->set_layer_volume(i, 0.5f);
    mix->set_layer_pan(i, 0.0f);
    mix->duck_layer(i, 0.25f, 0.0f);
  }
  done.store(true, std::memory_order_release);
  audio.join();
  // The pulls after done alone account for 20,000 frames, however early the writer finished.
  EXPECT_GE(mix->position_frames(), 20'000u);
  // A layer made with cutoff 0 ignores later cutoff requests, unlike a filtered layer that was set
  // to 0 Hz.
  EXPECT_EQ(mix->layer_cutoff(1), 0.0f);
}

}  // namespace
}  // namespace sonorel::track::mixer::master_mix
