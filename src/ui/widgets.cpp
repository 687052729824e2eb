/*
 * Works out the shape, motion and hit areas of two animated widgets, a jelly and a kelp stalk, and
 * draws them. Everything follows from the arguments: time is passed in and no state is kept, so
 * drawing and hit testing agree when they get the same values. The jelly's drawing takes its
 * measures from one computed look; the kelp's puts stalk, lit part, leaves and tip on one swaying
 * curve. Parts are painted back to front, so the order of the canvas calls matters.
 */
#include "ui/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/number.hpp"

namespace ui::widgets {

using vellumine::Paint;
using vellumine::Path;

// The centre drifts at most 6 units sideways and 9 up or down. The two rates differ, so the path
// does not simply swing along a line, and the phase sets jellies apart.
Position bobbing_centre(Position centre, float time, float phase) noexcept {
  return {centre.x + 6 * std::sin(0.31f * time + phase),
          centre.y + 9 * std::sin(1.7f * phase + 0.53f * time)};
}

// Scales the offset so that the ellipse becomes a unit circle: with radius 100 the half axes are
// 125 and 100, and a point exactly on the edge is outside. The plain radius is used, so the hover
// growth does not enlarge the hit area.
bool in_bell(Position centre, float radius, float time, float phase, Position point) noexcept {
  const Position bell = bobbing_centre(centre, time, phase);
  const float dx = (point.x - bell.x) / (1.25f * radius);
  const float dy = (point.y - bell.y) / radius;
  return dx * dx + dy * dy < 1;
}

// Halo and label are sized from the grown radius: radius 100 at hover 1 gives r = 108, a halo of
// 2.8 x 108 = 302.4 and a label of 38.88, held to 30. Without a glow the colour stays dim and
// hover does not tint it.
JellyLook jelly_look(Position centre, float radius, const std::optional<Glow>& glow, float hover,
                     float time, float phase) noexcept {
  JellyLook look;
  look.bell = bobbing_centre(centre, time, phase);
  look.r = radius * (1 + 0.08f * hover);
  look.pulse = 0.5f + 0.5f * std::sin(2 * std::numbers::pi_v<float> * 0.45f * (time + phase));
  if (glow) {
    look.strength = 1;
    look.colour = glow->mix(theme::kGold, 0.5f * hover);
  } else {
    look.strength = 0.35f;
    look.colour = theme::kDim;
  }
  look.halo_radius = (2.2f + 0.6f * hover) * look.r;
  look.halo_alpha = (0.1f + 0.16f * hover) * look.strength;
  look.label_size = base::clamp(0.36f * look.r, 15.0f, 30.0f);
  return look;
}

// The sway is multiplied by f, so the foot stays fixed and the tip moves by up to 10. Height is
// linear in f, which kelp_value relies on to turn a y back into a value.
Position kelp_point(Position base, float length, float f, float time) noexcept {
  return {base.x + 10 * f * std::sin(3 * f + 0.9f * time + 0.01f * base.x), base.y - f * length};
}

// An upright box that ignores the sway; its 45 units each side leave room for the 10 the tip can
// move.
bool on_kelp(Position base, float length, Position point) noexcept {
  return std::fabs(point.x - base.x) < 45 && base.y - length - 30 < point.y &&
         point.y < base.y + 20;
}

// With base y 300 and length 200, y 250 gives 0.25. The length divides, so it must not be 0.
float kelp_value(Position base, float length, float y) noexcept {
  return base::clamp((base.y - y) / length, 0.0f, 1.0f);
}

// Rounds to the nearest sixteenth: 0.5 gives 8, 0.03 gives 0 and 0.04 gives 1. Values up to 1 give
// at most 16.
int lit_segments(float value) noexcept {
  return std::max(0, base::saturating_cast<int>(std::round(16 * value)));
}

// One leaf on every second lit segment, on alternating sides: 5 lit gives segment 2 with side -1
// and segment 4 with side 1.
std::vector<Leaf> kelp_leaves(int lit) {
  std::vector<Leaf> leaves;
  for (int e = 2; e <= lit; e += 2) leaves.push_back({e, e % 4 == 0 ? 1 : -1});
  return leaves;
}

std::string kelp_percent(float value) {
  return std::to_string(base::saturating_cast<int>(std::round(100 * value))) + "%";
}

void draw_jelly_parts(Canvas& canvas, const view::Fonts& fonts, std::string_view label,
                      Position centre, float radius, const std::optional<Glow>& glow, float hover,
                      float time, float phase) {
  const JellyLook look = jelly_look(centre, radius, glow, hover, time, phase);
  const float bx = look.bell.x;
  const float by = look.bell.y;
  const float r = look.r;
  const float l = look.strength;
  const Glow m = look.colour;
  constexpr float pi = std::numbers::pi_v<float>;

  theme::glow_disc(canvas, look.bell, look.halo_radius, m, look.halo_alpha);

  // Seven tentacles from the rim, each swinging on its own.
  const float y0 = by + 0.3f * r;
  const float a = 1.6f * time;
  const Paint tentacle_paint = Paint::color(m.alpha(0.35f * l));
  for (int i = 0; i <= 6; ++i) {
    const float u = static_cast<float>(i) / 6;
    const float x0 = bx - 0.85f * r + 1.7f * r * u;
    const float len = r * (1 + 0.7f * std::fabs(std::sin(7.3f * u + phase)));
    const float angle = 4 * u + a + phase;
    Path tentacle;
    tentacle.move_to(x0, y0);
    tentacle.bezier_to(x0 + 10 * std::sin(angle), y0 + 0.35f * len, x0 - 12 * std::cos(angle),
                       y0 + 0.7f * len, x0 + 8 * std::sin(1.3f * angle), y0 + len);
    canvas.stroke_path(tentacle, tentacle_paint, theme::stroke(2.2f));
  }

  // The bell flattens and widens as it breathes.
  const float s = 1 - 0.06f * look.pulse;
  const float w = (2 - s) * 1.25f * r;
  Path bell;
  bell.move_to(bx - w, y0);
  bell.bezier_to(bx - w, by - 1.25f * s * r, bx + w, by - 1.25f * s * r, bx + w, y0);
  // The way back has its control points above the rim, so the underside arches up into the bell.
  bell.bezier_to(bx + 0.6f * w, y0 - 0.18f * s * r, bx - 0.6f * w, y0 - 0.18f * s * r, bx - w, y0);
  bell.close();
  canvas.fill_path(bell,
                   Paint::radial_gradient({bx, by - 0.3f * s * r}, 0.1f * r, 1.4f * r,
                                          m.alpha((0.42f + 0.2f * hover) * l), m.alpha(0.08f * l)));
  canvas.stroke_path(bell, Paint::color(m.mix(theme::kPale, 0.4f).alpha(0.75f * l)),
                     theme::stroke(2));

  Path highlight;
  // The arc's ends lie at 216 and 261 degrees, which with y down is the upper left of the bell.
  highlight.arc(bx, y0 + 0.1f * s * r, 0.72f * w, 1.2f * pi, 1.45f * pi, vellumine::Solidity::Hole);
  canvas.stroke_path(highlight, Paint::color(theme::kPale.alpha(0.35f * l)), theme::stroke(3));

  const theme::Text style{look.label_size, 1, theme::Align::Center, 1};
  theme::glowing_text(canvas, fonts, {bx, by - 0.15f * s * r}, label, style, m, l);
}

void draw_kelp_parts(Canvas& canvas, const view::Fonts& fonts, std::string_view label,
                     Position base, float length, float value, float hover, float time) {
  const auto at = [&](float f) { return kelp_point(base, length, f, time); };

  Path stalk;
  const Position foot = at(0);
  stalk.move_to(foot.x, foot.y);
  for (int i = 1; i <= 16; ++i) {
    const Position p = at(static_cast<float>(i) / 16);
    stalk.line_to(p.x, p.y);
  }
  canvas.stroke_path(stalk, Paint::color(theme::kDim.alpha(0.35f)), theme::stroke(4));

  const Glow lit_colour = theme::kGreen.mix(theme::kGold, 0.4f * hover);
  const int n = lit_segments(value);
  Path lit;
  lit.move_to(foot.x, foot.y);
  for (int j = 1; j <= n; ++j) {
    const Position p = at(static_cast<float>(j) / 16);
    lit.line_to(p.x, p.y);
  }
  canvas.stroke_path(lit, Paint::color(lit_colour.alpha(0.9f)), theme::stroke(7 + 2 * hover));

  const Paint leaf_paint = Paint::color(lit_colour.alpha(0.55f));
  for (const Leaf& leaf : kelp_leaves(n)) {
    const Position p = at(static_cast<float>(leaf.segment) / 16);
    const auto side = static_cast<float>(leaf.side);
    Path path;
    path.move_to(p.x, p.y);
    path.quad_to(p.x + 22 * side, p.y - 16, p.x + 30 * side, p.y - 2);
    path.quad_to(p.x + 14 * side, p.y + 2, p.x, p.y);
    canvas.fill_path(path, leaf_paint);
  }

  // Uses the value itself, not the rounded segment, so the tip moves smoothly: at 0.53 the lit
  // part ends at 8 / 16 while the tip stands at 0.53.
  const Position tip = at(value);
  theme::glow_disc(canvas, tip, 26, lit_colour, 0.5f);
  theme::disc(canvas, tip, 6, theme::kPale.alpha(0.95f));

  theme::glowing_text(canvas, fonts, {base.x, base.y + 36}, label, {20, 0, theme::Align::Center, 1},
                      theme::kBlue, 0.9f);
  theme::text(canvas, fonts, {base.x, base.y - length - 34}, kelp_percent(value),
              {18, 0, theme::Align::Center, 0}, theme::kPale.alpha(0.8f));
}

}  // namespace ui::widgets
