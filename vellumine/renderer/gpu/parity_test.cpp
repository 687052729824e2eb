// The two renderers give the same pictures: the same recorded frames are
// drawn through the OpenGL renderer (Mesa, surfaceless EGL) and through the
// GPU renderer (lavapipe), read back and compared pixel by pixel. Both
// images and a difference image (each channel's difference times 16) are
// saved in the test output directory as parity-<scene>-{gl,gpu,diff}.png.
//
// Text is drawn the same way through both: glyphs rasterised into the atlas
// (sizes up to 92) and outlines (larger sizes).
//
// Measured exceptions: none so far; every scene agrees within the tolerance
// on every pixel. A scene that needs one lists it in its table entry with
// the reason and the measured share of pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/gpu_renderer.hpp"
#include "vellumine/renderer/gpu/testing/parity.hpp"
#include "vellumine/renderer/gpu/testing/stress_scene.hpp"
#include "vellumine/testing/game_scene.hpp"
#include "vellumine/testing/glyph_fills.hpp"
#include "vellumine/testing/random_scene.hpp"
#include "vellumine/testing/scene.hpp"
#include "vellumine/text/canvas_text.hpp"
#include "vellumine/text/embedded_fonts.hpp"

namespace vellumine::renderer::gpu {
namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
// Seeds of the random scenes each test draws.
constexpr std::uint64_t kRandomScenes = 8;

using Scene = std::function<void(Canvas& canvas, ImageId layer)>;

void overlapping_translucent_fills(Canvas& canvas, ImageId) {
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0.1f, 0.1f, 0.12f, 1));
  for (int i = 0; i < 400; ++i) {
    const float k = static_cast<float>(i);
    Path path;
    path.circle(std::fmod(k * 89.0f, 1280.0f), std::fmod(k * 47.0f, 720.0f),
                10 + std::fmod(k * 13.0f, 70.0f));
    canvas.fill_path(path, Paint::color(Color::rgbaf(std::fmod(k * 0.37f, 1.0f), 0.5f,
                                                     std::fmod(k * 0.11f, 1.0f), 0.2f)));
  }
}

void additive_blending(Canvas& canvas, ImageId) {
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 1));
  canvas.set_composite_operation(CompositeOperation::Lighter);
  for (int i = 0; i < 120; ++i) {
    const float k = static_cast<float>(i);
    const float x = std::fmod(k * 151.0f, 1280.0f), y = std::fmod(k * 67.0f, 720.0f);
    Path path;
    path.circle(x, y, 50);
    canvas.fill_path(path, Paint::radial_gradient({x, y}, 5, 50,
                                                  Color::rgbaf(0.3f, 0.2f, 0.1f, 0.7f),
                                                  Color::rgbaf(0, 0, 0, 0)));
  }
  canvas.set_composite_operation(CompositeOperation::SourceOver);
}

void scissors_under_rotation(Canvas& canvas, ImageId) {
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 1));
  for (int i = 0; i < 12; ++i) {
    const float k = static_cast<float>(i);
    canvas.save();
    canvas.translate(100 + k * 100, 200 + std::fmod(k * 97.0f, 300.0f));
    canvas.rotate(0.37f * k);
    canvas.intersect_scissor(-40, -30, 80, 60);
    canvas.rotate(-0.2f);
    canvas.intersect_scissor(-35, -35, 70, 70);
    Path path;
    path.rect(-80, -80, 160, 160);
    canvas.fill_path(path, Paint::box_gradient({-30, -20, 60, 40}, 8, 12,
                                               Color::rgbaf(1, 1, 1, 1),
                                               Color::rgbaf(0.2f, 0.3f, 0.9f, 1)));
    canvas.restore();
  }
}

void render_to_image_and_back(Canvas& canvas, ImageId layer) {
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0.2f, 0, 0, 1));
  canvas.set_render_target(RenderTarget::of_image(layer));
  canvas.clear_rect(0, 0, 128, 128, Color::rgbaf(0, 0, 0, 0));
  Path disc;
  disc.circle(40, 40, 30);
  canvas.fill_path(disc, Paint::color(Color::rgbaf(0, 1, 0.5f, 0.8f)));
  canvas.set_render_target(RenderTarget::screen());
  Path panel;
  panel.rect(300, 200, 512, 256);
  canvas.fill_path(panel, Paint::image_tint(layer, {300, 200}, {128, 128}, 0.3f,
                                            Color::rgbaf(1, 1, 1, 1)));
}

void thin_strokes(Canvas& canvas, ImageId) {
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(1, 1, 1, 1));
  for (int i = 0; i < 200; ++i) {
    const float k = static_cast<float>(i);
    StrokeSettings settings;
    settings.line_width = 0.25f + std::fmod(k * 0.07f, 1.5f);
    settings.line_join = static_cast<LineJoin>(i % 3);
    settings.line_cap_start = settings.line_cap_end = static_cast<LineCap>(i % 3);
    Path path;
    path.move_to(std::fmod(k * 31.0f, 1280.0f), std::fmod(k * 17.0f, 720.0f));
    path.line_to(std::fmod(k * 71.0f, 1280.0f), std::fmod(k * 43.0f, 720.0f));
    path.quad_to(640, 360, std::fmod(k * 101.0f, 1280.0f), std::fmod(k * 29.0f, 720.0f));
    canvas.stroke_path(path, Paint::color(Color::rgbaf(0, 0, 0, 0.6f)), settings);
  }
}

// A multi-stop gradient whose texture is lost before the frame is drawn:
// both renderers sample the missing image as transparent.
void lost_gradient_texture(Canvas& canvas, ImageId) {
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 1, 1));
  Path path;
  path.rect(100, 100, 600, 300);
  const GradientStop stops[] = {{0, Color::rgbaf(1, 0, 0, 1)},
                                {0.5f, Color::rgbaf(0, 1, 0, 1)},
                                {1, Color::rgbaf(1, 1, 0, 1)}};
  canvas.fill_path(path, Paint::linear_gradient_stops({100, 0}, {700, 0}, stops));
  if (const auto image = canvas.commands().back().image) canvas.delete_image(*image);
}

// A concave star of `points` tips around (x, y).
Path star(float x, float y, float outer, float inner, int points) {
  Path path;
  for (int i = 0; i < 2 * points; ++i) {
    const float a = static_cast<float>(i) * 3.14159265f / static_cast<float>(points);
    const float r = i % 2 == 0 ? outer : inner;
    if (i == 0) {
      path.move_to(x + r * std::cos(a), y + r * std::sin(a));
    } else {
      path.line_to(x + r * std::cos(a), y + r * std::sin(a));
    }
  }
  path.close();
  return path;
}

// More stencil strokes in one pass than the stencil has marks for: 600
// translucent zigzags over a grid of 255 cells, so that each cell is
// stroked again after the marks have run out, with concave fills over
// several cells between them and a pass on an image in the middle. Each
// stroke still paints its own pixels once, and each fill counts from a
// clean stencil.
void strokes_and_fills_over_one_place(Canvas& canvas, ImageId layer) {
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(1, 1, 1, 1));
  const auto zigzag = [](float x, float y) {
    Path path;
    path.move_to(x, y);
    for (int j = 1; j <= 4; ++j) {
      path.line_to(x + 14.0f * static_cast<float>(j), y + ((j % 2) ? 30.0f : 0.0f));
    }
    return path;
  };
  const Color layers[] = {Color::rgbaf(0, 0.3f, 0.9f, 0.5f), Color::rgbaf(0.9f, 0.1f, 0, 0.5f),
                          Color::rgbaf(0, 0.7f, 0.2f, 0.5f)};
  for (int i = 0; i < 600; ++i) {
    const int cell = i % 255;
    StrokeSettings settings;
    settings.line_width = 3 + static_cast<float>(i % 7);
    settings.line_join = static_cast<LineJoin>(i % 3);
    settings.line_cap_start = settings.line_cap_end = LineCap::Round;
    canvas.stroke_path(zigzag(10 + 70.0f * static_cast<float>(cell % 17),
                              10 + 45.0f * static_cast<float>(cell / 17)),
                       Paint::color(layers[i / 255]), settings);
    if (i % 7 == 3) {
      // A convex fill between strokes, over their marks.
      Path disc;
      disc.circle(10 + 70.0f * static_cast<float>(cell % 17),
                  25 + 45.0f * static_cast<float>(cell / 17), 18);
      canvas.fill_path(disc, Paint::color(Color::rgbaf(0.2f, 0.8f, 0.3f, 0.4f)));
    }
    if (i % 50 == 49) {
      const auto k = static_cast<float>(i / 50);
      const Paint paint = Paint::color(Color::rgbaf(0.9f, 0.5f, 0.1f, 0.3f));
      canvas.fill_path_internal(star(100 + 97 * k, 120 + 41 * k, 90, 35, 7), paint.flavor, true,
                                i % 100 == 49 ? FillRule::EvenOdd : FillRule::NonZero);
    }
    if (i == 300) {
      canvas.set_render_target(RenderTarget::of_image(layer));
      canvas.clear_rect(0, 0, 128, 128, Color::rgbaf(0, 0, 0, 0));
      for (int j = 0; j < 20; ++j) {
        canvas.stroke_path(zigzag(4 + 3 * static_cast<float>(j), 50),
                           Paint::color(Color::rgbaf(0, 0.5f, 1, 0.3f)), StrokeSettings{});
      }
      canvas.fill_path(star(64, 64, 60, 25, 5), Paint::color(Color::rgbaf(1, 0, 0.5f, 0.5f)));
      canvas.set_render_target(RenderTarget::screen());
    }
  }
  Path panel;
  panel.rect(1000, 400, 256, 256);
  canvas.fill_path(panel,
                   Paint::image_tint(layer, {1000, 400}, {256, 256}, 0, Color::rgbaf(1, 1, 1, 1)));
}

// Even-odd fills of pentagrams, whose centres have winding number 2, each
// followed by a non-zero fill whose box covers that centre but whose shape
// leaves it out: the stencil under the first fill must be clean again.
void even_odd_then_non_zero(Canvas& canvas, ImageId) {
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(1, 1, 1, 1));
  for (int i = 0; i < 6; ++i) {
    const float x = 120 + 200 * static_cast<float>(i), y = 360;
    Path pentagram;
    for (int j = 0; j < 5; ++j) {
      const float a = -1.5707964f + static_cast<float>(j) * 2.5132742f;
      if (j == 0) {
        pentagram.move_to(x + 90 * std::cos(a), y + 90 * std::sin(a));
      } else {
        pentagram.line_to(x + 90 * std::cos(a), y + 90 * std::sin(a));
      }
    }
    pentagram.close();
    const Paint blue = Paint::color(Color::rgbaf(0.1f, 0.3f, 0.9f, 0.7f));
    canvas.fill_path_internal(pentagram, blue.flavor, true, FillRule::EvenOdd);
    // A "C" around the centre, open to the right.
    Path c;
    c.move_to(x + 60, y - 80);
    c.line_to(x - 80, y - 80);
    c.line_to(x - 80, y + 80);
    c.line_to(x + 60, y + 80);
    c.line_to(x + 60, y + 50);
    c.line_to(x - 50, y + 50);
    c.line_to(x - 50, y - 50);
    c.line_to(x + 60, y - 50);
    c.close();
    canvas.fill_path(c, Paint::color(Color::rgbaf(0.9f, 0.4f, 0.1f, 0.6f)));
  }
}

// Shapes smaller than a pixel, as a hatchling's pupil or a tentacle's tip:
// their fringes' inner rims cross over, so the fringe triangles overlap,
// and centred on a pixel row their edges run exactly through pixel
// centres, where the rasteriser's tie rule decides which triangle paints.
// Discs in one path (a concave fill) and one by one (convex fills).
void sub_pixel_shapes(Canvas& canvas, ImageId) {
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0.05f, 0.05f, 0.1f, 1));
  Path many;
  for (int i = 0; i < 400; ++i) {
    const float k = static_cast<float>(i);
    const float x = 20 + 3 * static_cast<float>(i % 40) + std::fmod(k * 0.37f, 1.0f);
    const float y = 20.5f + 3 * static_cast<float>(i / 40);
    const float r = 0.1f + std::fmod(k * 0.13f, 0.4f);
    many.circle(x, y, r);
    Path one;
    one.circle(x + 300, y, r);
    canvas.fill_path(one, Paint::color(Color::rgbaf(0.9f, 0.8f, 0.6f, 1)));
  }
  canvas.fill_path(many, Paint::color(Color::rgbaf(0.9f, 0.8f, 0.6f, 1)));
}

void stress(Canvas& canvas, ImageId layer) { testing::draw_stress_scene(canvas, layer, 1.25f); }

// Clears with translucent colours leave premultiplied pixels.
void translucent_clears(Canvas& canvas, ImageId) {
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(1, 0, 0, 0.5f));
  canvas.clear_rect(200, 200, 300, 200, Color::rgbaf(0, 0.5f, 1, 0.25f));
  Path disc;
  disc.circle(800, 360, 120);
  canvas.fill_path(disc, Paint::color(Color::rgbaf(0, 0, 1, 0.5f)));
}

class ParityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = testing::TwoCanvases::open(kWidth, kHeight);
    ASSERT_TRUE(pair) << pair.error();
    pair_ = std::move(*pair);
  }

  void TearDown() override {
    if (!pair_) return;
    for (const std::string& message : pair_->take_gpu_errors()) {
      ADD_FAILURE() << "unexpected GPU error: " << message;
    }
  }

  // Saves both images and their difference, and expects every pixel to
  // agree within the tolerance.
  static void compare(const std::string& name, const image::RgbaImage& gl,
                      const image::RgbaImage& gpu) {
    ASSERT_EQ(gl.pixels.size(), gpu.pixels.size());
    const testing::PixelDifference diff = testing::compare_and_save("parity-" + name, gl, gpu);
    EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
  }

  std::unique_ptr<testing::TwoCanvases> pair_;
};

TEST_F(ParityTest, BothRenderersDrawTheSamePixels) {
  struct Case {
    const char* name;
    Scene scene;
    bool flipped_layer = true;  // the layer image has FLIP_Y
  };
  const Case cases[] = {
      {"translucent-fills", overlapping_translucent_fills},
      {"additive", additive_blending},
      {"rotated-scissors", scissors_under_rotation},
      {"image-target", render_to_image_and_back},
      {"image-target-unflipped", render_to_image_and_back, false},
      {"thin-strokes", thin_strokes},
      {"strokes-and-fills", strokes_and_fills_over_one_place},
      {"even-odd-then-non-zero", even_odd_then_non_zero},
      {"lost-gradient", lost_gradient_texture},
      {"translucent-clear", translucent_clears},
      {"sub-pixel-shapes", sub_pixel_shapes},
      {"stress", stress},
      {"stress-unflipped", stress, false},
  };
  const ImageInfo flipped_info{128, 128, ImageFlags::FlipY, PixelFormat::Rgba8};
  const ImageInfo unflipped_info{128, 128, ImageFlags::None, PixelFormat::Rgba8};
  auto gl_flipped = pair_->gl().create_image(flipped_info);
  auto gpu_flipped = pair_->gpu().create_image(flipped_info);
  auto gl_unflipped = pair_->gl().create_image(unflipped_info);
  auto gpu_unflipped = pair_->gpu().create_image(unflipped_info);
  ASSERT_TRUE(gl_flipped && gpu_flipped && gl_unflipped && gpu_unflipped);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.scene(pair_->gl(), c.flipped_layer ? *gl_flipped : *gl_unflipped);
    c.scene(pair_->gpu(), c.flipped_layer ? *gpu_flipped : *gpu_unflipped);
    auto frames = pair_->finish();
    ASSERT_TRUE(frames) << frames.error();
    compare(c.name, frames->gl, frames->gpu);
  }
}

// Seeded random scenes of every kind of drawing (vellumine/testing/
// random_scene.hpp), one after another on the same two canvases, from a few
// dozen figures to more than the batcher's window, the stroke epochs and the
// mark boxes hold: both renderers agree within 2 levels on every pixel, with
// image paints among them too (mipmapped images included).
TEST_F(ParityTest, SeededRandomScenesMatch) {
  auto gl_fonts = vellumine::testing::GameSceneFonts::load(pair_->gl());
  auto gpu_fonts = vellumine::testing::GameSceneFonts::load(pair_->gpu());
  ASSERT_TRUE(gl_fonts && gpu_fonts);
  auto gl_images = vellumine::testing::RandomSceneImages::load(pair_->gl());
  auto gpu_images = vellumine::testing::RandomSceneImages::load(pair_->gpu());
  ASSERT_TRUE(gl_images && gpu_images);
  const std::size_t counts[] = {40, 300, 1200, 4000};
  for (const bool with_images : {false, true}) {
    for (std::uint64_t seed = 1; seed <= kRandomScenes; ++seed) {
      const vellumine::testing::RandomScene scene{seed, counts[seed % std::size(counts)], kWidth,
                                                  kHeight};
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(scene.count) +
                   " figures" + (with_images ? ", with images" : ""));
      auto frames = pair_->draw([&](Canvas& canvas) {
        const bool gl = &canvas == &pair_->gl();
        const auto* images = !with_images ? nullptr : gl ? &*gl_images : &*gpu_images;
        ASSERT_TRUE(vellumine::testing::draw_random_scene(canvas, gl ? *gl_fonts : *gpu_fonts, scene,
                                                          images));
      });
      ASSERT_TRUE(frames) << frames.error();
      const testing::PixelDifference diff = testing::compare_and_save(
          std::string(with_images ? "parity-random-images-" : "parity-random-") +
              std::to_string(seed),
          frames->gl, frames->gpu, 2);
      EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
    }
  }
}

// A conic gradient's position is 0 straight above its centre and grows
// clockwise toward 1 just left of it. Where the seam runs through pixel
// centres (a centre on a pixel centre, upright or under a quarter turn),
// both renderers take the start colour along the whole column above the
// centre, the end's colours just left of it and the start's just right.
TEST_F(ParityTest, ConicSeamsTakeTheStartColour) {
  const Color start = Color::rgbaf(1, 0, 0, 1), end = Color::rgbaf(0, 0, 1, 1);
  struct Case {
    const char* name;
    float turn;  // of the canvas, about the centre
  };
  const Case cases[] = {{"upright", 0}, {"turned", 1.5707964f}, {"turned back", -1.5707964f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frames = pair_->draw([&](Canvas& canvas) {
      canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 1));
      canvas.save();
      canvas.translate(200.5f, 150.5f);
      canvas.rotate(c.turn);
      Path square;
      square.rect(-100, -100, 200, 200);
      canvas.fill_path(square, Paint::conic_gradient_stops({0, 0}, {{0, start}, {1, end}}));
      canvas.restore();
    });
    ASSERT_TRUE(frames) << frames.error();
    compare("conic-seam-" + std::string(c.name), frames->gl, frames->gpu);
    // The seam runs up from the centre on the canvas, turned with it: the
    // pixels along it, and their neighbours across it.
    for (const image::RgbaImage* image : {&frames->gl, &frames->gpu}) {
      SCOPED_TRACE(image == &frames->gl ? "OpenGL" : "GPU");
      for (int k = 2; k < 90; ++k) {
        const auto at = [&](int across) {
          // Upright: the column above; a quarter turn clockwise puts it to
          // the right of the centre, one back to its left.
          const int x = c.turn == 0 ? 200 + across : c.turn > 0 ? 200 + k : 200 - k;
          const int y = c.turn == 0 ? 150 - k : c.turn > 0 ? 150 + across : 150 - across;
          const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4;
          return std::array<int, 3>{image->pixels[i], image->pixels[i + 1], image->pixels[i + 2]};
        };
        ASSERT_EQ(at(0), (std::array<int, 3>{255, 0, 0})) << "on the seam, " << k << " out";
        if (k < 40) continue;  // nearer, a pixel across turns too far
        EXPECT_GT(at(-1)[2], 250) << "before the seam, " << k << " out";
        EXPECT_GT(at(1)[0], 250) << "after the seam, " << k << " out";
      }
    }
  }
}

// A translucent clear stores the premultiplied colour, rounded, in both
// renderers.
TEST_F(ParityTest, TranslucentClearsArePremultiplied) {
  struct Case {
    const char* name;
    Color color;
    std::array<int, 4> rgba;
  };
  const Case cases[] = {
      {"half red", Color::rgbaf(1, 0, 0, 0.5f), {128, 0, 0, 128}},
      {"quarter azure", Color::rgbaf(0, 0.5f, 1, 0.25f), {0, 32, 64, 64}},
      {"transparent white", Color::rgbaf(1, 1, 1, 0), {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frames = pair_->draw(
        [&](Canvas& canvas) { canvas.clear_rect(0, 0, kWidth, kHeight, c.color); });
    ASSERT_TRUE(frames) << frames.error();
    for (const image::RgbaImage* image : {&frames->gl, &frames->gpu}) {
      SCOPED_TRACE(image == &frames->gl ? "OpenGL" : "GPU");
      for (std::size_t ch = 0; ch < 4; ++ch) {
        EXPECT_NEAR(int{image->pixels[(100 * kWidth + 100) * 4 + ch]}, c.rgba[ch], 1)
            << "channel " << ch;
      }
    }
  }
}

// A blur of a one-channel source: gray v is premultiplied white of coverage
// v/255 in both renderers, blurred into an RGBA image and shown beside the
// source itself.
TEST_F(ParityTest, GrayBlurMatches) {
  constexpr std::size_t kSide = 64;
  std::vector<std::uint8_t> gray(kSide * kSide);
  for (std::size_t y = 0; y < kSide; ++y) {
    for (std::size_t x = 0; x < kSide; ++x) {
      const bool square = x >= 16 && x < 48 && y >= 16 && y < 48;
      gray[y * kSide + x] = square ? 255 : static_cast<std::uint8_t>(x * 4);
    }
  }
  auto source_pixels = ImageSource::packed(PixelFormat::Gray8, kSide, kSide, gray);
  ASSERT_TRUE(source_pixels);
  struct Images {
    ImageId source, target;
  };
  auto make_images = [&](Canvas& canvas) -> std::optional<Images> {
    auto source = canvas.create_image({kSide, kSide, ImageFlags::None, PixelFormat::Gray8});
    auto target = canvas.create_image({kSide, kSide, ImageFlags::FlipY, PixelFormat::Rgba8});
    if (!source || !target || !canvas.update_image(*source, *source_pixels, 0, 0)) {
      return std::nullopt;
    }
    return Images{*source, *target};
  };
  const auto gl_images = make_images(pair_->gl());
  const auto gpu_images = make_images(pair_->gpu());
  ASSERT_TRUE(gl_images && gpu_images);

  // The blur is drawn over the source's whole rectangle, counter-clockwise.
  pair_->render([&](Canvas& canvas, std::vector<Command>& commands, std::vector<Vertex>& vertices) {
    const Images& ids = &canvas == &pair_->gl() ? *gl_images : *gpu_images;
    constexpr auto s = static_cast<float>(kSide);
    for (auto [x, y] : {std::pair{0.f, 0.f}, {0.f, s}, {s, s}, {0.f, 0.f}, {s, s}, {s, 0.f}}) {
      vertices.push_back(Vertex::make(x, y, 0.5f, 1));
    }
    Command blur(command::RenderFilteredImage{{4}, ids.target});
    blur.image = ids.source;
    blur.triangles = VertexRange{0, 6};
    commands.push_back(blur);
  });
  auto frames = pair_->draw([&](Canvas& canvas) {
    const Images& ids = &canvas == &pair_->gl() ? *gl_images : *gpu_images;
    canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0.1f, 0.05f, 0.2f, 1));
    Path blurred, plain;
    blurred.rect(100, 100, 384, 384);
    plain.rect(600, 100, 384, 384);
    canvas.fill_path(blurred, Paint::image_tint(ids.target, {100, 100}, {384, 384}, 0,
                                                Color::rgbaf(1, 1, 1, 1)));
    canvas.fill_path(plain, Paint::image_tint(ids.source, {600, 100}, {384, 384}, 0,
                                              Color::rgbaf(1, 1, 1, 1)));
  });
  ASSERT_TRUE(frames) << frames.error();
  compare("gray-blur", frames->gl, frames->gpu);
  // The blurred square's middle is white, not red.
  const std::size_t middle = (292 * kWidth + 292) * 4;
  for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_GT(frames->gpu.pixels[middle + ch], 200);
}

// The game-like scene: gradient backdrop, fifty creatures and two lines of
// text.
TEST_F(ParityTest, GameSceneMatches) {
  auto gl_fonts = vellumine::testing::GameSceneFonts::load(pair_->gl());
  auto gpu_fonts = vellumine::testing::GameSceneFonts::load(pair_->gpu());
  ASSERT_TRUE(gl_fonts && gpu_fonts);
  auto frames = pair_->draw([&](Canvas& canvas) {
    const auto& fonts = &canvas == &pair_->gl() ? *gl_fonts : *gpu_fonts;
    ASSERT_TRUE(vellumine::testing::draw_game_scene(canvas, fonts, 2.5f));
  });
  ASSERT_TRUE(frames) << frames.error();
  compare("game-scene", frames->gl, frames->gpu);
}

// The known scene of the renderer tests: the same pixels, and what the scene
// must show at its probes on the GPU frame too.
TEST_F(ParityTest, KnownSceneMatchesAndShowsItsProbes) {
  auto gl_scene = vellumine::testing::draw_scene(pair_->gl());
  ASSERT_TRUE(gl_scene) << gl_scene.error().debug();
  auto gpu_scene = vellumine::testing::draw_scene(pair_->gpu());
  ASSERT_TRUE(gpu_scene) << gpu_scene.error().debug();
  auto frames = pair_->finish();
  ASSERT_TRUE(frames) << frames.error();
  compare("known-scene", frames->gl, frames->gpu);
  const image::RgbaImage* gpu_image = &frames->gpu;

  const auto at = [&](int x, int y, std::size_t ch) {
    return int{gpu_image->pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4 + ch]};
  };
  for (const auto& probe : gpu_scene->probes) {
    SCOPED_TRACE(probe.name);
    for (std::size_t ch = 0; ch < 4; ++ch) {
      EXPECT_NEAR(at(probe.x, probe.y, ch), probe.rgba[ch], probe.tolerance) << "channel " << ch;
    }
  }
  for (const auto& edge : gpu_scene->edges) {
    SCOPED_TRACE(edge.name);
    for (std::size_t ch = 0; ch < 4; ++ch) {
      if (edge.inside[ch] == edge.outside[ch]) continue;
      const int lo = std::min(edge.inside[ch], edge.outside[ch]);
      const int hi = std::max(edge.inside[ch], edge.outside[ch]);
      EXPECT_GT(at(edge.x, edge.y, ch), lo) << "channel " << ch;
      EXPECT_LT(at(edge.x, edge.y, ch), hi) << "channel " << ch;
    }
  }
}

// Strokes wider than any target and clears reaching past it, on a small
// target over a few ordinary figures: each renderer draws the frame exactly
// as it draws the ordinary figures alone (a too-wide stroke is left out, a
// clear is clamped to the target), and the two renderers agree.
TEST(ParityBoundsTest, TooWideStrokesAndClearsPastTheTargetChangeNothingElse) {
  constexpr std::uint32_t kW = 200, kH = 150;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  auto opened = testing::TwoCanvases::open(kW, kH);
  ASSERT_TRUE(opened) << opened.error();
  testing::TwoCanvases& pair = **opened;

  // The ordinary figures: a disc, a 10-unit square stroked 4 wide, and a
  // line with round ends.
  const auto ordinary = [](Canvas& canvas) {
    canvas.clear_rect(0, 0, kW, kH, Color::rgbaf(0.05f, 0.1f, 0.2f, 1));
    Path disc;
    disc.circle(50, 50, 30);
    canvas.fill_path(disc, Paint::color(Color::rgbaf(0.9f, 0.6f, 0.2f, 1)));
    Path square;
    square.rect(95, 70, 10, 10);
    StrokeSettings settings;
    settings.line_width = 4;
    canvas.stroke_path(square, Paint::color(Color::rgbaf(0.3f, 0.9f, 0.6f, 0.8f)), settings);
    Path line;
    line.move_to(130, 120);
    line.line_to(180, 30);
    settings.line_cap_start = settings.line_cap_end = LineCap::Round;
    canvas.stroke_path(line, Paint::color(Color::rgbaf(0.9f, 0.9f, 1, 1)), settings);
  };
  struct Case {
    const char* name;
    std::function<void(Canvas&)> extra;      // drawn after the ordinary figures
    std::function<void(Canvas&)> reference;  // what it must come to
  };
  const auto wide_square = [](float width, LineJoin join, bool stencil) {
    return [=](Canvas& canvas) {
      Path square;
      square.rect(95, 70, 10, 10);
      StrokeSettings settings;
      settings.line_width = width;
      settings.line_join = join;
      settings.stencil_strokes = stencil;
      canvas.stroke_path(square, Paint::color(Color::rgbaf(1, 0.2f, 0.2f, 1)), settings);
    };
  };
  const auto clear = [](float x, float y, float w, float h) {
    return [=](Canvas& canvas) {
      canvas.clear_rect(x, y, w, h, Color::rgbaf(0.6f, 0.1f, 0.5f, 1));
    };
  };
  const auto nothing = [](Canvas&) {};
  const Case cases[] = {
      {"stroke-1e10", wide_square(1e10f, LineJoin::Miter, true), nothing},
      {"stroke-1e20", wide_square(1e20f, LineJoin::Round, true), nothing},
      {"stroke-1e30", wide_square(1e30f, LineJoin::Bevel, false), nothing},
      {"stroke-inf", wide_square(kInf, LineJoin::Miter, false), nothing},
      {"stroke-by-transform",
       [&](Canvas& canvas) {
         canvas.save();
         canvas.translate(100, 75);
         canvas.scale(1e9f, 1e9f);
         Path tiny;  // its corners 5e6 from the centre, within what can be drawn
         tiny.rect(-0.005f, -0.005f, 0.01f, 0.01f);
         StrokeSettings settings;
         settings.line_width = 2;
         canvas.stroke_path(tiny, Paint::color(Color::rgbaf(1, 0.2f, 0.2f, 1)), settings);
         canvas.restore();
       },
       nothing},
      {"clear-inf", clear(0, 0, kInf, kInf), clear(0, 0, kW, kH)},
      {"clear-inf-from-a-point", clear(60, 40, kInf, kInf), clear(60, 40, kW - 60, kH - 40)},
      {"clear-negative-inf", clear(120, 90, -kInf, -kInf), clear(0, 0, 120, 90)},
      {"clear-huge", clear(-1e30f, 50, 2e30f, 1e30f), clear(0, 50, kW, kH - 50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reference = pair.draw([&](Canvas& canvas) {
      ordinary(canvas);
      c.reference(canvas);
    });
    ASSERT_TRUE(reference) << reference.error();
    auto frames = pair.draw([&](Canvas& canvas) {
      ordinary(canvas);
      c.extra(canvas);
    });
    ASSERT_TRUE(frames) << frames.error();
    const std::string name = std::string("parity-bounds-") + c.name;
    const auto gl_gpu = testing::compare_and_save(name, frames->gl, frames->gpu);
    EXPECT_EQ(gl_gpu.differing, 0u) << "largest channel difference " << gl_gpu.largest;
    const auto gl = testing::difference(frames->gl, reference->gl, 0);
    EXPECT_EQ(gl.differing, 0u) << "OpenGL, largest channel difference " << gl.largest;
    const auto gpu = testing::difference(frames->gpu, reference->gpu, 0);
    EXPECT_EQ(gpu.differing, 0u) << "GPU, largest channel difference " << gpu.largest;
  }
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

// A wide stencil stroke drawn over what came before it paints every pixel it
// covers fully, in both renderers:
// - over a concave fill about two pixels across whose spike turns back on
//   itself: the fill's fan corners, moved in along the spike's mitres, land
//   outside the path, and the winding counts they leave must be zeroed with
//   the rest, or the stroke takes those pixels for ones it marked;
// - alone: its round joins give triangles whose corners lie all but on one
//   line, which the rasteriser may sample with attributes interpolated as
//   NaN; such a fragment must neither paint nor mark the pixel.
// The stroke is a circle of radius 4.89 stroked 23.36 wide, which covers
// the disc of radius 16.57 around its centre.
TEST(ParityStencilTest, WideStrokesPaintEveryPixelTheyCover) {
  constexpr std::uint32_t kW = 200, kH = 160;
  auto opened = testing::TwoCanvases::open(kW, kH);
  ASSERT_TRUE(opened) << opened.error();
  testing::TwoCanvases& pair = **opened;
  constexpr float kX = 90.74f, kY = 83.71f, kCovered = 4.89f + 23.36f / 2 - 1;
  const Color green = Color::rgbaf(0, 0.8f, 0.2f, 1);
  const auto spike = [](Canvas& canvas) {
    const std::array<std::array<float, 2>, 7> corners = {{{79.8883896f, 81.4103622f},
                                                          {81.3156128f, 82.9626617f},
                                                          {79.8547821f, 82.0274734f},
                                                          {81.4209442f, 83.2588959f},
                                                          {80.4745026f, 81.4796448f},
                                                          {80.7458344f, 82.0934753f},
                                                          {81.0849991f, 82.0082779f}}};
    Path path;
    path.move_to(corners[0][0], corners[0][1]);
    for (std::size_t i = 1; i < corners.size(); ++i) path.line_to(corners[i][0], corners[i][1]);
    path.close();
    canvas.fill_path_internal(path, Paint::color(Color::rgbaf(0.9f, 0.1f, 0.1f, 1)).flavor, true,
                              FillRule::EvenOdd);
  };
  struct Case {
    const char* name;
    std::function<void(Canvas&)> before;
  };
  const Case cases[] = {
      {"over-a-spike", spike},
      {"alone", [](Canvas&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frames = pair.draw([&](Canvas& canvas) {
      canvas.clear_rect(0, 0, kW, kH, Color::rgbaf(1, 1, 1, 1));
      c.before(canvas);
      Path circle;
      circle.circle(kX, kY, 4.89f);
      StrokeSettings settings;
      settings.line_width = 23.36f;
      canvas.stroke_path(circle, Paint::color(green), settings);
    });
    ASSERT_TRUE(frames) << frames.error();
    for (const image::RgbaImage* image : {&frames->gl, &frames->gpu}) {
      SCOPED_TRACE(image == &frames->gl ? "OpenGL" : "GPU");
      std::size_t missing = 0;
      for (std::uint32_t y = 0; y < kH; ++y) {
        for (std::uint32_t x = 0; x < kW; ++x) {
          if (std::hypot(static_cast<float>(x) + 0.5f - kX, static_cast<float>(y) + 0.5f - kY) >
              kCovered) {
            continue;
          }
          const std::size_t i = (std::size_t{y} * kW + x) * 4;
          const bool painted = image->pixels[i] == 0 && image->pixels[i + 1] == 204 &&
                               image->pixels[i + 2] == 51 && image->pixels[i + 3] == 255;
          if (!painted && ++missing <= 4) ADD_FAILURE() << "(" << x << ", " << y << ") not painted";
        }
      }
      EXPECT_EQ(missing, 0u);
    }
    const auto diff = testing::compare_and_save(std::string("parity-wide-stroke-") + c.name,
                                                frames->gl, frames->gpu, 0);
    EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
  }
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

// Whether a pixel of a stencil stroke is painted once is the same answer in
// both renderers, whatever their arithmetic, and the frame's shortcuts keep
// the plain order's bytes. A model over seeded self-overlapping strokes
// (zigzags, loops and curves turning back on themselves) of every join,
// cap, dash, composite operation and alpha, at odd scales and turns: each
// frame is drawn by both renderers with their shortcuts and without
// (one-pass strokes and ears off), and the renderers must agree within
// 2/255 with each other, and each with its own plain order exactly. Where a
// fragment's coverage lies near the solid threshold, a pixel painted once
// in one renderer and twice in the other differs by dozens of levels
// (under destination-out, alpha 180 against 131).
TEST(ParityStencilTest, SelfOverlappingStrokesPaintEachPixelAlikeInBothRenderers) {
  constexpr std::uint32_t kW = 192, kH = 144;
  constexpr std::uint64_t kFrames = 40;
  constexpr int kStrokes = 14;
  auto opened = testing::TwoCanvases::open(kW, kH);
  ASSERT_TRUE(opened) << opened.error();
  testing::TwoCanvases& pair = **opened;
  const CompositeOperation operations[] = {
      CompositeOperation::SourceOver, CompositeOperation::DestinationOut,
      CompositeOperation::Xor,        CompositeOperation::Lighter,
      CompositeOperation::Atop,       CompositeOperation::DestinationIn,
      CompositeOperation::Copy,       CompositeOperation::SourceIn};
  const auto scene = [&](std::uint64_t seed) {
    return [seed, &operations](Canvas& canvas) {
      std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
      const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(state >> 40) / static_cast<float>(1ull << 24);
      };
      canvas.clear_rect(0, 0, kW, kH, Color::rgbaf(0.85f, 0.8f, 0.7f, 1));
      for (int s = 0; s < kStrokes; ++s) {
        canvas.save();
        canvas.translate(20 + next() * (kW - 40), 20 + next() * (kH - 40));
        canvas.rotate(next() * 6.2831853f);
        canvas.scale(0.6f + next() * 1.3f, 0.6f + next() * 1.3f);
        canvas.set_composite_operation(
            operations[static_cast<std::size_t>(next() * std::size(operations)) %
                       std::size(operations)]);
        Path path;
        const int shape = static_cast<int>(next() * 3);
        const float r = 6 + next() * 26;
        if (shape == 0) {  // a zigzag whose sharp turns fold the strip
          path.move_to(-r, 0);
          for (int k = 1; k <= 6; ++k) {
            path.line_to(-r + 2 * r * static_cast<float>(k) / 6,
                         (k % 2 == 0 ? -1 : 1) * r * next());
          }
        } else if (shape == 1) {  // a loop crossing itself
          path.move_to(-r, r * 0.3f);
          path.bezier_to(r * 1.5f, -r, r * 1.5f, r, -r * next(), -r * 0.4f);
        } else {  // a curve turning back on itself
          path.move_to(-r, -r * 0.2f);
          path.quad_to(r * 2, next() * r, -r * 0.5f, r * 0.2f + next());
          path.line_to(r * next(), -r * next());
        }
        StrokeSettings settings;
        settings.line_width = 0.8f + next() * 14;
        settings.line_join = static_cast<LineJoin>(static_cast<int>(next() * 3) % 3);
        settings.line_cap_start = static_cast<LineCap>(static_cast<int>(next() * 3) % 3);
        settings.line_cap_end = static_cast<LineCap>(static_cast<int>(next() * 3) % 3);
        settings.miter_limit = 1 + next() * 9;
        if (next() < 0.3f) settings.dash_array = {2 + next() * 12, 1 + next() * 6};
        canvas.stroke_path(path,
                           Paint::color(Color::rgbaf(next(), next(), next(), 0.2f + next() * 0.8f)),
                           settings);
        canvas.restore();
      }
      // Hairpins whose first leg's edge sweeps a row of pixel centres
      // across the threshold's coverage (1 - 0.5/255) by about 1e-7 a
      // pixel, under the second leg's fringe: some centre there lies as
      // near the threshold as the renderers' arithmetic differs.
      for (int h = 0; h < 6; ++h) {
        const float width = 3 + next() * 8;
        const float row = 6.5f + std::floor(next() * (kH - 24));
        const float tilt = (next() < 0.5f ? -1.0f : 1.0f) * (0.5f + next() * 1.5f) * 1e-6f;
        const float first = row + width / 2 + 0.5f - (1 - 0.5f / 255);
        const float second = row - width / 2;
        const float x0 = 4 + next() * 20, x1 = kW - 4 - next() * 20;
        canvas.set_composite_operation(
            operations[static_cast<std::size_t>(next() * std::size(operations)) %
                       std::size(operations)]);
        Path path;
        path.move_to(x0, first);
        path.line_to(x1, first + tilt * (x1 - x0));
        path.line_to(x1, second);
        path.line_to(x0, second);
        StrokeSettings settings;
        settings.line_width = width;
        settings.line_join = static_cast<LineJoin>(h % 3);
        canvas.stroke_path(path,
                           Paint::color(Color::rgbaf(next(), next(), next(), 0.5f + next() * 0.5f)),
                           settings);
      }
      canvas.set_composite_operation(CompositeOperation::SourceOver);
    };
  };
  const auto shortcuts = [&](bool on) {
    pair.gl_renderer().set_single_pass(on);
    pair.gl_renderer().set_front_fills(on);
    pair.gpu_renderer().set_single_pass(on);
    pair.gpu_renderer().set_front_fills(on);
  };
  std::size_t apart = 0;
  for (std::uint64_t seed = 0; seed < kFrames; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    shortcuts(false);
    auto plain = pair.draw(scene(seed));
    ASSERT_TRUE(plain) << plain.error();
    shortcuts(true);
    auto frames = pair.draw(scene(seed));
    ASSERT_TRUE(frames) << frames.error();
    const auto across = testing::difference(frames->gl, frames->gpu, 2);
    if (across.differing != 0) {
      (void)testing::compare_and_save("parity-self-overlap-" + std::to_string(seed), frames->gl,
                                      frames->gpu, 2);
    }
    EXPECT_EQ(across.differing, 0u) << "largest channel difference " << across.largest;
    apart += across.differing != 0 ? 1 : 0;
    const auto gl = testing::difference(plain->gl, frames->gl, 0);
    EXPECT_EQ(gl.differing, 0u) << "OpenGL against its plain order, largest " << gl.largest;
    const auto gpu = testing::difference(plain->gpu, frames->gpu, 0);
    EXPECT_EQ(gpu.differing, 0u) << "GPU against its plain order, largest " << gpu.largest;
  }
  EXPECT_EQ(apart, 0u) << "frames the renderers draw apart";
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

// Glyph-like fills (vellumine/testing/glyph_fills.hpp: the glyph atlas's
// coverage passes, outlines of several contours snapped to a 4096th of a
// pixel, moved by sixteenths, with corners of almost no turn on lines
// through pixel centres) draw as the plain stencilled order draws them,
// byte for byte, in both renderers, with the front-facing shortcut on.
// Such a corner's ear is a sliver that faces front on the canvas and may
// face back on the rasteriser's 256th-of-a-pixel grid: the winding count
// takes it away from the centre, the culled front-facing triangles did
// not. A glyph's coverage fill (an "x") differed so in one pixel by a
// sixteenth's pass; its four corners are the first frame's first figure.
TEST(ParityStencilTest, GlyphLikeFillsDrawAsThePlainOrderInBothRenderers) {
  constexpr std::uint32_t kW = 160, kH = 120;
  constexpr std::uint64_t kFrames = 24;
  auto opened = testing::TwoCanvases::open(kW, kH);
  ASSERT_TRUE(opened) << opened.error();
  testing::TwoCanvases& pair = **opened;
  const auto scene = [&](std::uint64_t seed) {
    return [seed](Canvas& canvas) {
      vellumine::testing::draw_glyph_like_fills(canvas, {seed, 12, kW, kH});
    };
  };
  const auto front_fills = [&](bool on) {
    pair.gl_renderer().set_front_fills(on);
    pair.gpu_renderer().set_front_fills(on);
  };
  std::size_t gl_apart = 0, gpu_apart = 0;
  for (std::uint64_t seed = 0; seed < kFrames; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    front_fills(false);
    auto plain = pair.draw(scene(seed));
    ASSERT_TRUE(plain) << plain.error();
    front_fills(true);
    auto frames = pair.draw(scene(seed));
    ASSERT_TRUE(frames) << frames.error();
    const auto gl = testing::difference(plain->gl, frames->gl, 0);
    EXPECT_EQ(gl.differing, 0u) << "OpenGL against its plain order, largest " << gl.largest;
    const auto gpu = testing::difference(plain->gpu, frames->gpu, 0);
    EXPECT_EQ(gpu.differing, 0u) << "GPU against its plain order, largest " << gpu.largest;
    if (gl.differing + gpu.differing != 0 && gl_apart + gpu_apart == 0) {
      (void)testing::compare_and_save("parity-glyph-fills-gl", plain->gl, frames->gl, 0);
      (void)testing::compare_and_save("parity-glyph-fills-gpu", plain->gpu, frames->gpu, 0);
    }
    gl_apart += gl.differing != 0 ? 1 : 0;
    gpu_apart += gpu.differing != 0 ? 1 : 0;
  }
  ::testing::Test::RecordProperty("gl_apart", static_cast<int>(gl_apart));
  ::testing::Test::RecordProperty("gpu_apart", static_cast<int>(gpu_apart));
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

// Seeded scenes of concave fills of every paint (plain colours, gradients
// of every kind, image patterns of mipmapped, nearest and repeating
// images), inside their scissor and across its edge, draw through their
// ears as through the plain stencilled order, byte for byte, in both
// renderers, and the renderers within 2/255 of each other. The ears paint
// every such fill whose paint at a pixel comes from the pixel alone
// (`FrontFills.EarsPaintEveryPaintTakenAtThePixel`), so these are the
// bytes of ears that paint gradients and images.
TEST(ParityStencilTest, ConcaveFillsOfEveryPaintDrawAsThePlainOrderInBothRenderers) {
  constexpr std::uint32_t kW = 640, kH = 360;
  auto opened = testing::TwoCanvases::open(kW, kH);
  ASSERT_TRUE(opened) << opened.error();
  testing::TwoCanvases& pair = **opened;
  auto gl_fonts = vellumine::testing::GameSceneFonts::load(pair.gl());
  auto gpu_fonts = vellumine::testing::GameSceneFonts::load(pair.gpu());
  ASSERT_TRUE(gl_fonts && gpu_fonts);
  auto gl_images = vellumine::testing::RandomSceneImages::load(pair.gl());
  auto gpu_images = vellumine::testing::RandomSceneImages::load(pair.gpu());
  ASSERT_TRUE(gl_images && gpu_images);
  const auto front_fills = [&](bool on) {
    pair.gl_renderer().set_front_fills(on);
    pair.gpu_renderer().set_front_fills(on);
  };
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    vellumine::testing::RandomScene scene{seed, 300, kW, kH};
    scene.concave_fills_only = true;
    const auto draw = [&](Canvas& canvas) {
      const bool gl = &canvas == &pair.gl();
      ASSERT_TRUE(vellumine::testing::draw_random_scene(
          canvas, gl ? *gl_fonts : *gpu_fonts, scene, gl ? &*gl_images : &*gpu_images));
    };
    front_fills(false);
    auto plain = pair.draw(draw);
    ASSERT_TRUE(plain) << plain.error();
    front_fills(true);
    auto frames = pair.draw(draw);
    ASSERT_TRUE(frames) << frames.error();
    const auto gl = testing::difference(plain->gl, frames->gl, 0);
    EXPECT_EQ(gl.differing, 0u) << "OpenGL against its plain order, largest " << gl.largest;
    const auto gpu = testing::difference(plain->gpu, frames->gpu, 0);
    EXPECT_EQ(gpu.differing, 0u) << "GPU against its plain order, largest " << gpu.largest;
    const testing::PixelDifference apart = testing::compare_and_save(
        "parity-concave-fills-" + std::to_string(seed), frames->gl, frames->gpu, 2);
    EXPECT_EQ(apart.differing, 0u) << "largest channel difference " << apart.largest;
  }
  for (const std::string& message : pair.take_gpu_errors()) {
    ADD_FAILURE() << "unexpected GPU error: " << message;
  }
}

// A fragment whose texture coordinate is not a number (as a sampled
// triangle of no area gives) paints nothing in either renderer, whatever
// the paint: a triangle of such vertices drawn over white leaves it white.
TEST_F(ParityTest, FragmentsWithoutANumberPaintNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float u, v;
    PaintFlavor paint;
  };
  const Case cases[] = {
      {"u", nan, 1, paint::flavor::Color{Color::rgbaf(0, 0.5f, 1, 0.5f)}},
      {"v", 0.5f, nan, paint::flavor::Color{Color::rgbaf(1, 0, 0, 1)}},
      {"gradient", nan, nan, Paint::linear_gradient({0, 0}, {64, 0}, Color::rgbaf(1, 0, 0, 1),
                                                    Color::rgbaf(0, 0, 1, 1)).flavor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pair_->gl().clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(1, 1, 1, 1));
    pair_->gpu().clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(1, 1, 1, 1));
    ASSERT_TRUE(pair_->finish());
    pair_->render([&](Canvas& canvas, std::vector<Command>& commands,
                      std::vector<Vertex>& vertices) {
      vertices = {Vertex::make(0, 0, c.u, c.v), Vertex::make(0, 64, c.u, c.v),
                  Vertex::make(64, 64, c.u, c.v)};
      Command command(command::Triangles{Params::make(canvas.images(), Transform2D::identity(),
                                                      c.paint, GlyphTextureKind::None,
                                                      Scissor{}, 1, 1, -1)});
      command.triangles = VertexRange{0, 3};
      commands.push_back(command);
    });
    auto frames = pair_->finish();
    ASSERT_TRUE(frames) << frames.error();
    for (const image::RgbaImage* image : {&frames->gl, &frames->gpu}) {
      SCOPED_TRACE(image == &frames->gl ? "OpenGL" : "GPU");
      const std::size_t i = (std::size_t{40} * kWidth + 10) * 4;
      EXPECT_EQ((std::array<int, 4>{image->pixels[i], image->pixels[i + 1], image->pixels[i + 2],
                                    image->pixels[i + 3]}),
                (std::array<int, 4>{255, 255, 255, 255}));
    }
  }
}

// Text through the atlas and as outlines: the title word, mixed sizes and
// weights, right-to-left text and the game's symbols.
void draw_text(Canvas& canvas) {
  const FontId regular = *canvas.add_font_mem(text::embedded::rubik_regular());
  const FontId bold = *canvas.add_font_mem(text::embedded::rubik_extra_bold());
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0.05f, 0.1f, 0.2f, 1));
  struct Line {
    const char* text;
    bool bold;
    float size;
    float x, y;
  };
  const Line lines[] = {
      {"Murkmere", true, 72, 60, 120},
      {"Deep", true, 160, 60, 300},
      {"Light 120 \u00b7 Pearls \u221e", false, 28, 60, 380},
      {"\u05e9\u05dc\u05d5\u05dd \u05d9\u05dd", false, 40, 60, 450},
      {"Twilight Reef", true, 36, 60, 520},
      {"The Endless Trench", false, 12, 60, 560},
  };
  for (const Line& line : lines) {
    TextSettings settings;
    settings.fonts[0] = line.bold ? bold : regular;
    settings.font_size = line.size;
    ASSERT_TRUE(
        canvas.fill_text(line.x, line.y, line.text, Paint::color(Color::white()), settings));
  }
}

TEST_F(ParityTest, TextMatches) {
  auto frames = pair_->draw(draw_text);
  ASSERT_TRUE(frames) << frames.error();
  const image::RgbaImage* gpu_image = &frames->gpu;

  // The frame is not empty: the title's glyphs are there.
  std::size_t bright = 0;
  for (std::size_t i = 0; i < gpu_image->pixels.size(); i += 4)
    bright += gpu_image->pixels[i] > 200 && gpu_image->pixels[i + 1] > 200 ? 1 : 0;
  EXPECT_GT(bright, 10000u);
  compare("text", frames->gl, frames->gpu);
}

// "W@v%" and other texts of the game's two fonts at sizes of every range the
// atlas takes, at fractional pen positions.
void sized_text(Canvas& canvas, const vellumine::testing::GameSceneFonts& fonts, float offset) {
  canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0.05f, 0.1f, 0.2f, 1));
  const float sizes[] = {8.07f, 11.57f, 17.37f, 24.07f, 33.77f, 48.07f, 60.07f};
  const char* texts[] = {"W@v%", "@@ %v% W", "Murkmere"};
  float y = 40;
  for (const FontId font : {fonts.regular, fonts.bold}) {
    for (const float size : sizes) {
      float x = 20.3f;
      for (const char* text : texts) {
        TextSettings settings;
        settings.fonts[0] = font;
        settings.font_size = size + offset;
        ASSERT_TRUE(canvas.fill_text(x, y, text, Paint::color(Color::rgbaf(1, 0.9f, 0.7f, 1)),
                                     settings));
        x += size * 6;
      }
      y += size * 0.8f + 4;
    }
  }
}

// A text drawn after other frames, the same texts at other sizes of the same
// tenths among them, gives in each renderer the pixels it gives on a fresh
// canvas: the atlas keeps a glyph under its size in tenths, and each size of
// those tenths draws the same glyph. Both renderers agree too.
TEST(ParityTextTest, TextAfterOtherFramesDrawsAsOnAFreshCanvas) {
  auto fresh = testing::TwoCanvases::open(kWidth, kHeight);
  ASSERT_TRUE(fresh) << fresh.error();
  auto opened = testing::TwoCanvases::open(kWidth, kHeight);
  ASSERT_TRUE(opened) << opened.error();
  std::array<std::optional<vellumine::testing::GameSceneFonts>, 4> fonts;
  const std::array<Canvas*, 4> canvases = {&(*fresh)->gl(), &(*fresh)->gpu(), &(*opened)->gl(),
                                           &(*opened)->gpu()};
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    auto loaded = vellumine::testing::GameSceneFonts::load(*canvases[i]);
    ASSERT_TRUE(loaded);
    fonts[i] = std::move(*loaded);
  }
  const auto fonts_of = [&](Canvas& canvas) -> const vellumine::testing::GameSceneFonts& {
    return *fonts[static_cast<std::size_t>(
        std::find(canvases.begin(), canvases.end(), &canvas) - canvases.begin())];
  };
  auto reference = (*fresh)->draw([&](Canvas& c) { sized_text(c, fonts_of(c), 0); });
  ASSERT_TRUE(reference) << reference.error();
  testing::TwoCanvases& pair = **opened;
  struct Case {
    const char* name;
    std::function<void(Canvas&)> before;
  };
  const Case cases[] = {
      {"smaller sizes of the same tenths",
       [&](Canvas& c) { sized_text(c, fonts_of(c), -0.05f); }},
      {"a random scene",
       [&](Canvas& c) {
         ASSERT_TRUE(vellumine::testing::draw_random_scene(c, fonts_of(c), {2, 300, kWidth, kHeight}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pair.draw(c.before));
    auto frames = pair.draw([&](Canvas& canvas) { sized_text(canvas, fonts_of(canvas), 0); });
    ASSERT_TRUE(frames) << frames.error();
    const auto gl = testing::difference(frames->gl, reference->gl, 0);
    EXPECT_EQ(gl.differing, 0u) << "OpenGL, largest channel difference " << gl.largest;
    const auto gpu = testing::difference(frames->gpu, reference->gpu, 0);
    EXPECT_EQ(gpu.differing, 0u) << "GPU, largest channel difference " << gpu.largest;
    const auto both = testing::compare_and_save(std::string("parity-text-after-") + c.name,
                                                frames->gl, frames->gpu, 2);
    EXPECT_EQ(both.differing, 0u) << "largest channel difference " << both.largest;
  }
  for (testing::TwoCanvases* p : {&**fresh, &pair}) {
    for (const std::string& message : p->take_gpu_errors()) {
      ADD_FAILURE() << "unexpected GPU error: " << message;
    }
  }
}

// Clears of rectangles with fractional corners, on the screen and on
// images of either row order shown on it: each clears the pixels whose
// centres lie in its rectangle (left and top edges in, right and bottom
// out), the same in both renderers.
TEST_F(ParityTest, FractionalClearsClearThePixelsWhoseCentresTheyHold) {
  struct Rect {
    float x, y, w, h;
  };
  const Rect rects[] = {{10.6f, 20.3f, 50.2f, 30.7f}, {70.5f, 10.5f, 20, 20.5f},
                        {100.49f, 40.51f, 0.7f, 0.3f}, {5.2f, 90.8f, 0.6f, 10},
                        {40.25f, 60.75f, 30.5f, 25.25f}, {0.3f, 0.7f, 127.2f, 0.6f}};
  for (const bool flipped : {true, false}) {
    SCOPED_TRACE(flipped ? "flipped image" : "unflipped image");
    const ImageInfo info{128, 128, flipped ? ImageFlags::FlipY : ImageFlags::None,
                         PixelFormat::Rgba8};
    auto gl_layer = pair_->gl().create_image(info);
    auto gpu_layer = pair_->gpu().create_image(info);
    ASSERT_TRUE(gl_layer && gpu_layer);
    auto frames = pair_->draw([&](Canvas& canvas) {
      const ImageId layer = &canvas == &pair_->gl() ? *gl_layer : *gpu_layer;
      canvas.set_render_target(RenderTarget::of_image(layer));
      canvas.clear_rect(0, 0, 128, 128, Color::rgbaf(0, 0, 0, 1));
      for (const Rect& r : rects) canvas.clear_rect(r.x, r.y, r.w, r.h, Color::rgbaf(1, 0.5f, 0, 1));
      canvas.set_render_target(RenderTarget::screen());
      canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0.2f, 1));
      for (const Rect& r : rects) {
        canvas.clear_rect(r.x + 300, r.y + 300, r.w, r.h, Color::rgbaf(0.2f, 1, 0.6f, 1));
      }
      Path panel;
      panel.rect(600, 100, 128, 128);
      canvas.fill_path(panel, Paint::image_tint(layer, {600, 100}, {128, 128}, 0,
                                                Color::rgbaf(1, 1, 1, 1)));
    });
    ASSERT_TRUE(frames) << frames.error();
    const auto diff = testing::compare_and_save(
        std::string("parity-fractional-clears-") + (flipped ? "flipped" : "unflipped"),
        frames->gl, frames->gpu, 0);
    EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
    // A pixel is cleared where its centre lies in the rectangle.
    for (const image::RgbaImage* image : {&frames->gl, &frames->gpu}) {
      SCOPED_TRACE(image == &frames->gl ? "OpenGL" : "GPU");
      for (const Rect& r : rects) {
        for (int y = 290; y < 440; ++y) {
          for (int x = 290; x < 440; ++x) {
            const float cx = static_cast<float>(x) + 0.5f - 300, cy = static_cast<float>(y) + 0.5f - 300;
            if (cx < r.x || cx >= r.x + r.w || cy < r.y || cy >= r.y + r.h) continue;
            const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4;
            ASSERT_EQ(image->pixels[i + 1], 255) << "(" << x << ", " << y << ") not cleared";
          }
        }
      }
    }
    pair_->gl().delete_image(*gl_layer);
    pair_->gpu().delete_image(*gpu_layer);
  }
}

// Which triangle a pixel centre on an edge belongs to is the rasteriser's
// rule, and both renderers' rules give the same pixels: OpenGL draws into
// targets stored bottom-up, the GPU renderer flips its viewport, and either
// way a centre on a left or a canvas-bottom edge is inside. Counted by
// adding 20 levels a paint: triangles whose corners lie on a quarter-pixel
// lattice (many edges through pixel centres), and wide plain strokes that
// cross themselves (polylines of every join and cap, curves, circles)
// under turns and non-uniform scales. A pixel painted once more in one
// renderer differs by 20 levels; coverage rounds a level apart at most.
TEST_F(ParityTest, PixelsOnEdgesArePaintedAsOftenInBoth) {
  for (int scene = 0; scene < 8; ++scene) {
    SCOPED_TRACE("scene " + std::to_string(scene));
    auto frames = pair_->draw([&](Canvas& canvas) {
      canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 1));
      std::uint32_t state = 1000u + static_cast<std::uint32_t>(scene);
      auto uniform = [&](float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
      };
      canvas.set_composite_operation(CompositeOperation::Lighter);
      const Color step = Color::rgba(20, 20, 20, 255);
      if (scene == 0) {
        for (int i = 0; i < 3000; ++i) {
          const float cx = uniform(20, 1260), cy = uniform(20, 700);
          auto corner = [&](float c) { return std::round((c + uniform(-15, 15)) * 4) / 4 + 0.5f; };
          Path triangle;
          triangle.move_to(corner(cx), corner(cy));
          triangle.line_to(corner(cx), corner(cy));
          triangle.line_to(corner(cx), corner(cy));
          triangle.close();
          Paint paint = Paint::color(step);
          paint.anti_alias = false;
          canvas.fill_path(triangle, paint);
        }
        return;
      }
      for (int i = 0; i < 40; ++i) {
        canvas.save();
        canvas.translate(uniform(100, 1180), uniform(100, 620));
        canvas.rotate(uniform(-3, 3));
        canvas.scale(uniform(0.5f, 2), uniform(0.5f, 2));
        Path path;
        const int shape = static_cast<int>(uniform(0, 3));
        if (shape == 0) {
          const int corners = 2 + static_cast<int>(uniform(0, 6));
          path.move_to(uniform(-60, 60), uniform(-60, 60));
          for (int k = 1; k < corners; ++k) path.line_to(uniform(-60, 60), uniform(-60, 60));
        } else if (shape == 1) {
          path.move_to(-60, 0);
          const float x1 = uniform(-60, 60), y1 = uniform(-60, 60);
          const float x2 = uniform(-60, 60), y2 = uniform(-60, 60);
          path.bezier_to(x1, y1, x2, y2, 60, 0);
        } else {
          path.circle(0, 0, uniform(3, 60));
        }
        StrokeSettings settings;
        settings.line_width = uniform(1, 150);
        settings.stencil_strokes = false;
        settings.line_join = static_cast<LineJoin>(static_cast<int>(uniform(0, 3)));
        settings.line_cap_start = settings.line_cap_end =
            static_cast<LineCap>(static_cast<int>(uniform(0, 3)));
        settings.miter_limit = uniform(1, 10);
        canvas.stroke_path(path, Paint::color(step), settings);
        canvas.restore();
      }
    });
    ASSERT_TRUE(frames) << frames.error();
    const auto diff = testing::compare_and_save("parity-edge-counts-" + std::to_string(scene),
                                                frames->gl, frames->gpu, 1);
    EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
  }
  // The rule itself: a square from (10.5, 10.5) to (20.5, 20.5), every edge
  // through pixel centres, takes columns 10 to 19 and rows 11 to 20.
  auto frames = pair_->draw([&](Canvas& canvas) {
    canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 1));
    Path square;
    square.rect(10.5f, 10.5f, 10, 10);
    Paint paint = Paint::color(Color::rgbaf(1, 1, 1, 1));
    paint.anti_alias = false;
    canvas.fill_path(square, paint);
  });
  ASSERT_TRUE(frames) << frames.error();
  for (const image::RgbaImage* image : {&frames->gl, &frames->gpu}) {
    SCOPED_TRACE(image == &frames->gl ? "OpenGL" : "GPU");
    for (std::size_t y = 9; y <= 21; ++y) {
      for (std::size_t x = 9; x <= 21; ++x) {
        const bool inside = x >= 10 && x <= 19 && y >= 11 && y <= 20;
        EXPECT_EQ(image->pixels[(y * kWidth + x) * 4], inside ? 255 : 0) << x << ", " << y;
      }
    }
  }
}

// An image pattern painted over itself: each paint of a pixel rounds its
// result to 8 bits, so where the two renderers' samples differ by a hair,
// the roundings of a pixel painted again and again (translucent image
// fills one over another, a plain stroke whose parts overlap) part by a
// level a paint (up to 6 levels here when each renderer sampled as it
// interpolated, and OpenGL at low precision). Both renderers now sample at
// the pixel's centre from the same arithmetic and at full precision: the
// samples are the same, and the pixels too but where an edge's coverage is
// interpolated (a level apart at most, on a pixel or two of the fringes).
// Noise of every channel (alpha too), drawn magnified, turned, stretched
// and shrunk (mip levels sampled), nearest too (the same coordinate picks
// the same texel on a texel's edge), and a wide plain stroke crossing
// itself.
TEST_F(ParityTest, ImagePatternsPaintedOverThemselvesMatch) {
  struct Case {
    const char* name;
    ImageFlags flags;
    PixelFormat format;
    float angle;     // of the canvas, radians
    float sx, sy;    // canvas scale
    float tile;      // the image's drawn size, canvas units
    bool stroke;     // a plain stroke crossing itself, else six fills one over another
  };
  const Case cases[] = {
      {"magnified", ImageFlags::None, PixelFormat::Rgba8, 0, 1.2f, 1.42f, 85, false},
      {"turned", ImageFlags::None, PixelFormat::Rgba8, 0.3f, 1, 1, 150, false},
      {"stretched", ImageFlags::GenerateMipmaps, PixelFormat::Rgba8, -2.1f, 0.9f, 1.9f, 70, false},
      {"shrunk", ImageFlags::GenerateMipmaps | ImageFlags::RepeatX | ImageFlags::RepeatY,
       PixelFormat::Rgba8, 0.7f, 1, 1, 13, false},
      {"gray", ImageFlags::GenerateMipmaps | ImageFlags::RepeatX, PixelFormat::Gray8, 1.1f, 1.3f,
       0.8f, 40, false},
      {"stroke", ImageFlags::None, PixelFormat::Rgba8, 0, 1.2025144f, 1.4206977f, 71, true},
      {"nearest", ImageFlags::Nearest, PixelFormat::Rgba8, 0.3f, 1.2f, 0.9f, 64, false},
      {"nearest-mipmapped", ImageFlags::Nearest | ImageFlags::GenerateMipmaps, PixelFormat::Rgba8,
       -1.3f, 1, 1, 20, false},
      {"nearest-upright", ImageFlags::Nearest, PixelFormat::Rgba8, 0, 1, 1, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr std::size_t kSide = 64;
    const std::size_t bpp = image::bytes_per_pixel(c.format);
    std::vector<std::uint8_t> pixels(kSide * kSide * bpp);
    std::uint32_t state = 12345;
    for (std::uint8_t& v : pixels) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<std::uint8_t>(state >> 24);
    }
    auto source = ImageSource::packed(c.format, kSide, kSide, pixels);
    ASSERT_TRUE(source);
    const ImageInfo info{kSide, kSide, c.flags, c.format};
    auto gl_image = pair_->gl().create_image(info);
    auto gpu_image = pair_->gpu().create_image(info);
    ASSERT_TRUE(gl_image && gpu_image);
    ASSERT_TRUE(pair_->gl().update_image(*gl_image, *source, 0, 0));
    ASSERT_TRUE(pair_->gpu().update_image(*gpu_image, *source, 0, 0));
    auto frames = pair_->draw([&](Canvas& canvas) {
      const ImageId id = &canvas == &pair_->gl() ? *gl_image : *gpu_image;
      canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0.05f, 0.2f, 0.02f, 1));
      canvas.save();
      canvas.translate(640.37f, 360.61f);
      canvas.rotate(c.angle);
      canvas.scale(c.sx, c.sy);
      const Paint paint = Paint::image_tint(id, {-c.tile * 0.4f, -c.tile * 0.3f},
                                            {c.tile, c.tile}, 0,
                                            Color::rgbaf(0.32f, 0.35f, 0.01f, 0.31f));
      if (c.stroke) {
        Path zigzag;
        zigzag.move_to(-90, -60);
        zigzag.line_to(60, 50);
        zigzag.line_to(-40, 70);
        zigzag.line_to(20, -80);
        zigzag.line_to(80, 10);
        StrokeSettings settings;
        settings.line_width = 123;
        settings.stencil_strokes = false;
        settings.line_join = LineJoin::Round;
        canvas.stroke_path(zigzag, paint, settings);
      } else {
        Path square;
        square.rect(-120, -120, 240, 240);
        for (int k = 0; k < 6; ++k) canvas.fill_path(square, paint);
      }
      canvas.restore();
    });
    ASSERT_TRUE(frames) << frames.error();
    const auto diff = testing::compare_and_save(std::string("parity-image-overpaint-") + c.name,
                                                frames->gl, frames->gpu, 1);
    EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
    pair_->gl().delete_image(*gl_image);
    pair_->gpu().delete_image(*gpu_image);
  }
}

// Gradients painted over themselves: every gradient kind, as a convex
// fill, a concave fill, a stencil stroke and a plain stroke crossing
// itself, drawn twelve times at alpha 0.31 under a turned and stretched
// canvas. Each paint rounds to 8 bits, so a colour a hair apart in the two
// renderers rounds apart at some pixels at every paint, and the difference
// grows toward 1/alpha levels there (interpolated points: up to 12 levels,
// 1 to 51 pixels a panel). Drawn without anti-aliasing, whose edge
// coverage each renderer interpolates its own way, the renderers give the
// same bytes: a gradient's colour at a pixel is found in the same
// arithmetic, whatever draws it.
TEST_F(ParityTest, GradientsPaintedOverThemselvesMatch) {
  const Color a = Color::rgbaf(0.93f, 0.31f, 0.07f, 0.31f);
  const Color b = Color::rgbaf(0.05f, 0.42f, 0.88f, 0.31f);
  const Color c = Color::rgbaf(0.4f, 0.9f, 0.2f, 0.31f);
  const std::array<GradientStop, 4> stops{GradientStop{0, a}, GradientStop{0.37f, b},
                                          GradientStop{0.61f, c}, GradientStop{1, a}};
  struct PaintCase {
    const char* name;
    Paint paint;
  };
  const PaintCase paints[] = {
      {"linear", Paint::linear_gradient({-100, -90}, {85, 110}, a, b)},
      {"linear-stops", Paint::linear_gradient_stops({-100, -90}, {85, 110}, stops)},
      {"radial", Paint::radial_gradient({13, -7}, 10, 140, a, b)},
      {"radial-stops", Paint::radial_gradient_stops({13, -7}, 10, 140, stops)},
      {"box", Paint::box_gradient({-80, -60, 150, 110}, 23, 61, a, b)},
      {"conic", Paint::conic_gradient_stops({7.3f, -11.1f}, stops)},
  };
  enum class Shape { ConvexFill, ConcaveFill, StencilStroke, PlainStroke };
  const std::pair<const char*, Shape> shapes[] = {{"convex", Shape::ConvexFill},
                                                  {"concave", Shape::ConcaveFill},
                                                  {"stencil-stroke", Shape::StencilStroke},
                                                  {"plain-stroke", Shape::PlainStroke}};
  for (const auto& [shape_name, shape] : shapes) {
    for (const PaintCase& p : paints) {
      const std::string name = std::string(shape_name) + "-" + p.name;
      SCOPED_TRACE(name);
      auto frames = pair_->draw([&](Canvas& canvas) {
        canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0.05f, 0.2f, 0.02f, 1));
        canvas.save();
        canvas.translate(640.37f, 360.61f);
        canvas.rotate(0.4137f);
        canvas.scale(1.7311f, 1.2219f);
        Path path;
        StrokeSettings settings;
        settings.line_width = 47;
        settings.line_join = LineJoin::Round;
        settings.line_cap_start = settings.line_cap_end = LineCap::Round;
        settings.stencil_strokes = shape == Shape::StencilStroke;
        if (shape == Shape::ConvexFill) {
          path.ellipse(0, 0, 150, 120);
        } else {
          path.move_to(-130, -100);
          path.line_to(120, 70);
          path.line_to(-60, 110);
          path.line_to(40, -120);
          path.line_to(140, 20);
          if (shape == Shape::ConcaveFill) path.close();
        }
        Paint paint = p.paint;
        paint.anti_alias = false;
        for (int k = 0; k < 12; ++k) {
          if (shape == Shape::ConvexFill || shape == Shape::ConcaveFill) {
            canvas.fill_path(path, paint);
          } else {
            canvas.stroke_path(path, paint, settings);
          }
        }
        canvas.restore();
      });
      ASSERT_TRUE(frames) << frames.error();
      const auto diff = testing::compare_and_save("parity-gradient-overpaint-" + name, frames->gl,
                                                  frames->gpu, 0);
      EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
    }
  }
}

// Images with mip levels: stripes two texels wide, drawn at a quarter of
// their size, average to mid-grey in both renderers (one level of a full
// chain sampled, not the first level's every fourth texel), nearest images
// pick a level's texel as OpenGL does, and the levels follow an update of
// part of the image. Sizes that do not halve exactly (60 x 36) are made as
// OpenGL makes them.
TEST_F(ParityTest, MipmappedImagesMatch) {
  struct Case {
    const char* name;
    std::size_t width, height;
    ImageFlags flags;
    PixelFormat format;
    float scale;  // drawn size over the image's
    int grey;     // the drawn stripes' level at the panel's centre; -1: not checked
  };
  const Case cases[] = {
      {"quarter", 64, 64, ImageFlags::GenerateMipmaps, PixelFormat::Rgba8, 0.25f, 128},
      {"between-levels", 64, 64, ImageFlags::GenerateMipmaps, PixelFormat::Rgba8, 0.35f, -1},
      {"nearest", 64, 64, ImageFlags::GenerateMipmaps | ImageFlags::Nearest, PixelFormat::Rgba8,
       0.25f, -1},
      {"odd-size", 60, 36, ImageFlags::GenerateMipmaps, PixelFormat::Rgba8, 0.3f, -1},
      {"gray", 64, 64, ImageFlags::GenerateMipmaps, PixelFormat::Gray8, 0.25f, 128},
      {"repeat", 64, 64, ImageFlags::GenerateMipmaps | ImageFlags::RepeatX | ImageFlags::RepeatY,
       PixelFormat::Rgba8, 0.2f, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t bpp = image::bytes_per_pixel(c.format);
    // Vertical stripes two texels wide, white on black, with a red square.
    std::vector<std::uint8_t> pixels(c.width * c.height * bpp);
    for (std::size_t y = 0; y < c.height; ++y) {
      for (std::size_t x = 0; x < c.width; ++x) {
        const std::uint8_t v = (x / 2) % 2 == 0 ? 255 : 0;
        for (std::size_t ch = 0; ch < bpp; ++ch) {
          pixels[(y * c.width + x) * bpp + ch] = ch == 3 ? 255 : v;
        }
      }
    }
    auto source = ImageSource::packed(c.format, c.width, c.height, pixels);
    ASSERT_TRUE(source);
    // A later update of one corner, which the levels below must follow.
    std::vector<std::uint8_t> corner(8 * 8 * bpp, 0);
    for (std::size_t i = 0; i < corner.size(); i += bpp) corner[i] = 255;
    if (bpp == 4) {
      for (std::size_t i = 0; i < corner.size(); i += 4) corner[i + 3] = 255;
    }
    auto corner_source = ImageSource::packed(c.format, 8, 8, corner);
    ASSERT_TRUE(corner_source);
    const ImageInfo info{c.width, c.height, c.flags, c.format};
    auto gl_image = pair_->gl().create_image(info);
    auto gpu_image = pair_->gpu().create_image(info);
    ASSERT_TRUE(gl_image && gpu_image);
    for (auto [canvas, id] : {std::pair{&pair_->gl(), *gl_image}, {&pair_->gpu(), *gpu_image}}) {
      ASSERT_TRUE(canvas->update_image(id, *source, 0, 0));
      ASSERT_TRUE(canvas->update_image(id, *corner_source, 0, 0));
    }
    const float w = static_cast<float>(c.width) * c.scale;
    const float h = static_cast<float>(c.height) * c.scale;
    auto frames = pair_->draw([&](Canvas& canvas) {
      const ImageId id = &canvas == &pair_->gl() ? *gl_image : *gpu_image;
      canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0.3f, 1));
      for (int k = 0; k < 4; ++k) {
        // Upright, turned, and stretched: each samples its own level.
        const float x = 40 + static_cast<float>(k) * 120, y = 40;
        canvas.save();
        canvas.translate(x, y);
        if (k == 1) canvas.rotate(0.6f);
        if (k == 2) canvas.scale(1.0f, 3.0f);
        const float tiles = has_flag(c.flags, ImageFlags::RepeatX) ? 3.0f : 1.0f;
        Path panel;
        panel.rect(0, 0, w * tiles, h * tiles);
        canvas.fill_path(panel, Paint::image_tint(id, {0, 0}, {w, h}, 0, Color::rgbaf(1, 1, 1, 1)));
        canvas.restore();
      }
      Path large;  // magnified: the first level alone
      large.rect(600, 40, 256, 256);
      canvas.fill_path(large, Paint::image_tint(id, {600, 40}, {256, 256}, 0,
                                                Color::rgbaf(1, 1, 1, 1)));
    });
    ASSERT_TRUE(frames) << frames.error();
    const auto diff = testing::compare_and_save(std::string("parity-mipmaps-") + c.name,
                                                frames->gl, frames->gpu);
    EXPECT_EQ(diff.differing, 0u) << "largest channel difference " << diff.largest;
    if (c.grey >= 0) {
      for (const image::RgbaImage* image : {&frames->gl, &frames->gpu}) {
        SCOPED_TRACE(image == &frames->gl ? "OpenGL" : "GPU");
        const std::size_t x = 40 + static_cast<std::size_t>(w * 0.6f);
        const std::size_t y = 40 + static_cast<std::size_t>(h * 0.6f);
        const std::size_t i = (y * kWidth + x) * 4;
        EXPECT_NEAR(int{image->pixels[i + 1]}, c.grey, 12) << "at (" << x << ", " << y << ")";
      }
    }
    pair_->gl().delete_image(*gl_image);
    pair_->gpu().delete_image(*gpu_image);
  }
}

}  // namespace
}  // namespace vellumine::renderer::gpu
