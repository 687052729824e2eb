#pragma once
// The tank's spatial index of fish: a fixed 17 x 10 grid of 80-unit cells
// over the scene whose cells hold indices into the tank's fish list, and the
// four neighbourhood searches that run through it.
//
//   FishGrid grid;
//   grid.rebuild(fish);
//   for (std::size_t i : grid.around(point, 62)) { ... }   // unfiltered
//   std::optional<std::uint32_t> id = fish_grid::pick(grid, fish, point);
//
// Every search skips indices at or beyond the fish count and dead fish,
// compares distances by the total order of f32 and breaks ties towards the
// lower fish index, so results never depend on the order inside a cell.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "base/number.hpp"
#include "game/fish.hpp"
#include "game/geometry.hpp"

namespace game::fish_grid {

inline constexpr float kCellSize = 80;
inline constexpr std::size_t kColumns = 17;
inline constexpr std::size_t kRows = 10;
inline constexpr std::size_t kCellCount = kColumns * kRows;  // 170

// Column of a scene x: floor((x + 640) / 80) saturated to 0..16 (NaN gives 0).
[[nodiscard]] std::size_t column_of(float x);
// Row of a scene y: floor((y + 360) / 80) saturated to 0..9 (NaN gives 0).
[[nodiscard]] std::size_t row_of(float y);
// Cell index column + 17 row, 0..169.
[[nodiscard]] std::size_t cell_at(Point p);

class FishGrid;

// Lazy sequence of the indices stored in the cells that a square touches:
// rows ascending, columns ascending, entries in stored order. Unfiltered.
class Around {
 public:
  class Iterator {
   public:
    using value_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    std::size_t operator*() const;
    Iterator& operator++();
    void operator++(int) { ++*this; }
    friend bool operator==(const Iterator& a, std::default_sentinel_t) { return a.done_; }

   private:
    friend class Around;
    Iterator(const Around* range);
    void settle();  // moves to the next stored entry at or after the cursor

    const Around* range_ = nullptr;
    std::size_t row_ = 0, column_ = 0, entry_ = 0;
    bool done_ = true;
  };

  [[nodiscard]] Iterator begin() const { return Iterator(this); }
  [[nodiscard]] std::default_sentinel_t end() const { return {}; }

 private:
  friend class FishGrid;
  Around(const FishGrid* grid, std::size_t row0, std::size_t row1, std::size_t col0,
         std::size_t col1)
      : grid_(grid), row0_(row0), row1_(row1), col0_(col0), col1_(col1) {}

  const FishGrid* grid_;
  std::size_t row0_, row1_, col0_, col1_;
};

class FishGrid {
 public:
  // A new grid has no cells; the first allocate, insert or rebuild makes 170.
  FishGrid() = default;

  // Makes the cell list exactly 170 long, keeping the contents of old cells.
  void allocate();
  // Allocates, then appends index to the cell of p.
  void insert(std::size_t index, Point p);
  // Allocates, empties every cell (keeping storage) and stores each fish's
  // index in the cell of its position, in list order (dead fish included).
  void rebuild(std::span<const Fish> fish);
  // Moves index from the cell of old_p to the cell of new_p when they differ;
  // appends to the new cell even when the index was not found in the old one.
  // An unallocated grid is left untouched.
  void relocate(std::size_t index, Point old_p, Point new_p);
  // Every index stored in the cells touched by the square of half-side radius
  // around centre (ranges clamped separately, so a square outside the scene
  // still visits the nearest border cells).
  [[nodiscard]] Around around(Point centre, float radius) const;

  [[nodiscard]] const std::vector<std::vector<std::size_t>>& cells() const { return cells_; }

 private:
  friend class Around;
  std::vector<std::vector<std::size_t>> cells_;
};

// Result of a nearest-fish search: the fish's index and its distance.
struct Nearest {
  std::size_t index = 0;
  float distance = 0;
};

// Distance used by the searches: the hypotenuse of b - a.
[[nodiscard]] inline float search_distance(Point a, Point b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

// Search (a), a shadow's chase target: the living fish nearer than range to p
// with the smallest key distance x w (w = 0.5 for a fry under size 2 when
// prefer_fry is set, else 1).
[[nodiscard]] std::optional<std::size_t> chase_target(const FishGrid& grid,
                                                      std::span<const Fish> fish, Point p,
                                                      float range, bool prefer_fry);

// Search (b), the pick: the id of the nearest living fish whose distance from
// p is below its reach + 14 (query radius 62).
[[nodiscard]] std::optional<std::uint32_t> pick(const FishGrid& grid,
                                                std::span<const Fish> fish, Point p);

// Search (c), nearest fish: the nearest living fish f with accept(f) and a
// distance from p below range.
template <class Accept>
[[nodiscard]] std::optional<Nearest> nearest_fish(const FishGrid& grid,
                                                  std::span<const Fish> fish, Point p,
                                                  float range, Accept&& accept) {
  std::optional<Nearest> best;
  std::int32_t best_key = 0;
  for (std::size_t i : grid.around(p, range)) {
    if (i >= fish.size() || !fish[i].alive) continue;
    const Fish& f = fish[i];
    if (!accept(f)) continue;
    const float d = search_distance(p, f.position);
    if (!(d < range)) continue;
    const std::int32_t key = base::total_order_key(d);
    if (!best || key < best_key || (key == best_key && i < best->index)) {
      best = Nearest{i, d};
      best_key = key;
    }
  }
  return best;
}

// Search (d), a shadow's strike: the lowest index among the living fish whose
// distance from p is at most reach + bite (query radius bite + 48).
[[nodiscard]] std::optional<std::size_t> strike_target(const FishGrid& grid,
                                                       std::span<const Fish> fish, Point p,
                                                       float bite);

}  // namespace game::fish_grid

namespace game {
using fish_grid::FishGrid;
}  // namespace game
