/*
 * Buckets fish indices by scene position and answers neighbourhood queries from the buckets. A
 * query square becomes a clamped row and column range, which the iterator walks lazily over the
 * grid's own cells, so the grid must outlive the range and stay unchanged during a walk. The
 * searches take candidates from the cells but read position, size and life from the fish list, so
 * both must agree: a fish that moved without relocate or rebuild is still looked up in its old
 * cell.
 */
#include "game/fish_grid.hpp"

#include <algorithm>

namespace game::fish_grid {

std::size_t column_of(float x) {
  auto c = base::saturating_cast<std::size_t>(std::floor((x + 640.0f) / kCellSize));
  return std::min<std::size_t>(c, kColumns - 1);
}

std::size_t row_of(float y) {
  auto r = base::saturating_cast<std::size_t>(std::floor((y + 360.0f) / kCellSize));
  return std::min<std::size_t>(r, kRows - 1);
}

std::size_t cell_at(Point p) { return column_of(p.x) + kColumns * row_of(p.y); }

// --- Around -----------------------------------------------------------------

Around::Iterator::Iterator(const Around* range)
    : range_(range), row_(range->row0_), column_(range->col0_), entry_(0), done_(false) {
  // A negative radius can invert the range: radius -10 at the origin gives columns 8 to 7, so
  // there is nothing to visit.
  if (range->row0_ > range->row1_ || range->col0_ > range->col1_) {
    done_ = true;
    return;
  }
  settle();
}

void Around::Iterator::settle() {
  const auto& cells = range_->grid_->cells_;
  while (row_ <= range_->row1_) {
    const std::size_t cell = column_ + kColumns * row_;
    // The bound on cell covers an unallocated grid, whose cell list is empty; the walk then runs
    // through the range and ends.
    if (cell < cells.size() && entry_ < cells[cell].size()) return;
    entry_ = 0;
    if (column_ < range_->col1_) {
      ++column_;
    } else {
      column_ = range_->col0_;
      ++row_;
    }
  }
  done_ = true;
}

std::size_t Around::Iterator::operator*() const {
  return range_->grid_->cells_[column_ + kColumns * row_][entry_];
}

Around::Iterator& Around::Iterator::operator++() {
  ++entry_;
  settle();
  return *this;
}

// --- FishGrid ---------------------------------------------------------------

void FishGrid::allocate() { cells_.resize(kCellCount); }

void FishGrid::insert(std::size_t index, Point p) {
  allocate();
  cells_[cell_at(p)].push_back(index);
}

void FishGrid::rebuild(std::span<const Fish> fish) {
  allocate();
  for (auto& cell : cells_) cell.clear();
  for (std::size_t i = 0; i < fish.size(); ++i) cells_[cell_at(fish[i].position)].push_back(i);
}

void FishGrid::relocate(std::size_t index, Point old_p, Point new_p) {
  const std::size_t a = cell_at(old_p);
  const std::size_t b = cell_at(new_p);
  if (a == b) return;
  if (a < cells_.size()) {
    auto& cell = cells_[a];
    auto it = std::find(cell.begin(), cell.end(), index);
    // Overwriting with the last entry avoids shifting the rest, at the price of the stored order.
    if (it != cell.end()) {
      *it = cell.back();
      cell.pop_back();
    }
  }
  if (b < cells_.size()) cells_[b].push_back(index);
}

Around FishGrid::around(Point centre, float radius) const {
  return Around(this, row_of(centre.y - radius), row_of(centre.y + radius),
                column_of(centre.x - radius), column_of(centre.x + radius));
}

// --- Searches ---------------------------------------------------------------

namespace {

// Keeps the candidate with the smallest key; equal keys go to the lower index.
struct Best {
  std::optional<std::size_t> index;
  std::int32_t key = 0;

  void offer(std::size_t i, float value) {
    const std::int32_t k = base::total_order_key(value);
    if (!index || k < key || (k == key && i < *index)) {
      index = i;
      key = k;
    }
  }
};

}  // namespace

std::optional<std::size_t> chase_target(const FishGrid& grid, std::span<const Fish> fish,
                                        Point p, float range, bool prefer_fry) {
  Best best;
  for (std::size_t i : grid.around(p, range)) {
    if (i >= fish.size() || !fish[i].alive) continue;
    const float d = search_distance(p, fish[i].position);
    // Negated so that a NaN distance is rejected too. The limit applies to the raw distance; the
    // weight below only ranks.
    if (!(d < range)) continue;
    const float w = (prefer_fry && fish[i].size < 2.0f) ? 0.5f : 1.0f;
    best.offer(i, d * w);
  }
  return best.index;
}

std::optional<std::uint32_t> pick(const FishGrid& grid, std::span<const Fish> fish, Point p) {
  Best best;
  // The largest reach is 45.4, so 45.4 + 14 = 59.4 stays inside this square.
  for (std::size_t i : grid.around(p, 62.0f)) {
    if (i >= fish.size() || !fish[i].alive) continue;
    const float d = search_distance(p, fish[i].position);
    if (!(d < fish[i].reach() + 14.0f)) continue;
    best.offer(i, d);
  }
  if (!best.index) return std::nullopt;
  return fish[*best.index].id;
}

std::optional<std::size_t> strike_target(const FishGrid& grid, std::span<const Fish> fish,
                                         Point p, float bite) {
  std::optional<std::size_t> lowest;
  // 48 exceeds the largest reach of 45.4, so no fish within reach + bite lies outside the square.
  for (std::size_t i : grid.around(p, bite + 48.0f)) {
    if (i >= fish.size() || !fish[i].alive) continue;
    // Only a lower index can still win, so the distance is not computed for others.
    if (lowest && i >= *lowest) continue;
    const float d = search_distance(p, fish[i].position);
    if (d <= fish[i].reach() + bite) lowest = i;
  }
  return lowest;
}

}  // namespace game::fish_grid
