/*
 * Checks the particle formulas first and then what the two output forms make of them. The early
 * tests compare profiles, flight, looping and hovering with bounds worked out from the constants
 * in the formulas. The later ones fill a draw::Batch or a list of space::Piece and count the
 * results, at ages chosen so that the flash, the sparks or neither should show. Seeds are fixed,
 * so even the statistical bounds give the same outcome on every run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "wispweave/draw.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/particles.hpp"
#include "wispweave/space.hpp"

namespace wispweave::particles {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ParticlesTest, Profiles) {
  struct Case {
    const char* name;
    // Already computed when the table is built; the loop only compares. Yes-or-no results become 1
    // or 0 to fit the same column.
    float actual;
    float expected;
  };
  const Case cases[] = {
      {"alive at 0", burst_alive(0) ? 1.0f : 0.0f, 1},
      {"alive just before the end", burst_alive(1.1699f) ? 1.0f : 0.0f, 1},
      {"over at 1.17", burst_alive(1.17f) ? 1.0f : 0.0f, 0},
      {"not yet", burst_alive(-0.01f) ? 1.0f : 0.0f, 0},
      {"NaN age", burst_alive(kNaN) ? 1.0f : 0.0f, 0},
      {"flash at 0", burst_flash(0), 1},
      {"flash at 1/8", burst_flash(0.125f), 0.5f},
      {"flash over", burst_flash(0.25f), 0},
      {"flash late", burst_flash(1), 0},
      {"alpha", spark_alpha(0.25f), 0.75f},
      {"alpha clamps", spark_alpha(-1), 1},
      {"whiten", spark_whiten(0.25f), 0.5f},
      {"whiten gone", spark_whiten(0.5f), 0},
      {"whiten at birth", spark_whiten(0), 1},
      {"size at birth", spark_size(0), 0},
      {"size growing", spark_size(0.075f), 0.665f},
      {"size at full", spark_size(0.15f), 1},
      {"size shrinking", spark_size(0.6f), 0.58f},
      {"size at death", spark_size(1), 0},
      {"size NaN", spark_size(kNaN), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.actual, c.expected, 1e-6f);
  }
}

TEST(ParticlesTest, SparksFlyAndLoop) {
  for (std::uint32_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(spark_offset(i * 77, i, 0), (Point{0, 0}));
    // Never farther than the top speed over the drag, plus the rise.
    const Point far = spark_offset(3, i, 5);
    // Adding 0.12 * 25 = 3 cancels the age term at age 5 and leaves the bare throw, whose length
    // is at most 1.
    EXPECT_LE(std::hypot(far.x, far.y + 0.12f * 25), 1.6f / 1.6f + 1e-5f);
    const Spark b = burst_spark(3, i, 0.5f);
    // Lives lie between 0.63 and 1.17, so at age 0.5 t must lie between about 0.43 and 0.79.
    EXPECT_GE(b.t, 0.5f / 1.17f - 1e-6f);
    EXPECT_LE(b.t, 0.5f / 0.63f + 1e-6f);
  }
  // A looping spark: the same time gives the same spark; a life later the
  // same t, usually in a new direction.
  int moved = 0;
  for (std::uint32_t i = 0; i < 20; ++i) {
    const Spark a = spark(5, i, 2.0f);
    const Spark again = spark(5, i, 2.0f);
    EXPECT_EQ(a.offset, again.offset);
    EXPECT_GE(a.t, 0);
    EXPECT_LT(a.t, 1);
    // Find the life from the stream's first value: lerp(0.5, 1.3, u).
    auto s = noise::Stream::keyed(5, i, 0x3583ECD7u);
    const float life = 0.5f + (1.3f - 0.5f) * s.unit();
    // One life later c has grown by 1: the fraction is the same up to rounding, but the cycle
    // number and so the direction stream are new.
    const Spark later = spark(5, i, 2.0f + life);
    EXPECT_NEAR(later.t, a.t, 1e-4f);
    moved += std::hypot(later.offset.x - a.offset.x, later.offset.y - a.offset.y) > 1e-3f ? 1 : 0;
    // The jitter keeps each spark within 0.15 (plus its flight) of its start.
    EXPECT_LE(std::fabs(spark(5, i, 0).offset.x), 0.15f + 0.35f * 1.0f);
  }
  // Not all 20 need to move: a spark close to its birth has hardly left its start, whatever its
  // direction.
  EXPECT_GE(moved, 15);
  EXPECT_LE(spark(5, 0, -3).t, 1.0f);
}

TEST(ParticlesTest, MotesHover) {
  int bright = 0;
  for (std::uint32_t i = 0; i < 200; ++i) {
    const Mote m = mote(9, i, 1.3f);
    EXPECT_GE(m.size, 0.006f);
    EXPECT_LT(m.size, 0.013f);
    EXPECT_LE(std::fabs(m.offset.x), 1 + 0.03f);
    EXPECT_LE(std::fabs(m.offset.y), 0.45f + 0.7f * 0.03f);
    // Four seconds apart is one whole lap for slow motes and two for fast ones, so both must be
    // back in place.
    const Point now = mote_offset(9, i, 1.3f), later = mote_offset(9, i, 5.3f);
    EXPECT_NEAR(now.x, later.x, 1e-5f);
    EXPECT_NEAR(now.y, later.y, 1e-5f);
    bright += m.bright ? 1 : 0;
  }
  // About half of the 200 should be bright; the wide margins around 100 only catch a skewed or
  // constant choice.
  EXPECT_GT(bright, 60);
  EXPECT_LT(bright, 140);
}

std::size_t ellipses(const vellumine::Path& path) {
  // Counts contours by their MoveTo verbs, which relies on each ellipse starting exactly one.
  return static_cast<std::size_t>(
      std::count(path.verbs().begin(), path.verbs().end(), vellumine::path::PackedVerb::MoveTo));
}

TEST(ParticlesTest, BatchParticles) {
  draw::Batch birth = draw::Batch::make();
  birth.burst({{10, 10}, 50, 0, 1}, 12, 0);
  ASSERT_EQ(birth.glows.size(), 1u);
  EXPECT_FLOAT_EQ(birth.glows[0].radius, 30);
  EXPECT_EQ(birth.glows[0].alpha, 1);
  for (const auto& layer : birth.layers) EXPECT_TRUE(layer.is_empty());  // sparks of size 0

  // No sparks, so the glow stands alone; its alpha is 1 - 4 * 0.1 = 0.6.
  draw::Batch flash = draw::Batch::make();
  flash.burst({{10, 10}, 50, 0, 1}, 0, 0.1f);
  ASSERT_EQ(flash.glows.size(), 1u);
  EXPECT_NEAR(flash.glows[0].alpha, 0.6f, 1e-6f);

  draw::Batch mid = draw::Batch::make();
  // At 0.5 seconds the flash has been over since 0.25, and no spark has died yet because the
  // shortest life is 0.63, so all 12 must appear.
  mid.burst({{10, 10}, 50, 0, 1}, 12, 0.5f);
  EXPECT_TRUE(mid.glows.empty());
  std::size_t sparks = 0;
  for (std::size_t b = 0; b < 4; ++b) sparks += ellipses(mid.layer(draw::Layer::Sparks, b));
  EXPECT_EQ(sparks, 12u);
  EXPECT_TRUE(mid.layer(draw::Layer::Sparks, 0).is_empty());  // all older than a quarter

  draw::Batch over = draw::Batch::make();
  over.burst({{10, 10}, 50, 0, 1}, 12, 1.17f);
  EXPECT_TRUE(over.glows.empty());
  for (const auto& layer : over.layers) EXPECT_TRUE(layer.is_empty());

  draw::Batch motes = draw::Batch::make();
  motes.motes({{0, 0}, 100, 2, 4}, 10);
  EXPECT_EQ(
      ellipses(motes.layer(draw::Layer::Motes)) + ellipses(motes.layer(draw::Layer::BrightMotes)),
      10u);

  draw::Batch fountain = draw::Batch::make();
  fountain.sparks({{0, 0}, 100, 3.7f, 4}, 30);
  std::size_t looping = 0;
  for (std::size_t b = 0; b < 4; ++b) looping += ellipses(fountain.layer(draw::Layer::Sparks, b));
  EXPECT_GT(looping, 20u);
  EXPECT_LE(looping, 30u);
}

TEST(ParticlesTest, ProjectedParticles) {
  const space::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.5f, 6};
  std::vector<space::Piece> pieces;
  space::burst(pieces, plane, 8, 0.5f);
  EXPECT_EQ(pieces.size(), 8u);
  for (const auto& p : pieces) EXPECT_EQ(p.look.kind, space::Kind::Spark);
  pieces.clear();
  // At 0.1 seconds the flash is still visible, so the glow must come before the sparks.
  space::burst(pieces, plane, 8, 0.1f);
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces[0].look.kind, space::Kind::Glow);
  pieces.clear();
  space::motes(pieces, plane, 20);
  ASSERT_EQ(pieces.size(), 20u);
  for (const auto& p : pieces) {
    EXPECT_TRUE(p.look == (space::Look{0.8f, 0.4f, space::Kind::BrightMote}) ||
                p.look == (space::Look{0.45f, 0, space::Kind::Mote}));
  }
  pieces.clear();
  space::sparks(pieces, plane, 10);
  EXPECT_LE(pieces.size(), 10u);
}

}  // namespace
}  // namespace wispweave::particles
