#include "vellumine/renderer/fill_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vellumine::renderer {
namespace {

// A concave fill's cover goes through its triangles exactly when they are
// the smaller area, and only where that is safe.
TEST(CoverWithFills, PicksTheSmallerAreaWhereItMay) {
  struct Case {
    const char* name;
    std::vector<Vertex> fills;   // a triangle list
    std::vector<Vertex> cover;   // a strip
    DepthMode depth = DepthMode::Off;
    bool cut_range = false;      // the fill range runs past the vertices
    bool expected;
  };
  const auto quad = [](float x0, float y0, float x1, float y1) {
    return std::vector<Vertex>{Vertex::make(x0, y0, 0.5f, 1), Vertex::make(x0, y1, 0.5f, 1),
                               Vertex::make(x1, y1, 0.5f, 1), Vertex::make(x0, y0, 0.5f, 1),
                               Vertex::make(x1, y1, 0.5f, 1), Vertex::make(x1, y0, 0.5f, 1)};
  };
  const auto strip = [](float x0, float y0, float x1, float y1) {
    return std::vector<Vertex>{Vertex::make(x0, y0, 0.5f, 1), Vertex::make(x0, y1, 0.5f, 1),
                               Vertex::make(x1, y0, 0.5f, 1), Vertex::make(x1, y1, 0.5f, 1)};
  };
  const auto join = [](std::vector<Vertex> a, const std::vector<Vertex>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Vertex> spread = join(quad(0, 0, 2, 2), quad(98, 98, 100, 100));
  const std::vector<Vertex> twice = join(quad(0, 0, 10, 10), quad(0, 0, 10, 10));
  const Case cases[] = {
      {"contours far apart", spread, strip(0, 0, 100, 100), DepthMode::Off, false, true},
      {"a fill winding twice over its box", twice, strip(0, 0, 10, 10), DepthMode::Off, false,
       false},
      {"a fill as large as its box", quad(0, 0, 10, 10), strip(0, 0, 10, 10), DepthMode::Off,
       false, false},
      {"depth tested", spread, strip(0, 0, 100, 100), DepthMode::Test, false, false},
      {"no cover rectangle", spread, {}, DepthMode::Off, false, false},
      {"a range past the vertices", spread, strip(0, 0, 100, 100), DepthMode::Off, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vertex> vertices = join(c.fills, c.cover);
    const auto fill_count = static_cast<std::uint32_t>(c.fills.size());
    std::vector<Drawable> drawables{
        {VertexRange{0, c.cut_range ? fill_count + 100 : fill_count}, std::nullopt}};
    Command command{command::ConcaveFill{}};
    command.drawables = {0, 1};
    command.depth_mode = c.depth;
    if (!c.cover.empty()) {
      command.triangles = VertexRange{fill_count, static_cast<std::uint32_t>(c.cover.size())};
    }
    const ImageStore images;
    const std::vector<Command> commands{command};
    EXPECT_EQ(cover_with_fills({images, vertices, drawables, commands}, command), c.expected);
  }
}

// `pixel_centre_near` walks the edge's major axis: it finds what looking at
// every centre of the edge's box finds, over seeded edges of every slope
// (flat, steep, a point, along a row of centres) and margins.
TEST(PixelCentreNear, FindsWhatEveryCentreOfTheBoxGives) {
  std::uint64_t state = 4251;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(state >> 40) / static_cast<float>(1ull << 24);
  };
  const auto brute = [](const Vertex& p, const Vertex& q, double margin) {
    const double dx = double{q.x} - p.x, dy = double{q.y} - p.y;
    const double length2 = dx * dx + dy * dy;
    for (double j = std::floor(std::min(p.y, q.y) - margin) - 1;
         j <= std::max(p.y, q.y) + margin + 1; ++j) {
      for (double i = std::floor(std::min(p.x, q.x) - margin) - 1;
           i <= std::max(p.x, q.x) + margin + 1; ++i) {
        const double cx = i + 0.5 - p.x, cy = j + 0.5 - p.y;
        const double t =
            length2 > 0 ? std::clamp((cx * dx + cy * dy) / length2, 0.0, 1.0) : 0.0;
        const double ex = cx - t * dx, ey = cy - t * dy;
        if (ex * ex + ey * ey < margin * margin) return true;
      }
    }
    return false;
  };
  int near = 0;
  for (int n = 0; n < 20000; ++n) {
    const auto grid = [&](float v) { return std::round(v * 4096) / 4096; };
    const float x = grid(next() * 40), y = grid(next() * 40);
    const float length = next() * (n % 3 == 0 ? 0.2f : 30);
    const float angle = n % 7 == 0 ? 0 : next() * 6.2831853f;
    Vertex p = Vertex::make(x, y, 0.5f, 1);
    Vertex q = Vertex::make(grid(x + length * std::cos(angle)), grid(y + length * std::sin(angle)),
                            0.5f, 1);
    if (n % 11 == 0) p.y = q.y = std::floor(y) + 0.5f + (next() - 0.5f) / 256;
    const double margin = n % 2 == 0 ? 1.0 / 128 : next() * 0.05;
    const bool expected = brute(p, q, margin);
    EXPECT_EQ(pixel_centre_near(p, q, margin), expected) << n;
    near += expected ? 1 : 0;
  }
  EXPECT_GT(near, 1000);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(pixel_centre_near(Vertex::make(nan, 0, 0, 0), Vertex::make(1, 1, 0, 0), 0.01));
}

// The model of `draws_as_counted`: seeded triangles on a 4096th of a pixel
// (slivers and corners of almost no turn along lines through pixel centres,
// tiny ones, clear ones of either winding), each snapped in every way the
// rasteriser may (each coordinate to the 256th below or above it, within
// half a step): where the rule says the triangle draws as counted, every
// snapping leaves it front-facing or of no area, or reaches no pixel centre
// (inside or on its edges). The generator reaches the snappings that break
// that, and the rule keeps the clear front-facing triangles.
TEST(DrawsAsCounted, HoldsForEverySnappingOfTheCorners) {
  using Point = std::array<std::int64_t, 2>;  // in 4096ths
  constexpr std::int64_t kUnit = 4096, kStep = 16;  // a 256th
  std::uint64_t state = 79;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  const auto cross = [](Point a, Point b, Point c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
  };
  // Whether a pixel centre lies in the closed triangle.
  const auto reaches_centre = [&](Point a, Point b, Point c) {
    const std::int64_t area = cross(a, b, c);
    const std::int64_t x0 = std::min({a[0], b[0], c[0]}), x1 = std::max({a[0], b[0], c[0]});
    const std::int64_t y0 = std::min({a[1], b[1], c[1]}), y1 = std::max({a[1], b[1], c[1]});
    const std::int64_t half = kUnit / 2;
    for (std::int64_t y = (y0 - half + kUnit - 1) / kUnit * kUnit + half; y <= y1; y += kUnit) {
      for (std::int64_t x = (x0 - half + kUnit - 1) / kUnit * kUnit + half; x <= x1; x += kUnit) {
        const Point p{x, y};
        const std::int64_t e0 = cross(a, b, p), e1 = cross(b, c, p), e2 = cross(c, a, p);
        if (area < 0 ? (e0 <= 0 && e1 <= 0 && e2 <= 0) : (e0 >= 0 && e1 >= 0 && e2 >= 0)) {
          return true;
        }
      }
    }
    return false;
  };
  // Every way the corners may land on the rasteriser's grid.
  const auto each_snapping = [&](const std::array<Point, 3>& t, const auto& visit) {
    std::array<std::array<std::int64_t, 2>, 6> ways;
    for (int k = 0; k < 6; ++k) {
      const std::int64_t v = t[static_cast<std::size_t>(k / 2)][static_cast<std::size_t>(k % 2)];
      const std::int64_t below = v >= 0 ? v / kStep * kStep : -((-v + kStep - 1) / kStep * kStep);
      ways[static_cast<std::size_t>(k)] = {v - below <= kStep / 2 ? below : below + kStep,
                                           below + kStep - v <= kStep / 2 ? below + kStep : below};
    }
    for (int bits = 0; bits < 64; ++bits) {
      std::array<Point, 3> s;
      for (int k = 0; k < 6; ++k) {
        s[static_cast<std::size_t>(k / 2)][static_cast<std::size_t>(k % 2)] =
            ways[static_cast<std::size_t>(k)][static_cast<std::size_t>((bits >> k) & 1)];
      }
      visit(s);
    }
  };
  const auto vertex = [](Point p) {
    return Vertex::make(static_cast<float>(p[0]) / kUnit, static_cast<float>(p[1]) / kUnit, 0.5f,
                        1);
  };
  int claimed = 0, broken = 0, refused = 0;
  for (int n = 0; n < 20000; ++n) {
    // A line through a pixel centre near (40, 30) (or near one), and a
    // corner on it or a few steps beside it.
    // Slivers beside the centre by a few steps, or by up to 40 (which
    // the rule may keep).
    const double miss = n % 4 == 1 ? 160 : 24;
    const Point centre{(40 + static_cast<std::int64_t>(next() * 4)) * kUnit + kUnit / 2 +
                           static_cast<std::int64_t>((next() - 0.5) * miss),
                       (30 + static_cast<std::int64_t>(next() * 4)) * kUnit + kUnit / 2 +
                           static_cast<std::int64_t>((next() - 0.5) * miss)};
    const double angle = next() * 6.283185307179586;
    const double dx = std::cos(angle), dy = std::sin(angle);
    // Now and then a long sliver, as a long edge bent by a hair gives.
    const double reach = n % 8 == 7 ? 24 : 4;
    const double before = 0.02 + next() * reach, after = 0.02 + next() * reach;
    // The corner's place beside the line, in 4096ths: none, a few, a few
    // dozen, or a clear turn either way.
    const double side = n % 3 == 0   ? (next() - 0.5) * 4096
                        : n % 5 == 0 ? (next() - 0.5) * 4
                        : n % 2 == 0 ? std::round((next() - 0.5) * 96)
                                     : std::round((next() - 0.5) * 12);
    const Point a{centre[0] - std::llround(dx * before * kUnit),
                  centre[1] - std::llround(dy * before * kUnit)};
    const Point b{centre[0] + std::llround(-dy * side), centre[1] + std::llround(dx * side)};
    const Point c{centre[0] + std::llround(dx * after * kUnit),
                  centre[1] + std::llround(dy * after * kUnit)};
    const std::array<Point, 3> t = n % 2 == 0 ? std::array<Point, 3>{a, b, c}
                                              : std::array<Point, 3>{c, b, a};
    bool breaks = false;  // some snapping faces back and reaches a centre
    each_snapping(t, [&](const std::array<Point, 3>& s) {
      if (cross(s[0], s[1], s[2]) > 0 && reaches_centre(s[0], s[1], s[2])) breaks = true;
    });
    const bool rule = draws_as_counted(vertex(t[0]), vertex(t[1]), vertex(t[2]));
    broken += breaks ? 1 : 0;
    if (rule) {
      ++claimed;
      EXPECT_FALSE(breaks) << "(" << t[0][0] << ", " << t[0][1] << ") (" << t[1][0] << ", "
                           << t[1][1] << ") (" << t[2][0] << ", " << t[2][1] << ") in 4096ths";
    }
    // A clear front-facing triangle is kept.
    if (cross(t[0], t[1], t[2]) < -64 * kUnit * kUnit / 256) {
      EXPECT_TRUE(rule) << n;
      refused += rule ? 0 : 1;
    }
  }
  EXPECT_GT(broken, 500);  // the generator reaches the fault
  EXPECT_GT(claimed, 4000);
  EXPECT_EQ(refused, 0);

  // The glyph's corner (its "x" at a sixteenth's offset): front-facing by
  // 0.0022 on the canvas, back-facing by 0.0076 on the grid, its long edge
  // 0.0003 from the centre (504.5, 43.5).
  EXPECT_FALSE(draws_as_counted(Vertex::make(506.543212890625f, 40.869873046875f, 0.5f, 1),
                                Vertex::make(504.2685546875f, 43.798095703125f, 0.5f, 1),
                                Vertex::make(506.08349609375f, 41.462646484375f, 0.5f, 1)));
  // Of no area however snapped; a clear one either way.
  const Vertex o = Vertex::make(10.3f, 10.7f, 0.5f, 1);
  EXPECT_TRUE(draws_as_counted(o, o, Vertex::make(20.5f, 10.5f, 0.5f, 1)));
  EXPECT_TRUE(draws_as_counted(Vertex::make(0.5f, 3.5f, 0.5f, 1), Vertex::make(0.5f, 1.5f, 0.5f, 1),
                               Vertex::make(0.5f, 9.5f, 0.5f, 1)));
  EXPECT_TRUE(draws_as_counted(Vertex::make(0, 0, 0.5f, 1), Vertex::make(0, 10, 0.5f, 1),
                               Vertex::make(10, 10, 0.5f, 1)));
  EXPECT_FALSE(draws_as_counted(Vertex::make(0, 0, 0.5f, 1), Vertex::make(10, 10, 0.5f, 1),
                                Vertex::make(0, 10, 0.5f, 1)));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(draws_as_counted(Vertex::make(nan, 0, 0.5f, 1), Vertex::make(10, 10, 0.5f, 1),
                                Vertex::make(0, 10, 0.5f, 1)));
}

}  // namespace
}  // namespace vellumine::renderer
