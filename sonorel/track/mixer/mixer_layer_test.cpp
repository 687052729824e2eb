#include "sonorel/track/mixer/mixer_layer.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace sonorel::track::mixer::mixer_layer {
namespace {

std::vector<float> counting(std::size_t samples) {
  std::vector<float> out(samples);
  std::iota(out.begin(), out.end(), 0.0f);
  return out;
}

TEST(MixerLayer, StartCursorsWrapIntoTheLoop) {
  struct Case {
    const char* name;
    std::size_t samples;
    std::optional<std::uint64_t> loop;
    std::uint64_t start;
    std::uint64_t cursor;
  };
  const Case cases[] = {
      {"no loop, past the end", 10, std::nullopt, 7, 10},
      {"loop frame 2, frame 6 = sample 12 -> 4 + 2 mod 6", 10, 2, 6, 6},
      {"before the loop start stays", 10, 4, 1, 2},
      {"loop at the end does not wrap", 10, 9, 30, 10},
      {"100 frames, loop 40, start 130 -> frame 70", 200, 40, 130, 140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixerLayer layer(counting(c.samples), c.loop, c.start);
    EXPECT_EQ(layer.cursor(), c.cursor);
    layer.seek_to_frame(c.start);
    EXPECT_EQ(layer.cursor(), c.cursor);
  }
}

TEST(MixerLayer, TakesFramesLoopsAndEnds) {
  MixerLayer once(counting(5), std::nullopt, 0);  // the fifth sample is never played
  EXPECT_EQ(once.take_frame(), (std::pair{0.0f, 1.0f}));
  EXPECT_EQ(once.take_frame(), (std::pair{2.0f, 3.0f}));
  EXPECT_FALSE(once.alive());
  EXPECT_EQ(once.take_frame(), std::nullopt);

  MixerLayer looping(counting(6), 1, 0);
  std::vector<float> lefts;
  for (int i = 0; i < 6; ++i) lefts.push_back(looping.take_frame()->first);
  EXPECT_EQ(lefts, (std::vector<float>{0, 2, 4, 2, 4, 2}));
  EXPECT_TRUE(looping.alive());

  MixerLayer stuck(counting(6), 3, 0);  // loop start 6 + 1 >= 6: plays once
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(stuck.take_frame().has_value());
  EXPECT_EQ(stuck.take_frame(), std::nullopt);
  EXPECT_FALSE(stuck.alive());
}

TEST(Stingers, WaitPlayAndLeave) {
  std::vector<ActiveStinger> active;
  active.push_back(activate({{1, 2, 3, 4}, 100}, 40));
  active.push_back(activate({{10, 20}, 100}, 140));  // already past: at once
  active.push_back(activate({{}, 0}, 0));            // empty: removed at its first step
  EXPECT_EQ(active[0].wait, 60u);
  EXPECT_EQ(active[1].wait, 0u);
  float left = 0, right = 0;
  step_stingers(active, left, right);
  EXPECT_EQ(left, 10.0f);
  EXPECT_EQ(right, 20.0f);
  ASSERT_EQ(active.size(), 2u);
  left = right = 0;
  step_stingers(active, left, right);  // the second is done and goes
  EXPECT_EQ(left, 0.0f);
  ASSERT_EQ(active.size(), 1u);
  for (int i = 0; i < 58; ++i) step_stingers(active, left, right);
  EXPECT_EQ(left, 0.0f);
  step_stingers(active, left, right);  // the 61st frame from arrival: position 100
  EXPECT_EQ(left, 1.0f);
  EXPECT_EQ(right, 2.0f);
}

}  // namespace
}  // namespace sonorel::track::mixer::mixer_layer
