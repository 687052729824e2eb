// The GPU renderer on the real device (lavapipe here) with the Vulkan
// validation layer on: frames are drawn through a canvas, read back and
// checked for what each scene must show; any GPU error fails the test.
// Driver leaks are suppressed by the GPU layer's gpu_vulkan_leaks object.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/gpu_renderer.hpp"
#include "vellumine/renderer/gpu/testing/device.hpp"
#include "vellumine/renderer/gpu/testing/stress_scene.hpp"
#include "vellumine/renderer/opengl/testing/png.hpp"
#include "vellumine/testing/frame_scenes.hpp"
#include "vellumine/testing/game_scene.hpp"
#include "vellumine/testing/random_scene.hpp"

namespace vellumine::renderer::gpu {
namespace {

using opengl::testing::test_output_dir;
using opengl::testing::write_png;
using Pixel = std::array<int, 4>;

constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 48;

Pixel at(const image::RgbaImage& image, std::size_t x, std::size_t y) {
  const std::size_t i = (y * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

void expect_near(const Pixel& actual, const Pixel& expected, int tolerance, const char* what) {
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_NEAR(actual[c], expected[c], tolerance)
        << what << " channel " << c << ": (" << actual[0] << ", " << actual[1] << ", "
        << actual[2] << ", " << actual[3] << ")";
  }
}

Path rect_path(float x, float y, float w, float h) {
  Path path;
  path.rect(x, y, w, h);
  return path;
}

class GpuRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = testing::TestDevice::open(true);
    ASSERT_TRUE(opened) << opened.error();
    device_ = *opened;
    ASSERT_TRUE(device_.instance.validation_enabled()) << "the validation layer must be installed";
    auto renderer = std::make_unique<GpuRenderer>(device_.device, device_.queue);
    renderer_ = renderer.get();
    auto canvas = Canvas::make(std::move(renderer));
    ASSERT_TRUE(canvas);
    canvas_ = std::make_unique<Canvas>(std::move(*canvas));
    canvas_->set_size(kWidth, kHeight, 1);
    output_ = device_.output(kWidth, kHeight);
  }

  void TearDown() override {
    canvas_.reset();
    if (device_.device.is_null()) return;
    EXPECT_TRUE(device_.device.poll(::gpu::Maintain::Wait));
    for (const ::gpu::Error& error : device_.device.take_errors()) {
      ADD_FAILURE() << "unexpected GPU error: " << error.message;
    }
  }

  // Ends the frame into the output, submits it and reads the output back.
  image::RgbaImage finish() {
    auto buffer = canvas_->flush_to_output(output_);
    if (buffer) device_.queue.submit({*buffer});
    auto image = renderer_->screenshot();
    EXPECT_TRUE(image) << (image ? "" : image.error().debug());
    return image ? *image : image::RgbaImage{};
  }

  void clear(Color color) { canvas_->clear_rect(0, 0, kWidth, kHeight, color); }

  // BatchedFramesMatchTheCommandOrder's check, with or without ears.
  void batched_frame_matches_the_command_order(bool ears);

  testing::TestDevice device_;
  GpuRenderer* renderer_ = nullptr;
  std::unique_ptr<Canvas> canvas_;
  ::gpu::Texture output_;
};

// [SECTION] What scenes must show

// The busy frame of the benchmark, twice: the same recording gives the same
// bytes, and its parts show where they must.
TEST_F(GpuRendererTest, StressSceneIsDeterministic) {
  canvas_->set_size(1280, 720, 1);
  output_ = device_.output(1280, 720);
  auto layer = canvas_->create_image({128, 128, ImageFlags::FlipY, PixelFormat::Rgba8});
  ASSERT_TRUE(layer);
  testing::draw_stress_scene(*canvas_, *layer, 0.5f);
  const auto first = finish();
  testing::draw_stress_scene(*canvas_, *layer, 0.5f);
  const auto second = finish();
  ASSERT_EQ(first.pixels.size(), 1280u * 720u * 4u);
  EXPECT_TRUE(first.pixels == second.pixels);
  // The image layer's star centre, shown at (100 + 64, 540 + 64).
  const Pixel star = at(first, 164, 604);
  EXPECT_GT(star[0], 200);
  EXPECT_GT(star[1], 180);
  // Saved for a look, in the test output directory.
  EXPECT_TRUE(write_png(test_output_dir() / "vellumine_gpu_stress.png", first));
}

TEST_F(GpuRendererTest, FillLandsTopDownWithAntialiasedEdges) {
  clear(Color::rgbaf(0, 0, 0, 1));
  canvas_->fill_path(rect_path(8.5f, 4, 16, 8), Paint::color(Color::rgbaf(1, 0, 0, 1)));
  const auto image = finish();
  ASSERT_EQ(image.width, kWidth);
  expect_near(at(image, 15, 7), {255, 0, 0, 255}, 1, "inside");
  expect_near(at(image, 15, kHeight - 8), {0, 0, 0, 255}, 1, "mirrored place");
  expect_near(at(image, 40, 7), {0, 0, 0, 255}, 1, "outside");
  // The fringe is one pixel wide, centred on the edge x = 8.5: the pixel
  // column 8 (centre 8.5) is half covered.
  expect_near(at(image, 8, 7), {128, 0, 0, 255}, 3, "edge");
}

TEST_F(GpuRendererTest, ConcaveFillsFollowTheFillRuleAndLeaveTheStencilClear) {
  struct Case {
    const char* name;
    FillRule rule;
    bool centre_filled;
  };
  for (const Case& c : {Case{"non-zero", FillRule::NonZero, true},
                        Case{"even-odd", FillRule::EvenOdd, false}}) {
    SCOPED_TRACE(c.name);
    clear(Color::rgbaf(0, 0, 0, 1));
    // A five-pointed star drawn in one stroke crosses itself: its inner
    // pentagon has winding number 2.
    Path star;
    const float cx = 32, cy = 24, r = 20;
    for (int i = 0; i < 5; ++i) {
      const float a = -1.5707964f + static_cast<float>(i) * 2.5132742f;
      const float x = cx + r * std::cos(a), y = cy + r * std::sin(a);
      if (i == 0) star.move_to(x, y); else star.line_to(x, y);
    }
    star.close();
    canvas_->fill_path_internal(star, paint::flavor::Color{Color::rgbaf(0, 1, 0, 1)}, true,
                                c.rule);
    // A second fill over the whole target: a stencil left dirty by the star
    // would mask part of it.
    canvas_->fill_path_internal(rect_path(0, 40, kWidth, 8),
                                paint::flavor::Color{Color::rgbaf(0, 0, 1, 1)}, true, c.rule);
    const auto image = finish();
    expect_near(at(image, 32, 24), c.centre_filled ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 0, 255},
                1, "centre");
    expect_near(at(image, 32, 7), {0, 255, 0, 255}, 1, "top point");
    expect_near(at(image, 2, 2), {0, 0, 0, 255}, 1, "outside");
    expect_near(at(image, 32, 44), {0, 0, 255, 255}, 1, "second fill");
  }
}

// A path whose contours lie far apart covers through its own triangles:
// both lobes of a bow tie (one winding each way) and a far square are
// painted, nothing between them, and the stencil is left clear.
TEST_F(GpuRendererTest, ConcaveFillsOfFarApartContoursPaintEachOnly) {
  for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    SCOPED_TRACE(rule == FillRule::NonZero ? "non-zero" : "even-odd");
    clear(Color::rgbaf(0, 0, 0, 1));
    Path path;
    path.move_to(2, 2);
    path.line_to(18, 18);
    path.line_to(18, 2);
    path.line_to(2, 18);
    path.close();
    path.rect(52, 36, 8, 8);
    canvas_->fill_path_internal(path, paint::flavor::Color{Color::rgbaf(0, 1, 0, 1)}, true, rule);
    canvas_->fill_path_internal(rect_path(0, 40, kWidth, 8),
                                paint::flavor::Color{Color::rgbaf(0, 0, 1, 1)}, true, rule);
    const auto image = finish();
    expect_near(at(image, 16, 10), {0, 255, 0, 255}, 1, "right lobe");
    expect_near(at(image, 4, 10), {0, 255, 0, 255}, 1, "left lobe");
    expect_near(at(image, 10, 4), {0, 0, 0, 255}, 1, "between the lobes");
    expect_near(at(image, 56, 38), {0, 255, 0, 255}, 1, "far square");
    expect_near(at(image, 35, 25), {0, 0, 0, 255}, 1, "between the contours");
    expect_near(at(image, 35, 44), {0, 0, 255, 255}, 1, "second fill");
  }
}

// A non-zero fill whose triangles all face front is drawn in two steps
// (its triangles marked, then its fringes), the other winding (with no
// ears cut from it) through the winding count and cover: the same pixels
// either way, over a stroke's marks too.
TEST_F(GpuRendererTest, FrontFacingFillsPaintAsTheWindingCountDoes) {
  renderer_->set_front_fills(false);
  const auto draw = [&](bool reversed) {
    clear(Color::rgbaf(0, 0, 0, 1));
    StrokeSettings settings;
    settings.line_width = 2;
    canvas_->stroke_path(rect_path(20, 10, 24, 28), Paint::color(Color::rgbaf(0, 0, 1, 0.5f)),
                         settings);
    // A notched shape, its triangles fanned from a corner that sees every
    // edge: all of one winding.
    std::vector<std::pair<float, float>> points{{4, 4}, {60, 4}, {30, 20}, {60, 44}, {4, 44}};
    if (reversed) std::reverse(points.begin() + 1, points.end());
    Path notch;
    notch.move_to(points[0].first, points[0].second);
    for (std::size_t i = 1; i < points.size(); ++i) notch.line_to(points[i].first, points[i].second);
    notch.close();
    canvas_->fill_path_internal(notch, paint::flavor::Color{Color::rgbaf(0, 1, 0, 0.5f)}, true,
                                FillRule::NonZero);
    const Counters before = renderer_->counters();
    const image::RgbaImage image = finish();
    return std::pair{image, renderer_->counters().draw_calls - before.draw_calls};
  };
  const auto [one, one_draws] = draw(false);
  const auto [other, other_draws] = draw(true);
  // One winding takes the two steps; the other zeroes the stroke's marks
  // under it, counts, fringes and covers: two draws more.
  EXPECT_EQ(std::max(one_draws, other_draws) - std::min(one_draws, other_draws), 2u);
  ASSERT_EQ(one.pixels.size(), other.pixels.size());
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t x = 0; x < kWidth; ++x) {
      const Pixel a = at(one, x, y);
      expect_near(at(other, x, y), a, 1, "same pixels");
      if (::testing::Test::HasFailure()) return;
    }
  }
  expect_near(at(one, 10, 24), {0, 128, 0, 255}, 1, "inside");
  expect_near(at(one, 50, 24), {0, 0, 0, 255}, 1, "in the notch");
  // Over the stroke: the fill blended once over the stroke's blue.
  expect_near(at(one, 20, 30), {0, 128, 64, 255}, 2, "over the stroke");
}

TEST_F(GpuRendererTest, StencilStrokesBlendEachPixelOnce) {
  clear(Color::rgbaf(0, 0, 0, 1));
  Path cross;
  cross.move_to(4, 24);
  cross.line_to(60, 24);
  cross.line_to(60, 4);
  cross.line_to(32, 4);
  cross.line_to(32, 44);
  StrokeSettings settings;
  settings.line_width = 6;
  canvas_->stroke_path(cross, Paint::color(Color::rgbaf(1, 1, 1, 0.5f)), settings);
  const auto image = finish();
  const Pixel single = at(image, 14, 24);
  expect_near(single, {128, 128, 128, 255}, 2, "single");
  expect_near(at(image, 32, 24), single, 1, "crossing");
}

TEST_F(GpuRendererTest, ScissorsClipUnderRotation) {
  clear(Color::rgbaf(0, 0, 0, 1));
  canvas_->save();
  canvas_->translate(32, 24);
  canvas_->rotate(0.7853982f);
  canvas_->intersect_scissor(-10, -10, 20, 20);
  canvas_->fill_path(rect_path(-40, -40, 80, 80), Paint::color(Color::rgbaf(1, 1, 0, 1)));
  canvas_->restore();
  const auto image = finish();
  // A diamond of half diagonal 14.1 around (32, 24).
  expect_near(at(image, 32, 24), {255, 255, 0, 255}, 1, "centre");
  expect_near(at(image, 32, 13), {255, 255, 0, 255}, 1, "top corner");
  expect_near(at(image, 42, 14), {0, 0, 0, 255}, 1, "beside the corner");
  expect_near(at(image, 32, 5), {0, 0, 0, 255}, 1, "above");
}

TEST_F(GpuRendererTest, ConicFillsTakeTheScissor) {
  clear(Color::rgbaf(0, 0, 0, 1));
  canvas_->intersect_scissor(0, 0, 32, kHeight);
  canvas_->fill_path(rect_path(0, 0, kWidth, kHeight),
                     Paint::conic_gradient_stops({32, 24}, {{0, Color::rgbaf(1, 0, 0, 1)},
                                                            {0.5f, Color::rgbaf(0, 1, 0, 1)},
                                                            {0.8f, Color::rgbaf(0, 0, 1, 1)}}));
  canvas_->reset_scissor();
  const auto image = finish();
  // Left of the centre (fraction 0.75) blue-ish, right of it clipped away.
  const Pixel left = at(image, 8, 24);
  EXPECT_GT(left[2], 150);
  expect_near(at(image, 56, 24), {0, 0, 0, 255}, 1, "clipped half");
}

TEST_F(GpuRendererTest, AdditiveBlendingAdds) {
  clear(Color::rgbaf(0.25f, 0, 0, 1));
  canvas_->set_composite_operation(CompositeOperation::Lighter);
  canvas_->fill_path(rect_path(0, 0, 32, kHeight), Paint::color(Color::rgbaf(0.5f, 0.5f, 0, 1)));
  canvas_->fill_path(rect_path(16, 0, 32, kHeight), Paint::color(Color::rgbaf(0.5f, 0, 0, 1)));
  canvas_->set_composite_operation(CompositeOperation::SourceOver);
  const auto image = finish();
  expect_near(at(image, 8, 24), {191, 128, 0, 255}, 1, "one layer");
  expect_near(at(image, 24, 24), {255, 128, 0, 255}, 1, "two layers, saturated");
  expect_near(at(image, 40, 24), {191, 0, 0, 255}, 1, "other layer");
}

TEST_F(GpuRendererTest, RenderToImageAndBack) {
  auto id = canvas_->create_image({32, 16, ImageFlags::FlipY, PixelFormat::Rgba8});
  ASSERT_TRUE(id);
  clear(Color::rgbaf(0, 0, 0, 1));
  canvas_->fill_path(rect_path(0, 0, 8, 8), Paint::color(Color::rgbaf(0, 0, 1, 1)));
  canvas_->set_render_target(RenderTarget::of_image(*id));
  canvas_->clear_rect(0, 0, 32, 16, Color::rgbaf(0, 1, 0, 1));
  // The top-left quarter of the image red.
  canvas_->fill_path(rect_path(0, 0, 16, 8), Paint::color(Color::rgbaf(1, 0, 0, 1)));
  canvas_->set_render_target(RenderTarget::screen());
  canvas_->fill_path(rect_path(16, 16, 32, 16),
                     Paint::image_tint(*id, {16, 16}, {32, 16}, 0, Color::rgbaf(1, 1, 1, 1)));
  const auto image = finish();
  expect_near(at(image, 3, 3), {0, 0, 255, 255}, 1, "drawn before the switch");
  expect_near(at(image, 20, 19), {255, 0, 0, 255}, 2, "image top-left");
  expect_near(at(image, 44, 29), {0, 255, 0, 255}, 2, "image bottom-right");
  expect_near(at(image, 20, 29), {0, 255, 0, 255}, 2, "image bottom-left");
}

TEST_F(GpuRendererTest, BlurSoftensAndSkipsMissingSources) {
  // A gray source blurs into a colour target as white of its coverage.
  for (const PixelFormat format : {PixelFormat::Rgba8, PixelFormat::Gray8}) {
  SCOPED_TRACE(format == PixelFormat::Gray8 ? "gray source" : "RGBA source");
  auto source = canvas_->create_image({32, 32, ImageFlags::FlipY, format});
  auto target = canvas_->create_image({32, 32, ImageFlags::FlipY, PixelFormat::Rgba8});
  ASSERT_TRUE(source && target);
  canvas_->set_render_target(RenderTarget::of_image(*source));
  canvas_->clear_rect(0, 0, 32, 32, Color::rgbaf(0, 0, 0, 0));
  canvas_->clear_rect(8, 8, 16, 16, Color::rgbaf(1, 1, 1, 1));
  canvas_->set_render_target(RenderTarget::screen());
  clear(Color::rgbaf(0, 0, 0, 1));
  // The canvas records a blur as the command below; it has no call for it
  // yet, so the frame is built here with the canvas's own vertices.
  image::RgbaImage image;
  {
    auto frame = canvas_->frame();
    std::vector<Command> commands(frame.commands.begin(), frame.commands.end());
    std::vector<Vertex> vertices(frame.vertices.begin(), frame.vertices.end());
    const auto first = static_cast<std::uint32_t>(vertices.size());
    // Counter-clockwise on the screen, as the canvas's solid shapes run.
    for (auto [x, y] : {std::pair{0.f, 0.f}, {0.f, 32.f}, {32.f, 32.f}, {0.f, 0.f}, {32.f, 32.f}, {32.f, 0.f}}) {
      vertices.push_back(Vertex::make(x, y, 0.5f, 1));
    }
    Command blur(command::RenderFilteredImage{{3}, *target});
    blur.image = *source;
    blur.triangles = VertexRange{first, 6};
    commands.push_back(blur);
    Command missing = blur;
    missing.image = ImageId{999, 1};
    commands.push_back(missing);
    // Show the blurred target on the screen.
    Command show(command::Triangles{Params::make(
        canvas_->images(), Transform2D::identity(),
        paint::flavor::Image{*target, {0, 0}, {32, 0}, {0, 32}, Color::rgbaf(1, 1, 1, 1)},
        GlyphTextureKind::None, Scissor{}, 1, 1, -1)});
    show.triangles = VertexRange{first, 6};
    show.image = *target;
    commands.push_back(show);
    renderer_->set_output(output_);
    renderer_->render({canvas_->images(), vertices, frame.drawables, commands});
    device_.queue.submit({*renderer_->take_command_buffer()});
    auto read = renderer_->screenshot();
    ASSERT_TRUE(read);
    image = *read;
  }
  const Pixel centre = at(image, 16, 16);
  EXPECT_GT(centre[0], 240);
  EXPECT_GT(centre[1], 240);
  EXPECT_GT(centre[2], 240);
  const Pixel edge = at(image, 8, 16);
  EXPECT_GT(edge[0], 60);
  EXPECT_LT(edge[0], 200);
  expect_near(at(image, 1, 16), {0, 0, 0, 255}, 2, "far outside");
}
  }

TEST_F(GpuRendererTest, MissingImagesSampleTransparent) {
  clear(Color::rgbaf(0, 0, 1, 1));
  auto id = canvas_->create_image({4, 4, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(id);
  const Paint paint = Paint::image_tint(*id, {0, 0}, {32, 32}, 0, Color::rgbaf(1, 1, 1, 1));
  canvas_->delete_image(*id);
  // A gradient whose texture is lost: the command names an image that is
  // not in the store.
  canvas_->fill_path(rect_path(0, 0, 32, 32), paint);
  auto frame = canvas_->frame();
  std::vector<Command> commands(frame.commands.begin(), frame.commands.end());
  Params params = Params::make(canvas_->images(), Transform2D::identity(),
                               paint::flavor::Color{Color::rgbaf(1, 1, 1, 1)},
                               GlyphTextureKind::None, Scissor{}, 1, 1, -1);
  params.shader_type = static_cast<std::uint8_t>(ShaderType::FillImageGradient);
  Command lost(command::ConvexFill{params});
  lost.image = *id;
  lost.drawables = commands.back().drawables;
  commands.push_back(lost);
  renderer_->set_output(output_);
  renderer_->render({canvas_->images(), frame.vertices, frame.drawables, commands});
  device_.queue.submit({*renderer_->take_command_buffer()});
  canvas_->flush();
  auto image = renderer_->screenshot();
  ASSERT_TRUE(image);
  expect_near(at(*image, 16, 16), {0, 0, 255, 255}, 1, "under the lost image");
}

TEST_F(GpuRendererTest, EmptyFrameLeavesTheOutput) {
  clear(Color::rgbaf(1, 0, 0, 1));
  (void)finish();
  EXPECT_FALSE(canvas_->flush_to_output(output_));
  auto image = renderer_->screenshot();
  ASSERT_TRUE(image);
  expect_near(at(*image, 5, 5), {255, 0, 0, 255}, 0, "kept");
  EXPECT_TRUE(canvas_->vertices().empty());
}

TEST_F(GpuRendererTest, DepthTestHidesFartherFillsWithADepthBuffer) {
  canvas_.reset();
  auto renderer = std::make_unique<GpuRenderer>(device_.device, device_.queue);
  renderer->with_depth_buffer();
  renderer_ = renderer.get();
  auto canvas = Canvas::make(std::move(renderer));
  ASSERT_TRUE(canvas);
  canvas_ = std::make_unique<Canvas>(std::move(*canvas));
  canvas_->set_size(kWidth, kHeight, 1);
  // The clear writes depth 1 everywhere; a near fill (z 0.2) then hides a
  // far one (z 0.6) drawn after it, where both test and write depth.
  clear(Color::rgbaf(0, 0, 0, 1));
  canvas_->set_depth_mode(DepthMode::TestAndWrite);
  canvas_->set_z(0.2f);
  canvas_->fill_path(rect_path(0, 0, 32, kHeight), Paint::color(Color::rgbaf(1, 0, 0, 1)));
  canvas_->set_z(0.6f);
  canvas_->fill_path(rect_path(16, 0, 32, kHeight), Paint::color(Color::rgbaf(0, 1, 0, 1)));
  canvas_->set_depth_mode(DepthMode::Off);
  canvas_->set_z(0);
  const auto image = finish();
  EXPECT_TRUE(renderer_->has_depth_buffer());
  expect_near(at(image, 24, 24), {255, 0, 0, 255}, 1, "near fill in front");
  expect_near(at(image, 40, 24), {0, 255, 0, 255}, 1, "far fill where nothing is nearer");
}

// [SECTION] Images

TEST_F(GpuRendererTest, ImageUpdatesAreCheckedBeforeAnyWrite) {
  const std::vector<std::uint8_t> bytes(64, 7);
  auto rgba = renderer_->alloc_image({4, 4, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(rgba);
  struct Case {
    const char* name;
    ImageSource source;
    std::size_t x, y;
    ErrorKind kind;
  };
  const std::span<const std::uint8_t> all(bytes);
  const Case cases[] = {
      {"right of the image", {PixelFormat::Rgba8, 2, 2, 2, all}, 3, 0, ErrorKind::ImageUpdateOutOfBounds},
      {"below the image", {PixelFormat::Rgba8, 2, 2, 2, all}, 0, 3, ErrorKind::ImageUpdateOutOfBounds},
      {"huge offset", {PixelFormat::Rgba8, 1, 1, 1, all}, std::size_t(-1), 0, ErrorKind::ImageUpdateOutOfBounds},
      {"other format", {PixelFormat::Gray8, 2, 2, 2, all}, 0, 0, ErrorKind::ImageUpdateWithDifferentFormat},
      {"stride below width", {PixelFormat::Rgba8, 2, 2, 1, all}, 0, 0, ErrorKind::ImageError},
      {"buffer too small", {PixelFormat::Rgba8, 4, 4, 4, all.first(60)}, 0, 0, ErrorKind::ImageError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = renderer_->update_image(*rgba, c.source, c.x, c.y);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
  }
  EXPECT_TRUE(renderer_->update_image(*rgba, {PixelFormat::Rgba8, 4, 4, 4, all}, 0, 0));
  EXPECT_EQ(renderer_->alloc_image({renderer_->max_image_size() + 1, 1, ImageFlags::None,
                                    PixelFormat::Rgba8}).error().kind,
            ErrorKind::ImageTooLarge);
}

TEST_F(GpuRendererTest, RgbAndGrayImagesReadAsTheirPixels) {
  auto rgb = canvas_->create_image({2, 1, ImageFlags::Nearest, PixelFormat::Rgb8});
  auto gray = canvas_->create_image({2, 1, ImageFlags::Nearest, PixelFormat::Gray8});
  ASSERT_TRUE(rgb && gray);
  // A stride of 3 pixels: the third pixel of the row is not part of the image.
  const std::vector<std::uint8_t> rgb_pixels{255, 0, 0, 0, 255, 0, 9, 9, 9};
  ASSERT_TRUE(canvas_->update_image(*rgb, {PixelFormat::Rgb8, 2, 1, 3, rgb_pixels}, 0, 0));
  const std::vector<std::uint8_t> gray_pixels{255, 128};
  ASSERT_TRUE(canvas_->update_image(*gray, {PixelFormat::Gray8, 2, 1, 2, gray_pixels}, 0, 0));
  EXPECT_EQ(renderer_->image(canvas_->images().get(*gray)->image)->texture.format(),
            ::gpu::TextureFormat::R8Unorm);
  clear(Color::rgbaf(0, 0, 0, 1));
  canvas_->fill_path(rect_path(0, 0, 32, 16),
                     Paint::image_tint(*rgb, {0, 0}, {32, 16}, 0, Color::rgbaf(1, 1, 1, 1)));
  canvas_->fill_path(rect_path(0, 16, 32, 16),
                     Paint::image_tint(*gray, {0, 16}, {32, 16}, 0, Color::rgbaf(1, 1, 1, 1)));
  const auto image = finish();
  expect_near(at(image, 8, 8), {255, 0, 0, 255}, 1, "first RGB texel");
  expect_near(at(image, 24, 8), {0, 255, 0, 255}, 1, "second RGB texel");
  expect_near(at(image, 8, 24), {255, 255, 255, 255}, 1, "gray 255");
  // Gray 128 acts as premultiplied white of coverage 0.5 over black.
  expect_near(at(image, 24, 24), {128, 128, 128, 255}, 1, "gray 128");
}

// [SECTION] Caching

TEST_F(GpuRendererTest, SteadyFramesMakeNoPipelinesAndReuseTheVertexBuffer) {
  const auto draw = [&] {
    clear(Color::rgbaf(0, 0, 0, 1));
    for (int i = 0; i < 40; ++i) {
      Path path;
      path.circle(8.0f + static_cast<float>(i), 24, 6);
      canvas_->fill_path(path, Paint::color(Color::rgbaf(1, 0.5f, 0, 0.3f)));
    }
    StrokeSettings settings;
    settings.line_width = 3;
    canvas_->stroke_path(rect_path(4, 4, 40, 30), Paint::color(Color::rgbaf(0, 1, 1, 1)),
                         settings);
  };
  draw();
  (void)finish();
  const Counters first = renderer_->counters();
  EXPECT_GT(first.pipelines_created, 0u);
  EXPECT_EQ(first.uniform_buffers_created, 1u);
  EXPECT_EQ(first.vertex_buffers_created, 1u);
  draw();
  (void)finish();
  const Counters second = renderer_->counters();
  EXPECT_EQ(second.pipelines_created, first.pipelines_created);
  EXPECT_EQ(second.vertex_buffers_created, first.vertex_buffers_created);
  EXPECT_EQ(second.stencil_textures_created, first.stencil_textures_created);
  // Uniform buffers and bind groups live one frame: made again, as many.
  EXPECT_EQ(second.uniform_buffers_created, 2 * first.uniform_buffers_created);
  EXPECT_EQ(second.bind_groups_created, 2 * first.bind_groups_created);
  // Forty fills of one paint share one uniform slot: its bind group is set
  // once for them all, not per draw.
  EXPECT_LT(second.bind_group_sets - first.bind_group_sets, 6u);
  EXPECT_GT(second.draws - first.draws, 80u);
  EXPECT_EQ(second.pipeline_sets - first.pipeline_sets, first.pipeline_sets);
}

// Fills and fringes are triangle lists of one pipeline: neighbouring draws
// of one paint become one indexed draw, while each stencil stroke keeps its
// two passes apart.
// Every frame ends with one step more: the screen texture copied into the
// output, one draw with a pipeline of its own.
constexpr std::uint32_t kPresent = 1;

TEST_F(GpuRendererTest, NeighbouringDrawsOfOneStateAreJoined) {
  clear(Color::rgbaf(0, 0, 0, 1));
  for (int i = 0; i < 40; ++i) {
    Path path;
    path.circle(8.0f + static_cast<float>(i), 20, 6);
    canvas_->fill_path(path, Paint::color(Color::rgbaf(1, 0.5f, 0, 1)));
  }
  StrokeSettings settings;
  settings.line_width = 3;
  settings.stencil_strokes = true;
  canvas_->stroke_path(rect_path(4, 32, 40, 12), Paint::color(Color::rgbaf(0, 1, 1, 1)), settings);
  const image::RgbaImage image = finish();
  const Counters& counters = renderer_->counters();
  // The forty fills with their fringes, and the stroke in one pass, as a
  // rectangle's outline paints no pixel twice (the clear of the whole
  // target is the pass's own).
  EXPECT_EQ(counters.draws, 80u + 1u + kPresent);
  EXPECT_EQ(counters.draw_calls, 1u + 1u + kPresent);
  // The stroke in the fills' pipeline.
  EXPECT_EQ(counters.pipeline_sets, 1u + kPresent);
  EXPECT_EQ(counters.index_buffers_created, 1u);
  expect_near(at(image, 8, 20), {255, 128, 0, 255}, 1, "first disc");
  expect_near(at(image, 47, 20), {255, 128, 0, 255}, 1, "last disc");
  expect_near(at(image, 4, 38), {0, 255, 255, 255}, 1, "stroke");
  expect_near(at(image, 24, 38), {0, 0, 0, 255}, 0, "inside the stroke");
}

// Plain colours and two-colour gradients alternate in one pipeline; each
// still shows its own paint, the plain colour exactly.
TEST_F(GpuRendererTest, PlainAndGradientFillsShareAPipeline) {
  clear(Color::rgbaf(0, 0, 0, 1));
  const Counters before = renderer_->counters();
  const Paint gradient = Paint::linear_gradient({0, 0}, {16, 0}, Color::rgbaf(1, 0, 0, 1),
                                                Color::rgbaf(0, 0, 1, 1));
  for (int i = 0; i < 3; ++i) {
    const float y = 2.0f + 16.0f * static_cast<float>(i);
    canvas_->fill_path(rect_path(0, y, 16, 12), gradient);
    canvas_->fill_path(rect_path(20, y, 16, 12), Paint::color(Color::rgbaf(0.2f, 0.6f, 0.4f, 1)));
  }
  const image::RgbaImage image = finish();
  EXPECT_EQ(renderer_->counters().pipeline_sets - before.pipeline_sets, 1u + kPresent);
  for (const std::size_t y : {8, 24, 40}) {
    const Pixel start = at(image, 1, y), end = at(image, 14, y);
    EXPECT_GT(start[0], 200) << "gradient start, row " << y;
    EXPECT_LT(start[2], 56) << "gradient start, row " << y;
    EXPECT_GT(end[2], 200) << "gradient end, row " << y;
    EXPECT_LT(end[0], 56) << "gradient end, row " << y;
    expect_near(at(image, 28, y), {51, 153, 102, 255}, 0, "plain colour");
  }
}

// [SECTION] Batches of apart commands

// Six apart shapes of two commands each (a gradient fill, a translucent
// stencil stroke round it): each kind of step is drawn for all six at once,
// and every shape still shows its fill under its own stroke.
TEST_F(GpuRendererTest, ApartShapesShareEachStep) {
  clear(Color::rgbaf(0, 0, 0, 1));
  const Counters before = renderer_->counters();
  StrokeSettings settings;
  settings.line_width = 2;
  for (int i = 0; i < 6; ++i) {
    const float x = 2.0f + 10.0f * static_cast<float>(i);
    canvas_->fill_path(rect_path(x, 10, 6, 6),
                       Paint::linear_gradient({x, 0}, {x + 6, 0}, Color::rgbaf(1, 0, 0, 1),
                                              Color::rgbaf(1, 0, 0, 1)));
    canvas_->stroke_path(rect_path(x, 10, 6, 6), Paint::color(Color::rgbaf(0, 1, 0, 0.5f)),
                         settings);
  }
  const image::RgbaImage image = finish();
  const Counters& after = renderer_->counters();
  // The fills in one pipeline, the strokes' stencil-only passes (their
  // epoch under the strips, 0 under the cores) in a second, their two paint
  // passes in a third, under one stencil epoch: the references go from the
  // pass's first, 0, to the epoch, 0 and the epoch again.
  EXPECT_EQ(after.pipeline_sets - before.pipeline_sets, 3u + kPresent);
  EXPECT_EQ(after.stencil_reference_sets - before.stencil_reference_sets, 4u + kPresent);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const auto x = static_cast<std::size_t>(2 + 10 * i);
    expect_near(at(image, x + 3, 13), {255, 0, 0, 255}, 1, "fill");
    expect_near(at(image, x, 13), {128, 128, 0, 255}, 2, "stroke over the fill's edge");
    expect_near(at(image, x + 8, 13), {0, 0, 0, 255}, 0, "between shapes");
  }
}

// A command whose box meets an earlier one's never goes ahead of it, even
// to join a state drawn before: here the last fill, of the first fill's
// state, must still land over the stroke between them; and a stroke over an
// earlier stroke's marks takes an epoch of its own, or its pixels there
// would be skipped.
TEST_F(GpuRendererTest, MeetingCommandsKeepTheirOrder) {
  clear(Color::rgbaf(0, 0, 0, 1));
  StrokeSettings settings;
  settings.line_width = 4;
  const Paint red = Paint::color(Color::rgbaf(1, 0, 0, 1));
  canvas_->fill_path(rect_path(2, 2, 8, 8), red);
  canvas_->stroke_path(rect_path(20, 6, 16, 16), Paint::color(Color::rgbaf(0, 0, 1, 1)),
                       settings);
  canvas_->fill_path(rect_path(16, 4, 8, 8), red);
  canvas_->stroke_path(rect_path(40, 24, 16, 16), Paint::color(Color::rgbaf(0, 1, 0, 0.5f)),
                       settings);
  canvas_->stroke_path(rect_path(40, 24, 16, 16), Paint::color(Color::rgbaf(0, 1, 0, 0.5f)),
                       settings);
  const image::RgbaImage image = finish();
  expect_near(at(image, 21, 7), {255, 0, 0, 255}, 1, "the last fill over the stroke");
  expect_near(at(image, 30, 6), {0, 0, 255, 255}, 1, "the stroke elsewhere");
  expect_near(at(image, 48, 24), {0, 191, 0, 255}, 2, "two translucent strokes, both drawn");
}

// A busy frame of many small shapes, apart and over each other, in many
// rounds (far more strokes than there are stencil epochs and kept mark
// boxes): batched, it shows exactly the pixels a renderer that keeps the
// commands' order draws (one with a depth buffer), in under half the state
// changes; with the concave fills' ears and without.
TEST_F(GpuRendererTest, BatchedFramesMatchTheCommandOrder) {
  for (const bool ears : {true, false}) {
    SCOPED_TRACE(ears ? "with ears" : "without ears");
    batched_frame_matches_the_command_order(ears);
  }
}

void GpuRendererTest::batched_frame_matches_the_command_order(bool ears) {
  const auto scene = [](Canvas& canvas) {
    vellumine::testing::draw_apart_and_meeting_shapes(canvas, kWidth, kHeight);
  };
  renderer_->set_front_fills(ears);
  const Counters start = renderer_->counters();
  scene(*canvas_);
  const image::RgbaImage batched = finish();
  const Counters& after = renderer_->counters();
  const std::uint64_t batched_changes = after.pipeline_sets - start.pipeline_sets +
                                        after.stencil_reference_sets -
                                        start.stencil_reference_sets;

  auto ordered_renderer = std::make_unique<GpuRenderer>(device_.device, device_.queue);
  ordered_renderer->with_depth_buffer();
  ordered_renderer->set_front_fills(ears);
  GpuRenderer* ordered = ordered_renderer.get();
  auto canvas = Canvas::make(std::move(ordered_renderer));
  ASSERT_TRUE(canvas);
  canvas->set_size(kWidth, kHeight, 1);
  scene(*canvas);
  auto buffer = canvas->flush_to_output(output_);
  ASSERT_TRUE(buffer);
  device_.queue.submit({*buffer});
  const auto expected = ordered->screenshot();
  ASSERT_TRUE(expected);

  ASSERT_EQ(batched.pixels.size(), expected->pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < batched.pixels.size(); ++i) {
    if (batched.pixels[i] != expected->pixels[i]) ++differing;
  }
  EXPECT_EQ(differing, 0u);
  // Pipelines and stencil references set: with the ears, fills and strokes
  // share pipelines in any order, and the batched frame's epochs share
  // their references.
  const Counters& ordered_counts = ordered->counters();
  EXPECT_LT(2 * batched_changes,
            ordered_counts.pipeline_sets + ordered_counts.stencil_reference_sets);
  if (ears) {
    EXPECT_TRUE(write_png(test_output_dir() / "vellumine_gpu_batched.png", batched));
  }
}

// The strokes of every kind, drawn with those that paint no pixel twice in
// one pass: the same bytes as in two passes, with fewer draws.
TEST_F(GpuRendererTest, StrokesInOnePassMatchTheirTwoPasses) {
  constexpr std::uint32_t kSceneWidth = 800, kSceneHeight = 480;
  const ::gpu::Texture output = device_.output(kSceneWidth, kSceneHeight);
  std::array<image::RgbaImage, 2> shots;
  std::array<Counters, 2> counters;
  for (const bool once : {false, true}) {
    auto renderer = std::make_unique<GpuRenderer>(device_.device, device_.queue);
    renderer->set_single_pass(once);
    GpuRenderer* drawn = renderer.get();
    auto canvas = Canvas::make(std::move(renderer));
    ASSERT_TRUE(canvas);
    canvas->set_size(kSceneWidth, kSceneHeight, 1);
    vellumine::testing::draw_strokes_of_every_kind(*canvas, kSceneWidth, kSceneHeight);
    auto buffer = canvas->flush_to_output(output);
    ASSERT_TRUE(buffer);
    device_.queue.submit({*buffer});
    auto shot = drawn->screenshot();
    ASSERT_TRUE(shot) << shot.error().debug();
    shots[once] = std::move(*shot);
    counters[once] = drawn->counters();
  }
  ASSERT_EQ(shots[0].pixels.size(), shots[1].pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < shots[0].pixels.size(); ++i) {
    if (shots[0].pixels[i] != shots[1].pixels[i]) ++differing;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_LT(counters[1].draws, counters[0].draws);
  EXPECT_TRUE(write_png(test_output_dir() / "vellumine_gpu_single_pass_strokes.png", shots[1]));
}

// Seeded random scenes of every kind of drawing (vellumine/testing/
// random_scene.hpp), past the batcher's window, the stroke epochs and the
// mark boxes: batched and with strokes in one pass, each renderer gives the
// bytes of one that keeps the commands' order (a depth buffer) and draws
// every stencil stroke in two passes.
TEST_F(GpuRendererTest, ShortcutsDrawRandomScenesAsThePlainOrder) {
  constexpr std::uint32_t kSceneWidth = 800, kSceneHeight = 480;
  const ::gpu::Texture output = device_.output(kSceneWidth, kSceneHeight);
  const auto draw = [&](const vellumine::testing::RandomScene& scene, bool shortcuts) {
    auto renderer = std::make_unique<GpuRenderer>(device_.device, device_.queue);
    if (!shortcuts) {
      renderer->with_depth_buffer();
      renderer->set_single_pass(false);
    }
    GpuRenderer* drawn = renderer.get();
    auto canvas = Canvas::make(std::move(renderer));
    EXPECT_TRUE(canvas);
    if (!canvas) return image::RgbaImage{};
    canvas->set_size(kSceneWidth, kSceneHeight, 1);
    auto fonts = vellumine::testing::GameSceneFonts::load(*canvas);
    auto images = vellumine::testing::RandomSceneImages::load(*canvas);
    EXPECT_TRUE(fonts && images &&
                vellumine::testing::draw_random_scene(*canvas, *fonts, scene, &*images));
    auto buffer = canvas->flush_to_output(output);
    EXPECT_TRUE(buffer);
    if (buffer) device_.queue.submit({*buffer});
    auto shot = drawn->screenshot();
    EXPECT_TRUE(shot);
    return shot ? std::move(*shot) : image::RgbaImage{};
  };
  const std::size_t counts[] = {60, 400, 1500, 4000};
  for (std::uint64_t seed = 201; seed < 205; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const vellumine::testing::RandomScene scene{seed, counts[seed % std::size(counts)],
                                                kSceneWidth, kSceneHeight};
    const image::RgbaImage plain = draw(scene, false);
    const image::RgbaImage shortcut = draw(scene, true);
    ASSERT_EQ(plain.pixels.size(), shortcut.pixels.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < plain.pixels.size(); ++i) {
      if (plain.pixels[i] != shortcut.pixels[i]) ++differing;
    }
    EXPECT_EQ(differing, 0u);
  }
}

// A concave fill after a stencil stroke zeroes the stroke's marks under it
// first, with one more draw, only where the two may meet (a fill counted
// in the stencil: no ears cut from it).
TEST_F(GpuRendererTest, ConcaveFillsZeroStrokeMarksOnlyWhereTheyMeet) {
  renderer_->set_front_fills(false);
  const auto notch = [](float x) {
    Path path;
    path.move_to(x, 4);
    path.line_to(x + 16, 4);
    path.line_to(x + 8, 12);
    path.line_to(x + 16, 20);
    path.line_to(x, 20);
    path.close();
    return path;
  };
  StrokeSettings settings;
  settings.line_width = 2;
  for (const auto& [name, fill_x, zeroing_draws] :
       {std::tuple{"apart", 40.0f, 0u}, std::tuple{"over the stroke", 2.0f, 1u}}) {
    SCOPED_TRACE(name);
    const Counters before = renderer_->counters();
    clear(Color::rgbaf(0, 0, 0, 1));
    canvas_->stroke_path(rect_path(4, 28, 20, 12), Paint::color(Color::rgbaf(0, 1, 1, 0.5f)),
                         settings);
    canvas_->stroke_path(rect_path(2, 2, 20, 20), Paint::color(Color::rgbaf(0, 1, 1, 0.5f)),
                         settings);
    canvas_->fill_path(notch(fill_x), Paint::color(Color::rgbaf(1, 0, 0, 1)));
    const image::RgbaImage image = finish();
    // The two strokes lie apart: each of their four passes is drawn for
    // both together, one call each. Then the fill's winding, fringe and
    // cover; the zeroing covers the fill's ranges in one call.
    EXPECT_EQ(renderer_->counters().draw_calls - before.draw_calls,
              4u + 3u + zeroing_draws + kPresent);
    expect_near(at(image, static_cast<std::size_t>(fill_x) + 3, 8), {255, 0, 0, 255}, 1,
                "inside the fill");
    expect_near(at(image, static_cast<std::size_t>(fill_x) + 12, 12), {0, 0, 0, 255}, 1,
                "in the notch");
  }
}

// A fill between stencil strokes, of the same kind of paint, keeps their
// pipeline and still paints every pixel, the strokes' marks included.
TEST_F(GpuRendererTest, FillsBetweenStrokesKeepTheStrokePipeline) {
  clear(Color::rgbaf(0, 0, 0, 1));
  const Counters before = renderer_->counters();
  StrokeSettings settings;
  settings.line_width = 4;
  canvas_->stroke_path(rect_path(8, 8, 32, 24), Paint::color(Color::rgbaf(0, 0, 1, 1)), settings);
  canvas_->fill_path(rect_path(4, 4, 40, 16), Paint::color(Color::rgbaf(1, 0, 0, 1)));
  canvas_->stroke_path(rect_path(12, 12, 24, 24), Paint::color(Color::rgbaf(0, 1, 0, 1)), settings);
  const image::RgbaImage image = finish();
  // Each stroke's stencil-only pipeline and its paint pipeline, which the
  // fill between keeps.
  EXPECT_EQ(renderer_->counters().pipeline_sets - before.pipeline_sets, 4u + kPresent);
  expect_near(at(image, 8, 8), {255, 0, 0, 255}, 1, "fill over the first stroke");
  expect_near(at(image, 20, 12), {0, 255, 0, 255}, 1, "second stroke over the fill");
  expect_near(at(image, 20, 32), {0, 0, 255, 255}, 1, "first stroke alone");
}

// Small frames of every kind of work, moving from frame to frame (gradient,
// concave and stroked paths, text, a switch to an image target and back):
// once warm, the GPU layer makes no new Vulkan memory, buffer or image.
TEST_F(GpuRendererTest, SteadyFramesMakeNoNewVulkanAllocations) {
  auto layer = canvas_->create_image({16, 16, ImageFlags::FlipY, PixelFormat::Rgba8});
  auto fonts = vellumine::testing::GameSceneFonts::load(*canvas_);
  ASSERT_TRUE(layer && fonts);
  TextSettings text;
  text.fonts[0] = fonts->regular;
  text.font_size = 12;
  const auto frame = [&](int i) {
    const auto k = static_cast<float>(i % 10);
    canvas_->set_render_target(RenderTarget::of_image(*layer));
    canvas_->clear_rect(0, 0, 16, 16, Color::rgbaf(0, 0, 1, 1));
    canvas_->set_render_target(RenderTarget::screen());
    clear(Color::rgbaf(0, 0, 0, 1));
    Path disc, star;
    disc.circle(10 + k, 20, 8);
    canvas_->fill_path(disc, Paint::radial_gradient({10 + k, 20}, 1, 8, Color::white(),
                                                    Color::rgbaf(1, 0, 0, 0)));
    star.move_to(40, 4 + k);
    star.line_to(46, 20);
    star.line_to(32, 10);
    star.line_to(48, 10);
    star.line_to(34, 20);
    star.close();
    canvas_->fill_path(star, Paint::color(Color::rgbaf(1, 1, 0, 0.8f)));
    StrokeSettings round;
    round.line_width = 2;
    round.line_join = LineJoin::Round;
    canvas_->stroke_path(star, Paint::color(Color::white()), round);
    canvas_->fill_path(rect_path(2, 30, 16, 16),
                       Paint::image_tint(*layer, {2, 30}, {16, 16}, 0, Color::white()));
    EXPECT_TRUE(canvas_->fill_text(20, 44, i % 2 ? "Reef" : "Deep", Paint::color(Color::white()),
                                   text));
    return finish();
  };
  for (int i = 0; i < 3; ++i) (void)frame(i);
  const ::gpu::ResourceCounters warm = device_.device.resource_counters();
  for (int i = 3; i < 103; ++i) {
    const image::RgbaImage image = frame(i);
    ASSERT_EQ(image.pixels.size(), std::size_t{kWidth} * kHeight * 4) << "frame " << i;
    // The image target shows blue where it is drawn.
    ASSERT_EQ(at(image, 10, 38), (Pixel{0, 0, 255, 255})) << "frame " << i;
  }
  const ::gpu::ResourceCounters steady = device_.device.resource_counters();
  EXPECT_EQ(steady.memory_allocations, warm.memory_allocations);
  EXPECT_EQ(steady.buffers_created, warm.buffers_created);
  EXPECT_EQ(steady.textures_created, warm.textures_created);
  // Uniform, viewport and read-back buffers at least, every frame.
  EXPECT_GE(steady.buffers_reused - warm.buffers_reused, 300u);
}

TEST_F(GpuRendererTest, VertexBufferGrowsToAPowerOfTwo) {
  // 5,000 vertices need 100,000 bytes.
  std::vector<Vertex> vertices(5000, Vertex::make(1, 1, 0.5f, 1));
  Command triangles(command::Triangles{Params::stencil()});
  triangles.triangles = VertexRange{0, 3};
  const std::vector<Command> commands{triangles};
  renderer_->set_output(output_);
  renderer_->render({canvas_->images(), vertices, {}, commands});
  EXPECT_EQ(renderer_->vertex_buffer_capacity(), 131072u);
  vertices.resize(3000);
  renderer_->render({canvas_->images(), vertices, {}, commands});
  EXPECT_EQ(renderer_->vertex_buffer_capacity(), 131072u);
  EXPECT_EQ(renderer_->counters().vertex_buffers_created, 1u);
  device_.queue.submit({*renderer_->take_command_buffer()});
}

// The vertex and index storage is kept as the OpenGL renderer keeps its own
// (`BufferCapacity`): grown for a larger frame, shrunk back after a
// stretch of far smaller ones.
TEST_F(GpuRendererTest, BuffersShrinkAfterAStretchOfFarSmallerFrames) {
  std::vector<Vertex> vertices(30000, Vertex::make(1, 1, 0.5f, 1));
  Command triangles(command::Triangles{Params::stencil()});
  triangles.triangles = VertexRange{0, 30000};
  std::vector<Command> commands{triangles};
  renderer_->set_output(output_);
  renderer_->render({canvas_->images(), vertices, {}, commands});
  (void)renderer_->take_command_buffer();
  const std::uint64_t large_vertices = renderer_->vertex_buffer_capacity();
  const std::uint64_t large_indices = renderer_->index_buffer_capacity();
  EXPECT_GE(large_vertices, 30000u * sizeof(Vertex));
  EXPECT_GE(large_indices, 30000u * sizeof(std::uint32_t));
  vertices.resize(300);
  commands[0].triangles = VertexRange{0, 300};
  for (std::size_t i = 0; i < BufferCapacity::kShrinkFrames; ++i) {
    renderer_->render({canvas_->images(), vertices, {}, commands});
    (void)renderer_->take_command_buffer();
  }
  EXPECT_LT(renderer_->vertex_buffer_capacity(), large_vertices / 4);
  EXPECT_LT(renderer_->index_buffer_capacity(), large_indices / 4);
  EXPECT_GE(renderer_->vertex_buffer_capacity(), 300u * sizeof(Vertex));
}

// A clear of the whole target before any draw is the pass's own clear and
// costs no draw; a partial clear, or one after a draw, is drawn.
TEST_F(GpuRendererTest, WholeTargetClearsBeforeAnyDrawAreThePassClear) {
  struct Case {
    const char* name;
    bool draw_first;
    float width;
    std::uint64_t draws;  // without the copy into the output
  };
  const Case cases[] = {{"whole target first", false, kWidth, 0},
                        {"partial", false, kWidth / 2, 1},
                        {"after a fill and its fringe", true, kWidth, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Counters before = renderer_->counters();
    canvas_->clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 1, 1));
    (void)finish();
    if (c.draw_first) canvas_->fill_path(rect_path(0, 0, 8, 8), Paint::color(Color::rgbaf(1, 0, 0, 1)));
    canvas_->clear_rect(0, 0, c.width, kHeight, Color::rgbaf(0, 1, 0, 0.5f));
    const auto image = finish();
    const Counters after = renderer_->counters();
    EXPECT_EQ(after.draws - before.draws, c.draws + 2 * kPresent);
    // The clear replaces what was there, premultiplied.
    expect_near(at(image, 4, 4), {0, 128, 0, 128}, 1, "cleared");
    expect_near(at(image, kWidth - 1, 4),
                c.width == kWidth ? Pixel{0, 128, 0, 128} : Pixel{0, 0, 255, 255}, 1, "right");
  }
}

// An output taken bottom-up is drawn straight into, without the copy at
// the frame's end; its screenshot is the same picture, while its rows lie
// bottom row first.
TEST_F(GpuRendererTest, BottomUpOutputsAreDrawnWithoutTheCopy) {
  const auto draw = [&] {
    clear(Color::rgbaf(0, 0, 0, 1));
    canvas_->fill_path(rect_path(4, 2, 10, 6), Paint::color(Color::rgbaf(1, 0, 0, 1)));
    Path path;
    path.move_to(30, 4);
    path.line_to(60, 40);
    path.line_to(30, 30);
    path.line_to(50, 10);
    path.close();
    canvas_->fill_path(path, Paint::color(Color::rgbaf(0, 1, 0, 1)));
  };
  draw();
  const Counters start = renderer_->counters();
  const image::RgbaImage top_down = finish();
  draw();
  const Counters before = renderer_->counters();
  if (auto buffer = canvas_->flush_to_output(output_, OutputRows::BottomUp)) {
    device_.queue.submit({*buffer});
  }
  const Counters after = renderer_->counters();
  auto bottom_up = renderer_->screenshot();
  ASSERT_TRUE(bottom_up);
  EXPECT_TRUE(bottom_up->pixels == top_down.pixels);
  EXPECT_EQ(after.draws - before.draws, before.draws - start.draws - kPresent);
  expect_near(at(*bottom_up, 8, 4), {255, 0, 0, 255}, 0, "near the top");
  // Read as if top-down, the rectangle lies near the bottom.
  renderer_->set_output(output_, OutputRows::TopDown);
  auto raw = renderer_->screenshot();
  ASSERT_TRUE(raw);
  expect_near(at(*raw, 8, kHeight - 1 - 4), {255, 0, 0, 255}, 0, "rows as stored");
}

// Commands with nothing to draw (no ranges, no rectangle) among real ones,
// a concave fill among them after a stroke's marks: the real ones draw as
// alone, the empty ones add no draw.
TEST_F(GpuRendererTest, CommandsWithoutRangesDrawNothing) {
  renderer_->set_output(output_);
  renderer_->set_single_pass(false);  // the stroke marks the stencil
  const Vertex a = Vertex::make(0, 0, 0.5f, 1), b = Vertex::make(0, 48, 0.5f, 1),
               c = Vertex::make(64, 48, 0.5f, 1);
  const std::vector<Vertex> vertices{a, b, c};
  const std::vector<Drawable> drawables{Drawable{std::nullopt, VertexRange{0, 3}}};
  Params params = Params::stencil();
  params.shader_type = static_cast<std::uint8_t>(ShaderType::FillColorUnclipped);
  params.inner_col = {0, 1, 0, 1};
  params.stroke_mult = 4;  // full coverage over the triangle: it has a core
  Command stroke(command::StencilStroke{params, params});
  stroke.drawables = {0, 1};
  const Command empty_fill(command::ConcaveFill{Params::stencil(), params});
  const Command empty_stroke(command::StencilStroke{params, params});
  const std::vector<Command> commands{stroke, empty_fill, empty_stroke, empty_fill};
  renderer_->render({canvas_->images(), vertices, drawables, commands});
  device_.queue.submit({*renderer_->take_command_buffer()});
  auto image = renderer_->screenshot();
  ASSERT_TRUE(image);
  expect_near(at(*image, 4, 40), {0, 255, 0, 255}, 0, "the stroke's solid pass");
  // The stroke's four passes and the present.
  EXPECT_EQ(renderer_->counters().draws, 4u + kPresent);
}

TEST_F(GpuRendererTest, PipelinesAreEvicted256FramesAfterTheirLastUse) {
  renderer_->set_output(output_);
  const std::vector<Vertex> vertices{Vertex::make(0, 0, 0.5f, 1), Vertex::make(0, 10, 0.5f, 1),
                                     Vertex::make(10, 10, 0.5f, 1)};
  Params params = Params::stencil();
  params.shader_type = static_cast<std::uint8_t>(ShaderType::FillColor);
  Command normal(command::Triangles{params});
  normal.triangles = VertexRange{0, 3};
  Command additive = normal;
  additive.composite_operation = CompositeOperationState::from(CompositeOperation::Lighter);
  const std::vector<Command> both{normal, additive};
  const std::vector<Command> only_normal{normal};
  renderer_->render({canvas_->images(), vertices, {}, both});
  ASSERT_EQ(renderer_->cached_pipelines(), 2u + kPresent);
  for (int frame = 1; frame <= 255; ++frame) {
    renderer_->render({canvas_->images(), vertices, {}, only_normal});
  }
  EXPECT_EQ(renderer_->cached_pipelines(), 2u + kPresent) << "still cached after frame n + 255";
  renderer_->render({canvas_->images(), vertices, {}, only_normal});
  EXPECT_EQ(renderer_->cached_pipelines(), 1u + kPresent) << "gone after frame n + 256";
  EXPECT_EQ(renderer_->counters().pipelines_evicted, 1u);
  EXPECT_EQ(renderer_->counters().pipelines_created, 2u + kPresent);
  device_.queue.submit({*renderer_->take_command_buffer()});
}

TEST_F(GpuRendererTest, The1025thDistinctBlockStartsASecondUniformBuffer) {
  renderer_->set_output(output_);
  const std::vector<Vertex> vertices{Vertex::make(0, 0, 0.5f, 1), Vertex::make(0, 1, 0.5f, 1),
                                     Vertex::make(1, 1, 0.5f, 1)};
  std::vector<Command> commands;
  for (int i = 0; i < 1025; ++i) {
    Params params = Params::stencil();
    params.shader_type = static_cast<std::uint8_t>(ShaderType::FillColor);
    params.inner_col = {static_cast<float>(i) / 2048.0f, 0, 0, 1};
    Command command(command::Triangles{params});
    command.triangles = VertexRange{0, 3};
    commands.push_back(command);
  }
  // A repeated block takes no new slot.
  commands.push_back(commands.front());
  renderer_->render({canvas_->images(), vertices, {}, commands});
  EXPECT_EQ(renderer_->counters().uniform_buffers_created, 2u);
  EXPECT_EQ(renderer_->counters().uniform_uploads, 2u);
  EXPECT_EQ(renderer_->counters().bind_groups_created, 2u);
  device_.queue.submit({*renderer_->take_command_buffer()});
}

// Parameters reach each draw through its instance: 768 cells of distinct
// colours fill three windows of 256 slots, each cell shows its own colour,
// and the uniform group is bound once per window, not per draw (and once
// more in the output's pass).
TEST_F(GpuRendererTest, EachDrawReadsItsOwnSlotAcrossWindows) {
  const auto colour_of = [](std::uint32_t i) {
    return Pixel{static_cast<int>(i & 255), static_cast<int>(i >> 8) * 100, 7, 255};
  };
  for (std::uint32_t i = 0; i < 768; ++i) {
    const Pixel c = colour_of(i);
    canvas_->clear_rect(static_cast<float>(i % 32 * 2), static_cast<float>(i / 32 * 2), 2, 2,
                        Color::rgbaf(static_cast<float>(c[0]) / 255.0f,
                                     static_cast<float>(c[1]) / 255.0f, 7.0f / 255.0f, 1));
  }
  const image::RgbaImage image = finish();
  for (std::uint32_t i = 0; i < 768; ++i) {
    const std::size_t x = i % 32 * 2, y = i / 32 * 2;
    for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{1, 1}}) {
      ASSERT_EQ(at(image, x + dx, y + dy), colour_of(i)) << "cell " << i;
    }
  }
  EXPECT_EQ(renderer_->counters().draw_calls, 768u + kPresent);
  EXPECT_LE(renderer_->counters().bind_group_sets, 3u + kPresent);
}

TEST_F(GpuRendererTest, MissingRenderTargetKeepsTheCurrentOne) {
  auto id = canvas_->create_image({8, 8, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(id);
  canvas_->delete_image(*id);
  clear(Color::rgbaf(0, 0, 0, 1));
  canvas_->set_render_target(RenderTarget::of_image(*id));
  canvas_->clear_rect(0, 0, 8, 8, Color::rgbaf(1, 1, 1, 1));
  const auto image = finish();
  // The clear lands on the screen, which stayed the target.
  expect_near(at(image, 4, 4), {255, 255, 255, 255}, 0, "screen");
  EXPECT_EQ(renderer_->counters().stencil_textures_created, 1u);
}

}  // namespace
}  // namespace vellumine::renderer::gpu
