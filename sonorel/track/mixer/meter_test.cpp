/*
 * Feeds frames to an Accumulator, publishes once per block and checks what the Meter hands back,
 * for ordinary levels, NaN input and a block of 0 frames.
 */
#include "sonorel/track/mixer/meter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sonorel::track::mixer::meter {
namespace {

TEST(Accumulator, PublishesPeakAndRmsThenStartsAgain) {
  struct Frame {
    float left, right;
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;  // each repeated `repeat` times
    std::uint32_t repeat;
    Levels expected;
  };
  const Case cases[] = {
      {"constant (0.5, -0.5) over 1,024 frames", {{0.5f, -0.5f}}, 1024, {0.5f, 0.5f}},
      // rms = sqrt((0.09 + 0.16) / 2) = 0.35355339
      {"(0.3, 0.4)", {{0.3f, 0.4f}}, 8, {0.4f, 0.35355339f}},
      {"silence", {{0.0f, 0.0f}}, 1024, {0.0f, 0.0f}},
      // peak from the negative sample; rms = sqrt((1 + 0) / 4) = 0.5
      {"one loud frame of two", {{-1.0f, 0.0f}, {0.0f, 0.0f}}, 1, {1.0f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Accumulator accumulator;
    Meter meter;
    std::uint32_t frames = 0;
    for (std::uint32_t r = 0; r < c.repeat; ++r) {
      for (const Frame& f : c.frames) {
        accumulator.add(f.left, f.right);
        ++frames;
      }
    }
    // Publish divides by twice this count, so it must be the number of frames really added. In the
    // first case the sum is 1,024 x 0.5 = 512, and sqrt(512 / 2,048) = 0.5.
    accumulator.publish(meter, frames);
    EXPECT_FLOAT_EQ(meter.load().peak, c.expected.peak);
    EXPECT_FLOAT_EQ(meter.load().rms, c.expected.rms);
    EXPECT_EQ(accumulator.peak, 0.0f);
    EXPECT_EQ(accumulator.sum, 0.0f);
  }
}

TEST(Accumulator, NaNSkippedByThePeakAndAnEmptyBlockIsSilent) {
  Accumulator accumulator;
  Meter meter;
  accumulator.add(NAN, 0.25f);
  accumulator.add(-0.5f, NAN);
  EXPECT_EQ(accumulator.peak, 0.5f);
  EXPECT_TRUE(std::isnan(accumulator.sum));  // energy of NaN is not defined
  // This stores a NaN rms and the peak 0.5. The publish over 0 frames must then replace both, the
  // peak with the 0 left by the reset; a NaN still in the cell would fail the == below.
  accumulator.publish(meter, 2);
  accumulator.publish(meter, 0);
  EXPECT_EQ(meter.load(), (Levels{0.0f, 0.0f}));
}

}  // namespace
}  // namespace sonorel::track::mixer::meter
