#include "vellumine/renderer/params.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace vellumine::renderer::params {

namespace {

std::array<float, 4> premul(Color c) { return {c.r * c.a, c.g * c.a, c.b * c.a, c.a}; }

// Two colours as they are; a multi-stop gradient's texture holds its stops
// at multiplier 1, and both colours carry the multiplier (premultiplied
// white) that the program applies to the texel, as for a solid colour.
void set_two_colors(Params& p, const paint::GradientColors& colors) {
  if (const auto* two = std::get_if<paint::TwoStop>(&colors)) {
    p.inner_col = premul(two->start);
    p.outer_col = premul(two->end);
  } else if (const auto* multi = std::get_if<MultiStopGradient>(&colors)) {
    const float a = multi->alpha();
    p.inner_col = p.outer_col = {a, a, a, a};
  }
}

bool is_multi_stop(const paint::GradientColors& colors) {
  return std::holds_alternative<MultiStopGradient>(colors);
}

ShaderType gradient_shader(const paint::GradientColors& colors) {
  return is_multi_stop(colors) ? ShaderType::FillImageGradient : ShaderType::FillGradient;
}

}  // namespace

Params Params::make(const ImageStore& images, const Transform2D& global,
                    const PaintFlavor& flavor, GlyphTextureKind glyph_texture,
                    const Scissor& scissor, float stroke_width, float fringe_width,
                    float stroke_thr) {
  Params p;

  if (scissor.extent && scissor.extent->half_width >= -0.5f &&
      scissor.extent->half_height >= -0.5f) {
    const Transform2D& s = scissor.transform;
    p.scissor_mat = s.inverse().to_mat3x4();
    p.scissor_ext = {scissor.extent->half_width, scissor.extent->half_height};
    p.scissor_scale = {std::sqrt(s.a * s.a + s.c * s.c) / fringe_width,
                       std::sqrt(s.b * s.b + s.d * s.d) / fringe_width};
  } else {
    p.scissor_ext = {1, 1};
    p.scissor_scale = {1, 1};
  }

  p.stroke_mult = (0.5f * fringe_width + 0.5f * stroke_width) / fringe_width;
  p.stroke_thr = stroke_thr;
  p.glyph_texture_type = static_cast<std::uint8_t>(glyph_texture);

  std::visit(
      [&](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, paint::flavor::Color>) {
          p.inner_col = p.outer_col = premul(f.color);
          p.paint_mat = global.inverse().to_mat3x4();
          p.shader_type = static_cast<std::uint8_t>(ShaderType::FillColor);
        } else if constexpr (std::is_same_v<T, paint::flavor::Image>) {
          const image::ImageEntry* entry = images.get(f.id);
          if (entry == nullptr) return;  // a missing image paints nothing
          const Transform2D pattern{f.u.x, f.u.y, f.v.x, f.v.y, f.origin.x, f.origin.y};
          Transform2D m = pattern.then(global);
          if (has_flag(entry->info.flags, ImageFlags::FlipY)) {
            m.e += m.c;
            m.f += m.d;
            m.c = -m.c;
            m.d = -m.d;
          }
          p.paint_mat = m.inverse().to_mat3x4();
          p.extent = {1, 1};
          p.inner_col = p.outer_col = premul(f.tint);
          switch (entry->info.format) {
            case PixelFormat::Rgb8: p.tex_type = 0; break;
            case PixelFormat::Gray8: p.tex_type = 2; break;
            case PixelFormat::Rgba8:
              p.tex_type = has_flag(entry->info.flags, ImageFlags::Premultiplied) ? 0 : 1;
              break;
          }
          p.shader_type = static_cast<std::uint8_t>(ShaderType::FillImage);
        } else if constexpr (std::is_same_v<T, paint::flavor::LinearGradient>) {
          const float dx = f.end.x - f.start.x;
          const float dy = f.end.y - f.start.y;
          const float length = std::sqrt(dx * dx + dy * dy);
          float nx = 0, ny = 1;
          if (length > 0.0001f) {
            nx = dx / length;
            ny = dy / length;
          }
          // The paint point's y is the distance along the gradient from its
          // start (kLinearRadius): its numbers stay as small as the figure's
          // distance from the start, so that the position keeps far under a
          // level in float whether a renderer interpolates the point or
          // transforms the interpolated position.
          const Transform2D t{ny, -nx, nx, ny, f.start.x, f.start.y};
          p.paint_mat = t.then(global).inverse().to_mat3x4();
          p.extent = {0, length * 0.5f};
          p.radius = kLinearRadius;
          p.feather = std::fmax(length, 1.0f);
          set_two_colors(p, f.colors);
          p.shader_type = static_cast<std::uint8_t>(gradient_shader(f.colors));
        } else if constexpr (std::is_same_v<T, paint::flavor::BoxGradient>) {
          const Transform2D t = Transform2D::translation(f.rect.x + f.rect.w * 0.5f,
                                                         f.rect.y + f.rect.h * 0.5f);
          p.paint_mat = t.then(global).inverse().to_mat3x4();
          p.extent = {f.rect.w * 0.5f, f.rect.h * 0.5f};
          p.radius = std::fmax(f.radius, 0.0f);  // a negative radius is the linear gradients'
          p.feather = f.feather;
          set_two_colors(p, f.colors);
          p.shader_type = static_cast<std::uint8_t>(gradient_shader(f.colors));
        } else if constexpr (std::is_same_v<T, paint::flavor::RadialGradient>) {
          const Transform2D t = Transform2D::translation(f.center.x, f.center.y);
          p.paint_mat = t.then(global).inverse().to_mat3x4();
          const float mid = (f.inner_radius + f.outer_radius) * 0.5f;
          p.extent = {mid, mid};
          p.radius = std::fmax(mid, 0.0f);  // a negative radius is the linear gradients'
          p.feather = std::fmax(f.outer_radius - f.inner_radius, 1.0f);
          set_two_colors(p, f.colors);
          p.shader_type = static_cast<std::uint8_t>(gradient_shader(f.colors));
        } else if constexpr (std::is_same_v<T, paint::flavor::ConicGradient>) {
          const Transform2D t = Transform2D::translation(f.center.x, f.center.y);
          p.paint_mat = t.then(global).inverse().to_mat3x4();
          set_two_colors(p, f.colors);
          p.shader_type = static_cast<std::uint8_t>(is_multi_stop(f.colors)
                                                        ? ShaderType::FillImageGradientConic
                                                        : ShaderType::FillGradientConic);
        }
      },
      flavor);
  p.gradient_at_pixel = p.takes_gradient_at_pixel();
  return p;
}

void Params::sample_glyph_texels(const ImageStore& images, const Transform2D& transform,
                                 ImageId glyphs) {
  const image::ImageEntry* entry = images.get(glyphs);
  if (entry == nullptr || entry->info.width == 0 || entry->info.height == 0) return;
  const Transform2D inverse = transform.inverse();
  glyph_mat = {inverse.a, inverse.b, inverse.c, inverse.d, inverse.e, inverse.f};
  glyph_texel = {1.0f / static_cast<float>(entry->info.width),
                 1.0f / static_cast<float>(entry->info.height)};
  glyph_texels_from_pixel = !interpolation_is_exact(transform);
}

// The pixel centres lie at half-pixel positions n + 0.5, so under the
// inverse x - tx (scale 1, upright) every centre's canvas unit position has
// the fraction of 0.5 - tx, and likewise in y. Where that fraction keeps
// 1/16 from 0 and 1, the interpolated coordinate (the unit's texel plus the
// same fraction, give or take the renderers' rounding: the position to a
// 256th of a pixel at the coarsest, the interpolation to far less) falls
// in the texel the programs would find from the pixel, whose own canvas
// position (n + 0.5 - tx, rounded to f32 below 2^15) cannot cross a unit's
// edge either.
bool Params::interpolation_is_exact(const Transform2D& transform) noexcept {
  if (transform.a != 1 || transform.b != 0 || transform.c != 0 || transform.d != 1) return false;
  constexpr double kMargin = 1.0 / 16, kReach = 8192;
  const auto keeps_clear = [&](float translation) {
    if (!(std::fabs(translation) <= kReach)) return false;  // NaN too
    const double u = 0.5 - static_cast<double>(translation);
    const double fraction = u - std::floor(u);
    return fraction >= kMargin && fraction <= 1 - kMargin;
  };
  return keeps_clear(transform.e) && keeps_clear(transform.f);
}

Params Params::blur(const ImageStore& images, ImageId source, float width, float height,
                    float sigma, bool horizontal) {
  const PaintFlavor flavor =
      paint::flavor::Image{source, {0, 0}, {width, 0}, {0, height}, Color::white()};
  Params p = make(images, Transform2D::identity(), flavor, GlyphTextureKind::None, Scissor{}, 0,
                  0, 0);
  p.shader_type = static_cast<std::uint8_t>(ShaderType::FilterImage);
  p.extent = {width, height};
  p.image_blur_filter_direction = horizontal ? std::array<float, 2>{1, 0}
                                             : std::array<float, 2>{0, 1};
  p.image_blur_filter_sigma = std::fmin(sigma, 8.0f);
  const float g = std::exp(-0.5f / (sigma * sigma));
  p.image_blur_filter_coeff = {1.0f / (2.5066283f * sigma), g, g * g};
  return p;
}

bool Params::clips() const noexcept {
  const bool no_matrix = std::all_of(scissor_mat.begin(), scissor_mat.end(),
                                     [](float v) { return v == 0.0f; });
  return !(no_matrix && scissor_ext == std::array<float, 2>{1, 1} &&
           scissor_scale == std::array<float, 2>{1, 1});
}

bool Params::takes_gradient_at_pixel() const noexcept {
  switch (static_cast<ShaderType>(shader_type)) {
    case ShaderType::FillColor:
    case ShaderType::FillGradient:
    case ShaderType::FillImageGradient:
    case ShaderType::FillGradientConic:
    case ShaderType::FillImageGradientConic:
      return glyph_texture_type == 0;
    default:
      return false;
  }
}

Params Params::stencil() {
  Params p;
  p.stroke_thr = -1;
  p.shader_type = static_cast<std::uint8_t>(ShaderType::Stencil);
  return p;
}

}  // namespace vellumine::renderer::params
