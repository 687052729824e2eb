// The game as the host sees it: `App` holds the profile, the current dive
// and everything shown around it, and answers abstract input through its
// screen state machine. It never touches the platform: what must reach the
// outside world waits in the request fields and queues the host drains.
//
//   app::App app = app::App::make(profile, seed);
//   app.key_pressed(app::AppKey::Confirm);   // Title -> Prepare
//   for (app::UiSound s : std::exchange(app.sounds, {})) audio.ui(s);
//
// Screens and their transitions (the operations below):
//
//   from                     event                                      to
//   Title                    Dive action, Confirm                       Prepare
//   Title                    Codex, Settings, Credits actions           Codex, SettingsFromTitle, Credits
//   Title                    Quit action, Back key                      Title (quit request)
//   Prepare                  Descend action, Confirm                    Playing (new dive)
//   Prepare, Codex, Credits,
//   SettingsFromTitle        Back                                       Title
//   Playing                  Pause key, Back key, Start button          Paused
//   Paused                   Pause key, Back key, Resume, Confirm, Start Playing
//   Paused                   Settings action                            SettingsFromPaused
//   SettingsFromPaused       Back                                       Paused
//   Paused                   Surface action                             Results (dive ended)
//   Results                  Back action or key, Confirm, secondary     Title (summary dropped)
//
// Every screen change sets `transition` to 0, empties `hover` and clears
// `hovered_jelly`.
//
// Once per frame the host calls `update` with the fixed step, then draws the
// frame with `render` (the view transform already set):
//
//   app.update(1.0f / 60);
//   app.render(canvas, fonts);   // backdrop, tank, particles, surface, interface
//
// Threading: the main thread only; update, input and render never overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui_sound.hpp"
#include "fx/fx.hpp"
#include "game/achievements.hpp"
#include "game/dive.hpp"
#include "game/form.hpp"
#include "game/profile.hpp"
#include "game/spirit.hpp"
#include "game/tank.hpp"
#include "ui/hud.hpp"
#include "ui/menu.hpp"
#include "ui/screens.hpp"
#include "ui/theme.hpp"
#include "vellumine/geometry.hpp"

namespace vellumine {
class Canvas;
}

namespace app {

using ui::menu::Action;
using ui::menu::ActionKind;
using ui::menu::Slider;

// The screen, the toast and the dive summary are the interface's types, so
// that the screens can read them without including the App.
using ui::screens::holds_toasts;
using ui::screens::is_settings;
using ui::screens::Screen;
using ui::screens::Summary;
using ui::screens::Toast;

// The abstract keys the host maps physical keys to.
enum class AppKey : std::uint8_t { Back = 0, Pause = 1, Confirm = 2, Fullscreen = 3 };

// The pressable jelly under the pointer: its index in `App::jellies` and
// what pressing it does.
struct JellyHit {
  std::size_t index = 0;
  Action action;

  friend bool operator==(const JellyHit&, const JellyHit&) = default;
};

// The message under every band's toast at a dive start.
inline constexpr const char* kDiveStartBody = "Feed them. Keep the dark away.";

// Seconds a toast stays on screen.
inline constexpr float kToastSeconds = 4.5f;

// The HUD's light jar, where gathered light flies, in scene units.
inline constexpr vellumine::Position kJarPoint{562, -298};

// The toasts the update raises: a form discovered for the first time
// ("New form: " and its name, with the elixir it brings or its own line),
// a spirit's awakening, and the arrival at a depth ("Depth " and depth + 1).
[[nodiscard]] Toast new_form_toast(game::Form form);
[[nodiscard]] Toast spirit_toast(game::SpiritKind kind);
[[nodiscard]] Toast depth_toast(std::uint32_t depth);
// The toast that tells the player the window stays a window: fullscreen
// was asked for and could not be had.
[[nodiscard]] Toast fullscreen_refused_toast();

struct App {
  std::optional<std::size_t> hovered_jelly;  // jelly under the pointer in the last update
  game::profile::Profile profile;            // changed in place, saved on request
  fx::Fx effects;                            // particles, rings, glows, trails; effect clock
  ui::hud::Hud hud;                          // the in-dive overlay's animation state
  std::vector<Toast> toasts;                 // oldest first
  std::vector<float> hover;                  // per jelly of `jellies()`, eased 0..1
  game::Dive title_dive;                     // decorates the title and menu screens
  std::vector<game::Shadow> title_leaving;   // the title dive's shadows fading out, oldest first
  std::vector<game::SpiritKind> spirits_awakened;  // this dive, for the results
  std::uint32_t forms_reached = 0;           // this dive's forms, bit i = Form i, for the results
  std::vector<game::Event> events;           // the current dive's events since the host drained them
  std::vector<UiSound> sounds;               // UI sounds to play, in order
  game::achievements::Trophies trophies;     // earned bits and the ids not yet drained
  std::optional<game::Dive> dive;            // the dive being played
  std::optional<Summary> summary;            // the last finished dive's results
  std::uint32_t last_depth = 0;              // depth at which the last dive ended
  bool new_best = false;                     // the last dive ended at the best depth so far
  bool surfaced = false;                     // the last dive was ended by surfacing
  vellumine::Position pointer;               // scene units
  std::uint64_t seed = 0;                    // the run's seed, advanced at every dive start
  bool quit_request = false;                 // end the program
  bool volumes_request = true;               // the profile's volumes changed
  bool save_request = false;                 // the profile changed and must be written
  std::optional<bool> fullscreen_request;    // fullscreen (true) or windowed switch to apply
  float time = 0;                            // seconds since creation
  float transition = 1;                      // 0..1, 0 at every screen change
  std::uint32_t start_depth = 0;             // depth of the next dive
  float view_depth = 0;                      // smoothed depth the backdrop shows
  std::optional<ui::menu::CodexEntry> codex_selected;  // the codex picture last chosen
  bool descending = false;                   // a descent is being shown
  std::optional<Slider> slider_drag;         // the volume kelp being dragged
  Screen screen = Screen::Title;

  // An App on the Title screen: the title dive (seed XOR 0xABCD) with five
  // more fish, and the trophies the profile already deserves queued.
  App(game::profile::Profile profile, std::uint64_t seed);
  [[nodiscard]] static App make(game::profile::Profile profile, std::uint64_t seed) {
    return App(std::move(profile), seed);
  }

  // The jellies of the current screen, built anew on each call.
  [[nodiscard]] std::vector<ui::menu::Jelly> jellies() const;

  // What the screens read of this App for one frame (references into it).
  [[nodiscard]] ui::screens::AppView screen_view() const;

  // Carries out a menu action (see the table above).
  void activate(Action action);

  // An abstract key press.
  void key_pressed(AppKey key);

  // The gamepad's Start button: toggles Playing and Paused, else Confirm.
  void gamepad_start();

  // Stores the pointer's scene position; while a kelp is dragged its volume
  // follows the pointer's y, wherever the pointer is.
  void pointer_moved(float x, float y);

  // A primary (secondary = false) or secondary press at the stored pointer:
  // the shop or the water while Playing, else the settings kelps, the
  // preparation spirits, the codex pictures and then the jellies.
  void pointer_pressed(bool secondary);

  // The end of a press: ends a kelp drag with the confirm sound.
  void pointer_released();

  // Moves the pointer by stick x |stick| x 900 x dt per axis, kept on the
  // 1280 x 720 scene; a stick at exactly (0, 0) leaves it alone.
  void gamepad_moved(std::pair<float, float> stick, float dt);

  // The first jelly of the current screen with a glow whose bobbing bell
  // holds the pointer at the App's time; none when there is none.
  [[nodiscard]] std::optional<JellyHit> jelly_under_pointer() const;

  // Starts a dive at the start depth with the profile's awakened chosen
  // spirits, advancing the run seed once; replaces any current dive.
  void start_dive();

  // The host could not make the window fullscreen: the profile says
  // windowed (and is saved so), and the player is told by a toast each
  // time. A refusal toast still shown is brought back to full view at its
  // place instead of a second one stacking under it.
  void fullscreen_refused();

  // Ends the current dive (nothing without one): the profile and summary
  // follow it, the trophies are earned, and the screen becomes Results.
  void finish_dive(bool surfaced);

  // One frame's step of dt seconds: the clocks, the effects, the toasts and
  // the jelly hover; then, while Playing, the dive with everything its events
  // and its descents cause (effects, trophies, discoveries, spirits, toasts,
  // the end of the dive); on the menu screens the title dive, kept fed and
  // silent. Paused and settings opened from it leave the dive standing and
  // hold the toasts at their ages.
  void update(float dt);

  // How strongly a title shadow that is leaving shows: 1 at its time to go,
  // easing to 0 over the fade that follows.
  [[nodiscard]] static float leaving_alpha(const game::Shadow& shadow) noexcept;

  // What the backdrop and the surface draw with: the view depth, and with a
  // dive shown the attack warning's progress and centre and the pause dim.
  [[nodiscard]] fx::Look look() const;

  // The screen shake: the dive's tremor x 7 while Playing, else (0, 0).
  [[nodiscard]] vellumine::Position tremor_offset() const;

  // Records the frame: backdrop, the shaken tank and particles, the surface,
  // the descent streaks, all within the scene's box, then the screen's
  // interface (only with fonts). Changes only the effects' frozen clock
  // (held while the look is dim).
  void render(vellumine::Canvas& canvas, const std::optional<view::Fonts>& fonts);

  // The back rule: one screen back (Title stays). Queues no sound.
  void go_back();

  // Changes the screen with the resets every screen change makes.
  void set_screen(Screen next);
};

}  // namespace app
