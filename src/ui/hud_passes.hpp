// The overlay's eight passes, in drawing order, for `Hud::render`.
#pragma once

#include "game/dive.hpp"
#include "ui/hud.hpp"

namespace ui::hud::passes {

void lanterns(const Hud& hud, Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive,
              float t);
void jar(const Hud& hud, Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive,
         float t);
void pearl_gauge(const Hud& hud, Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive,
                 float t);
void depth_gauge(Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive, float t);
void dread(Canvas& canvas, const game::Dive& dive, float t);
void warning(Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive, float t);
void item_panel(Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive, Position pointer);
void pointer(Canvas& canvas, const view::Fonts& fonts, const game::Dive& dive, Position pointer,
             float t);

}  // namespace ui::hud::passes
