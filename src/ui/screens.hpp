// The interface layer of every frame: the current screen's veil, content and
// jellies, the HUD while a dive runs, the toasts and the pointer mark. Drawn
// last, in scene coordinates (the view transform already applied), from the
// App's state as it is at that moment; nothing is kept between frames.
//
// The screens read the App through `AppView`, a set of references the App
// fills once per frame (`app::App::screen_view`), so this layer never includes
// the application above it. `Screen`, `Toast` and `Summary` are the App's own
// types (`app::Screen`, `app::Toast`, `app::Summary` name these).
//
//   ui::screens::render(app.screen_view(), canvas, fonts);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/dive.hpp"
#include "game/form.hpp"
#include "game/profile.hpp"
#include "game/spirit.hpp"
#include "ui/hud.hpp"
#include "ui/menu.hpp"
#include "ui/theme.hpp"
#include "vellumine/geometry.hpp"

namespace vellumine {
class Canvas;
}
namespace view {
struct Fonts;
}

namespace ui::screens {

// The App's screen, one byte. Settings remembers where it was opened from;
// the value 5 is never used.
enum class Screen : std::uint8_t {
  SettingsFromTitle = 0,
  SettingsFromPaused = 1,
  Title = 2,
  Prepare = 3,  // choose the start depth and the spirits
  Codex = 4,
  Credits = 6,
  Playing = 7,
  Paused = 8,
  Results = 9,
};

// Whether a screen is one of the two settings screens.
[[nodiscard]] constexpr bool is_settings(Screen s) noexcept {
  return s == Screen::SettingsFromTitle || s == Screen::SettingsFromPaused;
}

// Whether a screen holds the toasts back: the pause screen and the settings
// opened from it, whose texts and buttons they would cover. There no toast
// is drawn and the App does not age them, so that they show again with the
// time they had left on the return to play.
[[nodiscard]] constexpr bool holds_toasts(Screen s) noexcept {
  return s == Screen::Paused || s == Screen::SettingsFromPaused;
}

// A message shown over the game; the App ages it and drops it at 4.5 s
// (holding it while `holds_toasts`).
struct Toast {
  std::string title;
  std::string body;        // may be empty
  float age = 0;           // seconds since it was raised
  ui::theme::Glow colour;  // the title's colour

  friend bool operator==(const Toast&, const Toast&) = default;
};

// The toast that tells the player fullscreen could not be had (the App
// raises it); the settings screens' caption over the Fullscreen jelly tells
// it too while it stands, held back or not.
inline constexpr const char* kFullscreenRefusedTitle = "Fullscreen unavailable";
inline constexpr const char* kFullscreenRefusedBody = "The tank stays in its window.";

// The results of the last finished dive, read by the results screen.
struct Summary {
  std::vector<game::Form> forms;          // the forms its fish reached, in form order
  std::vector<game::SpiritKind> spirits;  // awakened during the dive
  std::uint64_t light = 0;                // light gathered
  std::uint32_t born = 0;                 // fish born
  std::uint32_t lost = 0;                 // fish lost
  std::uint32_t banished = 0;             // shadows banished
  std::uint32_t seconds = 0;              // whole seconds below

  friend bool operator==(const Summary&, const Summary&) = default;
};

// The jellies of a screen, built anew on each call (`app::App::jellies`):
// Title, Prepare, Settings and Paused from their menu layouts, Results the
// one "Surface" jelly, Codex and Credits the one "Back" jelly, Playing none.
[[nodiscard]] std::vector<menu::Jelly> jellies_of(Screen screen,
                                                  const game::profile::Profile& profile);

// What the screens read of the App for one frame. Every reference points into
// the App, which outlives the frame's drawing.
struct AppView {
  Screen screen = Screen::Title;
  float time = 0;        // seconds since the App was built
  float transition = 1;  // 0 at each screen change, rising to 1 in 0.4 s
  vellumine::Position pointer;
  std::span<const float> hover;   // per jelly of `jellies_of(screen, profile)`
  std::span<const Toast> toasts;  // oldest first
  const hud::Hud* hud = nullptr;
  const game::Dive* dive = nullptr;  // the current dive, if any
  const game::profile::Profile* profile = nullptr;
  const Summary* summary = nullptr;  // the last finished dive, if any
  std::uint32_t last_depth = 0;
  bool new_best = false;
  bool surfaced = false;
  const menu::CodexEntry* codex_selected = nullptr;  // the entry picked on the codex wall
  std::uint32_t start_depth = 0;
};

// Draws the frame's interface layer (veil, screen, toasts unless the screen
// holds them, pointer mark).
void render(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts);

// The current screen's jellies, faded in with the screen and rising into
// place; each screen calls it once.
void jellies(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade);

// The toasts, oldest at the top.
void toasts(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts);

// The screen drawings; `fade` is the eased transition. Each draws its veil
// first (the pause screen after the HUD, which it draws with the dive's
// clock held: without the attack warning and the lantern panel).
void title(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade);
void settings(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade);
void credits(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade);
void codex(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade);
void prepare(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade);
void results(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade);
void paused(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade);

}  // namespace ui::screens
