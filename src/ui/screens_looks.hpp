// The numbers and texts the frame, the pause, title, settings and credits
// screens are drawn from: each screen's veil, a toast's place and strength,
// the title word's letters, the record line, the credits table and rows, and
// the pointer mark. Pure functions of the App's values, so tables test them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "game/profile.hpp"
#include "ui/screens.hpp"
#include "ui/theme.hpp"
#include "vellumine/geometry.hpp"

namespace ui::screens {

// The veil's alpha over the whole view, before the fade: 0 on Playing. The
// pause screen's veil is the only one that fades in (0.55 x fade).
[[nodiscard]] float veil_alpha(Screen screen) noexcept;

// How far a screen's jellies sit below their place: (1 - fade) x 60.
[[nodiscard]] float jelly_drop(float fade) noexcept;

// Where toast `index` (0 the oldest) stands and how strongly it shows at its
// age: eased in over its first third of a second, faded out over the last
// two thirds before 4.5 s, settling 20 units down into its row (72 apart
// from y -60) and drifting up 4 units a second.
struct ToastLook {
  float y = 0;      // the title's centre; the body is 32 below
  float alpha = 0;  // 0..1
};
[[nodiscard]] ToastLook toast_look(float age, std::size_t index) noexcept;

// --- Title -----------------------------------------------------------------

inline constexpr std::string_view kTitleWord = "MURKMERE";

// The title block's height: -150 bobbing 6 units.
[[nodiscard]] float title_height(float time) noexcept;
// The halo behind the title: 0.1 to 0.15 in a 5 s pulse, not faded.
[[nodiscard]] float title_halo_alpha(float time) noexcept;

// One letter of the title word, drawn as its own text.
struct LetterLook {
  std::string letter;          // one code point
  vellumine::Position centre;  // 74 apart, centred on x 0, dipping with the wave
  theme::Glow colour;          // blue toward pale by the wave; the fourth letter gold
  float alpha = 0;             // (0.85 + 0.15 s) x fade
};
// The letters of a word (split into code points; a stray byte stands alone)
// with the wave s = sin(1.3 t - 0.45 i) running through them.
[[nodiscard]] std::vector<LetterLook> title_letters(std::string_view word, float height, float time,
                                                    float fade);

// "deepest dive: 5   ·   forms found: 3/12" with the best depth counted from
// 1 and the discovered forms; empty for a profile that never dived below
// the surface.
[[nodiscard]] std::string record_line(const game::profile::Profile& profile);

// --- Settings --------------------------------------------------------------

// A kelp's hover on the settings screen: 1 within the zone where a press
// grabs it, else 0.
[[nodiscard]] float kelp_hover(const menu::Kelp& kelp, vellumine::Position pointer) noexcept;

// The volume a settings kelp shows, by its place: master, music, effects.
[[nodiscard]] float kelp_volume(const game::profile::Profile& profile, std::size_t index) noexcept;

// --- Credits ---------------------------------------------------------------

// Entry 0 is the credits' title, entries 1 to 11 their lines (empty ones
// keep their row).
inline constexpr std::array<std::string_view, 12> CREDITS = {
    kTitleWord,
    "",
    "Design, code, light and shadow",
    "quillane and a school of agents",
    "",
    "Inspired by the aquarium games of long evenings,",
    "where a handful of fish and a little light made a world.",
    "",
    "Font: Rubik",
    "Built with vellumine, hearthloop, wispweave and sonorel",
    "",
    "Thank you for keeping the light alive.",
};

// The credits title's height and the centre height of line k (1 to 11):
// 36 apart from -184, each swaying 3 units 0.4 rad behind the one above.
[[nodiscard]] float credits_title_y(float time) noexcept;
[[nodiscard]] float credits_line_y(std::size_t k, float time) noexcept;

// --- Shared drawing --------------------------------------------------------

// The pointer mark of every screen but Playing: a soft blue glow (radius
// 34, 0.22) and a pale dot (radius 4, 0.95), neither faded.
void pointer_mark(vellumine::Canvas& canvas, vellumine::Position pointer);

}  // namespace ui::screens
