/*
 * Checks that working a block at a time leaves the output unchanged and that a stop ends the work
 * soon after. The mixing and effects tests give the same input to one whole call and to its
 * blocked form, then compare the bits. The stop tests pass a lambda that turns true partway, by
 * counting looks or pulled samples, and check how much was written by then. Sources and chains
 * carry state, so the two sides of a comparison get an instance each.
 */
#include "sonorel/track/player/internal/blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "sonorel/song/effect.hpp"

namespace sonorel::track::player::internal {
namespace {

// A source of `frames` samples that counts what has been pulled from it.
struct Counting {
  std::uint64_t frames = 0;
  std::uint64_t pulled = 0;
  std::optional<float> next() {
    // The count stays put once the source has ended, so `pulled` never passes `frames` however
    // often it is asked.
    if (pulled >= frames) return std::nullopt;
    return static_cast<float>(pulled++ % 13) * 0.07f - 0.4f;
  }
};

// Compares bit patterns, since == on floats would take 0.0 for -0.0 and tell two identical NaNs
// apart. The size test comes first so that b can be indexed by a's length.
bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  }
  return true;
}

TEST(MixInBlocks, WritesWhatOneMixWrites) {
  struct Case {
    const char* name;
    std::uint64_t frames;  // of the source
    std::uint64_t start;
    std::optional<std::uint64_t> end;
    std::uint64_t block;
    std::size_t buffer;  // samples already in the buffer
  };
  // In the third case the first sample lands on frame 10, the next blocks end at 1,011, 2,011 and
  // so on to 5,011, and the last limit, 6,011, is lowered to 6,001. The fourth returns before it
  // pulls a sample and the fifth finds none, so neither grows the blocked buffer.
  const Case cases[] = {
      {"over what the buffer holds", 5'000, 100, std::nullopt, 1'024, 4'000},
      {"past the buffer's end, silence before it", 3'000, 90'000, std::nullopt, 512, 2'000},
      {"cut at the end frame", 9'000, 10, 6'001, 1'000, 0},
      {"starting at the end frame", 100, 6'001, 6'001, 1'000, 64},
      {"an empty source late", 0, 70'000, std::nullopt, 1'024, 10},
      {"blocks of a frame", 300, 7, std::nullopt, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> whole(c.buffer, 0.25f);
    std::vector<float> blocked = whole;
    Counting one{c.frames};
    Counting many{c.frames};
    voices::mix_mono_into_stereo(whole, one, c.start, {0.6f, 0.8f}, c.end);
    EXPECT_TRUE(mix_in_blocks(blocked, many, c.start, {0.6f, 0.8f}, c.end, c.block,
                              [] { return false; }));
    EXPECT_TRUE(same_bytes(blocked, whole));
    // Equal bytes alone would not show a sample pulled at the end frame and then dropped; equal
    // counts do.
    EXPECT_EQ(many.pulled, one.pulled);
  }
}

TEST(MixInBlocks, AStopEndsItWithinABlock) {
  // A long note whose render is stopped 10,000 frames in: no more than a
  // block of it is rendered after that.
  Counting note{10'000'000};
  std::vector<float> buffer;
  // The first sample is pulled ahead of the blocks, so looks come after 1 + 1,024k frames, and the
  // first to see 10,000 comes at 10,241.
  EXPECT_FALSE(mix_in_blocks(buffer, note, 0, {1.0f, 1.0f}, std::nullopt, 1'024,
                             [&] { return note.pulled >= 10'000; }));
  EXPECT_LE(note.pulled, 10'000u + 1'024u);
  // A note far into the layer: the silence before it is written a block at
  // a time too, and the stop ends it.
  Counting late{10};
  std::vector<float> empty;
  int looks = 0;
  // The third look says stop, with two blocks written of the 100,000,002 samples wanted (2 x
  // 50,000,000 + 2).
  EXPECT_FALSE(mix_in_blocks(empty, late, 50'000'000, {1.0f, 1.0f}, std::nullopt, 1'024,
                             [&] { return ++looks > 2; }));
  EXPECT_LE(empty.size(), 2 * kMemoryBlockSamples);
}

TEST(RunInBlocks, RunsTheChainAsOneRunWouldAndStopsBetweenBlocks) {
  namespace n = song::note;
  const std::vector<n::Effect> effects = {n::Echo{0.01f, 0.5f, 0.4f}, n::Reverb{0.6f, 0.7f, 0.3f, 0.02f},
                                          n::Lowpass{3'000.0f}};
  std::vector<float> whole(2 * 20'001 + 1);  // an odd last sample is left alone
  for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<float>((i * 37) % 101) / 101.0f - 0.5f;
  std::vector<float> blocked = whole;
  // Copied before the run below overwrites `whole` in place; the stopped run needs the same input.
  const std::vector<float> input = whole;
  effects::EffectChain one(effects, 44'100, {}, whole.size() / 2);
  effects::EffectChain many(effects, 44'100, {}, whole.size() / 2);
  one.run(whole);
  // 20,001 frames make 60 blocks of 333 and a last one of 21, so a short block is covered too.
  EXPECT_TRUE(run_in_blocks(many, blocked, 333, [] { return false; }));
  EXPECT_TRUE(same_bytes(blocked, whole));

  // Stopped before its fourth block: three blocks run, the rest untouched.
  std::vector<float> stopped = input;
  effects::EffectChain cut(effects, 44'100, {}, stopped.size() / 2);
  int looks = 0;
  EXPECT_FALSE(run_in_blocks(cut, stopped, 333, [&] { return ++looks > 3; }));
  // Three blocks of 333 frames are 999 frames, at two samples each.
  EXPECT_TRUE(std::equal(stopped.begin(), stopped.begin() + 2 * 999, whole.begin()));
  EXPECT_TRUE(std::equal(stopped.begin() + 2 * 999, stopped.end(), input.begin() + 2 * 999));
}

TEST(GrowAndAppendInBlocks, StopBetweenBlocks) {
  std::vector<float> grown;
  // Six full blocks and a last one of 1,697 samples.
  EXPECT_TRUE(grow_in_blocks(grown, 100'001, [] { return false; }));
  EXPECT_EQ(grown, std::vector<float>(100'001, 0.0f));
  std::vector<float> cut;
  int looks = 0;
  EXPECT_FALSE(grow_in_blocks(cut, 10 * kMemoryBlockSamples, [&] { return ++looks > 2; }));
  EXPECT_EQ(cut.size(), 2 * kMemoryBlockSamples);

  const std::vector<float> from(3 * kMemoryBlockSamples + 5, 0.5f);
  std::vector<float> joined(7, 1.0f);
  EXPECT_TRUE(append_in_blocks(joined, from, [] { return false; }));
  ASSERT_EQ(joined.size(), 7 + from.size());
  EXPECT_EQ(joined[6], 1.0f);
  EXPECT_EQ(joined.back(), 0.5f);
  std::vector<float> part;
  // The counter stands at 3 after the growth above; without the reset the first look would stop
  // the append with nothing written.
  looks = 0;
  EXPECT_FALSE(append_in_blocks(part, from, [&] { return ++looks > 1; }));
  EXPECT_EQ(part.size(), kMemoryBlockSamples);
}

}  // namespace
}  // namespace sonorel::track::player::internal
