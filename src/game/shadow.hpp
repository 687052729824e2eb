#pragma once
// Shadows: the enemies that rise from the deep.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace game {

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

// Display name of a kind, e.g. "Eel of Dusk".
[[nodiscard]] constexpr std::string_view shadow_kind_name(ShadowKind k) {
  constexpr std::array<std::string_view, kShadowKindCount> names = {
      "Remnant", "Lurker", "Eel of Dusk", "Maw", "Hungerer", "Abyss Eye",
  };
  auto i = static_cast<std::size_t>(k);
  return i < kShadowKindCount ? names[i] : std::string_view{};
}

}  // namespace game
