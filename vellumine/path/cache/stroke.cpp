// Stroke geometry: one triangle strip per contour with joins, caps and, for
// closed contours, a closing pair.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "base/number.hpp"
#include "vellumine/path/cache.hpp"
#include "vellumine/path/cache/emit.hpp"

namespace vellumine::path::cache {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 6.2831855f;
// Round caps and joins take at most this many segments, so one round piece
// adds at most 2 * 511 + 4 vertices however small the tolerance.
constexpr std::uint32_t kMaxRoundSegments = 511;
// A contour's vertices are bounded by letting every point take a join when
// that adds at most this many; only round joins on longer contours count the
// points that take one first.
constexpr std::size_t kUncountedMost = 4096;
// How far a stroke's vertex can lie from its point, in widened half widths:
// a miter reaches |dmpos|, which join_point caps at sqrt(600) (below 25);
// bevels, round pieces and caps reach at most sqrt(2).
constexpr float kMostReach = 25;

// Whether every vertex from `begin` up to `end` lies within kMaxCoordinate
// (NaN does not).
bool rasterisable(const Vertex* begin, const Vertex* end) noexcept {
  for (const Vertex* v = begin; v != end; ++v) {
    if (!(std::fabs(v->x) <= kMaxCoordinate && std::fabs(v->y) <= kMaxCoordinate)) return false;
  }
  return true;
}

using Emitter = emit::Writer;

std::uint32_t round_cap_segments(float w, float tess_tol) {
  const float n = std::ceil(kPi / (2.0f * std::acos(w / (w + tess_tol))));
  const auto count = base::saturating_cast<std::uint32_t>(n);
  return std::clamp<std::uint32_t>(count, 2, kMaxRoundSegments);
}

Vertex* butt_cap_start(Vertex* verts, const Point& p, Vector d, float w, float s, float aa,
                       float u0, float u1) {
  Emitter emit{verts, p.z};
  const float qx = p.pos.x - d.x * s;
  const float qy = p.pos.y - d.y * s;
  const float dlx = d.y, dly = -d.x;
  emit(qx + dlx * w - d.x * aa, qy + dly * w - d.y * aa, u0, 0);
  emit(qx - dlx * w - d.x * aa, qy - dly * w - d.y * aa, u1, 0);
  emit(qx + dlx * w, qy + dly * w, u0, 1);
  emit(qx - dlx * w, qy - dly * w, u1, 1);
  return verts;
}

// The cos and sin of the ncap angles k / (ncap - 1) * pi of a round cap,
// k = 0 .. ncap - 1: the same for every cap of one stroke, and for strokes
// of similar widths, so the table of the last ncap is kept per thread.
class CapAngles {
 public:
  explicit CapAngles(std::uint32_t ncap) : ncap_(ncap) {}
  [[nodiscard]] std::uint32_t size() const noexcept { return ncap_; }
  // The (cos, sin) pairs, computed when ncap differs from the last call's.
  [[nodiscard]] const std::array<float, 2>* get() const {
    if (table_ncap != ncap_) {
      for (std::uint32_t k = 0; k < ncap_; ++k) {
        const float a = static_cast<float>(k) / static_cast<float>(ncap_ - 1) * kPi;
        table[k] = {std::cos(a), std::sin(a)};
      }
      table_ncap = ncap_;
    }
    return table.data();
  }

 private:
  std::uint32_t ncap_;
  static thread_local std::uint32_t table_ncap;  // 0 (never a count) until filled
  static thread_local std::array<std::array<float, 2>, kMaxRoundSegments> table;
};

thread_local std::uint32_t CapAngles::table_ncap = 0;
thread_local std::array<std::array<float, 2>, kMaxRoundSegments> CapAngles::table;

Vertex* round_cap_start(Vertex* verts, const Point& p, Vector d, float w, const CapAngles& angles,
                        float u0, float u1) {
  Emitter emit{verts, p.z};
  const float px = p.pos.x, py = p.pos.y;
  const float dlx = d.y, dly = -d.x;
  const std::array<float, 2>* cs = angles.get();
  for (std::uint32_t k = 0; k < angles.size(); ++k) {
    const float ax = cs[k][0] * w;
    const float ay = cs[k][1] * w;
    emit(px - dlx * ax - d.x * ay, py - dly * ax - d.y * ay, u0);
    emit(px, py, 0.5f);
  }
  emit(px + dlx * w, py + dly * w, u0);
  emit(px - dlx * w, py - dly * w, u1);
  return verts;
}

Vertex* round_cap_end(Vertex* verts, const Point& p, Vector d, float w, const CapAngles& angles,
                      float u0, float u1) {
  Emitter emit{verts, p.z};
  const float px = p.pos.x, py = p.pos.y;
  const float dlx = d.y, dly = -d.x;
  emit(px + dlx * w, py + dly * w, u0);
  emit(px - dlx * w, py - dly * w, u1);
  const std::array<float, 2>* cs = angles.get();
  for (std::uint32_t k = 0; k < angles.size(); ++k) {
    const float ax = cs[k][0] * w;
    const float ay = cs[k][1] * w;
    emit(px, py, 0.5f);
    emit(px - dlx * ax + d.x * ay, py - dly * ax + d.y * ay, u0);
  }
  return verts;
}

Vertex* round_join(Vertex* verts, const Point& p0, const Point& p1, float w, std::uint32_t ncap,
                   float u0, float u1) {
  Emitter emit{verts, p1.z};
  const float px = p1.pos.x, py = p1.pos.y;
  const float dlx0 = p0.dpos.y, dly0 = -p0.dpos.x;
  const float dlx1 = p1.dpos.y, dly1 = -p1.dpos.x;
  const bool inner = has(p1.flags, PointFlags::InnerBevel);
  auto steps = [ncap](float a0, float a1) {
    const auto m = base::saturating_cast<std::uint32_t>(
        std::ceil(std::fabs(a1 - a0) / kPi * static_cast<float>(ncap)));
    return std::clamp<std::uint32_t>(m, 2, ncap);
  };

  if (has(p1.flags, PointFlags::Left)) {
    float lx0, ly0, lx1, ly1;
    if (inner) {
      lx0 = px + dlx0 * w;
      ly0 = py + dly0 * w;
      lx1 = px + dlx1 * w;
      ly1 = py + dly1 * w;
    } else {
      lx0 = lx1 = px + p1.dmpos.x * w;
      ly0 = ly1 = py + p1.dmpos.y * w;
    }
    const float a0 = std::atan2(-dly0, -dlx0);
    float a1 = std::atan2(-dly1, -dlx1);
    if (a1 > a0) a1 -= kTwoPi;
    emit(lx0, ly0, u0);
    emit(px - dlx0 * w, py - dly0 * w, u1);
    const std::uint32_t m = steps(a0, a1);
    for (std::uint32_t k = 0; k < m; ++k) {
      const float a = a0 + static_cast<float>(k) / static_cast<float>(m - 1) * (a1 - a0);
      emit(px, py, 0.5f);
      emit(px + std::cos(a) * w, py + std::sin(a) * w, u1);
    }
    emit(lx1, ly1, u0);
    emit(px - dlx1 * w, py - dly1 * w, u1);
  } else {
    float rx0, ry0, rx1, ry1;
    if (inner) {
      rx0 = px - dlx0 * w;
      ry0 = py - dly0 * w;
      rx1 = px - dlx1 * w;
      ry1 = py - dly1 * w;
    } else {
      rx0 = rx1 = px - p1.dmpos.x * w;
      ry0 = ry1 = py - p1.dmpos.y * w;
    }
    const float a0 = std::atan2(dly0, dlx0);
    float a1 = std::atan2(dly1, dlx1);
    if (a1 < a0) a1 += kTwoPi;
    emit(px + dlx0 * w, py + dly0 * w, u0);
    emit(rx0, ry0, u1);
    const std::uint32_t m = steps(a0, a1);
    for (std::uint32_t k = 0; k < m; ++k) {
      const float a = a0 + static_cast<float>(k) / static_cast<float>(m - 1) * (a1 - a0);
      emit(px + std::cos(a) * w, py + std::sin(a) * w, u0);
      emit(px, py, 0.5f);
    }
    emit(px + dlx1 * w, py + dly1 * w, u0);
    emit(rx1, ry1, u1);
  }
  return verts;
}

Vertex* butt_cap_end_at(Vertex* verts, const Point& p, Vector d, float w, float s, float aa,
                        float u0, float u1) {
  Emitter emit{verts, p.z};
  const float qx = p.pos.x + d.x * s;
  const float qy = p.pos.y + d.y * s;
  const float dlx = d.y, dly = -d.x;
  emit(qx + dlx * w, qy + dly * w, u0, 1);
  emit(qx - dlx * w, qy - dly * w, u1, 1);
  emit(qx + dlx * w + d.x * aa, qy + dly * w + d.y * aa, u0, 0);
  emit(qx - dlx * w + d.x * aa, qy - dly * w + d.y * aa, u1, 0);
  return verts;
}

}  // namespace

void butt_cap_end(std::vector<Vertex>& verts, const Point& p, Vector d, float w, float s, float aa,
                  float u0, float u1) {
  Vertex* const start = emit::open(4);
  emit::commit(verts, start, butt_cap_end_at(start, p, d, w, s, aa, u0, u1));
}

void PathCache::expand_stroke(float w, float aa, LineCap cap_start, LineCap cap_end, LineJoin join,
                              float miter_limit, float tess_tol) {
  stroke_contours(w, aa, cap_start, cap_end, join, miter_limit, tess_tol, nullptr);
  expansion = Expansion::stroke(w, aa, cap_start, cap_end, join, miter_limit, tess_tol);
}

void PathCache::expand_stroke_into(std::vector<Vertex>& out, float w, float aa, LineCap cap_start,
                                   LineCap cap_end, LineJoin join, float miter_limit,
                                   float tess_tol) {
  stroke_contours(w, aa, cap_start, cap_end, join, miter_limit, tess_tol, &out);
}

namespace {

// stroke_contours for either kind of target list.
template <typename List>
void stroke_list(PathCache& cache, float w, float aa, LineCap cap_start, LineCap cap_end,
                 LineJoin join, float miter_limit, float tess_tol, List* target) {
  cache.expansion.reset();
  cache.drawn = true;
  const std::uint32_t ncap = round_cap_segments(w, tess_tol);
  CapAngles cap_angles(ncap);
  const float width = w + aa * 0.5f;
  const float u0 = aa != 0 ? 0.0f : 0.5f;
  const float u1 = aa != 0 ? 1.0f : 0.5f;

  auto cap_offset = [&](LineCap cap) { return cap == LineCap::Butt ? -aa * 0.5f : width - aa; };

  // Upper bounds of the vertices of one join and of one cap.
  const std::size_t round_piece = 2 * std::size_t{ncap} + 4;
  const std::size_t join_most =
      join == LineJoin::Round ? std::max<std::size_t>(round_piece, 10) : 10;
  // Into a target, the contours' strips are written straight after what it
  // holds, as one strip of `used` vertices joined as extend_strip joins them;
  // the target is grown ahead of the writing and cut to the strip at the end.
  const std::size_t target_start = target != nullptr ? target->size() : 0;
  std::size_t used = 0;
  const float iw = width > 0 ? 1.0f / width : 0.0f;
  // A contour whose outline reaches past kMaxCoordinate, or whose width is
  // not finite, would be rasterised differently by each renderer, as a
  // contour with such points would: its strip is left out, the others kept.
  // Its vertices are looked at only when the bounds widened by the farthest
  // reach of a vertex leave room for that (a NaN or infinite reach does not).
  const float reach = kMostReach * width + aa;
  const Bounds& b = cache.bounds;
  const bool within = -kMaxCoordinate <= b.minx - reach && b.maxx + reach <= kMaxCoordinate &&
                      -kMaxCoordinate <= b.miny - reach && b.maxy + reach <= kMaxCoordinate;
  std::size_t left = 0;  // join_point's counts, which strokes do not read
  std::uint32_t bevels = 0;
  for (Contour& contour : cache.contours) {
    std::vector<Vertex>& strip = contour.stroke;
    strip.clear();
    const std::span<Point> pts = cache.contour_points(contour);
    const std::size_t n = pts.size();
    if (n == 0) continue;
    // The points that take joins: every point of a closed contour, the inner
    // points of an open one (its ends take caps). Their joins are computed
    // as they are drawn, or first when the bound needs their count (round
    // joins on long contours); the flags and dmpos of open ends are left as
    // they were.
    const bool closed = contour.closed;
    const std::size_t first = closed ? 0 : 1;
    const std::size_t end = closed ? n : std::max<std::size_t>(n - 1, 1);
    std::size_t joins = end - first;
    const bool count_first = join == LineJoin::Round && joins * join_most > kUncountedMost;
    if (count_first) {
      joins = 0;
      for (std::size_t i = first; i < end; ++i) {
        const Point& p0 = pts[i == 0 ? n - 1 : i - 1];
        emit::join_point(pts[i], p0.dpos, p0.len, iw, join, miter_limit, left, bevels);
        const PointFlags flags = pts[i].flags;
        joins += has(flags, PointFlags::Bevel) || has(flags, PointFlags::InnerBevel) ? 1 : 0;
      }
    }
    const auto cap_most = [&](LineCap cap) -> std::size_t {
      return closed ? 0 : cap == LineCap::Round ? round_piece : 4;
    };
    const std::size_t most =
        2 * n + joins * join_most + cap_most(cap_start) + cap_most(cap_end) + 2;
    Vertex* base;  // the path's strip in a target, the contour's in the scratch list
    std::size_t joint = 0;
    if (target != nullptr) {
      joint = emit::joint_size(used);
      base = emit::grow(*target, target_start + used + joint + most) + target_start;
    } else {
      base = emit::open(most);
    }
    Vertex* const start = base + used + joint;
    Vertex* out = start;
    for (std::size_t i = first; i < end; ++i) {
      const Point& p0 = pts[i == 0 ? n - 1 : i - 1];
      Point& p1 = pts[i];
      if (!count_first) {
        emit::join_point(p1, p0.dpos, p0.len, iw, join, miter_limit, left, bevels);
      }
      if (i == 1 && !closed) {
        if (cap_start == LineCap::Round) {
          out = round_cap_start(out, p0, p0.dpos, width, cap_angles, u0, u1);
        } else {
          out = butt_cap_start(out, p0, p0.dpos, width, cap_offset(cap_start), aa, u0, u1);
        }
      }
      if (!has(p1.flags, PointFlags::Bevel) && !has(p1.flags, PointFlags::InnerBevel)) {
        Emitter emit{out, p1.z};
        emit(p1.pos.x + p1.dmpos.x * width, p1.pos.y + p1.dmpos.y * width, u0);
        emit(p1.pos.x - p1.dmpos.x * width, p1.pos.y - p1.dmpos.y * width, u1);
      } else if (join == LineJoin::Round) {
        out = round_join(out, p0, p1, width, ncap, u0, u1);
      } else {
        out = emit::bevel_join(out, p0.dpos, p1, width, width, u0, u1);
      }
    }
    if (!closed) {
      // A start cap when the contour has a second point (two points have no
      // inner point, so the cap was not drawn in the loop), then the end cap.
      if (n == 2) {
        if (cap_start == LineCap::Round) {
          out = round_cap_start(out, pts[0], pts[0].dpos, width, cap_angles, u0, u1);
        } else {
          out = butt_cap_start(out, pts[0], pts[0].dpos, width, cap_offset(cap_start), aa, u0, u1);
        }
      }
      const Point& p1 = pts[n - 1];
      const Vector d = pts[n >= 2 ? n - 2 : 0].dpos;
      if (cap_end == LineCap::Round) {
        out = round_cap_end(out, p1, d, width, cap_angles, u0, u1);
      } else {
        out = butt_cap_end_at(out, p1, d, width, cap_offset(cap_end), aa, u0, u1);
      }
    }
    if (closed && out - start > 1) {
      const Vertex first = start[0];
      const Vertex second = start[1];
      *out++ = Vertex{first.x, first.y, first.z, u0, 1};
      *out++ = Vertex{second.x, second.y, second.z, u1, 1};
    }
    if (!within && !rasterisable(start, out)) out = start;
    if (target == nullptr) {
      emit::commit(strip, start, out);
    } else if (out != start) {
      emit::fill_joint(base, used);
      used = static_cast<std::size_t>(out - base);
    }
  }
  if (target != nullptr) target->resize(target_start + used);
}

}  // namespace

void PathCache::stroke_contours(float w, float aa, LineCap cap_start, LineCap cap_end,
                                LineJoin join, float miter_limit, float tess_tol,
                                std::vector<Vertex>* target) {
  stroke_list(*this, w, aa, cap_start, cap_end, join, miter_limit, tess_tol, target);
}

void emit::stroke_into(PathCache& cache, VertexList& out, float w, float aa, LineCap cap_start,
                       LineCap cap_end, LineJoin join, float miter_limit, float tess_tol) {
  stroke_list(cache, w, aa, cap_start, cap_end, join, miter_limit, tess_tol, &out);
}

}  // namespace vellumine::path::cache
