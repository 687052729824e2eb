// Test and benchmark helpers: a busy dive at depth 7 and the stream of
// events that keeps its effects busy.
//
//   App app = app::testing::busy_dive();
#pragma once

#include <utility>
#include <vector>

#include "app/app.hpp"
#include "game/tank.hpp"
#include "ui/hud.hpp"

namespace app::testing {

inline constexpr float kBusyDiveStep = 1.0f / 60;

// A frame's worth of events across the tank: what the effects, the jar and
// the host's queue are fed with.
inline std::vector<game::Event> event_stream(int frame) {
  const float x = static_cast<float>((frame * 97) % 900 - 450);
  return {game::Event::at(game::tank::EventKind::FishBorn, {x, 40}),
          game::Event::mote_collected(12, {-x, 120}),
          game::Event::at(game::tank::EventKind::PelletEaten, {x * 0.5f, -60}),
          game::Event::of_shadow(game::tank::EventKind::ShadowDestroyed, game::ShadowKind::Lurker, {x, 200}),
          game::Event::at(game::tank::EventKind::FishStruck, {0, x * 0.3f})};
}

inline App busy_dive() {
  game::profile::Profile profile;
  profile.discovered = game::form::kAllFormsMask;
  profile.spirits = 0b11111;
  profile.chosen = {game::SpiritKind::Wisp, game::SpiritKind::LanternJelly,
                    game::SpiritKind::NurseEel};
  profile.best_depth = 9;
  App app(std::move(profile), 2024);
  app.start_depth = 7;
  app.activate(Action::Descend);
  game::Dive& dive = *app.dive;
  for (int i = 0; dive.tank.living_fish() < 100; ++i) {
    const float fi = static_cast<float>(i);
    dive.tank.add_fish({-560 + static_cast<float>((i * 53) % 1120), -180 + static_cast<float>((i * 31) % 440)},
                       1.5f + static_cast<float>(i % 5) * 0.6f + fi * 0.001f);
  }
  for (game::ShadowKind kind : game::kAllShadowKinds) {
    const float k = static_cast<float>(kind);
    dive.tank.add_shadow(kind, {-450 + 180 * k, 260 - 40 * k});
  }
  dive.light = 5000;
  for (int frame = 0; frame < 45; ++frame) {
    dive.tank.events = event_stream(frame);
    app.update(kBusyDiveStep);
  }
  app.dive->attack_warning = 3.5f;
  app.dive->attack_centre_x = 180;
  app.pointer_moved(ui::hud::lantern_x(4, 10), -296);
  app.events.clear();
  app.sounds.clear();
  return app;
}

}  // namespace app::testing
