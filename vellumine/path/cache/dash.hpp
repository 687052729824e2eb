// Dash patterns: validation and scaling of a dash array (`DashPattern`) and
// the run helper of the dash cutting (`PathCache::dashed`).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "vellumine/path/cache.hpp"

namespace vellumine::path::cache::dash {

// A cut stops, and the stroke is drawn solid, beyond this many dash
// boundaries: patterns far finer than the path would otherwise make
// millions of dashes or stop advancing.
inline constexpr std::size_t kMaxDashBoundaries = 16384;

struct DashPattern {
  std::vector<float> dashes;  // device units, even count: dash, gap, dash, ...
  std::size_t start_index = 0;
  std::size_t index = 0;
  float start_remaining = 0;
  float remaining = 0;

  // The scaled pattern with its start after the offset; none for an empty
  // list, a scale that is not a positive finite number, a negative or
  // non-finite value, or an all-zero pattern. An odd list is repeated once;
  // a non-finite offset is ignored.
  [[nodiscard]] static std::optional<DashPattern> make(std::span<const float> values,
                                                       float offset, float scale);
  // The same into an existing pattern, keeping its storage; false (the
  // pattern's contents then unspecified) where make() gives none.
  [[nodiscard]] static bool make_into(DashPattern& out, std::span<const float> values,
                                      float offset, float scale);
};

// PathCache::dashed_into with the pattern already made (make_into): `out`
// cleared, then cut from `cache`; false, with `out` empty, when the cut is
// refused (too many dashes, or a dash lost to rounding).
[[nodiscard]] bool cut_into(const PathCache& cache, const DashPattern& pattern, PathCache& out);

// Ends a dash: a run of two or more points becomes a new open contour; the
// run is emptied in every case.
void push_run(std::vector<Point>& run, std::vector<Point>& points, std::vector<Contour>& contours);

}  // namespace vellumine::path::cache::dash
