#include "vellumine/renderer/buffer_capacity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <random>
#include <vector>

namespace vellumine::renderer {
namespace {

// Seeded random runs of frame sizes (bursts, long quiet stretches, steps
// just around a quarter of the capacity) checked against the rule: the
// storage always holds the frame; it is made anew only to hold a larger
// frame, at the power of two that holds it, or after kShrinkFrames frames
// in a row of at most a quarter of it, at the power of two that holds the
// largest of those; and it is never made anew otherwise.
TEST(BufferCapacity, FollowsItsRuleOverRandomFrames) {
  std::size_t grown = 0, shrunk = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    BufferCapacity capacity;
    std::vector<std::size_t> small;  // the model's far smaller frames in a row
    std::size_t bytes = 0;
    std::size_t level = 1 << 20;
    for (int frame = 0; frame < 3000; ++frame) {
      switch (random() % 400) {
        case 0: level = std::size_t{1} << (10 + random() % 14); break;  // a new scene
        case 1: level = bytes / 4; break;                                // at the bound
        case 2: level = bytes / 4 + 1; break;                            // just past it
        default: break;
      }
      const std::size_t needed =
          random() % 200 == 0 ? 0 : level + random() % (level / 16 + 1);
      bool made = false;
      std::size_t expected = bytes;
      if (needed > bytes) {
        made = true;
        expected = std::bit_ceil(needed);
        small.clear();
      } else if (bytes == 0 || needed > bytes / BufferCapacity::kFarSmaller) {
        small.clear();
      } else {
        small.push_back(needed);
        if (small.size() == BufferCapacity::kShrinkFrames) {
          made = true;
          expected = std::bit_ceil(std::max<std::size_t>(
              *std::max_element(small.begin(), small.end()), 1));
          small.clear();
        }
      }
      ASSERT_EQ(capacity.fit(needed), made) << "frame " << frame << " of " << needed;
      ASSERT_EQ(capacity.bytes(), expected) << "frame " << frame;
      ASSERT_GE(capacity.bytes(), needed);
      grown += made && expected > bytes;
      shrunk += made && expected < bytes;
      bytes = expected;
    }
  }
  EXPECT_GT(grown, 100u);
  EXPECT_GT(shrunk, 40u);
}

// The cases that matter by hand: growth, a steady frame, a quiet stretch
// one frame short of the bound and then one that reaches it.
TEST(BufferCapacity, ShrinksOnlyAfterAStretchOfFarSmallerFrames) {
  BufferCapacity capacity;
  EXPECT_TRUE(capacity.fit(5000));
  EXPECT_EQ(capacity.bytes(), 8192u);
  EXPECT_FALSE(capacity.fit(8192));
  for (std::size_t i = 0; i + 1 < BufferCapacity::kShrinkFrames; ++i) {
    EXPECT_FALSE(capacity.fit(2048));
  }
  EXPECT_FALSE(capacity.fit(2049));  // past a quarter: the stretch starts again
  for (std::size_t i = 0; i + 1 < BufferCapacity::kShrinkFrames; ++i) {
    EXPECT_FALSE(capacity.fit(i == 7 ? 1500 : 600));
  }
  EXPECT_TRUE(capacity.fit(700));
  EXPECT_EQ(capacity.bytes(), 2048u);  // holds the largest of the stretch
}

}  // namespace
}  // namespace vellumine::renderer
