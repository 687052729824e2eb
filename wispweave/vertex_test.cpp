// Vertex strips: arc strip vertex counts and texture runs, rune circles and
// the blade trail's bounded queue.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "wispweave/arc.hpp"
#include "wispweave/vertex.hpp"

namespace wispweave::vertex {
namespace {

constexpr float kTau = 2 * std::numbers::pi_v<float>;
constexpr Tint kTint = {1, 2, 3, 4};

// The plane has its origin at zero and unit x and y axes, so the tests can read figure coordinates
// straight from a vertex's x and y. The range is one full turn, which makes tex[0] simply k /
// total.
ArcStrip flat(std::uint32_t total) {
  return {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0}, {0, kTau}, 0.9f, 1.1f, total};
}

TEST(VertexTest, ArcStripsGiveSixVerticesPerDash) {
  struct Case {
    const char* name;
    arc::Arc arc;
    std::size_t vertices;
  };
  const Case cases[] = {
      {"no fill", {1, 0.1f, 0, kTau, 4, 0, arc::Taper::Even}, 0},
      {"no width", {1, 0, 0, kTau, 4, 0.5f, arc::Taper::Even}, 0},
      {"no sweep", {1, 0.1f, 0, 0, 4, 0.5f, arc::Taper::Even}, 0},
      {"no radius", {0, 0.1f, 0, kTau, 4, 0.5f, arc::Taper::Even}, 0},
      {"four dashes", {1, 0.1f, 0, kTau, 4, 0.5f, arc::Taper::Even}, 24},
      {"0 dashes count as one", {1, 0.1f, 0, kTau, 0, 0.5f, arc::Taper::Even}, 6},
      {"a full ring is one dash", {1, 0.1f, 0, kTau, 1, 1, arc::Taper::Even}, 6},
      {"too many turns", {1, 0.1f, 0, 1e6f, 1, 1, arc::Taper::Even}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vertex> out;
    // Starting above zero shows that the emitter adds to the counter and does not reset it. Rows
    // without vertices must leave it at 3.
    std::uint32_t counter = 3;
    emit_arc_strip(out, c.arc, flat(8), counter, kTint);
    EXPECT_EQ(out.size(), c.vertices);
    EXPECT_EQ(counter, 3 + c.vertices / 6);
    for (const Vertex& v : out) EXPECT_EQ(v.tint, kTint);
  }
}

TEST(VertexTest, ArcStripTexturesRunWithoutGaps) {
  const arc::Arc arc{2, 0.1f, 0, kTau, 4, 0.5f, arc::Taper::Swell};
  std::vector<Vertex> out;
  // The four dashes take places 2 to 5 of 8, so the texture runs from 0.25 to 0.75.
  std::uint32_t counter = 2;
  emit_arc_strip(out, arc, flat(8), counter, kTint);
  ASSERT_EQ(out.size(), 24u);
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const Vertex* q = &out[6 * k];
    EXPECT_FLOAT_EQ(q[0].tex[0], static_cast<float>(2 + k) / 8);  // lerp(0, 2 pi, k / 8) / 2 pi
    EXPECT_FLOAT_EQ(q[2].tex[0], static_cast<float>(3 + k) / 8);
    if (k > 0) {
      // Compares with the last vertex of the previous quad, its outer end corner. Equality is
      // exact because both sides evaluate the same expression for the same dash index.
      EXPECT_EQ(q[0].tex[0], out[6 * k - 1].tex[0]);
    }
    const float across[] = {0, 1, 0, 0, 1, 1};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(q[i].tex[1], across[i]);
    // Inner edge at 0.9 x the radius, outer at 1.1 x.
    EXPECT_NEAR(std::hypot(q[0].pos.x, q[0].pos.y), 1.8f, 1e-5f);
    EXPECT_NEAR(std::hypot(q[1].pos.x, q[1].pos.y), 2.2f, 1e-5f);
    // The two triangles share the edge from b0 to a1, so those corners appear twice and must be
    // identical in every field.
    EXPECT_EQ(q[3], q[2]);
    EXPECT_EQ(q[4], q[1]);
  }
  // The first dash starts straight up.
  EXPECT_NEAR(out[0].pos.x, 0, 1e-6f);
  EXPECT_NEAR(out[0].pos.y, -1.8f, 1e-6f);
}

TEST(VertexTest, RuneCirclesMapTheirValuePairs) {
  const space::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0};
  // The segment and rune counts differ, so the vertex total tells which part was drawn.
  RuneCircle circle{{0.1f, 0.3f}, {0.5f, 0.9f}, 12, 6, 0};
  std::vector<Vertex> out;
  circle.emit(out, plane, 2, 1, kTint);  // band 0.8 .. 0.4, tiles max(0, 0) .. max(0, -0.8)
  EXPECT_EQ(out.size(), 6u * 12);
  EXPECT_NEAR(std::hypot(out[0].pos.x, out[0].pos.y), 0.4f, 1e-6f);
  EXPECT_NEAR(std::hypot(out[1].pos.x, out[1].pos.y), 0.8f, 1e-6f);
  out.clear();
  circle.emit(out, plane, 1, 2, kTint);  // band 1.9 .. 1.7, tiles 1.5 .. 1.1
  ASSERT_EQ(out.size(), 6u * 18);
  // Skips the 12 band quads, which come before the tiles.
  const Vertex* tile = &out[6 * 12];
  EXPECT_NEAR(std::hypot(tile[0].pos.x, tile[0].pos.y), 1.1f, 1e-5f);
  EXPECT_NEAR(std::hypot(tile[1].pos.x, tile[1].pos.y), 1.5f, 1e-5f);
  EXPECT_EQ(tile[0].tex[0], 0);
  EXPECT_EQ(tile[5].tex[0], 1);
  // The last tile has index 5, so its far edge is at 6.
  EXPECT_EQ(out.back().tex[0], 6);
}

TEST(VertexTest, TrailsKeepOnlyLiveSamples) {
  Trail trail;
  trail.life = 0.5f;
  for (int i = 0; i <= 10; ++i) {
    const float t = 0.1f * static_cast<float>(i);
    trail.record({t, {t, 0, 0}, {t, 1, 0}});
  }
  // At 1.0 the samples of 0.5 .. 1.0 are live (0.5 up to rounding).
  EXPECT_GE(trail.samples.size(), 5u);
  EXPECT_LE(trail.samples.size(), 6u);
  std::vector<Vertex> out;
  trail.strip(out, 1.0f, kTint);
  EXPECT_EQ(out.size(), 6 * (trail.samples.size() - 1));
  EXPECT_FLOAT_EQ(out.back().tex[0], 0);  // the newest has age 0
  EXPECT_EQ(out.back().tex[1], 1);        // at the tip
  out.clear();
  // The queue still holds its samples, since only recording drops them; the strip has to leave
  // them out by age.
  trail.strip(out, 5, kTint);  // all older than life
  EXPECT_TRUE(out.empty());

  Trail bounded;
  // With so long a life no sample expires, so only the size limit can drop any. Of the times 0 to
  // 2999 the newest 1024 remain, starting at 1976.
  bounded.life = 1e9f;
  for (int i = 0; i < 3000; ++i) bounded.record({static_cast<float>(i), {}, {}});
  EXPECT_EQ(bounded.samples.size(), Trail::kMaxSamples);
  EXPECT_EQ(bounded.samples.front().time, 3000 - 1024);
}

}  // namespace
}  // namespace wispweave::vertex
