#include "ui/screens.hpp"

#include "vellumine/canvas.hpp"
#include "view.hpp"

namespace ui::screens {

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

void jellies(const AppView&, vellumine::Canvas&, const view::Fonts&, float) {}

void toasts(const AppView&, vellumine::Canvas&, const view::Fonts&) {}

void paused(const AppView&, vellumine::Canvas&, const view::Fonts&, float) {}

void render(const AppView& app, vellumine::Canvas& canvas, const view::Fonts& fonts) {
  // The screens are drawn by the interface's screen drawings; until they
  // exist only the HUD of a running dive is shown.
  if ((app.screen == Screen::Playing || app.screen == Screen::Paused) && app.dive != nullptr &&
      app.hud != nullptr) {
    app.hud->render(canvas, fonts, *app.dive, app.pointer.x, app.pointer.y, app.time);
  }
}

}  // namespace ui::screens
