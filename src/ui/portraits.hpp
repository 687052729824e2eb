// Portraits for the menus: the pictures of fish forms, shadow kinds and
// spirits drawn through the creature drawing.
//
//   ui::portraits::form(canvas, game::Form::Hunter, {200, 300}, 96, clock);
//   ui::portraits::spirit(canvas, game::SpiritKind::Wisp, {200, 300}, 80, clock);
//
// Threading: the drawing thread only.
#pragma once

#include "game/form.hpp"
#include "game/shadow.hpp"
#include "game/spirit.hpp"
#include "vellumine/geometry.hpp"

namespace vellumine {
class Canvas;
}

namespace ui::portraits {

// The form's picture at `centre`, `size` across, at game time `time`
// (render::form_portrait with the same arguments).
void form(vellumine::Canvas& canvas, game::Form form, vellumine::Position centre, float size,
          float time);

// The shadow kind's breathing picture (render::shadow::portrait).
void shadow(vellumine::Canvas& canvas, game::ShadowKind kind, vellumine::Position centre,
            float size, float time);

// The spirit's picture facing right (render::spirit::portrait).
void spirit(vellumine::Canvas& canvas, game::SpiritKind kind, vellumine::Position centre,
            float size, float time);

}  // namespace ui::portraits
