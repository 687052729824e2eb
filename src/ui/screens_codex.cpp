// The codex wall: the tree of forms with its lines, the rows of shadows and
// spirits, the panel that reads the picked (or pointed-at) picture, and the
// record line.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "ui/portraits.hpp"
#include "ui/screens.hpp"
#include "ui/screens_looks.hpp"
#include "vellumine/canvas.hpp"
#include "view.hpp"

namespace ui::screens {

using game::Form;
using game::ShadowKind;
using game::SpiritKind;
using theme::Align;
using theme::Glow;
using vellumine::Position;

namespace {

// The widest the record line may be around its centre at x 470: up to 8
// short of the scene's right edge.
constexpr float kRecordWidth = 2 * (640 - 8 - 470);

// A shift by 32 or more would be undefined on a 32-bit set, so a larger index reads as not in the
// set. With the set 0b1000 only index 3 gives true.
bool has_bit(std::uint32_t set, unsigned index) noexcept {
  return index < 32 && ((set >> index) & 1u) != 0;
}

// The square's side, whether the entry is known and within reach, and the
// colour of its kind.
struct EntryKind {
  float size;
  bool known;
  bool reachable;
  Glow colour;
  // True for forms only: they keep a ring even when not picked, while shadows and spirits get one
  // only as the picked entry.
  bool form;
};

// Tests the variant's alternatives in turn. The last return takes whatever is left as a spirit, so
// a further alternative added to the entry type would make `std::get` throw there and in
// `portrait`.
EntryKind entry_kind(const game::profile::Profile& profile, const menu::CodexEntry& entry) {
  if (const auto* form = std::get_if<Form>(&entry)) {
    return {58, has_bit(profile.discovered, static_cast<unsigned>(*form)),
            menu::codex_reachable(profile, *form), theme::kGold, true};
  }
  if (const auto* kind = std::get_if<ShadowKind>(&entry)) {
    return {100, has_bit(profile.seen_shadows, static_cast<unsigned>(*kind)), true, theme::kRed,
            false};
  }
  return {100, has_bit(profile.spirits, static_cast<unsigned>(std::get<SpiritKind>(entry))), true,
          theme::kGreen, false};
}

// Takes no alpha: the caller sets the canvas's global alpha around the call, which carries both
// the fade and the dimming of unknown entries.
void portrait(vellumine::Canvas& canvas, const menu::CodexEntry& entry, Position centre, float size,
              float t) {
  if (const auto* form = std::get_if<Form>(&entry)) {
    portraits::form(canvas, *form, centre, size, t);
  } else if (const auto* kind = std::get_if<ShadowKind>(&entry)) {
    portraits::shadow(canvas, *kind, centre, size, t);
  } else {
    portraits::spirit(canvas, std::get<SpiritKind>(entry), centre, size, t);
  }
}

}  // namespace

// Compares in 64 bits before narrowing. A bare cast would keep only the low 32 bits, so a light of
// 2^40 would come out as 0 instead of 4294967295.
std::uint32_t capped_light(std::uint64_t light) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(light < kMax ? light : kMax);
}

PictureLook picture_look(const game::profile::Profile& profile, const menu::PlacedEntry& placed,
                         const menu::CodexEntry* selected, Position pointer, float fade) {
  const EntryKind kind = entry_kind(profile, placed.entry);
  PictureLook look;
  look.size = kind.size;
  look.known = kind.known;
  look.reachable = kind.reachable;
  look.selected = selected != nullptr && *selected == placed.entry;
  const float half = kind.size / 2;
  // Both comparisons are strict and test the square, not the ring's circle: for a form the half
  // side is 29, so 28.9 off on both axes is a hover and 29 on one axis is not.
  look.hovered = std::fabs(pointer.x - placed.centre.x) < half &&
                 std::fabs(pointer.y - placed.centre.y) < half;

  look.glow = kind.known ? kind.colour : theme::kDim;
  // Being picked outranks being hovered. Knowledge changes only the glow's colour, never its
  // strength.
  look.glow_alpha = (look.selected ? 0.35f : look.hovered ? 0.22f : 0.08f) * fade;

  const float radius = 0.45f * kind.size;
  // Tested first so that a picked shadow or spirit gets a ring at all, and a picked unknown form
  // shows its kind's colour rather than dim. The radius is 26.1 for a form and 45 for the others.
  if (look.selected) {
    look.ring = RingLook{radius, 2, kind.colour, fade};
  } else if (kind.form) {
    if (kind.known) {
      look.ring = RingLook{radius, 1.2f, theme::kGold, 0.6f * fade};
    } else if (kind.reachable) {
      look.ring = RingLook{radius, 1.2f, theme::kPale, 0.3f * fade};
    } else {
      look.ring = RingLook{radius, 1.2f, theme::kDim, 0.15f * fade};
    }
  }

  // Known is tested before reachable, so a discovered form shows at full strength whatever its
  // parents' state. At fade 0.5 the three results are 0.5, 0.09 and 0.03.
  look.picture_alpha = (kind.known ? 1.0f : kind.reachable ? 0.18f : 0.06f) * fade;
  return look;
}

std::vector<TreeLine> tree_lines(const game::profile::Profile& profile, float fade) {
  std::vector<TreeLine> lines;
  for (const Form form : game::kAllForms) {
    const game::form::Parents parents = game::form::parents_of(form);
    const bool found = has_bit(profile.discovered, static_cast<unsigned>(form));
    // A form without parents adds no line, and one with two parents, such as Ram, adds two.
    for (std::uint8_t p = 0; p < parents.count; ++p) {
      const Form parent = parents.forms[p];
      TreeLine line{.parent = parent,
                    .form = form,
                    .from = menu::tree_position(parent),
                    .to = menu::tree_position(form),
                    .colour = theme::kDim,
                    .alpha = 0.12f * fade,
                    .width = 1.5f};
      // The child decides first: once it is found, the lines from all its parents turn gold, even
      // from a parent not yet found. With only Grazer and Hunter found, Grazer to Hunter is gold,
      // Hunter to Angler pale and Glimmer to Angler dim.
      if (found) {
        line.colour = theme::kGold;
        line.alpha = 0.55f * fade;
        line.width = 2.5f;
      } else if (has_bit(profile.discovered, static_cast<unsigned>(parent))) {
        line.colour = theme::kPale;
        line.alpha = 0.22f * fade;
      }
      lines.push_back(line);
    }
  }
  return lines;
}

// Returns the entry by value, so the result doesn't depend on the picked pointer staying valid. It
// is empty when nothing is picked and the pointer is off the wall.
std::optional<menu::CodexEntry> panel_entry(const AppView& app) {
  if (app.codex_selected != nullptr) return *app.codex_selected;
  return menu::codex_at(app.pointer.x, app.pointer.y);
}

std::string codex_record_line(const game::profile::Profile& profile) {
  // The depth is stored from 0 and shown from 1. It is widened before the addition, because the
  // largest u32 plus 1 would otherwise wrap to 0.
  return "dives " + std::to_string(profile.dives) + "  \u00b7  deepest " +
         std::to_string(std::uint64_t{profile.best_depth} + 1) + "  \u00b7  light gathered " +
         theme::format_light(capped_light(profile.light_total));
}

// Input: the App's profile, picked entry, pointer and clock; the fade.
// Output: the veil, the title and headings, the tree lines under the 23
// pictures, the panel, the record line and the Back jelly.
void codex(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade) {
  // Stands in when the App gives no profile. It must be declared before the reference and live as
  // long, since the reference may bind to it.
  const game::profile::Profile none;
  const game::profile::Profile& profile = app.profile != nullptr ? *app.profile : none;
  const float t = app.time;

  // Not multiplied by the fade: at fade 0 the veil is already at full strength while everything
  // above it is still invisible.
  theme::veil(canvas, theme::kDeep.alpha(0.55f));
  theme::glowing_text(canvas, fonts, {0, -290}, "CODEX", {46, 8, Align::Center, 1}, theme::kBlue,
                      fade);
  const theme::Text heading{17, 3, Align::Left, 1};
  const vellumine::Color heading_colour = theme::kPale.alpha(0.8f * fade);
  // Above the water line (y -240), which would run through it.
  theme::text(canvas, fonts, {-600, -272}, "Tree of forms", heading, heading_colour);
  theme::text(canvas, fonts, {-600, 24}, "Shadows", heading, heading_colour);
  theme::text(canvas, fonts, {-600, 154}, "Spirits", heading, heading_colour);

  // The lines go under every picture.
  for (const TreeLine& line : tree_lines(profile, fade)) {
    theme::line(canvas, line.from, line.to, line.width, line.colour.alpha(line.alpha));
  }

  for (const menu::PlacedEntry& placed : menu::codex_entries()) {
    const PictureLook look = picture_look(profile, placed, app.codex_selected, app.pointer, fade);
    theme::glow_disc(canvas, placed.centre, 0.62f * look.size, look.glow, look.glow_alpha);
    if (look.ring) {
      theme::ring(canvas, placed.centre, look.ring->radius, look.ring->width,
                  look.ring->colour.alpha(look.ring->alpha));
    }
    // The global alpha must not outlast the portrait: without the restore it would also weaken the
    // next picture's glow and ring and the texts below, whose own alphas already include the fade.
    canvas.save();
    canvas.set_global_alpha(look.picture_alpha);
    portrait(canvas, placed.entry, placed.centre, 0.72f * look.size, t);
    canvas.restore();
  }

  const theme::Text body{17, 0, Align::Center, 0};
  if (const auto entry = panel_entry(app)) {
    const menu::CodexText text = menu::codex_text(profile, *entry);
    theme::glowing_text(canvas, fonts, {470, -150}, text.title, {26, 0, Align::Center, 1},
                        theme::kGold, fade);
    (void)theme::wrapped_text(canvas, fonts, {470, -112}, 280, text.body, body,
                              theme::kPale.alpha(0.85f * fade));
  } else {
    (void)theme::wrapped_text(canvas, fonts, {470, -150}, 260,
                              "Touch a picture on the wall to read it.", body,
                              theme::kPale.alpha(0.6f * fade));
  }

  // Centred under the panel and kept within the scene's right edge, even
  // for the largest counts.
  const std::string record = codex_record_line(profile);
  // The width limit is 324, so the centred line spans at most x 308 to 632.
  theme::text(canvas, fonts, {470, 40}, record,
              theme::fitted(canvas, fonts, record, {14, 0, Align::Center, 0}, kRecordWidth),
              theme::kPale.alpha(0.75f * fade));
  jellies(app, canvas, fonts, fade);
}

}  // namespace ui::screens
