// For the renderers' tests: seeded random scenes of every kind of drawing
// the canvas records, so that both renderers and each renderer's shortcuts
// (batching, strokes in one pass, fills cut into ears) meet what no hand-made
// scene thought of.
//
// A scene clears the canvas, then draws `count` figures, each under its own
// random transform and, now and then, a scissor, a global alpha or additive
// blending: convex and concave fills (stars, polygons crossing themselves
// under either fill rule, spikes a pixel or two across, rings with holes),
// plain and stencil strokes of every cap and join, from hairlines to strokes
// wider than their curve, small clears (on whole pixels or not), and short
// texts through the glyph atlas ("W@v%" among them). Paints: plain colours,
// linear, radial and box gradients, two-colour and multi-stop conic
// gradients, each opaque or translucent, and, when the scene is given its
// images, tinted image patterns of mipmapped, repeating, one-channel,
// nearest and plain images, drawn from far smaller than their texels (the
// mip levels sampled) to larger. The same seed, count and images give the
// same commands.
//
//   auto fonts = vellumine::testing::GameSceneFonts::load(canvas);
//   (void)vellumine::testing::draw_random_scene(canvas, *fonts, {seed, 400});
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>

#include "vellumine/canvas.hpp"
#include "vellumine/error.hpp"
#include "vellumine/testing/game_scene.hpp"

namespace vellumine::testing {

struct RandomScene {
  std::uint64_t seed = 1;
  std::size_t count = 100;  // figures; a text or a stroke may record more than one command
  float width = 640;        // the area drawn over, from (0, 0)
  float height = 360;
  // Every figure a concave fill, under a scissor three times as often: the
  // fills cut into ears, of every paint, inside their scissor and across
  // its edge.
  bool concave_fills_only = false;
};

// The images a scene paints with, made once on each canvas: stripes and
// noise, 64 x 64 or of a size that does not halve exactly.
struct RandomSceneImages {
  std::array<ImageId, 6> ids{};

  // Fails when the canvas cannot make or fill an image.
  [[nodiscard]] static std::expected<RandomSceneImages, Error> load(Canvas& canvas);
};

// Draws the scene, with image paints among the others when `images` is
// given; fails only when a text cannot be laid out.
[[nodiscard]] std::expected<void, Error> draw_random_scene(
    Canvas& canvas, const GameSceneFonts& fonts, const RandomScene& scene,
    const RandomSceneImages* images = nullptr);

}  // namespace vellumine::testing
