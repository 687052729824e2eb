// The two screens around a dive: preparing it (binding spirits, choosing the
// start band) and reading its results.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "base/number.hpp"
#include "game/band.hpp"
#include "ui/hud.hpp"
#include "ui/portraits.hpp"
#include "ui/screens.hpp"
#include "ui/screens_looks.hpp"
#include "vellumine/canvas.hpp"
#include "view.hpp"

namespace ui::screens {

using game::SpiritKind;
using theme::Align;
using theme::Glow;
using vellumine::Position;

// --- Prepare ---------------------------------------------------------------

SpiritLook spirit_look(const game::profile::Profile& profile, SpiritKind kind, Position pointer,
                       float fade) {
  const auto k = static_cast<unsigned>(kind);
  SpiritLook look;
  look.centre = menu::spirit_centre(kind);
  // The search stops at the first match, so binding order and repeated entries make no difference
  // to the look.
  look.chosen =
      std::find(profile.chosen.begin(), profile.chosen.end(), kind) != profile.chosen.end();
  // The kind's numeric value is its bit in the awakened mask: with spirits 0b1000 only the kind
  // numbered 3 is awake. The range check must come first, because shifting a 32-bit value by 32 or
  // more is undefined.
  look.awakened = k < 32 && ((profile.spirits >> k) & 1u) != 0;
  // The comparison is strict, so a pointer exactly 60 units from the centre does not hover.
  look.hovered = std::hypot(pointer.x - look.centre.x, pointer.y - look.centre.y) < 60;

  // Being chosen outranks being awakened: a chosen kind turns gold even when its bit in the mask
  // is clear.
  look.colour = look.chosen ? theme::kGold : look.awakened ? theme::kGreen : theme::kDim;
  look.glow_radius = look.chosen ? 110.0f : 80.0f;
  // Hovering brightens the glow only of a spirit that is not bound. At fade 0.5 the three cases
  // give 0.175, 0.11 and 0.05.
  look.glow_alpha = (look.chosen ? 0.35f : look.hovered ? 0.22f : 0.1f) * fade;
  // The three ring properties follow different states: the radius follows the pointer, the width
  // follows binding, and the alpha follows waking.
  look.ring = RingLook{look.hovered ? 58.0f : 54.0f, look.chosen ? 3.0f : 1.5f, look.colour,
                       (look.awakened ? 0.8f : 0.3f) * fade};
  look.label = look.awakened ? std::string(game::spirit_kind_name(kind)) : "Sleeping";
  look.label_alpha = (look.awakened ? 0.95f : 0.75f) * fade;
  // The codex body of a spirit is its deed once awakened and where it wakes
  // while it sleeps.
  if (look.hovered) look.description = menu::codex_text(profile, kind).body;
  return look;
}

// Counts entries, not distinct spirits, so one kind listed four times reads "4 / 3 bound".
std::string bound_count(const game::profile::Profile& profile) {
  return std::to_string(profile.chosen.size()) + " / 3 bound";
}

std::string begin_line(std::uint32_t start_depth) {
  return "begin in " + std::string(game::Band::of_depth(start_depth).name());
}

// Gives no ring in two cases: fewer than two start bands are unlocked, or the band holding
// start_depth is not among them.
std::optional<BandRing> band_ring(const game::profile::Profile& profile,
                                  std::uint32_t start_depth) {
  const std::vector<game::Band> bands = profile.unlocked_start_bands();
  if (bands.size() < 2) return std::nullopt;
  const game::Band chosen = game::Band::of_depth(start_depth);
  // The middle index may be fractional, which keeps an even number of bands centred: six bands
  // give 2.5, so the last one stands at (5 - 2.5) * 130 = 325.
  const float middle = static_cast<float>(bands.size() - 1) / 2;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    // Bands are compared, not depths, so a start depth in the interior of a band still finds its
    // ring.
    if (bands[i] == chosen) {
      return BandRing{{(static_cast<float>(i) - middle) * 130, 250},
                      theme::band_glow(chosen.value)};
    }
  }
  return std::nullopt;
}

// Input: the App's profile (chosen and awakened spirits, best depth), start
// depth, pointer and clock; the fade.
// Output: the veil, the heading, the five spirits on their arc with the
// hovered one's description, the bound count, the band jellies with the
// chosen band's ring, and the begin line.
void prepare(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade) {
  // The empty profile stands in when the app carries none. It is a named local because the
  // reference below may bind to it for the rest of the drawing.
  const game::profile::Profile none;
  const game::profile::Profile& profile = app.profile != nullptr ? *app.profile : none;

  // The veil takes no fade, so it has its full strength from the first frame while the texts over
  // it fade in.
  theme::veil(canvas, theme::kDeep.alpha(0.35f));
  theme::glowing_text(canvas, fonts, {0, -290}, "PREPARE THE DIVE", {46, 8, Align::Center, 1},
                      theme::kBlue, fade);
  // Below the water line (y -240), which would run through it.
  theme::text(canvas, fonts, {0, -212},
              "Bind up to three spirits. They come with you into the dark.",
              {18, 0, Align::Center, 0}, theme::kPale.alpha(0.7f * fade));

  for (const SpiritKind kind : game::kAllSpiritKinds) {
    const SpiritLook look = spirit_look(profile, kind, app.pointer, fade);
    // Glow, ring and picture are drawn in this order so that each lies over the one before.
    theme::glow_disc(canvas, look.centre, look.glow_radius, look.colour, look.glow_alpha);
    theme::ring(canvas, look.centre, look.ring.radius, look.ring.width,
                look.colour.alpha(look.ring.alpha));
    if (look.awakened) {
      // The portrait receives no fade, unlike the "?" of a sleeping spirit.
      portraits::spirit(canvas, kind, look.centre, 80, app.time);
    } else {
      theme::glowing_text(canvas, fonts, look.centre, "?", {40, 0, Align::Center, 1}, theme::kDim,
                          0.6f * fade);
    }
    theme::text(canvas, fonts, {look.centre.x, look.centre.y + 72}, look.label,
                {17, 0, Align::Center, 1},
                look.colour.mix(theme::kPale, 0.5f).alpha(look.label_alpha));
    // Each description goes to the same spot, so the text stays legible only while the hover
    // circles of two spirits do not overlap.
    if (look.description) {
      (void)theme::wrapped_text(canvas, fonts, {0, 96}, 520, *look.description,
                                {18, 0, Align::Center, 0}, theme::kPale.alpha(0.85f * fade));
    }
  }

  theme::text(canvas, fonts, {0, 40}, bound_count(profile), {22, 0, Align::Center, 1},
              theme::kGold.alpha(0.8f * fade));
  // This is the same threshold as in band_ring, but the label does not depend on the start band:
  // with a locked start band it shows without a ring.
  const bool several_bands = profile.unlocked_start_bands().size() >= 2;
  if (several_bands) {
    theme::text(canvas, fonts, {0, 182}, "start depth", {14, 3, Align::Center, 0},
                theme::kPale.alpha(0.55f * fade));
  }
  jellies(app, canvas, fonts, fade);
  // Drawn after the jellies so that the ring lies over them.
  if (const auto ring = band_ring(profile, app.start_depth)) {
    theme::ring(canvas, ring->centre, 58, 2.5f, ring->colour.alpha(fade));
  }
  theme::text(canvas, fonts, {470, 130}, begin_line(app.start_depth), {17, 0, Align::Center, 1},
              theme::kGold.alpha(0.9f * fade));
}

// --- Results ---------------------------------------------------------------

ResultsTitle results_title(bool surfaced) noexcept {
  if (surfaced) return {"YOU SURFACE", theme::kBlue};
  return {"THE LIGHT WENT OUT", theme::kRed};
}

std::string depth_line(std::uint32_t depth) {
  // Depths count from 0 and are shown from 1. Widening before the addition keeps the largest
  // 32-bit depth from wrapping to 0: it reads 4294967296.
  return "depth " + std::to_string(std::uint64_t{depth} + 1) + " \u00b7 " +
         std::string(game::Band::of_depth(depth).name());
}

float best_pulse(float t) noexcept {
  // The sine is first mapped to 0..1 and then to 0.7..1, so the line never goes dark. At 0.8
  // cycles a second one pulse takes 1.25 s.
  return 0.7f + 0.3f * (0.5f + 0.5f * std::sin(2 * std::numbers::pi_v<float> * 0.8f * t));
}

// The array order is the order down the screen and sets each row's delay in row_reveal. Only the
// light gets thousands separators, after capped_light.
std::array<StatRow, 5> stat_rows(const Summary& summary) {
  return {{
      {"light gathered", theme::format_light(capped_light(summary.light))},
      {"fish born", std::to_string(summary.born)},
      {"fish lost", std::to_string(summary.lost)},
      {"shadows banished", std::to_string(summary.banished)},
      {"time below", hud::clock_text(summary.seconds)},
  }};
}

float row_reveal(float t, float transition, std::size_t row, float fade) noexcept {
  // Each row starts 0.3 later than the one above: at t 1 without transition, row 2 is at 1 - 0.6 =
  // 0.4. Because t counts for at most 3, a row with index 7 would stop at 0.9 when the transition
  // is 0. The fade multiplies after the clamp, so it scales finished rows too.
  return base::clamp(std::fmin(t, 3.0f) + 3 * transition - 0.3f * static_cast<float>(row), 0.0f,
                     1.0f) *
         fade;
}

std::vector<LivedForm> lived_forms(const Summary& summary) {
  std::vector<game::Form> forms;
  // Grazer is dropped before any position is worked out, so it leaves no gap and the rest stay
  // centred.
  for (const game::Form form : summary.forms) {
    if (form != game::Form::Grazer) forms.push_back(form);
  }
  std::vector<LivedForm> placed;
  placed.reserve(forms.size());
  // The size is unsigned, so subtracting 1 from an empty list would wrap to a huge number.
  const float middle = forms.empty() ? 0.0f : static_cast<float>(forms.size() - 1) / 2;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // Two forms have the middle 0.5 and stand at -48 and 48.
    placed.push_back({forms[i], {(static_cast<float>(i) - middle) * 96, 128}});
  }
  return placed;
}

std::string awoke_line(SpiritKind kind) {
  return std::string(game::spirit_kind_name(kind)) + " awoke";
}

// Input: the App's summary, last depth, new-best and surfaced flags, clock
// and transition; the fade.
// Output: the veil; with a summary the title, the depth line, the best-dive
// pulse, the five stat rows, the forms that lived and the spirits that
// awoke; then the Surface jelly.
void results(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade) {
  theme::veil(canvas, theme::kDeep.alpha(0.6f));
  // Without a summary the jellies are still drawn, and the return keeps the null pointer from
  // being dereferenced below.
  if (app.summary == nullptr) {
    jellies(app, canvas, fonts, fade);
    return;
  }
  const Summary& summary = *app.summary;
  const float t = app.time;

  const ResultsTitle title = results_title(app.surfaced);
  theme::glowing_text(canvas, fonts, {0, -250}, title.text, {48, 6, Align::Center, 1}, title.glow,
                      fade);
  const Glow band = theme::band_glow(game::Band::of_depth(app.last_depth).value);
  theme::text(canvas, fonts, {0, -200}, depth_line(app.last_depth), {22, 0, Align::Center, 0},
              band.alpha(0.9f * fade));
  if (app.new_best) {
    theme::glowing_text(canvas, fonts, {0, -168}, "deepest dive yet", {18, 0, Align::Center, 1},
                        theme::kGold, best_pulse(t) * fade);
  }

  const std::array<StatRow, 5> rows = stat_rows(summary);
  const Glow value_glow = theme::kGold.mix(theme::kPale, 0.3f);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // The five rows run from y -120 to -120 + 4 * 34 = 16, above the forms heading at 70.
    const float y = -120 + 34 * static_cast<float>(k);
    const float r = row_reveal(t, app.transition, k, fade);
    // Labels end at x -20 and values begin at x 20, so both columns meet around the centre line
    // whatever their lengths.
    theme::text(canvas, fonts, {-20, y}, rows[k].label, {18, 0, Align::Right, 0},
                theme::kPale.alpha(0.6f * r));
    theme::text(canvas, fonts, {20, y}, rows[k].value, {22, 0, Align::Left, 1},
                value_glow.alpha(r));
  }

  const std::vector<LivedForm> forms = lived_forms(summary);
  if (!forms.empty()) {
    theme::text(canvas, fonts, {0, 70}, "forms that lived this dive", {14, 3, Align::Center, 0},
                theme::kPale.alpha(0.55f * fade));
    // The pictures get no fade, so they are at full strength even while the heading above is still
    // transparent.
    for (const LivedForm& lived : forms) portraits::form(canvas, lived.form, lived.centre, 74, t);
  }

  for (std::size_t i = 0; i < summary.spirits.size(); ++i) {
    // Lines are 24 apart from y 188, so five awakened spirits reach y 284.
    theme::glowing_text(canvas, fonts, {0, 188 + 24 * static_cast<float>(i)},
                        awoke_line(summary.spirits[i]), {18, 0, Align::Center, 1}, theme::kGreen,
                        fade);
  }
  // The jellies come last and therefore lie over the texts. The drawing tests also rely on this
  // order to tell the jelly commands from the rest.
  jellies(app, canvas, fonts, fade);
}

}  // namespace ui::screens
