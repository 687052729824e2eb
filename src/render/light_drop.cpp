/*
 * Draws food pellets and the five kinds of mote as layers of light: wide glows first, then a
 * gradient body, then outlines and sparkles. draw_mote derives a fade w from the mote's age and
 * takes v from its phase, and passes both to one look; w scales the alphas while v drives pulses,
 * turns and orbits. draw_pellet takes colour and size from the food value and its fade from the
 * time spent on the floor. Turned parts sit between save and restore, so later layers use the
 * plain canvas axes again.
 */
#include "render/light_drop.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/number.hpp"
#include "game/tank.hpp"
#include "render/light.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/paint.hpp"

namespace render::light_drop {

namespace {

using light::circle;
using light::kTau;
using light::kWhite;
using light::Tint;
using vellumine::Canvas;
using vellumine::Paint;
using vellumine::Path;
using vellumine::Position;

constexpr float kHalfPi = 1.57079632679489661923f;

[[nodiscard]] float unit(float t) noexcept { return base::clamp(t, 0.0f, 1.0f); }

// Turns the canvas by `angle` about p.
void rotate_about(Canvas& canvas, Position p, float angle) {
  // The last call acts first on a point: p moves to the origin, the turn happens there, and p
  // moves back, so p itself stays put. The change stays on the canvas, so callers save before and
  // restore after.
  canvas.translate(p.x, p.y);
  canvas.rotate(angle);
  canvas.translate(-p.x, -p.y);
}

// Look 0: a small cyan point of light with a sparkle.
void spark(Canvas& canvas, Position p, float w, float v) {
  constexpr Tint s{0.5f, 0.95f, 1.0f};
  // The inner term maps the sine from -1..1 to 0..1, so q runs from 0.7 to 1, 0.9 times per unit
  // of v. At v = 0, q is 0.85 and a is 0.595 w. The glow radii stay fixed; brightness and the
  // sparkle's size pulse.
  const float q = 0.7f + 0.3f * (0.5f + 0.5f * std::sin(kTau * 0.9f * v));
  const float a = 0.7f * w * q;
  light::glow(canvas, p, 19.2f, s, 0.45f * a);
  light::glow(canvas, p, 7.68f, s, a);
  const Path core = circle(p, 2.7f);
  light::additive(canvas, [&](Canvas& c) { light::fill_tint(c, core, s.lift(0.6f), w); });
  light::sparkle(canvas, p, 7.8f * q, s.lift(0.4f), 0.6f * w);
}

// Look 1: a golden five-pointed star.
void glimmer(Canvas& canvas, Position p, float w, float v) {
  constexpr Tint g{1.0f, 0.82f, 0.35f};
  const float q = 0.75f + 0.25f * (0.5f + 0.5f * std::sin(kTau * 0.7f * v));
  const float a = 0.7f * w;
  const float b = a * q;
  light::glow(canvas, p, 27.2f, g, 0.45f * b);
  light::glow(canvas, p, 10.88f, g, b);
  const Path body = star(p, 9.2f, 4.0f, 5, 0.4f * v);
  // The gradient ends at 9.2, the star's outer radius, so the tips get the plain gold and the
  // centre the lifted one.
  canvas.fill_path(body, Paint::radial_gradient(p, 0, 9.2f, g.lift(0.7f).color(unit(w)),
                                                g.color(unit(0.9f * w))));
  light::stroke_tint(canvas, body, g.lift(0.5f), 0.8f * w, 1.0f);
  light::sparkle(canvas, p, 6.4f * q, kWhite, a);
}

// Look 2: an amber sphere with a turning flat ring of light.
void orb(Canvas& canvas, Position p, float w, float v) {
  constexpr Tint o{1.0f, 0.93f, 0.7f};
  constexpr Tint amber{1.0f, 0.78f, 0.38f};
  const float q = 0.85f + 0.15f * (0.5f + 0.5f * std::sin(kTau * 0.5f * v));
  light::glow(canvas, p, 44.0f, o, 0.3f * w * q);
  light::glow(canvas, p, 22.0f, amber, 0.55f * w * q);
  const Path body = circle(p, 11.0f);
  // The gradient's centre lies up and to the left of p, which makes the flat disc look lit from
  // there. It ends at 13.2, while the far edge is about 16.1 away, so that side is plain amber.
  canvas.fill_path(
      body, Paint::radial_gradient({p.x + -3.3f, p.y + -3.85f}, 1.1f, 13.2f, kWhite.color(unit(w)),
                                   amber.color(unit(0.85f * w))));
  light::stroke_tint(canvas, body, o.lift(0.5f), 0.7f * w, 1.2f);
  Path ring;
  ring.ellipse(p.x, p.y, 16.5f, 4.18f);
  // The ring is an ellipse along the axes, so its tilt has to come from the canvas. Without the
  // restore, what is drawn next would be turned too.
  canvas.save();
  rotate_about(canvas, p, 0.25f * v);
  light::additive(canvas, [&](Canvas& c) { light::stroke_tint(c, ring, o, 0.4f * w, 1.0f); });
  canvas.restore();
}

// The pearl's sheen: nine stops around the circle from each of its four
// colours, at the sheen's strength, made once; the mote's fade is the
// gradient's multiplier.
const std::array<vellumine::MultiStopGradient, 4>& sheen_gradients() {
  // Built on the first call and shared by later ones, so drawing a pearl does not build the stop
  // lists again.
  static const std::array<vellumine::MultiStopGradient, 4> gradients = [] {
    constexpr std::array<Tint, 4> sheen{
        {{1.0f, 0.6f, 0.85f}, {0.55f, 0.85f, 1.0f}, {0.7f, 1.0f, 0.75f}, {1.0f, 0.9f, 0.55f}}};
    std::array<vellumine::MultiStopGradient, 4> out;
    for (std::uint32_t first = 0; first < out.size(); ++first) {
      // Nine stops span eight steps, two rounds of the four colours. Stops 0 and 8 hold the same
      // colour, so the sweep closes without a seam: first = 1 gives 1, 2, 3, 0, 1, 2, 3, 0, 1.
      std::vector<vellumine::GradientStop> stops(9);
      for (std::uint32_t k = 0; k < stops.size(); ++k) {
        stops[k] = {static_cast<float>(k) / 8.0f, sheen[(first + k) % 4].color(0.35f)};
      }
      out[first] = vellumine::MultiStopGradient(std::move(stops));
    }
    return out;
  }();
  return gradients;
}

// Look 3: a pearl with a turning rainbow sheen.
void pearl(Canvas& canvas, Position p, float w, float v) {
  constexpr Tint rim{0.95f, 0.9f, 1.0f};
  light::glow(canvas, p, 53.2f, rim, 0.35f * w);
  const Path body = circle(p, 14.0f);
  canvas.fill_path(
      body, Paint::radial_gradient({p.x + -3.5f, p.y + -4.2f}, 0.7f, 16.1f, kWhite.color(unit(w)),
                                   Tint{0.72f, 0.7f, 0.85f}.color(unit(w))));
  // The sheen's colours step one entry each time 0.6 V passes a whole number.
  // The fade w is at most 1, so the sheen's alpha 0.35 w needs no clamp.
  const std::uint32_t step = base::saturating_cast<std::uint32_t>(std::floor(0.6f * v));
  // At v = 2, 0.6 * 2 = 1.2 gives step 1 and the second gradient. The sweep is centred on p, the
  // point that the turn below leaves in place.
  const Paint sheen = Paint::with_flavor(
      vellumine::paint::flavor::ConicGradient{p, sheen_gradients()[step % 4].with_alpha(unit(w))});
  canvas.save();
  rotate_about(canvas, p, 0.6f * v);
  light::additive(canvas, [&](Canvas& c) { c.fill_path(body, sheen); });
  canvas.restore();
  // Drawn after the restore, so the highlight stays at the upper left while the sheen turns
  // beneath it.
  Path highlight;
  highlight.ellipse(p.x + -4.9f, p.y + -5.6f, 4.48f, 2.52f);
  light::fill_tint(canvas, highlight, kWhite, 0.85f * w);
  light::stroke_tint(canvas, body, rim, 0.6f * w, 1.0f);
  light::sparkle(canvas, {p.x + 7.7f, p.y + -7.7f},
                 7.7f * (0.6f + 0.4f * (0.5f + 0.5f * std::sin(kTau * 0.4f * v))), kWhite,
                 0.8f * w);
}

// Look 4: a violet hexagonal crystal with two sparkles.
void shard(Canvas& canvas, Position p, float w, float v) {
  constexpr Tint violet{0.85f, 0.55f, 1.0f};
  light::glow(canvas, p, 56.0f, violet, 0.3f * w);
  light::glow(canvas, p, 28.0f, Tint{0.6f, 0.85f, 1.0f}, 0.5f * w);
  canvas.save();
  // The origin moves to p for good until the restore, so the crystal's points are written around
  // 0, 0. The sine makes it rock by up to 0.35 radians either way instead of spinning.
  canvas.translate(p.x, p.y);
  canvas.rotate(0.35f * std::sin(0.5f * v));
  Path crystal;
  crystal.move_to(0, -18.9f);
  crystal.line_to(8.68f, -4.725f);
  crystal.line_to(6.076f, 10.395f);
  crystal.line_to(0, 18.9f);
  crystal.line_to(-6.076f, 10.395f);
  crystal.line_to(-8.68f, -4.725f);
  crystal.close();
  canvas.fill_path(crystal, Paint::linear_gradient({-8.68f, -18.9f}, {8.68f, 18.9f},
                                                   Tint{0.84f, 0.94f, 1.0f}.color(unit(0.95f * w)),
                                                   violet.color(unit(0.85f * w))));
  // Two open lines that meet at 1.302, slightly right of the middle, which makes the facets look
  // uneven and the crystal solid.
  Path facets;
  facets.move_to(0, -18.9f);
  facets.line_to(1.302f, 0);
  facets.line_to(0, 18.9f);
  facets.move_to(-8.68f, -4.725f);
  facets.line_to(1.302f, 0);
  facets.line_to(8.68f, -4.725f);
  light::stroke_tint(canvas, facets, kWhite, 0.5f * w, 0.9f);
  light::stroke_tint(canvas, crystal, kWhite, 0.8f * w, 1.2f);
  canvas.restore();
  // Back in canvas axes, this sparkle circles p on a flat ellipse, untouched by the rocking. The
  // next one stays in place and its alpha swings between 0 and w, so it vanishes for a moment in
  // each cycle.
  light::sparkle(canvas, {p.x + 18.2f * std::cos(1.3f * v), p.y + 8.4f * std::sin(1.3f * v)},
                 7.0f * (0.5f + 0.5f * (0.5f + 0.5f * std::sin(kTau * 0.8f * v))), kWhite, w);
  light::sparkle(canvas, {p.x - 2.8f, p.y - 9.8f}, 6.3f, kWhite,
                 w * (0.5f + 0.5f * std::sin(kTau * 0.6f * (v + 0.5f))));
}

}  // namespace

Path star(Position centre, float outer, float inner, std::uint32_t n, float rotation) {
  Path path;
  // Doubling in 64 bits cannot overflow for large n. With n = 0 the loop is skipped, and so is the
  // division by m.
  const std::uint64_t m = std::uint64_t{n} * 2;
  for (std::uint64_t k = 0; k < m; ++k) {
    // The quarter turn back puts the first tip straight up, as y grows downward. For n = 5 the
    // corners are 36 degrees apart, outer and inner radius in turn.
    const float theta = static_cast<float>(k) / static_cast<float>(m) * kTau + rotation - kHalfPi;
    const float radius = k % 2 == 0 ? outer : inner;
    const float x = centre.x + radius * std::cos(theta);
    const float y = centre.y + radius * std::sin(theta);
    if (k == 0) {
      path.move_to(x, y);
    } else {
      path.line_to(x, y);
    }
  }
  path.close();
  return path;
}

void draw_pellet(Canvas& canvas, const game::tank::Pellet& pellet, float time) {
  const float x = pellet.position.x;
  const float y = pellet.position.y;
  const Position p{x, y};
  // Maps food 1 to 0 and food 2.5 to 1. The two mixes share that range: food 1.75 gives c = 0.5,
  // which is fully the green with no pink yet, and r = 5. Above that the pink comes in, complete
  // at 2.5.
  const float c = unit((pellet.food - 1.0f) / 1.5f);
  const Tint base = Tint{1.0f, 0.92f, 0.6f}.mix({0.6f, 1.0f, 0.75f}, 2.0f * c);
  const Tint tint = base.mix({1.0f, 0.65f, 1.0f}, 2.0f * c - 1.0f);
  // Full until the pellet has floor time, then down to 0 at 1.5. The alphas below scale with it,
  // so the layers fade together.
  const float l = unit(1.0f - pellet.floor_time / 1.5f);
  const float r = 2.4f * c + 3.8f;
  // The pulse is shifted by x, so pellets side by side do not beat together; those 100 apart do.
  const float s = std::sin(kTau * 1.6f * (0.01f * x + time));
  const float a = 0.55f * l * (0.8f + 0.2f * (0.5f + 0.5f * s));
  light::glow(canvas, p, 4.2f * r, tint, 0.45f * a);
  light::glow(canvas, p, 1.68f * r, tint, a);

  canvas.save();
  canvas.translate(x, y);
  canvas.rotate(0.4f * std::sin(2.0f * pellet.age + x));
  Path drop;
  // The tip is 1.3 r above the origin and the bottom r below it. The second curve mirrors the
  // first, which keeps the drop symmetric.
  drop.move_to(0, -1.3f * r);
  drop.bezier_to(1.1f * r, -0.6f * r, 0.9f * r, 0.9f * r, 0, r);
  drop.bezier_to(-0.9f * r, 0.9f * r, -1.1f * r, -0.6f * r, 0, -1.3f * r);
  drop.close();
  canvas.fill_path(drop, Paint::radial_gradient({0, 0.1f * r}, 0, 1.3f * r, kWhite.color(l),
                                                tint.color(0.9f * l)));
  if (c > 0.2f) light::stroke_tint(canvas, drop, tint.lift(0.5f), c * l, 1.0f);
  canvas.restore();

  // c > 0.8 means food above 2.2, while the outline above starts at food 1.3. Being after the
  // restore, the sparkle does not rock with the drop.
  if (c > 0.8f) {
    light::sparkle(canvas, {x + 1.4f * r, y - 1.2f * r},
                   0.9f * r * (0.5f + 0.5f * std::sin(kTau * 0.7f * (time + x))), kWhite, l);
  }
}

void draw_mote(Canvas& canvas, const game::tank::Mote& mote) {
  const Position p{mote.position.x, mote.position.y};
  // Fades in over the first 0.25 of age: 0.1 gives 0.4. The upper limit of 1 is what pearl relies
  // on for its sheen.
  const float w = std::fmin(4.0f * mote.age, 1.0f);
  const float v = mote.phase;
  // Without a default case, a kind outside these five draws nothing.
  switch (mote.kind) {
    case game::MoteKind::Spark:
      spark(canvas, p, w, v);
      break;
    case game::MoteKind::Glimmer:
      glimmer(canvas, p, w, v);
      break;
    case game::MoteKind::Orb:
      orb(canvas, p, w, v);
      break;
    case game::MoteKind::Pearl:
      pearl(canvas, p, w, v);
      break;
    case game::MoteKind::Shard:
      shard(canvas, p, w, v);
      break;
  }
}

}  // namespace render::light_drop
