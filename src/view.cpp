// The scene transform and the two fonts.
#include "view.hpp"

#include <cmath>
#include <iostream>

#include "vellumine/text/embedded_fonts.hpp"

namespace view {

void apply_view(vellumine::Canvas& canvas) {
  const auto w = static_cast<float>(canvas.width());
  const auto h = static_cast<float>(canvas.height());
  const float sx = w / 1280.0f;
  const float sy = h / 720.0f;
  // The smaller ratio keeps the whole scene visible: 1280 x 1024 gives 1 and 1.42, so the scale is
  // 1 and the spare height stays empty.
  const float scale = std::isnan(sy) ? sx : std::fmin(sx, sy);
  // The offset is in target pixels and is not scaled, so scene point (0, 0) lands in the middle of
  // the target.
  canvas.set_transform(vellumine::Transform2D{scale, 0, 0, scale, w / 2, h / 2});
}

std::optional<Fonts> Fonts::load(vellumine::Canvas& canvas) {
  return load_from(canvas, vellumine::text::embedded::rubik_regular(),
                   vellumine::text::embedded::rubik_extra_bold(), std::cerr);
}

// Stops at the first failure, so `errors` gets at most one line. When the second font fails, the
// first has already been added to the canvas.
std::optional<Fonts> Fonts::load_from(vellumine::Canvas& canvas,
                                      std::span<const std::uint8_t> regular,
                                      std::span<const std::uint8_t> extra_bold,
                                      std::ostream& errors) {
  auto regular_id = canvas.add_font_mem(regular);
  if (!regular_id) {
    errors << "Could not load font Rubik: " << regular_id.error().debug() << '\n';
    return std::nullopt;
  }
  auto bold_id = canvas.add_font_mem(extra_bold);
  if (!bold_id) {
    errors << "Could not load font Rubik ExtraBold: " << bold_id.error().debug() << '\n';
    return std::nullopt;
  }
  return Fonts{*regular_id, *bold_id};
}

}  // namespace view
