// The in-dive overlay's last four passes: the dread veil, the attack
// warning, the hovered lantern's panel and the pointer's four looks.
#include <algorithm>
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
// Above this line a click feeds nothing: the pointer dims there.
constexpr float kWaterLine = -250;
// The light one pellet costs.
constexpr std::uint32_t kPelletLight = 5;
// The warning's height, in the lower water where the attack rises: its
// texts (y 132 to 264 with the full tremor) stay below the toasts, whose
// first three rows reach y 127 at the lowest, and far from the item panel
// (y -216 to -124), which is drawn over it.
constexpr float kWarningY = 205;

}  // namespace

// Rounds up, so 2.1 seconds read "3" and "0" appears only once no time is left. The saturating
// cast matters for a time below zero, since a plain cast of a negative whole float to an unsigned
// type is undefined.
std::string countdown_text(float seconds_left) {
  return std::to_string(base::saturating_cast<std::uint32_t>(std::ceil(seconds_left)));
}

std::optional<WarningLook> warning_look(const Dive& dive, float t) {
  if (!dive.attack_warning) return std::nullopt;
  // Runs from 0 with the full warning time left to 1 when none is left; the sizes and strengths
  // drawn in passes::warning grow with it.
  const float p = 1 - *dive.attack_warning / game::dive::kWarningSeconds;
  const float tr = dive.tremor();
  WarningLook look;
  look.progress = p;
  // Swings between 0 and 1, and the factor on t rises from 1.5 to 3.5 turns as the attack nears.
  // At p = 0 and t = 1/6 the sine is at its peak and the beat is 1.
  look.beat = 0.5f + 0.5f * std::sin(kTwoPi * t * (1.5f + 2 * p));
  // Follows the attack only halfway: a centre at 400 is clamped to 300 and puts the warning at
  // 150. The two axes shake at different rates, so the motion is not a simple back and forth.
  look.centre = {
      0.5f * base::clamp(dive.attack_centre_x, -300.0f, 300.0f) + 9 * tr * std::sin(71 * t),
      kWarningY + 9 * tr * std::cos(53 * t)};
  return look;
}

// Empty when no lantern is under the pointer. Since lantern_at gives the item and not its place,
// the place is looked up in the shop's list. The first lantern's -465 becomes -450, which puts the
// left edge of the 360 wide panel at -630, inside the scene's -640.
std::optional<float> panel_x(const Dive& dive, Position pointer) {
  const std::optional<ShopItem> item = Hud::lantern_at(dive, pointer);
  if (!item) return std::nullopt;
  const std::span<const ShopItem> items = Dive::shop_items();
  const auto i =
      static_cast<std::size_t>(std::find(items.begin(), items.end(), *item) - items.begin());
  // Kept on screen: the end lanterns' panels do not sit centred on them.
  return base::clamp(lantern_x(i, items.size()), -450.0f, 360.0f);
}

// The order of the tests is the priority: a carried elixir wins over a shadow, and a shadow wins
// over feeding, even above the water line or without light.
PointerLook pointer_look(const Dive& dive, Position pointer) {
  if (dive.pending_elixir) return PointerLook::Elixir;
  if (const auto shadow = dive.tank.shadow_at({pointer.x, pointer.y})) {
    return dive.tank.shadows[*shadow].kind == game::ShadowKind::Hungerer ? PointerLook::Hungerer
                                                                         : PointerLook::Crosshair;
  }
  // Both limits are exact: 5 light at y -249 is bright, while 4 light or y -250 is dim.
  const bool dim = dive.light < kPelletLight || pointer.y <= kWaterLine;
  return dim ? PointerLook::FeedingDim : PointerLook::Feeding;
}

namespace passes {

void dread(Canvas& canvas, const Dive& dive, float t, DiveClock clock) {
  const float r = dive.dread();
  // Written as a negated comparison, so a NaN also draws nothing.
  if (!(r > 0.01f)) return;
  // While the clock is not running the flicker rests at its middle value, so the veil holds still
  // even if t goes on.
  const float flicker = clock == DiveClock::Running ? 0.5f + 0.5f * std::sin(40 * t) : 0.5f;
  // With a tremor of 1 the veil swings between 0.65 and 1 of its strength, and rests at 0.825 when
  // the flicker is held.
  const float pulse = 1 - 0.35f * dive.tremor() * flicker;
  Path scene;
  scene.move_to(-640, -360);
  scene.line_to(-640, 360);
  scene.line_to(640, 360);
  scene.line_to(640, -360);
  scene.close();
  canvas.fill_path(
      scene, Paint::linear_gradient({0, -360}, {0, 360}, theme::kDeep.alpha(0.25f * r * pulse),
                                    theme::kDeep.alpha(0.6f * r * pulse)));
  // The red tint starts from nothing at the middle and leaves out the pulse, so it stays steady
  // while the dark veil flickers.
  canvas.fill_path(scene,
                   Paint::radial_gradient({0, 0}, 252, 832, theme::kDeep.alpha(0),
                                          theme::kRed.mix(theme::kDeep, 0.7f).alpha(0.45f * r)));
}

void warning(Canvas& canvas, const view::Fonts& fonts, const Dive& dive, float t) {
  const std::optional<WarningLook> look = warning_look(dive, t);
  if (!look) return;
  const float p = look->progress;
  const float x = look->centre.x;
  const float y = look->centre.y;
  // Drawn first, so that the three texts lie on top of the dark disc.
  theme::glow_disc(canvas, look->centre, 260 + 80 * p, theme::kDeep, 0.55f + 0.3f * p);
  theme::glowing_text(canvas, fonts, look->centre, "SHADOWS RISING",
                      {32 + 10 * p, 6 + 4 * p, Align::Center, 1}, theme::kRed,
                      0.6f + 0.4f * look->beat);
  theme::text(canvas, fonts, {x, y + 38 + 4 * p}, "click the dark to burn it",
              {15, 0, Align::Center, 0}, theme::kPale.alpha(0.75f));
  // Reading attack_warning is valid here because warning_look returned a look, which it does only
  // while a warning is set. The offset grows from 44 to 50 along with the text sizes, and the beat
  // moves the glow between 0.4 and 1.
  theme::glowing_text(canvas, fonts, {x, y - 44 - 6 * p}, countdown_text(*dive.attack_warning),
                      {22 + 8 * p, 0, Align::Center, 1}, theme::kRed, 0.4f + 0.6f * look->beat);
}

void item_panel(Canvas& canvas, const view::Fonts& fonts, const Dive& dive, Position pointer) {
  const std::optional<float> at = panel_x(dive, pointer);
  if (!at) return;
  // Holds a value whenever panel_x does, as that asks lantern_at with the same dive and pointer.
  const ShopItem item = *Hud::lantern_at(dive, pointer);
  const float x = *at;
  Path panel;
  // Centred on x with 180 to each side; the description wraps at 300, which leaves 30 free at
  // either edge.
  panel.rounded_rect(x - 180, -216, 360, 92, 18);
  canvas.fill_path(panel, Paint::color(theme::kDeep.alpha(0.82f)));
  canvas.stroke_path(panel, Paint::color(theme::kGold.alpha(0.35f)), theme::stroke(1.5f));
  theme::glowing_text(canvas, fonts, {x, -190}, item_name(item), {22, 0, Align::Center, 1},
                      theme::kGold, 1);
  (void)theme::wrapped_text(canvas, fonts, {x, -162}, 300, item_description(dive, item),
                            {16, 0, Align::Center, 0}, theme::kPale.alpha(0.85f));
}

void pointer(Canvas& canvas, const view::Fonts& fonts, const Dive& dive, Position pointer,
             float t) {
  const Position below{pointer.x, pointer.y + 30};
  const theme::Text caption{14, 0, Align::Center, 0};
  const PointerLook look = pointer_look(dive, pointer);
  // Each look returns from its own case and there is no default, so a new look draws nothing until
  // it gets a case here.
  switch (look) {
    case PointerLook::Elixir: {
      // Carrying an elixir: whatever lies below, a click gives it to a fish.
      const Glow colour = elixir_colour(*dive.pending_elixir);
      // Only strengthens the glow from 0.3 to 0.6; the glyph and caption are the same with or
      // without a fish below.
      const bool over_fish = dive.tank.fish_at({pointer.x, pointer.y}).has_value();
      theme::glow_disc(canvas, pointer, 40, colour, over_fish ? 0.6f : 0.3f);
      draw_item_glyph(canvas, game::dive::elixir(*dive.pending_elixir), pointer, 1, t);
      theme::text(canvas, fonts, below, "touch a fish", caption, colour.alpha(0.85f));
      return;
    }
    case PointerLook::Hungerer:
      // A Hungerer does not flare: it is fed.
      theme::ring(canvas, pointer, 16, 2, theme::kDim.alpha(0.9f));
      theme::text(canvas, fonts, below, "feed it", caption, theme::kPale.alpha(0.8f));
      return;
    case PointerLook::Crosshair: {
      const float a = 4 * t;
      // Four strokes from 10 to 20 off the pointer, leaving the spot itself open. k must stay
      // within 0 to 3, the entries of the table in quarter_angle. The cross turns by 4 radians per
      // unit of t.
      for (int k = 0; k < 4; ++k) {
        theme::line(canvas, along(pointer, quarter_angle(a, k), 10),
                    along(pointer, quarter_angle(a, k), 20), 2.5f, kFlareWhite.alpha(0.95f));
      }
      theme::glow_disc(canvas, pointer, 30, kFlareWhite, 0.4f);
      return;
    }
    case PointerLook::Feeding:
    case PointerLook::FeedingDim: {
      // Dim and bright feeding share the drawing and differ in this colour alone.
      const Glow colour = look == PointerLook::FeedingDim ? theme::kDim : theme::kGold;
      theme::glow_disc(canvas, pointer, 48, colour, 0.16f);
      theme::disc(canvas, pointer, 4, colour.mix(theme::kPale, 0.5f).alpha(0.95f));
      return;
    }
  }
}

}  // namespace passes
}  // namespace ui::hud
