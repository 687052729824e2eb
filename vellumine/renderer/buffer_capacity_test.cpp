#include "vellumine/renderer/buffer_capacity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace vellumine::renderer {
namespace {

// Seeded random runs of frame sizes (bursts, long quiet stretches, steps
// just around a quarter of the capacity) checked against properties of the
// sizes seen since the storage was last made: it always holds the frame and
// is a power of two; `fit` says true exactly when the size changes; it
// grows only for a frame it cannot hold, to the smallest power of two that
// holds it; it shrinks only after kShrinkFrames frames in a row of at most
// a quarter of it, to the smallest power of two that holds them all; and
// such a stretch never goes by without it shrinking.
TEST(BufferCapacity, FollowsItsRuleOverRandomFrames) {
  constexpr std::size_t kStretch = BufferCapacity::kShrinkFrames;
  const auto smallest_holding = [](std::size_t bytes, std::size_t needed) {
    return std::has_single_bit(bytes) && bytes >= needed && (bytes / 2 < needed || bytes == 1);
  };
  std::size_t grown = 0, shrunk = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    BufferCapacity capacity;
    std::vector<std::size_t> since;  // the frames since the storage was made
    std::size_t level = 1 << 20;
    for (int frame = 0; frame < 3000; ++frame) {
      const std::size_t before = capacity.bytes();
      switch (random() % 400) {
        case 0: level = std::size_t{1} << (10 + random() % 14); break;  // a new scene
        case 1: level = before / 4; break;                               // at the bound
        case 2: level = before / 4 + 1; break;                           // just past it
        default: break;
      }
      const std::size_t needed =
          random() % 200 == 0 ? 0 : level + random() % (level / 16 + 1);
      since.push_back(needed);
      const bool made = capacity.fit(needed);
      const std::size_t after = capacity.bytes();
      SCOPED_TRACE("frame " + std::to_string(frame) + " of " + std::to_string(needed));
      ASSERT_GE(after, needed);
      ASSERT_TRUE(after == 0 || std::has_single_bit(after));
      ASSERT_EQ(made, after != before);
      // The last kStretch frames, if they all lie at a quarter or less.
      const bool quiet =
          since.size() >= kStretch && before != 0 &&
          std::all_of(since.end() - kStretch, since.end(),
                      [&](std::size_t n) { return n <= before / BufferCapacity::kFarSmaller; });
      if (needed > before) {
        ASSERT_TRUE(smallest_holding(after, needed));
      } else if (after < before) {
        ASSERT_TRUE(quiet);
        ASSERT_TRUE(smallest_holding(after, *std::max_element(since.end() - kStretch, since.end())));
      } else {
        ASSERT_EQ(after, before);
        ASSERT_FALSE(quiet) << "a quiet stretch without shrinking";
      }
      grown += after > before;
      shrunk += after < before;
      if (made) since.clear();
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
