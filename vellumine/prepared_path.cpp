/*
 * Finds the box of a transformed rectangle and keeps one flattening for each prepared path. A
 * request turns the transform into a scale bucket, then either answers from the stored flattening
 * or replaces it. The verbs are not compared on reuse, so one state must get the same verbs on
 * every call.
 */
#include "vellumine/prepared_path.hpp"

#include <algorithm>
#include <cmath>

#include "base/number.hpp"

namespace vellumine::path {

Bounds transformed_bounds(const Bounds& box, const Transform2D& transform) noexcept {
  Bounds out;
  for (const Position corner : {Position{box.minx, box.miny}, Position{box.maxx, box.miny},
                                Position{box.minx, box.maxy}, Position{box.maxx, box.maxy}}) {
    const Position p = transform.transform_point(corner);
    out.add(p.x, p.y);
  }
  return out;
}

std::pair<bool, std::int32_t> PreparedState::flattened(std::span<const Verb> verbs,
                                                       const Transform2D& t, float tess_tol,
                                                       float dist_tol) {
  const float f = t.a * t.a + t.b * t.b + t.c * t.c + t.d * t.d;
  const float det = t.a * t.d - t.b * t.c;
  const double ff = f;
  const double dd = det;
  // The larger singular value of the linear part: scaling (3, 3) gives f = 18 and det = 9, so
  // sigma = 3 and the exponent is ceil(1.58) = 2. The fmax keeps rounding from putting a negative
  // number under the root.
  const double sigma = std::sqrt((ff + std::sqrt(std::fmax(ff * ff - 4.0 * dd * dd, 0.0))) / 2.0);
  if (sigma == 0 || !std::isfinite(sigma)) return {false, 0};

  const std::int32_t exponent =
      std::clamp(base::saturating_cast<std::int32_t>(std::ceil(std::log2(sigma))), -24, 24);

  if (slot_ && slot_->tess_tol == tess_tol && slot_->dist_tol == dist_tol &&
      exponent <= slot_->exponent && slot_->exponent <= exponent + 2) {
    return {true, slot_->exponent};
  }

  // The points stay in path coordinates, so the tolerances shrink instead: at exponent 2, 0.25
  // becomes 0.25 / 16.
  const float scale = std::ldexp(1.0f, exponent);
  Flattened made;
  made.cache = PathCache::flattened(verbs, Transform2D::identity(), tess_tol / (scale * scale),
                                    dist_tol / scale, 0);
  for (const cache::Point& p : made.cache.points) made.bounds.add(p.pos.x, p.pos.y);
  made.exponent = exponent;
  made.tess_tol = tess_tol;
  made.dist_tol = dist_tol;
  slot_ = std::move(made);
  return {true, exponent};
}

PreparedPath::PreparedPath(const Path& path) {
  verbs_.reserve(path.verbs().size());
  PathIter it = path.iter();
  while (auto verb = it.next()) verbs_.push_back(*verb);
}

PreparedPath& PreparedPath::operator=(const PreparedPath& other) {
  if (this != &other) {
    verbs_ = other.verbs_;
    // The old flattening was made from the replaced verbs.
    state_ = PreparedState{};
  }
  return *this;
}

}  // namespace vellumine::path
