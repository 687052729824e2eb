#include "vellumine/path/cache/dash.hpp"

#include <cmath>

namespace vellumine::path::cache::dash {

std::optional<DashPattern> DashPattern::make(std::span<const float> values, float offset,
                                             float scale) {
  if (values.empty() || !std::isfinite(scale) || !(scale > 0)) return std::nullopt;
  for (float v : values) {
    if (!std::isfinite(v) || v < 0) return std::nullopt;
  }
  DashPattern pattern;
  pattern.dashes.reserve(values.size() * 2);
  for (float v : values) pattern.dashes.push_back(v * scale);
  if (pattern.dashes.size() % 2 == 1) {
    const std::size_t n = pattern.dashes.size();
    for (std::size_t i = 0; i < n; ++i) pattern.dashes.push_back(pattern.dashes[i]);
  }
  float total = 0;
  for (float d : pattern.dashes) total += d;
  if (!(total > 0) || !std::isfinite(total)) return std::nullopt;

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
  return pattern;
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
  auto made = dash::DashPattern::make(values, offset, scale);
  if (!made) return std::nullopt;
  const dash::DashPattern& pattern = *made;
  const std::size_t count = pattern.dashes.size();

  // Refuse patterns that would cut the path into too many dashes.
  double path_length = 0;
  double pattern_length = 0;
  for (float d : pattern.dashes) pattern_length += d;
  for (const Contour& contour : contours) {
    const auto pts = contour_points(contour);
    for (std::size_t k = 0; k < pts.size(); ++k) {
      if (k + 1 < pts.size() || contour.closed) path_length += pts[k].len;
    }
  }
  if (path_length / pattern_length * static_cast<double>(count) >
      static_cast<double>(dash::kMaxDashBoundaries)) {
    return std::nullopt;
  }

  PathCache out;
  out.bounds = bounds;
  std::vector<Point> run;
  std::size_t boundaries = 0;
  for (const Contour& contour : contours) {
    std::size_t index = pattern.start_index;
    float remaining = pattern.start_remaining;
    const auto pts = contour_points(contour);
    const std::size_t n = pts.size();
    if (index % 2 == 0 && n > 0) run.assign(1, pts[0]);
    const std::size_t segments = n == 0 ? 0 : (contour.closed ? n : n - 1);
    for (std::size_t k = 0; k < segments; ++k) {
      const Point& a = pts[k];
      const Point& b = pts[k + 1 == n ? 0 : k + 1];
      const float length = a.len;
      float t = 0;
      while (remaining < length - t) {
        const float next_t = t + remaining;
        // A position that no longer grows (a dash lost to rounding) would
        // never end; such a pattern is refused like any invalid one.
        if (next_t == t && remaining > 0) return std::nullopt;
        if (++boundaries > dash::kMaxDashBoundaries) return std::nullopt;
        t = next_t;
        Point q;
        q.pos = {a.pos.x + a.dpos.x * t, a.pos.y + a.dpos.y * t};
        q.z = a.z + (b.z - a.z) * t / length;
        q.flags = PointFlags::Corner;
        if (index % 2 == 0) {
          run.push_back(q);
          if (run.size() >= 2) {
            dash::push_run(run, out.points, out.contours);
          } else {
            run.clear();
          }
        } else {
          run.assign(1, q);
        }
        index = (index + 1) % count;
        remaining = pattern.dashes[index];
      }
      if (index % 2 == 0) run.push_back(b);
      remaining -= length - t;
    }
    dash::push_run(run, out.points, out.contours);
  }

  for (const Contour& contour : out.contours) {
    const std::span<Point> pts = out.contour_points(contour);
    for (std::size_t i = 0; i < pts.size(); ++i) {
      Point& p = pts[i];
      const Point& next = pts[i + 1 == pts.size() ? 0 : i + 1];
      p.dpos = {next.pos.x - p.pos.x, next.pos.y - p.pos.y};
      p.len = std::hypot(p.dpos.x, p.dpos.y);
      if (p.len > 1e-6f) {
        p.dpos.x /= p.len;
        p.dpos.y /= p.len;
      }
    }
  }
  return out;
}

}  // namespace vellumine::path::cache
