// Test and benchmark helper: the widgets of one menu frame (the five title
// jellies, the three volume kelps and a wrapped paragraph) at a time.
#pragma once

#include <cstddef>

#include "ui/menu.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace ui::testing {

inline void draw_menu_frame(vellumine::Canvas& canvas, const view::Fonts& fonts, float time) {
  const std::vector<menu::Jelly> jellies = menu::title_jellies();
  for (std::size_t i = 0; i < jellies.size(); ++i) {
    widgets::draw_jelly(canvas, fonts, jellies[i], i == 2 ? 1.0f : 0.0f, time,
                        1.3f * static_cast<float>(i));
  }
  const float volumes[] = {0.8f, 0.7f, 0.25f};
  const std::vector<menu::Kelp> kelps = menu::settings_kelps();
  for (std::size_t i = 0; i < kelps.size(); ++i) {
    widgets::draw_kelp(canvas, fonts, kelps[i], volumes[i], 0, time);
  }
  (void)theme::wrapped_text(canvas, fonts, {-560, -300}, 420,
                            "Everything the player reads and presses is drawn with a small kit "
                            "of colours, texts and shapes: jellyfish that bob in the water and "
                            "kelp that sways and grows.",
                            {18, 0, theme::Align::Left, 0}, theme::kPale.alpha(0.85f));
}

}  // namespace ui::testing
