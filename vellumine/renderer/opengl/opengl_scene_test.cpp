// The known scene through the canvas and this renderer, read back and saved
// as "opengl-scene.png" in the test output directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/opengl/opengl.hpp"
#include "vellumine/renderer/opengl/testing/png.hpp"
#include "vellumine/renderer/opengl/testing/renderer_fixture.hpp"
#include "vellumine/testing/frame_scenes.hpp"
#include "vellumine/testing/game_scene.hpp"
#include "vellumine/testing/scene.hpp"

namespace vellumine::renderer::opengl {
namespace {

class OpenGlScene : public testing::RendererFixture {
 protected:
  void SetUp() override { start(vellumine::testing::kSceneWidth, vellumine::testing::kSceneHeight); }
  void TearDown() override {
    canvas_.reset();  // its images go while the context lives
    RendererFixture::TearDown();
  }
  // The canvas over this renderer at the scene's size (none if it fails).
  void make_canvas() {
    auto canvas = Canvas::make(std::move(owned_));
    ASSERT_TRUE(canvas) << canvas.error().debug();
    canvas_.emplace(std::move(*canvas));
    canvas_->set_size(vellumine::testing::kSceneWidth, vellumine::testing::kSceneHeight, 1);
  }
  std::optional<Canvas> canvas_;
};

TEST_F(OpenGlScene, KnownSceneShowsWhatItMust) {
  make_canvas();
  ASSERT_TRUE(canvas_);
  auto scene = vellumine::testing::draw_scene(*canvas_);
  ASSERT_TRUE(scene) << scene.error().debug();
  canvas_->flush();

  const auto shot = screenshot();
  ASSERT_EQ(shot.width, 1280u);
  ASSERT_EQ(shot.height, 720u);
  const auto path = testing::test_output_dir() / "opengl-scene.png";
  EXPECT_TRUE(testing::write_png(path, shot)) << path;

  for (const auto& probe : scene->probes) {
    SCOPED_TRACE(probe.name);
    const auto pixel = testing::at(shot, probe.x, probe.y);
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(pixel[c], probe.rgba[c], probe.tolerance)
          << "channel " << c << " at (" << probe.x << ", " << probe.y << ")";
    }
  }
  for (const auto& edge : scene->edges) {
    SCOPED_TRACE(edge.name);
    const auto pixel = testing::at(shot, edge.x, edge.y);
    for (int c = 0; c < 4; ++c) {
      if (edge.inside[c] == edge.outside[c]) continue;
      EXPECT_GT(pixel[c], std::min(edge.inside[c], edge.outside[c])) << "channel " << c;
      EXPECT_LT(pixel[c], std::max(edge.inside[c], edge.outside[c])) << "channel " << c;
    }
  }
  // Every stencil pass returned its values to zero.
  const auto values = stencil();
  EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](std::uint8_t v) { return v == 0; }));
}

// Apart commands' passes drawn together give, byte for byte, the pixels of
// the commands drawn one after another, in far fewer program and stencil
// changes: a busy frame of small shapes apart and over each other (far more
// strokes than stencil epochs), and the game-like scene.
TEST_F(OpenGlScene, BatchedFramesMatchTheCommandOrder) {
  make_canvas();
  ASSERT_TRUE(canvas_);
  const auto fonts = vellumine::testing::GameSceneFonts::load(*canvas_);
  ASSERT_TRUE(fonts) << fonts.error().debug();
  const float width = vellumine::testing::kSceneWidth, height = vellumine::testing::kSceneHeight;
  struct Case {
    const char* name;
    const char* file;
    std::function<void(Canvas&)> draw;
  };
  const Case cases[] = {
      {"apart and meeting shapes", "shapes",
       [&](Canvas& canvas) {
         vellumine::testing::draw_apart_and_meeting_shapes(canvas, width, height);
       }},
      {"game scene", "game",
       [&](Canvas& canvas) {
         EXPECT_TRUE(vellumine::testing::draw_game_scene(canvas, *fonts, 0.5f));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<image::RgbaImage, 2> shots;  // ordered, batched
    std::array<testing::GlCallCounts, 2> calls;
    for (const bool reorder : {false, true}) {
      gl_->set_reorder(reorder);
      c.draw(*canvas_);
      const testing::GlCallCounts before = testing::gl_call_counts();
      canvas_->flush();
      calls[reorder] = testing::gl_call_counts() - before;
      shots[reorder] = screenshot();
      const auto values = stencil();
      EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](std::uint8_t v) { return v == 0; }))
          << "stencil left clear";
    }
    ASSERT_EQ(shots[0].pixels.size(), shots[1].pixels.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < shots[0].pixels.size(); ++i) {
      if (shots[0].pixels[i] != shots[1].pixels[i]) ++differing;
    }
    EXPECT_EQ(differing, 0u);
    const auto changes = [](const testing::GlCallCounts& n) {
      return n.of("UseProgram") + n.of("StencilFunc") + n.of("StencilOp") +
             n.of("StencilOpSeparate") + n.of("StencilMask") + n.of("ColorMask");
    };
    EXPECT_LT(2 * changes(calls[1]), changes(calls[0]))
        << "program and stencil changes: " << changes(calls[1]) << " batched, "
        << changes(calls[0]) << " ordered";
    EXPECT_LE(calls[1].of("DrawArrays"), calls[0].of("DrawArrays"));
    const std::string file = std::string("opengl-batched-") + c.file + ".png";
    EXPECT_TRUE(testing::write_png(testing::test_output_dir() / file, shots[1]));
  }
}

// Plain colours and gradients under other transforms take their paint
// through the vertex stage, and a plain colour is drawn by the gradient
// program: a row of such shapes draws with one program and one fragment
// block, each shape setting only its paint, and the plain colours come out
// exactly.
TEST_F(OpenGlScene, ShapesOfEveryPaintShareTheFragmentState) {
  make_canvas();
  ASSERT_TRUE(canvas_);
  canvas_->clear_rect(0, 0, vellumine::testing::kSceneWidth, vellumine::testing::kSceneHeight,
                      Color::rgbaf(0, 0, 0, 0));
  canvas_->flush();
  constexpr int kShapes = 12;
  const std::array<Color, 3> colors = {Color::rgbaf(0.2f, 0.6f, 1.0f, 1.0f),
                                       Color::rgbaf(1.0f, 0.0f, 0.4f, 1.0f),
                                       Color::rgbaf(0.0f, 1.0f, 0.0f, 1.0f)};
  for (int i = 0; i < kShapes; ++i) {
    const float x = 10.0f + 50.0f * static_cast<float>(i);
    canvas_->save();
    canvas_->translate(x, 20);
    canvas_->rotate(0.1f * static_cast<float>(i));
    Path shape;
    shape.rect(0, 0, 40, 40);
    Paint paint = Paint::color(colors[static_cast<std::size_t>(i / 2) % colors.size()]);
    if (i % 2 == 1) {
      paint = i % 4 == 1 ? Paint::linear_gradient({0, 0}, {40, 0}, Color::rgbf(1, 1, 0),
                                                  Color::rgbf(0, 0, 1))
                         : Paint::radial_gradient({20, 20}, 4, 20, Color::rgbf(1, 1, 1),
                                                  Color::rgbaf(0, 0, 0, 0));
    }
    canvas_->fill_path(shape, paint);
    canvas_->restore();
  }
  const testing::GlCallCounts before = testing::gl_call_counts();
  canvas_->flush();
  const testing::GlCallCounts calls = testing::gl_call_counts() - before;
  // The frame binds its first program, then the one that draws every
  // shape, and unbinds at its end.
  EXPECT_LE(calls.of("UseProgram"), 3u);
  // One fragment block and a paint a shape (uploads of unchanged blocks are
  // skipped).
  EXPECT_LE(calls.of("Uniform4fv"), std::uint64_t{kShapes} + 1);
  const auto shot = screenshot();
  // The unrotated first shape and the plain ones' centres (rotated about
  // their corner).
  EXPECT_EQ(testing::at(shot, 30, 40), (testing::Rgba{51, 153, 255, 255}));
  for (int i = 0; i < kShapes; i += 2) {
    SCOPED_TRACE(i);
    const float angle = 0.1f * static_cast<float>(i);
    const float cx = 10.0f + 50.0f * static_cast<float>(i) + 20 * (std::cos(angle) - std::sin(angle));
    const float cy = 20.0f + 20 * (std::sin(angle) + std::cos(angle));
    const Color c = colors[static_cast<std::size_t>(i / 2) % colors.size()];
    const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
    EXPECT_EQ(testing::at(shot, static_cast<int>(cx), static_cast<int>(cy)),
              (testing::Rgba{byte(c.r), byte(c.g), byte(c.b), 255}));
  }
}

// Draws without a scissor go through programs that leave the scissor mask
// out; under a scissor wider than the target every draw goes through the
// clipped programs, whose mask is exactly 1 there: the two frames agree
// byte for byte.
TEST_F(OpenGlScene, UnclippedProgramsDrawWhatTheClippedOnesDraw) {
  make_canvas();
  ASSERT_TRUE(canvas_);
  const auto fonts = vellumine::testing::GameSceneFonts::load(*canvas_);
  ASSERT_TRUE(fonts) << fonts.error().debug();
  const float width = vellumine::testing::kSceneWidth, height = vellumine::testing::kSceneHeight;
  std::array<image::RgbaImage, 2> shots;  // without a scissor, under a wide one
  for (const bool wide_scissor : {false, true}) {
    canvas_->save();
    if (wide_scissor) canvas_->intersect_scissor(-4 * width, -4 * height, 9 * width, 9 * height);
    vellumine::testing::draw_apart_and_meeting_shapes(*canvas_, width, height);
    EXPECT_TRUE(vellumine::testing::draw_game_scene(*canvas_, *fonts, 0.5f));
    canvas_->restore();
    canvas_->flush();
    shots[wide_scissor] = screenshot();
  }
  ASSERT_EQ(shots[0].pixels.size(), shots[1].pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < shots[0].pixels.size(); ++i) {
    if (shots[0].pixels[i] != shots[1].pixels[i]) ++differing;
  }
  EXPECT_EQ(differing, 0u);
  // A scissor narrower than the target still clips.
  canvas_->clear_rect(0, 0, 200, 100, Color::rgbaf(0, 0, 0, 0));
  canvas_->save();
  canvas_->intersect_scissor(0, 0, 100, 100);
  Path bar;
  bar.rect(0, 0, 200, 100);
  canvas_->fill_path(bar, Paint::color(Color::rgbf(1, 1, 1)));
  canvas_->restore();
  canvas_->flush();
  const auto shot = screenshot();
  EXPECT_EQ(testing::at(shot, 50, 50), (testing::Rgba{255, 255, 255, 255}));
  EXPECT_EQ(testing::at(shot, 150, 50), (testing::Rgba{0, 0, 0, 0}));
}

// A stroke crossing itself: a stencil stroke blends the crossing once, a
// plain stroke twice.
TEST_F(OpenGlScene, StencilStrokeBlendsACrossingOnce) {
  make_canvas();
  ASSERT_TRUE(canvas_);
  canvas_->clear_rect(0, 0, 400, 200, Color::rgbaf(0, 0, 0, 0));
  for (const bool stencil : {true, false}) {
    const float left = stencil ? 20 : 220;
    Path cross;
    cross.move_to(left, 20);
    cross.line_to(left + 100, 120);
    cross.line_to(left + 100, 20);
    cross.line_to(left, 120);
    StrokeSettings settings;
    settings.line_width = 12;
    settings.stencil_strokes = stencil;
    canvas_->stroke_path(cross, Paint::color(Color::rgbaf(1, 1, 1, 0.5f)), settings);
  }
  canvas_->flush();
  const auto shot = screenshot();
  EXPECT_NEAR(testing::at(shot, 70, 70)[3], 128, 2);    // the crossing, once
  EXPECT_NEAR(testing::at(shot, 45, 45)[3], 128, 2);    // a plain stretch
  EXPECT_NEAR(testing::at(shot, 270, 70)[3], 191, 2);   // the crossing, twice
  const auto values = stencil();
  EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](std::uint8_t v) { return v == 0; }));
}

// More stencil strokes than stencil values, then a concave fill across
// their marks: each stroke still blends every pixel once, and the fill's
// winding count starts from zero.
TEST_F(OpenGlScene, StencilStrokesPastTheStencilRangeThenAConcaveFill) {
  make_canvas();
  ASSERT_TRUE(canvas_);
  canvas_->clear_rect(0, 0, 400, 200, Color::rgbaf(0, 0, 0, 0));
  constexpr int kStrokes = 300;
  for (int i = 0; i < kStrokes; ++i) {
    // The last strokes in blue: they draw only if their marks still count.
    const Color color = i < kStrokes - 1 ? Color::rgbaf(1, 1, 1, 0.01f)
                                         : Color::rgbaf(0, 0, 1, 0.5f);
    Path cross;
    cross.move_to(20, 20);
    cross.line_to(120, 120);
    cross.line_to(120, 20);
    cross.line_to(20, 120);
    StrokeSettings settings;
    settings.line_width = 12;
    settings.stencil_strokes = true;
    canvas_->stroke_path(cross, Paint::color(color), settings);
    // A plain stroke with no crossing beside it blends its middle once too.
    Path line;
    line.move_to(200, 20);
    line.line_to(200, 120);
    settings.stencil_strokes = false;
    canvas_->stroke_path(line, Paint::color(color), settings);
  }
  // A mark in a notch of the figure below, inside its cover: never red.
  Path notch;
  notch.move_to(55, 120);
  notch.line_to(85, 120);
  StrokeSettings thin;
  thin.line_width = 4;
  thin.stencil_strokes = true;
  canvas_->stroke_path(notch, Paint::color(Color::rgbaf(0, 1, 0, 0.5f)), thin);
  // A self-crossing figure over the strokes, non-zero: its middle is filled.
  Path star;
  star.move_to(70, 10);
  star.line_to(100, 130);
  star.line_to(10, 55);
  star.line_to(130, 55);
  star.line_to(40, 130);
  star.close();
  canvas_->fill_path(star, Paint::color(Color::rgbf(1, 0, 0)));
  canvas_->flush();
  const auto shot = screenshot();
  // Each stroke blends its pixels once: as the plain line's middle, where
  // nothing crosses.
  const auto once = testing::at(shot, 200, 70);
  EXPECT_GT(once[2], 100);
  EXPECT_GT(once[3], 150);
  EXPECT_EQ(testing::at(shot, 115, 115), once);  // a crossing-free stretch
  EXPECT_EQ(testing::at(shot, 25, 115), once);
  // The star's middle and arms: red over the strokes, opaque.
  for (const auto& [x, y] : {std::pair{70, 70}, {70, 30}, {30, 58}}) {
    EXPECT_EQ(testing::at(shot, x, y), (testing::Rgba{255, 0, 0, 255})) << x << ", " << y;
  }
  const auto notch_pixel = testing::at(shot, 70, 120);
  EXPECT_EQ(notch_pixel[0], 0);
  EXPECT_GT(notch_pixel[1], 100);
  const auto values = stencil();
  EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](std::uint8_t v) { return v == 0; }));
}

// Multi-stop gradients at full strength and faded, linear and conic: the
// faded ones share the full one's texture and draw at the paint's alpha.
TEST_F(OpenGlScene, FadedMultiStopGradientsDrawAtTheirAlpha) {
  make_canvas();
  ASSERT_TRUE(canvas_);
  canvas_->clear_rect(0, 0, 400, 200, Color::rgbaf(0, 0, 0, 0));
  const Color white = Color::rgbf(1, 1, 1);
  const GradientStop stops[] = {{0, white}, {0.5f, white}, {1, white}};
  for (const auto& [left, alpha] : {std::pair{20.0f, 1.0f}, {140.0f, 0.5f}, {260.0f, 0.25f}}) {
    Path bar;
    bar.rect(left, 20, 80, 60);
    Paint linear = Paint::linear_gradient_stops({left, 0}, {left + 80, 0}, stops);
    paint::scale_alpha(linear.flavor, alpha);
    canvas_->fill_path(bar, linear);
    Path disc;
    disc.circle(left + 40, 140, 30);
    Paint conic = Paint::conic_gradient_stops({left + 40, 140}, stops);
    paint::scale_alpha(conic.flavor, alpha);
    canvas_->fill_path(disc, conic);
  }
  EXPECT_EQ(canvas_->gradients().this_frame_size(), 1u);
  canvas_->flush();
  const auto shot = screenshot();
  struct Probe {
    const char* name;
    int x;
    float alpha;
  };
  for (const Probe& p : {Probe{"full", 60, 1.0f}, Probe{"half", 180, 0.5f},
                         Probe{"quarter", 300, 0.25f}}) {
    SCOPED_TRACE(p.name);
    for (const int y : {50, 140}) {
      const auto pixel = testing::at(shot, p.x, y);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixel[c], 255 * p.alpha, 1.5) << "channel " << c;
    }
  }
}

}  // namespace
}  // namespace vellumine::renderer::opengl
