// The light toolkit every creature is drawn with: the RGB colour `Tint` and
// its maths, `smoothstep`, tinted fills and strokes that skip faded light,
// the additive primitives `glow` and `sparkle`, the wrapper `additive`, the
// ribbon outline `tapered_ribbon`, and `unit_hash`, a creature's fixed phase.
//
//   render::light::Tint gold{1, 0.82f, 0.35f};
//   render::light::glow(canvas, {x, y}, 20, gold, 0.5f);
//   render::light::additive(canvas, [&](vellumine::Canvas& c) { ... });
//
// Additive light sets the canvas's composite operation to Lighter and then
// to SourceOver: the operation current before is not restored. Light at an
// alpha of 0.003 or less records nothing.
// Threading: the drawing thread only.
#pragma once

#include <cstdint>
#include <span>

#include "vellumine/color.hpp"
#include "vellumine/geometry.hpp"
#include "vellumine/path.hpp"

namespace vellumine {
class Canvas;
}

namespace render {

// A fixed value in [0, 1) for a u32 (an id or a kind): the low 16 bits of a
// multiply-xorshift mix, divided by 65536. unit_hash(0) = 7684 / 65536.
[[nodiscard]] float unit_hash(std::uint32_t x) noexcept;

}  // namespace render

namespace render::light {

// Alphas at or below this draw nothing.
inline constexpr float kAlphaFloor = 0.003f;

// A full turn in radians, as f32.
inline constexpr float kTau = 6.28318530717958647692f;

// An RGB colour, channels nominally 0..1; alpha comes with `color`. Every
// operation returns a new tint.
struct Tint {
  float r = 0;
  float g = 0;
  float b = 0;

  // Each channel moved toward the grey 0.3r + 0.55g + 0.15b by t (clamped to 0..1).
  [[nodiscard]] Tint desaturate(float t) const noexcept;
  // Each channel moved toward the other's by t (clamped to 0..1).
  [[nodiscard]] Tint mix(const Tint& other, float t) const noexcept;
  // Each channel moved toward white by t (clamped to 0..1).
  [[nodiscard]] Tint lift(float t) const noexcept;
  // Each channel times k, clamped to 0..1.
  [[nodiscard]] Tint scale(float k) const noexcept;
  // The canvas colour with alpha clamped to 0..1; r, g and b pass as they are.
  [[nodiscard]] vellumine::Color color(float alpha) const noexcept;

  friend bool operator==(const Tint&, const Tint&) = default;
};

inline constexpr Tint kWhite{1, 1, 1};

// A closed circle (an ellipse of equal radii).
[[nodiscard]] vellumine::Path circle(vellumine::Position centre, float radius);

// t = clamp((x - e0) / (e1 - e0), 0, 1), then t*t*(3 - 2t).
[[nodiscard]] float smoothstep(float e0, float e1, float x) noexcept;

// Fills the path (non-zero, anti-aliased) with the tint at alpha.
void fill_tint(vellumine::Canvas& canvas, const vellumine::Path& path, const Tint& tint,
               float alpha);
// Strokes the path with the tint at alpha: round caps and joins, miter
// limit 10, stencil strokes.
void stroke_tint(vellumine::Canvas& canvas, const vellumine::Path& path, const Tint& tint,
                 float alpha, float width);
// An additive disc of the tint fading from alpha at the centre to 0 at the
// radius; nothing for a radius <= 0.
void glow(vellumine::Canvas& canvas, vellumine::Position centre, float radius, const Tint& tint,
          float alpha);
// An additive four-pointed star of half-size `size` and its glow (radius
// 0.6 size, alpha 0.6 alpha); nothing for a size <= 0.
void sparkle(vellumine::Canvas& canvas, vellumine::Position centre, float size, const Tint& tint,
             float alpha);

// Sets Lighter / SourceOver as the current composite operation.
void begin_additive(vellumine::Canvas& canvas);
void end_additive(vellumine::Canvas& canvas);

// Runs draw(canvas) in additive blending; SourceOver is current afterwards.
template <class Draw>
void additive(vellumine::Canvas& canvas, Draw&& draw) {
  begin_additive(canvas);
  draw(canvas);
  end_additive(canvas);
}

// The closed outline of a ribbon along the points whose half-width at
// t = i / (n - 1) is width(t), ends cut straight; empty for fewer than two
// points.
[[nodiscard]] vellumine::Path tapered_ribbon(std::span<const vellumine::Position> points,
                                             float (*width)(const void* context, float t),
                                             const void* context);
template <class Width>
[[nodiscard]] vellumine::Path tapered_ribbon(std::span<const vellumine::Position> points,
                                             const Width& width) {
  return tapered_ribbon(
      points, [](const void* c, float t) { return (*static_cast<const Width*>(c))(t); }, &width);
}

}  // namespace render::light
