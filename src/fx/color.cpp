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

// The stops at full strength with the glow's alpha as the gradient's
// multiplier (the same texels up to alpha 1): a fading glow keeps its
// gradient texture from frame to frame.
void glow_disc(vellumine::Canvas& canvas, vellumine::Position centre, float radius, const Rgb& rgb,
               float alpha) {
  if (!(radius > 0) || !(alpha > 0)) return;
  vellumine::Path path;
  path.circle(centre.x, centre.y, radius);
  const float strength = alpha > 1 ? alpha : 1.0f;
  const std::array<vellumine::GradientStop, 3> stops{{
      {0, rgba(rgb, strength)},
      {0.45f, rgba(rgb, 0.35f * strength)},
      {1, rgba(rgb, 0)},
  }};
  vellumine::Paint paint = vellumine::Paint::radial_gradient_stops(centre, 0, radius, stops);
  if (alpha < 1) vellumine::paint::scale_alpha(paint.flavor, alpha);
  fill(canvas, path, paint);
}

}  // namespace fx::color
