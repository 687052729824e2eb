/*
 * Plays the game for a recording by sending the App the same pointer and key calls a player would
 * cause. start clicks through the menus into a dive, and step then picks its action from the
 * current screen before updating the App. The target persists between steps, so the pointer keeps
 * gliding after a click.
 */
#include "capture/driver.hpp"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "game/profile.hpp"
#include "game/tank.hpp"
#include "ui/menu.hpp"
#include "ui/widgets.hpp"

namespace capture::driver {

namespace {

// Whether an event marks where the bot clicked.
bool is_click_event(game::EventKind kind) {
  return kind == game::EventKind::PelletDropped || kind == game::EventKind::MoteCollected ||
         kind == game::EventKind::ShadowBurned || kind == game::EventKind::FlareMissed;
}

}  // namespace

void settle(app::App& app) {
  for (int i = 0; i < kSettleUpdates; ++i) app.update(kSettleStep);
}

void click_action(app::App& app, app::ActionKind kind) {
  const std::vector<ui::menu::Jelly> jellies = app.jellies();
  for (std::size_t i = 0; i < jellies.size(); ++i) {
    // i counts skipped jellies too, because the bobbing phase depends on the position in the full
    // list.
    if (jellies[i].action.kind != kind) continue;
    // Where the jelly is drawn and hit-tested now.
    const vellumine::Position bell =
        ui::widgets::bobbing_centre(jellies[i].centre, app.time, 1.3f * static_cast<float>(i));
    // The press carries no position, so the pointer must be moved first.
    app.pointer_moved(bell.x, bell.y);
    app.pointer_pressed(false);
    app.pointer_released();
    settle(app);
    return;
  }
}

Started Driver::start(std::uint64_t seed, std::uint32_t start_depth) {
  Started started{Driver{}, app::App::make(game::profile::Profile{}, seed)};
  app::App& app = started.app;
  settle(app);
  click_action(app, app::ActionKind::Dive);
  // Set between the two clicks, so that the dive started by Descend uses it.
  app.start_depth = start_depth;
  click_action(app, app::ActionKind::Descend);
  app.pointer_moved(kStartPointer.x, kStartPointer.y);
  return started;
}

void Driver::step(app::App& app, float dt) {
  switch (app.screen) {
    case app::Screen::Playing: {
      if (app.dive) {
        std::vector<game::Event>& events = app.dive->tank.events;
        // Marks where the bot's own events begin; older ones must not move the target.
        const std::size_t before = events.size();
        bot.act(*app.dive, dt);
        // The newest click event of the bot's action.
        for (std::size_t i = events.size(); i > before; --i) {
          const game::Event& event = events[i - 1];
          if (is_click_event(event.kind)) {
            target = {event.point.x, event.point.y};
            break;
          }
        }
      }
      // Exponential easing: at 1/60 s the pull is 1 - e^-0.15, about 0.139 of the remaining way.
      const float pull = 1.0f - std::exp(-9.0f * dt);
      pointer = {pointer.x + pull * (target.x - pointer.x), pointer.y + pull * (target.y - pointer.y)};
      app.pointer_moved(pointer.x, pointer.y);
      break;
    }
    case app::Screen::Paused:
      app.set_screen(app::Screen::Playing);
      break;
    case app::Screen::Results:
      // The new dive starts within this step, as both clicks settle for 30 updates.
      app.key_pressed(app::AppKey::Confirm);
      click_action(app, app::ActionKind::Dive);
      click_action(app, app::ActionKind::Descend);
      break;
    default:
      break;
  }
  app.update(dt);
  app.events.clear();
  app.sounds.clear();
}

}  // namespace capture::driver
