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
#include <string_view>
#include <utility>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/opengl/opengl.hpp"
#include "vellumine/renderer/opengl/testing/png.hpp"
#include "vellumine/renderer/opengl/testing/renderer_fixture.hpp"
#include "vellumine/testing/frame_scenes.hpp"
#include "vellumine/testing/game_scene.hpp"
#include "vellumine/testing/glyph_fills.hpp"
#include "vellumine/testing/random_scene.hpp"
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
  // The canvas, and the game scene's fonts loaded into it (none if either
  // fails).
  std::optional<vellumine::testing::GameSceneFonts> canvas_with_fonts() {
    make_canvas();
    if (!canvas_) return std::nullopt;
    auto fonts = vellumine::testing::GameSceneFonts::load(*canvas_);
    EXPECT_TRUE(fonts) << fonts.error().debug();
    if (!fonts) return std::nullopt;
    return std::move(*fonts);
  }
  // A frame drawn and read back once with the renderer set each way (off,
  // then on), with its GL calls; each leaves the stencil clear.
  struct BothWays {
    std::array<image::RgbaImage, 2> shots;
    std::array<testing::GlCallCounts, 2> calls;
    // Channels that differ by more than the tolerance.
    [[nodiscard]] std::size_t differing(int tolerance) const {
      std::size_t n = 0;
      for (std::size_t i = 0; i < shots[0].pixels.size(); ++i) {
        if (std::abs(shots[0].pixels[i] - shots[1].pixels[i]) > tolerance) ++n;
      }
      return n;
    }
  };
  BothWays draw_both_ways(const std::function<void(bool)>& set,
                          const std::function<void(Canvas&)>& draw) {
    BothWays both;
    for (const bool on : {false, true}) {
      set(on);
      draw(*canvas_);
      const testing::GlCallCounts before = testing::gl_call_counts();
      canvas_->flush();
      both.calls[on] = testing::gl_call_counts() - before;
      both.shots[on] = screenshot();
      const auto values = stencil();
      EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](std::uint8_t v) { return v == 0; }))
          << "stencil left clear";
    }
    EXPECT_EQ(both.shots[0].pixels.size(), both.shots[1].pixels.size());
    return both;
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
  const auto fonts = canvas_with_fonts();
  ASSERT_TRUE(fonts);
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
    const BothWays both =
        draw_both_ways([&](bool reorder) { gl_->set_reorder(reorder); }, c.draw);
    const auto& calls = both.calls;  // ordered, batched
    EXPECT_EQ(both.differing(0), 0u);
    const auto changes = [](const testing::GlCallCounts& n) {
      return n.of("UseProgram") + n.of("StencilFunc") + n.of("StencilOp") +
             n.of("StencilOpSeparate") + n.of("StencilMask") + n.of("ColorMask");
    };
    EXPECT_LT(2 * changes(calls[1]), changes(calls[0]))
        << "program and stencil changes: " << changes(calls[1]) << " batched, "
        << changes(calls[0]) << " ordered";
    EXPECT_LE(calls[1].of("DrawArrays"), calls[0].of("DrawArrays"));
    const std::string file = std::string("opengl-batched-") + c.file + ".png";
    EXPECT_TRUE(testing::write_png(testing::test_output_dir() / file, both.shots[1]));
  }
}

// Concave fills cut into front-facing ears give, byte for byte, the pixels
// of their windings counted in the stencil, in fewer stencil and colour-mask
// changes: stars, combs, waves, forked tails and tendrils whose inset sides
// cross, in translucent colours, turned, over each other and beside fills
// the stencil keeps (rings with their holes), and the game-like scene.
// Gradient fills, and fills under a scissor that cuts them, paint through
// their ears too: their paint point and scissor mask are taken at the
// pixel's centre, whichever triangle draws the pixel.
TEST_F(OpenGlScene, FillsCutIntoEarsMatchTheStencil) {
  const auto fonts = canvas_with_fonts();
  ASSERT_TRUE(fonts);
  const float width = vellumine::testing::kSceneWidth, height = vellumine::testing::kSceneHeight;
  const auto shapes = [&](Canvas& canvas, bool gradients, bool cut = false) {
    canvas.clear_rect(0, 0, width, height, Color::rgbaf(0.05f, 0.1f, 0.2f, 1));
    canvas.reset_scissor();
    if (cut) canvas.intersect_scissor(0.3f * width, 0.2f * height, 0.45f * width, 0.55f * height);
    for (int i = 0; i < 60; ++i) {
      const float fi = static_cast<float>(i);
      canvas.save();
      canvas.translate(60 + 70.0f * static_cast<float>(i % 12), 70 + 90.0f * static_cast<float>(i / 12));
      canvas.rotate(0.37f * fi);
      canvas.scale(1 + 0.1f * static_cast<float>(i % 4), 1);
      Path path;
      switch (i % 7) {
        case 0: {  // a star's outline
          for (int k = 0; k < 10; ++k) {
            const float a = 0.6283185f * static_cast<float>(k);
            const float r = k % 2 == 0 ? 40.0f : 14.0f + fi * 0.1f;
            if (k == 0) path.move_to(r * std::cos(a), r * std::sin(a));
            else path.line_to(r * std::cos(a), r * std::sin(a));
          }
          break;
        }
        case 1:  // a comb
          path.move_to(-30, -20);
          for (int t = 0; t < 5; ++t) {
            const float x = -28 + 12.0f * static_cast<float>(t);
            path.line_to(x, -14);
            path.line_to(x + 2, 30);
            path.line_to(x + 6, 30);
            path.line_to(x + 8, -14);
          }
          path.line_to(30, -20);
          break;
        case 2:  // sand under waves
          path.move_to(-40, 30);
          path.bezier_to(-25, -30, -10, 30, 0, -5);
          path.bezier_to(10, -40, 25, 20, 40, -10);
          path.line_to(40, 30);
          break;
        case 3:  // a forked tail
          path.move_to(0, 0);
          path.bezier_to(-15, -10, -25, -30, -35, -35);
          path.bezier_to(-28, -15, -28, 15, -35, 35);
          path.bezier_to(-25, 30, -15, 10, 0, 0);
          break;
        case 4:  // a ring and its hole
          path.circle(0, 0, 30);
          path.circle(0, 0, 14);
          path.set_solidity(Solidity::Hole);
          break;
        case 5:  // a ribbon thinning to a point, and a star crossing itself
          path.move_to(-40, 0);
          path.bezier_to(-10, -20, 10, 20, 40, 0.3f);
          path.bezier_to(10, 21, -10, -19, -40, 3);
          path.close();
          for (int k = 0; k < 5; ++k) {
            const float a = 2.5132742f * static_cast<float>(k);
            if (k == 0) path.move_to(20 * std::cos(a), 20 + 20 * std::sin(a));
            else path.line_to(20 * std::cos(a), 20 + 20 * std::sin(a));
          }
          break;
        case 6:  // a tendril under a pixel wide, whose inset sides cross
          path.move_to(-30, 0);
          path.bezier_to(-10, -15, 10, 15, 30, 0);
          path.line_to(30, 0.15f);
          path.bezier_to(10, 15.7f, -10, -14.2f, -30, 1.2f);
          break;
      }
      path.close();
      const Color color = Color::rgbaf(0.3f + 0.1f * static_cast<float>(i % 7), 0.8f - 0.1f * static_cast<float>(i % 5),
                                       0.5f, 0.45f + 0.05f * static_cast<float>(i % 3));
      if (gradients && i % 2 == 1) {
        canvas.fill_path(path, Paint::linear_gradient({-30, 0}, {30, 0}, color,
                                                      Color::rgbaf(1, 1, 1, 0.2f)));
      } else {
        canvas.fill_path(path, Paint::color(color));
      }
      canvas.restore();
    }
  };
  struct Case {
    const char* name;
    std::function<void(Canvas&)> draw;
    int tolerance;     // levels a channel may differ by
    const char* file;  // the picture cut into ears, if saved
    // The calls the ears take fewer of: colour-mask changes; under the
    // scissor, draws and programs (plain colours and gradients share one,
    // and the stencil's passes take another).
    std::vector<const char*> fewer = {"ColorMask"};
  };
  const Case cases[] = {
      {"concave shapes", [&](Canvas& canvas) { shapes(canvas, false); }, 0, nullptr},
      {"concave shapes with gradients", [&](Canvas& canvas) { shapes(canvas, true); }, 0,
       "opengl-front-fills.png"},
      {"concave shapes with gradients under a scissor that cuts them",
       [&](Canvas& canvas) {
         shapes(canvas, true, true);
         canvas.reset_scissor();
       },
       0, "opengl-front-fills-scissored.png", {"DrawArrays", "UseProgram"}},
      {"game scene",
       [&](Canvas& canvas) {
         EXPECT_TRUE(vellumine::testing::draw_game_scene(canvas, *fonts, 0.5f));
       },
       0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BothWays both =
        draw_both_ways([&](bool front) { gl_->set_front_fills(front); }, c.draw);
    const auto& calls = both.calls;  // counted, cut into ears
    EXPECT_EQ(both.differing(c.tolerance), 0u);
    for (const char* name : c.fewer) {
      SCOPED_TRACE(name);
      EXPECT_LT(calls[1].of(name), calls[0].of(name));
    }
    if (c.file != nullptr) {
      EXPECT_TRUE(testing::write_png(testing::test_output_dir() / c.file, both.shots[1]));
    }
  }
  gl_->set_front_fills(true);
}

// Translucent strokes of every kind and the game scene, drawn with the
// strokes that paint no pixel twice in one pass: the same bytes as in two
// passes, with fewer draws.
TEST_F(OpenGlScene, StrokesInOnePassMatchTheirTwoPasses) {
  const auto fonts = canvas_with_fonts();
  ASSERT_TRUE(fonts);
  const float width = vellumine::testing::kSceneWidth, height = vellumine::testing::kSceneHeight;
  const auto strokes = [&](Canvas& canvas) {
    vellumine::testing::draw_strokes_of_every_kind(canvas, width, height);
  };
  struct Case {
    const char* name;
    std::function<void(Canvas&)> draw;
    const char* file;  // the picture in one pass, if saved
  };
  const Case cases[] = {
      {"strokes", strokes, "opengl-single-pass-strokes.png"},
      {"game scene",
       [&](Canvas& canvas) {
         EXPECT_TRUE(vellumine::testing::draw_game_scene(canvas, *fonts, 0.5f));
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BothWays both =
        draw_both_ways([&](bool once) { gl_->set_single_pass(once); }, c.draw);
    EXPECT_EQ(both.differing(0), 0u);
    EXPECT_LT(both.calls[1].of("DrawArrays"), both.calls[0].of("DrawArrays"));
    if (c.file != nullptr) {
      EXPECT_TRUE(testing::write_png(testing::test_output_dir() / c.file, both.shots[1]));
    }
  }
  gl_->set_single_pass(true);
}

// Seeded random scenes of every kind of drawing (vellumine/testing/
// random_scene.hpp), past the batcher's window, the stroke epochs and the
// mark boxes: each shortcut (batching, fills cut into ears, strokes in one
// pass) gives the bytes of the plain order, one shortcut at a time and all
// of them together.
TEST_F(OpenGlScene, ShortcutsDrawRandomScenesAsThePlainOrder) {
  const auto fonts = canvas_with_fonts();
  ASSERT_TRUE(fonts);
  const auto images = vellumine::testing::RandomSceneImages::load(*canvas_);
  ASSERT_TRUE(images) << images.error().debug();
  const auto all = [&](bool on) {
    gl_->set_reorder(on);
    gl_->set_front_fills(on);
    gl_->set_single_pass(on);
  };
  struct Shortcut {
    const char* name;
    std::function<void(bool)> set;
  };
  const Shortcut shortcuts[] = {
      {"batching", [&](bool on) { gl_->set_reorder(on); }},
      {"ears", [&](bool on) { gl_->set_front_fills(on); }},
      {"one pass", [&](bool on) { gl_->set_single_pass(on); }},
      {"all", all},
  };
  const std::size_t counts[] = {60, 400, 1500, 4000};
  for (std::uint64_t seed = 101; seed < 105; ++seed) {
    const vellumine::testing::RandomScene scene{seed, counts[seed % std::size(counts)],
                                                vellumine::testing::kSceneWidth,
                                                vellumine::testing::kSceneHeight};
    for (const Shortcut& shortcut : shortcuts) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + shortcut.name);
      all(true);
      const BothWays both = draw_both_ways(shortcut.set, [&](Canvas& canvas) {
        EXPECT_TRUE(vellumine::testing::draw_random_scene(canvas, *fonts, scene, &*images));
      });
      EXPECT_EQ(both.differing(0), 0u);
    }
  }
  // Glyph-like fills (vellumine/testing/glyph_fills.hpp), whose corners of
  // almost no turn on lines through pixel centres the ears must leave to
  // the stencil where a snapped ear might face back.
  for (std::uint64_t seed = 0; seed < 6; ++seed) {
    for (const Shortcut& shortcut : shortcuts) {
      SCOPED_TRACE("glyph-like fills, seed " + std::to_string(seed) + ", " + shortcut.name);
      all(true);
      const BothWays both = draw_both_ways(shortcut.set, [&](Canvas& canvas) {
        vellumine::testing::draw_glyph_like_fills(
            canvas, {seed, 40, vellumine::testing::kSceneWidth, vellumine::testing::kSceneHeight});
      });
      EXPECT_EQ(both.differing(0), 0u);
    }
  }
  all(true);
}

// Plain colours and gradients under other transforms take their paint
// through the vertex stage, and a plain colour is drawn by the gradient
// program where that is current: a row of such shapes draws with one
// program and one fragment block after the first shape, each shape setting
// only its paint, and the plain colours come out exactly.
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
  // The frame binds its first program, the plain colours' for the first
  // shape, then the gradients', which draws every later shape, and unbinds
  // at its end.
  EXPECT_LE(calls.of("UseProgram"), 4u);
  // One fragment block a program and a paint a shape (uploads of unchanged
  // blocks are skipped).
  EXPECT_LE(calls.of("Uniform4fv"), std::uint64_t{kShapes} + 2);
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

// A frame of overlapping concave fills, each drawn after the one under it
// with an epoch of its own: stars cut into ears (of a plain colour, which
// paint through them, and of a gradient, which mark for their cover) and
// self-crossing stars counted in the stencil. Each fill changes the stencil
// test (a new epoch, or the cover's test) and turns its writes off for the
// fringe and on again, and no more: a fill of plain ears takes three
// stencil calls, a marked one four (its cover tests apart from its fringe,
// and writes as the next fill's mark does, which keeps it), a counted one
// six (its fringe keeps the counting pass's mask and its cover the
// fringe's operations).
TEST_F(OpenGlScene, OverlappingFillsSetTheStencilOnlyWhereItActsApart) {
  make_canvas();
  ASSERT_TRUE(canvas_);
  constexpr int kFills = 12;
  struct Case {
    const char* name;
    int points;     // of the star: 5 crosses itself
    bool gradient;  // a gradient's ears mark, the cover paints
    std::uint64_t calls_a_fill;
  };
  const Case cases[] = {{"plain ears", 10, false, 3},
                        {"marking ears", 10, true, 4},
                        {"counted in the stencil", 5, true, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_->clear_rect(0, 0, vellumine::testing::kSceneWidth, vellumine::testing::kSceneHeight,
                        Color::rgbaf(0, 0, 0, 0));
    canvas_->flush();
    for (int i = 0; i < kFills; ++i) {
      Path star;
      const float cx = 60 + 6.0f * static_cast<float>(i), cy = 60;
      for (int k = 0; k < c.points; ++k) {
        // Every other point in (a ten-point star) or a five-point star drawn
        // through every second point (crossing itself).
        const float a = c.points == 10 ? 0.6283185f * static_cast<float>(k)
                                       : 2.5132741f * static_cast<float>(k);
        const float r = c.points == 10 && k % 2 == 1 ? 15.0f : 40.0f;
        if (k == 0) {
          star.move_to(cx + r * std::cos(a), cy + r * std::sin(a));
        } else {
          star.line_to(cx + r * std::cos(a), cy + r * std::sin(a));
        }
      }
      star.close();
      const Color color = Color::rgbaf(0.1f * static_cast<float>(i % 8), 0.5f, 0.9f, 0.5f);
      canvas_->fill_path(star, c.gradient ? Paint::linear_gradient({cx - 40, 0}, {cx + 40, 0}, color,
                                                                   Color::rgbaf(1, 1, 0, 0.7f))
                                          : Paint::color(color));
    }
    const testing::GlCallCounts before = testing::gl_call_counts();
    canvas_->flush();
    const testing::GlCallCounts calls = testing::gl_call_counts() - before;
    const std::uint64_t stencil = calls.of("StencilFunc") + calls.of("StencilOp") +
                                  calls.of("StencilOpSeparate") + calls.of("StencilMask");
    // The frame's start sets the stencil settings in full (three calls),
    // and the first fill turns the writes on.
    EXPECT_LE(stencil, c.calls_a_fill * kFills + 4);
  }
}

// Draws without a scissor go through programs that leave the scissor mask
// out; under a scissor wider than the target every draw goes through the
// clipped programs, whose mask is exactly 1 there: the two frames agree
// byte for byte.
TEST_F(OpenGlScene, UnclippedProgramsDrawWhatTheClippedOnesDraw) {
  const auto fonts = canvas_with_fonts();
  ASSERT_TRUE(fonts);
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

// The vertex storage is kept while frames stay near its size and made
// anew, smaller, once frames have stayed far smaller for a stretch; the
// frames draw the same either way, and a large frame after it grows the
// storage again.
TEST_F(OpenGlScene, VertexStorageShrinksAfterAStretchOfSmallFrames) {
  make_canvas();
  ASSERT_TRUE(canvas_);
  const auto big_frame = [&] {
    canvas_->clear_rect(0, 0, 200, 200, Color::rgbaf(0, 0, 0, 1));
    for (int i = 0; i < 400; ++i) {
      Path dot;
      dot.circle(10 + static_cast<float>(i % 20) * 9, 10 + static_cast<float>(i / 20) * 9, 4);
      canvas_->fill_path(dot, Paint::color(Color::rgbaf(0, 0, 1, 1)));
    }
  };
  const auto small_frame = [&] {
    canvas_->clear_rect(0, 0, 200, 200, Color::rgbaf(0, 0, 0, 1));
    Path square;
    square.rect(20, 20, 30, 30);
    canvas_->fill_path(square, Paint::color(Color::rgbaf(1, 0, 0, 1)));
  };
  const auto storage_made = [&](const std::function<void()>& draw) {
    draw();
    const testing::GlCallCounts before = testing::gl_call_counts();
    canvas_->flush();
    return (testing::gl_call_counts() - before).of("BufferData");
  };
  EXPECT_EQ(storage_made(big_frame), 1u);
  EXPECT_EQ(storage_made(big_frame), 0u);
  std::uint64_t made = 0;
  for (std::size_t i = 0; i + 1 < BufferCapacity::kShrinkFrames; ++i) made += storage_made(small_frame);
  EXPECT_EQ(made, 0u);
  EXPECT_EQ(storage_made(small_frame), 1u);
  auto shot = screenshot();
  EXPECT_EQ(testing::at(shot, 35, 35), (testing::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(testing::at(shot, 100, 100), (testing::Rgba{0, 0, 0, 255}));
  EXPECT_EQ(storage_made(big_frame), 1u);
  shot = screenshot();
  EXPECT_EQ(testing::at(shot, 10, 10), (testing::Rgba{0, 0, 255, 255}));
}

}  // namespace
}  // namespace vellumine::renderer::opengl
