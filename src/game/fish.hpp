#pragma once
// Fish: the record of one fish of a tank and the pure rules derived from its
// size and adaptation levels (growth stage, forms, hunger rate, top speed,
// damage share, prey rule, reach and mote value).
//
//   game::Fish f;  f.size = 6;  f.adaptations[game::Adaptation::Jaw] = 0.6f;
//   f.stage();        // 2
//   f.is(game::Form::Hunter);   // true

#include <cstdint>
#include <optional>
#include <vector>

#include "game/adaptation.hpp"
#include "game/form.hpp"
#include "game/geometry.hpp"

namespace game::fish {

// Growth stage of a size: 3 from 11, 2 from 5, 1 from 2, else 0 (NaN gives 0).
[[nodiscard]] constexpr std::uint8_t stage_of(float size) {
  if (size >= 11.0f) return 3;
  if (size >= 5.0f) return 2;
  if (size >= 2.0f) return 1;
  return 0;
}

// What a fish did on its last update. Values are the drawing code's
// behaviour states (0 wandering .. 3 fleeing).
enum class IntentKind : std::uint8_t {
  Wander = 0,
  SeekPellet = 1,
  Hunt = 2,
  Flee = 3,
};

struct Intent {
  IntentKind kind = IntentKind::Wander;
  std::uint32_t prey = 0;  // id of the chosen prey while kind is Hunt, else 0

  friend constexpr bool operator==(Intent, Intent) = default;
};

// One fish of a tank.
struct Fish {
  Intent intent;               // recomputed on every update
  std::uint32_t id = 0;        // unique within the tank, from 1
  Point position;              // scene units
  Vector velocity;             // scene units per second
  float size = 0;              // 0 for a newborn, at most 16
  float hunger = 0;            // 0..1, 1 = starving
  float health = 1;            // at most 1; <= 0 dying; -1 with !alive = eaten
  Adaptations adaptations;     // five levels in 0..1
  float age = 0;               // seconds lived
  float facing = 1;            // +1 or -1
  float mote_timer = 0;        // seconds until the next mote
  float breed_timer = 0;       // seconds accumulated towards breeding
  float bite_cooldown = 0;     // seconds before it may eat another fish
  float struck = 0;            // 1 when struck, falls by 3 per second
  float flash = 0;             // 1 when it eats or gets an elixir, falls by 2/s
  float wander_timer = 0;      // seconds before a new wander target
  Point wander_target;         // scene point
  float phase = 0;             // animation phase, grows by 1 per second
  bool alive = true;

  // Growth stage 0..3 of the size.
  [[nodiscard]] std::uint8_t stage() const { return stage_of(size); }
  // Bit set of the reached forms at the current stage.
  [[nodiscard]] std::uint32_t nodes() const { return form::nodes_of(adaptations, stage()); }
  // Reached forms in ascending order.
  [[nodiscard]] std::vector<Form> forms() const { return form::forms_in(nodes()); }
  // Whether the fish has reached a form at its stage.
  [[nodiscard]] bool is(Form f) const { return form::is_reached(f, adaptations, stage()); }

  // Light of the mote this fish drops; nothing for a fry (size below 2).
  [[nodiscard]] std::optional<std::uint32_t> mote_value() const;
  // Hunger gained per second.
  [[nodiscard]] float hunger_rate() const;
  // Top speed, scene units per second.
  [[nodiscard]] float max_speed() const;
  // Share of a shadow's strike this fish takes.
  [[nodiscard]] float damage_factor() const;
  // Whether this fish may be eaten by hunter (never by itself, never dead).
  [[nodiscard]] bool is_prey_for(const Fish& hunter) const;
  // Radius of the body: 6 Jaw + (1.9 min(size, 16) + 9); at most 45.4.
  [[nodiscard]] float reach() const;
  // Jaw above 0.9 and size at least 11.
  [[nodiscard]] bool is_leviathan_grade() const;

  friend bool operator==(const Fish&, const Fish&) = default;
};

}  // namespace game::fish

namespace game {
using fish::Fish;
using fish::Intent;
using fish::IntentKind;
using fish::stage_of;
}  // namespace game
