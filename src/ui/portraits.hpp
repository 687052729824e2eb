// Portraits for the menus: the pictures of fish forms (and, later, shadow
// kinds and spirits) drawn through the creature drawing.
//
//   ui::portraits::form(canvas, game::Form::Hunter, {200, 300}, 96, clock);
//
// Threading: the drawing thread only.
#pragma once

#include "game/form.hpp"
#include "vellumine/geometry.hpp"

namespace vellumine {
class Canvas;
}

namespace ui::portraits {

// The form's picture at `centre`, `size` across, at game time `time`
// (render::form_portrait with the same arguments).
void form(vellumine::Canvas& canvas, game::Form form, vellumine::Position centre, float size,
          float time);

}  // namespace ui::portraits
