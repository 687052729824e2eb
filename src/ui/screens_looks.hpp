// The numbers and texts the screens are drawn from, worked out before any
// drawing: each screen's veil, a toast's place and strength, the title
// word's letters, the record line and the credits; each codex picture's
// glow, ring and strength, the tree's lines, each spirit's look, and every
// text the codex, prepare and results screens fill in. Pure functions of the
// App's values, so tables test them.
//
//   for (const TreeLine& line : tree_lines(profile, fade)) theme::line(...);
//   theme::text(canvas, fonts, {470, 40}, codex_record_line(profile), ...);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/form.hpp"
#include "game/profile.hpp"
#include "game/spirit.hpp"
#include "ui/menu.hpp"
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


// === The codex, prepare and results screens ================================


// --- Codex -----------------------------------------------------------------

// A stroked circle around a picture.
struct RingLook {
  float radius = 0;
  float width = 0;
  theme::Glow colour;
  float alpha = 0;  // already multiplied by the fade
};

// One picture of the codex wall this frame.
struct PictureLook {
  float size = 0;                // the entry's square: 58 for forms, 100 otherwise
  bool known = false;            // discovered, seen or awakened
  bool reachable = false;        // within reach (always for shadows and spirits)
  bool selected = false;         // the picked entry
  bool hovered = false;          // the pointer strictly inside its square
  theme::Glow glow;              // the kind's colour when known, dim otherwise
  float glow_alpha = 0;          // 0.35, 0.22 or 0.08, times the fade
  std::optional<RingLook> ring;  // selected entries and every form
  float picture_alpha = 0;       // the global alpha of its portrait: 1, 0.18 or 0.06 x fade
};
[[nodiscard]] PictureLook picture_look(const game::profile::Profile& profile,
                                       const menu::PlacedEntry& placed,
                                       const menu::CodexEntry* selected,
                                       vellumine::Position pointer, float fade);

// One line of the tree of forms, from a parent to its child.
struct TreeLine {
  game::Form parent = game::Form::Grazer;
  game::Form form = game::Form::Grazer;
  vellumine::Position from;  // the parent's picture centre
  vellumine::Position to;    // the child's
  theme::Glow colour;        // gold to a discovered form, pale out of the known tree, dim
  float alpha = 0;           // 0.55, 0.22 or 0.12, times the fade
  float width = 0;           // 2.5 to a discovered form, 1.5 otherwise
};
// The fourteen lines, by child form and then by the child's parent order.
[[nodiscard]] std::vector<TreeLine> tree_lines(const game::profile::Profile& profile, float fade);

// The entry the panel reads: the picked one, else the one under the pointer.
[[nodiscard]] std::optional<menu::CodexEntry> panel_entry(const AppView& app);

// "dives 4  ·  deepest 9  ·  light gathered 12,345", the light capped at the
// largest u32.
[[nodiscard]] std::string codex_record_line(const game::profile::Profile& profile);

// --- Prepare ---------------------------------------------------------------

// One of the five spirits on the preparation arc.
struct SpiritLook {
  vellumine::Position centre;
  bool chosen = false;    // listed in the profile's chosen spirits
  bool awakened = false;  // its bit of the profile's spirits
  bool hovered = false;   // the pointer closer than 60
  theme::Glow colour;     // gold when chosen, else green when awakened, else dim
  float glow_radius = 0;  // 110 when chosen, else 80
  float glow_alpha = 0;   // 0.35 chosen, 0.22 hovered, 0.1, times the fade
  RingLook ring;          // 58 hovered or 54; 3 wide chosen or 1.5; 0.8 or 0.3 x fade
  std::string label;      // the spirit's name, or "Sleeping"
  float label_alpha = 0;  // 0.95 awakened or 0.75, times the fade
  std::optional<std::string> description;  // under the pointer only
};
[[nodiscard]] SpiritLook spirit_look(const game::profile::Profile& profile, game::SpiritKind kind,
                                     vellumine::Position pointer, float fade);

// "2 / 3 bound": the number of entries of the chosen list.
[[nodiscard]] std::string bound_count(const game::profile::Profile& profile);

// "begin in Twilight Reef": the band of the start depth.
[[nodiscard]] std::string begin_line(std::uint32_t start_depth);

// The ring around the chosen band's jelly: only with two bands or more
// unlocked, and only when the start depth's band is one of them.
struct BandRing {
  vellumine::Position centre;
  theme::Glow colour;  // the band's colour
};
[[nodiscard]] std::optional<BandRing> band_ring(const game::profile::Profile& profile,
                                                std::uint32_t start_depth);

// --- Results ---------------------------------------------------------------

// "YOU SURFACE" in blue, or "THE LIGHT WENT OUT" in red.
struct ResultsTitle {
  const char* text;
  theme::Glow glow;
};
[[nodiscard]] ResultsTitle results_title(bool surfaced) noexcept;

// "depth 8 · Midnight Waters": the depth shown as depth + 1.
[[nodiscard]] std::string depth_line(std::uint32_t depth);

// The "deepest dive yet" pulse, 0.7..1 at 0.8 per second (not yet faded).
[[nodiscard]] float best_pulse(float t) noexcept;

// The five stat rows: light gathered (capped at the largest u32), fish
// born, fish lost, shadows banished, time below ("m:ss").
struct StatRow {
  const char* label;
  std::string value;
};
[[nodiscard]] std::array<StatRow, 5> stat_rows(const Summary& summary);

// How far row k has come in: clamp(min(t, 3) + 3 transition - 0.3 k, 0, 1)
// times the fade.
[[nodiscard]] float row_reveal(float t, float transition, std::size_t row, float fade) noexcept;

// The dive's forms without the root, each with the centre of its picture:
// 96 apart, centred on x 0, on y 128.
struct LivedForm {
  game::Form form;
  vellumine::Position centre;
};
[[nodiscard]] std::vector<LivedForm> lived_forms(const Summary& summary);

// "Wisp awoke".
[[nodiscard]] std::string awoke_line(game::SpiritKind kind);

// The largest u32 at most, for texts that show light with separators.
[[nodiscard]] std::uint32_t capped_light(std::uint64_t light) noexcept;

}  // namespace ui::screens
