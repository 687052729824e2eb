#include "sonorel/track/mixer/glide.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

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
    EXPECT_EQ(glide.pan.current, c.pan);
  }
}

TEST(PanGlide, FollowsItsTargetInALineAndHoldsThere) {
  PanGlide glide = PanGlide::make(0.0f);
  const auto [left, right] = glide.advance(1.0f);
  EXPECT_FLOAT_EQ(glide.pan.current, 1.0f / 4'096.0f);
  EXPECT_LT(left, 1.0f);
  EXPECT_GT(right, 1.0f);
  for (int i = 1; i < 4'096; ++i) glide.advance(1.0f);
  EXPECT_EQ(glide.pan.current, 1.0f);
  EXPECT_EQ(glide.right, pan_gains(1.0f).second);
  EXPECT_EQ(glide.left, pan_gains(1.0f).first);

  PanGlide still = PanGlide::make(-0.25f);
  still.left = 7.0f;  // marks the gains: they are not recomputed without a move
  EXPECT_EQ(still.advance(-0.25f).first, 7.0f);
}

// A value set once moves a 4,096th of the way a frame and lands on it.
TEST(Glide, ASetValueGlidesInALineAndLandsOnIt) {
  struct Case {
    const char* name;
    float from, to;
  };
  const Case cases[] = {
      {"up from silence", 0.0f, 1.0f},
      {"down to silence", 0.8f, 0.0f},
      {"a small change", 0.5f, 0.5001f},
      {"above one", 1.0f, 4.0f},
      {"negative", 0.25f, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Glide glide = Glide::make(c.from);
    EXPECT_EQ(glide.advance(c.from), c.from);  // at rest
    EXPECT_FLOAT_EQ(glide.advance(c.to), c.from + (c.to - c.from) / 4'096.0f);
    int frames = 1;
    while (glide.current != c.to && frames < 10'000) glide.advance(c.to), ++frames;
    // A change of under an ulp a frame may round onto the target a frame early.
    EXPECT_NEAR(frames, 4'096, 2);
    EXPECT_EQ(glide.advance(c.to), c.to);
  }
}

TEST(Glide, NaNNeitherStartsNorStopsIt) {
  EXPECT_EQ(Glide::make(NAN).current, 0.0f);
  Glide glide = Glide::make(0.0f);
  glide.advance(1.0f);
  const float moved = glide.current;
  glide.advance(NAN);  // keeps gliding toward 1
  EXPECT_EQ(glide.target, 1.0f);
  EXPECT_FLOAT_EQ(glide.current, 2.0f * moved);
}

// An infinite target, or one too far for an f32 line, is reached at the next
// frame; the glide then goes on as usual.
TEST(Glide, InfinitiesJumpAndLeaveNoNaN) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    float from, to;
  } cases[] = {
      {"to infinity", 0.5f, kInf},
      {"from infinity", kInf, 0.5f},
      {"from minus to plus infinity", -kInf, kInf},
      {"across the whole f32 range", -3e38f, 3e38f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Glide glide = Glide::make(c.from);
    EXPECT_EQ(glide.advance(c.to), c.to);
    glide.advance(1.0f);
    for (int frame = 1; frame < 4'096; ++frame) EXPECT_FALSE(std::isnan(glide.advance(1.0f)));
    EXPECT_EQ(glide.current, 1.0f);
  }
}

// The rule of Glide as a model, over seeded random targets set after random
// runs of frames (1 to three glides long, often short, as a caller setting
// once per block or per frame does): no frame's step exceeds the steepest
// change, each over the frames since the one before (at most kGlideFrames,
// which the first counts from rest), and the value rests on the last target
// a glide after it was set.
TEST(Glide, NoFrameStepsFurtherThanTheSteepestChange) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto uniform = [&](float low, float high) {
      return std::uniform_real_distribution<float>(low, high)(random);
    };
    Glide glide = Glide::make(uniform(0.0f, 1.0f));
    float target = glide.target;
    float steepest = 0.0f;
    float largest_step = 0.0f;
    int since = static_cast<int>(kGlideFrames);  // frames since the target last changed; at rest
    const int changes = 1 + static_cast<int>(random() % 40);
    for (int change = 0; change < changes; ++change) {
      const int frames = random() % 4 == 0 ? 1 + static_cast<int>(random() % 12'288)
                                           : 1 + static_cast<int>(random() % 3'000);
      for (int frame = 0; frame < frames; ++frame) {
        const float before = glide.current;
        largest_step = std::fmax(largest_step, std::fabs(glide.advance(target) - before));
      }
      since += frames;
      const float next = random() % 8 == 0 ? target : uniform(-0.5f, 2.0f);
      if (next == target) continue;  // set again unchanged
      steepest = std::fmax(steepest, std::fabs(next - target) /
                                         std::fmin(static_cast<float>(since),
                                                   static_cast<float>(kGlideFrames)));
      target = next;
      since = 0;
    }
    for (int frame = 0; frame < static_cast<int>(kGlideFrames) + 2; ++frame) {
      const float before = glide.current;
      largest_step = std::fmax(largest_step, std::fabs(glide.advance(target) - before));
    }
    EXPECT_EQ(glide.current, target);
    // Rounding of the f32 sums: a few ulps of values up to 2.
    EXPECT_LE(largest_step, steepest * 1.00001f + 5e-7f);
  }
}

}  // namespace
}  // namespace sonorel::track::mixer::glide
