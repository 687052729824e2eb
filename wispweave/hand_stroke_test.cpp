// The pen's plane geometry: lengths, resampling, directions, corner pieces
// and hatching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "wispweave/hand.hpp"
#include "wispweave/hand_stroke.hpp"

namespace wispweave::hand {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ASSERT_EQ leaves just this helper when the sizes differ. That keeps the loop from indexing past
// the shorter vector, while the calling test records the failure and goes on to its next case.
void expect_points(const std::vector<Point>& expected, const std::vector<Point>& actual,
                   float tolerance = 1e-4f) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(expected[i].x, actual[i].x, tolerance);
    EXPECT_NEAR(expected[i].y, actual[i].y, tolerance);
  }
}

// The points run right along the y0 edge first, which is clockwise on a screen with y down. The
// reversed form starts at {x0, y0 + side} and winds the other way, which the hole tests need for
// the non-zero rule.
Polyline square(float x0, float y0, float side, bool clockwise) {
  std::vector<Point> p = {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
  if (!clockwise) std::reverse(p.begin(), p.end());
  return {p, true};
}

TEST(HandStrokeTest, ArcLengthsRunAlongThePoints) {
  EXPECT_TRUE(stroke::arc_lengths({}).empty());
  const Point one[] = {{3, 3}};
  EXPECT_EQ(stroke::arc_lengths(one), std::vector<float>{0});
  const Point line[] = {{0, 0}, {3, 4}, {3, 10}};
  // There is one running length per point, so the first is 0. The 3-4-5 segment adds 5 and the
  // vertical one adds 6, giving 11.
  EXPECT_EQ(stroke::arc_lengths(line), (std::vector<float>{0, 5, 11}));
  // Squares that overflow f32 are measured in f64.
  const Point far[] = {{0, 0}, {3e20f, 4e20f}};
  EXPECT_FLOAT_EQ(stroke::arc_lengths(far)[1], 5e20f);
}

TEST(HandStrokeTest, ResamplingCutsSegmentsToTheSpacing) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    bool closed;
    float spacing;
    std::vector<Point> expected;
  };
  // The step count is the length over the spacing, rounded up: 10 / 4 = 2.5 becomes 3 equal steps
  // of 3.33, so the corner points stay exact. A closed line also walks its last edge but does not
  // repeat the first point. A NaN spacing leaves just the first point, even with a segment of
  // length 3 at the end.
  const Case cases[] = {
      {"nothing", {}, false, 4, {}},
      {"open segment",
       {{0, 0}, {10, 0}},
       false,
       4,
       {{0, 0}, {3.33333f, 0}, {6.66667f, 0}, {10, 0}}},
      {"closed segment walks back",
       {{0, 0}, {10, 0}},
       true,
       4,
       {{0, 0}, {3.33333f, 0}, {6.66667f, 0}, {10, 0}, {6.66667f, 0}, {3.33333f, 0}}},
      {"one point open", {{2, 5}}, false, 3, {{2, 5}}},
      {"one point closed", {{2, 5}}, true, 3, {{2, 5}}},
      {"a zero-length segment keeps its end", {{1, 1}, {1, 1}}, false, 3, {{1, 1}, {1, 1}}},
      {"zero spacing on a zero-length segment skips it",
       {{1, 1}, {1, 1}, {4, 1}},
       false,
       kNaN,
       {{1, 1}}},
      {"zero spacing on a point", {{1, 1}, {1, 1}}, false, 0, {{1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_points(c.expected, stroke::resample(c.points, c.closed, c.spacing));
  }
  const Point long_line[] = {{0, 0}, {1'000'000, 0}};
  // The extra 1 is the start point, and the rest is the cap on what one segment may add. It bounds
  // the work for long lines and tiny spacings.
  EXPECT_EQ(stroke::resample(long_line, false, 1).size(), 1u + stroke::kMaxSegmentPoints);
  // A zero spacing on a segment of length gives the most points, not more.
  EXPECT_EQ(stroke::resample(long_line, false, 0).size(), 1u + stroke::kMaxSegmentPoints);
}

TEST(HandStrokeTest, DirectionsAreUnitOrNone) {
  struct Case {
    const char* name;
    Point from, to;
    std::optional<Point> expected;
  };
  // The huge case has a difference of 2e38, which still fits in f32 although its square does not,
  // so a direction must come out. In the next case the difference of 6e38 is itself beyond f32,
  // and there is no direction to give.
  const Case cases[] = {
      {"equal points", {1, 1}, {1, 1}, std::nullopt},
      {"3-4-5", {0, 0}, {3, 4}, Point{0.6f, 0.8f}},
      {"huge but finite", {-1e38f, 0}, {1e38f, 0}, Point{1, 0}},
      {"a difference that overflows", {-3e38f, 0}, {3e38f, 0}, std::nullopt},
      {"NaN", {0, 0}, {kNaN, 1}, std::nullopt},
      {"infinite", {0, 0}, {kInf, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = stroke::direction(c.from, c.to);
    // This has to be an ASSERT: past it both optionals are known to agree, so the check of d alone
    // also guards the reads of c.expected.
    ASSERT_EQ(d.has_value(), c.expected.has_value());
    if (!d) continue;
    EXPECT_FLOAT_EQ(d->x, c.expected->x);
    EXPECT_FLOAT_EQ(d->y, c.expected->y);
  }
}

TEST(HandStrokeTest, PiecesSplitAtSharpCorners) {
  std::vector<Point> octagon;
  // The vertices are pi / 4 apart, so the path turns 45 degrees at each one. That must not count
  // as a corner, whereas the 90 degrees of the square must.
  for (int i = 0; i < 8; ++i) {
    const float a = static_cast<float>(i) * 0.785398163f;
    octagon.push_back({10 * std::cos(a), 10 * std::sin(a)});
  }
  // A 12-gon with vertex 0 pushed out to radius 2: the spike is the only
  // corner, so the one piece runs from it all the way round and back.
  std::vector<Point> spiked;
  for (int i = 0; i < 12; ++i) {
    // At radius 2 the path turns by about 132 degrees at the spike. Its two neighbours turn by
    // about 21 degrees and the others by 30, so they stay below the corner limit.
    const float a = static_cast<float>(i) * 0.523598776f, r = i == 0 ? 2.0f : 1.0f;
    spiked.push_back({r * std::cos(a), r * std::sin(a)});
  }
  std::vector<Point> spiked_ring = spiked;
  spiked_ring.push_back(spiked[0]);
  struct Case {
    const char* name;
    Polyline line;
    std::vector<Polyline> expected;
  };
  // A corner point ends one piece and starts the next, so it appears in both. Pieces cut from a
  // closed line are open, and the last one repeats the starting corner. Without a corner the
  // closed line comes back whole and still closed.
  const Case cases[] = {
      {"open L",
       {{{0, 0}, {10, 0}, {10, 10}}, false},
       {{{{0, 0}, {10, 0}}, false}, {{{10, 0}, {10, 10}}, false}}},
      {"open straight", {{{0, 0}, {5, 0}, {10, 0}}, false}, {{{{0, 0}, {5, 0}, {10, 0}}, false}}},
      {"closed square",
       square(0, 0, 10, true),
       {{{{0, 0}, {10, 0}}, false},
        {{{10, 0}, {10, 10}}, false},
        {{{10, 10}, {0, 10}}, false},
        {{{0, 10}, {0, 0}}, false}}},
      {"closed octagon", {octagon, true}, {{octagon, true}}},
      {"closed with one corner", {spiked, true}, {{spiked_ring, false}}},
      {"open ends are never corners", {{{0, 0}, {10, 0}}, false}, {{{{0, 0}, {10, 0}}, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stroke::pieces(c.line), c.expected);
  }
}

TEST(HandStrokeTest, SpansFollowTheFillRule) {
  struct Case {
    const char* name;
    std::vector<stroke::Crossing> crossings;
    bool even_odd;
    std::vector<std::pair<float, float>> expected;
  };
  // For the nested cases the sorted positions are 0, 40, 60 and 100. Even-odd toggles at each,
  // leaving 40 to 60 empty. Non-zero sums the windings: 1, 2, 1, 0 stays inside up to 100, while
  // 1, 0, 1, 0 opens the gap again. Of the short spans, one of length 0.5 is dropped and one of
  // length 1 is kept.
  const Case cases[] = {
      {"one span, sorted first", {{10, -1}, {0, 1}}, true, {{0, 10}}},
      {"nested, even-odd", {{0, 1}, {100, -1}, {40, 1}, {60, -1}}, true, {{0, 40}, {60, 100}}},
      {"nested same winding, non-zero", {{0, 1}, {100, -1}, {40, 1}, {60, -1}}, false, {{0, 100}}},
      {"nested opposite winding, non-zero",
       {{0, 1}, {100, -1}, {40, -1}, {60, 1}},
       false,
       {{0, 40}, {60, 100}}},
      {"short spans are dropped", {{0, 1}, {0.5f, -1}, {2, 1}, {3, -1}}, true, {{2, 3}}},
      // Sorted, -0 enters and +0 leaves at once (dropped); 5 and 6 then wind
      // the other way round.
      {"minus zero sorts before plus zero",
       {{0.0f, -1}, {-0.0f, 1}, {5, -1}, {6, 1}},
       false,
       {{5, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const, so each case hands over its own mutable copy, whose order may change.
    auto crossings = c.crossings;
    EXPECT_EQ(stroke::spans(crossings, c.even_odd), c.expected);
  }
}

TEST(HandStrokeTest, HatchingASquareSpacesAndOverhangsItsLines) {
  Pen pen = Pen::make();
  pen.hatch_angle = 0;
  const Polyline outline[] = {square(0, 0, 100, true)};
  for (std::uint64_t seed : {1u, 2u, 3u, 99u}) {
    SCOPED_TRACE(seed);
    const auto lines = stroke::hatch(outline, false, 0, pen, seed);
    // The limits follow from the spacing checked below. A first line at 3 with gaps of 7.5 leaves
    // room for 12 more in the remaining 97, giving 13. A first line at 0 with gaps of 4.5 has room
    // for 22 more, giving 23.
    ASSERT_GE(lines.size(), 13u);
    ASSERT_LE(lines.size(), 23u);
    std::vector<float> mids;
    for (const Polyline& l : lines) {
      ASSERT_EQ(l.points.size(), 2u);
      EXPECT_FALSE(l.closed);
      // Lines of kind 0 alternate in direction, so the left end may be either point. The overhang
      // is then measured outward from the edges at x = 0 and x = 100.
      const float lo = std::min(l.points[0].x, l.points[1].x);
      const float hi = std::max(l.points[0].x, l.points[1].x);
      EXPECT_GE(-lo, 0.48f - 1e-4f);
      EXPECT_LE(-lo, 2.88f + 1e-4f);
      EXPECT_GE(hi - 100, 0.48f - 1e-4f);
      EXPECT_LE(hi - 100, 2.88f + 1e-4f);
      // The two ends of a line may differ in height, so its middle stands for the row when gaps
      // are measured.
      mids.push_back(0.5f * (l.points[0].y + l.points[1].y));
    }
    EXPECT_LE(mids[0], 3);
    EXPECT_GE(mids[0], 0);
    for (std::size_t i = 1; i < mids.size(); ++i) {
      EXPECT_GE(mids[i] - mids[i - 1], 4.5f - 1e-3f);
      EXPECT_LE(mids[i] - mids[i - 1], 7.5f + 1e-3f);
    }
    // Alternating directions for kind 0, one direction for kind 1.
    EXPECT_LT(lines[0].points[0].x, lines[0].points[1].x);
    EXPECT_GT(lines[1].points[0].x, lines[1].points[1].x);
    for (const Polyline& l : stroke::hatch(outline, false, 1, pen, seed)) {
      EXPECT_LT(l.points[0].x, l.points[1].x);
    }
  }
}

// The points the hatch lines come to once resampled at the pen's step.
std::size_t resampled_points(const std::vector<Polyline>& lines, const Pen& pen) {
  std::size_t n = 0;
  // Work is counted after resampling, since a two-point line across a huge square looks cheap
  // until it is cut to the pen's step.
  for (const Polyline& l : lines) n += stroke::resample(l.points, false, pen.step()).size();
  return n;
}

TEST(HandStrokeTest, HatchingWorkIsBoundedForAnyOutlineSize) {
  Pen pen = Pen::make();
  pen.wavelength = 0;  // the finest step, 1.5
  // A screen-sized outline keeps its spacing: the bound is well above it.
  pen.hatch_angle = 0;
  const Polyline screen[] = {{{{0, 0}, {1280, 0}, {1280, 720}, {0, 720}}, true}};
  const auto rows = stroke::hatch(screen, false, 0, pen, 4);
  ASSERT_GE(rows.size(), 100u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const float gap = 0.5f * (rows[i].points[0].y + rows[i].points[1].y) -
                      0.5f * (rows[i - 1].points[0].y + rows[i - 1].points[1].y);
    EXPECT_LE(gap, 7.5f + 1e-3f) << i;
  }
  pen.hatch_angle = 30;
  // This count, taken at the same angle of 30 degrees as the loop below, is the yardstick for the
  // larger squares.
  const std::size_t screen_points = resampled_points(stroke::hatch(screen, false, 2, pen, 4), pen);
  for (const float side : {1000.0f, 30000.0f, 1e6f, 1e30f}) {
    for (const std::uint8_t kind : {0, 2}) {
      // The cast makes the kind print as a number, since a std::uint8_t would be streamed as a
      // character.
      SCOPED_TRACE(::testing::Message() << "side " << side << ", kind " << int{kind});
      const Polyline outline[] = {square(0, 0, side, true)};
      const auto lines = stroke::hatch(outline, false, kind, pen, 9);
      ASSERT_FALSE(lines.empty());
      const std::size_t points = resampled_points(lines, pen);
      EXPECT_LE(points, 1.1 * stroke::hatch_budget(kind, pen));
      // This bound does not go through hatch_budget, so a budget that grew by mistake would still
      // fail here even though the line above followed it.
      EXPECT_LE(points, 2 * stroke::kHatchScreens * screen_points);
      // The widened lines still reach across the whole square.
      float lo = std::numeric_limits<float>::infinity(), hi = -lo;
      for (const Polyline& l : lines) {
        for (const Point p : l.points) {
          lo = std::fmin(lo, p.y);
          hi = std::fmax(hi, p.y);
        }
      }
      // A small point count alone could also come from hatching one corner and stopping. The lines
      // must therefore begin in the first tenth of the height and end in the last.
      EXPECT_LT(lo, 0.1f * side);
      EXPECT_GT(hi, 0.9f * side);
    }
  }
  const Polyline endless[] = {{{{0, 0}, {kInf, 0}, {kInf, 10}, {0, 10}}, true}};
  EXPECT_TRUE(stroke::hatch(endless, false, 0, pen, 1).empty());
}

TEST(HandStrokeTest, HatchingHonoursHolesAngleAndKinds) {
  Pen pen = Pen::make();
  pen.hatch_angle = 0;
  const auto crosses_hole = [](const std::vector<Polyline>& lines) {
    return std::ranges::any_of(lines, [](const Polyline& l) {
      const float y = 0.5f * (l.points.front().y + l.points.back().y);
      const float lo = std::min(l.points.front().x, l.points.back().x);
      const float hi = std::max(l.points.front().x, l.points.back().x);
      // The hole covers 40 to 60 on both axes. Keeping y 3 units inside it leaves out tilted lines
      // near its edges, and a line that merely overhangs the hole's side does not reach across x =
      // 50.
      return y > 43 && y < 57 && lo < 50 && hi > 50;
    });
  };
  const Polyline same[] = {square(0, 0, 100, true), square(40, 40, 20, true)};
  const Polyline opposite[] = {square(0, 0, 100, true), square(40, 40, 20, false)};
  // Even-odd leaves the hole empty although both squares wind the same way. Non-zero needs the
  // inner one reversed, and with equal winding it fills the hole.
  EXPECT_FALSE(crosses_hole(stroke::hatch(same, true, 0, pen, 5)));
  EXPECT_FALSE(crosses_hole(stroke::hatch(opposite, false, 0, pen, 5)));
  EXPECT_TRUE(crosses_hole(stroke::hatch(same, false, 0, pen, 5)));

  const Polyline flat[] = {{{{0, 5}, {10, 5}, {20, 5}}, true}};
  EXPECT_TRUE(stroke::hatch(flat, false, 0, pen, 1).empty());
  EXPECT_TRUE(stroke::hatch({}, false, 0, pen, 1).empty());

  // Kind 2 joins a convex outline's lines into one zigzag: two points per
  // scanline and three join points between them.
  const Polyline convex[] = {square(0, 0, 100, true)};
  const auto zigzag = stroke::hatch(convex, false, 2, pen, 7);
  ASSERT_EQ(zigzag.size(), 1u);
  // Kind 0 with the same seed serves as the row count, so both kinds must place their rows alike.
  // With 17 rows the zigzag would have 34 + 48 = 82 points.
  const std::size_t rows = stroke::hatch(convex, false, 0, pen, 7).size();
  EXPECT_EQ(zigzag[0].points.size(), 2 * rows + 3 * (rows - 1));

  // At 30 degrees the lines rise to the right on screen (y down).
  pen.hatch_angle = 30;
  for (const Polyline& l : stroke::hatch(convex, false, 1, pen, 3)) {
    const float dx = l.points[1].x - l.points[0].x, dy = l.points[1].y - l.points[0].y;
    EXPECT_GT(dx, 0);
    if (std::hypot(dx, dy) < 60) continue;  // the tilt turns short corner lines more
    // Negating dy turns the screen's downward y into an upward angle. The target is 30 degrees in
    // radians, with a slack of about 3 degrees for the tilt.
    EXPECT_NEAR(std::atan2(-dy, dx), 0.5236f, 0.05f);
  }
}

}  // namespace
}  // namespace wispweave::hand
