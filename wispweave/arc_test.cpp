/*
 * Checks arcs from their dash layout up to what they leave in a batch and in a list of pieces.
 * Small helpers copy what the arc hands to its callbacks, or list the layers a batch has written,
 * so that tables of cases can compare plain values. The expected numbers follow from 72 segments
 * per full turn, at least 2 segments per dash and a limit of 4,608 segments per arc. A change to
 * any of these, or to the layer indices, means working the tables out again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "wispweave/arc.hpp"
#include "wispweave/draw.hpp"
#include "wispweave/space.hpp"

namespace wispweave::arc {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Dash {
  std::vector<Point> centre;
  bool closed;
};

// Copies every span into its own vector, since centre_lines clears and refills one buffer for each
// dash and a kept span would show later points.
std::vector<Dash> dashes_of(const Arc& arc) {
  std::vector<Dash> out;
  arc.centre_lines([&](std::span<const Point> centre, bool closed) {
    out.push_back({{centre.begin(), centre.end()}, closed});
  });
  return out;
}

std::vector<std::size_t> outline_sizes(const Arc& arc) {
  std::vector<std::size_t> out;
  arc.outlines([&](std::span<const Point> outline) { out.push_back(outline.size()); });
  return out;
}

// An open dash has one point more than its segments, while a closed ring leaves out the last point
// because it would repeat the first. One of eight half-filled dashes spans 1/16 turn, so 72 / 16 =
// 4.5 rounds up to 5 segments and 6 points. The limit is inclusive: 2,304 dashes of 2 segments
// make exactly 4,608 and pass, but 2,305 make 4,610 and draw nothing.
TEST(ArcTest, DashLayout) {
  struct Case {
    const char* name;
    Arc arc;
    std::size_t dashes;
    std::size_t centre_points;  // of each dash; 0: 577 or 578
    bool closed;
  };
  const Case cases[] = {
      {"full even ring", {1, 0.1f, 0, 2 * kPi, 0, 1, Taper::Even}, 1, 72, true},
      {"one dash counts as none", {1, 0.1f, 0, 2 * kPi, 1, 1, Taper::Even}, 1, 72, true},
      {"swelling ring is open", {1, 0.1f, 0, 2 * kPi, 0, 1, Taper::Swell}, 1, 73, false},
      {"eight half dashes", {1, 0.1f, 0, 2 * kPi, 8, 0.5f, Taper::Even}, 8, 6, false},
      {"half ring backwards", {1, 0.1f, 0, -kPi, 0, 1, Taper::Even}, 1, 37, false},
      {"quarter", {1, 0.1f, 0, kPi / 2, 0, 1, Taper::Even}, 1, 19, false},
      {"sliver", {1, 0.1f, 0, 0.01f, 0, 1, Taper::Even}, 1, 3, false},
      {"fill 3 counts as 1", {1, 0.1f, 0, 2 * kPi, 0, 3, Taper::Even}, 1, 72, true},
      {"no fill", {1, 0.1f, 0, 2 * kPi, 0, 0, Taper::Even}, 0, 0, false},
      {"no radius", {0, 0.1f, 0, 2 * kPi, 0, 1, Taper::Even}, 0, 0, false},
      {"no width", {1, 0, 0, 2 * kPi, 0, 1, Taper::Even}, 0, 0, false},
      {"no sweep", {1, 0.1f, 0, 0, 0, 1, Taper::Even}, 0, 0, false},
      {"NaN width", {1, kNaN, 0, 2 * kPi, 0, 1, Taper::Even}, 0, 0, false},
      // Each dash past 64 turns gives no dashes; many shorter dashes are fine.
      {"sixty-four turns", {1, 0.1f, 0, 128 * kPi, 0, 1, Taper::Swell}, 1, 4609, false},
      {"a million radians", {1, 0.1f, 0, 1e6f, 0, 1, Taper::Even}, 0, 0, false},
      {"infinite sweep", {1, 0.1f, 0, kInf, 0, 1, Taper::Even}, 0, 0, false},
      // 576 segments each; far from the start a1 - a0 rounds, which may add one.
      {"long sweep in short dashes", {1, 0.1f, 0, 256 * kPi, 8, 0.5f, Taper::Even}, 8, 0, false},
      // The dashes together are bounded too: each takes at least 2 segments.
      {"2304 slivers", {1, 0.1f, 0, 2 * kPi, 2304, 0.5f, Taper::Even}, 2304, 3, false},
      {"2305 slivers", {1, 0.1f, 0, 2 * kPi, 2305, 0.5f, Taper::Even}, 0, 0, false},
      {"ten million dashes", {1, 0.1f, 0, 2 * kPi, 10'000'000, 0.5f, Taper::Even}, 0, 0, false},
      {"every dash a u32 holds", {1, 0.1f, 0, 2 * kPi, 0xFFFFFFFF, 1, Taper::Swell}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dashes = dashes_of(c.arc);
    ASSERT_EQ(dashes.size(), c.dashes);
    // Rows that expect no dashes skip this loop, so their point count and closed flag are never
    // read.
    for (const Dash& d : dashes) {
      if (c.centre_points == 0) {
        EXPECT_TRUE(d.centre.size() == 577 || d.centre.size() == 578) << d.centre.size();
      } else {
        EXPECT_EQ(d.centre.size(), c.centre_points);
      }
      EXPECT_EQ(d.closed, c.closed);
    }
  }
}

TEST(ArcTest, DashGeometry) {
  const Arc ring{1, 0.1f, 0, 2 * kPi, 0, 1, Taper::Even};
  // The closed ring has 72 centre points but 146 outline points, two more than 2 x 72. The open
  // dashes below have exactly two outline points per centre point.
  EXPECT_EQ(outline_sizes(ring), (std::vector<std::size_t>{146}));
  const auto full = dashes_of(ring)[0].centre;
  EXPECT_NEAR(full[0].x, 0, 1e-6f);  // starts straight up
  EXPECT_NEAR(full[0].y, -1, 1e-6f);
  EXPECT_NEAR(full[18].x, 1, 1e-6f);  // a quarter turn clockwise on screen

  const Arc dashed{1, 0.1f, 0, 2 * kPi, 8, 0.5f, Taper::Even};
  const auto dashes = dashes_of(dashed);
  for (std::size_t i = 0; i < dashes.size(); ++i) {
    SCOPED_TRACE(i);
    const Point first = dashes[i].centre.front();
    // Dashes start a full step apart, 2 pi / 8 = pi / 4, whatever the fill; the fill only shortens
    // each dash from its far end.
    const float a = static_cast<float>(i) * kPi / 4;
    EXPECT_NEAR(first.x, std::sin(a), 1e-5f);
    EXPECT_NEAR(first.y, -std::cos(a), 1e-5f);
  }
  EXPECT_EQ(outline_sizes(dashed), std::vector<std::size_t>(8, 12));

  // Backwards through the left side.
  const auto back = dashes_of({1, 0.1f, 0, -kPi, 0, 1, Taper::Even})[0].centre;
  // The half turn has 36 segments, so point 18 lies at angle -pi / 2, the leftmost point of the
  // circle.
  EXPECT_NEAR(back[18].x, -1, 1e-5f);

  // A swelling ring pinches to nothing at the top at both ends.
  std::vector<std::vector<Point>> outlines;
  Arc{1, 0.2f, 0, 2 * kPi, 0, 1, Taper::Swell}.outlines(
      [&](std::span<const Point> o) { outlines.emplace_back(o.begin(), o.end()); });
  ASSERT_EQ(outlines.size(), 1u);
  const auto& o = outlines[0];
  ASSERT_EQ(o.size(), 146u);
  // The outline runs along one side and back along the other, so points i and 145 - i face each
  // other across the band. Points 0 and 145 are the start, 72 and 73 the end, and 36 and 109 the
  // middle, where the swell reaches the full width of 0.2.
  EXPECT_NEAR(o[0].x, o[145].x, 1e-6f);
  EXPECT_NEAR(o[0].y, o[145].y, 1e-6f);
  EXPECT_NEAR(o[72].y, o[73].y, 1e-5f);
  EXPECT_NEAR(std::hypot(o[36].x - o[109].x, o[36].y - o[109].y), 0.2f, 1e-3f);
}

// Includes fractions outside 0 to 1: Fade stays at 0 past the end instead of taking the root of a
// negative number, and Even ignores t.
TEST(ArcTest, TaperFactors) {
  struct Case {
    const char* name;
    Taper taper;
    float t;
    float expected;
  };
  const Case cases[] = {
      {"fade start", Taper::Fade, 0, 1},       {"fade three quarters", Taper::Fade, 0.75f, 0.5f},
      {"fade end", Taper::Fade, 1, 0},         {"fade past the end", Taper::Fade, 2, 0},
      {"swell middle", Taper::Swell, 0.5f, 1}, {"swell end", Taper::Swell, 1, 0},
      {"even", Taper::Even, 0.3f, 1},          {"even anywhere", Taper::Even, -5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(factor(c.taper, c.t), c.expected, 1e-6f);
  }
}

TEST(ArcTest, RippleAndShockwavePhases) {
  struct Case {
    const char* name;
    Phase actual;
    Phase expected;
  };
  // Ring 1 of 4 starts a quarter period ahead, hence radius 0.25 outward and 0.75 inward with the
  // same alpha. Time -0.5 over period 2 is -0.25, which wraps to 0.75. The shockwave rows
  // dereference the optional directly, so their ages must stay within the life.
  const Case cases[] = {
      {"first ripple at time 0", ripple(0, 4, 0, 2, false), {0, 1, 0}},
      {"second ripple", ripple(1, 4, 0, 2, false), {0.25f, 1, std::sin(kPi / 4)}},
      {"second ripple inward", ripple(1, 4, 0, 2, true), {0.75f, 1, std::sin(kPi / 4)}},
      {"a period later", ripple(1, 4, 2.5f, 2, false), ripple(1, 4, 0.5f, 2, false)},
      {"negative time", ripple(0, 1, -0.5f, 2, false), {0.75f, 1, std::sin(0.75f * kPi)}},
      {"shockwave birth", *shockwave(0, 1), {0, 1, 1}},
      {"shockwave half way", *shockwave(0.5f, 1), {0.875f, 0.65f, 0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.actual.radius, c.expected.radius, 1e-6f);
    EXPECT_NEAR(c.actual.width, c.expected.width, 1e-6f);
    EXPECT_NEAR(c.actual.alpha, c.expected.alpha, 1e-6f);
  }
  EXPECT_FALSE(shockwave(1, 1));
  EXPECT_FALSE(shockwave(-0.1f, 1));
  // 0 / 0 is NaN, which must count as no shockwave.
  EXPECT_FALSE(shockwave(0, 0));
  EXPECT_EQ(ripple(0, 4, 1, 0, false).alpha, 0);  // a period of 0 gives a NaN phase
}

// Returns the indices of the layers that hold something, in ascending order. Glows are not looked
// at.
std::vector<std::size_t> written(const draw::Batch& batch) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < draw::kLayerCount; ++i) {
    if (!batch.layers[i].is_empty()) out.push_back(i);
  }
  return out;
}

TEST(ArcTest, BatchRings) {
  const Arc ring{1, 0.1f, 0, 2 * kPi, 0, 1, Taper::Even};
  struct Case {
    const char* name;
    float level;
    std::vector<std::size_t> layers;
  };
  // Light starts at index 11 and adds the bucket. Level 0.3 gives 4 x 0.3 = 1.2, bucket 1 and
  // layer 12; level 5 is capped to 1 and lands in the last bucket, layer 14.
  const Case cases[] = {
      {"zero", 0, {}},
      {"NaN", kNaN, {}},
      {"dim", 0.3f, {12}},
      {"over bright", 5, {14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draw::Batch batch = draw::Batch::make();
    batch.ring({{100, 100}, 80, 0, 0}, ring, c.level);
    EXPECT_EQ(written(batch), c.layers);
  }
  draw::Batch batch = draw::Batch::make();
  batch.ring({{100, 100}, 80, 0, 0}, ring, 1);
  const Point first = batch.layers[14].coords()[0];
  // Half the width is 0.05 figure units, or 4 scene units at size 80, so the inner edge lies 76
  // from the centre.
  EXPECT_NEAR(std::hypot(first.x - 100, first.y - 100), 80 - 4, 0.05f);  // the inner side

  draw::Batch ripples = draw::Batch::make();
  ripples.ripples({{0, 0}, 50, 0, 0}, ring, 4, 2, false);  // ring 0 is dark and skipped
  // At time 0 the other three rings have alphas of about 0.71, 1 and 0.71, which fall into buckets
  // 2, 3 and 2.
  EXPECT_EQ(written(ripples), (std::vector<std::size_t>{13, 14}));
  draw::Batch waves = draw::Batch::make();
  waves.shockwave({{0, 0}, 50, 0, 0}, ring, 0.5f, 1);  // alpha 0.25
  EXPECT_EQ(written(waves), (std::vector<std::size_t>{12}));
  // A shockwave at the end of its life and a ripple of no rings go into the same batch, and the
  // list of written layers must stay as it was.
  waves.shockwave({{0, 0}, 50, 0, 0}, ring, 1, 1);
  waves.ripples({{0, 0}, 50, 0, 0}, ring, 0, 2, false);
  EXPECT_EQ(written(waves), (std::vector<std::size_t>{12}));
}

TEST(ArcTest, ProjectedRings) {
  const Arc ring{1, 0.1f, 0, 2 * kPi, 0, 1, Taper::Even};
  const space::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0};
  std::vector<space::Piece> pieces;
  space::ring(pieces, plane, ring, 0.5f);
  // One piece for each of the closed ring's 72 segments, the one joining the last point to the
  // first included.
  ASSERT_EQ(pieces.size(), 72u);
  for (const auto& p : pieces) EXPECT_EQ(p.look, (space::Look{0.5f, 0.3f, space::Kind::Light}));
  pieces.clear();
  space::ripples(pieces, plane, ring, 4, 2, false);
  // Ring 0 has radius 0 at time 0, so centre_lines returns before it hands out any points.
  EXPECT_EQ(pieces.size(), 3u * 72);  // the dark ring gives no pieces
  pieces.clear();
  space::shockwave(pieces, plane, ring, 2, 1);
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace wispweave::arc
