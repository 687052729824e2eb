// The in-dive overlay's first four passes: the shop lanterns, the light jar,
// the pearl gauge and the depth gauge; and the texts of the depth gauge.
// The threat, panel and pointer passes are in hud_threat.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <string>

#include "base/number.hpp"
#include "ui/hud.hpp"
#include "ui/hud_passes.hpp"
#include "ui/hud_shapes.hpp"

namespace ui::hud {

using game::Dive;
using theme::Align;
using theme::Glow;
using vellumine::Paint;
using vellumine::Path;

namespace {

constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
// The jar's outline, light, bubbles and lid are all placed from this centre. The amount's right
// end at x 492 and its width limit are absolute, so moving the jar means moving those too.
constexpr float kJarX = 562;
constexpr float kJarY = -298;
// The widest the jar's amount may be, from its right end at x 492 to a gap
// after the last lantern.
constexpr float kJarAmountWidth = 136;

// Indexed by depth / 3, which stays within 0..4 because level_line handles the trench, from depth
// 15, before it looks here.
constexpr std::array<const char*, 5> kNumerals = {"I", "II", "III", "IV", "V"};

// Truncation goes toward zero, so a negative v would give a negative fraction; for v >= 0 the
// result is in [0, 1), as 2.75 gives 0.75.
float frac(float v) noexcept { return v - std::trunc(v); }

// The lantern's strength: unoffered, maxed, too dear, or a slow 2 s pulse
// shifted per lantern while affordable.
float lantern_alpha(bool available, bool priced, bool affordable, float t, float i) {
  // The order matters: an item that is not offered reads 0.15 whether or not it has a price. The
  // label in lantern_look is chosen in the same order.
  if (!available) return 0.15f;
  if (!priced) return 0.3f;
  if (!affordable) return 0.35f;
  // The sine is mapped to 0..1 and then to 0.85..1. Lantern 0 has 0.925 at t = 0 and peaks at 1 at
  // t = 0.5; each further lantern runs 0.3 s ahead.
  return 0.85f + 0.15f * (0.5f + 0.5f * std::sin(kTwoPi * 0.5f * (t + 0.3f * i)));
}

// Runs from the left of the mouth down, across the flat bottom and up the right side; close()
// draws the mouth. The caller passes the bottom in, so the outline and the light's surface are
// measured from the same line.
Path jar_path(float w, float h, float bottom) {
  const float x = kJarX;
  const float y = kJarY;
  Path jar;
  jar.move_to(x - 0.45f * w, y - 0.55f * h);
  jar.bezier_to(x - 0.65f * w, y - 0.4f * h, x - 0.75f * w, y + 0.5f * h, x - 0.4f * w, bottom);
  jar.line_to(x + 0.4f * w, bottom);
  jar.bezier_to(x + 0.75f * w, y + 0.5f * h, x + 0.65f * w, y - 0.4f * h, x + 0.45f * w,
                y - 0.55f * h);
  jar.close();
  return jar;
}

}  // namespace

float jar_capacity(std::uint32_t depth) noexcept {
  // The floor of 400 also keeps jar_fill from dividing by zero.
  return std::fmax(1.5f * static_cast<float>(game::dive::pearl_formula(depth)), 400.0f);
}

std::string_view band_label(std::uint32_t depth) noexcept {
  return game::Band::of_depth(depth).name();
}

std::string level_line(std::uint32_t depth) {
  // Widened to 64 bits before the + 1, so the largest depth reads 4294967296 instead of wrapping
  // to 0.
  if (depth >= game::dive::kTrenchDepth) return "depth " + std::to_string(std::uint64_t{depth} + 1);
  // Depth 4 gives 4 / 3 = 1, the numeral II, and 4 % 3 + 1 = 2, hence "II · 2/3".
  return std::string(kNumerals[depth / 3]) + " \u00b7 " + std::to_string(depth % 3 + 1) + "/3";
}

std::string clock_text(std::uint32_t seconds) {
  const std::uint32_t s = seconds % 60;
  // Minutes are not carried into hours: 3600 seconds read "60:00".
  return std::to_string(seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

LanternLook lantern_look(const Hud& hud, const Dive& dive, std::size_t index, float t,
                         DiveClock clock) {
  const std::span<const ShopItem> items = Dive::shop_items();
  // The index must be below the shop's size: this access is unchecked, unlike the Hud's readers,
  // which give 0 past a list's end.
  const ShopItem item = items[index];
  const float fi = static_cast<float>(index);
  const float h = hud.hover_at(index);
  const float b = hud.bought_at(index);
  const float d = hud.denied_at(index);
  const std::optional<std::uint32_t> price = dive.price(item);
  const bool available = dive.is_available(item);
  // The price is tested before it is read, as a maxed item has none. Light equal to the price is
  // enough.
  const bool affordable = available && price && *price <= dive.light;

  LanternLook look;
  // An affordable lantern swings nearly three times as wide: about 4.5 units to a side at the
  // resting length of 64, against 1.6. The 0.9 per index keeps neighbours out of step.
  const float sway = std::sin(0.9f * fi + 1.1f * t) * (affordable ? 0.07f : 0.025f);
  // The string is 74 long when hovered, 70 just after a purchase and 80 with both.
  const float len = 64 + 10 * h + 6 * b;
  look.anchor = {lantern_x(index, items.size()), kAnchorY};
  // Held drops only this movement; the refusal's red tint below does not depend on the clock.
  const float shake = clock == DiveClock::Running ? 6 * d * std::sin(60 * t) : 0.0f;
  // The centre swings on an arc about the anchor, and the shake is added to x alone. For lantern 0
  // refused at t = π/120, sin(60 t) is 1, so x = -465 + 0.05 + 6 = -458.95.
  look.centre = {look.anchor.x + len * std::sin(sway) + shake, kAnchorY + len * std::cos(sway)};
  look.alpha = lantern_alpha(available, price.has_value(), affordable, t, fi);
  look.colour = item_colour(item).mix(theme::kRed, 0.7f * d);
  look.affordable = affordable;
  // A purchase may leave too little light for the next one, so the flash alone also earns a halo:
  // with b = 1 and no hover its radius is 30 x 3.5 = 105 and its alpha 0.58.
  if (b > 0 || affordable) {
    look.halo = 30 * (2 + 0.6f * h + 1.5f * b);
    look.halo_alpha = 0.18f + 0.12f * h + 0.4f * b;
  }
  look.label = !available ? "?" : !price ? "MAX" : theme::format_light(*price);
  return look;
}

float jar_fill(const Hud& hud, const Dive& dive) noexcept {
  // At the surface the capacity is 1500, so 750 shown fills half. An empty jar still shows 0.04,
  // and light beyond the capacity stops at the mouth.
  return std::fmin(std::fmax(hud.shown_light / jar_capacity(dive.depth), 0.04f), 1.0f);
}

float depth_marker(const Dive& dive) noexcept {
  const float e = dive.phase == game::DivePhase::Descending
                      ? dive.descent_time / game::dive::kDescentSeconds
                      : 0.0f;
  // A quarter of the way through a descent from depth 3 the easing gives 0.15625, so the marker
  // stands at 3.15625. The cap of 16 is the lower end of the gauge's line.
  return std::fmin(static_cast<float>(dive.depth) + theme::ease(e), 16.0f);
}

namespace passes {

void lanterns(const Hud& hud, Canvas& canvas, const view::Fonts& fonts, const Dive& dive, float t,
              DiveClock clock) {
  const std::span<const ShopItem> items = Dive::shop_items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ShopItem item = items[i];
    const LanternLook look = lantern_look(hud, dive, i, t, clock);
    const float cx = look.centre.x;
    const float cy = look.centre.y;
    // The string ends 30 above the centre, under the cap, which covers 34 to 27 above it and is
    // drawn later.
    theme::line(canvas, look.anchor, {cx, cy - 30}, 1.5f, theme::kDim.alpha(0.6f));
    // Drawn before the cap and the glass so that it glows behind them.
    if (look.halo) theme::glow_disc(canvas, look.centre, *look.halo, look.colour, look.halo_alpha);
    Path cap;
    cap.rounded_rect(cx - 13.5f, cy - 34, 27, 7, 3);
    canvas.fill_path(cap, Paint::color(theme::kDim.alpha(0.8f)));
    Path glass;
    glass.ellipse(cx, cy + 2, 24.6f, 28.5f);
    canvas.fill_path(glass,
                     Paint::radial_gradient({cx, cy}, 2, 30, look.colour.alpha(0.55f * look.alpha),
                                            theme::kDeep.alpha(0.55f)));
    canvas.stroke_path(glass, Paint::color(look.colour.alpha(0.35f + 0.5f * look.alpha)),
                       theme::stroke(1.8f));
    draw_item_glyph(canvas, item, {cx, cy + 2}, look.alpha, t);
    const auto label_colour = look.affordable ? theme::kGold.mix(theme::kPale, 0.4f).alpha(0.95f)
                                              : theme::kDim.mix(theme::kPale, 0.2f).alpha(0.8f);
    // Placed from the swayed centre, so the price swings and shakes with its lantern.
    theme::text(canvas, fonts, {cx, cy + 43}, look.label, {15, 0, Align::Center, 1}, label_colour);
  }
}

void jar(const Hud& hud, Canvas& canvas, const view::Fonts& fonts, const Dive& dive, float t) {
  const float fill = jar_fill(hud, dive);
  const float f = hud.jar_flash;
  const float w = 46 + 4 * f;
  const float h = 56 + 4 * f;
  const float bottom = kJarY + 0.55f * h;

  theme::glow_disc(canvas, {kJarX, kJarY}, 95, theme::kBlue, 0.12f + 0.15f * fill + 0.2f * f);
  const Path outline = jar_path(w, h, bottom);
  canvas.fill_path(outline, Paint::color(theme::kDeep.alpha(0.6f)));

  // The outline is 1.1 h tall, so a fill of 1 puts the surface at the mouth. Half full without a
  // flash, bottom is -267.2 and the surface -267.2 - 30.8 = -298.
  const float surface = bottom - 1.1f * h * fill;
  canvas.save();
  // The light is the jar's own outline cut off above the surface, so it follows the curved sides.
  // Without the save and restore, the cut would also apply to everything drawn afterwards.
  canvas.intersect_scissor(kJarX - w, surface, 2 * w, 1.2f * h);
  canvas.fill_path(outline,
                   Paint::linear_gradient({kJarX, surface}, {kJarX, bottom},
                                          theme::kPale.mix(theme::kBlue, 0.3f).alpha(0.95f),
                                          theme::kBlue.alpha(0.6f)));
  canvas.restore();

  // Bubbles rise from near the bottom to the surface in 2.5 s, fading.
  for (int k = 0; k < 5; ++k) {
    const float fk = static_cast<float>(k);
    // The phase q runs 0..1 and starts over. Alpha is 0 at q = 1, so the jump back down is not
    // seen; 0.51 per bubble sets neighbours about half a rise apart.
    const float q = frac(0.4f * t + 0.51f * fk);
    theme::disc(canvas,
                {kJarX + 0.3f * w * std::sin(5.27f * fk), kJarY + 0.5f * h - 1.05f * h * fill * q},
                2, theme::kPale.alpha(0.7f * (1 - q)));
  }
  canvas.stroke_path(outline, Paint::color(theme::kPale.alpha(0.55f)), theme::stroke(2));
  Path lid;
  lid.rounded_rect(kJarX - 0.5f * w, kJarY - 0.68f * h, w, 9, 3);
  canvas.fill_path(lid, Paint::color(theme::kDim.alpha(0.9f)));

  // The amount ends at x 492 and keeps clear of the Pearl lantern's glass
  // and price (x 347 at the most): an amount too wide for that is set smaller.
  const auto amount = base::saturating_cast<std::uint32_t>(std::round(hud.shown_light));
  const std::string amount_text = theme::format_light(amount);
  // The flash raises the wished size from 30 to 33, still subject to the width limit: the text
  // reaches left to 492 - 136 = 356 at most, 9 clear of the lantern.
  theme::glowing_text(
      canvas, fonts, {492, -304}, amount_text,
      theme::fitted(canvas, fonts, amount_text, {30 + 3 * f, 0, Align::Right, 1}, kJarAmountWidth),
      theme::kBlue, 1);
  theme::text(canvas, fonts, {492, -278}, "LIGHT", {12, 3, Align::Right, 0},
              theme::kBlue.alpha(0.9f));
}

void pearl_gauge(const Hud& hud, Canvas& canvas, const view::Fonts& fonts, const Dive& dive,
                 float t) {
  if (dive.depth >= game::dive::kTrenchDepth) {
    theme::glowing_text(canvas, fonts, {-556, -296}, "\u221e", {48, 0, Align::Center, 1},
                        theme::kRed, 0.8f);
    // In the trench the sign replaces the whole gauge: shell, sockets, lid and count.
    return;
  }
  Path shell;
  shell.move_to(-602, -296);
  // With both controls 36 below the rim, the curve sinks three quarters of that, to y -269, so the
  // middle rib at -271.2 ends just inside.
  shell.bezier_to(-602, -260, -522, -260, -522, -296);
  shell.close();
  canvas.fill_path(
      shell, Paint::linear_gradient({-562, -296}, {-562, -256}, Glow{240, 200, 220}.alpha(0.75f),
                                    Glow{120, 80, 120}.alpha(0.75f)));
  constexpr Position kRibEnds[] = {{-595.858f, -284.741f},
                                   {-581.855f, -274.855f},
                                   {-562, -271.2f},
                                   {-542.145f, -274.855f},
                                   {-528.142f, -284.741f}};
  for (const Position end : kRibEnds) {
    theme::line(canvas, {-562, -288}, end, 1.2f, Glow{255, 230, 240}.alpha(0.4f));
  }
  for (int k = 0; k < 3; ++k) {
    const float sx = -582 + 20 * static_cast<float>(k);
    theme::ring(canvas, {sx, -292}, 8, 1.2f, theme::kPale.alpha(0.35f));
    // Pearl k grows while the shown count goes from k to k + 1: at 1.4 the first is whole, the
    // second has radius 8 x 0.4 = 3.2 and the third is left out.
    const float v = base::clamp(hud.shown_pearls - static_cast<float>(k), 0.0f, 1.0f);
    if (v > 0) {
      theme::glow_disc(canvas, {sx, -292}, 22 * v, theme::kPale, 0.4f * v);
      Path pearl;
      pearl.arc(sx, -292, 8 * v, 0, kTwoPi, vellumine::Solidity::Hole);
      canvas.fill_path(pearl, Paint::radial_gradient({sx - 2, -295}, 1, 9, theme::kPale.alpha(1),
                                                     Glow{200, 210, 255}.alpha(0.9f)));
    }
  }
  // The lid hinges at the shell's right end and stands open, rocking near
  // 0.6 rad (with y down a positive angle lifts its free end, clear of the
  // sockets and the count; at 0.6 its top stays 6 units below the scene's
  // top edge), and nearly closes during a descent (near 0.18 rad, resting
  // on the last socket's ring).
  const float m = dive.phase == game::DivePhase::Descending ? 0.3f : 1.0f;
  canvas.save();
  // Moves the origin to the hinge first, so the rotation turns the lid about it. The lid's free
  // end at -80 would meet the shell's left end, x -602, at angle 0.
  canvas.translate(-522, -296);
  canvas.rotate(m * (0.6f - 0.04f * std::sin(-0.8f * t)));
  Path lid;
  lid.move_to(-80, 0);
  lid.bezier_to(-80, -38, 0, -38, 0, 0);
  lid.close();
  canvas.fill_path(lid,
                   Paint::linear_gradient({-40, -40}, {-40, 0}, Glow{250, 215, 230}.alpha(0.8f),
                                          Glow{150, 100, 140}.alpha(0.8f)));
  // Undone before the count is written, or the text would be turned with the lid.
  canvas.restore();
  // The count reads the dive's pieces, not the smoothed value, so it changes at once while the
  // pearl is still growing.
  theme::text(canvas, fonts, {-562, -248}, "PEARL " + std::to_string(dive.pearl_pieces) + "/3",
              {13, 2, Align::Center, 1}, theme::kPale.alpha(0.9f));
}

void depth_gauge(Canvas& canvas, const view::Fonts& fonts, const Dive& dive, float t) {
  const float pos = depth_marker(dive);
  theme::line(canvas, {618, -210}, {618, 300}, 1, theme::kDim.alpha(0.45f));
  // Sixteen rings stand for depths 0 to 15, the last at y 268.125. The line goes on to 300, the
  // place of 16, where the marker ends when the dive leaves depth 15 or is deeper.
  for (int k = 0; k < 16; ++k) {
    const float fk = static_cast<float>(k);
    // A ring lights up only once the gliding marker has reached it.
    const auto colour = fk <= pos ? theme::kBlue.alpha(0.8f) : theme::kDim.alpha(0.5f);
    // The larger rings mark the first of each three depths, where the numeral changes.
    theme::ring(canvas, {618, -210 + 31.875f * fk}, k % 3 == 0 ? 4.0f : 2.5f, 1.2f, colour);
  }
  const Position marker{618, -210 + 31.875f * pos};
  theme::glow_disc(canvas, marker, 22, theme::kBlue,
                   0.35f + 0.2f * (0.5f + 0.5f * std::sin(kTwoPi * 0.7f * t)));
  theme::disc(canvas, marker, 5, theme::kPale.alpha(1));

  // The texts use the dive's own depth, so during a descent they keep naming the level being left
  // while the marker moves on.
  const Glow band = theme::band_glow(game::Band::of_depth(dive.depth).value);
  theme::text(canvas, fonts, {604, -222}, band_label(dive.depth), {15, 1.5f, Align::Right, 1},
              band.mix(theme::kPale, 0.3f).alpha(0.95f));
  theme::text(canvas, fonts, {604, -202}, level_line(dive.depth), {13, 0, Align::Right, 0},
              theme::kPale.alpha(0.85f));
  theme::text(canvas, fonts, {604, -184}, clock_text(dive.seconds_below), {13, 0, Align::Right, 0},
              theme::kPale.alpha(0.7f));
}

}  // namespace passes

void Hud::render(Canvas& canvas, const view::Fonts& fonts, const Dive& dive, float pointer_x,
                 float pointer_y, float time, DiveClock clock) const {
  // Only the lanterns and the veil are told of the clock. The other passes follow the time passed
  // in, so bubbles, pulses and the lid move on under the pause if it advances.
  const bool running = clock == DiveClock::Running;
  passes::lanterns(*this, canvas, fonts, dive, time, clock);
  passes::jar(*this, canvas, fonts, dive, time);
  passes::pearl_gauge(*this, canvas, fonts, dive, time);
  passes::depth_gauge(canvas, fonts, dive, time);
  // The veil covers the lanterns and gauges drawn so far; the warning, the panel and the pointer
  // come later and stay above it.
  passes::dread(canvas, dive, time, clock);
  if (running) passes::warning(canvas, fonts, dive, time);
  if (running) passes::item_panel(canvas, fonts, dive, {pointer_x, pointer_y});
  passes::pointer(canvas, fonts, dive, {pointer_x, pointer_y}, time);
}

}  // namespace ui::hud
