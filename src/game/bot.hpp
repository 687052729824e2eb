#pragma once
// The scripted player: plays a dive on its own, through the same clicks and
// purchases a person uses, so that a recording can be filmed from a seed. It
// acts at most once every 0.3 s and draws nothing from the dive's generator.
//
//   game::bot::Bot bot;             // target (0, 0), cooldown 0
//   bot.act(dive, 1.0f / 60);       // before the dive's update
//
// Threading: owned by one thread, like the dive it plays.

#include "game/dive.hpp"
#include "game/geometry.hpp"

namespace game::bot {

// Seconds between two decisions of the bot.
inline constexpr float kBotCooldown = 0.3f;

struct Bot {
  Point target;        // the last aimed click; where the next shadow search starts
  float cooldown = 0;  // seconds until the bot may act again

  // One step of the bot on a dive: when its cooldown has run out and the
  // dive is in play, one click decision and a few purchases.
  void act(Dive& dive, float dt);
};

// The Brighter Flare level the bot aims for at a depth: 1 for 0..3, 3 for
// 4..6, 4 for 7..8, 5 from 9 on.
[[nodiscard]] std::uint32_t flare_target(std::uint32_t depth);

}  // namespace game::bot

namespace game {
using bot::Bot;
}  // namespace game
