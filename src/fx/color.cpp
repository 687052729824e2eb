#include "fx/color.hpp"

#include <array>

#include "base/number.hpp"

namespace fx::color {

vellumine::Color rgba(const Rgb& rgb, float alpha) noexcept {
  return vellumine::Color::rgbaf(rgb.r, rgb.g, rgb.b, base::clamp(alpha, 0.0f, 1.0f));
}

void fill(vellumine::Canvas& canvas, const vellumine::Path& path, const vellumine::Paint& paint) {
  if (path.is_empty()) return;
  canvas.fill_path(path, paint);
}

void glow_disc(vellumine::Canvas& canvas, vellumine::Position centre, float radius, const Rgb& rgb,
               float alpha) {
  if (!(radius > 0) || !(alpha > 0)) return;
  vellumine::Path path;
  path.circle(centre.x, centre.y, radius);
  const std::array<vellumine::GradientStop, 3> stops{{
      {0, rgba(rgb, alpha)},
      {0.45f, rgba(rgb, 0.35f * alpha)},
      {1, rgba(rgb, 0)},
  }};
  fill(canvas, path, vellumine::Paint::radial_gradient_stops(centre, 0, radius, stops));
}

}  // namespace fx::color
