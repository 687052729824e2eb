/*
 * Records drawing calls as two lists, verbs and the points they consume, and turns them on demand
 * into flattened geometry kept inside the path. Edits append to the lists and call changed();
 * cache() flattens them under a transform, and dashed() cuts that flattening, so cache() has to
 * come first. A build counter tells dashed() when its last cut is stale. Destroyed paths may leave
 * their lists in a per-thread pool, from which default-constructed ones start.
 */
#include "vellumine/path.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "base/number.hpp"
#include "vellumine/path/cache/dash.hpp"

namespace vellumine::path {

namespace {

// Handle length of a cubic that stands for a quarter circle, as a share of the radius: 4/3 *
// (sqrt(2) - 1).
constexpr float kKappa = 0.5522848f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kHalfPi = 0.5f * std::numbers::pi_v<float>;

}  // namespace

std::string_view verb_name(PackedVerb verb) noexcept {
  switch (verb) {
    case PackedVerb::MoveTo: return "MoveTo";
    case PackedVerb::LineTo: return "LineTo";
    case PackedVerb::BezierTo: return "BezierTo";
    case PackedVerb::Solid: return "Solid";
    case PackedVerb::Hole: return "Hole";
    case PackedVerb::Close: return "Close";
  }
  return "Unknown";
}

std::string_view solidity_name(Solidity solidity) noexcept {
  return solidity == Solidity::Solid ? "Solid" : "Hole";
}

std::optional<Verb> PathIter::next() noexcept {
  if (verb_ >= verbs_.size()) return std::nullopt;
  const PackedVerb kind = verbs_[verb_];
  const std::size_t n = point_count(kind);
  // A verb whose points would run past the end finishes the iteration. Neither index has moved
  // yet, so later calls return nullopt again.
  if (coord_ + n > coords_.size()) return std::nullopt;
  Verb verb{kind, {}};
  for (std::size_t i = 0; i < n; ++i) verb.points[i] = coords_[coord_ + i];
  ++verb_;
  coord_ += n;
  return verb;
}

// The dashed flattening and what it was cut with.
struct Path::Dashes {
  PathCache cache;
  cache::dash::DashPattern pattern;
  std::vector<float> values;
  float offset = 0;
  float scale = 0;
  std::uint64_t cache_build = 0;  // the flattening it was cut from
  bool valid = false;             // false: nothing cut yet, or the path changed
  bool patterned = false;         // false: the values, offset or scale give no pattern
  bool cut = false;               // false: the pattern was refused
};

namespace {

// The lists of dropped paths, kept per thread and handed to new paths, so
// that drawing code that makes a Path for every shape it draws stops
// allocating once the pool has seen its paths. Bounded in count and in the
// bytes it holds.
struct Storage {
  std::vector<PackedVerb> verbs;
  std::vector<Position> coords;
  std::optional<PathCache> cache;
  // Measured when the path was dropped and subtracted unchanged when the lists are taken, so
  // Pool::bytes stays the sum over `free`.
  std::size_t bytes = 0;
};

// Per thread at most 256 entries and 4 MiB, with no entry above 256 KiB, so one huge path cannot
// pin its memory; 16 entries of the largest size fill the byte limit.
constexpr std::size_t kPoolSize = 256;
constexpr std::size_t kPoolBytes = std::size_t{4} << 20;
constexpr std::size_t kMostPooledBytes = std::size_t{256} << 10;

template <typename T>
std::size_t capacity_bytes(const std::vector<T>& list) noexcept {
  return list.capacity() * sizeof(T);
}

// Counts the nested lists too: each contour owns its fill and stroke vectors, which would
// otherwise escape the byte limits.
std::size_t contour_bytes(const std::vector<cache::Contour>& contours) noexcept {
  std::size_t bytes = capacity_bytes(contours);
  for (const cache::Contour& c : contours) bytes += capacity_bytes(c.fill) + capacity_bytes(c.stroke);
  return bytes;
}

// Set when the thread's pool is destroyed: paths dropped after it (static
// ones at exit) free their lists as usual.
thread_local bool pool_gone = false;

struct Pool {
  std::vector<Storage> free;
  std::size_t bytes = 0;
  // Reserved up front so that ~Path can push without allocating; an exception leaving that
  // destructor would end the program.
  Pool() { free.reserve(kPoolSize); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() { pool_gone = true; }
};

// Each thread has its own, so no locking is needed. pool_gone is a plain bool without a destructor
// and can still be read after this object is destroyed.
thread_local Pool pool;

}  // namespace

// Takes the most recently pooled lists, if there are any. ~Path emptied them before storing, so
// the new path gains capacity but no verbs. pool_gone is tested first because the pool must not be
// touched after its destruction.
Path::Path() {
  if (pool_gone || pool.free.empty()) return;
  Storage& storage = pool.free.back();
  verbs_ = std::move(storage.verbs);
  coords_ = std::move(storage.coords);
  cache_ = std::move(storage.cache);
  pool.bytes -= storage.bytes;
  pool.free.pop_back();
}

// Defaulted here, where Dashes is a complete type, because the unique_ptr that holds it may have
// to delete one.
Path::Path(Path&&) noexcept = default;
Path& Path::operator=(Path&&) noexcept = default;

// Hands the lists to the pool unless it is gone or a limit would be passed; an early return lets
// the members free their memory. The dashes are not pooled.
Path::~Path() {
  if (pool_gone || pool.free.size() >= kPoolSize) return;
  std::size_t bytes = capacity_bytes(verbs_) + capacity_bytes(coords_);
  if (cache_) {
    bytes += capacity_bytes(cache_->points) + capacity_bytes(cache_->fan) +
             contour_bytes(cache_->contours) + contour_bytes(cache_->spare);
  }
  if (bytes == 0 || bytes > kMostPooledBytes || pool.bytes + bytes > kPoolBytes) return;
  verbs_.clear();
  coords_.clear();
  if (cache_) cache_->clear();
  // Within the reserved capacity: no allocation here.
  pool.free.push_back(Storage{std::move(verbs_), std::move(coords_), std::move(cache_), bytes});
  pool.bytes += bytes;
}

// Copies the recorded drawing only. The flattening and the dashes stay behind, so the copy builds
// its own when asked.
Path::Path(const Path& other)
    : verbs_(other.verbs_), coords_(other.coords_), last_pos_(other.last_pos_) {}

void Path::clear() noexcept {
  verbs_.clear();
  coords_.clear();
  last_pos_ = {};
  changed();
}

Path& Path::operator=(const Path& other) {
  if (this != &other) {
    verbs_ = other.verbs_;
    coords_ = other.coords_;
    last_pos_ = other.last_pos_;
    changed();
  }
  return *this;
}

void Path::move_to(float x, float y) {
  verbs_.push_back(PackedVerb::MoveTo);
  coords_.push_back({x, y});
  last_pos_ = {x, y};
  changed();
}

void Path::line_to(float x, float y) {
  verbs_.push_back(PackedVerb::LineTo);
  coords_.push_back({x, y});
  last_pos_ = {x, y};
  changed();
}

void Path::bezier_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  verbs_.push_back(PackedVerb::BezierTo);
  coords_.insert(coords_.end(), {Position{c1x, c1y}, Position{c2x, c2y}, Position{x, y}});
  last_pos_ = {x, y};
  changed();
}

// Raises the quadratic to a cubic tracing the same curve: each handle lies two thirds of the way
// from its end to the control point. From (0, 0) with control (3, 3) to (6, 0), the handles are
// (2, 2) and (4, 2).
void Path::quad_to(float cx, float cy, float x, float y) {
  constexpr float kTwoThirds = 2.0f / 3.0f;
  const Position p0 = last_pos_;
  bezier_to(p0.x + kTwoThirds * (cx - p0.x), p0.y + kTwoThirds * (cy - p0.y),
            x + kTwoThirds * (cx - x), y + kTwoThirds * (cy - y), x, y);
}

void Path::close() {
  verbs_.push_back(PackedVerb::Close);
  changed();
}

void Path::set_solidity(Solidity solidity) {
  verbs_.push_back(solidity == Solidity::Solid ? PackedVerb::Solid : PackedVerb::Hole);
  changed();
}

// Close supplies the fourth side, so four points are enough; last_pos_ ends on the fourth corner,
// not on the start.
void Path::rect(float x, float y, float w, float h) {
  verbs_.insert(verbs_.end(), {PackedVerb::MoveTo, PackedVerb::LineTo, PackedVerb::LineTo,
                               PackedVerb::LineTo, PackedVerb::Close});
  coords_.insert(coords_.end(),
                 {Position{x, y}, Position{x, y + h}, Position{x + w, y + h}, Position{x + w, y}});
  last_pos_ = {x + w, y};
  changed();
}

// A radius below 0.1 gives a plain rect. Otherwise each radius is limited to half its side, so
// corners cannot overlap, and takes the sign of w or h, so a negative size still rounds inwards: w
// = 10, h = -4, r = 3 gives rx = 3 and ry = -2.
void Path::rounded_rect(float x, float y, float w, float h, float r) {
  if (r < 0.1f) {
    rect(x, y, w, h);
    return;
  }
  const float sign_w = std::signbit(w) ? -1.0f : 1.0f;
  const float sign_h = std::signbit(h) ? -1.0f : 1.0f;
  const float rx = sign_w * std::fmin(r, std::fabs(w) * 0.5f);
  const float ry = sign_h * std::fmin(r, std::fabs(h) * 0.5f);
  // Handle distance from the sharp corner, as a share of the radius; kKappa measures from the
  // point where the straight side ends.
  constexpr float k = 1.0f - kKappa;  // 0.44771522

  using V = PackedVerb;
  verbs_.insert(verbs_.end(), {V::MoveTo, V::LineTo, V::BezierTo, V::LineTo, V::BezierTo,
                               V::LineTo, V::BezierTo, V::LineTo, V::BezierTo, V::Close});
  coords_.insert(coords_.end(), {
                                    Position{x, y + ry},
                                    Position{x, y + h - ry},
                                    Position{x, y + h - ry * k},
                                    Position{x + rx * k, y + h},
                                    Position{x + rx, y + h},
                                    Position{x + w - rx, y + h},
                                    Position{x + w - rx * k, y + h},
                                    Position{x + w, y + h - ry * k},
                                    Position{x + w, y + h - ry},
                                    Position{x + w, y + ry},
                                    Position{x + w, y + ry * k},
                                    Position{x + w - rx * k, y},
                                    Position{x + w - rx, y},
                                    Position{x + rx, y},
                                    Position{x + rx * k, y},
                                    Position{x, y + ry * k},
                                    Position{x, y + ry},
                                });
  last_pos_ = {x, y + ry};
  changed();
}

void Path::ellipse(float cx, float cy, float rx, float ry) {
  using V = PackedVerb;
  verbs_.insert(verbs_.end(), {V::MoveTo, V::BezierTo, V::BezierTo, V::BezierTo, V::BezierTo,
                               V::Close});
  coords_.insert(coords_.end(), {
                                    Position{cx - rx, cy},
                                    Position{cx - rx, cy + ry * kKappa},
                                    Position{cx - rx * kKappa, cy + ry},
                                    Position{cx, cy + ry},
                                    Position{cx + rx * kKappa, cy + ry},
                                    Position{cx + rx, cy + ry * kKappa},
                                    Position{cx + rx, cy},
                                    Position{cx + rx, cy - ry * kKappa},
                                    Position{cx + rx * kKappa, cy - ry},
                                    Position{cx, cy - ry},
                                    Position{cx - rx * kKappa, cy - ry},
                                    Position{cx - rx, cy - ry * kKappa},
                                    Position{cx - rx, cy},
                                });
  last_pos_ = {cx - rx, cy};
  changed();
}

// Adds an arc of at most one turn, with rising angles for Hole and falling ones for Solid. From 0
// to pi/2 with Solid, da becomes -3pi/2, n is 3, h is -pi/4 and k about -0.55.
void Path::arc(float cx, float cy, float r, float a0, float a1, Solidity direction) {
  float da = a1 - a0;
  if (direction == Solidity::Hole) {
    // A span of a full turn or more becomes exactly one turn. A shorter one with the wrong sign
    // gets a turn added, so -pi/2 becomes 3pi/2.
    if (std::fabs(da) >= kTwoPi) {
      da = kTwoPi;
    } else {
      while (da < 0) da += kTwoPi;
    }
  } else {
    if (std::fabs(da) >= kTwoPi) {
      da = -kTwoPi;
    } else {
      while (da > 0) da -= kTwoPi;
    }
  }

  // Rounds to the nearest number of quarter turns, at least one. A piece then sweeps less than
  // 3pi/4, so sin(h) is 0 only for a zero sweep.
  std::int32_t n = base::saturating_cast<std::int32_t>(std::fabs(da) / kHalfPi + 0.5f);
  n = std::clamp(n, 1, 5);

  const float h = (da / static_cast<float>(n)) * 0.5f;
  // A zero sweep has no tangent length (0/0); its one cubic collapses onto
  // the start point instead of carrying NaN handles.
  float k = 0;
  if (h != 0) k = std::fabs(4.0f / 3.0f * (1.0f - std::cos(h)) / std::sin(h));
  // The tangent (-dy, dx) points towards rising angles, so a falling sweep needs it reversed.
  if (direction == Solidity::Solid) k = -k;

  // Room for the clamp's limit of five pieces: one start verb and five curves, one start point and
  // fifteen curve points. Raising the limit means growing both arrays.
  std::array<PackedVerb, 6> verbs{};
  std::array<Position, 16> coords{};
  std::size_t nv = 0, nc = 0;
  Position prev_point, prev_tangent;
  for (std::int32_t i = 0; i <= n; ++i) {
    const float angle = static_cast<float>(i) / static_cast<float>(n) * da + a0;
    const float dx = std::cos(angle);
    const float dy = std::sin(angle);
    const Position point{cx + dx * r, cy + dy * r};
    const Position tangent{-dy * r * k, dx * r * k};
    if (i == 0) {
      // On a path that already has verbs, the arc is joined by a line to its start instead of
      // opening a new contour.
      verbs[nv++] = verbs_.empty() ? PackedVerb::MoveTo : PackedVerb::LineTo;
      coords[nc++] = point;
    } else {
      verbs[nv++] = PackedVerb::BezierTo;
      coords[nc++] = {prev_point.x + prev_tangent.x, prev_point.y + prev_tangent.y};
      coords[nc++] = {point.x - tangent.x, point.y - tangent.y};
      coords[nc++] = point;
    }
    prev_point = point;
    prev_tangent = tangent;
  }
  verbs_.insert(verbs_.end(), verbs.begin(), verbs.begin() + static_cast<std::ptrdiff_t>(nv));
  coords_.insert(coords_.end(), coords.begin(), coords.begin() + static_cast<std::ptrdiff_t>(nc));
  last_pos_ = prev_point;
  changed();
}

// Takes both lists as given, without checking them against each other: the caller has to supply
// exactly the points the verbs consume, or later verbs are read with the wrong points.
void Path::append(std::span<const PackedVerb> verbs, std::span<const Position> coords) {
  verbs_.insert(verbs_.end(), verbs.begin(), verbs.end());
  coords_.insert(coords_.end(), coords.begin(), coords.end());
  if (!coords.empty()) last_pos_ = coords.back();
  changed();
}

PathCache& Path::cache(const Transform2D& transform, float tess_tol, float dist_tol) const {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  // Compares bits rather than floats: a NaN matches itself and cannot force a rebuild on every
  // call, while 0 and -0 count as different.
  const std::array<std::uint32_t, 6> key{bits(transform.a), bits(transform.b), bits(transform.c),
                                         bits(transform.d), bits(transform.e), bits(transform.f)};
  if (cache_valid_ && cache_transform_ == key) return *cache_;
  if (!cache_) cache_.emplace();
  PathCache& cache = *cache_;
  // Rebuild in place so that the lists keep their storage.
  cache.clear();
  // Reserve for the common case (a few points per curve) so that fresh
  // paths do not grow their lists step by step.
  std::size_t contours = 0;
  for (PackedVerb verb : verbs_) contours += verb == PackedVerb::MoveTo ? 1 : 0;
  // A quarter more when growing: the point count of curves varies a little
  // with the transform, and a path rebuilt every frame should stop growing.
  const std::size_t points = coords_.size() * 4;
  // Nothing is reserved while the capacity suffices. With 100 coordinates, 400 points are wanted
  // and a list that is too small reserves 500.
  if (cache.contours.capacity() < contours) cache.contours.reserve(contours + contours / 4);
  if (cache.points.capacity() < points) cache.points.reserve(points + points / 4);
  cache.add_plane_verbs(verbs_, coords_, transform, tess_tol, dist_tol);
  cache.finalize(dist_tol);
  cache_transform_ = key;
  cache_valid_ = true;
  // Lets dashed() see that its last cut belongs to an older flattening.
  ++cache_builds_;
  return cache;
}

// Cuts the current flattening into dashes and returns the stored result. Null means there is none:
// no valid flattening, no dash values, or a refused pattern or cut. It does not flatten by itself,
// so cache() must have run since the last edit.
PathCache* Path::dashed(std::span<const float> dashes, float offset, float scale) const {
  if (!cache_valid_ || dashes.empty()) return nullptr;
  if (!dashes_) dashes_ = std::make_unique<Dashes>();
  Dashes& d = *dashes_;
  const auto same = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  };
  const bool same_pattern =
      d.valid && same(d.offset, offset) && same(d.scale, scale) &&
      std::equal(d.values.begin(), d.values.end(), dashes.begin(), dashes.end(), same);
  if (!same_pattern || d.cache_build != cache_builds_) {
    // A new flattening with the same pattern (a path rebuilt every frame)
    // keeps the scaled pattern and only cuts again.
    if (!same_pattern) {
      d.values.assign(dashes.begin(), dashes.end());
      d.offset = offset;
      d.scale = scale;
      d.patterned = cache::dash::DashPattern::make_into(d.pattern, dashes, offset, scale);
    }
    d.cache_build = cache_builds_;
    d.valid = true;
    if (d.patterned) {
      d.cut = cache::dash::cut_into(*cache_, d.pattern, d.cache);
    } else {
      // Empties the dashes of the previous pattern. The refusal is remembered, so the same input
      // on the same flattening returns null without another attempt.
      d.cache.clear();
      d.cut = false;
    }
  }
  return d.cut ? &d.cache : nullptr;
}

}  // namespace vellumine::path
