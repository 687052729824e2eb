#pragma once
// Spirits: helpers bound before a dive, at most one of each kind per tank.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace game {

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

// Display name of a kind, e.g. "Mother Pearl".
[[nodiscard]] constexpr std::string_view spirit_kind_name(SpiritKind k) {
  constexpr std::array<std::string_view, kSpiritKindCount> names = {
      "Wisp", "Mother Pearl", "Lantern Jelly", "Nurse Eel", "Old Turtle",
  };
  auto i = static_cast<std::size_t>(k);
  return i < kSpiritKindCount ? names[i] : std::string_view{};
}

}  // namespace game
