// `Params`: the complete per-draw shader parameters, computed on the CPU from
// the paint, the scissor, the transform and the stroke settings, so that one
// fragment program draws every paint kind.
#pragma once

#include <array>
#include <cstdint>

#include "vellumine/geometry.hpp"
#include "vellumine/image.hpp"
#include "vellumine/paint.hpp"
#include "vellumine/state.hpp"

namespace vellumine::renderer {

// The fragment program's paint mode.
enum class ShaderType : std::uint8_t {
  FillGradient = 0,
  FillImage = 1,
  Stencil = 2,
  FillImageGradient = 3,
  FilterImage = 4,
  FillColor = 5,
  TextureCopyUnclipped = 6,
  FillColorUnclipped = 7,  // GPU renderer only
  FillGradientConic = 8,
  FillImageGradientConic = 9,
};

// How a glyph image is sampled: none, an alpha mask (red channel is the
// coverage) or a straight-alpha colour texture.
enum class GlyphTextureKind : std::uint8_t { None = 0, AlphaMask = 1, ColorTexture = 2 };

struct GlyphTexture {
  GlyphTextureKind kind = GlyphTextureKind::None;
  ImageId image;  // meaningful unless kind is None
  friend bool operator==(const GlyphTexture&, const GlyphTexture&) = default;
};

}  // namespace vellumine::renderer

namespace vellumine::renderer::params {

// The radius of a linear gradient's parameters: its paint point's y is the
// distance along it from the start, and its box's half height (extent y) is
// half its length; every other gradient's radius is 0 or more.
inline constexpr float kLinearRadius = -1;

struct Params {
  std::array<float, 12> scissor_mat{};  // canvas px -> scissor space, 3 columns of 4; zero: none
  std::array<float, 12> paint_mat{};    // canvas px -> paint space, 3 columns of 4
  std::array<float, 4> inner_col{};     // premultiplied RGBA
  std::array<float, 4> outer_col{};     // premultiplied RGBA
  std::array<float, 2> scissor_ext{};   // half extents; (1, 1) without scissor
  std::array<float, 2> scissor_scale{};  // scissor units per fringe width; (1, 1) without
  std::array<float, 2> extent{};        // half size of the gradient box; (1, 1) for images
  float radius = 0;                     // gradient box corner radius; kLinearRadius: linear
  float feather = 0;                    // gradient transition width
  float stroke_mult = 0;                // stroke edge multiplier
  float stroke_thr = 0;                 // coverage below this is discarded
  float tex_type = 0;                   // 0 as is, 1 premultiply RGBA, 2 single channel
  std::array<float, 2> image_blur_filter_direction{};  // (1, 0) or (0, 1)
  float image_blur_filter_sigma = 0;                   // at most 8
  std::array<float, 3> image_blur_filter_coeff{};      // incremental gaussian coefficients
  std::uint8_t glyph_texture_type = 0;                 // GlyphTextureKind number
  std::uint8_t shader_type = 0;                        // ShaderType number
  // Glyph quads sampled texel by texel (`sample_glyph_texels`): the inverse
  // of the quads' transform (target px -> canvas units; a, b, c, d, e, f)
  // and a glyph texel's size in texture coordinates (1 / width, 1 /
  // height); zero when the glyph image is not live.
  std::array<float, 6> glyph_mat{};
  std::array<float, 2> glyph_texel{};
  // Whether the programs find the glyph texel from the pixel (the glyph
  // programs that read the two fields above); false: at the interpolated
  // coordinate, which takes the same texel where `interpolation_is_exact`
  // holds, for less work a pixel. Not a shader parameter: it picks the
  // program.
  bool glyph_texels_from_pixel = false;
  // Whether the programs take a gradient's paint point from the pixel's
  // centre (the same steps and order in every renderer) rather than
  // interpolate it. Each renderer interpolates in its own arithmetic, and a
  // colour a hair apart rounds apart where it meets a level's edge: a pixel
  // painted over and over (translucent layers, a wide stroke drawn again)
  // drifted by a level a paint. From the centre, a gradient's colour at a
  // pixel is the same in every renderer and whichever triangle draws the
  // pixel, so a concave fill's ears paint it as the cover does
  // (`paints_front_facing_exactly`). `make` sets it for every paint that
  // `takes_gradient_at_pixel`; image patterns always take the centre. Not
  // a shader parameter: it picks the program.
  bool gradient_at_pixel = false;

  // The parameters of one draw. `images` is read for an image paint's flags
  // and format; a paint whose image is not live leaves the paint fields zero.
  [[nodiscard]] static Params make(const ImageStore& images, const Transform2D& global,
                                   const PaintFlavor& flavor, GlyphTextureKind glyph_texture,
                                   const Scissor& scissor, float stroke_width, float fringe_width,
                                   float stroke_thr);

  // The parameters of one gaussian blur pass over a source image of the
  // given size: horizontal (direction (1, 0)) or vertical ((0, 1)).
  [[nodiscard]] static Params blur(const ImageStore& images, ImageId source, float width,
                                   float height, float sigma, bool horizontal);

  // Makes a glyph draw take, at each pixel, the texel whose canvas unit
  // holds the pixel's centre: for quads on whole canvas units under
  // `transform`, one texel a unit (the glyph atlas's). The programs find the
  // centre's canvas position from the pixel alone, in the same steps in
  // every renderer, rather than from the interpolated texture coordinate,
  // whose rounding differs between renderers and with the quad's place in
  // the texture: a centre on a texel's edge (a turned or scaled text) then
  // takes the same texel wherever the glyph lies and whoever draws it. The
  // texture coordinate, a hair from the texel it names, still tells which
  // quad's texels the pixel takes. Does nothing when the image is not live.
  // Where `interpolation_is_exact(transform)` the draw samples at the
  // interpolated coordinate instead (`glyph_texels_from_pixel` false), a
  // decision made here once for both renderers.
  void sample_glyph_texels(const ImageStore& images, const Transform2D& transform,
                           ImageId glyphs);

  // Whether, for quads on whole canvas units under `transform`, the
  // interpolated texture coordinate names the texel of the unit each pixel
  // centre lies in, in every renderer: an upright transform of scale 1
  // whose translation puts the pixel centres at least 1/16 of a unit from
  // the units' edges (each centre then lies as far from its texel's edges,
  // past any renderer's rounding of the coordinate, the position or the
  // centre's canvas position), within 2^13 units of the origin.
  [[nodiscard]] static bool interpolation_is_exact(const Transform2D& transform) noexcept;

  // Whether the draw has programs that take a gradient's point at the
  // pixel's centre: a gradient of any kind, and a plain colour, which the
  // programs may draw as a gradient of one colour (it has no point: the
  // flag names the gradient program it may run in, the one the gradients
  // take, so that the two need no program change between them); not an
  // image pattern, which always takes the centre, nor a glyph draw.
  [[nodiscard]] bool takes_gradient_at_pixel() const noexcept;
  // Whether the draw's programs take the point at the pixel's centre: asked
  // for (`gradient_at_pixel`) and possible (`takes_gradient_at_pixel`). The
  // one test every renderer and the fill rules make.
  [[nodiscard]] bool paints_gradient_at_pixel() const noexcept {
    return gradient_at_pixel && takes_gradient_at_pixel();
  }

  // The parameters of a ConcaveFill's stencil pass: zero but stroke_thr -1
  // and shader type Stencil.
  [[nodiscard]] static Params stencil();

  // Whether a scissor clips the draw: false for the parameters without one
  // (zero matrix, extents and scales 1), whose mask is 1 at every finite
  // point.
  [[nodiscard]] bool clips() const noexcept;

  friend bool operator==(const Params&, const Params&) = default;
};

}  // namespace vellumine::renderer::params

namespace vellumine::renderer {
using params::Params;
}  // namespace vellumine::renderer
