// The depth palette (`Atmosphere`) and the layers drawn behind and in front
// of the tank: water, sunlight rays, caustics, floor, marine snow, bubbles
// and the attack alarm behind it; the water surface, the pause veil and the
// descent streaks in front of it. Every layer rebuilds its shapes each call
// from the atmosphere, the clock and fixed per-item hashes; nothing is kept.
//
//   const auto atm = fx::backdrop::Atmosphere::of(look.depth);
//   fx::backdrop::draw_water(canvas, atm);
//
// Threading: the drawing thread only.
#pragma once

#include <array>

#include "fx/color.hpp"

namespace vellumine {
class Canvas;
}
namespace fx {
struct Look;
}

namespace fx::backdrop {

using Table = std::array<color::Rgb, 6>;

// One row per depth band.
extern const Table kTop;
extern const Table kBottom;
extern const Table kLight;
extern const Table kAccent;

// The smoothstep of x clamped to 0..1.
[[nodiscard]] float smooth(float x) noexcept;
// The table read at the fractional row x: rows floor(x) and the next blended
// by the smoothstep of the fraction; row 5 from x 5 on, row 0 below 0.
[[nodiscard]] color::Rgb palette(const Table& table, float x) noexcept;

// The water's colours and layer weights at one view depth.
struct Atmosphere {
  color::Rgb top;     // water at the surface line
  color::Rgb bottom;  // water at the scene's bottom
  color::Rgb light;   // lit sea floor
  color::Rgb accent;  // the band's accent
  float sun = 0;      // sunlight: rays and the surface's brightness, 0..1
  float dark = 0;     // the deep: marine snow, 0..1
  float caustic = 0;  // caustic patches, 0..1

  [[nodiscard]] static Atmosphere of(float depth) noexcept;
};

// The surface height at scene x and clock t, within 5.2 of y -240.
[[nodiscard]] float crest(float x, float t) noexcept;

void draw_water(vellumine::Canvas& canvas, const Atmosphere& atm);
void draw_rays(vellumine::Canvas& canvas, const Atmosphere& atm, float t);
void draw_caustics(vellumine::Canvas& canvas, const Atmosphere& atm, float t);
void draw_floor(vellumine::Canvas& canvas, const Atmosphere& atm);
void draw_snow(vellumine::Canvas& canvas, const Atmosphere& atm, float t);
void draw_bubbles(vellumine::Canvas& canvas, const Atmosphere& atm, float t);
void draw_alarm(vellumine::Canvas& canvas, const Look& look, float t);
// The silhouettes of the current band, cross-faded with the next one
// strictly between a band's last level and the next band's first.
void draw_scenery(vellumine::Canvas& canvas, const Atmosphere& atm, float depth, float t);

// The air above the surface, its sheen, the crest line and the glints.
void draw_waves(vellumine::Canvas& canvas, const Atmosphere& atm, float t);
// A dim veil over the scene.
void draw_veil(vellumine::Canvas& canvas);
// Streaks of light rushing upward at live clock T and descent progress p.
void draw_descent_streaks(vellumine::Canvas& canvas, float clock, float p);

}  // namespace fx::backdrop
