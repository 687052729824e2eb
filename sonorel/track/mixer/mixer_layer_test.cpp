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

// What rings past a loop end joins the loop's start; the buffer stays one
// loop long and the tail is what was folded in.
TEST(MixerLayer, FoldLoopTail) {
  struct Case {
    const char* name;
    std::vector<float> buffer;
    std::uint64_t loop_start, loop_end;  // frames
    std::vector<float> folded, tail;
  };
  const Case cases[] = {
      {"no ring: padded to the loop", {1, 1}, 0, 2, {1, 1, 0, 0}, {}},
      {"ring folds in from the loop start", {1, 1, 2, 2, 3, 3}, 1, 2, {1, 1, 5, 5}, {3, 3}},
      // A short tail fades out over its last half: 1 frame of 2, at 1/2.
      {"a tail is at most one loop region",
       {0, 0, 0, 0, 4, 4, 4, 4, 8, 8},
       0,
       2,
       {4, 4, 2, 2},
       {4, 4, 2, 2}},
      {"a silent ring is trimmed", {1, 1, 1e-9f, 1e-9f}, 0, 1, {1, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> buffer = c.buffer;
    const std::vector<float> tail = fold_loop_tail(buffer, c.loop_start, c.loop_end);
    EXPECT_EQ(buffer, c.folded);
    EXPECT_EQ(tail, c.tail);
  }
}

// The first pass plays the buffer less its tail (nothing rang before it);
// every later pass plays it whole.
TEST(MixerLayer, FirstPassLeavesTheTailOut) {
  // Loop of 1,000 frames of 1 from frame 0, with 300 frames of 2 rung past it.
  std::vector<float> buffer(2 * 1'300, 1.0f);
  std::fill(buffer.begin() + 2'000, buffer.end(), 2.0f);
  std::vector<float> tail = fold_loop_tail(buffer, 0, 1'000);
  ASSERT_EQ(buffer.size(), 2'000u);
  MixerLayer layer(std::move(buffer), 0, 0, std::move(tail));
  std::vector<float> left;
  for (int f = 0; f < 2'000; ++f) left.push_back(layer.take_frame()->first);
  EXPECT_FLOAT_EQ(left[0], 1.0f);
  EXPECT_FLOAT_EQ(left[50], 1.0f);
  EXPECT_FLOAT_EQ(left[1'000], 3.0f);
  EXPECT_FLOAT_EQ(left[1'050], 3.0f);
  EXPECT_FLOAT_EQ(left[1'500], 1.0f);
}

// At a hand-over: the same loop played on from the outgoing layer's point
// (within 10 ms), a loop at its seam ringing out its tail, one cut mid-loop
// fading out, a layer without a loop playing the rest of its buffer.
TEST(MixerLayer, TakeOverAndRingOut) {
  const auto looped = [](std::uint64_t start) {
    std::vector<float> buffer(2 * 1'500, 1.0f);
    std::fill(buffer.begin() + 2'000, buffer.end(), 2.0f);
    std::vector<float> tail = fold_loop_tail(buffer, 0, 1'000);
    return MixerLayer(std::move(buffer), 0, start, std::move(tail));
  };
  {
    SCOPED_TRACE("played on from 2 frames later");
    MixerLayer outgoing = looped(0);
    for (int f = 0; f < 1'002; ++f) (void)outgoing.take_frame();
    MixerLayer follower = looped(0);
    ASSERT_TRUE(follower.take_over(outgoing));
    EXPECT_EQ(follower.cursor(), 4u);
    EXPECT_FLOAT_EQ(follower.take_frame()->first, 3.0f);  // a later pass: with its tail
    outgoing.begin_ring_out(true);
    EXPECT_FALSE(outgoing.ringing());
    EXPECT_FALSE(outgoing.take_frame().has_value());
  }
  {
    SCOPED_TRACE("too far apart");
    MixerLayer outgoing = looped(500);
    MixerLayer follower = looped(0);
    EXPECT_FALSE(follower.take_over(outgoing));
    EXPECT_FALSE(follower.take_over(MixerLayer(std::vector<float>(2'000, 1.0f), std::nullopt, 0)));
  }
  {
    SCOPED_TRACE("a frame before the seam: the pass ends, then the tail");
    MixerLayer outgoing = looped(999);
    outgoing.begin_ring_out(false);
    EXPECT_FLOAT_EQ(outgoing.take_frame()->first, 1.0f);
    EXPECT_FLOAT_EQ(outgoing.take_frame()->first, 2.0f);
    std::size_t frames = 1;
    while (outgoing.take_frame()) ++frames;
    EXPECT_EQ(frames, 500u);
    EXPECT_FALSE(outgoing.ringing());
  }
  {
    SCOPED_TRACE("mid-loop: faded out over 5 ms");
    MixerLayer outgoing = looped(500);
    outgoing.begin_ring_out(false);
    std::vector<float> left;
    while (auto frame = outgoing.take_frame()) left.push_back(frame->first);
    ASSERT_EQ(left.size(), MixerLayer::kFadeFrames);
    EXPECT_FLOAT_EQ(left[0], 1.0f);
    for (std::size_t f = 1; f < left.size(); ++f) EXPECT_LT(left[f], left[f - 1]);
  }
  {
    SCOPED_TRACE("no loop: the rest of its buffer");
    MixerLayer outgoing(std::vector<float>(20, 1.0f), std::nullopt, 6);
    outgoing.begin_ring_out(false);
    std::size_t frames = 0;
    while (outgoing.take_frame()) ++frames;
    EXPECT_EQ(frames, 4u);
  }
}

// Played again from a frame: a layer without a loop restarts there while
// what it had left rings on; a looping layer just goes on.
TEST(MixerLayer, RepeatFrom) {
  MixerLayer once(counting(20), std::nullopt, 0);
  for (int f = 0; f < 6; ++f) (void)once.take_frame();
  once.repeat_from(1);
  auto frame = once.take_frame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_FLOAT_EQ(frame->first, 2.0f + 12.0f);  // frame 1 and frame 6
  for (int f = 0; f < 3; ++f) (void)once.take_frame();
  EXPECT_FLOAT_EQ(once.take_frame()->first, 10.0f);  // the ring has ended
  MixerLayer looped(counting(20), 0, 3);
  looped.repeat_from(0);
  EXPECT_EQ(looped.cursor(), 6u);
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
