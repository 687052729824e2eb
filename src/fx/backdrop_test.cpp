// The depth palette, the layers' weights, the scenery's bands, recipes and
// cross-fade weights.
#include "fx/backdrop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fx/scenery.hpp"
#include "vellumine/path/cache.hpp"
#include "vellumine/path/verb.hpp"

namespace fx {
namespace {

using backdrop::Atmosphere;
using color::Rgb;

void expect_rgb(const Rgb& a, const Rgb& b, float tolerance = 1e-6f) {
  EXPECT_NEAR(a.r, b.r, tolerance);
  EXPECT_NEAR(a.g, b.g, tolerance);
  EXPECT_NEAR(a.b, b.b, tolerance);
}

// A plain linear blend: callers pass a weight that is already eased, such as 0.15625 for a quarter
// of the way, so the easing is checked against worked numbers and not against palette itself.
Rgb mix(const Rgb& a, const Rgb& b, float w) {
  return {a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w};
}

// At 0.25 the curve gives 0.0625 * (3 - 0.5) = 0.15625, a value the later tests reuse for a
// quarter step. The inputs -1 and 3 check the clamp on either side.
TEST(SmoothTest, ClampsAndEases) {
  const struct {
    float x, expected;
  } cases[] = {{-1, 0}, {0, 0}, {0.25f, 0.15625f}, {0.5f, 0.5f}, {1, 1}, {3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_FLOAT_EQ(backdrop::smooth(c.x), c.expected);
  }
}

// Covers the limits of the row index: a negative x, the last blended pair, and x 5 and above,
// where no following row exists.
TEST(PaletteTest, ReadsFractionalRows) {
  const auto& t = backdrop::kTop;
  const struct {
    const char* name;
    float x;
    Rgb expected;
  } cases[] = {
      {"row 0", 0, t[0]},
      {"below 0", -0.5f, t[0]},
      {"row 2", 2, t[2]},
      {"halfway 4 and 5", 4.5f, mix(t[4], t[5], 0.5f)},
      {"row 5 at 5", 5, t[5]},
      {"row 5 beyond", 7, t[5]},
      {"a quarter into row 1", 1.25f, mix(t[1], t[2], 0.15625f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_rgb(backdrop::palette(t, c.x), c.expected);
  }
  // The tables hold n / 255.
  expect_rgb(backdrop::kTop[0], {46 / 255.0f, 160 / 255.0f, 205 / 255.0f});
  expect_rgb(backdrop::kAccent[5], {180 / 255.0f, 110 / 255.0f, 1});
}

// The blend weights are worked out by hand. Depth 1 is a third of the way into row 0, so the
// weight is 1/9 * (3 - 2/3) = 7/27; depth 2 gives 4/9 * (3 - 4/3) = 20/27.
TEST(AtmosphereTest, FollowsTheDepth) {
  const struct {
    const char* name;
    float depth;
    int row;      // exact row of every table, -1 when blended
    float blend;  // weight toward the next row when blended
    int from;     // the blended rows' first
    float sun, dark, caustic;
  } cases[] = {
      {"surface", 0, 0, 0, 0, 1, 0, 1},
      {"negative", -4, 0, 0, 0, 1, 0, 1},
      {"level 1", 1, -1, 7.0f / 27, 0, backdrop::smooth(1 - (1.0f / 3) / 1.6f), 0,
       backdrop::smooth(1 - (1.0f / 3) / 1.2f)},
      {"halfway", 1.5f, -1, 0.5f, 0, backdrop::smooth(1 - 0.5f / 1.6f), 0,
       backdrop::smooth(1 - 0.5f / 1.2f)},
      {"level 2", 2, -1, 20.0f / 27, 0, backdrop::smooth(1 - (2.0f / 3) / 1.6f), 0,
       backdrop::smooth(1 - (2.0f / 3) / 1.2f)},
      {"band 1", 3, 1, 0, 0, backdrop::smooth(1 - 1 / 1.6f), 0, backdrop::smooth(1 - 1 / 1.2f)},
      {"caustics and snow at 0", 3.6f, -1, 0.2f * 0.2f * (3 - 0.4f), 1, 0.15625f, 0, 0},
      {"faint rays", 4.5f, -1, 0.5f, 1, 0.01123047f, backdrop::smooth(0.3f / 1.4f), 0},
      {"no rays", 4.8f, -1, 0.6f * 0.6f * (3 - 1.2f), 1, 0, backdrop::smooth(0.4f / 1.4f), 0},
      {"deepest", 15, 5, 0, 0, 0, 1, 0},
      {"beyond", 40, 5, 0, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Atmosphere a = Atmosphere::of(c.depth);
    // Gives the expected colour of any table: the exact row when the case names one, otherwise the
    // rows from and from + 1 mixed by blend. All four tables go through it because they share one
    // row index.
    const auto row = [&](const backdrop::Table& t) {
      if (c.row >= 0) return t[static_cast<std::size_t>(c.row)];
      const auto i = static_cast<std::size_t>(c.from);
      return mix(t[i], t[i + 1], c.blend);
    };
    expect_rgb(a.top, row(backdrop::kTop), 1e-5f);
    expect_rgb(a.bottom, row(backdrop::kBottom), 1e-5f);
    expect_rgb(a.light, row(backdrop::kLight), 1e-5f);
    expect_rgb(a.accent, row(backdrop::kAccent), 1e-5f);
    EXPECT_NEAR(a.sun, c.sun, 1e-5f);
    EXPECT_NEAR(a.dark, c.dark, 1e-5f);
    EXPECT_NEAR(a.caustic, c.caustic, 1e-5f);
  }
}

// Holds the weights on the right side of the 0.01 limit that draw_backdrop uses to skip layers.
// Depth 3.3 is a close case: caustic is about 0.0197 there and reaches 0 at 3.6.
TEST(AtmosphereTest, LayerWeightThresholds) {
  // Rays above 0.01 sun up to 4.8, caustics until 3.6, snow from 3.6.
  EXPECT_GT(Atmosphere::of(4.5f).sun, 0.01f);
  EXPECT_LE(Atmosphere::of(4.8f).sun, 0.01f);
  EXPECT_LE(Atmosphere::of(3.6f).caustic, 0.01f);
  EXPECT_GT(Atmosphere::of(3.3f).caustic, 0.01f);
  EXPECT_LE(Atmosphere::of(3.6f).dark, 0.01f);
  EXPECT_GT(Atmosphere::of(4.2f).dark, 0.01f);
  EXPECT_NEAR(Atmosphere::of(7.8f).dark, 1, 1e-6f);
}

// Samples the same 65 columns, 20 units apart, that draw_waves uses for the crest.
TEST(CrestTest, StaysWithinTheSwell) {
  for (int i = 0; i <= 64; ++i) {
    for (float t : {0.0f, 1.3f, 17.9f, 400.5f}) {
      const float y = backdrop::crest(static_cast<float>(i) * 20 - 640, t);
      EXPECT_LE(std::fabs(y + 240), 5.2f) << i << " " << t;
    }
  }
}

// A band holds alone from depth 3k to 3k + 2 and fades into the next one up to 3k + 3. At exactly
// 2 the next band is already named but has weight 0. The depth 1e12 is far beyond what a 32-bit
// index can hold and must still end in band 5.
TEST(SceneryBlendTest, CrossFadesOnlyBetweenBands) {
  const struct {
    const char* name;
    float depth;
    scenery::Blend expected;
  } cases[] = {
      {"surface", 0, {0, 1, 0, 0}},
      {"negative", -3, {0, 1, 0, 0}},
      {"last level of band 0", 2, {0, 1, 1, 0}},
      {"between bands 0 and 1", 2.5f, {0, 0.5f, 1, 0.5f}},
      {"a quarter across", 2.25f, {0, 1 - 0.15625f, 1, 0.15625f}},
      {"band 1", 3, {1, 1, 1, 0}},
      {"inside band 1", 3.5f, {1, 1, 1, 0}},
      {"between 1 and 2", 5.5f, {1, 0.5f, 2, 0.5f}},
      {"between 4 and 5", 14.5f, {4, 0.5f, 5, 0.5f}},
      {"deepest", 15, {5, 1, 5, 0}},
      {"far beyond", 1e12f, {5, 1, 5, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const scenery::Blend b = scenery::blend_at(c.depth);
    EXPECT_EQ(b.first, c.expected.first);
    EXPECT_EQ(b.second, c.expected.second);
    EXPECT_NEAR(b.first_weight, c.expected.first_weight, 1e-6f);
    EXPECT_NEAR(b.second_weight, c.expected.second_weight, 1e-6f);
  }
}

// Counts the MoveTo verbs, which equals the number of shapes as long as each shape opens with a
// single one.
std::size_t contours(const vellumine::Path& path) {
  const auto verbs = path.verbs();
  return static_cast<std::size_t>(
      std::count(verbs.begin(), verbs.end(), vellumine::path::PackedVerb::MoveTo));
}

// The counts are written as sums and products so that a failure points to the part of the recipe
// that changed. Band 1, for example, has 3 rocks and 6 * 4 * 2 = 48 stalk and branch shapes. Band
// 9 expects the numbers of band 5.
TEST(SceneryBuildTest, BandRecipes) {
  const struct {
    std::uint32_t band;
    std::size_t body, accent, glows;
  } cases[] = {
      {0, 4 + 10, 0, 0},          // rocks, stalks
      {1, 3 + 6 * 4 * 2, 48, 0},  // rocks, stalks with branches; their buds
      {2, 1, 7, 7},               // ridge; lights
      {3, 1 + 2 * 10 + 3, 0, 0},  // ridge, two cages of nine ribs and a spine, pillars
      {4, 1 + 5, 5 * 6, 5},       // ridge, vents; bubbles; mouths
      {5, 1 + 3, 3 * 6 + 5, 3 + 5},
      {9, 1 + 3, 3 * 6 + 5, 3 + 5},  // beyond 5 builds band 5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.band);
    const scenery::Scenery s = scenery::build(c.band, 2.5f);
    EXPECT_EQ(contours(s.body), c.body);
    EXPECT_EQ(contours(s.accent), c.accent);
    EXPECT_EQ(s.glow_spots.size(), c.glows);
  }
}

// The winding number of one flattened contour around (x, y), counted as the
// canvas's non-zero fill counts it.
int winding(std::span<const vellumine::path::cache::Point> points, float x, float y) {
  // Casts a ray from the point toward larger x and adds up the edges it crosses, by direction. The
  // square (0,0), (10,0), (10,10), (0,10) gives 1 around (5,5): only its right edge counts.
  int w = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const vellumine::Position a = points[i].pos;
    // The modulo joins the last point to the first, so the contour counts as closed.
    const vellumine::Position b = points[(i + 1) % points.size()].pos;
    // One end of the range is included and the other is not, so a vertex exactly at height y
    // counts once and horizontal edges do not count.
    if (a.y <= y && y < b.y) {
      // Compares the edge's x at height y with the point's x, multiplied out to avoid a division.
      // The second branch has its sides swapped because b.y - a.y is negative there.
      if ((y - a.y) * (b.x - a.x) > (x - a.x) * (b.y - a.y)) ++w;
    } else if (b.y <= y && y < a.y) {
      if ((x - a.x) * (b.y - a.y) > (y - a.y) * (b.x - a.x)) --w;
    }
  }
  return w;
}

// The body is one non-zero fill: wherever any of its shapes lies, the sum
// of their windings must not cancel, or the water shows through where a
// stalk crosses a rock or a rib crosses the ridge. Sampled on a grid over
// the shapes' bounds, for every band at a few clock times.
TEST(SceneryBuildTest, OverlappingShapesOnlyAdd) {
  for (std::uint32_t band = 0; band <= 5; ++band) {
    for (const float t : {0.0f, 2.5f, 7.3f}) {
      SCOPED_TRACE(::testing::Message() << "band " << band << ", time " << t);
      const scenery::Scenery s = scenery::build(band, t);
      // The shapes below keep spans over this cache's points, so the scenery has to stay alive and
      // unchanged until the grid has been sampled.
      const auto& cache = s.body.cache(vellumine::Transform2D::identity(), 0.25f, 0.01f);
      struct Shape {
        std::span<const vellumine::path::cache::Point> points;
        float min_x, max_x, min_y, max_y;
      };
      std::vector<Shape> shapes;
      for (const auto& contour : cache.contours) {
        // The bounds start inside out, so the first point sets all four of them.
        Shape shape{cache.contour_points(contour), 1e9f, -1e9f, 1e9f, -1e9f};
        for (const auto& p : shape.points) {
          shape.min_x = std::min(shape.min_x, p.pos.x);
          shape.max_x = std::max(shape.max_x, p.pos.x);
          shape.min_y = std::min(shape.min_y, p.pos.y);
          shape.max_y = std::max(shape.max_y, p.pos.y);
        }
        shapes.push_back(shape);
      }
      ASSERT_FALSE(shapes.empty());
      std::size_t covered = 0, overlapped = 0, holes = 0;
      for (float y = cache.bounds.miny; y <= cache.bounds.maxy; y += 2) {
        for (float x = cache.bounds.minx; x <= cache.bounds.maxx; x += 2) {
          int total = 0, shapes_here = 0;
          for (const Shape& shape : shapes) {
            // Outside its bounding box a contour has winding 0, so skipping it changes no result
            // and only saves time.
            if (x < shape.min_x || x > shape.max_x || y < shape.min_y || y > shape.max_y) continue;
            const int w = winding(shape.points, x, y);
            total += w;
            if (w != 0) ++shapes_here;
          }
          if (shapes_here == 0) continue;
          ++covered;
          if (shapes_here > 1) ++overlapped;
          // A hole is a point inside at least one shape whose windings cancel, for example +1 from
          // a rock and -1 from a stalk drawn the other way round.
          if (total == 0) ++holes;
        }
      }
      // Without covered points the check for holes would pass with nothing tested; the overlap
      // check further down serves the same purpose for crossing shapes.
      EXPECT_GT(covered, 0u);
      EXPECT_EQ(holes, 0u) << "of " << covered << " covered points, " << overlapped
                           << " under several shapes";
      // Bands 0, 1 and 3 have stalks or ribs over rocks and ridges.
      if (band == 0 || band == 1 || band == 3) {
        EXPECT_GT(overlapped, 0u);
      }
    }
  }
}

TEST(SceneryBuildTest, VentsAndLightsGlow) {
  // Band 4's first vent: x -494.85822, height 99.60088.
  const scenery::Scenery vents = scenery::build(4, 0);
  // The glow sits 6 units above the vent's top: 320 - 99.60088 - 6 is about 214.4.
  EXPECT_NEAR(vents.glow_spots[0].centre.x, -494.85822f, 1e-4f);
  EXPECT_NEAR(vents.glow_spots[0].centre.y, 320 - 99.60088f - 6, 1e-4f);
  EXPECT_EQ(vents.glow_spots[0].radius, 46);
  // Lights pulse between glow radius 16 and 30.
  for (float t = 0; t < 10; t += 0.37f) {
    for (const auto& g : scenery::build(2, t).glow_spots) {
      EXPECT_GE(g.radius, 16);
      EXPECT_LE(g.radius, 30);
    }
  }
  // The same clock builds the same shapes.
  const scenery::Scenery a = scenery::build(1, 3.25f);
  const scenery::Scenery b = scenery::build(1, 3.25f);
  EXPECT_TRUE(std::ranges::equal(a.body.coords(), b.body.coords()));
  EXPECT_TRUE(std::ranges::equal(a.accent.coords(), b.accent.coords()));
}

TEST(SceneryBuildTest, StalkSwaysFromItsBase) {
  scenery::Builder builder(0);
  const scenery::Stalk s = builder.stalk(3, {100, 324}, 200, 0.1f, 7);
  // The base is compared exactly, since any sway at the root would lift the stalk off its footing.
  EXPECT_EQ(s[0].x, 100);
  EXPECT_EQ(s[0].y, 324);
  // The tip is the full height of 200 above the base, 324 - 200 = 124; the lean and the noise only
  // move it sideways.
  EXPECT_NEAR(s[7].y, 124, 1e-4f);
  // Lean 0.1 of 200 plus at most 22 of noise.
  EXPECT_NEAR(s[7].x, 120, 22.01f);
  const scenery::Scenery out = builder.finish();
  EXPECT_EQ(contours(out.body), 1u);
  EXPECT_EQ(out.body.coords().size(), 16u);
}

}  // namespace
}  // namespace fx
