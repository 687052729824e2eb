#pragma once
// Spirits: helpers bound before a dive, at most one of each kind per tank.
// Each has a home (anchor) it returns to and a work timer; what each kind
// does is the tank step's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/geometry.hpp"

namespace game::spirit {

// One spirit kind. Values are stable (event payloads, profile).
enum class SpiritKind : std::uint8_t {
  Wisp = 0,
  MotherPearl = 1,
  LanternJelly = 2,
  NurseEel = 3,
  OldTurtle = 4,
};

// Number of spirit kinds.
inline constexpr std::size_t kSpiritKindCount = 5;

// All kinds in ascending value order.
inline constexpr std::array<SpiritKind, kSpiritKindCount> kAllSpiritKinds = {
    SpiritKind::Wisp, SpiritKind::MotherPearl, SpiritKind::LanternJelly,
    SpiritKind::NurseEel, SpiritKind::OldTurtle,
};

// Display name of a kind, e.g. "Mother Pearl"; empty for a value beyond 4.
[[nodiscard]] constexpr std::string_view spirit_kind_name(SpiritKind k) {
  constexpr std::array<std::string_view, kSpiritKindCount> names = {
      "Wisp", "Mother Pearl", "Lantern Jelly", "Nurse Eel", "Old Turtle",
  };
  auto i = static_cast<std::size_t>(k);
  return i < kSpiritKindCount ? names[i] : std::string_view{};
}

// Travel speed of a kind, units per second.
[[nodiscard]] constexpr float travel_speed(SpiritKind k) {
  switch (k) {
    case SpiritKind::Wisp: return 220;
    case SpiritKind::MotherPearl: return 10;
    case SpiritKind::LanternJelly: return 35;
    case SpiritKind::NurseEel: return 110;
    case SpiritKind::OldTurtle: return 10;
  }
  return 0;
}

// One spirit of a tank.
struct Spirit {
  Point position;
  Vector velocity;
  Point anchor;      // home; only the Lantern Jelly moves it
  float timer = 10;  // seconds until its next work
  float age = 0;     // seconds since it was added
  SpiritKind kind = SpiritKind::Wisp;

  friend constexpr bool operator==(const Spirit&, const Spirit&) = default;
};

}  // namespace game::spirit

namespace game {
using spirit::kAllSpiritKinds;
using spirit::kSpiritKindCount;
using spirit::Spirit;
using spirit::spirit_kind_name;
using spirit::SpiritKind;
}  // namespace game
