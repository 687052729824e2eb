#include "ui/screens.hpp"

#include "vellumine/canvas.hpp"
#include "view.hpp"

namespace ui::screens {

void title(const AppView&, vellumine::Canvas&, const view::Fonts&, float) {}

void settings(const AppView&, vellumine::Canvas&, const view::Fonts&, float) {}

void credits(const AppView&, vellumine::Canvas&, const view::Fonts&, float) {}

}  // namespace ui::screens
