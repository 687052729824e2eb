// The colour and fill routines of all effect and backdrop drawing: `Rgb`
// triples, `rgba` with a clamped alpha, `fill` that skips empty paths,
// `additive` that brackets a drawing in Lighter blending and restores the
// caller's state, and the soft `glow_disc`.
//
//   fx::color::additive(canvas, [&] {
//     fx::color::glow_disc(canvas, {0, 0}, 40, {1, 0.8f, 0.35f}, 0.6f);
//   });
//
// Threading: the drawing thread only.
#pragma once

#include "vellumine/canvas.hpp"
#include "vellumine/color.hpp"
#include "vellumine/geometry.hpp"
#include "vellumine/paint.hpp"
#include "vellumine/path.hpp"

namespace fx::color {

// An RGB colour, channels nominally 0..1.
struct Rgb {
  float r = 0;
  float g = 0;
  float b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colour of 8-bit channels (each n / 255).
[[nodiscard]] constexpr Rgb bytes(float r, float g, float b) noexcept {
  return {r / 255.0f, g / 255.0f, b / 255.0f};
}

// The canvas colour of the triple with the alpha clamped to 0..1.
[[nodiscard]] vellumine::Color rgba(const Rgb& rgb, float alpha) noexcept;

// Fills the path with the paint under the non-zero rule; an empty path
// records nothing.
void fill(vellumine::Canvas& canvas, const vellumine::Path& path, const vellumine::Paint& paint);

// Saves the canvas state, sets Lighter blending, runs draw() and restores
// the state, so the caller's transform and blending are unchanged.
template <class Draw>
void additive(vellumine::Canvas& canvas, Draw&& draw) {
  canvas.save();
  canvas.set_composite_operation(vellumine::CompositeOperation::Lighter);
  draw();
  canvas.restore();
}

// A circle filled with a radial gradient: the alpha at the centre, 0.35 of
// it at 0.45 of the radius, 0 at the radius. Nothing unless radius > 0 and
// alpha > 0. Sets no blending: callers wrap it in `additive`.
void glow_disc(vellumine::Canvas& canvas, vellumine::Position centre, float radius, const Rgb& rgb,
               float alpha);

}  // namespace fx::color
