#include "ui/screens.hpp"

#include "vellumine/canvas.hpp"
#include "view.hpp"

namespace ui::screens {

void prepare(const AppView&, vellumine::Canvas&, const view::Fonts&, float) {}

void results(const AppView&, vellumine::Canvas&, const view::Fonts&, float) {}

}  // namespace ui::screens
