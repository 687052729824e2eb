/*
 * Checks how draw parameters are derived on the CPU from a paint, a transform, a scissor and
 * stroke settings, and how two renderers pack them into uniform floats. Most tests build one
 * `Params`, through the local `make` or the static functions, and compare its fields with values
 * worked out by hand. `paint_space` and `program_position` replay in float what a fragment program
 * does with those fields, so matrices and gradients can be judged by the points they yield. Tests
 * that need a live image allocate it through a recording renderer before building parameters. The
 * packing test instead sets fields by hand and compares the two layouts byte by byte.
 */
#include "vellumine/renderer/params.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "vellumine/renderer/gpu/uniform_array.hpp"
#include "vellumine/renderer/opengl/uniform_array.hpp"
#include "vellumine/testing/recording_renderer.hpp"

namespace vellumine::renderer::params {
namespace {

using paint::flavor::BoxGradient;
using paint::flavor::ConicGradient;
using paint::flavor::Image;
using paint::flavor::LinearGradient;
using paint::flavor::RadialGradient;
using Mat = std::array<float, 12>;

// The exact matrix expected when the global transform has no inverse.
const Mat kIdentity = Transform2D::identity().to_mat3x4();

// Fills in the arguments most tests do not vary: no glyph texture, stroke and fringe width 1, and
// a threshold of -1. An image paint needs `images`, since the default store holds nothing and its
// image would not be live.
Params make(const PaintFlavor& flavor, const Transform2D& global = Transform2D::identity(),
            const Scissor& scissor = {}, const ImageStore* images = nullptr) {
  // Const and shared by the calls, so no test can leave an image in it for another.
  static const ImageStore empty;
  return Params::make(images ? *images : empty, global, flavor, GlyphTextureKind::None, scissor,
                      1, 1, -1);
}

// For matrices that come out of an inversion, where the last bits may differ; the streamed index
// names the element that is off.
void expect_mat_near(const Mat& got, const Mat& want) {
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << i;
}

// The paint-space point of a canvas point under paint_mat.
Position paint_space(const Params& p, Position q) {
  // Columns of 4: x's factors start at 0, y's at 4 and the translation at 8. The third and fourth
  // rows do not enter a 2D point.
  const Mat& m = p.paint_mat;
  return {m[0] * q.x + m[4] * q.y + m[8], m[1] * q.x + m[5] * q.y + m[9]};
}

TEST(ParamsTest, ColorPaint) {
  // Straight alpha goes in and premultiplied comes out: (1, 0.5, 0) times alpha 0.5 is (0.5, 0.25,
  // 0).
  const Params p = make(paint::flavor::Color{{1, 0.5f, 0, 0.5f}}, Transform2D::translation(10, 0));
  EXPECT_EQ(p.inner_col, (std::array<float, 4>{0.5f, 0.25f, 0, 0.5f}));
  EXPECT_EQ(p.outer_col, p.inner_col);
  EXPECT_EQ(p.shader_type, static_cast<std::uint8_t>(ShaderType::FillColor));
  // The matrix takes canvas pixels back to paint space, so it is the inverse of the global
  // transform: +10 becomes -10.
  expect_mat_near(p.paint_mat, Transform2D::translation(-10, 0).to_mat3x4());
  EXPECT_EQ(p.scissor_mat, Mat{});
  EXPECT_EQ(p.scissor_ext, (std::array<float, 2>{1, 1}));
  EXPECT_EQ(p.scissor_scale, (std::array<float, 2>{1, 1}));
  // Width 1 and fringe 1 give (1 + 1) / (2 * 1) = 1.
  EXPECT_EQ(p.stroke_mult, 1);
  EXPECT_EQ(p.stroke_thr, -1);
}

TEST(ParamsTest, StrokeMultiplierAndGlyphKind) {
  const ImageStore images;
  // Width 5 with fringe 1 gives (5 + 1) / (2 * 1) = 3. The threshold must come through bit for
  // bit, hence the exact comparison below.
  const Params p = Params::make(images, Transform2D::identity(), paint::flavor::Color{},
                                GlyphTextureKind::ColorTexture, {}, 5, 1, 0.9980392f);
  EXPECT_EQ(p.stroke_mult, 3);
  EXPECT_EQ(p.stroke_thr, 0.9980392f);
  EXPECT_EQ(p.glyph_texture_type, 2);
}

// A glyph draw samples at the interpolated coordinate only under an
// upright transform of scale 1 whose translation keeps the pixel centres
// 1/16 of a unit or more from the units' edges; it always carries the
// fields that find the texel from the pixel.
TEST(ParamsTest, GlyphTexelsFromThePixelUnlessTheInterpolationIsExact) {
  vellumine::testing::RecordingRenderer r;
  ImageStore images;
  // Width and height differ, so swapped texel sizes would show, and both are powers of two, so
  // their reciprocals are exact floats.
  const ImageId glyphs = *images.alloc(r, {512, 256, ImageFlags::Nearest, PixelFormat::Rgba8});
  Transform2D turned = Transform2D::rotation(0.3f);
  // A translation beside the rotation makes the inverse's own translation depend on the angle, so
  // it is not simply the negated one.
  turned.e = 10;
  struct Case {
    const char* name;
    Transform2D transform;
    bool interpolated;
  };
  // A pixel centre lies at 0.5, so a translation t puts it at 0.5 - t in canvas units. With t =
  // 0.4375 that is 0.0625, exactly 1/16 from an edge and still accepted; with 0.44 it is 0.06, too
  // near. On the other side 0.5625 gives -0.0625 and 0.56 gives -0.06. The margin values are exact
  // in binary, so the boundary itself is tested. 8193 is one past the limit of 2^13 = 8192.
  for (const Case& c : {
           Case{"identity", Transform2D::identity(), true},
           Case{"whole translation", Transform2D::translation(-40, 7), true},
           Case{"fractional translation", Transform2D::translation(10.3f, 4.81f), true},
           Case{"at the margin", Transform2D::translation(0.4375f, 0.5625f), true},
           Case{"at the other margin", Transform2D::translation(-0.5625f, 3.4375f), true},
           Case{"centres on the edges", Transform2D::translation(0.5f, 0), false},
           Case{"centres on the edges in y", Transform2D::translation(0, -2.5f), false},
           Case{"inside the margin", Transform2D::translation(0.44f, 0), false},
           Case{"inside the other margin", Transform2D::translation(0, 0.56f), false},
           Case{"far out", Transform2D::translation(8193, 0), false},
           Case{"far out in y", Transform2D::translation(0, -8200), false},
           Case{"scaled", Transform2D::scaling(2, 2), false},
           Case{"mirrored", Transform2D::scaling(1, -1), false},
           Case{"turned", turned, false},
           Case{"not a number", Transform2D::translation(std::nanf(""), 0), false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Params::interpolation_is_exact(c.transform), c.interpolated);
    Params p = Params::make(images, c.transform, paint::flavor::Color{},
                            GlyphTextureKind::AlphaMask, {}, 1, 1, -1);
    // Works on parameters `make` has already filled, and must be given the same transform as the
    // draw.
    p.sample_glyph_texels(images, c.transform, glyphs);
    EXPECT_EQ(p.glyph_texels_from_pixel, !c.interpolated);
    const Transform2D inverse = c.transform.inverse();
    EXPECT_EQ(p.glyph_mat[0], inverse.a);
    // NaN compares unequal even to itself, so the case without a number would fail here although
    // the field is as expected.
    if (!std::isnan(inverse.e)) {
      EXPECT_EQ(p.glyph_mat[4], inverse.e);
    }
    EXPECT_EQ(p.glyph_texel, (std::array<float, 2>{1.0f / 512, 1.0f / 256}));
  }
}

TEST(ParamsTest, Scissor) {
  struct Case {
    const char* name;
    std::optional<ScissorExtent> extent;
    bool present;
  };
  for (const Case& c : {Case{"no extent", std::nullopt, false},
                        Case{"extent below -0.5", ScissorExtent{-1, -1}, false},
                        Case{"extent exactly -0.5 counts", ScissorExtent{-0.5f, 3}, true},
                        Case{"ordinary", ScissorExtent{50, 20}, true},
                        // Extents of 1, as without a scissor, still clip.
                        Case{"unit extents", ScissorExtent{1, 1}, true}}) {
    SCOPED_TRACE(c.name);
    // The axes are scaled by 2 and 3, so that swapped axes show: over a fringe of 0.5 they give 2
    // / 0.5 = 4 and 3 / 0.5 = 6 scissor units.
    const Scissor s{Transform2D{2, 0, 0, 3, 100, 80}, c.extent};
    const ImageStore images;
    const Params p = Params::make(images, Transform2D::identity(), paint::flavor::Color{},
                                  GlyphTextureKind::None, s, 1, 0.5f, -1);
    // An extent of (1, 1) is also what a draw without a scissor carries, so the answer cannot rest
    // on the extents alone.
    EXPECT_EQ(p.clips(), c.present);
    if (c.present) {
      expect_mat_near(p.scissor_mat, s.transform.inverse().to_mat3x4());
      // Extents are stored as given: -0.5 stays -0.5 and is not raised to 0.
      EXPECT_EQ(p.scissor_ext, (std::array<float, 2>{c.extent->half_width, c.extent->half_height}));
      EXPECT_EQ(p.scissor_scale, (std::array<float, 2>{4, 6}));  // per fringe width 0.5
    } else {
      EXPECT_EQ(p.scissor_mat, Mat{});
      EXPECT_EQ(p.scissor_ext, (std::array<float, 2>{1, 1}));
      EXPECT_EQ(p.scissor_scale, (std::array<float, 2>{1, 1}));
    }
  }
}

TEST(ParamsTest, LinearGradient) {
  const Color a{1, 0, 0, 1}, b{0, 0, 1, 0.5f};
  // The points are 20 apart, so the half height is 10 and the feather 20. The end colour's blue is
  // premultiplied to 1 * 0.5 = 0.5.
  const Params p = make(LinearGradient{{10, 0}, {30, 0}, paint::TwoStop{a, b}});
  EXPECT_EQ(p.shader_type, static_cast<std::uint8_t>(ShaderType::FillGradient));
  EXPECT_EQ(p.extent, (std::array<float, 2>{0, 10}));
  EXPECT_EQ(p.feather, 20);
  EXPECT_EQ(p.radius, kLinearRadius);
  EXPECT_EQ(p.outer_col, (std::array<float, 4>{0, 0, 0.5f, 0.5f}));
  // The start lies at 0 along the paint's y axis, the end 20 further.
  EXPECT_NEAR(paint_space(p, {10, 0}).y, 0, 1e-5f);
  EXPECT_NEAR(paint_space(p, {30, 0}).y, 20, 1e-5f);

  // Start and end coincide, so there is no direction to normalise and the length is 0. The feather
  // is then 1, which keeps the programs' division by it finite.
  const Params same = make(LinearGradient{{5, 5}, {5, 5}, paint::TwoStop{a, b}});
  EXPECT_EQ(same.extent, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(same.feather, 1);
  EXPECT_NEAR(paint_space(same, {5, 5}).y, 0, 1e-5f);  // direction (0, 1)
}

// The gradient position as the programs compute it from the parameters, in
// float: the paint point, then its distance to the box (or along a linear
// gradient), over the feather.
float program_position(const Params& p, Position q) {
  // For the gradient from x = 10 to x = 30, the end has y = 20, so d = 20 - 10 = 10 and the result
  // is (10 + 10) / 20 = 1; the start has d = -10 and gives 0.
  const Position pt = paint_space(p, q);
  float d = 0;
  // A negative radius marks a linear gradient, for which only the distance along y counts.
  if (p.radius < 0) {
    d = pt.y - p.extent[1];
  } else {
    // Signed distance to a rounded box, negative inside. With extent (20, 30) and radius 5, the
    // point (25, 0) has dx = 25 - 15 = 10 and dy = -25, so d = 0 + 10 - 5 = 5, its distance beyond
    // the side at 20.
    const float ex = p.extent[0] - p.radius, ey = p.extent[1] - p.radius;
    const float dx = std::fabs(pt.x) - ex, dy = std::fabs(pt.y) - ey;
    d = std::fmin(std::fmax(dx, dy), 0.0f) +
        std::hypot(std::fmax(dx, 0.0f), std::fmax(dy, 0.0f)) - p.radius;
  }
  return std::clamp((d + p.feather * 0.5f) / p.feather, 0.0f, 1.0f);
}

// Seeded random linear gradients, a pixel to a frame long, at any angle and
// place on a 1280 by 720 canvas, turned and scaled by the canvas: at random
// points around each, the programs' float arithmetic gives the position
// within a tenth of a level of the exact one, so that two renderers that
// round it differently still agree.
TEST(ParamsTest, LinearGradientPositionsKeepTheirPrecision) {
  // A fixed seed, so that a failure comes back on the next run.
  std::mt19937 random(7);
  const auto uniform = [&](double lo, double hi) {
    return lo + (hi - lo) * std::generate_canonical<double, 53>(random);
  };
  double worst = 0;
  for (int i = 0; i < 500; ++i) {
    const double angle = uniform(-3.2, 3.2), turn = uniform(-3.2, 3.2);
    // Half the gradients are short: over a length of 1 to 8, a given error in the paint point
    // moves the colour far more than over hundreds of units.
    const double length = i % 2 == 0 ? uniform(1, 8) : uniform(8, 1500);
    const double scale = uniform(0.5, 2);
    const Position start{static_cast<float>(uniform(-200, 200)),
                         static_cast<float>(uniform(-200, 200))};
    const Position end{start.x + static_cast<float>(length * std::cos(angle)),
                       start.y + static_cast<float>(length * std::sin(angle))};
    const Transform2D global =
        Transform2D::rotation(static_cast<float>(turn))
            .then(Transform2D::scaling(static_cast<float>(scale), static_cast<float>(scale)))
            .then(Transform2D::translation(static_cast<float>(uniform(0, 1280)),
                                           static_cast<float>(uniform(0, 720))));
    const Params p = make(LinearGradient{start, end, paint::TwoStop{}}, global);
    // Taken from the endpoints as rounded to float, which are what `make` receives, not from the
    // angle and length they were drawn from.
    const double dx = double{end.x} - start.x, dy = double{end.y} - start.y;
    const double norm = std::hypot(dx, dy);
    for (int k = 0; k < 20; ++k) {
      // A point of the gradient's own space, and where the canvas draws it.
      const double along = uniform(-0.2, 1.2) * norm, across = uniform(-300, 300);
      const double ux = start.x + (along * dx - across * dy) / norm;
      const double uy = start.y + (along * dy + across * dx) / norm;
      const Position q = global.transform_point({static_cast<float>(ux), static_cast<float>(uy)});
      // The exact position of the canvas point drawn (q, as rounded).
      const Transform2D& g = global;
      // Inverts the transform in double, solving x = a * px + c * py + e and y = b * px + d * py +
      // f. Starting from q rather than from ux and uy keeps the rounding of q itself out of the
      // measured error.
      const double det = double{g.a} * g.d - double{g.b} * g.c;
      const double rx = q.x - double{g.e}, ry = q.y - double{g.f};
      const double px = (g.d * rx - g.c * ry) / det, py = (g.a * ry - g.b * rx) / det;
      // The projection on the gradient's direction is the distance from the start; the divisor of
      // at least 1 matches the least feather.
      const double exact = std::clamp(
          ((px - start.x) * dx + (py - start.y) * dy) / norm / std::fmax(norm, 1.0), 0.0, 1.0);
      worst = std::fmax(worst, std::fabs(program_position(p, q) - exact));
    }
  }
  EXPECT_LT(worst * 255, 0.1) << "levels";
}

// GCC 12 warns that the gradients' colour variant may be used uninitialised
// where a temporary gradient holding a shared stop list is destroyed; every
// member is initialised, so the warning is a false positive here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(ParamsTest, BoxRadialAndConic) {
  const paint::TwoStop two{{1, 1, 1, 1}, {0, 0, 0, 1}};
  // The half extents are 40 / 2 = 20 and 60 / 2 = 30. Paint space has the box's centre as its
  // origin, at (10 + 20, 20 + 30) = (30, 50), hence the translation below.
  const Params box = make(BoxGradient{{10, 20, 40, 60}, 5, 0, two});
  EXPECT_EQ(box.extent, (std::array<float, 2>{20, 30}));
  EXPECT_EQ(box.radius, 5);
  EXPECT_EQ(box.feather, 0);  // passed on unchanged
  expect_mat_near(box.paint_mat, Transform2D::translation(-30, -50).to_mat3x4());

  // The ramp from radius 10 to 30 becomes a circle of the mean radius (10 + 30) / 2 = 20 with a
  // feather of 30 - 10 = 20: distance 10 gives position 0 and distance 30 gives 1.
  const Params radial = make(RadialGradient{{3, 4}, 10, 30, two});
  EXPECT_EQ(radial.extent, (std::array<float, 2>{20, 20}));
  EXPECT_EQ(radial.radius, 20);
  EXPECT_EQ(radial.feather, 20);
  // With the radii the other way round the difference is -20, and the feather is held at 1
  // instead.
  EXPECT_EQ(make(RadialGradient{{0, 0}, 30, 10, two}).feather, 1);

  const Params conic = make(ConicGradient{{3, 4}, two});
  EXPECT_EQ(conic.shader_type, static_cast<std::uint8_t>(ShaderType::FillGradientConic));
  EXPECT_EQ(conic.extent, (std::array<float, 2>{0, 0}));

  const paint::GradientColors multi = MultiStopGradient({{0, {}}, {0.5f, {}}, {1, {}}});
  const Params cm = make(ConicGradient{{0, 0}, multi});
  EXPECT_EQ(cm.shader_type, static_cast<std::uint8_t>(ShaderType::FillImageGradientConic));
  // The texture holds the stops at multiplier 1; the colours carry it.
  EXPECT_EQ(cm.inner_col, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(cm.outer_col, cm.inner_col);
  // Fading leaves the stops alone and scales the multiplier, which appears as premultiplied white:
  // 0.25 in all four channels.
  const paint::GradientColors faded = std::get<MultiStopGradient>(multi).with_alpha_scaled(0.25f);
  const Params cf = make(RadialGradient{{0, 0}, 1, 2, faded});
  EXPECT_EQ(cf.inner_col, (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f}));
  EXPECT_EQ(cf.outer_col, cf.inner_col);
  EXPECT_EQ(make(RadialGradient{{0, 0}, 1, 2, multi}).shader_type,
            static_cast<std::uint8_t>(ShaderType::FillImageGradient));
  EXPECT_EQ(make(LinearGradient{{0, 0}, {1, 0}, multi}).shader_type,
            static_cast<std::uint8_t>(ShaderType::FillImageGradient));
}

// Every paint that has programs taking a gradient's point at the pixel
// gets them, whatever draws it (fill, stroke, convex or not): the decision
// is made here once. Glyph draws and image patterns keep their own.
TEST(ParamsTest, EveryGradientAndPlainColourTakesItsPointAtThePixel) {
  const paint::TwoStop two{{1, 0, 0, 1}, {0, 0, 1, 1}};
  const paint::GradientColors multi = MultiStopGradient({{0, {}}, {0.5f, {}}, {1, {}}});
  vellumine::testing::RecordingRenderer r;
  ImageStore images;
  const ImageId id = *images.alloc(r, {8, 8, ImageFlags::None, PixelFormat::Rgba8});
  struct Case {
    const char* name;
    PaintFlavor flavor;
    bool at_pixel;
  };
  const Case cases[] = {
      {"plain colour", paint::flavor::Color{}, true},
      {"linear", LinearGradient{{0, 0}, {10, 5}, two}, true},
      {"linear with stops", LinearGradient{{0, 0}, {10, 5}, multi}, true},
      {"box", BoxGradient{{0, 0, 20, 10}, 3, 4, two}, true},
      {"radial", RadialGradient{{3, 4}, 1, 9, two}, true},
      {"conic", ConicGradient{{3, 4}, two}, true},
      {"conic with stops", ConicGradient{{3, 4}, multi}, true},
      {"image pattern", Image{id, {0, 0}, {8, 0}, {0, 8}, {1, 1, 1, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is passed so that the pattern's image is live. Without it the shader type would
    // stay 0, which is also FillGradient's number, and the case would not be testing a pattern.
    const Params p = make(c.flavor, Transform2D::rotation(0.3f), {}, &images);
    EXPECT_EQ(p.gradient_at_pixel, c.at_pixel);
    // The same paints on a glyph draw, where the flag must be false for each of them.
    const Params glyph = Params::make(images, Transform2D::identity(), c.flavor,
                                      GlyphTextureKind::AlphaMask, {}, 1, 1, -1);
    EXPECT_FALSE(glyph.gradient_at_pixel);
  }
  images.remove(r, id);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(ParamsTest, SingularGlobalTransformGivesIdentityPaintMatrix) {
  // Scaling by 0 has determinant 0 and no inverse; the identity keeps infinities and NaNs out of
  // the paint matrix.
  const Params p = make(paint::flavor::Color{}, Transform2D::scaling(0, 0));
  EXPECT_EQ(p.paint_mat, kIdentity);
}

TEST(ParamsTest, ImagePaint) {
  vellumine::testing::RecordingRenderer r;
  ImageStore images;
  const ImageId rgba = *images.alloc(r, {8, 8, ImageFlags::None, PixelFormat::Rgba8});
  const ImageId premul = *images.alloc(r, {8, 8, ImageFlags::Premultiplied, PixelFormat::Rgba8});
  // Flagged premultiplied as well, to show that the single-channel format decides the texture
  // type, not the flag.
  const ImageId gray = *images.alloc(r, {8, 8, ImageFlags::Premultiplied, PixelFormat::Gray8});
  const ImageId rgb = *images.alloc(r, {8, 8, ImageFlags::None, PixelFormat::Rgb8});
  const ImageId flipped = *images.alloc(r, {8, 8, ImageFlags::FlipY, PixelFormat::Rgba8});
  const Color tint{1, 1, 1, 0.5f};
  // The image spans 64 along x and 32 along y from (10, 20). The tint is white at alpha 0.5, so it
  // premultiplies to 0.5 in every channel.
  auto image = [&](ImageId id) { return Image{id, {10, 20}, {64, 0}, {0, 32}, tint}; };

  struct Case {
    const char* name;
    ImageId id;
    float tex_type;
  };
  for (const Case& c : {Case{"rgba", rgba, 1}, Case{"premultiplied rgba", premul, 0},
                        Case{"gray", gray, 2}, Case{"rgb", rgb, 0}}) {
    SCOPED_TRACE(c.name);
    const Params p = make(image(c.id), Transform2D::identity(), {}, &images);
    EXPECT_EQ(p.tex_type, c.tex_type);
    EXPECT_EQ(p.shader_type, static_cast<std::uint8_t>(ShaderType::FillImage));
    EXPECT_EQ(p.extent, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(p.inner_col, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
    // (10 + 64, 20 + 32) = (74, 52), the corner opposite the origin, which must land at (1, 1)
    // because image paint space runs from 0 to 1.
    const Position corner = paint_space(p, {74, 52});  // origin + u + v
    EXPECT_NEAR(corner.x, 1, 1e-5f);
    EXPECT_NEAR(corner.y, 1, 1e-5f);
  }

  const Params f = make(image(flipped), Transform2D::identity(), {}, &images);
  EXPECT_NEAR(paint_space(f, {10, 20}).y, 1, 1e-5f);  // v reads as 1 - v
  EXPECT_NEAR(paint_space(f, {10, 52}).y, 0, 1e-5f);

  // The paint still names the removed id. The zeros below are the defaults left untouched, not a
  // choice of paint mode.
  images.remove(r, rgba);
  const Params gone = make(image(rgba), Transform2D::identity(), {}, &images);
  EXPECT_EQ(gone.shader_type, 0);
  EXPECT_EQ(gone.inner_col, (std::array<float, 4>{}));
  EXPECT_EQ(gone.paint_mat, Mat{});
  EXPECT_EQ(gone.scissor_ext, (std::array<float, 2>{1, 1}));  // scissor fields still set
}

TEST(ParamsTest, BlurAndStencil) {
  vellumine::testing::RecordingRenderer r;
  ImageStore images;
  const ImageId src = *images.alloc(r, {100, 50, ImageFlags::None, PixelFormat::Rgba8});
  // A sigma of 12 is above the limit of 8. The stored sigma is capped, while the coefficients
  // below are still those of 12.
  const Params h = Params::blur(images, src, 100, 50, 12, true);
  EXPECT_EQ(h.shader_type, static_cast<std::uint8_t>(ShaderType::FilterImage));
  EXPECT_EQ(h.extent, (std::array<float, 2>{100, 50}));
  EXPECT_EQ(h.image_blur_filter_direction, (std::array<float, 2>{1, 0}));
  EXPECT_EQ(h.image_blur_filter_sigma, 8);
  // Coefficients for stepping a gaussian without an exp per sample: 1 / (sqrt(2 pi) * sigma), then
  // g = exp(-0.5 / sigma^2), then g^2. Multiplying the weight by the second and the second by the
  // third at each step gives g, g^4, g^9, the falloff at distances 1, 2, 3.
  EXPECT_FLOAT_EQ(h.image_blur_filter_coeff[0], 1 / (2.5066283f * 12));
  const float g = std::exp(-0.5f / 144);
  EXPECT_FLOAT_EQ(h.image_blur_filter_coeff[1], g);
  EXPECT_FLOAT_EQ(h.image_blur_filter_coeff[2], g * g);
  EXPECT_EQ(Params::blur(images, src, 100, 50, 2, false).image_blur_filter_direction,
            (std::array<float, 2>{0, 1}));

  const Params s = Params::stencil();
  EXPECT_EQ(s.stroke_thr, -1);
  EXPECT_EQ(s.shader_type, static_cast<std::uint8_t>(ShaderType::Stencil));
  // Comparing whole objects also catches a field that `stencil` sets beyond these two.
  Params zero;
  zero.stroke_thr = -1;
  zero.shader_type = s.shader_type;
  EXPECT_EQ(s, zero);
}

TEST(UniformArrayTest, PackingsAgreeExceptBytes180To191) {
  Params p;
  // Nearly every value is distinct, so a field packed into the wrong slot shows up as the wrong
  // number.
  for (std::size_t i = 0; i < 12; ++i) {
    p.scissor_mat[i] = 1 + static_cast<float>(i);
    p.paint_mat[i] = 100 + static_cast<float>(i);
  }
  p.inner_col = {0.1f, 0.2f, 0.3f, 0.4f};
  p.outer_col = {0.5f, 0.6f, 0.7f, 0.8f};
  p.scissor_ext = {11, 12};
  p.scissor_scale = {13, 14};
  p.extent = {15, 16};
  p.radius = 17;
  p.feather = 18;
  p.stroke_mult = 19;
  p.stroke_thr = 20;
  p.tex_type = 2;
  p.shader_type = 9;
  p.glyph_texture_type = 1;
  p.image_blur_filter_direction = {0, 1};
  p.image_blur_filter_sigma = 7;
  p.image_blur_filter_coeff = {21, 22, 23};
  p.glyph_mat = {24, 25, 26, 27, 28, 29};
  p.glyph_texel = {30, 31};
  p.glyph_texels_from_pixel = true;

  const auto gl = opengl::uniform_array::UniformArray::from(p);
  const auto gpu = gpu::UniformArray::from(p);
  const auto gl_bits = gl.bits();
  const auto gpu_bits = gpu.bits();
  // 224 bytes are 56 floats, or 14 vectors of four.
  ASSERT_EQ(gl_bits.size(), 224u);
  for (std::size_t i = 0; i < 224; ++i) {
    // Floats 45 to 47, the blur direction and sigma: one layout has direction then sigma (0, 1,
    // 7), the other sigma then direction (7, 0, 1).
    if (i >= 180 && i < 192) continue;
    EXPECT_EQ(gl_bits[i], gpu_bits[i]) << "byte " << i;
  }
  // The skipped bytes must really differ, or the exception above would hide nothing.
  EXPECT_NE(gl_bits, gpu_bits);

  const auto& v = gl.values;
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[12], 100);
  EXPECT_EQ(v[24], 0.1f);
  EXPECT_EQ(v[31], 0.8f);
  EXPECT_EQ((std::array{v[32], v[33], v[34], v[35]}), (std::array<float, 4>{11, 12, 13, 14}));
  EXPECT_EQ((std::array{v[36], v[37], v[38], v[39]}), (std::array<float, 4>{15, 16, 17, 18}));
  EXPECT_EQ((std::array{v[40], v[41], v[42], v[43]}), (std::array<float, 4>{19, 20, 2, 9}));
  EXPECT_EQ((std::array{v[44], v[45], v[46], v[47]}), (std::array<float, 4>{1, 0, 1, 7}));
  EXPECT_EQ((std::array{gpu.values[45], gpu.values[46], gpu.values[47]}),
            (std::array<float, 3>{7, 0, 1}));
  // A glyph draw's texel sampling in the last two vectors, in both.
  EXPECT_EQ((std::array{v[48], v[49], v[50], v[51]}), (std::array<float, 4>{24, 25, 26, 27}));
  EXPECT_EQ((std::array{v[52], v[53], v[54], v[55]}), (std::array<float, 4>{28, 29, 30, 31}));
  // Little-endian floats: 1.0f is 00 00 80 3f.
  EXPECT_EQ((std::array{gl_bits[0], gl_bits[1], gl_bits[2], gl_bits[3]}),
            (std::array<std::uint8_t, 4>{0, 0, 0x80, 0x3f}));

  // Any other draw has the blur's coefficients there, and nothing after:
  // a glyph draw sampled at the interpolated coordinate too.
  for (const bool glyph : {false, true}) {
    // Each round meets just one of the two conditions, a glyph texture or texels from the pixel,
    // so neither alone may switch the last two vectors to the glyph fields.
    p.glyph_texture_type = glyph ? 1 : 0;
    p.glyph_texels_from_pixel = !glyph;
    for (const auto& values : {opengl::uniform_array::UniformArray::from(p).values,
                               gpu::UniformArray::from(p).values}) {
      EXPECT_EQ((std::array{values[48], values[49], values[50], values[51]}),
                (std::array<float, 4>{21, 22, 23, 0}));
      for (std::size_t i = 52; i < 56; ++i) EXPECT_EQ(values[i], 0);
    }
  }
}

}  // namespace
}  // namespace vellumine::renderer::params
