#include "vellumine/path/cache/dash.hpp"

#include <cmath>

namespace vellumine::path::cache::dash {

std::optional<DashPattern> DashPattern::make(std::span<const float> values, float offset,
                                             float scale) {
  DashPattern pattern;
  if (!make_into(pattern, values, offset, scale)) return std::nullopt;
  return pattern;
}

bool DashPattern::make_into(DashPattern& pattern, std::span<const float> values, float offset,
                            float scale) {
  if (values.empty() || !std::isfinite(scale) || !(scale > 0)) return false;
  for (float v : values) {
    if (!std::isfinite(v) || v < 0) return false;
  }
  pattern.dashes.clear();
  pattern.dashes.reserve(values.size() * 2);
  for (float v : values) pattern.dashes.push_back(v * scale);
  if (pattern.dashes.size() % 2 == 1) {
    const std::size_t n = pattern.dashes.size();
    for (std::size_t i = 0; i < n; ++i) pattern.dashes.push_back(pattern.dashes[i]);
  }
  float total = 0;
  for (float d : pattern.dashes) total += d;
  if (!(total > 0) || !std::isfinite(total)) return false;

  const std::size_t count = pattern.dashes.size();
  std::size_t index = 0;
  float current = pattern.dashes[0];
  float remaining = current;
  if (std::isfinite(offset)) {
    float h = std::fmod(offset * scale, total);
    if (h < 0) h += total;
    // Each pass over the pattern lowers h by about `total`, so a few passes
    // suffice; the bound guards against subtraction absorbed by rounding.
    std::size_t steps = 0;
    const std::size_t max_steps = 4 * count + 4;
    while (h > 0 && h >= current && steps++ < max_steps) {
      h -= current;
      index = (index + 1) % count;
      current = pattern.dashes[index];
    }
    remaining = current - h;
  }
  pattern.start_index = pattern.index = index;
  pattern.start_remaining = pattern.remaining = remaining;
  return true;
}

void push_run(std::vector<Point>& run, std::vector<Point>& points, std::vector<Contour>& contours) {
  if (run.size() > 1) {
    Contour& contour = contours.emplace_back();
    contour.point_range = {points.size(), points.size() + run.size()};
    points.insert(points.end(), run.begin(), run.end());
  }
  run.clear();
}

}  // namespace vellumine::path::cache::dash

namespace vellumine::path::cache {

std::optional<PathCache> PathCache::dashed(std::span<const float> values, float offset,
                                           float scale) const {
  dash::DashPattern pattern;
  PathCache out;
  if (!dashed_into(values, offset, scale, pattern, out)) return std::nullopt;
  return out;
}

bool PathCache::dashed_into(std::span<const float> values, float offset, float scale,
                            dash::DashPattern& pattern, PathCache& out) const {
  if (!dash::DashPattern::make_into(pattern, values, offset, scale)) {
    out.clear();
    return false;
  }
  return dash::cut_into(*this, pattern, out);
}

bool dash::cut_into(const PathCache& cache, const DashPattern& pattern, PathCache& out) {
  out.clear();
  const std::vector<Contour>& contours = cache.contours;
  const std::size_t count = pattern.dashes.size();

  // Refuse patterns that would cut the path into too many dashes.
  double path_length = 0;
  double pattern_length = 0;
  for (float d : pattern.dashes) pattern_length += d;
  for (const Contour& contour : contours) {
    const auto pts = cache.contour_points(contour);
    // Every segment: to the next point, and from the last to the first
    // when closed.
    const std::size_t segments = pts.empty() ? 0 : (contour.closed ? pts.size() : pts.size() - 1);
    for (std::size_t k = 0; k < segments; ++k) path_length += pts[k].len;
  }
  if (path_length / pattern_length * static_cast<double>(count) >
      static_cast<double>(dash::kMaxDashBoundaries)) {
    return false;
  }

  // The current run (a dash being cut) is the tail of out.points from
  // run_start; a run of two or more points becomes an open contour.
  std::vector<Point>& points = out.points;
  std::size_t run_start = 0;
  const auto end_run = [&] {
    if (points.size() - run_start > 1) {
      out.add_contour().point_range = {run_start, points.size()};
      run_start = points.size();
    } else {
      points.resize(run_start);
    }
  };
  const auto refuse = [&] {
    out.clear();
    return false;
  };
  out.bounds = cache.bounds;
  std::size_t boundaries = 0;
  // A cut point; only its position, depth and flags change.
  Point q;
  q.flags = PointFlags::Corner;
  for (const Contour& contour : contours) {
    std::size_t index = pattern.start_index;
    float remaining = pattern.start_remaining;
    const auto pts = cache.contour_points(contour);
    const std::size_t n = pts.size();
    if (index % 2 == 0 && n > 0) {
      // insert, leaving the loop's push_back its only use.
      points.resize(run_start);
      points.insert(points.end(), pts[0]);
    }
    const std::size_t segments = n == 0 ? 0 : (contour.closed ? n : n - 1);
    for (std::size_t k = 0; k < segments; ++k) {
      const Point& a = pts[k];
      const Point& b = pts[k + 1 == n ? 0 : k + 1];
      const float length = a.len;
      float t = 0;
      // Each step cuts at a dash boundary inside the segment or reaches its
      // end, adding at most one point: in one place, so that the append
      // stays inline.
      for (;;) {
        const bool boundary = remaining < length - t;
        const bool dash = index % 2 == 0;
        if (boundary) {
          const float next_t = t + remaining;
          // A position that no longer grows (a dash lost to rounding) would
          // never end; such a pattern is refused like any invalid one.
          if (next_t == t && remaining > 0) return refuse();
          if (++boundaries > dash::kMaxDashBoundaries) return refuse();
          t = next_t;
          q.pos = {a.pos.x + a.dpos.x * t, a.pos.y + a.dpos.y * t};
          q.z = a.z + (b.z - a.z) * t / length;
          // A gap ends here: the next run starts at q.
          if (!dash) points.resize(run_start);
        }
        if (boundary || dash) points.push_back(boundary ? q : b);
        if (!boundary) break;
        if (dash) end_run();
        if (++index == count) index = 0;
        remaining = pattern.dashes[index];
      }
      remaining -= length - t;
    }
    end_run();
  }

  for (const Contour& contour : out.contours) set_directions(out.contour_points(contour));
  return true;
}

}  // namespace vellumine::path::cache
