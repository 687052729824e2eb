// `Path`: a reusable vector path (verbs and their points) with builders for
// lines, curves, rectangles, rounded rectangles, ellipses and arcs, and a
// cache of its flattening under the last transform it was drawn with.
//
//   Path p;
//   p.rounded_rect(10, 10, 100, 40, 8);
//   PathCache& flat = p.cache(transform, 0.25f, 0.01f);   // rebuilt per new transform
//
// A path rebuilt every frame is best kept and rebuilt in its own storage:
//   path.clear();
//   path.circle(x, y, r);   // no allocation once the lists have grown
// Paths made and dropped for each draw reuse storage too: a dropped path
// leaves its lists (its flattening's included) to the next path made on the
// same thread, up to a bounded pool of small paths.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vellumine/geometry.hpp"
#include "vellumine/path/cache.hpp"
#include "vellumine/path/verb.hpp"

namespace vellumine::path {

// Walks stored verbs and coordinates together, yielding one Verb per stored
// verb with its own points. Relies on the coordinates matching the verbs; a
// verb without enough points left ends the walk.
class PathIter {
 public:
  PathIter(std::span<const PackedVerb> verbs, std::span<const Position> coords) noexcept
      : verbs_(verbs), coords_(coords) {}
  [[nodiscard]] std::optional<Verb> next() noexcept;

 private:
  std::span<const PackedVerb> verbs_;
  std::span<const Position> coords_;
  std::size_t verb_ = 0;
  std::size_t coord_ = 0;
};

class Path {
 public:
  Path();
  // Copies carry the verbs and points, not the flattening.
  Path(const Path& other);
  Path& operator=(const Path& other);
  Path(Path&&) noexcept;
  Path& operator=(Path&&) noexcept;
  ~Path();

  // Empties the path (no verbs or points, last position (0, 0)) and drops
  // its flattening and dashes, keeping the storage of every list, so that a
  // path rebuilt each frame with the same builders allocates nothing.
  void clear() noexcept;

  // Every builder appends verbs and points, sets the last position and
  // drops the cached flattening.
  void move_to(float x, float y);
  void line_to(float x, float y);
  void bezier_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  // Stored as the cubic of the same shape, starting at the last position.
  void quad_to(float cx, float cy, float x, float y);
  void close();
  // Marks the current contour's winding (a Solid or Hole verb).
  void set_solidity(Solidity solidity);
  // Move to (x, y), lines to (x, y+h), (x+w, y+h), (x+w, y), close.
  void rect(float x, float y, float w, float h);
  // Cubic corners of radius r, limited to half the width and height, from
  // (x, y+r) down the left side first; r < 0.1 gives rect().
  void rounded_rect(float x, float y, float w, float h, float r);
  // Four cubics from (cx - rx, cy), closed.
  void ellipse(float cx, float cy, float rx, float ry);
  void circle(float cx, float cy, float r) { ellipse(cx, cy, r, r); }
  // A circular arc of at most one turn: Hole sweeps toward increasing
  // angles, Solid toward decreasing ones; 1 to 4 cubics. Starts with MoveTo on
  // an empty path, else LineTo. A zero sweep gives one degenerate cubic on
  // the start point.
  void arc(float cx, float cy, float r, float a0, float a1, Solidity direction);
  // Appends verbs and points as they are (unchecked); the last position
  // becomes the last point given.
  void append(std::span<const PackedVerb> verbs, std::span<const Position> coords);

  [[nodiscard]] std::span<const PackedVerb> verbs() const noexcept { return verbs_; }
  [[nodiscard]] std::span<const Position> coords() const noexcept { return coords_; }
  [[nodiscard]] Position last_pos() const noexcept { return last_pos_; }
  [[nodiscard]] bool is_empty() const noexcept { return verbs_.empty(); }
  [[nodiscard]] PathIter iter() const noexcept { return PathIter(verbs_, coords_); }

  // The flattening for the transform: reused while the transform's cache
  // key is unchanged (whatever the tolerances), else rebuilt in place (its
  // lists, the contours' vertex lists included, keep their storage). The
  // cache is interior-mutable; the reference is valid until the path
  // changes or is asked again.
  [[nodiscard]] PathCache& cache(const Transform2D& transform, float tess_tol,
                                 float dist_tol) const;
  // True while a flattening is cached.
  [[nodiscard]] bool has_cache() const noexcept { return cache_valid_; }
  // The flattening last returned by cache() cut into dashes
  // (PathCache::dashed), kept with the path: rebuilt only when the pattern,
  // the offset, the scale or the flattening change. None when there is no
  // valid pattern or no flattening. Valid like cache()'s reference.
  [[nodiscard]] PathCache* dashed(std::span<const float> dashes, float offset,
                                  float scale) const;

 private:
  struct Dashes;

  void changed() noexcept { cache_valid_ = false; }

  std::vector<PackedVerb> verbs_;
  std::vector<Position> coords_;
  Position last_pos_;
  // The bit patterns of the transform the flattening was built with: equal
  // patterns give the same flattening (a comparison, cheaper than a hash).
  mutable std::array<std::uint32_t, 6> cache_transform_{};
  // Counts the flattenings built, so that the dashes know when theirs is old.
  mutable std::uint64_t cache_builds_ = 0;
  mutable bool cache_valid_ = false;
  // Kept while the path lives, even when invalid, for its storage.
  mutable std::optional<PathCache> cache_;
  mutable std::unique_ptr<Dashes> dashes_;
};

}  // namespace vellumine::path

namespace vellumine {
using path::Path;
using path::PathCache;
using path::Solidity;
}  // namespace vellumine
