// The frame of the interface layer: the screen switch, the jellies, the
// toasts, the pointer mark and the pause screen.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/number.hpp"
#include "ui/screens.hpp"
#include "ui/screens_looks.hpp"
#include "ui/widgets.hpp"
#include "vellumine/canvas.hpp"
#include "view.hpp"

namespace ui::screens {

using theme::Align;

std::vector<menu::Jelly> jellies_of(Screen screen, const game::profile::Profile& profile) {
  switch (screen) {
    case Screen::Title:
      return menu::title_jellies();
    case Screen::Prepare:
      return menu::prepare_jellies(profile);
    case Screen::SettingsFromTitle:
    case Screen::SettingsFromPaused:
      return menu::settings_jellies(profile);
    case Screen::Paused:
      return menu::pause_jellies();
    case Screen::Results:
      return menu::results_jellies();
    case Screen::Codex:
    case Screen::Credits:
      return menu::back_jelly();
    case Screen::Playing:
      break;
  }
  return {};
}

float veil_alpha(Screen screen) noexcept {
  switch (screen) {
    case Screen::Title:
      return 0.25f;
    case Screen::Prepare:
      return 0.35f;
    case Screen::Codex:
      return 0.55f;
    case Screen::SettingsFromTitle:
      return 0.45f;
    case Screen::SettingsFromPaused:
      return 0.7f;
    case Screen::Credits:
      return 0.5f;
    case Screen::Paused:
      return 0.55f;
    case Screen::Results:
      return 0.6f;
    case Screen::Playing:
      break;
  }
  return 0;
}

float jelly_drop(float fade) noexcept { return (1 - fade) * 60; }

ToastLook toast_look(float age, std::size_t index) noexcept {
  const float fade_in = std::fmin(3 * age, 1.0f);
  const float fade_out = base::clamp(1.5f * (4.5f - age), 0, 1);
  const float i = static_cast<float>(index);
  return ToastLook{-60 + 72 * i - 20 * (1 - fade_in) - 4 * age, theme::ease(fade_in) * fade_out};
}

void pointer_mark(vellumine::Canvas& canvas, vellumine::Position pointer) {
  theme::glow_disc(canvas, pointer, 34, theme::kBlue, 0.22f);
  theme::disc(canvas, pointer, 4, theme::kPale.alpha(0.95f));
}

void jellies(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade) {
  // Steps: fade every jelly in with the screen under one saved state, each
  // drawn from a copy lowered by the drop; the App's list stays as it is.
  const game::profile::Profile fresh;
  const std::vector<menu::Jelly> list =
      jellies_of(app.screen, app.profile != nullptr ? *app.profile : fresh);
  canvas.save();
  canvas.set_global_alpha(fade);
  const float drop = jelly_drop(fade);
  for (std::size_t i = 0; i < list.size(); ++i) {
    menu::Jelly jelly = list[i];
    jelly.centre.y += drop;
    const float hover = i < app.hover.size() ? app.hover[i] : 0.0f;
    widgets::draw_jelly(canvas, fonts, jelly, hover, app.time, 1.3f * static_cast<float>(i));
  }
  canvas.restore();
}

void toasts(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts) {
  for (std::size_t i = 0; i < app.toasts.size(); ++i) {
    const Toast& toast = app.toasts[i];
    const ToastLook look = toast_look(toast.age, i);
    theme::glow_disc(canvas, {0, look.y + 8}, 240, theme::kDeep, 0.45f * look.alpha);
    theme::glowing_text(canvas, fonts, {0, look.y}, toast.title, {32, 2, Align::Center, 1},
                        toast.colour, look.alpha);
    if (!toast.body.empty()) {
      theme::text(canvas, fonts, {0, look.y + 32}, toast.body, {17, 0, Align::Center, 0},
                  theme::kPale.alpha(0.8f * look.alpha));
    }
  }
}

void paused(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts, float fade) {
  // The dive's HUD shows under the veil, which alone of the veils fades in,
  // with the dive's clock held: no warning, no lantern panel across the
  // title and the jellies.
  if (app.dive != nullptr && app.hud != nullptr) {
    app.hud->render(canvas, fonts, *app.dive, app.pointer.x, app.pointer.y, app.time,
                    hud::DiveClock::Held);
  }
  theme::veil(canvas, theme::kDeep.alpha(veil_alpha(Screen::Paused) * fade));
  theme::glowing_text(canvas, fonts, {0, -180}, "THE WATER HOLDS ITS BREATH",
                      {34, 5, Align::Center, 1}, theme::kBlue, fade);
  jellies(app, canvas, fonts, fade);
}

void render(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts) {
  // Input: the App's screen, clock, transition, pointer, toasts, HUD and
  // dive. Output: the screen (veil, content, jellies), then the toasts (none
  // over the pause and its settings), then the pointer mark; while Playing
  // the HUD alone, with its own pointer.
  const float fade = theme::ease(app.transition);
  switch (app.screen) {
    case Screen::Playing:
      if (app.dive != nullptr && app.hud != nullptr) {
        app.hud->render(canvas, fonts, *app.dive, app.pointer.x, app.pointer.y, app.time);
      }
      break;
    case Screen::Paused:
      paused(app, canvas, fonts, fade);
      break;
    case Screen::Title:
      title(app, canvas, fonts, fade);
      break;
    case Screen::SettingsFromTitle:
    case Screen::SettingsFromPaused:
      settings(app, canvas, fonts, fade);
      break;
    case Screen::Credits:
      credits(app, canvas, fonts, fade);
      break;
    case Screen::Codex:
      codex(app, canvas, fonts, fade);
      break;
    case Screen::Prepare:
      prepare(app, canvas, fonts, fade);
      break;
    case Screen::Results:
      results(app, canvas, fonts, fade);
      break;
  }
  if (!holds_toasts(app.screen)) toasts(app, canvas, fonts);
  if (app.screen != Screen::Playing) pointer_mark(canvas, app.pointer);
}

}  // namespace ui::screens
