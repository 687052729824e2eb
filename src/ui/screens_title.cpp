// The quiet screens: the title over the title dive, the settings with their
// volume kelps, and the credits.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>

#include "base/text.hpp"
#include "ui/screens.hpp"
#include "ui/screens_looks.hpp"
#include "ui/widgets.hpp"
#include "vellumine/canvas.hpp"
#include "view.hpp"

namespace ui::screens {

using theme::Align;

// Swings 6 units either side of -150, from -156 to -144, once in about 12.6 s (2 pi / 0.5).
float title_height(float time) noexcept { return -150 + 6 * std::sin(0.5f * time); }

// The inner term maps the sine onto 0 to 1, so the alpha stays between 0.1 and 0.15 over a
// five-second cycle.
float title_halo_alpha(float time) noexcept {
  return 0.1f + 0.05f * (0.5f + 0.5f * std::sin(2 * std::numbers::pi_v<float> * 0.2f * time));
}

// Splits the word into UTF-8 characters first, because centring needs their count, then places
// each one on a travelling wave. One sine value s drives height, colour and alpha together, so a
// letter is brightest where its y is largest. An empty word gives an empty list.
std::vector<LetterLook> title_letters(std::string_view word, float height, float time, float fade) {
  std::vector<std::string> letters;
  for (std::size_t pos = 0; pos < word.size();) {
    const auto decoded = base::decode_utf8(word, pos);
    // A byte that does not decode is taken as a letter of its own, so pos always advances and the
    // loop ends.
    const std::size_t length = decoded ? decoded->length : 1;
    letters.emplace_back(word.substr(pos, length));
    pos += length;
  }
  std::vector<LetterLook> out;
  out.reserve(letters.size());
  // The index of the word's centre, fractional for an even count: five letters give 2, so the
  // first stands at 74 * (0 - 2) = -148 and the last at 148.
  const float middle = (static_cast<float>(letters.size()) - 1) / 2;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const float fi = static_cast<float>(i);
    // Each letter trails the one before it by 0.45 rad, about 0.35 s at this speed, so the wave
    // runs left to right.
    const float s = std::sin(1.3f * time - 0.45f * fi);
    const theme::Glow colour =
        i == 3 ? theme::kGold : theme::kBlue.mix(theme::kPale, 0.15f + 0.1f * s);
    out.push_back(LetterLook{std::move(letters[i]),
                             {74 * (fi - middle), height + 7 * s},
                             colour,
                             (0.85f + 0.15f * s) * fade});
  }
  return out;
}

// Empty while the best depth is 0, whatever forms are discovered; title() then skips the row.
std::string record_line(const game::profile::Profile& profile) {
  if (profile.best_depth == 0) return {};
  // The stored depth counts from zero, so 4 reads as 5. Widening before the addition keeps the
  // largest stored value from wrapping to 0.
  return "deepest dive: " + std::to_string(std::uint64_t{profile.best_depth} + 1) +
         "   \u00b7   forms found: " + std::to_string(std::popcount(profile.discovered)) + "/12";
}

float kelp_hover(const menu::Kelp& kelp, vellumine::Position pointer) noexcept {
  return widgets::on_kelp(kelp.base, kelp.length, pointer) ? 1.0f : 0.0f;
}

// The cases follow the order of menu::settings_kelps(), since settings() passes its loop index
// here; reordering one list without the other would show the wrong volume on a kelp.
float kelp_volume(const game::profile::Profile& profile, std::size_t index) noexcept {
  switch (index) {
    case 0:
      return profile.master;
    case 1:
      return profile.music;
    case 2:
      return profile.effects;
    default:
      return 0;
  }
}

float credits_title_y(float time) noexcept { return -220 + 3 * std::sin(0.8f * time); }

// Row 0 gives the same height as credits_title_y. Neighbouring rows are 0.4 rad apart in phase, so
// their spacing strays from 36 by at most about 1.2 units.
float credits_line_y(std::size_t k, float time) noexcept {
  const float fk = static_cast<float>(k);
  return -220 + 36 * fk + 3 * std::sin(0.8f * time + 0.4f * fk);
}

// The veil and halo ignore fade, so they stand at once on a screen change while the texts and
// jellies come in. Halo, letters, tagline and record all hang from h and bob together; the bottom
// hint stays put.
void title(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade) {
  const float t = app.time;
  theme::veil(canvas, theme::kDeep.alpha(veil_alpha(Screen::Title)));
  const float h = title_height(t);
  theme::glow_disc(canvas, {0, h}, 420, theme::kBlue, title_halo_alpha(t));
  for (const LetterLook& letter : title_letters(kTitleWord, h, t, fade)) {
    theme::glowing_text(canvas, fonts, letter.centre, letter.letter, {92, 0, Align::Center, 1},
                        letter.colour, letter.alpha);
  }
  theme::text(canvas, fonts, {0, h + 72},
              "give light  \u00b7  raise life  \u00b7  keep the dark away",
              {20, 3, Align::Center, 0}, theme::kPale.alpha(0.6f * fade));
  if (app.profile != nullptr) {
    const std::string record = record_line(*app.profile);
    if (!record.empty()) {
      theme::text(canvas, fonts, {0, h + 104}, record, {16, 0, Align::Center, 0},
                  theme::kGold.alpha(0.55f * fade));
    }
  }
  jellies(app, canvas, fonts, fade);
  theme::text(canvas, fonts, {0, 290},
              "click to feed \u00b7 click light to gather it \u00b7 click the dark to burn it",
              {16, 1, Align::Center, 0}, theme::kPale.alpha(0.8f * fade));
}

void settings(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade) {
  // Opened from the title or from the pause screen: only the veil differs.
  theme::veil(canvas, theme::kDeep.alpha(veil_alpha(app.screen)));
  theme::glowing_text(canvas, fonts, {0, -290}, "SETTINGS", {46, 8, Align::Center, 1}, theme::kBlue,
                      fade);
  // Stands in when there is no profile, so the kelps show a default profile's volumes.
  const game::profile::Profile fresh;
  const game::profile::Profile& profile = app.profile != nullptr ? *app.profile : fresh;
  canvas.save();
  // draw_kelp takes no fade, so it goes through the canvas state. The restore must come before the
  // texts below, which carry fade in their own colours and would otherwise be dimmed twice.
  canvas.set_global_alpha(fade);
  const std::vector<menu::Kelp> kelps = menu::settings_kelps();
  for (std::size_t i = 0; i < kelps.size(); ++i) {
    widgets::draw_kelp(canvas, fonts, kelps[i], kelp_volume(profile, i),
                       kelp_hover(kelps[i], app.pointer), app.time);
  }
  canvas.restore();
  // The hint stands over the three kelps, between the water line (y -240)
  // and their percentages (y -124); both texts are set brighter than the
  // veiled water around them.
  theme::text(canvas, fonts, {-140, -196}, "pull the kelp up or down", {17, 0, Align::Center, 0},
              theme::kPale.alpha(0.85f * fade));
  // The key above the Fullscreen jelly, or the refusal while its toast
  // stands: on the settings opened from the pause no toast is drawn, and
  // a press of the jelly would otherwise show nothing.
  const bool refused = std::ranges::any_of(
      app.toasts, [](const Toast& toast) { return toast.title == kFullscreenRefusedTitle; });
  // Read afresh from the toast list on each frame, so the label returns to F11 once no toast bears
  // that title.
  theme::text(canvas, fonts, {360, -70}, refused ? "unavailable" : "F11", {16, 2, Align::Center, 1},
              (refused ? theme::kRed : theme::kPale).alpha(0.9f * fade));
  jellies(app, canvas, fonts, fade);
}

void credits(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade) {
  const float t = app.time;
  theme::veil(canvas, theme::kDeep.alpha(veil_alpha(Screen::Credits)));
  theme::glowing_text(canvas, fonts, {0, credits_title_y(t)}, CREDITS[0], {46, 8, Align::Center, 1},
                      theme::kBlue, fade);
  // Row 0 is the title drawn above. A blank entry draws nothing but still uses up its k, leaving a
  // 36-unit gap.
  for (std::size_t k = 1; k < CREDITS.size(); ++k) {
    if (CREDITS[k].empty()) continue;  // a blank row
    theme::text(canvas, fonts, {0, credits_line_y(k, t)}, CREDITS[k], {20, 0, Align::Center, 0},
                theme::kPale.alpha(0.75f * fade));
  }
  jellies(app, canvas, fonts, fade);
}

}  // namespace ui::screens
