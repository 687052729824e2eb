/*
 * Checks dash patterns first on their own and then as cuts along flattened paths. The pattern
 * cases call DashPattern::make and look at the scaled list and the state left by the offset walk.
 * The cutting cases build a path, flatten it through a shared helper and compare the contours that
 * dashed() returns, mostly by the x of their ends.
 */
#include "vellumine/path/cache/dash.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "vellumine/path.hpp"

namespace vellumine::path::cache {
namespace {

using dash::DashPattern;

PathCache& flat(const Path& p) { return p.cache(Transform2D::identity(), 0.25f, 0.01f); }

// Reduces a dash to the x of its first and last points, so dashes at different heights can give
// equal pairs. front() and back() need a point, which holds because cutting drops runs of fewer
// than two.
std::vector<std::pair<float, float>> dash_spans(const PathCache& c) {
  std::vector<std::pair<float, float>> out;
  for (const Contour& contour : c.contours) {
    const auto pts = c.contour_points(contour);
    out.emplace_back(pts.front().pos.x, pts.back().pos.x);
  }
  return out;
}

TEST(DashPatternTest, Validation) {
  struct Case {
    const char* name;
    std::vector<float> values;
    float scale;
    bool valid;
  };
  // {0, 0} passes the check on single values and fails on the total. Negative zero passes because
  // -0.0f < 0 is false.
  for (const Case& k : {Case{"empty", {}, 1, false}, Case{"all zero", {0, 0}, 1, false},
                        Case{"negative", {-1, 2}, 1, false}, Case{"NaN", {NAN, 2}, 1, false},
                        Case{"infinite", {INFINITY}, 1, false}, Case{"scale 0", {4, 2}, 0, false},
                        Case{"scale NaN", {4, 2}, NAN, false},
                        Case{"negative zero counts as zero", {-0.0f, 2}, 1, true},
                        Case{"ordinary", {4, 2}, 2, true}}) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(DashPattern::make(k.values, 0, k.scale).has_value(), k.valid);
  }
  EXPECT_EQ(DashPattern::make(std::vector<float>{5}, 0, 1)->dashes, (std::vector<float>{5, 5}));
  // Over three entries dash and gap would swap roles on each pass, so the scaled list is doubled
  // and its second 2 is a gap.
  EXPECT_EQ(DashPattern::make(std::vector<float>{1, 2, 3}, 0, 2)->dashes,
            (std::vector<float>{2, 4, 6, 2, 4, 6}));
}

TEST(DashPatternTest, Offsets) {
  struct Case {
    const char* name;
    float offset;
    std::size_t index;
    float remaining;
  };
  const std::vector<float> values{10, 5};
  // The period is 15. Offset 12 uses the dash and 2 of the gap, leaving 3; -3 wraps to 12; 47
  // leaves 2 after fmod, so 8 of the dash remain.
  for (const Case& k : {Case{"inside the gap", 12, 1, 3}, Case{"negative wraps", -3, 1, 3},
                        Case{"exactly at the gap", 10, 1, 5}, Case{"zero", 0, 0, 10},
                        Case{"several periods", 47, 0, 8}, Case{"NaN ignored", NAN, 0, 10},
                        Case{"infinity ignored", INFINITY, 0, 10}}) {
    SCOPED_TRACE(k.name);
    const auto pattern = DashPattern::make(values, k.offset, 1);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->start_index, k.index);
    EXPECT_EQ(pattern->index, k.index);
    EXPECT_FLOAT_EQ(pattern->start_remaining, k.remaining);
  }
}

TEST(DashedTest, StraightLine) {
  Path p;
  p.move_to(0, 0);
  p.line_to(30, 0);
  const PathCache& c = flat(p);
  const std::vector<float> pattern{10, 5};
  const auto dashed = c.dashed(pattern, 0, 1);
  ASSERT_TRUE(dashed);
  // The last gap ends exactly at 30. Its 5 left is not less than the 5 of line left, so no
  // boundary is cut and no third dash starts.
  EXPECT_EQ(dash_spans(*dashed), (std::vector<std::pair<float, float>>{{0, 10}, {15, 25}}));
  for (const Contour& contour : dashed->contours) {
    EXPECT_FALSE(contour.closed);
    EXPECT_FALSE(contour.solidity);
  }
  EXPECT_EQ(dashed->bounds, c.bounds);
  // The start point is copied with its source length of 30, so 10 shows that lengths are
  // recomputed after cutting.
  EXPECT_FLOAT_EQ(dashed->points[0].len, 10);
  // Scaled by 2: [20, 10].
  EXPECT_EQ(dash_spans(*c.dashed(pattern, 0, 2)), (std::vector<std::pair<float, float>>{{0, 20}}));
  EXPECT_FALSE(c.dashed({}, 0, 1));
}

TEST(DashedTest, EveryContourRestartsThePattern) {
  Path p;
  p.move_to(0, 0);
  p.line_to(12, 0);
  p.move_to(0, 10);
  p.line_to(12, 10);
  const auto dashed = flat(p).dashed(std::vector<float>{10, 5}, 0, 1);
  ASSERT_TRUE(dashed);
  // Had the pattern carried on, the second line would start 2 into the gap and give {3, 12}.
  EXPECT_EQ(dash_spans(*dashed), (std::vector<std::pair<float, float>>{{0, 10}, {0, 10}}));
}

TEST(DashedTest, ClosedContourEndsAtTheSeam) {
  Path p;
  p.rect(0, 0, 10, 10);  // perimeter 40
  const auto dashed = flat(p).dashed(std::vector<float>{25, 10}, 0, 1);
  ASSERT_TRUE(dashed);
  ASSERT_EQ(dashed->contours.size(), 2u);
  const auto last = dashed->contour_points(dashed->contours[1]);
  EXPECT_EQ(last.back().pos, (Position{0, 0}));  // ends at the start point, not joined
}

TEST(DashedTest, ZeroDashesAndDepth) {
  Path p;
  p.move_to(0, 0);
  p.line_to(25, 0);
  const auto dashed = flat(p).dashed(std::vector<float>{0, 10}, 0, 1);
  ASSERT_TRUE(dashed);
  // The stuck-position check exempts a remaining length of 0. At 10 the gap's end and the dash's
  // end each push the same cut point, giving the two points a contour needs.
  ASSERT_EQ(dashed->contours.size(), 3u);  // at 0, 10 and 20
  const auto pts = dashed->contour_points(dashed->contours[1]);
  EXPECT_EQ(pts[0].pos, pts[1].pos);

  PathCache deep;
  deep.add_contour();
  deep.add_point(0, 0, 0, PointFlags::Corner, 0.01f);
  deep.add_point(10, 0, 1, PointFlags::Corner, 0.01f);
  deep.finalize(0.01f);
  const auto cut = deep.dashed(std::vector<float>{4, 2}, 0, 1);
  ASSERT_TRUE(cut);
  EXPECT_FLOAT_EQ(cut->points[1].z, 0.4f);  // boundary at 4 of 10
  EXPECT_EQ(cut->points[0].z, 0);           // the copied start keeps its own z
}

// Each run as its points: cuts inside segments, corners copied into the run
// they fall in, zero-length dashes as two equal points and zero gaps
// joining nothing.
TEST(DashedTest, RunsOverCornersAndZeroEntries) {
  using Run = std::vector<Position>;
  struct Case {
    const char* name;
    bool square;  // the closed 10 x 10 square, else the line to (20, 0)
    std::vector<float> pattern;
    float offset;
    std::vector<Run> runs;
  };
  // In the square, offset 2 leaves 5 of the first dash, so cuts fall at 5, 8, 15, 18 and so on up
  // to 38; the last dash stops at the seam after 2.
  const Case cases[] = {
      {"zero gap and zero dash on a line",
       false,
       {5, 0, 0, 5},
       0,
       {{{0, 0}, {5, 0}}, {{5, 0}, {5, 0}}, {{10, 0}, {15, 0}}, {{15, 0}, {15, 0}}}},
      {"offset into the first dash around a closed square",
       true,
       {7, 3},
       2,
       {{{0, 0}, {0, 5}},
        {{0, 8}, {0, 10}, {5, 10}},
        {{8, 10}, {10, 10}, {10, 5}},
        {{10, 2}, {10, 0}, {5, 0}},
        {{2, 0}, {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path p;
    if (c.square) {
      p.rect(0, 0, 10, 10);
    } else {
      p.move_to(0, 0);
      p.line_to(20, 0);
    }
    const auto dashed = flat(p).dashed(c.pattern, c.offset, 1);
    ASSERT_TRUE(dashed);
    std::vector<Run> runs;
    for (const Contour& contour : dashed->contours) {
      Run run;
      for (const Point& q : dashed->contour_points(contour)) run.push_back(q.pos);
      runs.push_back(run);
    }
    EXPECT_EQ(runs, c.runs);
  }
}

TEST(DashedTest, TinyPatternsAreRefusedInsteadOfLooping) {
  Path p;
  p.move_to(0, 0);
  p.line_to(4096, 0);
  const PathCache& c = flat(p);
  // The estimate is 4096 / 0.0002 * 2, about 41 million boundaries, so the pattern is refused
  // before any cutting.
  EXPECT_FALSE(c.dashed(std::vector<float>{0.0001f}, 0, 1));
  // A sane dotted line is still cut.
  EXPECT_EQ(c.dashed(std::vector<float>{2, 2}, 0, 1)->contours.size(), 1024u);
}

}  // namespace
}  // namespace vellumine::path::cache
