/*
 * Hands each menu portrait call straight to the matching creature drawing function with its
 * arguments in the same order, keeping no state, so code that includes the portraits header does
 * not pull in the render headers.
 */
#include "ui/portraits.hpp"

#include "render/fish.hpp"
#include "render/shadow.hpp"
#include "render/spirit.hpp"

namespace ui::portraits {

void form(vellumine::Canvas& canvas, game::Form form, vellumine::Position centre, float size,
          float time) {
  render::form_portrait(canvas, form, centre, size, time);
}

void shadow(vellumine::Canvas& canvas, game::ShadowKind kind, vellumine::Position centre,
            float size, float time) {
  render::shadow::portrait(canvas, kind, centre, size, time);
}

void spirit(vellumine::Canvas& canvas, game::SpiritKind kind, vellumine::Position centre,
            float size, float time) {
  render::spirit::portrait(canvas, kind, centre, size, time);
}

}  // namespace ui::portraits
