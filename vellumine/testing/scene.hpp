// For tests of every renderer: a known 1280 x 720 scene drawn through the
// canvas, and what its frame must show. Convex and concave fills under both
// fill rules, strokes with caps and joins, linear, radial, box and conic
// gradients, an image pattern, clears and a switch to an image target.
//
//   auto scene = vellumine::testing::draw_scene(canvas);   // then flush
//   for (const auto& probe : scene->probes) check(pixel(probe.x, probe.y), probe);
#pragma once

#include <array>
#include <expected>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/error.hpp"

namespace vellumine::testing {

inline constexpr int kSceneWidth = 1280;
inline constexpr int kSceneHeight = 720;

// A pixel whose RGBA8 value must lie within `tolerance` of `rgba`.
struct ColorProbe {
  const char* name;
  int x, y;                 // pixel, top-left origin
  std::array<int, 4> rgba;  // 0..255
  int tolerance;
};

// A pixel on an anti-aliased edge: each channel strictly between the two
// colours where they differ (partial coverage).
struct EdgeProbe {
  const char* name;
  int x, y;
  std::array<int, 4> inside;
  std::array<int, 4> outside;
};

struct Scene {
  std::vector<ColorProbe> probes;
  std::vector<EdgeProbe> edges;
  std::vector<ImageId> images;  // made for this frame; the caller may delete them after it
};

// Records the scene into a canvas of 1280 x 720 at ratio 1 (the caller
// flushes); the errors of making its two images.
[[nodiscard]] std::expected<Scene, Error> draw_scene(Canvas& canvas);

}  // namespace vellumine::testing
