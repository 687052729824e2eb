#include "vellumine/renderer/front_fills.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

namespace vellumine::renderer::front_fills {

namespace {

// Bit for bit, so that a NaN vertex is itself and -0 is not 0.
bool same(const Vertex& a, const Vertex& b) noexcept {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The crossing tests turn in double (twice_turn_exact): their signs hold
// unless the corners are all but on one line. A turn this small against
// the square of the edges' length counts as none: edges that nearly touch
// or run along each other.
constexpr double kNearlyOnALine = 1e-9;

// How near a pixel centre (x + 0.5, y + 0.5 on the canvas, a target's pixels)
// may come to an edge that a crossing splits, in pixels: the rounded
// crossing and the rasteriser's snapping (a 256th of a pixel) each move the
// split edges by less than a third of it.
constexpr double kCentreMargin = 1.0 / 128;

bool near_pixel_centre(const Vertex& p, const Vertex& q) noexcept {
  return pixel_centre_near(p, q, kCentreMargin);
}

// Whether the point lies inside the loop (an odd number of its edges
// crossed by the ray to its right).
bool inside_loop(std::span<const Vertex> loop, const Vertex& p) noexcept {
  bool inside = false;
  for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
    const Vertex& a = loop[i];
    const Vertex& b = loop[j];
    if ((a.y > p.y) != (b.y > p.y)) {
      const double x = a.x + (double{p.y} - a.y) * (double{b.x} - a.x) / (double{b.y} - a.y);
      if (p.x < x) inside = !inside;
    }
  }
  return inside;
}

// Twice the loop's signed area, as twice_turn signs a triangle's.
double twice_area(std::span<const Vertex> loop) noexcept {
  double area = 0;
  for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
    area += double{loop[j].x} * loop[i].y - double{loop[i].x} * loop[j].y;
  }
  return area;
}

bool all_front(std::span<const Vertex> triangles) noexcept {
  for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
    if (!faces_front(triangles[i], triangles[i + 1], triangles[i + 2]) ||
        !draws_as_counted(triangles[i], triangles[i + 1], triangles[i + 2])) {
      return false;
    }
  }
  return true;
}

// Where the fan that starts at triangle `first` ends: the triangles after
// it that keep its first corner and go on from the last one's third.
std::size_t fan_end(std::span<const Vertex> triangles, std::size_t first) noexcept {
  const std::size_t count = triangles.size() / 3;
  std::size_t t = first + 1;
  while (t < count && same(triangles[3 * t], triangles[3 * first]) &&
         same(triangles[3 * t + 1], triangles[3 * t - 1])) {
    ++t;
  }
  return t;
}

// Inside the front-facing triangle (a, b, c) or on its edges.
bool in_triangle(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& p) noexcept {
  return faces_front(a, b, p) && faces_front(b, c, p) && faces_front(c, a, p);
}

}  // namespace

void FrontFills::start(std::size_t base) noexcept {
  base_ = base;
  vertices_.clear();
  ranges_.clear();
}

std::optional<std::size_t> FrontFills::append(std::span<const Vertex> triangles) {
  const std::size_t index = ranges_.size();
  if (triangles.empty()) {
    ranges_.emplace_back();
    return index;
  }
  if (base_ + vertices_.size() + triangles.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  ranges_.push_back(VertexRange{static_cast<std::uint32_t>(base_ + vertices_.size()),
                                static_cast<std::uint32_t>(triangles.size())});
  vertices_.insert(vertices_.end(), triangles.begin(), triangles.end());
  return index;
}

std::optional<std::size_t> FrontFills::rebuild(const Frame& frame, const Command& command) {
  if (!may_fill_front_facing(frame, command)) return std::nullopt;
  const std::size_t first_range = ranges_.size();
  const std::size_t first_vertex = vertices_.size();
  const auto give_up = [&] {
    ranges_.resize(first_range);
    vertices_.resize(first_vertex);
    return std::nullopt;
  };
  back_loops_.clear();
  const auto drawables = frame.drawables_of(command);
  for (std::uint32_t d = 0; d < drawables.size(); ++d) {
    const Drawable& drawable = drawables[d];
    if (!drawable.fill_range) {
      ranges_.emplace_back();
      continue;
    }
    const VertexRange fill = *drawable.fill_range;
    const auto triangles = frame.vertices.subspan(fill.first, fill.count);
    if (triangles.size() % 3 != 0) return give_up();
    if (all_front(triangles)) {
      ranges_.push_back(fill);
      continue;
    }
    // Each fan (f0, fi, fi+1) of the range, of its contour f0 .. f(k-1).
    const std::size_t start = vertices_.size();
    for (std::size_t t = 0, count = triangles.size() / 3; t < count;) {
      const std::size_t end = fan_end(triangles, t);
      const auto fan = triangles.subspan(3 * t, 3 * (end - t));
      if (all_front(fan)) {
        vertices_.insert(vertices_.end(), fan.begin(), fan.end());
      } else {
        if (end - t + 2 > kMaxCorners) return give_up();
        contour_.clear();
        contour_.push_back(fan[0]);
        contour_.push_back(fan[1]);
        for (std::size_t i = 2; i < fan.size(); i += 3) contour_.push_back(fan[i]);
        fan_ = {d, static_cast<std::uint32_t>(t)};
        const std::size_t cut = vertices_.size();
        ring_ = contour_;
        if (!cut_ears()) {
          vertices_.resize(cut);
          if (!cut_loops()) return give_up();
        }
      }
      t = end;
    }
    if (base_ + vertices_.size() > std::numeric_limits<std::uint32_t>::max()) return give_up();
    ranges_.push_back(VertexRange{static_cast<std::uint32_t>(base_ + start),
                                  static_cast<std::uint32_t>(vertices_.size() - start)});
  }
  // A loop wound the other way takes from another contour's winding where
  // they meet, which its triangles turned to face front would not.
  if (!back_loops_.empty()) {
    std::size_t tests = 0;
    for (std::uint32_t d = 0; d < drawables.size(); ++d) {
      if (!drawables[d].fill_range) continue;
      const auto triangles = frame.vertices.subspan(drawables[d].fill_range->first,
                                                    drawables[d].fill_range->count);
      for (std::size_t t = 0, count = triangles.size() / 3; t < count;) {
        const std::size_t end = fan_end(triangles, t);
        tests += back_loops_.size();
        if (tests > kMaxBoxTests) return give_up();
        Bounds box;
        for (const Vertex& v : triangles.subspan(3 * t, 3 * (end - t))) box.add(v.x, v.y);
        for (const BackLoop& loop : back_loops_) {
          if ((loop.fan.drawable != d || loop.fan.triangle != t) && box.overlaps(loop.box)) {
            return give_up();
          }
        }
        t = end;
      }
    }
  }
  return first_range;
}

// The ear clipping of a simple polygon, taking the corners in turn and
// stepping back after each cut, as the corner before may have become an
// ear. Degenerate corners (no turn) are cut without a triangle: the
// winding loses nothing. The work (corners looked at in ear tests) stays
// under twice the square of the corners, so a contour that would take
// longer keeps the stencil.
bool FrontFills::cut_ears() {
  const auto n = static_cast<std::uint32_t>(ring_.size());
  if (n < 3) return true;
  prev_.resize(n);
  next_.resize(n);
  reflex_.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    prev_[i] = i == 0 ? n - 1 : i - 1;
    next_[i] = i + 1 == n ? 0 : i + 1;
  }
  const auto turn_at = [&](std::uint32_t i) {
    return twice_turn(ring_[prev_[i]], ring_[i], ring_[next_[i]]);
  };
  for (std::uint32_t i = 0; i < n; ++i) reflex_[i] = !(turn_at(i) <= 0);
  const std::size_t budget = 2 * std::size_t{n} * n;
  std::size_t work = 0;
  const auto emit = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    vertices_.push_back(ring_[a]);
    vertices_.push_back(ring_[b]);
    vertices_.push_back(ring_[c]);
  };
  std::uint32_t left = n, i = 0, misses = 0;
  while (left > 3) {
    if (misses == left || work > budget) return false;
    const std::uint32_t a = prev_[i], c = next_[i];
    const float turn = turn_at(i);
    // The corner cut, drawn or not, takes its turn from the winding count
    // on the rasteriser's grid: one that might not as drawn waits for
    // other neighbours.
    if (turn <= 0 && (turn == 0 || !reflex_inside(a, i, c, work)) &&
        draws_as_counted(ring_[a], ring_[i], ring_[c])) {
      if (turn < 0) emit(a, i, c);
      next_[a] = c;
      prev_[c] = a;
      --left;
      reflex_[a] = !(turn_at(a) <= 0);
      reflex_[c] = !(turn_at(c) <= 0);
      i = a;
      misses = 0;
    } else {
      i = c;
      ++misses;
    }
  }
  const float turn = turn_at(i);
  if (!(turn <= 0) || !draws_as_counted(ring_[prev_[i]], ring_[i], ring_[next_[i]])) return false;
  if (turn < 0) emit(prev_[i], i, next_[i]);
  return true;
}

// Seifert's smoothing: the contour taken from crossing to crossing, each
// crossing left by the other edge's way out, falls into loops that are each
// simple and wound one way, and meet only at crossings. The winding number
// at a point is the sum of the loops' around it, so the non-zero fill is
// the union of their insides unless a loop lies inside one of the other
// winding.
bool FrontFills::cut_loops() {
  const auto n = static_cast<std::uint32_t>(contour_.size());
  if (n < 4) return false;
  const auto corner = [&](std::uint32_t i) -> const Vertex& { return contour_[i % n]; };
  crossings_.clear();
  for (std::uint32_t a = 0; a < n; ++a) {
    const Vertex& p = corner(a);
    const Vertex& q = corner(a + 1);
    for (std::uint32_t b = a + 2; b < n; ++b) {
      if (a == 0 && b == n - 1) continue;  // they meet at the first corner
      const Vertex& r = corner(b);
      const Vertex& s = corner(b + 1);
      if (std::max(p.x, q.x) < std::min(r.x, s.x) || std::max(r.x, s.x) < std::min(p.x, q.x) ||
          std::max(p.y, q.y) < std::min(r.y, s.y) || std::max(r.y, s.y) < std::min(p.y, q.y)) {
        continue;
      }
      const double o1 = twice_turn_exact(p, q, r), o2 = twice_turn_exact(p, q, s);
      const double o3 = twice_turn_exact(r, s, p), o4 = twice_turn_exact(r, s, q);
      if (!std::isfinite(o1) || !std::isfinite(o2) || !std::isfinite(o3) || !std::isfinite(o4)) {
        return false;
      }
      if ((o1 > 0 && o2 > 0) || (o1 < 0 && o2 < 0) || (o3 > 0 && o4 > 0) || (o3 < 0 && o4 < 0)) {
        continue;  // apart
      }
      // Touching, or along each other.
      const double square = std::max((double{q.x} - p.x) * (double{q.x} - p.x) +
                                         (double{q.y} - p.y) * (double{q.y} - p.y),
                                     (double{s.x} - r.x) * (double{s.x} - r.x) +
                                         (double{s.y} - r.y) * (double{s.y} - r.y));
      const double least = kNearlyOnALine * square;
      if (std::fabs(o1) <= least || std::fabs(o2) <= least || std::fabs(o3) <= least ||
          std::fabs(o4) <= least) {
        return false;
      }
      if (crossings_.size() == kMaxCrossings) return false;
      if (near_pixel_centre(p, q) || near_pixel_centre(r, s)) return false;
      Crossing crossing{a, b, o3 / (o3 - o4), o1 / (o1 - o2), p};
      crossing.at.x = static_cast<float>(p.x + crossing.ta * (double{q.x} - p.x));
      crossing.at.y = static_cast<float>(p.y + crossing.ta * (double{q.y} - p.y));
      crossings_.push_back(crossing);
    }
  }

  // Without crossings the contour is its one loop: of the canvas's winding
  // it has just failed to cut.
  if (crossings_.empty() && !(twice_area(contour_) > 0)) return false;

  // The contour with each crossing at its place along both its edges, and
  // where each crossing stands in it.
  auto& stops = stops_;
  auto& places = places_;
  auto& along = along_;
  stops.clear();
  places.assign(crossings_.size(), {});
  for (std::uint32_t e = 0; e < n; ++e) {
    stops.push_back({&contour_[e], kCorner});
    along.clear();
    for (std::uint32_t c = 0; c < crossings_.size(); ++c) {
      if (crossings_[c].a == e) along.emplace_back(crossings_[c].ta, c);
      if (crossings_[c].b == e) along.emplace_back(crossings_[c].tb, c);
    }
    std::sort(along.begin(), along.end());
    for (std::size_t i = 0; i < along.size(); ++i) {
      if (i > 0 && along[i].first == along[i - 1].first) return false;  // three edges meet
      const std::uint32_t c = along[i].second;
      places[c][crossings_[c].a == e ? 0 : 1] = static_cast<std::uint32_t>(stops.size());
      stops.push_back({&crossings_[c].at, c});
    }
  }

  // The loops: arriving at a crossing, go on from its other place.
  const std::size_t m = stops.size();
  auto& used = used_;
  auto& crossing_corner = crossing_corner_;
  used.assign(m, 0);
  crossing_corner.clear();
  loop_corners_.clear();
  loop_ends_.clear();
  for (std::size_t first = 0; first < m; ++first) {
    if (used[first]) continue;
    std::size_t i = first;
    do {
      used[i] = 1;
      loop_corners_.push_back(*stops[i].at);
      crossing_corner.push_back(stops[i].crossing != kCorner);
      std::size_t from = i;
      if (stops[i].crossing != kCorner) {
        const auto& place = places[stops[i].crossing];
        from = place[0] == i ? place[1] : place[0];
      }
      i = (from + 1) % m;
    } while (i != first);
    loop_ends_.push_back(static_cast<std::uint32_t>(loop_corners_.size()));
  }
  const auto loop = [&](std::size_t l) {
    const std::uint32_t begin = l == 0 ? 0 : loop_ends_[l - 1];
    return std::span<const Vertex>(loop_corners_).subspan(begin, loop_ends_[l] - begin);
  };
  // A corner of the loop that is not a crossing, which lies inside another
  // loop exactly when the whole loop does.
  const auto own_corner = [&](std::size_t l) -> const Vertex* {
    const std::uint32_t begin = l == 0 ? 0 : loop_ends_[l - 1];
    for (std::uint32_t i = begin; i < loop_ends_[l]; ++i) {
      if (!crossing_corner[i]) return &loop_corners_[i];
    }
    return nullptr;
  };
  auto& areas = areas_;
  areas.assign(loop_ends_.size(), 0);
  for (std::size_t l = 0; l < areas.size(); ++l) areas[l] = twice_area(loop(l));
  for (std::size_t l = 0; l < areas.size(); ++l) {
    for (std::size_t k = l + 1; k < areas.size(); ++k) {
      if ((areas[l] < 0) == (areas[k] < 0) || areas[l] == 0 || areas[k] == 0) continue;
      const Vertex* in_l = own_corner(l);
      const Vertex* in_k = own_corner(k);
      if (in_l == nullptr || in_k == nullptr || inside_loop(loop(k), *in_l) ||
          inside_loop(loop(l), *in_k)) {
        return false;
      }
    }
  }
  // Each loop cut in front-facing ears, turned first where it winds the
  // other way; a loop of no area fills nothing.
  for (std::size_t l = 0; l < areas.size(); ++l) {
    if (areas[l] == 0) continue;
    const auto corners = loop(l);
    ring_.assign(corners.begin(), corners.end());
    if (areas[l] > 0) {
      std::reverse(ring_.begin(), ring_.end());
      Bounds box;
      for (const Vertex& v : corners) box.add(v.x, v.y);
      back_loops_.push_back({fan_, box});
    }
    if (!cut_ears()) return false;
  }
  return true;
}

bool FrontFills::reflex_inside(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                               std::size_t& work) const {
  const Vertex& va = ring_[a];
  const Vertex& vb = ring_[b];
  const Vertex& vc = ring_[c];
  for (std::uint32_t j = next_[c]; j != a; j = next_[j]) {
    ++work;
    if (!reflex_[j]) continue;
    const Vertex& p = ring_[j];
    if (same_place(p, va) || same_place(p, vb) || same_place(p, vc)) continue;
    if (in_triangle(va, vb, vc, p)) return true;
  }
  return false;
}

}  // namespace vellumine::renderer::front_fills
