// The in-dive overlay's animation record `Hud` (owned by the App, reused for
// every dive), the shop row's hit test, and the texts naming and describing
// a shop item.
//
//   hud.update(dive, pointer, dt);                 // every Playing step
//   if (auto item = Hud::lantern_at(dive, pointer)) ...
//
//   hud.render(canvas, fonts, dive, pointer.x, pointer.y, app_time);  // every frame
//   hud.render(canvas, fonts, dive, pointer.x, pointer.y, app_time, DiveClock::Held);  // paused
//
// The Hud knows nothing the dive does not: it only smooths what the overlay
// shows. Per-lantern lists are read through the bounds-checked readers; an
// index past a list's end reads 0, and before the first update they are
// empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/dive.hpp"
#include "ui/theme.hpp"
#include "vellumine/geometry.hpp"

namespace ui::hud {

using game::ShopItem;
using vellumine::Canvas;
using vellumine::Position;

// The shop row: n lanterns hang from anchors on y = -360 at x = 775 i /
// (n - 1) - 465 (x = -465 for one) and rest 64 lower, centres on y = -296.
inline constexpr float kAnchorY = -360;
inline constexpr float kRestY = -296;
[[nodiscard]] float lantern_x(std::size_t index, std::size_t count) noexcept;
// The first of `count` lanterns whose resting box (|dx| < 38, |dy| < 44)
// holds the point; where boxes overlap the lower index wins.
[[nodiscard]] std::optional<std::size_t> lantern_index(std::size_t count, Position point) noexcept;

// Whether the dive under the overlay runs (Playing) or stands still under
// the pause. Held, the overlay leaves out what belongs to the running dive's
// moment: the attack warning with its countdown and the hovered lantern's
// panel are not drawn (both would be written across the pause's texts), and
// a refused lantern's shake and the dread veil's tremor flicker stand
// still, as the tank's shake does. All of it shows again, as it was, once
// the dive runs.
enum class DiveClock : std::uint8_t { Running, Held };

struct Hud {
  std::vector<float> hover;   // per lantern, 0..1: how much the pointer rests on it
  std::vector<float> bought;  // per lantern, 0..1: flash after a purchase, decays to 0
  std::vector<float> denied;  // per lantern, 0..1: shake after a refusal, decays to 0
  float shown_light = 0;      // the light written in the jar; follows the dive's light
  float jar_flash = 0;        // 0..1, copied in by the App from the effects' jar flash
  float shown_pearls = 0;     // pearl pieces shown, fractional while moving

  // One step: sizes the lists to the shop, eases each hover toward the
  // lantern under the pointer (factor 1 - e^(-14 dt)), decays the flashes (2
  // and 2.5 per second, never below 0), moves the shown light toward the
  // dive's (snapping once within 1) and the shown pearls toward its pieces.
  void update(const game::Dive& dive, Position pointer, float dt);

  // The item of the first lantern whose resting box (38 across, 44 up or
  // down, strict) holds the point; none off the row or for an empty shop.
  [[nodiscard]] static std::optional<ShopItem> lantern_at(const game::Dive& dive, Position point);

  // Sets the bought flash (the denied shake) of the item's lantern to 1;
  // nothing for an item not in the shop or a list not yet that long.
  void on_bought(ShopItem item);
  void on_denied(ShopItem item);

  // Draws the overlay over the tank in eight passes, later over earlier: the
  // shop lanterns, the light jar, the pearl gauge (a red "∞" from depth
  // 15), the depth gauge, the dread veil, the attack warning, the panel of
  // the hovered lantern and the pointer; with the dive's clock held, without
  // the warning and the panel (see DiveClock). Reads the Hud and the dive
  // and changes neither; the canvas state comes back as it was.
  void render(vellumine::Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive,
              float pointer_x, float pointer_y, float time,
              DiveClock clock = DiveClock::Running) const;

  // The per-lantern values, 0 past a list's end.
  [[nodiscard]] float hover_at(std::size_t lantern) const noexcept;
  [[nodiscard]] float bought_at(std::size_t lantern) const noexcept;
  [[nodiscard]] float denied_at(std::size_t lantern) const noexcept;
};

// "Fish Egg", "Richer Light", "More Light", "Brighter Flare", "Elixir of "
// with the adaptation's name, "Pearl Piece".
[[nodiscard]] std::string item_name(ShopItem item);

// The item panel's sentence for the dive's state: shop levels, the form an
// elixir turns a fish into (and whether it was reached in this dive), and
// whether a pearl piece has a bottom to reach.
[[nodiscard]] std::string item_description(const game::Dive& dive, ShopItem item);

// The flask colour of an elixir's adaptation, shared by its lantern and the
// pointer that carries it.
[[nodiscard]] theme::Glow elixir_colour(game::Adaptation adaptation) noexcept;

// The colour a lantern's glass and halo take for its item: gold for the
// fish egg and both lights, flare white for the flare, pale for the pearl,
// the flask colour for an elixir.
[[nodiscard]] theme::Glow item_colour(ShopItem item) noexcept;

// The item's emblem, within 16 units of the centre (its glows a little
// further), at strength 0.35 + 0.65 alpha; only the Richer Light rays and the
// Brighter Flare star turn with the time.
void draw_item_glyph(vellumine::Canvas& canvas, ShopItem item, Position centre, float alpha,
                     float time);

// The light that fills the jar at a depth: 1.5 x the pearl piece formula,
// at least 400.
[[nodiscard]] float jar_capacity(std::uint32_t depth) noexcept;

// The depth gauge's band name ("The Endless Trench" from depth 15), its
// level line ("II · 2/3" through depth 14, then "depth 16" at depth 15)
// and the dive clock ("m:ss").
[[nodiscard]] std::string_view band_label(std::uint32_t depth) noexcept;
[[nodiscard]] std::string level_line(std::uint32_t depth);
[[nodiscard]] std::string clock_text(std::uint32_t seconds);

// The warning's countdown: the seconds left rounded up, saturating to u32.
[[nodiscard]] std::string countdown_text(float seconds_left);

}  // namespace ui::hud
