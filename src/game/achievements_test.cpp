/*
 * Checks how trophies are numbered, named, earned from play events and from a profile, and queued
 * during a run. The tables pair an input with expected trophy numbers, so a moved threshold fails
 * under its own name. A Trophies object keeps two things the later tests tell apart: the earned
 * bits, which stay, and the queue of new trophies, which empties when taken.
 */
#include "game/achievements.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace game::achievements {
namespace {

using profile::Profile;

std::vector<int> numbers(const std::vector<Trophy>& trophies) {
  std::vector<int> out;
  for (const Trophy t : trophies) out.push_back(static_cast<int>(t));
  return out;
}

TEST(TrophyIds, SixteenIdTextsInNumberOrder) {
  const std::vector<std::string_view> expected = {
      "first-spark", "new-life",     "guardian",      "burn-the-dark",
      "first-form",  "naturalist",   "complete-codex", "know-the-dark",
      "awakened",    "spirit-choir", "veteran",       "twilight-reef",
      "midnight-waters", "the-abyss", "hadal-deep",   "endless-trench",
  };
  // ASSERT rather than EXPECT: the loop below indexes both lists, and a shorter one would be read
  // past its end.
  ASSERT_EQ(kAllTrophies.size(), expected.size());
  for (std::size_t n = 0; n < kTrophyCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(static_cast<std::size_t>(kAllTrophies[n]), n);
    EXPECT_EQ(id_text(kAllTrophies[n]), expected[n]);
  }
  // 16 is the first number past the last trophy, and it must give an empty text instead of a read
  // beyond the names.
  EXPECT_EQ(id_text(static_cast<Trophy>(16)), "");
}

TEST(TrophyRules, PlayTrophiesFollowEventKinds) {
  // Walks the whole byte range, so a kind that earns nothing is checked as well. The counter is an
  // int because a uint8_t would wrap after 255 and the loop would not end.
  for (int kind = 0; kind < 256; ++kind) {
    SCOPED_TRACE(kind);
    std::optional<Trophy> expected;
    if (kind == 11) expected = Trophy::FirstSpark;
    if (kind == 5) expected = Trophy::NewLife;
    if (kind == 7) expected = Trophy::Guardian;
    if (kind == 14 || kind == 17) expected = Trophy::BurnTheDark;
    EXPECT_EQ(play_trophy(static_cast<std::uint8_t>(kind)), expected);
  }
}

struct ProfileCase {
  std::string name;
  std::function<void(Profile&)> change;
  std::vector<int> queued;  // trophy numbers, in the order queued
};

TEST(TrophyRules, ProfileEarnsItsTrophiesInNumberOrder) {
  // Cases sit on both sides of a threshold, such as 9 and 10 dives. Trophy 4 needs a bit among 1
  // to 11, while 5 and 6 count set bits: 0xFFE00001 has eleven high bits plus bit 0, twelve
  // together, so it earns 5 and 6 but not 4.
  const std::vector<ProfileCase> cases = {
      {"default profile", [](Profile&) {}, {}},
      {"grazer alone", [](Profile& p) { p.discovered = 0b1; }, {}},
      {"one grown form", [](Profile& p) { p.discovered = 0b10; }, {4}},
      {"ram alone", [](Profile& p) { p.discovered = 1u << 11; }, {4}},
      {"five forms", [](Profile& p) { p.discovered = 0b11111; }, {4}},
      {"six forms", [](Profile& p) { p.discovered = 0b111111; }, {4, 5}},
      {"eleven forms without grazer", [](Profile& p) { p.discovered = 0xFFE; }, {4, 5}},
      {"all twelve forms", [](Profile& p) { p.discovered = 0xFFF; }, {4, 5, 6}},
      // Counts run over all 32 bits; bits past the twelve forms are no form.
      {"six bits beyond the forms", [](Profile& p) { p.discovered = 0x3Fu << 12; }, {5}},
      {"twelve high bits and grazer", [](Profile& p) { p.discovered = 0xFFE00001u; }, {5, 6}},
      {"five shadow kinds", [](Profile& p) { p.seen_shadows = 0b011111; }, {}},
      {"six shadow kinds", [](Profile& p) { p.seen_shadows = 0b111111; }, {7}},
      {"shadow bits beyond the kinds", [](Profile& p) { p.seen_shadows = 0xFFFFFFC0u; }, {}},
      {"one spirit", [](Profile& p) { p.spirits = 0b10000; }, {8}},
      {"four spirits", [](Profile& p) { p.spirits = 0b01111; }, {8}},
      {"five spirits", [](Profile& p) { p.spirits = 0b11111; }, {8, 9}},
      {"spirit bit beyond the kinds", [](Profile& p) { p.spirits = 0b100000; }, {}},
      {"nine dives", [](Profile& p) { p.dives = 9; }, {}},
      {"ten dives", [](Profile& p) { p.dives = 10; }, {10}},
      {"best depth 2", [](Profile& p) { p.best_depth = 2; }, {}},
      {"best depth 3", [](Profile& p) { p.best_depth = 3; }, {11}},
      {"best depth 6", [](Profile& p) { p.best_depth = 6; }, {11, 12}},
      {"best depth 11", [](Profile& p) { p.best_depth = 11; }, {11, 12, 13}},
      {"best depth 12", [](Profile& p) { p.best_depth = 12; }, {11, 12, 13, 14}},
      {"best depth 14", [](Profile& p) { p.best_depth = 14; }, {11, 12, 13, 14}},
      {"best depth 15", [](Profile& p) { p.best_depth = 15; }, {11, 12, 13, 14, 15}},
      {"everything", [](Profile& p) {
         p.discovered = 0xFFF;
         p.seen_shadows = 0x3F;
         p.spirits = 0x1F;
         p.dives = 10;
         p.best_depth = 15;
         p.light_total = 1;
       }, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    c.change(p);
    Trophies trophies;
    trophies.earn_from_profile(p);
    EXPECT_EQ(numbers(trophies.new_ids()), c.queued);
    std::uint32_t earned = 0;
    // Turns the queued numbers into the expected mask: {4, 5} gives 16 + 32 = 48.
    for (const int n : c.queued) earned |= 1u << n;
    EXPECT_EQ(trophies.earned(), earned);
    // Asks about all sixteen trophies, so 0 to 3, which come from play events, must be denied for
    // these profiles.
    for (const Trophy t : kAllTrophies) EXPECT_EQ(profile_deserves(t, p), ((earned >> static_cast<int>(t)) & 1) != 0);
  }
}

TEST(Trophies, EachIsQueuedOncePerRun) {
  Profile p;
  p.best_depth = 6;
  Trophies trophies;
  trophies.earn(Trophy::BurnTheDark);
  trophies.earn_from_profile(p);
  trophies.earn(Trophy::FirstSpark);
  trophies.earn(Trophy::BurnTheDark);
  trophies.earn_from_profile(p);
  // The queue keeps the order of earning, not of number: 3 by hand, then 11 and 12 for depth 6,
  // then 0; the repeated calls add nothing.
  EXPECT_EQ(numbers(trophies.take_new_ids()), (std::vector<int>{3, 11, 12, 0}));
  EXPECT_TRUE(trophies.new_ids().empty());

  // Already earned: nothing is queued again after the host took the list.
  trophies.earn(Trophy::FirstSpark);
  trophies.earn_from_profile(p);
  EXPECT_TRUE(trophies.take_new_ids().empty());

  // The profile grew: only the new trophy follows.
  p.best_depth = 9;
  trophies.earn_from_profile(p);
  trophies.earn(Trophy::Guardian);
  EXPECT_EQ(numbers(trophies.take_new_ids()), (std::vector<int>{13, 2}));
  EXPECT_TRUE(trophies.is_earned(Trophy::TheAbyss));
  EXPECT_FALSE(trophies.is_earned(Trophy::NewLife));
  // Bits 0, 2, 3, 11, 12 and 13: taking the list emptied the queue but left the earned set whole.
  EXPECT_EQ(trophies.earned(), 0b11100000001101u);
}

TEST(Trophies, ANewRunQueuesTheProfileTrophiesAgain) {
  Profile p;
  p.spirits = 1;
  p.dives = 12;
  Trophies first;
  first.earn_from_profile(p);
  first.earn(Trophy::NewLife);
  EXPECT_EQ(numbers(first.take_new_ids()), (std::vector<int>{8, 10, 1}));

  Trophies second;  // the earned bits are not stored between runs
  second.earn_from_profile(p);
  EXPECT_EQ(numbers(second.take_new_ids()), (std::vector<int>{8, 10}));
}

TEST(Trophies, OutOfRangeValueIsIgnored) {
  Trophies trophies;
  // 40 lies past a 32-bit mask as well as past the last trophy, and shifting by it would be
  // undefined, so it has to be refused before a bit is touched.
  trophies.earn(static_cast<Trophy>(40));
  EXPECT_TRUE(trophies.new_ids().empty());
  EXPECT_EQ(trophies.earned(), 0u);
  EXPECT_FALSE(trophies.is_earned(static_cast<Trophy>(40)));
}

}  // namespace
}  // namespace game::achievements
