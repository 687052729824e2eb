#pragma once
// Adaptations: the five levels every fish carries (Armor, Fins, Spines, Glow,
// Jaw), each in 0..1, and the two rules that change them: exposure during
// life and inheritance at birth.
//
//   game::Adaptations a;                       // all zero
//   a.expose(game::Adaptation::Fins, 0.5f);    // Fins 0.5

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace game::adaptation {

// One adaptation. Values are stable: the shop's elixirs use the same indices.
enum class Adaptation : std::uint8_t {
  Armor = 0,
  Fins = 1,
  Spines = 2,
  Glow = 3,
  Jaw = 4,
};

inline constexpr std::size_t kAdaptationCount = 5;

inline constexpr std::array<Adaptation, kAdaptationCount> kAllAdaptations = {
    Adaptation::Armor, Adaptation::Fins, Adaptation::Spines, Adaptation::Glow,
    Adaptation::Jaw,
};

// Display name, e.g. "Spines"; empty for a value beyond 4.
[[nodiscard]] constexpr std::string_view adaptation_name(Adaptation a) {
  constexpr std::array<std::string_view, kAdaptationCount> names = {
      "Armor", "Fins", "Spines", "Glow", "Jaw"};
  auto i = static_cast<std::size_t>(a);
  return i < kAdaptationCount ? names[i] : std::string_view{};
}

// The adaptation of an index 0..4; nothing for any other byte.
[[nodiscard]] constexpr std::optional<Adaptation> adaptation_of_index(std::uint8_t i) {
  if (i >= kAdaptationCount) return std::nullopt;
  return static_cast<Adaptation>(i);
}

// Five f32 levels indexed by Adaptation, kept in 0..1 by expose.
struct Adaptations {
  std::array<float, kAdaptationCount> levels{};  // Armor, Fins, Spines, Glow, Jaw

  [[nodiscard]] constexpr float operator[](Adaptation a) const {
    return levels[static_cast<std::size_t>(a)];
  }
  [[nodiscard]] constexpr float& operator[](Adaptation a) {
    return levels[static_cast<std::size_t>(a)];
  }
  [[nodiscard]] constexpr float armor() const { return levels[0]; }
  [[nodiscard]] constexpr float fins() const { return levels[1]; }
  [[nodiscard]] constexpr float spines() const { return levels[2]; }
  [[nodiscard]] constexpr float glow() const { return levels[3]; }
  [[nodiscard]] constexpr float jaw() const { return levels[4]; }

  // Moves one level by amount with diminishing steps, resisted by the other
  // levels; the result is clamped to 0..1 (a NaN result becomes 0).
  void expose(Adaptation which, float amount);

  // The levels a newborn gets from this parent: every level halved.
  [[nodiscard]] Adaptations inherited() const;

  friend constexpr bool operator==(const Adaptations&, const Adaptations&) = default;
};

}  // namespace game::adaptation

namespace game {
using adaptation::Adaptation;
using adaptation::adaptation_name;
using adaptation::Adaptations;
using adaptation::kAdaptationCount;
}  // namespace game
