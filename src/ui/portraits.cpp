#include "ui/portraits.hpp"

#include "render/fish.hpp"

namespace ui::portraits {

void form(vellumine::Canvas& canvas, game::Form form, vellumine::Position centre, float size,
          float time) {
  render::form_portrait(canvas, form, centre, size, time);
}

}  // namespace ui::portraits
