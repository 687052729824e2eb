#pragma once
// Fish forms: the twelve nodes of the form tree, one byte each, and their
// display names. The tree rules (parents, requirements, tiers) live in
// form.hpp's functions below once a fish's adaptations are known.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace game {

// One fish form. Values are stable: they index bit sets (bit i = form i),
// the profile file and the codex.
enum class Form : std::uint8_t {
  Grazer = 0,
  Hunter = 1,
  Leviathan = 2,
  LanternFish = 3,
  Ironscale = 4,
  Dart = 5,
  UrchinFish = 6,
  Glimmer = 7,
  Glider = 8,
  Angler = 9,
  Lancer = 10,
  Ram = 11,
};

// Number of forms; valid values are 0 .. kFormCount - 1.
inline constexpr std::size_t kFormCount = 12;

// All forms in ascending value order.
inline constexpr std::array<Form, kFormCount> kAllForms = {
    Form::Grazer,    Form::Hunter,  Form::Leviathan, Form::LanternFish,
    Form::Ironscale, Form::Dart,    Form::UrchinFish, Form::Glimmer,
    Form::Glider,    Form::Angler,  Form::Lancer,    Form::Ram,
};

// Display name of a form, e.g. "Lantern Fish".
[[nodiscard]] constexpr std::string_view form_name(Form f) {
  constexpr std::array<std::string_view, kFormCount> names = {
      "Grazer",    "Hunter", "Leviathan",   "Lantern Fish",
      "Ironscale", "Dart",   "Urchin Fish", "Glimmer",
      "Glider",    "Angler", "Lancer",      "Ram",
  };
  auto i = static_cast<std::size_t>(f);
  return i < kFormCount ? names[i] : std::string_view{};
}

// The bit of a form in a u32 form set.
[[nodiscard]] constexpr std::uint32_t form_bit(Form f) {
  return std::uint32_t{1} << static_cast<unsigned>(f);
}

}  // namespace game
