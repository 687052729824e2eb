// The shop items' emblems and the colours their lanterns take.
#include <cmath>
#include <numbers>

#include "ui/hud.hpp"
#include "ui/hud_shapes.hpp"

namespace ui::hud {

using theme::Glow;
using vellumine::Paint;
using vellumine::Path;

namespace {

// The pearl's body takes 0.4 of this, so the untinted pale highlight stands out against it.
constexpr Glow kPearlTint{210, 200, 255};

// With y down, the gradient's centre lies up and left of the egg's, so the pale spot sits there
// and the rest fades to gold. As in the other emblems, c scales every alpha.
void draw_egg(Canvas& canvas, float x, float y, float c) {
  Path egg;
  egg.ellipse(x, y, 10, 13);
  canvas.fill_path(egg, Paint::radial_gradient({x - 3, y - 4}, 1, 14, theme::kPale.alpha(c),
                                               theme::kGold.alpha(0.7f * c)));
  theme::disc(canvas, {x + 2, y + 2}, 3, theme::kDeep.alpha(0.8f * c));  // the fry inside
}

void draw_rayed_light(Canvas& canvas, float x, float y, float c, float t) {
  theme::glow_disc(canvas, {x, y}, 16, theme::kGold, 0.8f * c);
  theme::disc(canvas, {x, y}, 6, theme::kPale.alpha(c));
  // At 1.5 rad per second a full turn takes about 4.2 s, but the four rays look alike, so the
  // picture repeats after a quarter of that.
  const float turn = 1.5f * t;
  for (int k = 0; k < 4; ++k) {
    // Each ray runs from 9 to 15 units out, leaving a gap of 3 around the disc of radius 6.
    const Position from = along({x, y}, quarter_angle(turn, k), 9);
    const Position to = along({x, y}, quarter_angle(turn, k), 15);
    theme::line(canvas, from, to, 2, theme::kGold.alpha(c));
  }
}

void draw_three_lights(Canvas& canvas, float x, float y, float c) {
  // The lower two discs reach furthest, 9.4 + 4.5 = 13.9 from the centre, within the emblem's 16;
  // their glows go past it.
  const Position lights[] = {{x - 8, y + 5}, {x + 8, y + 5}, {x, y - 7}};
  for (const Position p : lights) {
    theme::glow_disc(canvas, p, 10, theme::kGold, 0.6f * c);
    theme::disc(canvas, p, 4.5f, theme::kPale.alpha(c));
  }
}

// Eight points: sixteen vertices alternating between radius 16 and 6, the
// first at angle 0.4 t on the outer radius.
void draw_star(Canvas& canvas, float x, float y, float c, float t) {
  Path star;
  for (int k = 0; k < 16; ++k) {
    const float angle = 0.4f * t + static_cast<float>(k) * (2 * std::numbers::pi_v<float> / 16);
    const float r = k % 2 == 0 ? 16.0f : 6.0f;
    const Position p = along({x, y}, angle, r);
    // The first vertex has to open the subpath; close() then joins the sixteenth back to it.
    if (k == 0) {
      star.move_to(p.x, p.y);
    } else {
      star.line_to(p.x, p.y);
    }
  }
  star.close();
  canvas.fill_path(star, Paint::color(theme::kPale.alpha(c)));
}

void draw_flask(Canvas& canvas, float x, float y, float c, Glow colour) {
  Path flask;
  flask.move_to(x - 4, y - 14);
  flask.line_to(x + 4, y - 14);
  flask.line_to(x + 4, y - 6);
  // The two curves mirror each other about x and meet at the base. Their controls stand 13 out,
  // but the body bulges only to about 10.3.
  flask.bezier_to(x + 13, y - 2, x + 13, y + 14, x, y + 14);
  flask.bezier_to(x - 13, y + 14, x - 13, y - 2, x - 4, y - 6);
  flask.close();
  // Only this fill takes the elixir's colour. The rim and the glint stay pale and are drawn after
  // it, so they lie on top.
  canvas.fill_path(flask, Paint::color(colour.alpha(0.85f * c)));
  canvas.stroke_path(flask, Paint::color(theme::kPale.alpha(0.8f * c)), theme::stroke(1.4f));
  theme::disc(canvas, {x - 3, y + 4}, 2.5f, theme::kPale.alpha(0.8f * c));  // a glint
}

void draw_pearl(Canvas& canvas, float x, float y, float c) {
  theme::glow_disc(canvas, {x, y}, 18, theme::kPale, 0.7f * c);
  theme::disc(canvas, {x, y}, 9, theme::kPale.mix(kPearlTint, 0.4f).alpha(c));
  theme::disc(canvas, {x - 3, y - 3}, 3, theme::kPale.alpha(c));  // the highlight
}

}  // namespace

Glow elixir_colour(game::Adaptation adaptation) noexcept {
  switch (adaptation) {
    case game::Adaptation::Armor:
      return {170, 190, 215};
    case game::Adaptation::Fins:
      return {90, 240, 220};
    case game::Adaptation::Spines:
      return {200, 140, 255};
    case game::Adaptation::Glow:
      return {255, 236, 140};
    case game::Adaptation::Jaw:
      return {255, 110, 80};
  }
  // Reached only by a value outside the five cases, since the switch has no default.
  return theme::kPale;
}

Glow item_colour(ShopItem item) noexcept {
  // Elixirs are settled first: the switch below does not name them, so one that got there would
  // turn gold.
  if (const auto a = game::dive::elixir_adaptation(item)) return elixir_colour(*a);
  switch (item) {
    case ShopItem::BrighterFlare:
      return kFlareWhite;
    case ShopItem::PearlPiece:
      return theme::kPale;
    default:
      return theme::kGold;
  }
}

void draw_item_glyph(Canvas& canvas, ShopItem item, Position centre, float alpha, float time) {
  const float x = centre.x;
  const float y = centre.y;
  // Never below 0.35 of full strength, so an unoffered item stays readable.
  const float c = 0.35f + 0.65f * alpha;
  // The elixirs share one flask and differ by colour alone. A lantern that is not offered passes
  // alpha 0.15, which gives c = 0.35 + 0.0975 = 0.4475.
  if (const auto a = game::dive::elixir_adaptation(item)) {
    draw_flask(canvas, x, y, c, elixir_colour(*a));
    return;
  }
  switch (item) {
    case ShopItem::FishEgg:
      draw_egg(canvas, x, y, c);
      return;
    case ShopItem::RicherLight:
      draw_rayed_light(canvas, x, y, c, time);
      return;
    case ShopItem::MoreLight:
      draw_three_lights(canvas, x, y, c);
      return;
    case ShopItem::BrighterFlare:
      draw_star(canvas, x, y, c, time);
      return;
    case ShopItem::PearlPiece:
      draw_pearl(canvas, x, y, c);
      return;
    default:
      // An item without a case draws nothing.
      return;
  }
}

}  // namespace ui::hud
