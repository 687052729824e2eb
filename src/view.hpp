// The canvas set-up shared by the window and the recorder: `apply_view` fits
// the 1280 x 720 scene (origin at its centre, y down) into the canvas's
// target, and `Fonts` loads the two compiled-in fonts.
//
//   view::apply_view(canvas);                    // before drawing a frame
//   auto fonts = view::Fonts::load(canvas);  // once per canvas
#pragma once

#include <optional>
#include <ostream>
#include <span>

#include "vellumine/canvas.hpp"

namespace view {

// Replaces the current transform by [scale, 0, 0, scale, w / 2, h / 2] for
// the target's w x h pixels, scale = min(w / 1280, h / 720) (w / 1280 when
// h / 720 is not a number): letterboxed or pillarboxed, never stretched.
void apply_view(vellumine::Canvas& canvas);

// The ids of the two fonts in one canvas's text context.
struct Fonts {
  vellumine::FontId regular;     // Rubik Light
  vellumine::FontId extra_bold;  // Rubik ExtraBold

  // Adds both compiled-in fonts; none (after one line on standard error)
  // when either fails to load.
  [[nodiscard]] static std::optional<Fonts> load(vellumine::Canvas& canvas);
  // The same from given font bytes, reporting to `errors`.
  [[nodiscard]] static std::optional<Fonts> load_from(vellumine::Canvas& canvas,
                                                      std::span<const std::uint8_t> regular,
                                                      std::span<const std::uint8_t> extra_bold,
                                                      std::ostream& errors);
};

}  // namespace view
