// The overlay's eight passes, in drawing order, for `Hud::render`, and the
// looks they compute before drawing (what each lantern, the jar, the depth
// marker, the warning, the panel and the pointer show).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "game/dive.hpp"
#include "ui/hud.hpp"

namespace ui::hud {

// What one shop lantern shows this frame.
struct LanternLook {
  Position anchor;     // where its string hangs from
  Position centre;     // swayed, lowered by hover and purchase, shaken by refusal
  float alpha = 0;     // 0.15 unoffered, 0.3 maxed, 0.35 too dear, 0.85..1 affordable
  theme::Glow colour;  // the item's colour, tinted toward red by a refusal
  bool affordable = false;
  std::optional<float> halo;  // the halo's radius, when it has one
  float halo_alpha = 0;
  std::string label;  // "?", "MAX" or the price
};
// A refused lantern shakes only while the dive's clock runs.
[[nodiscard]] LanternLook lantern_look(const Hud& hud, const game::Dive& dive, std::size_t index,
                                       float t, DiveClock clock = DiveClock::Running);

// The jar's fill, 0.04..1, of the shown light over the depth's capacity.
[[nodiscard]] float jar_fill(const Hud& hud, const game::Dive& dive) noexcept;

// The depth marker's place in levels, gliding to the next one over a
// descent, at most 16.
[[nodiscard]] float depth_marker(const game::Dive& dive) noexcept;

// Where the attack warning stands and how far it has run.
struct WarningLook {
  Position centre;
  float progress = 0;  // 0 at the start, 1 at the end
  float beat = 0;      // 0..1, quickening
};
[[nodiscard]] std::optional<WarningLook> warning_look(const game::Dive& dive, float t);

// The x of the item panel's centre, kept on screen; none off the lanterns.
[[nodiscard]] std::optional<float> panel_x(const game::Dive& dive, Position pointer);

// The pointer's look, by precedence.
enum class PointerLook : std::uint8_t { Elixir, Hungerer, Crosshair, Feeding, FeedingDim };
[[nodiscard]] PointerLook pointer_look(const game::Dive& dive, Position pointer);

namespace passes {

void lanterns(const Hud& hud, Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive,
              float t, DiveClock clock = DiveClock::Running);
void jar(const Hud& hud, Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive, float t);
void pearl_gauge(const Hud& hud, Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive,
                 float t);
void depth_gauge(Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive, float t);
// The tremor's flicker runs with the dive's clock; held, the veil keeps the
// flicker's mean strength.
void dread(Canvas& canvas, const game::Dive& dive, float t, DiveClock clock = DiveClock::Running);
void warning(Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive, float t);
void item_panel(Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive, Position pointer);
void pointer(Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive, Position pointer,
             float t);

}  // namespace passes
}  // namespace ui::hud
