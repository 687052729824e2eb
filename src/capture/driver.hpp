// The scripted player of a recording: builds the App with a fresh profile,
// clicks through the title and preparation screens into a dive at the chosen
// depth, then per step lets the bot act, glides the shown pointer toward what
// the bot did, keeps the game in play after a pause or a finished dive, and
// advances the App.
//
//   auto [driver, app] = capture::driver::Driver::start(seed, start_depth);
//   for (each frame) driver.step(app, 1.0f / 60.0f);  // then draw app
//
// Threading: one thread, with the App it drives.
#pragma once

#include <cstdint>

#include "app/app.hpp"
#include "game/bot.hpp"
#include "vellumine/geometry.hpp"

namespace capture::driver {

// Updates of one settling and their step: half a second, longer than a
// screen transition.
inline constexpr int kSettleUpdates = 30;
inline constexpr float kSettleStep = 1.0f / 60.0f;
// Where the pointer starts and first glides to.
inline constexpr vellumine::Position kStartPointer{0, 60};

struct Started;

struct Driver {
  vellumine::Position pointer = kStartPointer;  // the shown pointer, scene units
  vellumine::Position target = kStartPointer;   // where the pointer glides to
  game::Bot bot{};                              // the scripted player's state

  // A fresh-profile App on the seed, settled, with a dive started at
  // start_depth (no range applied) through the Dive and Descend jellies:
  // 90 updates of 1/60 s have passed.
  [[nodiscard]] static Started start(std::uint64_t seed, std::uint32_t start_depth);

  // One step of dt seconds by the App's screen: Playing lets the bot act and
  // glides the pointer; Paused goes straight back to Playing; Results goes
  // through the title and preparation screens into a new dive. Then the App
  // updates and its event and UI-sound queues are emptied.
  void step(app::App& app, float dt);
};

struct Started {
  Driver driver;
  app::App app;
};

// Clicks the first jelly of the current screen whose action is of the kind
// (payloads are not compared) at its bobbing centre, then settles. Nothing
// happens when the screen has no such jelly.
void click_action(app::App& app, app::ActionKind kind);

// Advances the App by kSettleUpdates updates of kSettleStep; no queue is emptied.
void settle(app::App& app);

}  // namespace capture::driver
