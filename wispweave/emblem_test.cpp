// Emblems: layer timing, the unit figures, placement and the three front ends.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "wispweave/draw.hpp"
#include "wispweave/emblem.hpp"
#include "wispweave/space.hpp"

namespace wispweave {
namespace {

using emblem::Figure;

// The points are copied out of the span the callback receives, so a test can examine them after
// the walk has ended. `half` stays 0 for unit figures, whose callback passes no width.
struct Line {
  std::vector<Point> points;
  bool closed;
  float half = 0;
};

std::vector<Line> unit_lines(const Figure& figure, float progress) {
  std::vector<Line> out;
  figure.lines(progress, [&](std::span<const Point> p, bool closed) {
    out.push_back({{p.begin(), p.end()}, closed});
  });
  return out;
}

// Does for a placed emblem what unit_lines does for a bare figure: the points come back in canvas
// coordinates, and each line brings its half width along.
std::vector<Line> centre_lines(const emblem::Emblem& e, Point centre, float size, float progress) {
  std::vector<Line> out;
  e.centre_lines(centre, size, progress, [&](std::span<const Point> p, bool closed, float h) {
    out.push_back({{p.begin(), p.end()}, closed, h});
  });
  return out;
}

TEST(EmblemTest, LayersStartHalfALayerApart) {
  struct Case {
    const char* name;
    float progress;
    std::uint64_t index, count;
    float expected;
  };
  const Case cases[] = {
      {"one layer follows the progress", 0.7f, 0, 1, 0.7f},
      {"one layer clamps below", -1, 0, 1, 0},
      {"one layer clamps above", 2, 0, 1, 1},
      {"three at 0.5: first complete", 0.5f, 0, 3, 1},
      {"three at 0.5: second half drawn", 0.5f, 1, 3, 0.5f},
      {"three at 0.5: third not started", 0.5f, 2, 3, 0},
      {"three at 0.25: first half drawn", 0.25f, 0, 3, 0.5f},
      {"three at 0.25: second not started", 0.25f, 1, 3, 0},
      {"the last layer completes at 1", 1, 2, 3, 1},
      {"no layers counts as one", 0.3f, 0, 0, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(emblem::layer_progress(c.progress, c.index, c.count), c.expected);
  }
}

TEST(EmblemTest, FiguresHaveTheirLineAndPointCounts) {
  struct Case {
    const char* name;
    Figure figure;
    // `points` is the count in each line, not the total. A star alternates tips and inner
    // vertices, so n points give 2n vertices, and a star of 1 is raised to 2 points, hence 4.
    // Where `lines` is 0 the inner loop never runs and `points` is not compared.
    std::size_t lines, points;
    bool closed;
  };
  const Case cases[] = {
      {"circle", Figure::circle(), 1, 64, true},
      {"polygon of 2 sides is a triangle", Figure::polygon(2), 1, 3, true},
      {"polygon of 0 sides is a triangle", Figure::polygon(0), 1, 3, true},
      {"heptagon", Figure::polygon(7), 1, 7, true},
      {"star of 1 point has 4 vertices", Figure::star(1, 0.5f), 1, 4, true},
      {"star of 5 points", Figure::star(5, 0.5f), 1, 10, true},
      {"six petals", Figure::petals(6, 0.3f), 6, 20, true},
      {"no petals", Figure::petals(0, 0.3f), 0, 0, true},
      {"four spokes", Figure::spokes(4, 0.2f), 4, 2, false},
      {"no spokes", Figure::spokes(0, 0.2f), 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = unit_lines(c.figure, 1);
    ASSERT_EQ(lines.size(), c.lines);
    for (const Line& l : lines) {
      EXPECT_EQ(l.points.size(), c.points);
      EXPECT_EQ(l.closed, c.closed);
    }
  }
}

// Screen y grows downward, so straight up is (0, -1) and a clockwise quarter turn from there lands
// on (1, 0).
TEST(EmblemTest, FiguresStartStraightUpAndRunClockwise) {
  const auto square = unit_lines(Figure::polygon(4), 1)[0].points;
  EXPECT_NEAR(square[0].x, 0, 1e-6f);
  EXPECT_NEAR(square[0].y, -1, 1e-6f);
  EXPECT_NEAR(square[1].x, 1, 1e-6f);  // a quarter turn clockwise on screen
  EXPECT_NEAR(square[1].y, 0, 1e-6f);
  const auto star = unit_lines(Figure::star(4, 0.25f), 1)[0].points;
  // A star of 4 has 8 vertices, 45 degrees apart. Vertex 1 is therefore an inner one at radius
  // 0.25, and its x is 0.25 * sin(45 degrees) = 0.25 * sqrt(0.5).
  EXPECT_NEAR(std::hypot(star[1].x, star[1].y), 0.25f, 1e-6f);
  EXPECT_NEAR(star[1].x, 0.25f * std::sqrt(0.5f), 1e-6f);
  const auto spokes = unit_lines(Figure::spokes(4, 0.5f), 1);
  // Spoke 1 of 4 points right and runs outward, from the inner radius 0.5 to radius 1.
  EXPECT_NEAR(spokes[1].points[0].x, 0.5f, 1e-6f);
  EXPECT_NEAR(spokes[1].points[1].x, 1, 1e-6f);
  // Petal 0 points up; its sides bulge by breadth / 2 at half its length,
  // its tip is at radius 1 and it returns toward the centre.
  const auto petal = unit_lines(Figure::petals(3, 0.4f), 1)[0].points;
  EXPECT_NEAR(petal[0].x, 0, 1e-6f);
  EXPECT_NEAR(petal[0].y, 0, 1e-6f);
  EXPECT_NEAR(petal[5].x, 0.2f, 1e-6f);
  EXPECT_NEAR(petal[5].y, -0.5f, 1e-6f);
  EXPECT_NEAR(petal[10].y, -1, 1e-6f);
  EXPECT_NEAR(petal[15].x, -0.2f, 1e-6f);
  // The tip is point 10, so each later point steps back by a tenth of the length. Point 19 stops
  // one step short at 0.1, and closing the line covers the rest without repeating the centre.
  EXPECT_NEAR(petal[19].y, -0.1f, 1e-6f);
}

TEST(EmblemTest, PartlyDrawnLinesAreOpenPrefixes) {
  const auto half = unit_lines(Figure::polygon(4), 0.5f);
  ASSERT_EQ(half.size(), 1u);
  EXPECT_FALSE(half[0].closed);
  // Half of a square's perimeter ends at its third vertex, (0, 1).
  EXPECT_NEAR(half[0].points.back().x, 0, 1e-5f);
  EXPECT_NEAR(half[0].points.back().y, 1, 1e-5f);
  // At progress 0 no line is reported at all, rather than a line of one point or of no length.
  EXPECT_TRUE(unit_lines(Figure::polygon(4), 0).empty());
  // Spokes drawn one after another would give fewer than three lines at 0.5.
  EXPECT_EQ(unit_lines(Figure::spokes(3, 0), 0.5f).size(), 3u);  // spokes grow together
}

TEST(EmblemTest, LayersArePlacedTimedAndSized) {
  // The square is scaled by 0.5 and turned by a quarter; the last number of each layer is its line
  // width as a share of the emblem's size.
  const emblem::Layer layers[] = {
      {Figure::polygon(4), 0.5f, std::numbers::pi_v<float> / 2, 0.1f},
      {Figure::spokes(0, 0.5f), 1, 0, 0.1f},
      {Figure::circle(), 1, 0, 0.05f},
  };
  const emblem::Emblem e{layers};
  const auto full = centre_lines(e, {100, 100}, 40, 1);
  ASSERT_EQ(full.size(), 2u);  // the empty spoke layer adds nothing
  // (0, -1) turned a quarter clockwise is (1, 0), at radius 20.
  EXPECT_NEAR(full[0].points[0].x, 120, 1e-4f);
  EXPECT_NEAR(full[0].points[0].y, 100, 1e-4f);
  EXPECT_TRUE(full[0].closed);
  // The width scales with the emblem's size of 40 and not with the layer's own scale: 0.1 * 40 / 2
  // = 2, although this layer is drawn at half size. The circle gives 0.05 * 40 / 2 = 1.
  EXPECT_FLOAT_EQ(full[0].half, 2);
  EXPECT_FLOAT_EQ(full[1].half, 1);
  // At 0.5 (c = 2) the spoke layer would be half drawn; the circle, which
  // keeps its slot, has not started.
  const auto mid = centre_lines(e, {100, 100}, 40, 0.5f);
  ASSERT_EQ(mid.size(), 1u);
  EXPECT_TRUE(mid[0].closed);
  // At 0.25 the square is itself half drawn (0.25 * 2 = 0.5), so it comes out open, and neither of
  // the other layers has started.
  const auto early = centre_lines(e, {100, 100}, 40, 0.25f);
  ASSERT_EQ(early.size(), 1u);
  EXPECT_FALSE(early[0].closed);
  EXPECT_TRUE(centre_lines(emblem::Emblem{}, {0, 0}, 40, 1).empty());
}

TEST(EmblemTest, OutlinesAreRingsWhenCompleteAndBandsWhenNot) {
  const emblem::Layer circle[] = {{Figure::circle(), 1, 0, 0.1f}};
  const emblem::Emblem e{circle};
  std::vector<std::size_t> sizes;
  e.outlines({0, 0}, 10, 1, [&](std::span<const Point> o) { sizes.push_back(o.size()); });
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0], 2u * 65);  // closed: the first point visited again
  // Nearly drawn, the circle is an open line that stops just short of its
  // start: 64 vertices and the cut end, stroked as a band.
  std::vector<Line> lines = centre_lines(e, {0, 0}, 10, 0.999f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].closed);
  ASSERT_EQ(lines[0].points.size(), 65u);
  EXPECT_GT(std::hypot(lines[0].points.back().x - lines[0].points[0].x,
                       lines[0].points.back().y - lines[0].points[0].y),
            0.0f);
  EXPECT_LT(lines[0].points.back().x, 0);  // just left of the top
  std::vector<Point> band;
  e.outlines({0, 0}, 10, 0.999f,
             [&](std::span<const Point> o) { band.assign(o.begin(), o.end()); });
  ASSERT_EQ(band.size(), 2u * 65);
  // One edge at radius 9.5, the other at 10.5.
  EXPECT_NEAR(std::hypot(band[0].x, band[0].y), 9.5f, 1e-3f);
  EXPECT_NEAR(std::hypot(band.back().x, band.back().y), 10.5f, 1e-3f);
}

TEST(EmblemTest, FrontEndsDrawOnlyStartedLayers) {
  const emblem::Layer layers[] = {{Figure::star(5, 0.4f), 1, 0, 0.1f}, {Figure::circle(), 1, 0, 0}};
  const emblem::Emblem e{layers};
  auto batch = draw::Batch::make();
  batch.emblem({{50, 50}, 30, 0, 0}, e, 0);
  // A negative progress must count as 0 and leave the batch as empty as the call before it.
  batch.emblem({{50, 50}, 30, 0, 0}, e, -1);
  EXPECT_TRUE(batch.layer(draw::Layer::Emblems).verbs().empty());
  batch.emblem({{50, 50}, 30, 0, 0}, e, 1);
  EXPECT_FALSE(batch.layer(draw::Layer::Emblems).verbs().empty());
  // A complete emblem shows up on the Emblems layer alone: this call adds no glow and the batch's
  // stroke width is still 0.
  EXPECT_TRUE(batch.glows.empty());
  EXPECT_EQ(batch.stroke_width, 0);

  std::vector<space::Piece> pieces;
  const space::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0};
  space::emblem(pieces, plane, e, 1);
  EXPECT_EQ(pieces.size(), 10u);  // the star's ten edges; the zero-width circle none
  for (const auto& p : pieces) EXPECT_EQ(p.look, (space::Look{0.9f, 0, space::Kind::Line}));
  // This circle has a line width but a scale of 0, so its edges have no length and must give no
  // pieces even at full progress.
  const emblem::Layer flat[] = {{Figure::circle(), 0, 0, 0.1f}};
  pieces.clear();
  space::emblem(pieces, plane, emblem::Emblem{flat}, 1);
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace wispweave
