// `PreparedPath`: a path made ready for drawing many times under changing
// transforms. Its verbs are decoded once; it flattens them in its own
// coordinates at a power-of-two resolution chosen from the transform's
// largest scale and reuses that flattening while the scale stays within a
// factor of four below it.
//
//   PreparedPath prepared(path);
//   auto [present, exponent] = prepared.state().flattened(prepared.verbs(), t, 0.25f, 0.01f);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vellumine/geometry.hpp"
#include "vellumine/path.hpp"
#include "vellumine/path/cache.hpp"
#include "vellumine/path/verb.hpp"

namespace vellumine::path {

// The bounds of the box's four corners under the transform (minima capped
// at 1e6, maxima at -1e6 from below; NaN values skipped).
[[nodiscard]] Bounds transformed_bounds(const Bounds& box, const Transform2D& transform) noexcept;

class PreparedState {
 public:
  struct Flattened {
    PathCache cache;
    Bounds bounds;           // of all its points
    std::int32_t exponent = 0;  // the scale bucket 2^exponent, -24..24
    float tess_tol = 0;
    float dist_tol = 0;
  };

  // The flattening for the transform's linear part: (false, 0) for a zero,
  // infinite or NaN scale (nothing changes); otherwise (true, E) with the
  // slot holding the flattening of bucket E, reused when made with exactly
  // these tolerances and e <= E <= e + 2 for the transform's exponent e.
  std::pair<bool, std::int32_t> flattened(std::span<const Verb> verbs,
                                          const Transform2D& transform, float tess_tol,
                                          float dist_tol);

  // The stored flattening, if any.
  [[nodiscard]] const std::optional<Flattened>& slot() const noexcept { return slot_; }

 private:
  std::optional<Flattened> slot_;
};

class PreparedPath {
 public:
  explicit PreparedPath(const Path& path);
  // Copies take the verbs and start with a fresh state.
  PreparedPath(const PreparedPath& other) : verbs_(other.verbs_) {}
  PreparedPath& operator=(const PreparedPath& other);
  PreparedPath(PreparedPath&&) noexcept = default;
  PreparedPath& operator=(PreparedPath&&) noexcept = default;

  [[nodiscard]] std::span<const Verb> verbs() const noexcept { return verbs_; }
  // The interior-mutable flattening state.
  [[nodiscard]] PreparedState& state() const noexcept { return state_; }

 private:
  std::vector<Verb> verbs_;
  mutable PreparedState state_;
};

}  // namespace vellumine::path

namespace vellumine {
using path::PreparedPath;
}  // namespace vellumine
