// The fish grid: cells, visiting order, maintenance and the four searches.
#include "game/fish_grid.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace game::fish_grid {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Fish fish_at(Point p, std::uint32_t id, float size = 3) {
  Fish f;
  f.id = id;
  f.position = p;
  f.size = size;
  return f;
}

std::vector<std::size_t> collect(const Around& range) {
  std::vector<std::size_t> out;
  for (std::size_t i : range) out.push_back(i);
  return out;
}

// A grid with one index per cell equal to the cell number, to see visits.
FishGrid numbered_grid() {
  FishGrid grid;
  for (std::size_t row = 0; row < kRows; ++row) {
    for (std::size_t col = 0; col < kColumns; ++col) {
      // Adding 40 to each cell's left and top edge gives its centre: column 0 has x = -640 + 40 =
      // -600.
      grid.insert(col + kColumns * row,
                  Point{static_cast<float>(col) * 80 - 600, static_cast<float>(row) * 80 - 320});
    }
  }
  return grid;
}

// Checks the floor, the clamping and the NaN rule on each axis separately. With x NaN and y 0 the
// column is 0 and the row floor(360 / 80) = 4, so the cell is 0 + 17 x 4 = 68. The point (719,
// 439) gives column 16 and row 9, hence 16 + 153 = 169.
TEST(FishGrid, CellAt) {
  struct Case {
    const char* name;
    Point p;
    std::size_t cell;
  } cases[] = {
      {"top left corner", {-640, -360}, 0},
      {"far top left", {-5000, -5000}, 0},
      {"top right edge", {640, -360}, 16},
      {"last cell inside", {719, 439}, 169},
      {"far bottom right", {5000, 5000}, 169},
      {"nan", {kNaN, kNaN}, 0},
      {"nan x", {kNaN, 0}, 68},
      {"just left of column 1", {-560.1f, 0}, 0 + 17 * 4},
      {"column 1 starts", {-560, 0}, 1 + 17 * 4},
      {"centre", {0, 0}, 76},
      {"infinity", {INFINITY, -INFINITY}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cell_at(c.p), c.cell);
  }
}

// Each cell of the numbered grid holds its own number, so the collected list shows the visiting
// order directly. The right border case spans x 600 to 800, clamped to columns 15 and 16, and y
// -100 to 100, rows 3 to 5; its first cell is 15 + 17 x 3 = 66.
TEST(FishGrid, AroundVisitsRowsThenColumnsOnce) {
  FishGrid empty;
  // Iterating before any allocation must end without reading a cell, just as with allocated but
  // empty cells below.
  EXPECT_TRUE(collect(empty.around({0, 0}, 1000)).empty());
  empty.allocate();
  EXPECT_EQ(empty.cells().size(), kCellCount);
  EXPECT_TRUE(collect(empty.around({0, 0}, 1000)).empty());

  const FishGrid grid = numbered_grid();
  struct Case {
    const char* name;
    Point centre;
    float radius;
    std::vector<std::size_t> cells;
  } cases[] = {
      {"radius 0", {0, 0}, 0, {76}},
      {"right border", {700, 0}, 100, {66, 67, 83, 84, 100, 101}},
      {"wholly outside", {-3000, -3000}, 10, {0}},
      {"negative radius", {0, 0}, -10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect(grid.around(c.centre, c.radius)), c.cells);
  }
  EXPECT_EQ(collect(grid.around({0, 0}, 2000)).size(), kCellCount);
}

TEST(FishGrid, RelocateAndRebuild) {
  FishGrid grid;
  grid.relocate(0, {0, 0}, {500, 0});  // unallocated: untouched
  EXPECT_TRUE(grid.cells().empty());

  grid.insert(0, {0, 0});
  grid.insert(1, {1, 1});
  grid.insert(2, {2, 2});
  // Both points lie in cell 76, so the early return keeps the stored order.
  grid.relocate(1, {1, 1}, {5, 5});  // same cell
  EXPECT_EQ(grid.cells()[76], (std::vector<std::size_t>{0, 1, 2}));
  grid.relocate(0, {0, 0}, {100, 0});  // last entry fills the gap
  EXPECT_EQ(grid.cells()[76], (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(grid.cells()[77], (std::vector<std::size_t>{0}));
  grid.relocate(9, {0, 0}, {100, 0});  // absent index still appended
  EXPECT_EQ(grid.cells()[76], (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(grid.cells()[77], (std::vector<std::size_t>{0, 9}));

  std::vector<Fish> fish = {fish_at({0, 0}, 1), fish_at({100, 0}, 2), fish_at({0, 5}, 3)};
  // rebuild stores dead fish as well, so it is the searches that must skip index 1, even when
  // queried at its very position.
  fish[1].alive = false;
  grid.rebuild(fish);
  EXPECT_EQ(grid.cells()[76], (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(grid.cells()[77], (std::vector<std::size_t>{1}));
  for (Point p : {Point{100, 0}, Point{99, 1}}) {
    EXPECT_NE(pick(grid, fish, p), std::optional<std::uint32_t>{2});
    EXPECT_NE(chase_target(grid, fish, p, 300, false), std::optional<std::size_t>{1});
    EXPECT_NE(strike_target(grid, fish, p, 30), std::optional<std::size_t>{1});
  }
}

TEST(FishGrid, SearchesSkipStaleIndices) {
  std::vector<Fish> fish = {fish_at({0, 0}, 1)};
  FishGrid grid;
  grid.insert(5, {0, 0});  // an index beyond the fish list
  grid.insert(0, {0, 0});
  // The stale entry is visited first, so the searches have to skip it rather than stop.
  EXPECT_EQ(pick(grid, fish, {0, 0}), std::optional<std::uint32_t>{1});
  EXPECT_EQ(strike_target(grid, fish, {0, 0}, 10), std::optional<std::size_t>{0});
}

// Picks and chases resolve equal distances towards the lower index whatever
// order the cells yield the fish in.
TEST(FishGrid, TiesGoToTheLowerIndex) {
  // Fish 0 right of the point in cell 77, fish 1 left of it in cell 76.
  std::vector<Fish> fish = {fish_at({90, 0}, 1), fish_at({50, 0}, 2)};
  FishGrid grid;
  grid.rebuild(fish);
  // Both fish are 20 away. Cell 76 is visited first and yields fish 1, so fish 0 must replace it
  // on an equal key.
  const Point p{70, 0};
  EXPECT_EQ(pick(grid, fish, p), std::optional<std::uint32_t>{1});
  EXPECT_EQ(chase_target(grid, fish, p, 100, false), std::optional<std::size_t>{0});
  auto near = nearest_fish(grid, fish, p, 100, [](const Fish&) { return true; });
  ASSERT_TRUE(near);
  EXPECT_EQ(near->index, 0u);
  EXPECT_FLOAT_EQ(near->distance, 20);
  // Reversed list order: the lower index is now the fish on the left.
  std::swap(fish[0], fish[1]);
  grid.rebuild(fish);
  EXPECT_EQ(pick(grid, fish, p), std::optional<std::uint32_t>{2});
}

// Pins which limits are open: pick, chase and nearest reject a distance equal to the limit, while
// a strike accepts it.
TEST(FishGrid, AcceptanceBounds) {
  // A size-3 fish without Jaw has reach 9 + 5.7 = 14.7.
  std::vector<Fish> fish = {fish_at({0, 0}, 1)};
  FishGrid grid;
  grid.rebuild(fish);
  const float reach = fish[0].reach();
  EXPECT_FALSE(pick(grid, fish, {reach + 14, 0}));
  EXPECT_TRUE(pick(grid, fish, {reach + 13.99f, 0}));
  EXPECT_TRUE(strike_target(grid, fish, {reach + 10, 0}, 10));
  EXPECT_FALSE(strike_target(grid, fish, {reach + 10.01f, 0}, 10));
  EXPECT_FALSE(chase_target(grid, fish, {300, 0}, 300, false));
  EXPECT_TRUE(chase_target(grid, fish, {299.9f, 0}, 300, false));
  EXPECT_FALSE(nearest_fish(grid, fish, {0, 50}, 50, [](const Fish&) { return true; }));
  EXPECT_FALSE(nearest_fish(grid, fish, {0, 1}, 50, [](const Fish&) { return false; }));

  // Largest and smallest pick reach.
  Fish big = fish_at({0, 0}, 1, 16);
  // Full Jaw at size 16 gives reach 6 + 30.4 + 9 = 45.4, so the pick limit is 59.4; the size 0
  // fish below has reach 9 and a limit of 23.
  big.adaptations[Adaptation::Jaw] = 1;
  fish = {big};
  grid.rebuild(fish);
  EXPECT_TRUE(pick(grid, fish, {59.39f, 0}));
  EXPECT_FALSE(pick(grid, fish, {59.41f, 0}));
  fish = {fish_at({0, 0}, 1, 0)};
  grid.rebuild(fish);
  EXPECT_TRUE(pick(grid, fish, {0, 22.99f}));
  EXPECT_FALSE(pick(grid, fish, {0, 23}));
}

// The fry at 300 counts as 150 and beats the larger fish at 160; without the preference the raw
// 160 wins.
TEST(FishGrid, ChasePrefersFryAtHalfDistance) {
  std::vector<Fish> fish = {fish_at({160, 0}, 1, 6), fish_at({-300, 0}, 2, 1.9f)};
  FishGrid grid;
  grid.rebuild(fish);
  EXPECT_EQ(chase_target(grid, fish, {0, 0}, 400, true), std::optional<std::size_t>{1});
  EXPECT_EQ(chase_target(grid, fish, {0, 0}, 400, false), std::optional<std::size_t>{0});
}

// With reach 14.7 and bite 10 the limit is 24.7. Index 0 at distance 20 wins over index 2 at
// distance 1; once it is dead, index 1 at distance 70 is too far and index 2 is taken.
TEST(FishGrid, StrikeTakesTheLowestIndexNotTheNearest) {
  std::vector<Fish> fish = {fish_at({20, 0}, 1), fish_at({-70, 0}, 2), fish_at({1, 0}, 3)};
  FishGrid grid;
  grid.rebuild(fish);
  EXPECT_EQ(strike_target(grid, fish, {0, 0}, 10), std::optional<std::size_t>{0});
  fish[0].alive = false;
  EXPECT_EQ(strike_target(grid, fish, {0, 0}, 10), std::optional<std::size_t>{2});
}

}  // namespace
}  // namespace game::fish_grid
