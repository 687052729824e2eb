// The backdrop's silhouette layer: each depth band's fixed recipe of rocks,
// swaying stalks, ridges, rib cages, broken pillars, vents with rising
// bubbles and hanging lights, built afresh from the clock on every call.
//
//   const fx::scenery::Scenery s = fx::scenery::build(2, t);
//
// Threading: the drawing thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vellumine/geometry.hpp"
#include "vellumine/path.hpp"

namespace fx::scenery {

using Point = vellumine::Position;

struct GlowSpot {
  Point centre;
  float radius = 0;
  friend bool operator==(const GlowSpot&, const GlowSpot&) = default;
};

// One band's scenery at one clock time.
struct Scenery {
  vellumine::Path body;              // dark shapes
  vellumine::Path accent;            // small lit shapes
  std::vector<GlowSpot> glow_spots;  // soft glows at vent mouths and lights
};

// The eight points of a stalk, base first.
using Stalk = std::array<Point, 8>;

// Gathers a scenery's shapes at one clock time.
class Builder {
 public:
  explicit Builder(float time) : time_(time) {}

  // A smooth boulder on the floor line around x.
  void rock(float x, float radius, std::uint32_t seed);
  // A chimney rising `height` above the floor, its mouth glow and six bubbles.
  void vent(float x, float height, std::uint32_t seed);
  // A noisy ridge across the scene, base + up to amplitude above the floor.
  void ridge(float base, float amplitude, std::uint64_t seed, float step);
  // A stalk swaying with the clock; returns its points (tip last).
  Stalk stalk(std::uint64_t seed, Point base, float height, float lean, float width);
  // A rib cage of nine ribs and a spine around centre x at scale q.
  void abyss(float centre, float scale);
  // A pulsing light and its glow spot.
  void light(Point at, float phase);
  // A closed polygon into `body`.
  void polygon(std::span<const Point> points);
  // A circle into `accent`.
  void bud(Point at, float radius);

  // Hands the shapes over; the builder is left empty.
  [[nodiscard]] Scenery finish();

 private:
  void outline_open(std::span<const Point> points, float (*width)(float t, float k), float k);

  Scenery scenery_;
  std::vector<Point> outline_;
  float time_;
};

// The scenery of a band (above 5 builds band 5) at clock time t.
[[nodiscard]] Scenery build(std::uint32_t band, float time);

// The two bands drawn at a view depth and their weights: the second has
// weight 0 unless the depth lies strictly between two bands' levels.
struct Blend {
  std::uint32_t first = 0;
  float first_weight = 1;
  std::uint32_t second = 0;
  float second_weight = 0;
  friend bool operator==(const Blend&, const Blend&) = default;
};
[[nodiscard]] Blend blend_at(float depth) noexcept;

}  // namespace fx::scenery
