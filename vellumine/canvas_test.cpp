/*
 * Checks what the canvas records for its drawing calls and what a flush hands to the renderer,
 * without looking at a pixel. The fixture gives each of its tests a fresh 200 by 100 canvas at
 * pixel ratio 1 over a recording renderer. A test draws, takes the last command and follows its
 * ranges into the vertex and drawable lists; this has to happen before `flush`, which empties
 * them. Flushed frames are read from the renderer's own record instead. The lifetime and reuse
 * tests build their own canvases, the latter comparing the vertices of repeated draws.
 */
#include "vellumine/canvas.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "vellumine/testing/recording_renderer.hpp"

namespace vellumine {
namespace {

using renderer::ShaderType;
using testing::RecordingRenderer;
namespace command = renderer::command;

// The values expected from `command_tag`, spelled out here so that a renumbering there fails these
// tests. The enum is unscoped so that its names convert to the `uint8_t` that `command_tag`
// results are stored as.
enum Tag : std::uint8_t {
  kSetRenderTarget = 0,
  kClearRect = 1,
  kConvexFill = 2,
  kConcaveFill = 3,
  kStroke = 4,
  kStencilStroke = 5,
  kTriangles = 6,
};

// A canvas with its renderer still in reach. `set_size` in the constructor records a switch to the
// screen, so command 0 is that switch until the first flush, and the first drawing command is
// number 1.
class CanvasTest : public ::testing::Test {
 protected:
  CanvasTest() {
    auto owned = std::make_unique<RecordingRenderer>();
    // Taken before the move, since the canvas owns the renderer from then on. The pointer is good
    // for as long as the canvas lives.
    renderer = owned.get();
    canvas.emplace(*Canvas::make(std::move(owned)));
    canvas->set_size(200, 100, 1);
  }

  // The tags of the commands recorded after set_size.
  std::vector<std::uint8_t> tags() const {
    std::vector<std::uint8_t> out;
    // Skips the switch that `set_size` recorded. The list must therefore be non-empty: calling
    // this after a flush, with nothing recorded since, would ask for a subspan past the end.
    for (const Command& c : canvas->commands().subspan(1)) out.push_back(renderer::command_tag(c.command_type));
    return out;
  }
  // Refers into the canvas's own list, which the next recorded command may reallocate and a flush
  // empties. Take a new reference after each draw, and call it only when something is recorded.
  const Command& last() const { return canvas->commands().back(); }

  static Path square(float x, float y, float size) {
    Path p;  // counter-clockwise on the screen
    p.move_to(x, y);
    p.line_to(x, y + size);
    p.line_to(x + size, y + size);
    p.line_to(x + size, y);
    p.close();
    return p;
  }

  RecordingRenderer* renderer = nullptr;
  std::optional<Canvas> canvas;
};

// At ratio 2 the fringe is 1 / 2 = 0.5 and the tolerances are 0.25 / 2 = 0.125 and 0.01 / 2 =
// 0.005. The second command shows that `set_size` records its switch even when the screen is
// already the target.
TEST_F(CanvasTest, SetSizeScalesTolerancesAndSwitchesToTheScreen) {
  canvas->set_size(800, 600, 2);
  EXPECT_EQ(canvas->fringe_width(), 0.5f);
  EXPECT_EQ(canvas->tess_tol(), 0.125f);
  EXPECT_EQ(canvas->dist_tol(), 0.005f);
  EXPECT_EQ(renderer->width, 800u);
  EXPECT_EQ(renderer->device_px_ratio, 2);
  ASSERT_EQ(canvas->commands().size(), 2u);
  const auto& target = std::get<command::SetRenderTarget>(last().command_type);
  EXPECT_TRUE(target.target.is_screen());
}

TEST_F(CanvasTest, StateStack) {
  canvas->translate(10, 0);
  canvas->set_global_alpha(0.5f);
  canvas->save();
  canvas->scale(2, 2);
  EXPECT_EQ(canvas->save_depth(), 2u);
  canvas->restore();
  EXPECT_EQ(canvas->state().transform, Transform2D::translation(10, 0));
  // Both the translation and the alpha go back to their defaults. The depth must stay at 1 because
  // `state()` reads the top of the stack without checking for an empty one.
  canvas->restore();  // the last state is reset, not popped
  EXPECT_EQ(canvas->save_depth(), 1u);
  EXPECT_EQ(canvas->state(), State{});
}

TEST_F(CanvasTest, TransformsApplyNewestFirstInLocalCoordinates) {
  canvas->translate(100, 50);
  canvas->scale(2, 3);
  canvas->rotate(std::numbers::pi_v<float> / 2);
  const Position p = canvas->state().transform.transform_point({1, 0});
  // (1, 0) turns to (0, 1), scales to (0, 3), moves to (100, 53).
  EXPECT_NEAR(p.x, 100, 1e-5f);
  EXPECT_NEAR(p.y, 53, 1e-5f);
}

TEST_F(CanvasTest, RenderTargets) {
  const ImageId image = *canvas->create_image({16, 8, ImageFlags::None, PixelFormat::Rgba8});
  // The screen is current since `set_size`, so this switch is dropped.
  canvas->set_render_target(RenderTarget::screen());
  EXPECT_TRUE(tags().empty());
  canvas->set_render_target(RenderTarget::of_image(image));
  EXPECT_EQ(canvas->width(), 16u);
  EXPECT_EQ(canvas->height(), 8u);
  canvas->set_render_target(RenderTarget::screen());
  EXPECT_EQ(tags(), (std::vector<std::uint8_t>{kSetRenderTarget, kSetRenderTarget}));
  canvas->set_render_target(RenderTarget::of_image(image));
  // The image is deleted while it is the render target. The target still names it, so the size
  // lookup finds no image and reports 0 by 0.
  canvas->delete_image(image);
  EXPECT_EQ(canvas->width(), 0u);
  EXPECT_EQ(canvas->height(), 0u);
}

TEST_F(CanvasTest, Scissor) {
  canvas->translate(10, 20);
  canvas->intersect_scissor(0, 0, 100, 50);
  const Scissor& s = canvas->state().scissor;
  ASSERT_TRUE(s.extent);
  // The extent holds half sizes: 100 by 50 is stored as 50 by 25, while `as_rect` gives the corner
  // and the full size.
  EXPECT_EQ(*s.extent, (ScissorExtent{50, 25}));
  EXPECT_EQ(s.as_rect(200, 100), (Rect{10, 20, 100, 50}));

  canvas->translate(-10, -20);  // narrowing happens in the new local frame
  // The old scissor spans x 10 to 110 and y 20 to 70, the new one x 50 to 250 and y 0 to 200. They
  // share x 50 to 110 and y 20 to 70, which is 60 by 50.
  canvas->intersect_scissor(50, 0, 200, 200);
  EXPECT_EQ(canvas->state().scissor.as_rect(200, 100), (Rect{50, 20, 60, 50}));

  canvas->intersect_scissor(500, 500, 10, 10);  // disjoint
  // An empty intersection keeps an extent, with half width 0. Losing the extent would instead look
  // like a scissor that was never set.
  EXPECT_EQ(canvas->state().scissor.extent->half_width, 0);

  canvas->reset();
  // Only the negative width becomes 0; the height of 20 keeps its half, 10.
  canvas->intersect_scissor(10, 10, -5, 20);
  EXPECT_EQ(canvas->state().scissor.extent->half_width, 0);
  EXPECT_EQ(canvas->state().scissor.extent->half_height, 10);
}

TEST_F(CanvasTest, ConvexAndConcaveFills) {
  canvas->fill_path(square(10, 10, 20), Paint::color(Color::white()));
  // A convex fill needs no cover, so its command has no triangles of its own. The second contour
  // below makes the fill concave: stencilled first, then covered by four vertices.
  EXPECT_EQ(last().triangles, std::nullopt);
  Path two = square(10, 10, 20);
  two.rect(50, 10, 20, 20);
  canvas->fill_path(two, Paint::color(Color::white()));
  ASSERT_TRUE(last().triangles);
  EXPECT_EQ(last().triangles->count, 4u);
  const Vertex& cover = canvas->vertices()[last().triangles->first];
  // The two squares span x 10 to 70 and y 10 to 30. The cover begins at the far corner, each side
  // moved out by the fringe of 1: (71, 31).
  EXPECT_EQ(cover, (Vertex{71, 31, 0, 0.5f, 1}));  // bounds widened by the fringe
  const auto& concave = std::get<command::ConcaveFill>(last().command_type);
  EXPECT_EQ(concave.stencil_params, renderer::Params::stencil());
  EXPECT_EQ(concave.fill_params.stroke_thr, -1);
  EXPECT_EQ(tags(), (std::vector<std::uint8_t>{kConvexFill, kConcaveFill}));

  // The drawable covers the fill triangles and then the joined fringe strips.
  const Drawable& d = canvas->drawables()[last().drawables.first];
  ASSERT_TRUE(d.fill_range && d.stroke_range);
  // Each four-cornered contour fills with two triangles, 6 vertices, so two contours give 12.
  EXPECT_EQ(d.fill_range->count, 12u);
  EXPECT_EQ(d.stroke_range->first, d.fill_range->first + 12);
  // A contour's closed fringe takes a pair for each of its 4 points and a closing pair, 10
  // vertices. The 2 in the middle join the two strips so that one range draws both.
  EXPECT_EQ(d.stroke_range->count, 10u + 2 + 10);

  canvas->set_depth_mode(DepthMode::Test);
  canvas->fill_path(two, Paint::color(Color::white()));
  // The same path, once a depth mode is set, carries no cover triangles, and the command takes the
  // mode from the state.
  EXPECT_EQ(last().triangles, std::nullopt);
  EXPECT_EQ(last().depth_mode, DepthMode::Test);
}

TEST_F(CanvasTest, CircleAndSelfIntersectingFills) {
  Path circle;
  circle.circle(100, 50, 20);
  canvas->fill_path(circle, Paint::color(Color::white()));
  ASSERT_EQ(renderer::command_tag(last().command_type), kConvexFill);
  // The point count comes from the flattening itself, asked for with the tolerances that pixel
  // ratio 1 gives, so the expected counts follow the flattener instead of a fixed number.
  const std::size_t n =
      circle.cache(canvas->state().transform, 0.25f, 0.01f).contours[0].point_range.size();
  const Drawable& d = canvas->drawables()[last().drawables.first];
  EXPECT_EQ(d.fill_range->count, 3 * (n - 2));  // a fan over the inset points
  EXPECT_EQ(d.stroke_range->count, 2 * n + 2);  // one fringe pair per point, closed

  // The edges from (10, 10) to (50, 50) and from (50, 10) to (10, 50) cross at (30, 30). A single
  // contour that crosses itself has to be stencilled under either rule.
  Path bowtie;
  bowtie.move_to(10, 10);
  bowtie.line_to(50, 50);
  bowtie.line_to(50, 10);
  bowtie.line_to(10, 50);
  bowtie.close();
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    canvas->fill_path_internal(bowtie, paint::flavor::Color{Color::white()}, true, rule);
    EXPECT_EQ(renderer::command_tag(last().command_type), kConcaveFill);
    EXPECT_EQ(last().fill_rule, rule);
    EXPECT_EQ(last().triangles->count, 4u);
  }
}

TEST_F(CanvasTest, DepthFunctionFillsAreStencilledOverAGrid) {
  const DepthFunction depth{[](const void*, float x, float y) { return (x + y) / 1000; }, nullptr};
  Path p;
  // The rectangle spans x 10 to 108 and y 10 to 28; the fringe of 1 on each side makes that 9 to
  // 109 and 9 to 29.
  p.rect(10, 10, 98, 18);  // bounds 100 x 20 with the fringe
  canvas->fill_path_internal(p, paint::flavor::Color{Color::white()}, true, FillRule::NonZero, depth);
  // A lone rectangle would otherwise be a convex fill. The depth function forces the stencilled
  // route, where a grid cover gives the depth more places to be evaluated than four corners would.
  ASSERT_EQ(renderer::command_tag(last().command_type), kConcaveFill);
  // 3 rows of 13 columns: 2 * 14 vertices in row 0, 4 + 2 * 13 in each later row.
  ASSERT_TRUE(last().triangles);
  // Row 0 has 14 column edges with 2 vertices each, 28. Each later row has its own 28 and 2 more,
  // 30. Three rows make 28 + 60 = 88.
  EXPECT_EQ(last().triangles->count, 28u + 2 * 30);
  const Vertex first = canvas->vertices()[last().triangles->first];
  EXPECT_EQ(first.x, 109);  // columns run right to left
  EXPECT_FLOAT_EQ(first.z, (109 + first.y) / 1000);
  const Drawable& d = canvas->drawables()[last().drawables.first];
  const Vertex fill = canvas->vertices()[d.fill_range->first];
  // The fill triangles take their depth from the function too, not only the cover; the state's z
  // plays no part.
  EXPECT_FLOAT_EQ(fill.z, (fill.x + fill.y) / 1000);

  Path wide;
  wide.rect(0, 0, 1000, 4);
  // Without anti-aliasing no fringe is added, so the box is 1000 by 4. The column limit of 64
  // gives 65 edges, 130 vertices in the one row.
  canvas->fill_path_internal(wide, paint::flavor::Color{Color::white()}, false, FillRule::NonZero,
                             depth);
  EXPECT_EQ(last().triangles->count, 2u * 65);  // one row, clamped to 64 columns
}

TEST_F(CanvasTest, CullingAtTheViewEdge) {
  // The view is 200 wide and each square 20. A square that only touches an edge (x = 200, or x =
  // -20 ending at 0) is still recorded; a hundredth of a pixel further out, nothing is.
  struct Case {
    const char* name;
    float x;
    bool drawn;
  };
  for (const Case& c : {Case{"starts at the right edge", 200, true},
                        Case{"just beyond", 200.01f, false},
                        Case{"ends at the left edge", -20, true},
                        Case{"left of the view", -20.01f, false}}) {
    SCOPED_TRACE(c.name);
    const std::size_t before = canvas->commands().size();
    canvas->fill_path(square(c.x, 10, 20), Paint::color(Color::white()));
    EXPECT_EQ(canvas->commands().size() - before, c.drawn ? 1u : 0u);
  }
}

TEST_F(CanvasTest, Strokes) {
  Path line;
  line.move_to(10, 10);
  line.line_to(50, 10);
  StrokeSettings settings;
  settings.line_width = 0.5f;
  settings.stencil_strokes = false;
  canvas->stroke_path(line, Paint::color({1, 1, 1, 1}), settings);
  const auto& thin = std::get<command::Stroke>(last().command_type).params;
  // A line thinner than the fringe is drawn at the fringe's width and made fainter instead: 0.5
  // against 1 leaves an alpha of 0.25.
  EXPECT_FLOAT_EQ(thin.inner_col[3], 0.25f);  // faded by (0.5 / 1)^2
  EXPECT_FLOAT_EQ(thin.stroke_mult, 1);        // drawn one pixel wide
  const Drawable& d = canvas->drawables()[last().drawables.first];
  EXPECT_FALSE(d.fill_range);
  EXPECT_EQ(d.stroke_range->count, 8u);

  settings.line_width = 4;
  settings.stencil_strokes = true;
  canvas->stroke_path(line, Paint::color({1, 1, 1, 1}), settings);
  const auto& stencil = std::get<command::StencilStroke>(last().command_type);
  EXPECT_EQ(stencil.params1.stroke_thr, -1);
  EXPECT_EQ(stencil.params2.stroke_thr, 0.9980392f);
  // Half the width of 4 plus half the fringe of 1 is 2.5, in units of the fringe. The thin line
  // above, drawn 1 wide, gives 0.5 + 0.5 = 1 in the same way.
  EXPECT_FLOAT_EQ(stencil.params1.stroke_mult, 2.5f);
  EXPECT_EQ(last().fill_rule, FillRule::NonZero);
}

// A stroke whose outline would reach past what can be rasterised (a huge or
// infinite width, or a transform that makes it so) records nothing, drawn
// first or again; one contour of a path that reaches past it is left out of
// the strip, the others drawn as alone.
TEST_F(CanvasTest, StrokesTooWideToRasteriseRecordNothing) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float line_width;
    float scale;  // of the transform
    float side;   // of a square at (0, 0)
  };
  const Case cases[] = {
      {"1e10 wide", 1e10f, 1, 10},
      {"1e20 wide", 1e20f, 1, 10},
      {"1e30 wide", 1e30f, 1, 10},
      {"infinitely wide", kInf, 1, 10},
      {"made wide by the transform", 2, 1e9f, 0.01f},  // its points within the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrokeSettings settings;
    settings.line_width = c.line_width;
    canvas->save();
    canvas->scale(c.scale, c.scale);
    const std::size_t before = canvas->commands().size();
    // Straight into the frame, then into the flattening's lists, then
    // reusing them.
    const Path path = square(0, 0, c.side);
    for (int draw = 0; draw < 3; ++draw) {
      canvas->stroke_path(path, Paint::color({1, 1, 1, 1}), settings);
    }
    EXPECT_EQ(canvas->commands().size(), before);
    canvas->restore();
  }

  StrokeSettings settings;
  settings.line_width = 4;
  canvas->stroke_path(square(10, 10, 10), Paint::color({1, 1, 1, 1}), settings);
  // The count is copied out, because the next stroke adds to the drawable list and becomes the
  // last command.
  const std::uint32_t alone = canvas->drawables()[last().drawables.first].stroke_range->count;
  Path with_far = square(10, 10, 10);
  // Its points lie within the limit, its outline 2 beyond.
  with_far.rect(path::cache::kMaxCoordinate - 20, 10, 20, 10);
  canvas->stroke_path(with_far, Paint::color({1, 1, 1, 1}), settings);
  // An equal count means that the far contour adds no vertices and no joining pair either; leaving
  // it out must not leave a stray joint in the strip.
  EXPECT_EQ(canvas->drawables()[last().drawables.first].stroke_range->count, alone);
}

TEST_F(CanvasTest, DashedStrokeJoinsDashesIntoOneStrip) {
  Path line;
  line.move_to(0, 50);
  line.line_to(30, 50);
  // Along the line of 30, the dashes cover 0 to 10 and 15 to 25, and the last gap runs from 25 to
  // the end. That makes two dashes.
  StrokeSettings settings = StrokeSettings::with_dash({}, std::vector<float>{10, 5});
  canvas->stroke_path(line, Paint::color(Color::white()), settings);
  const Drawable& d = canvas->drawables()[last().drawables.first];
  EXPECT_EQ(d.stroke_range->count, 8u + 2 + 8);  // two dashes, one joint
  // The dashes are cut apart from the path's own flattening, which still has its one contour.
  // Later fills and solid strokes of the path rely on that.
  EXPECT_TRUE(line.cache(Transform2D::identity(), 0.25f, 0.01f).contours.size() == 1);

  settings.dash_array = {0.0001f};  // refused: drawn solid
  canvas->stroke_path(line, Paint::color(Color::white()), settings);
  EXPECT_EQ(canvas->drawables()[last().drawables.first].stroke_range->count, 8u);
}

TEST_F(CanvasTest, ClearRectIgnoresTransformAndScissor) {
  canvas->translate(50, 50);
  canvas->intersect_scissor(0, 0, 1, 1);
  canvas->clear_rect(1, 2, 10, 20, Color::black());
  // A clear writes depth although the state's depth mode was never set, and its vertices lie at z
  // = 1.
  EXPECT_EQ(last().depth_mode, DepthMode::Write);
  ASSERT_TRUE(last().triangles);
  const auto verts = canvas->vertices().subspan(last().triangles->first, 6);
  // The corner stays at (1, 2), not (51, 52), and the opposite one at (1 + 10, 2 + 20) = (11, 22),
  // so neither the translation nor the 1 by 1 scissor has an effect.
  EXPECT_EQ(verts[0], (Vertex{1, 2, 1, 0, 0}));
  EXPECT_EQ(verts[1], (Vertex{11, 22, 1, 0, 0}));
  EXPECT_EQ(verts[4], (Vertex{1, 22, 1, 0, 0}));
  EXPECT_EQ(std::get<command::ClearRect>(last().command_type).color, Color::black());
}

// A clear reaching past what can be drawn is clamped to the largest
// coordinate, in whichever direction it runs; NaN goes to 0.
TEST_F(CanvasTest, ClearRectIsClampedToTheLargestCoordinate) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kMost = path::cache::kMaxCoordinate;
  struct Case {
    const char* name;
    float x, y, w, h;
    // The second corner is the point plus the size, summed before NaN is replaced. In the NaN case
    // x1 is NaN + 20, hence 0 and not 20, and y1 is 10 + NaN, also 0, while y0 keeps its 10.
    std::array<float, 4> corners;  // x0, y0, x1, y1 as recorded
  };
  const Case cases[] = {
      {"inside stays", 10, 20, 30, 40, {10, 20, 40, 60}},
      {"beyond the target stays", -50, 20, 1000, 40, {-50, 20, 950, 60}},
      {"infinite size", 0, 0, kInf, kInf, {0, 0, kMost, kMost}},
      {"infinite from a point", 50, 30, kInf, kInf, {50, 30, kMost, kMost}},
      {"negative infinite size", 200, 100, -kInf, -kInf, {200, 100, -kMost, -kMost}},
      {"huge both ways", -1e30f, -1e30f, 2e30f, 2e30f, {-kMost, -kMost, kMost, kMost}},
      {"NaN", kNaN, 10, 20, kNaN, {0, 10, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas->clear_rect(c.x, c.y, c.w, c.h, Color::black());
    const auto v = canvas->vertices().subspan(last().triangles->first, 6);
    const auto [x0, y0, x1, y1] = c.corners;
    // Two triangles that share the diagonal from (x0, y0) to (x1, y1). A negative size keeps this
    // order, so x1 may be less than x0.
    const Vertex expected[] = {{x0, y0, 1, 0, 0}, {x1, y1, 1, 0, 0}, {x1, y0, 1, 0, 0},
                               {x0, y0, 1, 0, 0}, {x0, y1, 1, 0, 0}, {x1, y1, 1, 0, 0}};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(v[i], expected[i]) << i;
  }
}

TEST_F(CanvasTest, ImageRectangleShortcut) {
  const ImageId image = *canvas->create_image({8, 8, ImageFlags::None, PixelFormat::Rgba8});
  // The image is laid over 40 by 40 units from the origin, so a texture coordinate is simply the
  // position divided by 40.
  Paint paint = Paint::image_tint(image, {0, 0}, {40, 40}, 0, Color::white());
  paint.anti_alias = false;
  // The scissor spans x 10 to 110. The second case, x 100 to 120, is cut to a width of 10, and the
  // third, starting at 150, leaves nothing to record.
  canvas->intersect_scissor(10, 10, 100, 50);  // a translated scissor
  struct Case {
    const char* name;
    Rect rect;
    std::optional<Rect> blit;
  };
  for (const Case& c : {Case{"inside", {20, 20, 10, 10}, Rect{20, 20, 10, 10}},
                        Case{"half outside", {100, 20, 20, 10}, Rect{100, 20, 10, 10}},
                        Case{"outside", {150, 20, 10, 10}, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    const std::size_t before = canvas->commands().size();
    Path p;
    p.rect(c.rect.x, c.rect.y, c.rect.w, c.rect.h);
    canvas->fill_path(p, paint);
    if (!c.blit) {
      EXPECT_EQ(canvas->commands().size(), before);
      continue;
    }
    ASSERT_EQ(canvas->commands().size(), before + 1);
    const auto& tri = std::get<command::Triangles>(last().command_type);
    EXPECT_EQ(tri.params.shader_type, static_cast<std::uint8_t>(ShaderType::TextureCopyUnclipped));
    EXPECT_EQ(last().image, image);
    const auto v = canvas->vertices().subspan(last().triangles->first, 6);
    EXPECT_EQ(v[0].x, c.blit->x);
    EXPECT_EQ(v[1].x, c.blit->x + c.blit->w);
    // Cutting the rectangle must not shift the image: the coordinates come from the positions
    // after the cut, such as 100 / 40 = 2.5 at the left edge of the second case.
    EXPECT_FLOAT_EQ(v[0].u, c.blit->x / 40);  // texture coordinates from the paint
    EXPECT_FLOAT_EQ(v[1].v, (c.blit->y + c.blit->h) / 40);
  }
  paint.anti_alias = true;  // anti-aliased image fills take the ordinary route
  Path p;
  p.rect(20, 20, 10, 10);
  canvas->fill_path(p, paint);
  EXPECT_NE(renderer::command_tag(last().command_type), kTriangles);
}

TEST_F(CanvasTest, DepthValueAndGlobalAlpha) {
  canvas->set_z(0.25f);
  canvas->set_global_alpha(0.5f);
  canvas->fill_path(square(10, 10, 20), Paint::color({1, 0, 0, 1}));
  const Drawable& d = canvas->drawables()[last().drawables.first];
  for (std::size_t i = 0; i < d.fill_range->count; ++i) {
    EXPECT_EQ(canvas->vertices()[d.fill_range->first + i].z, 0.25f);
  }
  // The colour is premultiplied, so the global alpha of 0.5 scales red along with alpha; green and
  // blue are 0 either way.
  EXPECT_EQ(std::get<command::ConvexFill>(last().command_type).params.inner_col,
            (std::array<float, 4>{0.5f, 0, 0, 0.5f}));
  canvas->clear_rect(0, 0, 1, 1, Color::black());
  // A clear ignores `set_z`: its vertices are at depth 1 although the state still holds 0.25.
  EXPECT_EQ(canvas->vertices().back().z, 1);
}

TEST_F(CanvasTest, TrianglesCarryTheGlyphTexture) {
  const ImageId glyphs = *canvas->create_image({8, 8, ImageFlags::None, PixelFormat::Gray8});
  // Six copies of one vertex are enough, as only the count and the glyph texture's parameters are
  // checked.
  const std::vector<Vertex> quad(6, Vertex::make(1, 1, 0, 0));
  canvas->render_triangles(quad, Transform2D::identity(), paint::flavor::Color{Color::white()},
                           {renderer::GlyphTextureKind::AlphaMask, glyphs});
  EXPECT_EQ(last().glyph_texture.image, glyphs);
  EXPECT_EQ(std::get<command::Triangles>(last().command_type).params.glyph_texture_type, 1);
  EXPECT_EQ(last().triangles->count, 6u);
}

TEST_F(CanvasTest, FlushHandsOverTheFrameAndReleasesGradients) {
  const Paint gradient =
      Paint::conic_gradient_stops({50, 50}, {{0, Color::white()}, {0.5f, Color::black()}, {1, Color::white()}});
  canvas->fill_path(square(10, 10, 20), gradient);
  ASSERT_TRUE(last().image);
  // Copied before the flush, which empties the list that `last()` refers into.
  const ImageId texture = *last().image;
  canvas->flush();
  ASSERT_EQ(renderer->frames.size(), 1u);
  // The fill and, before it, the switch to the screen from the fixture's `set_size`.
  EXPECT_EQ(renderer->frames[0].commands.size(), 2u);
  EXPECT_TRUE(canvas->commands().empty());
  EXPECT_TRUE(canvas->vertices().empty());
  EXPECT_TRUE(canvas->images().contains(texture));  // survives one unused frame end
  // The first flush ends a frame that used the gradient, so its texture stays. This one ends a
  // frame that did not, and releases it.
  canvas->flush();
  EXPECT_FALSE(canvas->images().contains(texture));
  EXPECT_TRUE(renderer->frames[1].commands.empty());  // an empty frame
}

TEST_F(CanvasTest, SmallSceneRecordsTheExpectedCommands) {
  canvas->clear_rect(0, 0, 200, 100, Color::black());
  Path rounded;
  rounded.rounded_rect(10, 10, 60, 30, 8);
  canvas->fill_path(rounded, Paint::color(Color::hex("#3080ff")));
  Path arc;
  arc.arc(150, 50, 30, 0, 2, Solidity::Hole);
  StrokeSettings round;
  round.line_width = 3;
  round.line_cap_start = round.line_cap_end = LineCap::Round;
  round.line_join = LineJoin::Round;
  canvas->stroke_path(arc, Paint::color(Color::white()), round);
  Path star;
  // Each point lies two fifths of a turn (144 degrees) after the one before, so the five edges
  // cross each other and the star is filled as a concave path.
  for (int i = 0; i < 5; ++i) {
    const float a = static_cast<float>(i * 2) * 2 * std::numbers::pi_v<float> / 5;
    const float x = 100 + 30 * std::sin(a), y = 50 + 30 * std::cos(a);
    if (i == 0) star.move_to(x, y); else star.line_to(x, y);
  }
  star.close();
  canvas->fill_path(star, Paint::linear_gradient({70, 0}, {130, 0}, Color::white(), Color::black()));
  Path dashed;
  dashed.move_to(0, 90);
  dashed.line_to(200, 90);
  StrokeSettings dash = StrokeSettings::with_dash({}, std::vector<float>{6, 4});
  // With stencilling off the dashed line is recorded as a plain `Stroke`; the arc above keeps the
  // default and becomes a `StencilStroke`.
  dash.stencil_strokes = false;
  canvas->stroke_path(dashed, Paint::color(Color::white()), dash);

  EXPECT_EQ(tags(), (std::vector<std::uint8_t>{kClearRect, kConvexFill, kStencilStroke,
                                               kConcaveFill, kStroke}));
  // Index 4 and not 3: `tags()` leaves out the switch at index 0, the command list does not.
  const auto& star_fill = std::get<command::ConcaveFill>(canvas->commands()[4].command_type);
  EXPECT_EQ(star_fill.fill_params.shader_type, static_cast<std::uint8_t>(ShaderType::FillGradient));
  EXPECT_EQ(canvas->commands()[4].triangles->count, 4u);
  canvas->flush();
  EXPECT_EQ(renderer->frames.back().commands.size(), 6u);
}

// The pre-pass recorded in scopes between main commands: images A, B, then
// A again, clears among fills. The frame handed on starts with it, grouped
// by target in the order first drawn into (one switch each), a target's
// clears ahead of its other commands, each kind in recording order; then
// a switch back to the target the frame began in and the main commands as
// recorded. The main recording's target is untouched by the scopes.
TEST_F(CanvasTest, ThePrePassGoesFirstOneStretchATarget) {
  const ImageId a = *canvas->create_image({64, 64, ImageFlags::None, PixelFormat::Rgba8});
  const ImageId b = *canvas->create_image({64, 64, ImageFlags::None, PixelFormat::Rgba8});
  const ImageId c = *canvas->create_image({64, 64, ImageFlags::None, PixelFormat::Rgba8});
  const Paint red = Paint::color(Color::rgbaf(1, 0, 0, 1));
  // Fills told apart by their square's place.
  const auto fill = [&](int k) { canvas->fill_path(square(2.0f * static_cast<float>(k), 0, 1), red); };
  // Draws into an image within a pre-pass scope. The scope closes when the lambda returns, which
  // puts the main list and the main target back for the next main command.
  const auto into = [&](ImageId image, auto&& draw) {
    const Canvas::PrePass scope(*canvas);
    canvas->set_render_target(RenderTarget::of_image(image));
    draw();
  };
  // The frame begins in image c (left current by the last frame).
  canvas->set_render_target(RenderTarget::of_image(c));
  // Ends the frame with c as the current target, so the next frame begins in c. The switch back
  // after the pre-pass then has to name c, not the screen.
  canvas->flush();
  fill(20);
  into(a, [&] {
    fill(1);
    canvas->clear_rect(0, 0, 8, 8, Color::rgbaf(0, 0, 0, 0.1f));
    fill(2);
  });
  // The scope switched only the pre-pass's target to a; the main recording is still in c.
  EXPECT_EQ(canvas->render_target(), RenderTarget::of_image(c));
  fill(21);
  into(b, [&] {
    canvas->clear_rect(0, 0, 8, 8, Color::rgbaf(0, 0, 0, 0.2f));
    fill(3);
  });
  {
    // Nested scopes, and a switch to a target just left: recorded once.
    const Canvas::PrePass outer(*canvas);
    into(a, [&] {
      canvas->clear_rect(0, 0, 8, 8, Color::rgbaf(0, 0, 0, 0.3f));
      fill(4);
    });
    // Still in recording order: 4 for a (a switch, two fills, a clear), 3 for b and 3 for a again,
    // the second switch to a included. The inner scope has ended, but the outer one keeps the
    // pre-pass open.
    EXPECT_EQ(canvas->pre_pass_commands().size(), 10u);
  }
  canvas->set_render_target(RenderTarget::screen());
  fill(22);
  // Only the main commands: fills 20 and 21, the switch to the screen and fill 22.
  EXPECT_EQ(canvas->commands().size(), 4u);
  canvas->flush();

  // What each command is: a switch's image, a clear's alpha tenths, a
  // fill's square.
  const auto image_name = [&](const RenderTarget& t) {
    return t.is_screen() ? "screen" : *t.image == a ? "a" : *t.image == b ? "b" : "c";
  };
  std::vector<std::string> seen;
  const RecordingRenderer::RecordedFrame& frame = renderer->frames.back();
  for (const Command& cmd : frame.commands) {
    if (const auto* set = std::get_if<command::SetRenderTarget>(&cmd.command_type)) {
      seen.push_back(std::string("to ") + image_name(set->target));
    } else if (const auto* clear = std::get_if<command::ClearRect>(&cmd.command_type)) {
      seen.push_back("clear " + std::to_string(std::lround(clear->color.a * 10)));
    } else {
      const renderer::VertexRange range = *frame.drawables.at(cmd.drawables.first).fill_range;
      float x = std::numeric_limits<float>::infinity();
      for (std::uint32_t i = 0; i < range.count; ++i) x = std::fmin(x, frame.vertices[range.first + i].x);
      // Square k starts at x = 2k. Rounding x / 2 gives k again even though the anti-aliased
      // fill's corners are inset, as long as the shift stays below one unit.
      seen.push_back("fill " + std::to_string(std::lround(x / 2)));
    }
  }
  // The two stretches of a are merged under one switch, clears 1 and 3 ahead of fills 1, 2 and 4.
  // The 10 pre-pass commands lose one switch, the switch back to c is added and 4 main commands
  // follow: 14 in all.
  const std::vector<std::string> expected = {
      "to a",   "clear 1", "clear 3",  "fill 1", "fill 2",    "fill 4",   "to b",
      "clear 2", "fill 3", "to c",     "fill 20", "fill 21", "to screen", "fill 22"};
  EXPECT_EQ(seen, expected);

  // A frame with no pre-pass is handed on as recorded, and the next
  // pre-pass's first switch is recorded again.
  fill(23);
  canvas->flush();
  // The fill alone: without a pre-pass no switch back is put in.
  EXPECT_EQ(renderer->frames.back().commands.size(), 1u);
  into(a, [&] { fill(5); });
  canvas->flush();
  // The switch to a, fill 5 and the switch back to the screen, where this frame began. The
  // pre-pass's target starts over with each frame, so a is not taken as still current from the
  // earlier one.
  ASSERT_EQ(renderer->frames.back().commands.size(), 3u);
  EXPECT_EQ(std::get<command::SetRenderTarget>(renderer->frames.back().commands[0].command_type).target,
            RenderTarget::of_image(a));
}

TEST(CanvasLifetimeTest, DroppingTheCanvasDeletesItsImages) {
  // Declared outside the block because the renderer is destroyed with the canvas; its calls are
  // mirrored here so that the deletes made on the way out can still be counted.
  std::vector<RecordingRenderer::Call> log;
  {
    auto owned = std::make_unique<RecordingRenderer>();
    owned->mirror = &log;
    Canvas canvas = *Canvas::make(std::move(owned));
    (void)canvas.create_image({4, 4, ImageFlags::None, PixelFormat::Rgba8});
    (void)canvas.create_image({4, 4, ImageFlags::None, PixelFormat::Rgba8});
    Canvas moved = std::move(canvas);  // the moved-from canvas deletes nothing
  }
  std::size_t deletes = 0;
  for (const auto& call : log) deletes += call.kind == RecordingRenderer::CallKind::Delete;
  // One delete for each image. If the moved-from canvas deleted them as well, there would be four.
  EXPECT_EQ(deletes, 2u);
  // A null renderer gives an error result, not a canvas.
  EXPECT_FALSE(Canvas::make(nullptr));
}

}  // namespace
}  // namespace vellumine

namespace vellumine {
namespace {

// One path kept and drawn in turn by fills and strokes of different
// settings must record exactly what a new path records for each draw: a
// reused expansion or dash cut is only taken when it matches.
TEST(CanvasReuseTest, RetainedPathRecordsWhatANewPathRecords) {
  const auto build = [](Path& p) {
    p.move_to(10, 10);
    p.line_to(60, 20);
    p.bezier_to(80, 40, 40, 60, 20, 50);
    p.close();
  };
  StrokeSettings plain;
  plain.line_width = 4;
  StrokeSettings round = plain;
  round.line_join = LineJoin::Round;
  round.line_cap_start = round.line_cap_end = LineCap::Round;
  StrokeSettings dashed = plain;
  dashed.dash_array = {6, 3};
  StrokeSettings other_dashes = plain;
  other_dashes.dash_array = {2, 2};
  StrokeSettings offset_dashes = dashed;
  offset_dashes.dash_offset = 2;
  struct Draw {
    const char* name;
    const StrokeSettings* stroke;  // none: a fill
    bool anti_alias;
    // A scale other than 1 changes the transform, so the kept path has to be flattened anew
    // instead of reusing what it holds.
    float scale;
  };
  // The order matters: each entry is drawn on what the ones before left in the kept path. Repeats
  // exercise reuse, while a change of join, dashes, offset, fringe or scale must not pick up the
  // previous expansion.
  const Draw draws[] = {
      {"fill", nullptr, true, 1},          {"fill again", nullptr, true, 1},
      {"stroke", &plain, true, 1},         {"fill after the stroke", nullptr, true, 1},
      {"fill without fringe", nullptr, false, 1}, {"round stroke", &round, true, 1},
      {"stroke again", &plain, true, 1},   {"dashed", &dashed, true, 1},
      {"dashed again", &dashed, true, 1},  {"other dashes", &other_dashes, true, 1},
      {"dash offset", &offset_dashes, true, 1}, {"dashed scaled", &dashed, true, 2},
      {"dashed back", &dashed, true, 1},   {"solid after dashes", &plain, true, 1},
      {"fill last", nullptr, true, 1},
  };
  const auto record = [](Canvas& canvas, const Path& path, const Draw& d) {
    canvas.save();
    canvas.scale(d.scale, d.scale);
    const Paint paint = Paint::color(Color::white());
    if (d.stroke == nullptr) {
      canvas.fill_path_internal(path, paint.flavor, d.anti_alias, FillRule::NonZero);
    } else {
      canvas.stroke_path_internal(path, paint.flavor, d.anti_alias, *d.stroke);
    }
    canvas.restore();
    // Copied before the flush empties the list. Since every recording ends with a flush, the copy
    // holds the vertices of this one draw.
    std::vector<Vertex> out(canvas.vertices().begin(), canvas.vertices().end());
    canvas.flush();
    return out;
  };
  Canvas canvas = *Canvas::make(std::make_unique<testing::RecordingRenderer>());
  canvas.set_size(200, 100, 1);
  canvas.flush();
  Path kept;
  build(kept);
  for (const Draw& d : draws) {
    SCOPED_TRACE(d.name);
    // A new path for each draw has nothing to reuse, so its vertices are the reference for the
    // kept one.
    Path fresh;
    build(fresh);
    const std::vector<Vertex> want = record(canvas, fresh, d);
    const std::vector<Vertex> got = record(canvas, kept, d);
    // Two empty recordings would compare equal, so a draw that records nothing has to fail here.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want);
  }
}

// A flattening's first draw goes straight into the frame's vertices; from
// its second draw with the same settings on it keeps its expansion in its
// contours' lists and reuses it.
TEST(CanvasReuseTest, AFlatteningKeepsItsExpansionFromItsSecondDraw) {
  Canvas canvas = *Canvas::make(std::make_unique<testing::RecordingRenderer>());
  canvas.set_size(200, 100, 1);
  Path p;
  p.circle(50, 50, 20);
  const Paint paint = Paint::color(Color::white());
  // Looks up the flattening that the draws below use: the canvas's transform is the identity and
  // its tolerances at ratio 1 are 0.25 and 0.01. Other values would ask for a different
  // flattening, and the checks would say nothing about the drawn one.
  const auto flat = [&]() -> PathCache& { return p.cache(Transform2D::identity(), 0.25f, 0.01f); };

  canvas.fill_path(p, paint);
  const std::vector<Vertex> first(canvas.vertices().begin(), canvas.vertices().end());
  canvas.flush();
  ASSERT_EQ(flat().contours.size(), 1u);
  // After one draw the flattening is only marked as drawn. The vertices went into the frame, so
  // the contour's own list is still empty.
  EXPECT_TRUE(flat().drawn);
  EXPECT_FALSE(flat().expansion.has_value());
  EXPECT_TRUE(flat().contours[0].fill.empty());

  canvas.fill_path(p, paint);
  EXPECT_EQ(std::vector<Vertex>(canvas.vertices().begin(), canvas.vertices().end()), first);
  canvas.flush();
  EXPECT_TRUE(flat().expansion.has_value());
  // The address of the kept list's storage; finding it unchanged after the third draw shows that
  // the list was not replaced.
  const Vertex* kept = flat().contours[0].fill.data();
  EXPECT_NE(kept, nullptr);

  canvas.fill_path(p, paint);
  // The frame was empty before this draw, so its whole vertex list can be compared with the first
  // frame's.
  EXPECT_EQ(std::vector<Vertex>(canvas.vertices().begin(), canvas.vertices().end()), first);
  EXPECT_EQ(flat().contours[0].fill.data(), kept);

  // A stroke of the same flattening is expanded into the lists at once:
  // the flattening has been drawn.
  canvas.stroke_path(p, paint, StrokeSettings{});
  EXPECT_TRUE(flat().expansion.has_value());
  EXPECT_FALSE(flat().contours[0].stroke.empty());
}

}  // namespace
}  // namespace vellumine
