// The effect batch: a frame's light figures collected into fifteen layer
// paths and a glow list, drawn by `Batch::flush` with plain-colour paints made
// from one base colour (the second half additively). All figures of a layer
// share one path, so a flush costs at most fifteen path draws plus one fill
// per glow. Also the colour functions, the glow paints and the polygon and
// smooth-curve path builders.
//
//   auto batch = draw::Batch::make();
//   batch.trail(points, 6);
//   batch.halo({{x, y}, 30, t, 0}, 0.8f);
//   batch.flush(canvas, Color::rgbf(0.5f, 0.9f, 1));
//
// Threading: a batch belongs to the one drawing pass that fills and flushes it.
#pragma once

#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "vellumine/color.hpp"
#include "vellumine/paint.hpp"
#include "vellumine/path.hpp"
#include "wispweave/point.hpp"

namespace vellumine {
class Canvas;
}  // namespace vellumine

namespace wispweave::shape {
struct Mark;
}  // namespace wispweave::shape
namespace wispweave::arc {
struct Arc;
}  // namespace wispweave::arc
namespace wispweave::emblem {
struct Emblem;
}  // namespace wispweave::emblem
namespace wispweave::mana {
struct Mana;
}  // namespace wispweave::mana

namespace wispweave::draw {

using vellumine::Color;
using vellumine::Paint;
using vellumine::Path;

// Where, how large, when and in which variant a figure is drawn.
struct Spot {
  Point pos;               // centre or start point, scene units
  float size = 0;          // radius or width, scene units
  float time = 0;          // animation time, seconds
  std::uint32_t seed = 0;  // variant seed of the figure's noise and hashes
};

// The fifteen layer paths by index; `Sparks` and `Light` are the first of
// four paths each (one per level bucket).
enum class Layer : std::uint8_t {
  Body = 0,
  Pulse = 1,
  Lines = 2,
  Nodes = 3,
  Motes = 4,
  BrightMotes = 5,
  Sparks = 6,
  Emblems = 10,
  Light = 11,
};
inline constexpr std::size_t kLayerCount = 15;

// The level bucket min(3, floor(4 min(level, 1))): 0 for negative and NaN
// levels, 3 from 0.75 on.
[[nodiscard]] std::uint32_t bucket(float level) noexcept;

// One soft glow: a radial gradient disc.
struct Glow {
  Point centre;  // scene units
  float radius;  // scene units
  float alpha;   // scales the base colour's alpha, nominally 0..1
};

class Batch {
 public:
  // Fifteen empty layers, no glows, stroke width 0.
  [[nodiscard]] static Batch make();

  // New empty layer paths, no glows (storage kept), stroke width 0; the
  // scratch list is left alone.
  void clear();
  // Draws every non-empty layer and every glow on the canvas with paints
  // from the base colour; changes nothing in the batch. The caller's
  // composite operation is restored afterwards.
  void flush(vellumine::Canvas& canvas, Color color) const;

  // The path of a layer (`Sparks` and `Light` plus a bucket 0..3).
  [[nodiscard]] Path& layer(Layer layer, std::uint32_t bucket = 0) noexcept {
    assert(static_cast<std::size_t>(layer) + bucket < kLayerCount);
    return layers[static_cast<std::size_t>(layer) + bucket];
  }
  [[nodiscard]] const Path& layer(Layer layer, std::uint32_t bucket = 0) const noexcept {
    assert(static_cast<std::size_t>(layer) + bucket < kLayerCount);
    return layers[static_cast<std::size_t>(layer) + bucket];
  }

  // A glow of alpha 1 at spot.pos with radius spot.size.
  void glow(const Spot& spot);
  // A glow of alpha min(alpha, 1) when alpha > 0; nothing otherwise (NaN too).
  void halo(const Spot& spot, float alpha);
  // A light trail along the polyline into `Body`: a point at the first point
  // (its tail), `width` across at the last (its head). Fewer than two points
  // add nothing.
  void trail(std::span<const Point> points, float width);
  // A flickering beam from spot.pos (full width spot.size) to a point at `to`,
  // into the `Light` bucket of its flicker level.
  void beam(const Spot& spot, Point to);
  // A beam rising `height` straight up from spot.pos.
  void pillar(const Spot& spot, float height);
  // A jagged bolt from spot.pos to `to`, spot.size across at its thickest;
  // brightest when it changes shape (`rate` times a second).
  void bolt(const Spot& spot, Point to, float jag, float rate);
  // The sigil drawn in to `progress`: a glow of alpha p (p = progress clamped
  // to 0..1) and 1.9 x spot.size, the traced parts into `Lines` (raising the
  // stroke width to 0.057 x spot.size, at least 1) and the nodes into
  // `Nodes`; nothing for p <= 0, and nothing for a size above 2^24 or NaN
  // (beyond every target, it would only widen the other sigils' lines).
  void sigil(const Spot& spot, float progress);
  // `lines` wind lines waving along the points (scene units), phase-shifted
  // to braid, `width` across at their middles; into the brightest light.
  void wind(std::span<const Point> points, float amplitude, float waves, std::uint32_t lines,
            float time, float width);
  // `arms` spiral arms of radius spot.size (width in scene units); into the
  // brightest light.
  void swirl(const Spot& spot, std::uint32_t arms, float inner, float turns, float speed,
             float width);
  // Marks circling, spiralling or hovering around spot.pos (radius
  // spot.size), each into the light layer of its alpha.
  void orbit(const Spot& spot, const shape::Mark& mark, std::uint32_t count, float speed);
  void spiral(const Spot& spot, const shape::Mark& mark, std::uint32_t count, float period,
              float turns, bool inward);
  void scatter(const Spot& spot, const shape::Mark& mark, std::uint32_t count);
  // The arc at spot.pos (scale spot.size) into the light layer of `level`;
  // nothing unless level > 0.
  void ring(const Spot& spot, const arc::Arc& arc, float level);
  // `count` rings of the arc growing out (or in) once per period, each into
  // the light layer of its level.
  void ripples(const Spot& spot, const arc::Arc& arc, std::uint32_t count, float period,
               bool inward);
  // The arc bursting outward at age / life and fading.
  void shockwave(const Spot& spot, const arc::Arc& arc, float age, float life);
  // A burst at `age` seconds (nothing unless 0 <= age < 1.17): a glow of
  // 0.6 x spot.size while the flash lasts, and `count` sparks, each in the
  // spark layer of its age.
  void burst(const Spot& spot, std::uint32_t count, float age);
  // A looping fountain of `count` sparks at spot.time.
  void sparks(const Spot& spot, std::uint32_t count);
  // `count` hovering motes, each into `Motes` or `BrightMotes`.
  void motes(const Spot& spot, std::uint32_t count);
  // A fan of `count` rays of radius spot.size at age / life of their flight.
  void rays(const Spot& spot, std::uint32_t count, float age, float life);
  // The emblem at spot.pos (size spot.size) drawn in to `progress`, into
  // `Emblems`; no glow, stroke width untouched.
  void emblem(const Spot& spot, const emblem::Emblem& emblem, float progress);
  // A ribbon along the points (body into `Body`, its pulse into `Pulse`).
  void ribbon(std::span<const Point> points, float width, float time, std::uint32_t seed);
  // A streak of samples (x, y, half width) into `Body`.
  void streak(std::span<const std::array<float, 3>> samples);

  std::array<Path, kLayerCount> layers;  // indexed by Layer (+ bucket)
  std::vector<Glow> glows;               // drawn in push order
  std::vector<Point> scratch;            // a reused outline; no meaning between calls
  float stroke_width = 0;                // line width of `Lines`; methods only raise it
};

// A unit point of a figure placed by a spot: spot.pos + p x spot.size, fused
// per coordinate.
[[nodiscard]] inline Point place(const Spot& spot, Point p) noexcept {
  return {std::fma(p.x, spot.size, spot.pos.x), std::fma(p.y, spot.size, spot.pos.y)};
}

// (r, g, b, a x clamp(k, 0, 1)).
[[nodiscard]] Color with_alpha(Color c, float k) noexcept;
// Each of r, g, b moved toward 1 by clamp(k, 0, 1) (fused); alpha kept.
[[nodiscard]] Color brighten(Color c, float k) noexcept;
// White at age 0, the colour itself from age 0.5, alpha fading to 0 at age 1.
[[nodiscard]] Color spark_color(Color c, float age) noexcept;
// A radial gradient from the centre to the radius: 0.4, 0.15 and 0 of the
// colour's alpha at 0, 0.5 and 1.
[[nodiscard]] Paint glow_paint(Point centre, float radius, Color c);
// A disc of the colour to 0.55 of 1.05 x spot.size, fading out to its edge.
[[nodiscard]] Paint faded(const Spot& spot, Color c);

// Appends the points as one closed sub-path (move to the first, a line to
// each further point, close); no points leave the path unchanged. Any range
// of points will do: a list, an array, a chain or a computed sequence.
template <class Points>
void append_polygon(Path& path, Points&& points) {
  bool first = true;
  for (const Point p : points) {
    if (first) {
      path.move_to(p.x, p.y);
      first = false;
    } else {
      path.line_to(p.x, p.y);
    }
  }
  if (!first) path.close();
}

// A mark at the centre with radius `size` and rotation `angle`: a circle as
// one ellipse, any other mark as its outline polygon (built in `scratch`).
// Nothing for size <= 0.
void append_mark(Path& path, const shape::Mark& mark, Point centre, float size, float angle,
                 std::vector<Point>& scratch);
// `count` motes as circles into the dim or the bright path.
void append_motes(Path& dim, Path& bright, const Spot& spot, std::uint32_t count);
// The arc's dash outlines, mapped to spot.pos + p x spot.size.
void append_arc(Path& path, const Spot& spot, const arc::Arc& arc);
// The sigil's traced parts into `lines` (one open sub-path each) and its
// node circles into `nodes`, centred on spot.pos with radius spot.size.
void append_sigil(Path& lines, Path& nodes, const Spot& spot, float progress);

// The emblem's stroke outlines around spot.pos (size spot.size), each
// appended as a polygon.
void append_emblem(Path& path, const Spot& spot, const emblem::Emblem& emblem, float progress);
// A ribbon along the points: its body outline into `body`, its pulse outline
// into `pulse`, both as smooth closed curves; nothing for fewer than 2 points.
void append_ribbon(Path& body, Path& pulse, std::span<const Point> points, float width, float time,
                   std::uint32_t seed);
// A band through the samples (x, y, half width): forward on one side, back on
// the other, as one closed polygon of 2n points; nothing for no samples.
void append_samples(Path& path, std::span<const std::array<float, 3>> samples);
// One layer (0..2) of the mana field in the square spot.pos +- spot.size:
// streak bodies into `body`, pulses into `pulses`, as smooth closed curves;
// a layer above 2 appends nothing. Seed and time come from the spot.
void append_mana_layer(Path& body, Path& pulses, const Spot& spot, mana::Mana mana,
                       std::size_t layer);

// A smooth closed curve through the midpoints of the polygon's edges, bending
// toward every vertex (one quadratic per vertex); nothing for no points.
void append_smooth(Path& path, std::span<const Point> points);

}  // namespace wispweave::draw
