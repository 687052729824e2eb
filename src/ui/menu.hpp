// What every menu screen offers and where: the jelly lists of each screen,
// the settings' volume kelps, the preparation screen's spirit pictures, and
// the codex wall with its hit test, reach rule and texts.
//
//   for (const auto& jelly : menu::prepare_jellies(profile)) ...
//   if (auto entry = menu::codex_at(x, y)) auto [title, body] = menu::codex_text(profile, *entry);
//
// Everything here is pure: lists are built afresh on every call. A jelly's
// index in its list sets its bobbing phase, its hover slot and its rank in
// the hit test (the first hit wins).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "game/form.hpp"
#include "game/profile.hpp"
#include "game/shadow.hpp"
#include "game/spirit.hpp"
#include "ui/widgets.hpp"

namespace ui::menu {

// The members of `Action`, numbered as the App knows them.
enum class ActionKind : std::uint8_t {
  Descend = 0,           // start a dive at the chosen start depth
  Dive = 1,              // open the preparation screen
  Codex = 2,             // open the codex, nothing selected
  Settings = 3,          // open the settings
  Credits = 4,           // open the credits
  Quit = 5,              // raise the quit flag
  Back = 6,              // go back one screen
  Resume = 7,            // return to the running dive
  Surface = 8,           // end the dive by surfacing
  ToggleFullscreen = 9,  // flip the fullscreen flag
  StartDepth = 10,       // set the chosen start depth (payload: depth)
  ToggleSpirit = 11,     // bind or unbind a spirit (payload: spirit)
};

// What a jelly does when pressed. Only StartDepth carries `depth` and only
// ToggleSpirit carries `spirit`; the other payload stays at its default.
struct Action {
  ActionKind kind = ActionKind::Back;
  std::uint32_t depth = 0;
  game::SpiritKind spirit = game::SpiritKind::Wisp;

  static const Action Descend;
  static const Action Dive;
  static const Action Codex;
  static const Action Settings;
  static const Action Credits;
  static const Action Quit;
  static const Action Back;
  static const Action Resume;
  static const Action Surface;
  static const Action ToggleFullscreen;
  [[nodiscard]] static constexpr Action start_depth(std::uint32_t depth) {
    return {ActionKind::StartDepth, depth, game::SpiritKind::Wisp};
  }
  [[nodiscard]] static constexpr Action toggle_spirit(game::SpiritKind spirit) {
    return {ActionKind::ToggleSpirit, 0, spirit};
  }

  friend constexpr bool operator==(const Action&, const Action&) = default;
};
inline constexpr Action Action::Descend{ActionKind::Descend};
inline constexpr Action Action::Dive{ActionKind::Dive};
inline constexpr Action Action::Codex{ActionKind::Codex};
inline constexpr Action Action::Settings{ActionKind::Settings};
inline constexpr Action Action::Credits{ActionKind::Credits};
inline constexpr Action Action::Quit{ActionKind::Quit};
inline constexpr Action Action::Back{ActionKind::Back};
inline constexpr Action Action::Resume{ActionKind::Resume};
inline constexpr Action Action::Surface{ActionKind::Surface};
inline constexpr Action Action::ToggleFullscreen{ActionKind::ToggleFullscreen};

// Which volume of the profile a kelp shows and sets (0..1 each).
enum class Slider : std::uint8_t { Master = 0, Music = 1, Effects = 2 };

using Jelly = widgets::Jelly<Action>;
using Kelp = widgets::Kelp<Slider>;

// The title screen: Codex, Settings, Dive, Credits, Quit.
[[nodiscard]] std::vector<Jelly> title_jellies();
// The pause screen: Settings, Resume, Surface.
[[nodiscard]] std::vector<Jelly> pause_jellies();
// The preparation screen: Back, Descend, then one button per unlocked start
// band in band order, centred on x = 0, 130 apart.
[[nodiscard]] std::vector<Jelly> prepare_jellies(const game::profile::Profile& profile);
// The settings: the fullscreen switch (labelled with the mode a press
// switches to, "Window" or "Fullscreen") and Back.
[[nodiscard]] std::vector<Jelly> settings_jellies(const game::profile::Profile& profile);
// The results screen: "Surface", which carries Back.
[[nodiscard]] std::vector<Jelly> results_jellies();
// The codex and credits screens: "Back".
[[nodiscard]] std::vector<Jelly> back_jelly();
// The three volume kelps of the settings, 260 long, feet on y = 170.
[[nodiscard]] std::vector<Kelp> settings_kelps();

// The centre of spirit kind i's picture on the preparation screen: angle
// pi (1.1 + 0.2 i) on the ellipse around (0, 40) with half axes 380 x 170.
[[nodiscard]] widgets::Position spirit_centre(game::SpiritKind kind);
// The first spirit (in kind order) whose picture centre is closer than 60
// (strictly) to the scene point; none otherwise.
[[nodiscard]] std::optional<game::SpiritKind> spirit_at(float x, float y);

// --- Codex -----------------------------------------------------------------

// One picture of the codex wall: a fish form, a shadow kind or a spirit.
using CodexEntry = std::variant<game::Form, game::ShadowKind, game::SpiritKind>;

// An entry with the centre of its picture.
struct PlacedEntry {
  CodexEntry entry;
  widgets::Position centre;
};

// The 23 pictures in wall order: forms 0..11 at their tree positions, the
// shadow kinds on y = 70 from x -400, the spirits on y = 200 from x -350,
// 100 apart.
[[nodiscard]] std::vector<PlacedEntry> codex_entries();
// The centre of a form in the tree: the root alone at the left, the first
// tier at x -340, their children at x -80 level with their parent, the
// two-parent forms at x -210 halfway between their parents.
[[nodiscard]] widgets::Position tree_position(game::Form form);
// The first entry in wall order whose square (half side 29 for forms, 50
// otherwise, strict on every side) holds the point; none otherwise.
[[nodiscard]] std::optional<CodexEntry> codex_at(float x, float y);
// Whether a form is within reach of the discovered forms: the root always,
// a one-parent form when its parent is discovered, a two-parent form when
// both are.
[[nodiscard]] bool codex_reachable(const game::profile::Profile& profile, game::Form form);

// The title and body shown for an entry: described when known (discovered,
// seen, awakened), otherwise a veiled title and a hint.
struct CodexText {
  std::string title;
  std::string body;
  friend bool operator==(const CodexText&, const CodexText&) = default;
};
[[nodiscard]] CodexText codex_text(const game::profile::Profile& profile, const CodexEntry& entry);

}  // namespace ui::menu
