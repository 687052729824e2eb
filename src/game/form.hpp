#pragma once
// Fish forms: the twelve nodes of the form tree, one byte each, with their
// display names and the rules that decide which forms a fish has reached
// from its adaptation levels and growth stage.
//
//   std::uint32_t set = game::form::nodes_of(levels, stage);   // bit i = form i
//   bool hunter = game::form::is_reached(game::Form::Hunter, levels, stage);

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/adaptation.hpp"

namespace game::form {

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

// Mask of all valid bits of a form set.
inline constexpr std::uint32_t kAllFormsMask = (std::uint32_t{1} << kFormCount) - 1;

// All forms in ascending value order.
inline constexpr std::array<Form, kFormCount> kAllForms = {
    Form::Grazer,    Form::Hunter, Form::Leviathan,  Form::LanternFish,
    Form::Ironscale, Form::Dart,   Form::UrchinFish, Form::Glimmer,
    Form::Glider,    Form::Angler, Form::Lancer,     Form::Ram,
};

// Display name of a form, e.g. "Lantern Fish"; empty for a value beyond 11.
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
  return std::uint32_t{1} << (static_cast<unsigned>(f) & 31u);
}

// Parents of a form in checking order: none for Grazer, one for forms with an
// own requirement, two for the crossings (Angler, Lancer, Ram).
struct Parents {
  std::uint8_t count = 0;
  std::array<Form, 2> forms{};
};
[[nodiscard]] Parents parents_of(Form f);

// Whether a fish with these levels at this growth stage has reached the form:
// its own requirement (strict level comparison, minimum stage) and every
// requirement on its path to the root hold. A NaN level meets nothing.
[[nodiscard]] bool is_reached(Form f, const Adaptations& levels, std::uint8_t stage);

// Depth of the form in the tree: Grazer 0, Hunter/Ironscale/Dart/Glimmer 1,
// the seven others 2.
[[nodiscard]] unsigned tier(Form f);

// Bit set of every reached form; bit 0 (Grazer) is always set.
[[nodiscard]] std::uint32_t nodes_of(const Adaptations& levels, std::uint8_t stage);

// The forms of a form set in ascending order.
[[nodiscard]] std::vector<Form> forms_in(std::uint32_t set);

// The reached forms in ascending order (the forms of nodes_of).
[[nodiscard]] std::vector<Form> forms_of(const Adaptations& levels, std::uint8_t stage);

}  // namespace game::form

namespace game {
using form::form_bit;
using form::form_name;
using form::Form;
using form::kAllForms;
using form::kFormCount;
}  // namespace game
