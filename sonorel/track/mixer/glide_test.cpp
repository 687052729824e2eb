#include "sonorel/track/mixer/glide.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sonorel::track::mixer::glide {
namespace {

// Runs the ramp until it reaches `level` and gives the frame count, or -1.
int frames_to_reach(DuckRamp& ramp, const Duck& duck, float level, int limit) {
  for (int frame = 1; frame <= limit; ++frame) {
    ramp.advance(duck);
    if (ramp.current == level) return frame;
  }
  return -1;
}

TEST(DuckRamp, GlidesLinearlyAndStopsExactlyOnTheTarget) {
  Duck duck;
  DuckRamp ramp;
  duck.request(0.2f, 0.5f);
  ramp.advance(duck);
  // 0.8 over 0.5 s x 44,100 = 22,050 frames.
  EXPECT_NEAR(ramp.current, 1.0f - 0.8f / 22'050.0f, 1e-7f);
  EXPECT_NEAR(ramp.step, 0.8f / 22'050.0f, 1e-10f);
  // Summing the step in f32 drifts by a few frames per 10,000 (0.1 %).
  EXPECT_NEAR(frames_to_reach(ramp, duck, 0.2f, 30'000) + 1, 22'050, 22);
  for (int i = 0; i < 100; ++i) ramp.advance(duck);
  EXPECT_EQ(ramp.current, 0.2f);

  duck.request(1.0f, 0.0f);  // 0 s jumps at the next frame
  ramp.advance(duck);
  EXPECT_EQ(ramp.current, 1.0f);

  duck.request(0.5f, 0.25f);  // downwards then back up over one second
  EXPECT_NEAR(frames_to_reach(ramp, duck, 0.5f, 20'000), 11'025, 11);
  duck.request(1.0f, 1.0f);
  EXPECT_NEAR(frames_to_reach(ramp, duck, 1.0f, 50'000), 44'100, 88);
}

TEST(DuckRamp, RequestsThatJumpOrHold) {
  struct Case {
    const char* name;
    float level, seconds;
    float after_one_frame;
  };
  const Case cases[] = {
      {"same level: step 0, no change", 1.0f, 2.0f, 1.0f},
      {"negative level ducks to 0", -0.5f, 0.0f, 0.0f},
      {"NaN level counts as 0", NAN, 0.0f, 0.0f},
      {"negative seconds jump", 0.3f, -1.0f, 0.3f},
      {"NaN seconds jump", 0.3f, NAN, 0.3f},
      {"under one frame jumps", 0.3f, 0.5f / 44'100.0f, 0.3f},
      {"loud level above 1 is reached", 2.0f, 0.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Duck duck;
    DuckRamp ramp;
    duck.request(c.level, c.seconds);
    ramp.advance(duck);
    EXPECT_EQ(ramp.current, c.after_one_frame);
    EXPECT_EQ(ramp.seen, 1u);
  }
}

TEST(DuckRamp, AnUnchangedCounterKeepsTheRampGoing) {
  Duck duck;
  DuckRamp ramp;
  duck.request(0.0f, 1.0f);
  ramp.advance(duck);
  const float after_one = ramp.current;
  // Values rewritten without a new request are not taken.
  duck.level.store(1.0f);
  duck.seconds.store(0.0f);
  ramp.advance(duck);
  EXPECT_LT(ramp.current, after_one);
  EXPECT_EQ(ramp.target, 0.0f);
}

TEST(PanLaw, GainsAtTheCentreAndTheEdges) {
  struct Case {
    const char* name;
    float pan;
    float left, right;
  };
  const Case cases[] = {
      {"centre", 0.0f, 1.0f, 1.0f},
      {"full left", -1.0f, 1.4142135f, 0.0f},
      {"full right", 1.0f, 0.0f, 1.4142135f},
      {"beyond the right clamps", 5.0f, 0.0f, 1.4142135f},
      // angle 3/8 pi: cos = 0.3826834, sin = 0.9238795, over 0.70710677
      {"half right", 0.5f, 0.5411961f, 1.3065630f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [left, right] = pan_gains(c.pan);
    EXPECT_NEAR(left, c.left, 1e-6f);
    EXPECT_NEAR(right, c.right, 1e-6f);
    const PanGlide glide = PanGlide::make(c.pan);
    EXPECT_EQ(glide.left, left);
    EXPECT_EQ(glide.right, right);
    EXPECT_EQ(glide.pan, c.pan);
  }
}

TEST(PanGlide, MovesWithFactorPoint005AndHoldsAtTheTarget) {
  PanGlide glide = PanGlide::make(0.0f);
  const auto [left, right] = glide.advance(1.0f);
  EXPECT_FLOAT_EQ(glide.pan, 0.005f);
  EXPECT_LT(left, 1.0f);
  EXPECT_GT(right, 1.0f);
  for (int i = 0; i < 5'000; ++i) glide.advance(1.0f);
  // In f32 the glide stalls once 0.005 x the distance is under half an ulp
  // of the pan: within 6e-6 of the target.
  EXPECT_NEAR(glide.pan, 1.0f, 1e-5f);
  EXPECT_NEAR(glide.right, 1.4142135f, 1e-5f);

  PanGlide still = PanGlide::make(-0.25f);
  still.left = 7.0f;  // marks the gains: they are not recomputed without a move
  EXPECT_EQ(still.advance(-0.25f).first, 7.0f);
}

}  // namespace
}  // namespace sonorel::track::mixer::glide
