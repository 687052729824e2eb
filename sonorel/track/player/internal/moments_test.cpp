#include "sonorel/track/player/internal/moments.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace sonorel::track::player::internal {
namespace {

struct Source {
  std::uint64_t start = 0;
  std::uint64_t frames = 0;
  std::uint64_t harmonics = 0;
};

// The rule, block by block: a source sounds in every block that holds one
// of its frames; the first block where the sources or their harmonics
// sounding there pass their bound, voices first.
std::optional<Moments::Past> first_past_by_rule(const std::vector<Source>& sources,
                                                std::uint64_t block, std::uint64_t max_voices,
                                                std::uint64_t max_harmonics) {
  std::uint64_t last = 0;
  for (const Source& s : sources) last = std::max(last, s.start + s.frames);
  for (std::uint64_t from = 0; from < last; from += block) {
    std::uint64_t voices = 0;
    std::uint64_t harmonics = 0;
    for (const Source& s : sources) {
      if (s.frames > 0 && s.start < from + block && s.start + s.frames > from) {
        ++voices;
        harmonics += s.harmonics;
      }
    }
    if (voices > max_voices) return Moments::Past{Moments::Past::What::Voices, from};
    if (harmonics > max_harmonics) return Moments::Past{Moments::Past::What::Harmonics, from};
  }
  return std::nullopt;
}

TEST(Moments, FindTheFirstBlockPastABoundAsTheRuleCounts) {
  std::mt19937_64 random(78);
  int past = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const std::uint64_t block = std::uniform_int_distribution<std::uint64_t>(1, 64)(random);
    const std::uint64_t span = std::uniform_int_distribution<std::uint64_t>(1, 3'000)(random);
    const int count = std::uniform_int_distribution<int>(0, 60)(random);
    std::vector<Source> sources;
    Moments moments(block);
    for (int i = 0; i < count; ++i) {
      Source s;
      s.start = std::uniform_int_distribution<std::uint64_t>(0, span)(random);
      // Empty, single-frame, block-sized and long sources, some ending on a
      // block edge.
      switch (std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0: s.frames = 0; break;
        case 1: s.frames = 1; break;
        case 2: s.frames = block * std::uniform_int_distribution<std::uint64_t>(1, 4)(random); break;
        default: s.frames = std::uniform_int_distribution<std::uint64_t>(1, span)(random); break;
      }
      s.harmonics = std::uniform_int_distribution<std::uint64_t>(0, 40)(random);
      sources.push_back(s);
      moments.add(s.start, s.frames, s.harmonics);
    }
    const std::uint64_t max_voices = std::uniform_int_distribution<std::uint64_t>(0, 12)(random);
    const std::uint64_t max_harmonics =
        std::uniform_int_distribution<std::uint64_t>(0, 300)(random);
    const auto expected = first_past_by_rule(sources, block, max_voices, max_harmonics);
    const auto found = moments.first_past(max_voices, max_harmonics);
    ASSERT_EQ(found.has_value(), expected.has_value());
    if (!expected) continue;
    ++past;
    EXPECT_EQ(found->what, expected->what);
    EXPECT_EQ(found->frame, expected->frame);
  }
  // Both outcomes were drawn often.
  EXPECT_GT(past, 50);
  EXPECT_LT(past, 350);
}

TEST(Moments, CountWhatSoundsAtOnceNotOnAverage) {
  // One long quiet source, and a burst of nine short ones in the block from
  // frame 10,240: few on average, ten at once in that block alone.
  Moments moments(1'024);
  moments.add(0, 1'000'000, 1);
  for (int i = 0; i < 9; ++i) moments.add(10'240 + 50 * i, 200, 100);
  EXPECT_FALSE(moments.first_past(10, 1'000).has_value());
  const auto voices = moments.first_past(8, 1'000);
  ASSERT_TRUE(voices.has_value());
  EXPECT_EQ(voices->what, Moments::Past::What::Voices);
  EXPECT_EQ(voices->frame, 10'240u);
  const auto harmonics = moments.first_past(10, 850);
  ASSERT_TRUE(harmonics.has_value());
  EXPECT_EQ(harmonics->what, Moments::Past::What::Harmonics);
  EXPECT_EQ(harmonics->frame, 10'240u);
  // Sources that end before the next starts never sound together.
  Moments apart(1'024);
  for (int i = 0; i < 100; ++i) apart.add(1'024 * static_cast<std::uint64_t>(i), 1'024, 4'000);
  EXPECT_FALSE(apart.first_past(1, 4'000).has_value());
}

}  // namespace
}  // namespace sonorel::track::player::internal
