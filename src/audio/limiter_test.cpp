// The limiter's bursts and refusals slot by slot, the chime ladder's climb
// and reset, and both at a clock a week into play.

#include "audio/limiter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

namespace murkmere::audio::limiter {
namespace {

// Offers a slot `count` lists at one instant; the waits of those admitted,
// in order.
std::vector<double> burst(Limiter& limiter, CueSlot slot, double now, std::size_t count) {
  std::vector<double> waits;
  for (std::size_t i = 0; i < count; ++i) {
    if (const auto wait = limiter.admit(slot, now)) waits.push_back(*wait);
  }
  return waits;
}

void expect_waits(const std::vector<double>& got, const std::vector<double>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-7) << i;
}

// A burst of twelve lists at one instant: a slot with maximum wait w and
// spacing s admits the waits 0, s, 2s, ... that stay within w; afterwards it
// is free again exactly one spacing after the last admitted start.
TEST(Limiter, BurstsBySlot) {
  const struct {
    CueSlot slot;
    std::vector<double> waits;
    double spacing;
  } cases[] = {
      {CueSlot::MoteChime, {0, 0.06, 0.12, 0.18, 0.24, 0.3, 0.36, 0.42, 0.48}, 0.06},
      {CueSlot::PelletDropped, {0}, 0.07},
      {CueSlot::Eating, {0}, 0.09},
      {CueSlot::PreyEaten, {0, 0.1}, 0.1},
      {CueSlot::Hurt, {0}, 0.12},
      {CueSlot::FishBorn, {0, 0.15, 0.3}, 0.15},
      {CueSlot::Triumph, {0}, 0.6},
      {CueSlot::FishDied, {0, 0.4}, 0.4},
      {CueSlot::Growl, {0}, 0.8},
      {CueSlot::ShadowBurned, {0}, 0.07},
      {CueSlot::FlareMissed, {0}, 0.08},
      {CueSlot::Drift, {0}, 0.2},
      {CueSlot::ShadowDestroyed, {0}, 0.15},
      {CueSlot::SpiritActed, {0}, 0.2},
      {CueSlot::Ui, {0, 0.03, 0.06, 0.09}, 0.03},
  };
  ASSERT_EQ(std::size(cases), kSlotCount);
  // The same bursts at small and large clocks: a wait that lands on the
  // maximum (slots 3 and 5) is admitted whatever the clock's rounding.
  for (const double now : {0.0, 2.0, 0.37, 1234.567, 604'800.0166}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.slot));
      SCOPED_TRACE(now);
      Limiter limiter;
      expect_waits(burst(limiter, c.slot, now, 12), c.waits);
      const double free_at = now + c.waits.back() + c.spacing;
      EXPECT_NEAR(limiter.next_free(c.slot), free_at, 1e-7);
      // Every other slot is untouched.
      for (std::size_t s = 0; s < kSlotCount; ++s) {
        if (static_cast<CueSlot>(s) == c.slot) continue;
        EXPECT_EQ(limiter.next_free(static_cast<CueSlot>(s)), 0);
      }
      // Once free, the slot plays at once again and books from the new time.
      const double later = free_at + 5.0;
      EXPECT_EQ(limiter.admit(c.slot, later), std::optional<double>(0.0));
      EXPECT_NEAR(limiter.next_free(c.slot), later + c.spacing, 1e-7);
    }
  }
}

TEST(Limiter, GrowlRefusesEveryOtherGrowlForItsSpacing) {
  Limiter limiter;
  ASSERT_EQ(limiter.admit(CueSlot::Growl, 10.0), std::optional<double>(0.0));
  for (const double t : {10.0, 10.1, 10.5, 10.79}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(limiter.admit(CueSlot::Growl, t).has_value());
    // A refusal books nothing.
    EXPECT_DOUBLE_EQ(limiter.next_free(CueSlot::Growl), 10.8);
  }
  EXPECT_EQ(limiter.admit(CueSlot::Growl, 10.8), std::optional<double>(0.0));
  EXPECT_DOUBLE_EQ(limiter.next_free(CueSlot::Growl), 11.6);
}

TEST(Limiter, QueuedSlotWaitsCountFromNow) {
  // Two UI lists at 1.0 book the slot to 1.06; a list at 1.02 waits 0.04
  // and one at 1.05 waits 0.04 more past the next spacing.
  Limiter limiter;
  ASSERT_TRUE(limiter.admit(CueSlot::Ui, 1.0));
  ASSERT_TRUE(limiter.admit(CueSlot::Ui, 1.0));
  auto wait = limiter.admit(CueSlot::Ui, 1.02);
  ASSERT_TRUE(wait.has_value());
  EXPECT_NEAR(*wait, 0.04, 1e-12);
  wait = limiter.admit(CueSlot::Ui, 1.05);
  ASSERT_TRUE(wait.has_value());
  EXPECT_NEAR(*wait, 0.04, 1e-12);
  // Now booked to 1.12: at 1.01 the wait would be 0.11, over the 0.1 allowed.
  EXPECT_FALSE(limiter.admit(CueSlot::Ui, 1.01).has_value());
  EXPECT_NEAR(limiter.next_free(CueSlot::Ui), 1.12, 1e-12);
}

TEST(Limiter, NotANumberClockCountsFromTheSlotsTime) {
  Limiter limiter;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto wait = limiter.admit(CueSlot::Growl, nan);
  ASSERT_TRUE(wait.has_value());
  EXPECT_TRUE(std::isnan(*wait));
  EXPECT_DOUBLE_EQ(limiter.next_free(CueSlot::Growl), 0.8);
}

TEST(ChimeLadder, ClimbsWithinASecondAndStartsAgainAfterAGap) {
  ChimeLadder ladder;
  EXPECT_EQ(ladder.step(), 0u);
  EXPECT_FALSE(ladder.last().has_value());
  // Eleven motes 0.5 s apart climb to 19 and stay there.
  std::vector<float> offsets;
  for (int i = 0; i < 11; ++i) offsets.push_back(ladder.climb(3.0 + 0.5 * i));
  EXPECT_EQ(offsets, (std::vector<float>{0, 2, 4, 7, 9, 12, 14, 16, 19, 19, 19}));
  EXPECT_EQ(ladder.step(), 8u);
  // Exactly 1.0 s later still climbs (stays at the top); more starts again.
  EXPECT_EQ(ladder.climb(9.0), 19.0f);
  EXPECT_EQ(ladder.climb(10.0 + 1e-9), 0.0f);
  EXPECT_EQ(ladder.climb(10.5), 2.0f);
  EXPECT_EQ(ladder.last(), std::optional<double>(10.5));
  // A very late mote at the same instant as the last climbs as well.
  EXPECT_EQ(ladder.climb(10.5), 4.0f);
}

TEST(ChimeLadder, NotANumberStartsAgain) {
  ChimeLadder ladder;
  (void)ladder.climb(1.0);
  (void)ladder.climb(1.1);
  EXPECT_EQ(ladder.climb(std::numeric_limits<double>::quiet_NaN()), 0.0f);
}

}  // namespace
}  // namespace murkmere::audio::limiter
