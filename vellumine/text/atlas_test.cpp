/*
 * Checks the skyline packer by comparing both the returned corners and the whole node list after
 * each step. The first test feeds one atlas a sequence in which each placement depends on the
 * skyline left by those before it. The others cover the size limits, each on an empty atlas, and
 * then filling, resetting and widening.
 */
#include "vellumine/text/atlas.hpp"

#include <gtest/gtest.h>

namespace vellumine::text {
namespace {

using Node = Atlas::Node;

TEST(Atlas, SkylinePlacementsAndMerges) {
  Atlas atlas(512, 512);
  EXPECT_EQ(atlas.add_rect(10, 10), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  EXPECT_EQ(atlas.nodes(), (std::vector<Node>{{0, 10, 10}, {10, 0, 502}}));
  // On top of the first cell the bottom would be 20, beside it 10. The two nodes of height 10 then
  // merge into one 20 wide.
  EXPECT_EQ(atlas.add_rect(10, 10), std::make_pair(std::uint64_t{10}, std::uint64_t{0}));
  EXPECT_EQ(atlas.nodes(), (std::vector<Node>{{0, 10, 20}, {20, 0, 492}}));
  // The lowest bottom wins: a taller cell goes beside, a wide one on top.
  EXPECT_EQ(atlas.add_rect(30, 5), std::make_pair(std::uint64_t{20}, std::uint64_t{0}));
  EXPECT_EQ(atlas.nodes(), (std::vector<Node>{{0, 10, 20}, {20, 5, 30}, {50, 0, 462}}));
  // Starting at x = 0 is the only choice, since 20 + 500 exceeds 512. It rests on the highest node
  // below it, at 10, and leaves 12 of the last node uncovered.
  EXPECT_EQ(atlas.add_rect(500, 3), std::make_pair(std::uint64_t{0}, std::uint64_t{10}));
  EXPECT_EQ(atlas.nodes(), (std::vector<Node>{{0, 13, 500}, {500, 0, 12}}));
}

TEST(Atlas, RefusesCellsThatDoNotFit) {
  struct Case {
    const char* name;
    std::uint64_t w, h;
    bool fits;
  };
  const Case cases[] = {
      {"as high as the atlas", 10, 512, false},
      {"one row less", 10, 511, true},
      {"as wide as the atlas", 512, 10, true},
      {"wider than the atlas", 513, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Atlas atlas(512, 512);
    EXPECT_EQ(atlas.add_rect(c.w, c.h).has_value(), c.fits);
    if (!c.fits) {
      // A refusal must not leave a trace in the skyline.
      EXPECT_EQ(atlas.nodes(), (std::vector<Node>{{0, 0, 512}}));
    }
  }
}

TEST(Atlas, FillsUpAndResets) {
  Atlas atlas(64, 64);
  int placed = 0;
  while (atlas.add_rect(16, 16)) ++placed;
  EXPECT_EQ(placed, 12);  // four columns, three rows: a fourth row would reach 64
  atlas.reset(64, 64);
  EXPECT_EQ(atlas.nodes(), (std::vector<Node>{{0, 0, 64}}));
  atlas.expand(128, 64);
  EXPECT_EQ(atlas.nodes(), (std::vector<Node>{{0, 0, 64}, {64, 0, 64}}));
  EXPECT_EQ(atlas.width(), 128u);
}

}  // namespace
}  // namespace vellumine::text
