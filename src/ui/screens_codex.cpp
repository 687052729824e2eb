#include "ui/screens.hpp"

#include "vellumine/canvas.hpp"
#include "view.hpp"

namespace ui::screens {

void codex(const AppView&, vellumine::Canvas&, const view::Fonts&, float) {}

}  // namespace ui::screens
