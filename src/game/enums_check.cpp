// Compile-time checks of the shared game enumerations.
#include "game/band.hpp"
#include "game/form.hpp"
#include "game/shadow.hpp"
#include "game/spirit.hpp"

namespace game {
static_assert(sizeof(Form) == 1 && sizeof(ShadowKind) == 1 && sizeof(SpiritKind) == 1);
static_assert(Band::of_depth(14).value == 4 && Band::of_depth(15).value == 5);
static_assert(form_name(Form::Ram) == "Ram");
}  // namespace game
