/*
 * Checks the OpenGL renderer from its plain text helpers up to whole frames that are drawn and
 * read back as pixels. The first tests need no GL context; the construction tests create an EGL
 * context and build a renderer through a loader function they can tamper with. Frame tests fill
 * four shared lists (images, vertices, drawables, commands), where commands and drawables refer to
 * vertices by index range, then render and compare single pixels. Such a frame normally selects a
 * target before it clears or draws, because target and view size carry over from one frame to the
 * next. The texture tests reuse that frame fixture and add a way to read a texture's bytes
 * directly.
 */
#include "vellumine/renderer/opengl/opengl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vellumine/renderer/opengl/framebuffer.hpp"
#include "vellumine/renderer/opengl/program.hpp"
#include "vellumine/renderer/opengl/shaders.hpp"
#include "vellumine/renderer/opengl/testing/renderer_fixture.hpp"

namespace vellumine::renderer::opengl {
namespace {

using testing::at;
using testing::Rgba;

// Pins the shortest text that counts as ES 2: the 12 bytes "OpenGL ES 2." match, while the same
// text without its dot, 11 bytes, does not. The desktop, ES 3.0 and empty texts must give false
// too, so the check may not assume a minimum length.
TEST(OpenGlVersion, OnlyOpenGlEs2VersionTextsMarkEs2) {
  struct Case {
    const char* name;
    const char* version;
    bool expected;
  };
  const Case cases[] = {
      {"es 2.0", "OpenGL ES 2.0 Mesa 22.3.6", true},
      {"es 2.0 exactly 12 bytes", "OpenGL ES 2.", true},
      {"es 3.0", "OpenGL ES 3.0 Mesa 22.3.6", false},
      {"desktop", "4.5 (Compatibility Profile) Mesa 22.3.6", false},
      {"11 bytes", "OpenGL ES 2", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_opengles_2_0(c.version), c.expected);
  }
}

// Each text starts with the numeric code in parentheses, so a code without a text of its own can
// still be identified: status 1 falls back to "Framebuffer not complete!", and errors 1283 and
// 1284 to "Unknown error". The second argument of the error record is copied in as the place where
// the error was noticed.
TEST(OpenGlTexts, FramebufferStatusAndErrorRecords) {
  EXPECT_EQ(framebuffer::status_text(36061), "(36061) Framebuffer unsupported");
  EXPECT_EQ(framebuffer::status_text(36054), "(36054) Framebuffer incomplete attachment");
  EXPECT_EQ(framebuffer::status_text(36055), "(36055) Framebuffer incomplete missing attachment");
  EXPECT_EQ(framebuffer::status_text(36182), "(36182) Framebuffer incomplete multisample");
  EXPECT_EQ(framebuffer::status_text(1), "(1) Framebuffer not complete!");
  EXPECT_EQ(gl_error_record(1282, "concave_fill"), "(1282) Error on concave_fill - Invalid operation");
  EXPECT_EQ(gl_error_record(1280, "stroke"), "(1280) Error on stroke - Invalid enum");
  EXPECT_EQ(gl_error_record(1281, "x"), "(1281) Error on x - Invalid value");
  EXPECT_EQ(gl_error_record(1285, "x"), "(1285) Error on x - Out of memory");
  EXPECT_EQ(gl_error_record(1286, "x"), "(1286) Error on x - Invalid framebuffer operation");
  EXPECT_EQ(gl_error_record(1283, "x"), "(1283) Error on x - Unknown error");
  EXPECT_EQ(gl_error_record(1284, "x"), "(1284) Error on x - Unknown error");
}

TEST(OpenGlProgramSources, DefinesComeFirstThenTheTextWithItsBlankLines) {
  // Paint types take their paint through the vertex stage, in both texts.
  const auto text = program::sources(true, {ShaderType::FillColor, true, true});
  // Only the start of the text is compared, so the order of the defines is fixed here. GLSL wants
  // #version ahead of everything but comments and white space, and the defines must precede the
  // shader text that tests them. The closing empty line separates them from that text.
  EXPECT_TRUE(text.fragment.starts_with(
      "#version 100\n#define EDGE_AA 1\n#define PAINT_THROUGH_VERTEX 1\n#define SELECT_SHADER 5\n"
      "#define ENABLE_GLYPH_TEXTURE 1\n#define CLIP_TO_SCISSOR 1\n\n"))
      << text.fragment.substr(0, 160);
  // The glyph programs that find the texel from the pixel say so.
  const auto texels = program::sources(true, {ShaderType::FillColor, true, true, true});
  // The fourth flag adds exactly one define, placed between the glyph and scissor ones; the rest
  // of the prefix is the same as above.
  EXPECT_TRUE(texels.fragment.starts_with(
      "#version 100\n#define EDGE_AA 1\n#define PAINT_THROUGH_VERTEX 1\n#define SELECT_SHADER 5\n"
      "#define ENABLE_GLYPH_TEXTURE 1\n#define GLYPH_TEXELS_FROM_PIXEL 1\n"
      "#define CLIP_TO_SCISSOR 1\n\n"))
      << texels.fragment.substr(0, 160);
  // The extra flag concerns the fragment stage alone, so both variants must share an identical
  // vertex text.
  EXPECT_EQ(texels.vertex, text.vertex);
  // The vertex stage passes no position to the paint programs, clipped or
  // not: the scissor's mask is taken at the pixel's centre.
  EXPECT_TRUE(text.vertex.starts_with(
      "#version 100\n#define EDGE_AA 1\n#define PAINT_THROUGH_VERTEX 1\n\n"));
  // With the first argument false, EDGE_AA vanishes from both stages, and with the glyph and
  // scissor flags off their defines are left out rather than set to 0. SELECT_SHADER is still
  // written even though its value here is 0.
  const auto plain = program::sources(false, {ShaderType::FillGradient, false, false});
  EXPECT_TRUE(plain.fragment.starts_with(
      "#version 100\n#define PAINT_THROUGH_VERTEX 1\n#define SELECT_SHADER 0\n\n"))
      << plain.fragment.substr(0, 80);
  EXPECT_TRUE(plain.vertex.starts_with("#version 100\n#define PAINT_THROUGH_VERTEX 1\n\n"));
  // Stencil, blur and texture-copy programs read every parameter from "frag".
  for (const ShaderType type :
       {ShaderType::Stencil, ShaderType::FilterImage, ShaderType::TextureCopyUnclipped}) {
    const auto other = program::sources(true, {type, false, true});
    EXPECT_TRUE(other.vertex.starts_with("#version 100\n#define EDGE_AA 1\n\n"));
    // The search includes the value 1, so a mere mention of the name in a conditional inside the
    // shader text does not count as a define.
    EXPECT_EQ(other.fragment.find("PAINT_THROUGH_VERTEX 1"), std::string::npos);
  }
}

// [Construction]

class OpenGlConstruction : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests below can rely on a
  // live context without checking it themselves.
  void SetUp() override {
    auto egl = testing::EglContext::make();
    ASSERT_TRUE(egl) << egl.error();
    egl_ = std::move(*egl);
  }
  // Held by the fixture so that the context outlives the locals of a test body: renderers and GL
  // objects created there are destroyed before this member is.
  std::unique_ptr<testing::EglContext> egl_;
};

TEST_F(OpenGlConstruction, BuildsOnMesaAsDesktopGl) {
  auto gl = OpenGl::new_from_function_cstr(testing::EglContext::loader());
  ASSERT_TRUE(gl) << gl.error().debug();
  EXPECT_FALSE((*gl)->is_opengles_2_0());
  EXPECT_GE((*gl)->max_image_size(), 2048u);
}

// Wraps the real loader and hides a single name, so construction has to fail because of that one.
// The whole error is compared, kind and text, which keeps the name of the lost entry point part of
// the contract.
TEST_F(OpenGlConstruction, MissingRequiredEntryPointIsNamed) {
  const Loader base = testing::EglContext::loader();
  auto gl = OpenGl::new_from_function_cstr([&](const char* name) -> void* {
    return std::string_view(name) == "glStencilOpSeparate" ? nullptr : base(name);
  });
  ASSERT_FALSE(gl);
  EXPECT_EQ(gl.error(),
            Error(ErrorKind::GeneralError, "missing OpenGL entry point glStencilOpSeparate"));
}

// Vertex array objects are optional, unlike the entry point in the test above. The loader returns
// null for any name containing "VertexArray", which covers the generate, bind and delete calls and
// suffixed spellings as well, and a frame must still come out right.
TEST_F(OpenGlConstruction, ContextWithoutVertexArraysStillDraws) {
  const Loader base = testing::EglContext::loader();
  // The offscreen target gets its own context table from the untouched loader, so only the
  // renderer under test has to do without vertex arrays.
  auto context = Context::load(base);
  ASSERT_TRUE(context);
  testing::OffscreenTarget target(*context, 8, 8);
  auto gl = OpenGl::new_from_function_cstr([&](const char* name) -> void* {
    return std::string_view(name).find("VertexArray") != std::string_view::npos ? nullptr
                                                                                 : base(name);
  });
  ASSERT_TRUE(gl) << gl.error().debug();
  (*gl)->set_screen_target(target.take_fbo());
  (*gl)->set_size(8, 8, 1);
  ImageStore images;
  const Params params = Params::make(images, Transform2D::identity(),
                                     paint::flavor::Color{Color::rgbf(0, 1, 0)},
                                     GlyphTextureKind::None, Scissor{}, 1, 1, -1);
  // Two triangles that cover the 8 x 8 target completely; the pixel at (4, 4) is then green if the
  // vertex attributes were set up correctly.
  const std::vector<Vertex> vertices = {{0, 0, 0, 0.5f, 1}, {0, 8, 0, 0.5f, 1},
                                        {8, 8, 0, 0.5f, 1}, {0, 0, 0, 0.5f, 1},
                                        {8, 8, 0, 0.5f, 1}, {8, 0, 0, 0.5f, 1}};
  std::vector<Command> commands;
  commands.emplace_back(command::SetRenderTarget{RenderTarget::screen()});
  // The range is a first index and a count into the vertices passed to render, here all six.
  commands.emplace_back(command::Triangles{params}).triangles = VertexRange{0, 6};
  (*gl)->render({images, vertices, {}, commands});
  auto shot = (*gl)->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(testing::at(*shot, 4, 4), (Rgba{0, 255, 0, 255}));
  // The arrow reaches the owning pointer inside the result, so the renderer itself is destroyed
  // here, ahead of the images and the offscreen target declared in this scope.
  gl->reset();
}

// Compiles the bare fragment text with a version line but no SELECT_SHADER define. The shader text
// must then stop the compiler with its own message, and that message has to reach the caller
// behind the "Fragment stage: " prefix, so a forgotten define can be told from an ordinary syntax
// error.
TEST_F(OpenGlConstruction, FragmentTextWithoutVariantStopsWithItsErrorText) {
  auto context = Context::load(testing::EglContext::loader());
  ASSERT_TRUE(context);
  const std::string source = "#version 100\n" + std::string(shaders::fragment());
  auto shader = program::Shader::make(*context, source, program::ShaderKind::Fragment);
  ASSERT_FALSE(shader);
  EXPECT_EQ(shader.error().kind, ErrorKind::ShaderCompileError);
  EXPECT_TRUE(shader.error().text.starts_with("Fragment stage: ")) << shader.error().text;
  EXPECT_NE(shader.error().text.find(
                "A shader variant must be selected with the SELECT_SHADER pre-processor variable"),
            std::string::npos)
      << shader.error().text;
}

// [Frames built from commands]

class OpenGlFrame : public testing::RendererFixture {
 protected:
  // A rectangle as two front-facing triangles, full coverage.
  VertexRange quad(float x0, float y0, float x1, float y1) {
    // Taken before the vertices are pushed, so the returned range stays right when other shapes
    // already sit in the shared list.
    const auto first = static_cast<std::uint32_t>(vertices.size());
    for (const auto& [x, y] : {std::pair{x0, y0}, {x0, y1}, {x1, y1}, {x0, y0}, {x1, y1},
                              {x1, y0}}) {
      vertices.push_back({x, y, 0, 0.5f, 1});
    }
    return {first, 6};
  }
  // The same rectangle as a four-vertex strip.
  VertexRange strip(float x0, float y0, float x1, float y1) {
    const auto first = static_cast<std::uint32_t>(vertices.size());
    // The corners zigzag from left to right, as a strip needs: vertices 0-1-2 and 1-2-3 form the
    // two halves. The corner order used by quad would not cover the rectangle as a strip.
    for (const auto& [x, y] : {std::pair{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}}) {
      vertices.push_back({x, y, 0, 0.5f, 1});
    }
    return {first, 4};
  }
  Params color_params(Color color) {
    return Params::make(images, Transform2D::identity(), paint::flavor::Color{color},
                        GlyphTextureKind::None, Scissor{}, 1, 1, -1);
  }
  // The reference points into the commands vector, so finish setting up a command before adding
  // the next one; growth of the vector may move the elements. Pushing vertices or drawables in
  // between is harmless.
  Command& add(CommandType type) { return commands.emplace_back(std::move(type)); }
  void screen() { add(command::SetRenderTarget{RenderTarget::screen()}); }
  // A clear takes its rectangle from two vertices at opposite corners rather than from triangles,
  // hence the range of 2.
  void clear(float x0, float y0, float x1, float y1, Color color) {
    const auto first = static_cast<std::uint32_t>(vertices.size());
    vertices.push_back({x0, y0, 1, 0, 0});
    vertices.push_back({x1, y1, 1, 0, 0});
    add(command::ClearRect{color}).triangles = VertexRange{first, 2};
  }
  // Draws what has been collected and then empties the three lists, so the indices of the next
  // frame start again at 0. The image store is kept, as images must survive from one frame to the
  // next.
  void render() {
    gl_->render({images, vertices, drawables, commands});
    vertices.clear();
    drawables.clear();
    commands.clear();
  }

  ImageStore images;
  std::vector<Vertex> vertices;
  std::vector<Drawable> drawables;
  std::vector<Command> commands;
};

// Pins which edge pixels belong to a shape. For the quad from 20 to 60, pixel 20 has its centre at
// 20.5 and is painted, while pixel 60 has its centre at 60.5 and is not. No clear is issued, so
// the zeros outside also rely on the screen target starting out transparent.
TEST_F(OpenGlFrame, ConvexFillPaintsInsideOnly) {
  screen();
  Command& fill = add(command::ConvexFill{color_params(Color::rgbf(1, 0, 0))});
  drawables.push_back({quad(20, 20, 60, 50), std::nullopt});
  fill.drawables = {0, 1};
  render();
  const auto shot = screenshot();
  EXPECT_EQ(at(shot, 40, 35), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(shot, 20, 20), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(shot, 19, 35), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(at(shot, 60, 35), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(at(shot, 40, 50), (Rgba{0, 0, 0, 0}));
}

// Two squares overlap between 30 and 50, so the pixel at (40, 40) is wound twice: non-zero counts
// 2 as inside, even-odd counts it as outside. The final check demands a stencil buffer full of
// zeros, because leftovers would leak into the next concave fill.
TEST_F(OpenGlFrame, ConcaveFillRulesAndStencilLeftClear) {
  struct Case {
    const char* name;
    FillRule rule;
    Rgba overlap;
  };
  const Case cases[] = {{"non-zero fills the overlap", FillRule::NonZero, {0, 0, 255, 255}},
                        {"even-odd leaves it empty", FillRule::EvenOdd, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen();
    clear(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 0));
    Command& fill =
        add(command::ConcaveFill{Params::stencil(), color_params(Color::rgbf(0, 0, 1))});
    drawables.push_back({quad(10, 10, 50, 50), std::nullopt});
    drawables.push_back({quad(30, 30, 70, 70), std::nullopt});
    fill.drawables = {0, 2};
    fill.fill_rule = c.rule;
    // The cover rectangle is the bounding box of both contours. It is drawn after the stencil
    // pass, and the stencil decides which of its pixels take the paint.
    fill.triangles = strip(10, 10, 70, 70);
    render();
    const auto shot = screenshot();
    EXPECT_EQ(at(shot, 20, 20), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(shot, 60, 60), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(shot, 40, 40), c.overlap);
    EXPECT_EQ(at(shot, 60, 20), (Rgba{0, 0, 0, 0}));  // inside the cover quad only
    const auto values = stencil();
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](std::uint8_t v) { return v == 0; }));
  }
}

// Contours far apart cover through their own triangles, not the wide cover
// rectangle: a reversed (back-facing) one is painted too, and nothing
// between them.
TEST_F(OpenGlFrame, ConcaveFillOfFarApartContoursPaintsEachOnly) {
  for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    SCOPED_TRACE(rule == FillRule::NonZero ? "non-zero" : "even-odd");
    screen();
    clear(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 0));
    Command& fill =
        add(command::ConcaveFill{Params::stencil(), color_params(Color::rgbf(0, 0, 1))});
    drawables.push_back({quad(4, 4, 12, 12), std::nullopt});
    const VertexRange reversed = quad(100, 60, 108, 68);
    // Reversing the six vertices just pushed turns both triangles the other way round while they
    // still cover the same rectangle. It works only because this quad is the last thing in the
    // list.
    std::reverse(vertices.begin() + reversed.first, vertices.end());
    drawables.push_back({reversed, std::nullopt});
    fill.drawables = {0, 2};
    fill.fill_rule = rule;
    fill.triangles = strip(4, 4, 108, 68);
    // Guards the premise of the test: the two 8 x 8 contours fill 128 pixels of a 104 x 64 cover
    // rectangle of 6656, and the renderer must choose the contours' own triangles here. If that
    // choice changed, the pixel checks below could pass without exercising this path.
    ASSERT_TRUE(cover_with_fills({images, vertices, drawables, commands}, fill));
    render();
    const auto shot = screenshot();
    EXPECT_EQ(at(shot, 8, 8), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(shot, 104, 64), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(shot, 50, 30), (Rgba{0, 0, 0, 0}));
    const auto values = stencil();
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](std::uint8_t v) { return v == 0; }));
  }
}

// The four cases name the same rectangle, x from 10 to 110 and y from 20 to 70, by different
// corners, so the clear has to sort the coordinates itself. The samples sit on the first and last
// pixels inside and directly outside: 10 and 109 are green, 9 and 110 stay empty.
TEST_F(OpenGlFrame, ClearRectClearsTheSpannedRectangleWhateverTheCornerOrder) {
  struct Case {
    const char* name;
    std::array<float, 4> corners;  // first vertex x, y, second vertex x, y
  };
  const Case cases[] = {
      {"top-left first", {10, 20, 110, 70}},
      {"bottom-right first", {110, 70, 10, 20}},
      {"x swapped", {110, 20, 10, 70}},
      {"y swapped", {10, 70, 110, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen();
    clear(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 0));
    add(command::SetRenderTarget{RenderTarget::screen()});
    Command& cmd = commands.emplace_back(command::ClearRect{Color::rgbf(0, 1, 0)});
    // Destination-in would keep the existing pixel scaled by the source alpha, which over the
    // transparent background is nothing. Solid green therefore shows that a clear replaces pixels
    // regardless of the composite operation.
    cmd.composite_operation = CompositeOperationState::from(CompositeOperation::DestinationIn);
    const auto first = static_cast<std::uint32_t>(vertices.size());
    vertices.push_back({c.corners[0], c.corners[1], 1, 0, 0});
    vertices.push_back({c.corners[2], c.corners[3], 1, 0, 0});
    cmd.triangles = VertexRange{first, 2};
    render();
    const auto shot = screenshot();
    EXPECT_EQ(at(shot, 10, 20), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(shot, 109, 69), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(shot, 9, 40), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(at(shot, 110, 40), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(at(shot, 50, 19), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(at(shot, 50, 70), (Rgba{0, 0, 0, 0}));
  }
}

// One range holds a single vertex and the other command has no range at all. Both must be ignored
// rather than read past their vertices, so the red of the first clear remains.
TEST_F(OpenGlFrame, ClearRectWithoutTwoVerticesDoesNothing) {
  screen();
  clear(0, 0, kWidth, kHeight, Color::rgbf(1, 0, 0));
  vertices.push_back({0, 0, 1, 0, 0});
  add(command::ClearRect{Color::rgbf(0, 1, 0)}).triangles =
      VertexRange{static_cast<std::uint32_t>(vertices.size() - 1), 1};
  add(command::ClearRect{Color::rgbf(0, 1, 0)});  // no triangles at all
  render();
  EXPECT_EQ(at(screenshot(), 5, 5), (Rgba{255, 0, 0, 255}));
}

TEST_F(OpenGlFrame, ImageTargetSwitchSetsTheViewAndTheImageReceivesTheDraw) {
  auto id = images.alloc(*gl_, {64, 32, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(id);
  add(command::SetRenderTarget{RenderTarget::of_image(*id)});
  render();
  // The frame held nothing but the target switch, so this shows that the switch alone sets the
  // view and that it stays set after the frame ends.
  EXPECT_EQ(gl_->view(), (std::array<float, 2>{64, 32}));

  // One frame first paints the image yellow, then returns to the screen and samples that same
  // image, so the commands must run strictly in the order they were added.
  add(command::SetRenderTarget{RenderTarget::of_image(*id)});
  clear(0, 0, 64, 32, Color::rgbf(1, 1, 0));
  screen();
  clear(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 0));
  // The image drawn 1:1 at (100, 50).
  const Params params = Params::make(
      images, Transform2D::identity(),
      paint::flavor::Image{*id, {100, 50}, {64, 0}, {0, 32}, Color::white()},
      GlyphTextureKind::None, Scissor{}, 1, 1, -1);
  Command& fill = add(command::ConvexFill{params});
  fill.image = *id;
  drawables.push_back({quad(100, 50, 164, 82), std::nullopt});
  fill.drawables = {0, 1};
  render();
  EXPECT_EQ(gl_->view(), (std::array<float, 2>{kWidth, kHeight}));
  const auto shot = screenshot();
  // (132, 66) is the middle of the 64 x 32 image placed at (100, 50); x 99 is the last column to
  // its left and has to stay empty.
  EXPECT_EQ(at(shot, 132, 66), (Rgba{255, 255, 0, 255}));
  EXPECT_EQ(at(shot, 99, 66), (Rgba{0, 0, 0, 0}));
}

// The screen was bound before the failed switch, so skipping only the switch would let the green
// clear and the blue fill land on the screen. Both cover the pixel at (5, 5), which must still be
// red.
TEST_F(OpenGlFrame, DrawsAimedAtATargetThatCannotBeBoundAreSkipped) {
  auto id = images.alloc(*gl_, {16, 16, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(id);
  images.remove(*gl_, *id);  // the key is stale now
  screen();
  clear(0, 0, kWidth, kHeight, Color::rgbf(1, 0, 0));
  add(command::SetRenderTarget{RenderTarget::of_image(*id)});
  clear(0, 0, 16, 16, Color::rgbf(0, 1, 0));
  Command& fill = add(command::ConvexFill{color_params(Color::rgbf(0, 0, 1))});
  drawables.push_back({quad(0, 0, 16, 16), std::nullopt});
  fill.drawables = {0, 1};
  render();
  EXPECT_EQ(at(screenshot(), 5, 5), (Rgba{255, 0, 0, 255}));
}

TEST_F(OpenGlFrame, MissingImageSamplesTransparent) {
  auto id = images.alloc(*gl_, {4, 4, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(id);
  // Parameters made while the image was live; the image goes before the frame.
  const Params params = Params::make(
      images, Transform2D::identity(),
      paint::flavor::Image{*id, {0, 0}, {32, 0}, {0, 32}, Color::white()},
      GlyphTextureKind::None, Scissor{}, 1, 1, -1);
  images.remove(*gl_, *id);
  screen();
  // An opaque white background makes the difference visible: a transparent sample leaves it white,
  // while an opaque black one would turn the pixel black.
  clear(0, 0, kWidth, kHeight, Color::rgbf(1, 1, 1));
  Command& fill = add(command::ConvexFill{params});
  fill.image = *id;
  drawables.push_back({quad(0, 0, 32, 32), std::nullopt});
  fill.drawables = {0, 1};
  render();
  EXPECT_EQ(at(screenshot(), 16, 16), (Rgba{255, 255, 255, 255}));
}

// A 32 x 32 source with a white 8 x 8 square in its middle, blurred into a
// second image; read back by binding the target.
TEST_F(OpenGlFrame, BlurSpreadsTheSourceAndLeavesStoreAndTargetAsTheyWere) {
  const ImageInfo info{32, 32, ImageFlags::Premultiplied, PixelFormat::Rgba8};
  auto source = images.alloc(*gl_, info);
  auto target = images.alloc(*gl_, info);
  ASSERT_TRUE(source && target);
  std::vector<std::uint8_t> pixels(32 * 32 * 4, 0);
  for (int y = 12; y < 20; ++y) {
    // Writes the four bytes of one pixel. Rows are 32 pixels long, so pixel (12, 12) starts at
    // byte (12 * 32 + 12) * 4 = 1584.
    for (int x = 12; x < 20; ++x) std::fill_n(pixels.begin() + (y * 32 + x) * 4, 4, 255);
  }
  auto packed = ImageSource::packed(PixelFormat::Rgba8, 32, 32, pixels);
  ASSERT_TRUE(packed);
  ASSERT_TRUE(images.update(*gl_, *source, *packed, 0, 0));

  screen();
  // The command carries the destination image, while the source goes into its image field. The
  // triangles have to cover the whole destination.
  Command& blur = add(command::RenderFilteredImage{ImageFilter{2}, *target});
  blur.image = *source;
  blur.triangles = quad(0, 0, 32, 32);
  render();
  // Whatever the blur needs for its passes must not remain in the store, which still holds just
  // source and target, and the view must be back at the screen's size.
  EXPECT_EQ(images.size(), 2u);
  EXPECT_EQ(gl_->view(), (std::array<float, 2>{kWidth, kHeight}));

  add(command::SetRenderTarget{RenderTarget::of_image(*target)});
  render();
  const auto shot = screenshot();
  ASSERT_EQ(shot.width, 32u);
  // Rows come back flipped, which the symmetric square does not mind.
  // Sigma 2 takes taps up to 2 pixels away: the middle stays full, the rim
  // inside and outside the square is spread.
  const Rgba centre = at(shot, 16, 16);
  // The square spans pixels 12 to 19. With taps up to 2 away, pixel 12 reads 10 to 14, of which
  // three are white, so it stays above half; pixel 11 reads 9 to 13, of which two are white, so it
  // falls below half. Pixel 9 reads 7 to 11 and gets nothing, and pixel 16 reads only white.
  const Rgba inside = at(shot, 12, 16);
  const Rgba outside = at(shot, 11, 16);
  EXPECT_EQ(centre[3], 255);
  EXPECT_GT(inside[3], 128);
  EXPECT_LT(inside[3], 255);
  EXPECT_GT(outside[3], 0);
  EXPECT_LT(outside[3], 128);
  EXPECT_EQ(at(shot, 9, 16)[3], 0);
  EXPECT_EQ(at(shot, 1, 1), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(centre[0], centre[3]);  // stays premultiplied white

  // Without a source the command does nothing.
  add(command::SetRenderTarget{RenderTarget::of_image(*target)});
  clear(0, 0, 32, 32, Color::rgbf(1, 0, 0));
  Command& missing = add(command::RenderFilteredImage{ImageFilter{2}, *target});
  missing.triangles = quad(0, 0, 32, 32);
  render();
  EXPECT_EQ(at(screenshot(), 16, 16), (Rgba{255, 0, 0, 255}));
}

// A frame that ends after drawing into an image leaves the first program
// with the image's view size; the next frame must not draw with it.
TEST_F(OpenGlFrame, FrameStartSetsTheViewOfItsFirstProgram) {
  auto atlas = images.alloc(*gl_, {32, 32, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(atlas);
  const Params gradient = Params::make(
      images, Transform2D::identity(),
      paint::flavor::LinearGradient{{0, 0}, {10, 0},
                                    paint::TwoStop{Color::rgbf(1, 0, 0), Color::rgbf(1, 0, 0)}},
      GlyphTextureKind::None, Scissor{}, 1, 1, -1);
  screen();
  clear(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 0));
  add(command::SetRenderTarget{RenderTarget::of_image(*atlas)});
  Command& in_atlas = add(command::ConvexFill{gradient});
  drawables.push_back({quad(0, 0, 8, 8), std::nullopt});
  in_atlas.drawables = {0, 1};
  // Reuses drawable 0 with a plain colour, so that the gradient's program is no longer the current
  // one when the switch back to the screen sets the view.
  Command& plain = add(command::ConvexFill{color_params(Color::rgbf(0, 1, 0))});
  plain.drawables = {0, 1};
  screen();
  render();

  // No target switch comes first in this frame, so the renderer must refresh the view on its own.
  // With a leftover 32 x 32 view, a quad at x 200 would lie far outside the visible range and the
  // pixel at (220, 110) would stay empty.
  Command& fill = add(command::ConvexFill{gradient});
  drawables.push_back({quad(200, 100, 240, 120), std::nullopt});
  fill.drawables = {0, 1};
  render();
  const auto shot = screenshot();
  EXPECT_EQ(at(shot, 220, 110), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(shot, 20, 10), (Rgba{0, 0, 0, 0}));
}

// Depth modes act only with a depth buffer: a fill at depth 0.5 that
// writes depth hides a later testing fill behind it (0.8), not one in
// front (0.2).
TEST_F(OpenGlFrame, DepthModesNeedTheDepthBuffer) {
  struct Case {
    const char* name;
    bool depth_buffer;
    Rgba behind;
  };
  // The switch cannot be undone, so the case without comes first.
  const Case cases[] = {{"without depth buffer", false, {0, 0, 255, 255}},
                        {"with depth buffer", true, {255, 0, 0, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.depth_buffer) gl_->with_depth_buffer();
    EXPECT_EQ(gl_->has_depth_buffer(), c.depth_buffer);
    // Adds one fill with its own depth, by rewriting z on the vertices that quad just pushed. The
    // drawable index is taken from the list's current size because the three fills share one
    // frame.
    const auto at_depth = [&](float x0, float x1, float z, Color color, DepthMode mode) {
      Command& fill = add(command::ConvexFill{color_params(color)});
      const VertexRange range = quad(x0, 10, x1, 40);
      for (std::uint32_t i = 0; i < range.count; ++i) vertices[range.first + i].z = z;
      drawables.push_back({range, std::nullopt});
      fill.drawables = {static_cast<std::uint32_t>(drawables.size() - 1), 1};
      fill.depth_mode = mode;
    };
    screen();
    clear(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 0));
    // Red spans x 10 to 100 at depth 0.5. Blue, at 0.8, covers the left half and green, at 0.2,
    // the right half. Without a depth buffer the later fills simply paint over red; with one, blue
    // fails the test and red remains, while green passes in both cases.
    at_depth(10, 100, 0.5f, Color::rgbf(1, 0, 0), DepthMode::TestAndWrite);
    at_depth(10, 50, 0.8f, Color::rgbf(0, 0, 1), DepthMode::Test);
    at_depth(50, 100, 0.2f, Color::rgbf(0, 1, 0), DepthMode::Test);
    render();
    const auto shot = screenshot();
    EXPECT_EQ(at(shot, 30, 25), c.behind);
    EXPECT_EQ(at(shot, 75, 25), (Rgba{0, 255, 0, 255}));
  }
}

// Glyph quads: an alpha mask scales the paint by its red channel; a colour
// glyph shows its own premultiplied colour whatever the paint.
TEST_F(OpenGlFrame, GlyphTexturesMaskOrReplaceThePaint) {
  struct Case {
    const char* name;
    GlyphTextureKind kind;
    PixelFormat format;
    // Gray8 uses one byte per texel and Rgba8 four, so the vectors hold 2 and 8 bytes. The right
    // colour texel is given with straight alpha as (0, 0, 255, 128) and is expected premultiplied,
    // as (0, 0, 128, 128).
    std::vector<std::uint8_t> pixels;  // two texels, left and right
    Rgba left, right;
  };
  const Case cases[] = {
      {"alpha mask", GlyphTextureKind::AlphaMask, PixelFormat::Gray8, {255, 128},
       {255, 0, 0, 255}, {128, 0, 0, 128}},
      {"colour glyph", GlyphTextureKind::ColorTexture, PixelFormat::Rgba8,
       {0, 255, 0, 255, 0, 0, 255, 128}, {0, 255, 0, 255}, {0, 0, 128, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nearest sampling gives each texel a flat half of the 64 pixel wide quad, so the samples at x
    // 16 and 48 see no mixture of the two.
    auto glyph = images.alloc(*gl_, {2, 1, ImageFlags::Nearest, c.format});
    ASSERT_TRUE(glyph);
    ASSERT_TRUE(images.update(*gl_, *glyph, {c.format, 2, 1, 2, c.pixels}, 0, 0));
    screen();
    clear(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 0));
    const Params params =
        Params::make(images, Transform2D::identity(), paint::flavor::Color{Color::rgbf(1, 0, 0)},
                     c.kind, Scissor{}, 1, 1, -1);
    const auto first = static_cast<std::uint32_t>(vertices.size());
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f},
                               {1.0f, 1.0f}, {1.0f, 0.0f}}) {
      // The last two values are texture coordinates here and run from 0 to 1 across the quad,
      // unlike the constant coverage pair that the quad helper stores.
      vertices.push_back({x * 64, y * 32, 0, x, y});
    }
    Command& quads = add(command::Triangles{params});
    quads.triangles = VertexRange{first, 6};
    quads.glyph_texture = GlyphTexture{c.kind, *glyph};
    render();
    const auto shot = screenshot();
    const Rgba left = at(shot, 16, 16);
    const Rgba right = at(shot, 48, 16);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(left[k], c.left[k], 1) << "left channel " << k;
      EXPECT_NEAR(right[k], c.right[k], 1) << "right channel " << k;
    }
  }
}

// The same invalid call is made with checking off and then on. Repeating it ensures that an error
// is pending for the second frame, whether or not the first one consumed it. The first record must
// name the render prepare step, the earliest place where the leftover error can be noticed.
TEST_F(OpenGlFrame, DebugCheckReportsGlErrorsOnlyWhenOn) {
  std::vector<std::string> records;
  gl_->set_log_sink([&](std::string_view record) { records.emplace_back(record); });
  raw().Enable(0x1234);  // GL_INVALID_ENUM, pending
  screen();
  render();
  EXPECT_TRUE(records.empty());
  raw().Enable(0x1234);
  gl_->set_debug(true);
  screen();
  render();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front(), "(1280) Error on render prepare - Invalid enum");
}

// [Textures]

class OpenGlTexture : public OpenGlFrame {
 protected:
  // The texture's pixels through a framebuffer of its own, bottom row first.
  std::vector<std::uint8_t> read(const image::ImageEntry& entry) {
    gl_texture::GlTexture texture{entry.info, static_cast<std::uint32_t>(entry.image.handle), false};
    auto fb = framebuffer::Framebuffer::make(context_, texture, false);
    EXPECT_TRUE(fb) << fb.error().debug();
    // Prefilled with 7, so a read that wrote nothing cannot pass for a zeroed texture. Four bytes
    // per pixel are reserved whatever the texture's format, because the read below asks for RGBA.
    std::vector<std::uint8_t> out(entry.info.width * entry.info.height * 4, 7);
    // The check above does not stop the function, since GoogleTest's fatal assertions cannot be
    // used where a value is returned. This return keeps an invalid framebuffer from being used.
    if (!fb) return out;
    fb->bind();
    raw().ReadPixels(0, 0, static_cast<GLsizei>(entry.info.width),
                     static_cast<GLsizei>(entry.info.height), GL_RGBA, GL_UNSIGNED_BYTE,
                     out.data());
    fb->unbind();
    return out;
  }
};

TEST_F(OpenGlTexture, NewTexturesStartZero) {
  auto id = images.alloc(*gl_, {13, 7, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(id);
  const auto pixels = read(*images.get(*id));
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t v) { return v == 0; }));
}

// Fixes both the limits and the order of the checks on an 8 x 4 texture. Offset plus size may
// reach the edge but not pass it: 0 + 8 fits, 1 + 8 does not, and an empty source at x 9 is
// refused too. A source that is out of bounds and of another format reports the bounds, so that
// check comes first.
TEST_F(OpenGlTexture, UpdateChecksBoundsFormatAndSourceSize) {
  auto id = images.alloc(*gl_, {8, 4, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(id);
  const std::vector<std::uint8_t> buffer(8 * 4 * 4, 9);
  struct Case {
    const char* name;
    ImageSource source;
    std::size_t x, y;
    std::optional<ErrorKind> expected;
  };
  // 128 bytes, exactly one full 8 x 4 Rgba8 image. The case that is one byte short must fail,
  // while the strided case needs only 40: one full row of 8 pixels plus the 2 pixels used in the
  // last row.
  const std::span<const std::uint8_t> all(buffer);
  const Case cases[] = {
      {"fills exactly", {PixelFormat::Rgba8, 8, 4, 8, all}, 0, 0, std::nullopt},
      {"one past the width", {PixelFormat::Rgba8, 8, 1, 8, all}, 1, 0,
       ErrorKind::ImageUpdateOutOfBounds},
      {"one past the height", {PixelFormat::Rgba8, 1, 4, 1, all}, 0, 1,
       ErrorKind::ImageUpdateOutOfBounds},
      {"x beyond the texture", {PixelFormat::Rgba8, 0, 0, 0, all}, 9, 0,
       ErrorKind::ImageUpdateOutOfBounds},
      {"other format", {PixelFormat::Rgb8, 2, 2, 2, all}, 0, 0,
       ErrorKind::ImageUpdateWithDifferentFormat},
      {"out of bounds and other format", {PixelFormat::Rgb8, 9, 1, 9, all}, 0, 0,
       ErrorKind::ImageUpdateOutOfBounds},
      {"stride below width", {PixelFormat::Rgba8, 4, 2, 3, all}, 0, 0, ErrorKind::ImageError},
      {"buffer too small", {PixelFormat::Rgba8, 8, 4, 8, all.first(8 * 4 * 4 - 1)}, 0, 0,
       ErrorKind::ImageError},
      {"strided rows fit", {PixelFormat::Rgba8, 2, 2, 8, all.first(8 * 4 + 2 * 4)}, 0, 0,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = images.update(*gl_, *id, c.source, c.x, c.y);
    if (c.expected) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, *c.expected);
    } else {
      EXPECT_TRUE(result) << result.error().debug();
    }
  }
}

TEST_F(OpenGlTexture, StridedSourceLandsRowByRow) {
  auto id = images.alloc(*gl_, {2, 2, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(id);
  // Rows of three pixels of which the first two are used.
  const std::vector<std::uint8_t> rows = {1, 1, 1, 1, 2, 2, 2, 2, 99, 99, 99, 99,
                                          3, 3, 3, 3, 4, 4, 4, 4};
  // The stride counts pixels, not bytes. The last row ends after its two used pixels, so the
  // source is (3 + 2) * 4 = 20 bytes long, and the padding value 99 must not show up in the
  // texture.
  ASSERT_TRUE(images.update(*gl_, *id, {PixelFormat::Rgba8, 2, 2, 3, rows}, 0, 0));
  const auto pixels = read(*images.get(*id));
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}));
}

TEST_F(OpenGlTexture, GrayUpdatesReadAsOneChannel) {
  auto id = images.alloc(*gl_, {2, 1, ImageFlags::None, PixelFormat::Gray8});
  ASSERT_TRUE(id);
  const std::vector<std::uint8_t> gray = {128, 255};
  ASSERT_TRUE(images.update(*gl_, *id, {PixelFormat::Gray8, 2, 1, 2, gray}, 0, 0));
  const auto pixels = read(*images.get(*id));
  // The data comes back as RGBA, so the red channels of the two pixels are at bytes 0 and 4. Only
  // red is checked, as that is where the gray value is stored.
  EXPECT_EQ(pixels[0], 128);
  EXPECT_EQ(pixels[4], 255);
}

TEST_F(OpenGlTexture, ScreenshotFollowsTheSizeAndDeleteFreesTargets) {
  // The third argument must not scale the result: with 2 given, the screenshot is still 100 x 50.
  gl_->set_size(100, 50, 2);
  const auto shot = screenshot();
  EXPECT_EQ(shot.width, 100u);
  EXPECT_EQ(shot.height, 50u);
  EXPECT_EQ(shot.pixels.size(), 100u * 50 * 4);

  // Asks the renderer directly instead of going through the store. One pixel over the limit in a
  // single dimension is enough to be refused.
  auto too_large = gl_->alloc_image({gl_->max_image_size() + 1, 1, ImageFlags::None,
                                     PixelFormat::Rgba8});
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().kind, ErrorKind::ImageTooLarge);

  // A target's framebuffer goes with its image, and a later image target
  // is made again from scratch.
  auto id = images.alloc(*gl_, {8, 8, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(id);
  add(command::SetRenderTarget{RenderTarget::of_image(*id)});
  render();
  images.remove(*gl_, *id);
  // GL may hand out the name of the deleted texture again, so a framebuffer kept from the first
  // image could be mistaken for one that belongs to this image. The blue clear shows that the new
  // image really receives the draw.
  auto again = images.alloc(*gl_, {8, 8, ImageFlags::None, PixelFormat::Rgba8});
  ASSERT_TRUE(again);
  add(command::SetRenderTarget{RenderTarget::of_image(*again)});
  clear(0, 0, 8, 8, Color::rgbf(0, 0, 1));
  render();
  EXPECT_EQ(at(screenshot(), 4, 4), (Rgba{0, 0, 255, 255}));
}

}  // namespace
}  // namespace vellumine::renderer::opengl
