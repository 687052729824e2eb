/*
 * Checks seconds_at against closed-form times for steady, rising and falling tempos, at and past
 * the beat where a falling tempo reaches zero, and for a NaN beat.
 */
#include "sonorel/song/tempo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sonorel::song {
namespace {

TEST(Tempo, SecondsUnderSteadyAndRampingTempos) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Tempo tempo;
    float beat;
    float seconds;
  };
  const Case cases[] = {
      {"steady", {120, 1, 8}, 8, 4},
      // Doubling over 8 beats: 8 / (2 x 1) x ln(2) seconds.
      {"speeding up", {120, 2, 8}, 8, 4 * std::log(2.0f)},
      // Halving over 8 beats reaches zero tempo at beat 16.
      {"slowing, before zero", {120, 0.5f, 8}, 8, 8 * std::log(2.0f)},
      {"slowing, at zero", {120, 0.5f, 8}, 16, kInf},
      {"slowing, past zero", {120, 0.5f, 8}, 40, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float got = c.tempo.seconds_at(c.beat);
    // The difference of two infinities is NaN, which no tolerance can bound, so infinite times are
    // compared for equality.
    if (std::isinf(c.seconds)) {
      EXPECT_EQ(got, kInf);
    } else {
      EXPECT_NEAR(got, c.seconds, 1e-5f);
    }
  }
  // NaN must pass through, not be taken for a beat past the zero point.
  EXPECT_TRUE(std::isnan(Tempo{120, 0.5f, 8}.seconds_at(std::nanf(""))));
}

}  // namespace
}  // namespace sonorel::song
