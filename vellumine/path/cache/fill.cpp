// Fill geometry: the join calculation shared with strokes, the fill fan and
// triangles, the anti-aliasing fringe, bevel joins and strip joining.
#include <algorithm>
#include <array>
#include <cmath>

#include "base/number.hpp"
#include "vellumine/path/cache.hpp"
#include "vellumine/path/cache/emit.hpp"

namespace vellumine::path::cache {

namespace {

// Counts the sign changes of one direction component around a contour,
// zeros skipped: each nonzero value is compared with the nonzero value before
// it in the loop, so that the wrap needs no step of its own.
class SignChanges {
 public:
  // `last` is the last nonzero value of the loop (0 when there is none).
  explicit SignChanges(float last) : negative_(last < 0) {}
  void add(float value) {
    const bool nonzero = value != 0;
    const bool negative = value < 0;
    // Without branches on the sign, which changes unpredictably.
    changes_ += nonzero && negative != negative_ ? 1 : 0;
    negative_ = nonzero ? negative : negative_;
  }
  [[nodiscard]] int total() const { return changes_; }

 private:
  bool negative_;
  int changes_ = 0;
};

// The last nonzero x and y direction components of a contour (0 when a
// component is zero everywhere).
Vector last_nonzero_direction(std::span<const Point> pts) {
  Vector last{0, 0};
  bool have_x = false, have_y = false;
  for (std::size_t i = pts.size(); i-- > 0 && !(have_x && have_y);) {
    const Vector d = pts[i].dpos;
    if (!have_x && d.x != 0) {
      last.x = d.x;
      have_x = true;
    }
    if (!have_y && d.y != 0) {
      last.y = d.y;
      have_y = true;
    }
  }
  return last;
}

Vertex vertex(float x, float y, float z, float u, float v) { return Vertex{x, y, z, u, v}; }

}  // namespace

namespace {

// calculate_joins, with the convexity left as it was unless `convexity`.
void joins(PathCache& cache, float w, LineJoin join, float miter_limit, bool convexity) {
  const float iw = w > 0 ? 1.0f / w : 0.0f;
  for (Contour& contour : cache.contours) {
    const PointRange& range = contour.point_range;
    if (range.end < range.start || range.end > cache.points.size()) continue;
    contour.bevel = 0;
    const std::span<Point> pts = cache.contour_points(contour);
    if (pts.empty()) {
      contour.convexity = Convexity::Concave;
      continue;
    }
    std::size_t left = 0;
    // The previous point's direction and length, starting with the last
    // point's (the loop changes neither).
    Vector d0 = pts.back().dpos;
    float len0 = pts.back().len;
    std::uint32_t bevels = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      Point& p1 = pts[i];
      emit::join_point(p1, d0, len0, iw, join, miter_limit, left, bevels);
      d0 = p1.dpos;
      len0 = p1.len;
    }
    contour.bevel = bevels;
    if (!convexity) continue;
    // Convex: every turn to the left and each direction component changing
    // sign twice around the contour (counted only once the turns agree).
    bool convex = left == pts.size();
    if (convex) {
      const Vector last = last_nonzero_direction(pts);
      SignChanges x_changes(last.x);
      SignChanges y_changes(last.y);
      for (std::size_t i = 0; i < pts.size(); ++i) {
        x_changes.add(pts[i].dpos.x);
        y_changes.add(pts[i].dpos.y);
      }
      convex = x_changes.total() == 2 && y_changes.total() == 2;
    }
    contour.convexity = convex ? Convexity::Convex : Convexity::Concave;
  }
}

}  // namespace

void PathCache::calculate_joins(float w, LineJoin join, float miter_limit) {
  joins(*this, w, join, miter_limit, true);
}

namespace {

// Whether a fill with a fringe runs the expansion on reversed points: when
// the contours without a solidity wind clockwise on the screen overall.
bool reversed_fill(const PathCache& cache, float fringe) {
  if (fringe <= 0 || cache.contours.empty()) return false;
  float area = -0.0f;
  for (const Contour& contour : cache.contours) {
    if (contour.solidity) continue;
    const PointRange& r = contour.point_range;
    if (r.end < r.start || r.end > cache.points.size()) continue;
    area += PathCache::polygon_area(cache.contour_points(contour));
  }
  return area < 0;
}

}  // namespace

void PathCache::expand_fill(float fringe, LineJoin join, float miter_limit) {
  if (reversed_fill(*this, fringe)) {
    reverse_unoriented_contours();
    expand_oriented_fill(fringe, join, miter_limit);
    reverse_unoriented_contours();
  } else {
    expand_oriented_fill(fringe, join, miter_limit);
  }
  expansion = Expansion::fill(fringe, join, miter_limit);
}

namespace {

template <typename List>
std::size_t oriented_fill(PathCache& cache, float fringe, LineJoin join, float miter_limit,
                          List* out);

// expand_fill_into for either kind of list.
template <typename List>
std::size_t fill_into_list(PathCache& cache, List& out, float fringe, LineJoin join,
                           float miter_limit) {
  const bool reversed = reversed_fill(cache, fringe);
  if (reversed) cache.reverse_unoriented_contours();
  const std::size_t triangles_end = oriented_fill(cache, fringe, join, miter_limit, &out);
  if (reversed) cache.reverse_unoriented_contours();
  return triangles_end;
}

}  // namespace

std::size_t PathCache::expand_fill_into(std::vector<Vertex>& out, float fringe, LineJoin join,
                                        float miter_limit) {
  return fill_into_list(*this, out, fringe, join, miter_limit);
}

std::size_t emit::fill_into(PathCache& cache, VertexList& out, float fringe, LineJoin join,
                            float miter_limit) {
  return fill_into_list(cache, out, fringe, join, miter_limit);
}

void PathCache::reverse_unoriented_contours() {
  for (const Contour& contour : contours) {
    if (contour.solidity) continue;
    const std::span<Point> pts = contour_points(contour);
    std::reverse(pts.begin(), pts.end());
    set_directions(pts);
  }
}

std::size_t PathCache::expand_oriented_fill(float fringe, LineJoin join, float miter_limit,
                                            std::vector<Vertex>* out) {
  return oriented_fill(*this, fringe, join, miter_limit, out);
}

namespace {

template <typename List>
std::size_t oriented_fill(PathCache& cache, float fringe, LineJoin join, float miter_limit,
                          List* out) {
  std::vector<Contour>& contours = cache.contours;
  cache.expansion.reset();
  cache.drawn = true;
  // Only the convexity of a path of one contour is read (by the fringe here
  // and by the canvas's choice of command).
  joins(cache, fringe, join, miter_limit, contours.size() == 1);
  const bool convex = contours.size() == 1 && contours[0].convexity == Convexity::Convex;
  const float woff = 0.5f * fringe;
  // The fringe strip's sides: its outer side lw out (u = lu), its inner side
  // rw in (u = ru).
  const float lw = convex ? woff : fringe + woff;
  const float lu = convex ? 0.5f : 0.0f;
  const float rw = fringe - woff;
  const float ru = 1;
  std::vector<Vertex> fan_list = std::move(cache.fan);

  // One pass over a contour's points writes its fan and its fringe strip,
  // the strip into the scratch list and the triangles after room for every
  // strip. Into `out`, the triangles go straight after what it holds (grown
  // ahead and cut to them at the end), and the strips, joined in the scratch
  // list as extend_strip joins them, are appended after them in one copy.
  std::size_t triangles_most = 0;
  std::size_t strips_most = 0;
  for (const Contour& contour : contours) {
    const std::size_t n = cache.contour_points(contour).size();
    const std::size_t fan_most = fringe > 0 ? 2 * n : n;
    triangles_most += fan_most > 2 ? 3 * (fan_most - 2) : 0;
    // A joint, two vertices per point, at most ten per join (the points
    // with both bevel flags, counted by the joins), and the closing pair.
    if (fringe > 0) strips_most += 3 + 2 * n + 8 * std::size_t{contour.bevel} + 2;
  }
  const std::size_t out_start = out != nullptr ? out->size() : 0;
  Vertex* const strips = emit::open(strips_most + (out != nullptr ? 0 : triangles_most));
  // The end of the triangles written.
  Vertex* triangles = out != nullptr ? emit::grow(*out, out_start + triangles_most) + out_start
                                     : strips + strips_most;
  std::size_t strip_used = 0;  // vertices of the joined strips

  for (Contour& contour : contours) {
    const std::span<const Point> pts = cache.contour_points(contour);
    const std::size_t n = pts.size();
    contour.stroke.clear();
    contour.fill.clear();

    // The fan: the contour inset by half a fringe, starting at the first
    // point; with a fringe, points that take a bevel give two vertices.
    // fan_list only grows; `fans` counts the vertices of this contour.
    const std::size_t fan_most = fringe > 0 ? 2 * n : n;
    if (fan_list.size() < fan_most) fan_list.resize(fan_most + fan_most / 4);
    Vertex* f = fan_list.data();
    Vertex* const strip = strips + strip_used + (out != nullptr ? emit::joint_size(strip_used) : 0);
    Vertex* o = strip;
    if (fringe <= 0) {
      for (const Point& p1 : pts) *f++ = vertex(p1.pos.x, p1.pos.y, p1.z, 0.5f, 1);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const Point& p0 = pts[i == 0 ? n - 1 : i - 1];
        const Point& p1 = pts[i];
        if (has(p1.flags, PointFlags::Bevel) && !has(p1.flags, PointFlags::Left)) {
          *f++ = vertex(p1.pos.x + p0.dpos.y * woff, p1.pos.y - p0.dpos.x * woff, p1.z, 0.5f, 1);
          *f++ = vertex(p1.pos.x + p1.dpos.y * woff, p1.pos.y - p1.dpos.x * woff, p1.z, 0.5f, 1);
        } else {
          *f++ = vertex(p1.pos.x + p1.dmpos.x * woff, p1.pos.y + p1.dmpos.y * woff, p1.z, 0.5f, 1);
        }
        if (has(p1.flags, PointFlags::Bevel | PointFlags::InnerBevel)) {
          o = emit::bevel_join(o, p0.dpos, p1, lw, rw, lu, ru);
        } else {
          *o++ = vertex(p1.pos.x + p1.dmpos.x * lw, p1.pos.y + p1.dmpos.y * lw, p1.z, lu, 1);
          *o++ = vertex(p1.pos.x - p1.dmpos.x * rw, p1.pos.y - p1.dmpos.y * rw, p1.z, ru, 1);
        }
      }
      if (o - strip >= 2) {
        const Vertex first = strip[0];
        const Vertex second = strip[1];
        *o++ = vertex(first.x, first.y, first.z, lu, 1);
        *o++ = vertex(second.x, second.y, second.z, 1, 1);
      }
    }
    const auto fans = static_cast<std::size_t>(f - fan_list.data());
    Vertex* t = triangles;
    const Vertex* fan_data = fan_list.data();
    for (std::size_t i = 1; i + 1 < fans; ++i) {
      *t++ = fan_data[0];
      *t++ = fan_data[i];
      *t++ = fan_data[i + 1];
    }
    if (out == nullptr) {
      emit::commit(contour.fill, triangles, t);
      if (fringe > 0) emit::commit(contour.stroke, strip, o);
    } else {
      triangles = t;
      if (o != strip) {
        emit::fill_joint(strips, strip_used);
        strip_used = static_cast<std::size_t>(o - strips);
      }
    }
  }
  cache.fan = std::move(fan_list);
  if (out == nullptr) return 0;
  const auto triangles_end = static_cast<std::size_t>(triangles - out->data());
  out->resize(triangles_end);
  emit::append(*out, strips, strips + strip_used);
  return triangles_end;
}

}  // namespace

void bevel_join(std::vector<Vertex>& verts, Vector d0, const Point& p1, float lw, float rw,
                float lu, float ru) {
  Vertex* const start = emit::open(10);
  emit::commit(verts, start, emit::bevel_join(start, d0, p1, lw, rw, lu, ru));
}

Vertex* emit::bevel_join(Vertex* out, Vector d0, const Point& p1, float lw, float rw, float lu,
                         float ru) {
  const float px = p1.pos.x, py = p1.pos.y, z = p1.z;
  const float dlx0 = d0.y, dly0 = -d0.x;
  const float dlx1 = p1.dpos.y, dly1 = -p1.dpos.x;
  const bool inner = has(p1.flags, PointFlags::InnerBevel);
  const bool bevel = has(p1.flags, PointFlags::Bevel);
  auto emit = [&](float x, float y, float u) { *out++ = Vertex{x, y, z, u, 1}; };

  if (has(p1.flags, PointFlags::Left)) {
    float lx0, ly0, lx1, ly1;
    if (inner) {
      lx0 = px + dlx0 * lw;
      ly0 = py + dly0 * lw;
      lx1 = px + dlx1 * lw;
      ly1 = py + dly1 * lw;
    } else {
      lx0 = lx1 = px + p1.dmpos.x * lw;
      ly0 = ly1 = py + p1.dmpos.y * lw;
    }
    emit(lx0, ly0, lu);
    emit(px - dlx0 * rw, py - dly0 * rw, ru);
    if (bevel) {
      emit(lx0, ly0, lu);
      emit(px - dlx0 * rw, py - dly0 * rw, ru);
      emit(lx1, ly1, lu);
      emit(px - dlx1 * rw, py - dly1 * rw, ru);
    } else {
      const float rx0 = px - p1.dmpos.x * rw;
      const float ry0 = py - p1.dmpos.y * rw;
      emit(px, py, 0.5f);
      emit(px - dlx0 * rw, py - dly0 * rw, ru);
      emit(rx0, ry0, ru);
      emit(rx0, ry0, ru);
      emit(px, py, 0.5f);
      emit(px - dlx1 * rw, py - dly1 * rw, ru);
    }
    emit(lx1, ly1, lu);
    emit(px - dlx1 * rw, py - dly1 * rw, ru);
  } else {
    float rx0, ry0, rx1, ry1;
    if (inner) {
      rx0 = px - dlx0 * rw;
      ry0 = py - dly0 * rw;
      rx1 = px - dlx1 * rw;
      ry1 = py - dly1 * rw;
    } else {
      rx0 = rx1 = px - p1.dmpos.x * rw;
      ry0 = ry1 = py - p1.dmpos.y * rw;
    }
    emit(px + dlx0 * lw, py + dly0 * lw, lu);
    emit(rx0, ry0, ru);
    if (bevel) {
      emit(px + dlx0 * lw, py + dly0 * lw, lu);
      emit(rx0, ry0, ru);
      emit(px + dlx1 * lw, py + dly1 * lw, lu);
      emit(rx1, ry1, ru);
    } else {
      const float lx0 = px + p1.dmpos.x * lw;
      const float ly0 = py + p1.dmpos.y * lw;
      emit(px + dlx0 * lw, py + dly0 * lw, lu);
      emit(px, py, 0.5f);
      emit(lx0, ly0, lu);
      emit(lx0, ly0, lu);
      emit(px + dlx1 * lw, py + dly1 * lw, lu);
      emit(px, py, 0.5f);
    }
    emit(px + dlx1 * lw, py + dly1 * lw, lu);
    emit(rx1, ry1, ru);
  }
  return out;
}

namespace {

template <typename List>
void extend_strip_list(List& verts, std::size_t start, std::span<const Vertex> strip) {
  if (strip.empty()) return;
  if (start < verts.size()) {
    const std::size_t old_length = verts.size() - start;
    const std::array<Vertex, 3> joint{verts.back(), strip[0], strip[0]};
    verts.insert(verts.end(), joint.begin(), joint.begin() + emit::joint_size(old_length));
  }
  verts.insert(verts.end(), strip.begin(), strip.end());
}

}  // namespace

void extend_strip(std::vector<Vertex>& verts, std::size_t start, std::span<const Vertex> strip) {
  extend_strip_list(verts, start, strip);
}

void extend_strip(emit::VertexList& verts, std::size_t start, std::span<const Vertex> strip) {
  extend_strip_list(verts, start, strip);
}

}  // namespace vellumine::path::cache
