#pragma once
// Shadows: the enemies that rise from the deep. Each is a soft body of round
// blobs held around a centre; it drifts, chases, dashes, strikes, is burned
// and dies. This module holds the kinds, the records, the construction of a
// body from the tank's generator and the per-tick body physics; what a shadow
// decides to do each tick belongs to the tank step.
//
//   game::Shadow s = game::Shadow::create(id, game::ShadowKind::Lurker, {0, 400}, rng);
//   s.start_dash({0, 0});
//   s.step_body(1.0f / 60, desired, {1280, 720});

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "game/geometry.hpp"
#include "game/random.hpp"

namespace game::shadow {

// One shadow kind. Values are stable (event payloads, profile bit sets).
enum class ShadowKind : std::uint8_t {
  Remnant = 0,
  Lurker = 1,
  EelOfDusk = 2,
  Maw = 3,
  Hungerer = 4,
  AbyssEye = 5,
};

// Number of shadow kinds.
inline constexpr std::size_t kShadowKindCount = 6;

// All kinds in ascending value order.
inline constexpr std::array<ShadowKind, kShadowKindCount> kAllShadowKinds = {
    ShadowKind::Remnant, ShadowKind::Lurker,   ShadowKind::EelOfDusk,
    ShadowKind::Maw,     ShadowKind::Hungerer, ShadowKind::AbyssEye,
};

// Display name of a kind, e.g. "Eel of Dusk"; empty for a value beyond 5.
[[nodiscard]] constexpr std::string_view shadow_kind_name(ShadowKind k) {
  constexpr std::array<std::string_view, kShadowKindCount> names = {
      "Remnant", "Lurker", "Eel of Dusk", "Maw", "Hungerer", "Abyss Eye",
  };
  auto i = static_cast<std::size_t>(k);
  return i < kShadowKindCount ? names[i] : std::string_view{};
}

// Constants of a kind.
struct KindInfo {
  std::uint32_t blobs;        // blob count of the body
  float blob_size;            // blob size s
  float start_health;
  float full_health;          // for health_ratio (unused by the Hungerer)
  float radius_floor;         // least outer radius
  float chase_speed;          // units/s; floor of the body's velocity cap
  float sensing_range;        // chase-target search radius
  float roam_speed;           // units/s while it has no target (0.7 x chase)
  float strike_damage;        // health taken from a struck fish (x damage share)
  std::optional<std::uint32_t> light_left;  // light of the mote left on death
};

// The constants of a kind (the Remnant's for a value beyond 5).
[[nodiscard]] const KindInfo& kind_info(ShadowKind k);

// Speed of a dash, units per second.
inline constexpr float kDashSpeed = 620;

// One body part.
struct Blob {
  Point position;   // scene units
  Vector velocity;  // units per second
  float radius = 0; // units

  friend constexpr bool operator==(const Blob&, const Blob&) = default;
};

// A running dash.
struct Dash {
  Point target;
  float elapsed = 0;  // seconds

  friend constexpr bool operator==(const Dash&, const Dash&) = default;
};

struct Shadow {
  std::vector<Blob> blobs;              // never empty for a built shadow
  std::optional<std::uint32_t> target;  // id of the chased fish
  std::optional<Dash> dash;             // present while dashing
  Point position;                       // centre: mean of the blobs after a body step
  Vector heading{1, 0};                 // facing; (0, 0) after a dash at its own centre
  std::optional<Point> roam;            // drift point while it has no target
  std::uint32_t id = 0;                 // the tank's creature id
  float health = 0;
  std::uint32_t swallowed = 0;          // pellets swallowed (Hungerer)
  float age = 0;                        // seconds
  float flash = 0;                      // 0..1, fades at 3 per second
  float strike_cooldown = 1;            // seconds, fades at 1 per second
  float spawn_timer = 6;                // seconds (Abyss Eye)
  float eye = 1;                        // eye openness 0..1 (Abyss Eye)
  float phase = 0;                      // 0..10, random offset
  bool alive = true;
  ShadowKind kind = ShadowKind::Remnant;

  // Builds the body around position: one generator draw per blob in blob
  // order, then one for the phase (blobs + 1 draws in all).
  [[nodiscard]] static Shadow create(std::uint32_t id, ShadowKind kind, Point position,
                                     Rng& rng);

  // Advances the body by one tick toward the desired velocity steer; bounds
  // is the scene size. Timers, recentring, spacing, cohesion, cap and clamps.
  void step_body(float dt, Vector steer, Vector bounds);
  // Starts a dash at 620 units/s toward target.
  void start_dash(Point target);
  // Adds a push of strength away from a point to every blob's velocity.
  void knock(Point from, float strength);
  // Outer radius: farthest blob edge from the centre, at least the kind's floor.
  [[nodiscard]] float radius() const;
  // Hit test for clicks and flares: distance below radius + 8.
  [[nodiscard]] bool contains(Point p) const;
  // 0..1 for display: fullness left for a Hungerer, health share otherwise.
  [[nodiscard]] float health_ratio() const;
  // Whether a dash runs.
  [[nodiscard]] bool dashing() const { return dash.has_value(); }

  friend bool operator==(const Shadow&, const Shadow&) = default;
};

}  // namespace game::shadow

namespace game {
using shadow::kAllShadowKinds;
using shadow::kShadowKindCount;
using shadow::Shadow;
using shadow::shadow_kind_name;
using shadow::ShadowKind;
}  // namespace game
