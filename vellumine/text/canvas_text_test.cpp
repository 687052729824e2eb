#include "vellumine/text/canvas_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "vellumine/testing/recording_renderer.hpp"
#include "vellumine/text/embedded_fonts.hpp"

namespace vellumine::text {
namespace {

using testing::RecordingRenderer;
namespace command = renderer::command;

class CanvasTextTest : public ::testing::Test {
 protected:
  CanvasTextTest() {
    auto owned = std::make_unique<RecordingRenderer>();
    renderer = owned.get();
    canvas.emplace(*Canvas::make(std::move(owned)));
    canvas->set_size(400, 200, 1);
    regular = *text.add_font_mem(embedded::rubik_regular());
    settings.fonts[0] = regular;
    settings.font_size = 16;
  }
  // Where the next command of the pre-pass and of the main list will go.
  struct Mark {
    std::size_t pre_pass = 0;
    std::size_t main = 0;
    friend bool operator==(const Mark&, const Mark&) = default;
  };
  Mark first_new() const { return {canvas->pre_pass_commands().size(), canvas->commands().size()}; }
  // The commands recorded since the mark: the pre-pass's (the atlas's
  // rasterising), then the main list's.
  std::vector<const Command*> since(Mark from) const {
    std::vector<const Command*> out;
    for (const auto list : {canvas->pre_pass_commands().subspan(from.pre_pass),
                            canvas->commands().subspan(from.main)}) {
      for (const Command& c : list) out.push_back(&c);
    }
    return out;
  }
  template <class T>
  static std::size_t count(const std::vector<const Command*>& commands) {
    std::size_t n = 0;
    for (const Command* c : commands) n += std::holds_alternative<T>(c->command_type) ? 1 : 0;
    return n;
  }
  static std::size_t glyph_quads(const std::vector<const Command*>& commands) {
    std::size_t n = 0;
    for (const Command* c : commands) {
      if (c->glyph_texture.kind != renderer::GlyphTextureKind::None) n += c->triangles->count / 6;
    }
    return n;
  }
  std::expected<TextMetrics, Error> draw(std::string_view s, float x = 20, float y = 50) {
    return text.fill_text(*canvas, x, y, s, Paint::color(Color::white()), settings);
  }

  RecordingRenderer* renderer = nullptr;
  std::optional<Canvas> canvas;
  CanvasText text;
  FontId regular;
  TextSettings settings;
};

TEST_F(CanvasTextTest, FirstDrawRasterizesAndTheSecondOnlyAddsQuads) {
  const Mark start = first_new();
  ASSERT_TRUE(draw("Hi").has_value());
  const auto first = since(start);
  // Each new glyph: a clear of its cell and eight coverage fills.
  EXPECT_EQ(count<command::ClearRect>(first), 2u);
  EXPECT_EQ(count<command::ConvexFill>(first) + count<command::ConcaveFill>(first), 16u);
  ASSERT_TRUE(std::holds_alternative<command::SetRenderTarget>(first.front()->command_type));
  EXPECT_FALSE(std::get<command::SetRenderTarget>(first.front()->command_type).target.is_screen());
  EXPECT_EQ(canvas->render_target(), RenderTarget::screen());
  // The rasterising went into the pre-pass: the main list took the quads.
  EXPECT_EQ(canvas->commands().size() - start.main, 1u);
  EXPECT_EQ(glyph_quads(first), 2u);
  EXPECT_EQ(first.back()->glyph_texture.kind, renderer::GlyphTextureKind::AlphaMask);
  EXPECT_EQ(first.back()->glyph_texture.image, text.glyph_atlas().textures()[0].image_id);
  for (const Command* c : first) {
    if (!std::holds_alternative<command::ConcaveFill>(c->command_type) &&
        !std::holds_alternative<command::ConvexFill>(c->command_type)) {
      continue;
    }
    EXPECT_EQ(c->composite_operation.src_rgb, BlendFactor::One);
    EXPECT_EQ(c->composite_operation.dst_rgb, BlendFactor::One);
  }
  EXPECT_EQ(renderer->count(RecordingRenderer::CallKind::Alloc), 1u);

  const Mark again = first_new();
  ASSERT_TRUE(draw("Hi").has_value());
  const auto second = since(again);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::Triangles>(second[0]->command_type));
  EXPECT_EQ(glyph_quads(second), 2u);
  EXPECT_EQ(renderer->count(RecordingRenderer::CallKind::Alloc), 1u);
  EXPECT_EQ(canvas->save_depth(), 1u);
  EXPECT_EQ(canvas->state().transform, Transform2D::identity());
}

TEST_F(CanvasTextTest, SizesAbove92AreDrawnAsOutlines) {
  struct Case {
    const char* name;
    float size;
    bool atlas;
  };
  const Case cases[] = {{"92", 92, true}, {"92.5", 92.5f, false}, {"200", 200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanvasText fresh;
    settings.fonts[0] = *fresh.add_font_mem(embedded::rubik_regular());
    settings.font_size = c.size;
    const Mark start = first_new();
    ASSERT_TRUE(fresh.fill_text(*canvas, 10, 150, "R", Paint::color(Color::white()), settings));
    const auto commands = since(start);
    EXPECT_EQ(fresh.glyph_atlas().textures().size(), c.atlas ? 1u : 0u);
    EXPECT_EQ(glyph_quads(commands), c.atlas ? 1u : 0u);
    EXPECT_EQ(count<command::ClearRect>(commands), c.atlas ? 1u : 0u);
    EXPECT_EQ(count<command::ConvexFill>(commands) + count<command::ConcaveFill>(commands),
              c.atlas ? 8u : 1u);
    canvas->flush();
    fresh.end_frame(*canvas);
  }
}

TEST_F(CanvasTextTest, SubpixelPositionsAreSeparateEntries) {
  ASSERT_TRUE(draw("H", 10.0f));
  ASSERT_TRUE(draw("H", 10.5f));
  EXPECT_EQ(text.glyph_atlas().rendered_glyph_count(), 2u);
  EXPECT_EQ(subpixel_location(10.0f), 0);
  EXPECT_EQ(subpixel_location(10.5f), 5);
  EXPECT_EQ(subpixel_location(10.96f), 10);
  EXPECT_EQ(subpixel_location(-3.5f), 0);
}

TEST(SubpixelLocationTest, TenthsOfTheFractionRoundHalfUpAndNonFiniteGiveZero) {
  struct Case {
    float x;
    int tenths;
  };
  const Case cases[] = {
      {0.04f, 0},
      {0.05f, 1},
      {0.06f, 1},
      {0.949f, 9},
      {0.95f, 10},
      {0.999f, 10},
      {7.25f, 3},
      {8388607.5f, 5},
      {16777216.0f, 0},
      {-0.5f, 0},
      {std::numeric_limits<float>::infinity(), 0},
      {-std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(subpixel_location(c.x), c.tenths);
  }
}

TEST_F(CanvasTextTest, EveryQuadShowsItsOwnAtlasCellWarmAndAfterClear) {
  // Over a thousand keys (the alphabet in two sizes and two letters in 33
  // sizes, each at every sub-pixel location), so lookups share and evict
  // slots of the recent-lookup cache, also between keys that differ only in
  // size or sub-pixel location. Each quad's
  // top-left corner must be its own glyph's cell as the atlas's map records
  // it: pen x truncated plus the bearing, less the one-pixel margin; the
  // texture corner at the cell's origin over the 512-pixel side.
  struct Corner {
    float x, y, s, t;
    auto operator<=>(const Corner&) const = default;
  };
  const auto draw_all = [&]() -> std::size_t {
    std::size_t clears = 0;
    std::vector<std::pair<std::string_view, float>> runs{{"abcdefghijklmnopqrstuvwxyz", 14},
                                                         {"abcdefghijklmnopqrstuvwxyz", 19}};
    for (int size = 8; size <= 40; ++size) runs.emplace_back("ab", static_cast<float>(size));
    for (const auto& [label, size] : runs) {
      settings.font_size = size;
      for (int k = 0; k <= 10; ++k) {
        SCOPED_TRACE(::testing::Message() << size << " at +" << k << "/11");
        const float x = 20 + static_cast<float>(k) / 11;
        const Mark start = first_new();
        const auto metrics = draw(label, x, 60);
        if (!metrics) {
          ADD_FAILURE() << "not drawn";
          continue;
        }
        std::vector<Corner> drawn;
        for (const Command* c : since(start)) {
          clears += std::holds_alternative<command::ClearRect>(c->command_type) ? 1 : 0;
          if (c->glyph_texture.kind == renderer::GlyphTextureKind::None) continue;
          const auto verts = canvas->vertices().subspan(c->triangles->first, c->triangles->count);
          for (std::size_t i = 0; i < verts.size(); i += 6) {
            drawn.push_back({verts[i].x, verts[i].y, verts[i].u, verts[i].v});
          }
        }
        std::vector<Corner> expected;
        for (const ShapedGlyph& g : metrics->glyphs) {
          const auto* entry = text.glyph_atlas().find(RenderedGlyphId::make(
              g.glyph_id, regular, size, 1, RenderMode::Fill, subpixel_location(g.x), {}));
          if (entry == nullptr || !entry->has_value()) {
            ADD_FAILURE() << "glyph " << g.glyph_id << " not in the atlas";
            continue;
          }
          const RenderedGlyph& cell = **entry;
          expected.push_back({std::trunc(g.x) + static_cast<float>(cell.bearing_x) - 1,
                              std::round(g.y) - static_cast<float>(cell.bearing_y) - 1,
                              static_cast<float>(cell.atlas_x) / 512,
                              static_cast<float>(cell.atlas_y) / 512});
        }
        std::sort(drawn.begin(), drawn.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(drawn, expected);
      }
    }
    return clears;
  };
  const std::size_t cold = draw_all();
  const std::size_t keys = text.glyph_atlas().rendered_glyph_count();
  EXPECT_GT(keys, 1000u);
  EXPECT_EQ(cold, keys);  // one cell clear per new glyph
  EXPECT_EQ(draw_all(), 0u);
  EXPECT_EQ(text.glyph_atlas().rendered_glyph_count(), keys);

  canvas->flush();
  text.glyph_atlas().clear(*canvas);
  EXPECT_EQ(draw_all(), keys);
  EXPECT_EQ(text.glyph_atlas().rendered_glyph_count(), keys);
}

// Text whose size and position move in fractions (a label that grows, a
// number that drifts) adds atlas keys frame after frame. Over seeded random
// frames of such text beside a steady label, the atlas never holds more
// than kMaxAtlasImages images and makes no image twice; every glyph a
// frame draws is in the atlas when drawn; and a frame of the
// steady label alone, drawn again and again, rasterizes nothing after the
// first, so the bound does not make a working set rasterize every frame.
TEST_F(CanvasTextTest, TheAtlasStaysWithinItsImagesOverFramesOfMovingText) {
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  const auto next = [&](std::uint32_t below) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state % below);
  };
  const auto in_atlas = [&](const TextMetrics& metrics, float size) {
    for (const ShapedGlyph& g : metrics.glyphs) {
      const auto* entry = text.glyph_atlas().find(RenderedGlyphId::make(
          g.glyph_id, regular, size, 1, RenderMode::Fill, subpixel_location(g.x), {}));
      if (entry == nullptr) return false;
    }
    return true;
  };
  std::size_t most = 0;
  std::size_t forgets = 0;  // frames after which the atlas held fewer glyphs
  std::size_t before = 0;  // glyphs after the last frame
  for (int frame = 0; frame < 400; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    settings.font_size = 16;
    const auto steady = draw("Depth 3", 20, 30);
    ASSERT_TRUE(steady.has_value());
    EXPECT_TRUE(in_atlas(*steady, 16));
    for (int label = 0; label < 6; ++label) {
      const float size = 8 + static_cast<float>(next(600)) / 10;  // 8.0 to 67.9
      settings.font_size = size;
      const float x = 10 + static_cast<float>(next(1000)) / 10;
      const auto moving = draw("+1,250 light", x, 120);
      ASSERT_TRUE(moving.has_value());
      EXPECT_TRUE(in_atlas(*moving, size));
    }
    canvas->flush();
    text.end_frame(*canvas);
    const std::size_t images = text.glyph_atlas().textures().size();
    EXPECT_LE(images, kMaxAtlasImages);
    const std::size_t glyphs = text.glyph_atlas().rendered_glyph_count();
    if (glyphs < before) ++forgets;
    before = glyphs;
    most = std::max(most, images);
  }
  // The moving text filled the atlas, whose images then took new glyphs in
  // place of old ones: no image was made past the bound, or made again.
  EXPECT_EQ(most, kMaxAtlasImages);
  EXPECT_GE(forgets, 2u);
  EXPECT_EQ(renderer->count(RecordingRenderer::CallKind::Alloc), kMaxAtlasImages);

  settings.font_size = 16;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(::testing::Message() << "steady frame " << frame);
    const Mark start = first_new();
    ASSERT_TRUE(draw("Depth 3", 20, 30).has_value());
    const std::size_t cell_clears = count<command::ClearRect>(since(start));
    canvas->flush();
    text.end_frame(*canvas);
    if (frame > 0) {
      EXPECT_EQ(cell_clears, 0u);
    }
  }
}

// Seeded frames of text calls meeting new glyphs (random labels, sizes and
// sub-pixel positions, through an atlas of at most three images so that
// images are cleared and reused) between fills on the screen. In each frame
// handed to the renderer, the atlas work comes first and in one stretch per
// image: each atlas image is switched to at most once, nothing is drawn
// into an atlas image after anything else was drawn, and the stretch's
// clears come before its fills. Before, each text call that met a new glyph
// switched to its image and back.
TEST_F(CanvasTextTest, AFramesNewGlyphsAreDrawnFirstOneStretchAnImage) {
  text.glyph_atlas().set_image_limit(3);
  std::uint64_t state = 0x2545f4914f6cdd1du;
  const auto next = [&](std::uint32_t below) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state % below);
  };
  Path box;
  box.rect(0, 0, 30, 12);
  std::size_t atlas_switches = 0, calls_with_new_glyphs = 0, reuses = 0;
  for (int frame = 0; frame < 60; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    for (int call = 0, calls = 2 + static_cast<int>(next(10)); call < calls; ++call) {
      std::string label;
      for (std::uint32_t i = 0, n = 1 + next(6); i < n; ++i) {
        label += static_cast<char>(next(3) == 0 ? 'A' + next(26) : 'a' + next(26));
      }
      settings.font_size = 8 + static_cast<float>(next(500)) / 10;
      const std::size_t glyphs = text.glyph_atlas().rendered_glyph_count();
      const float x = 10 + static_cast<float>(next(3000)) / 10;
      const float y = 20 + static_cast<float>(next(1600)) / 10;
      ASSERT_TRUE(draw(label, x, y).has_value());
      if (text.glyph_atlas().rendered_glyph_count() != glyphs) ++calls_with_new_glyphs;
      if (text.glyph_atlas().rendered_glyph_count() < glyphs) ++reuses;
      canvas->save();
      canvas->translate(x, y);
      canvas->fill_path(box, Paint::color(Color::rgbaf(0.2f, 0.4f, 0.6f, 0.5f)));
      canvas->restore();
    }
    canvas->flush();
    text.end_frame(*canvas);

    std::vector<ImageId> atlas;
    for (const FontTexture& texture : text.glyph_atlas().textures()) atlas.push_back(texture.image_id);
    const auto is_atlas = [&](const RenderTarget& t) {
      return !t.is_screen() && std::find(atlas.begin(), atlas.end(), *t.image) != atlas.end();
    };
    RenderTarget target = RenderTarget::screen();
    std::vector<ImageId> switched;
    bool other_drawn = false, filled = false;
    for (const Command& c : renderer->frames.back().commands) {
      if (const auto* set = std::get_if<command::SetRenderTarget>(&c.command_type)) {
        target = set->target;
        filled = false;
        if (!is_atlas(target)) continue;
        EXPECT_EQ(std::count(switched.begin(), switched.end(), *target.image), 0);
        switched.push_back(*target.image);
        continue;
      }
      if (!is_atlas(target)) {
        other_drawn = true;
        continue;
      }
      EXPECT_FALSE(other_drawn) << "atlas work after other drawing";
      const bool clear = std::holds_alternative<command::ClearRect>(c.command_type);
      EXPECT_FALSE(clear && filled) << "a clear after a fill of its image";
      filled = filled || !clear;
    }
    atlas_switches += switched.size();
  }
  // The frames met new glyphs in many calls and reused images.
  EXPECT_GT(calls_with_new_glyphs, 3 * atlas_switches / 2);
  EXPECT_GT(reuses, 0u);
}

TEST_F(CanvasTextTest, ControlCharactersDrawNothing) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t quads;
  };
  const Case cases[] = {
      {"NUL and SOH", std::string("\0\x01", 2), 0},
      {"NUL inside a word", std::string("a\0b", 3), 2},
      {"line feed", "ab\n", 2},
      {"C1 control", "a\u0085", 1},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mark start = first_new();
    auto m = draw(c.text);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(glyph_quads(since(start)), c.quads);
    if (c.quads == 0) {
      EXPECT_EQ(since(start).size(), 0u);
    }
  }
}

TEST_F(CanvasTextTest, GlyphQuadsCoverTheGlyphBoxes) {
  settings.font_size = 30;
  auto m = draw("Ab\u221e", 20.3f, 80);
  ASSERT_TRUE(m.has_value());
  const Command& last = canvas->commands().back();
  const auto verts = canvas->vertices().subspan(last.triangles->first, last.triangles->count);
  ASSERT_EQ(verts.size(), 18u);
  const Font& font = *text.context().impl().font(regular);
  const FaceRef face = font.face_ref_with_normalized_coords({});
  const float s = 30.0f / static_cast<float>(font.units_per_em());
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ShapedGlyph& g = m->glyphs[i];
    const Glyph* glyph = font.glyph(face, g.glyph_id, {});
    ASSERT_NE(glyph, nullptr);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (std::size_t k = 0; k < 6; ++k) {
      x0 = std::fmin(x0, verts[6 * i + k].x);
      x1 = std::fmax(x1, verts[6 * i + k].x);
      y0 = std::fmin(y0, verts[6 * i + k].y);
      y1 = std::fmax(y1, verts[6 * i + k].y);
    }
    const float left = g.x + glyph->metrics.bearing_x * s;
    const float right = left + glyph->metrics.width * s;
    const float top = g.y - glyph->metrics.bearing_y * s;
    const float bottom = top + glyph->metrics.height * s;
    EXPECT_LE(x0, left);
    EXPECT_GE(x1, right - 1);
    EXPECT_LE(y0, top);
    EXPECT_GE(y1, bottom - 1);
    EXPECT_LE(x1 - x0, glyph->metrics.width * s + 5);
    EXPECT_LE(y1 - y0, glyph->metrics.height * s + 5);
  }
}

TEST_F(CanvasTextTest, GlobalAlphaAndTransformReachTheQuads) {
  canvas->translate(100, 10);
  canvas->set_global_alpha(0.5f);
  ASSERT_TRUE(draw("o", 0, 40));
  const Command& last = canvas->commands().back();
  const auto& params = std::get<command::Triangles>(last.command_type).params;
  EXPECT_FLOAT_EQ(params.inner_col[3], 0.5f);
  const Vertex& v = canvas->vertices()[last.triangles->first];
  EXPECT_GT(v.x, 95);
  EXPECT_GT(v.y, 25);
  EXPECT_FLOAT_EQ(canvas->state().alpha, 0.5f);
}

TEST_F(CanvasTextTest, ErrorsLeaveTheCanvasAsItWas) {
  // No font at all: nothing recorded.
  CanvasText empty;
  const Mark start = first_new();
  auto none = empty.fill_text(*canvas, 0, 0, "x", Paint::color(Color::white()), TextSettings{});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, ErrorKind::NoFontFound);
  EXPECT_EQ(first_new(), start);

  // A glyph cell larger than an empty atlas.
  const Font& font = *text.context().impl().font(regular);
  const FaceRef face = font.face_ref_with_normalized_coords({});
  const auto glyph = static_cast<std::uint16_t>(
      text.context().impl().measure_text(0, 0, "W", settings)->glyphs[0].glyph_id);
  const PositionedGlyph glyphs[] = {{0, 0, glyph}};
  GlyphDrawCommands commands;
  auto big = text.glyph_atlas().render_atlas(*canvas, regular, font, face, glyphs, 1000, 1,
                                             RenderMode::Fill, {}, commands);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().kind, ErrorKind::FontSizeTooLargeForAtlas);
  EXPECT_EQ(canvas->render_target(), RenderTarget::screen());
  EXPECT_EQ(canvas->save_depth(), 1u);

  // An image the renderer refuses.
  renderer->fail_alloc = Error(ErrorKind::ImageTooLarge);
  auto refused = draw("k");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::ImageTooLarge);
  EXPECT_EQ(canvas->render_target(), RenderTarget::screen());
  renderer->fail_alloc.reset();
  EXPECT_TRUE(draw("k").has_value());
}

TEST_F(CanvasTextTest, MeasureMatchesDrawAndScalesBack) {
  auto drawn = draw("Sunlit Shallows");
  auto measured = text.measure_text(*canvas, 20, 50, "Sunlit Shallows", settings);
  ASSERT_TRUE(drawn && measured);
  EXPECT_FLOAT_EQ(drawn->width, measured->width);
  canvas->scale(2, 2);
  auto scaled = text.measure_text(*canvas, 20, 50, "Sunlit Shallows", settings);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_NEAR(scaled->width, measured->width, 1.0f);
  EXPECT_NEAR(scaled->x, 20, 1e-4f);
}

// What a fill_text recorded and returned.
struct Drawn {
  std::vector<Vertex> vertices;
  std::vector<std::tuple<float, float, std::uint16_t>> glyphs;
  float x = 0, y = 0, width = 0, height = 0;
  std::size_t final_byte_index = 0;
  friend bool operator==(const Drawn& a, const Drawn& b) {
    return a.glyphs == b.glyphs &&
           std::tie(a.x, a.y, a.width, a.height, a.final_byte_index) ==
               std::tie(b.x, b.y, b.width, b.height, b.final_byte_index) &&
           a.vertices.size() == b.vertices.size() &&
           (a.vertices.empty() || std::memcmp(a.vertices.data(), b.vertices.data(),
                                              a.vertices.size() * sizeof(Vertex)) == 0);
  }
};

// A canvas with its own text parts and the two Rubik fonts.
struct TextSetup {
  std::optional<Canvas> canvas;
  CanvasText text;
  FontId regular, bold;
  TextSetup() {
    canvas.emplace(*Canvas::make(std::make_unique<RecordingRenderer>()));
    canvas->set_size(400, 200, 1);
    regular = *text.add_font_mem(embedded::rubik_regular());
    bold = *text.add_font_mem(embedded::rubik_extra_bold());
  }
  // Draws the text and collects what the draw recorded and returned.
  Drawn fill(float x, float y, std::string_view s, const TextSettings& settings) {
    const std::size_t start = canvas->commands().size();
    auto metrics = text.fill_text(*canvas, x, y, s, Paint::color(Color::white()), settings);
    Drawn out;
    if (!metrics) {
      ADD_FAILURE() << "not drawn";
      return out;
    }
    for (std::size_t i = start; i < canvas->commands().size(); ++i) {
      const auto& range = canvas->commands()[i].triangles;
      if (!range) continue;
      const auto verts = canvas->vertices().subspan(range->first, range->count);
      out.vertices.insert(out.vertices.end(), verts.begin(), verts.end());
    }
    for (const ShapedGlyph& g : metrics->glyphs) out.glyphs.emplace_back(g.x, g.y, g.glyph_id);
    out.x = metrics->x;
    out.y = metrics->y;
    out.width = metrics->width;
    out.height = metrics->height;
    out.final_byte_index = metrics->final_byte_index;
    return out;
  }
};

TEST(CanvasTextLayoutTest, ADrawAfterAMeasureOfOtherInputsDrawsItsOwnInputs) {
  // A draw may take the layout of the measure before it. After each change
  // between the two, the draw must record what a draw without the measure
  // records, and return the same metrics.
  struct Case {
    const char* name;
    // Changes the draw's inputs after the measure.
    void (*change)(TextSetup&, TextSettings&, std::string&, float& x);
  };
  const Case cases[] = {
      {"nothing", [](TextSetup&, TextSettings&, std::string&, float&) {}},
      {"font", [](TextSetup& s, TextSettings& t, std::string&, float&) { t.fonts[0] = s.bold; }},
      {"size", [](TextSetup&, TextSettings& t, std::string&, float&) { t.font_size = 17; }},
      {"letter spacing",
       [](TextSetup&, TextSettings& t, std::string&, float&) { t.letter_spacing = 1.5f; }},
      {"alignment",
       [](TextSetup&, TextSettings& t, std::string&, float&) { t.align = Align::Center; }},
      {"baseline",
       [](TextSetup&, TextSettings& t, std::string&, float&) { t.baseline = Baseline::Top; }},
      {"text of the same length",
       [](TextSetup&, TextSettings&, std::string& text, float&) { text = "Depth 4"; }},
      {"a text too long to keep",
       [](TextSetup&, TextSettings&, std::string& text, float&) { text = std::string(200, 'w'); }},
      {"position", [](TextSetup&, TextSettings&, std::string&, float& x) { x += 0.25f; }},
      {"transform scale",
       [](TextSetup& s, TextSettings&, std::string&, float&) { s.canvas->scale(2, 2); }},
      {"pixel ratio",
       [](TextSetup& s, TextSettings&, std::string&, float&) { s.canvas->set_size(400, 200, 2); }},
      {"atlas cleared", [](TextSetup& s, TextSettings&, std::string&,
                           float&) { s.text.glyph_atlas().clear(*s.canvas); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both draw the old inputs first, so that their atlases match; `fresh`
    // a whole pixel lower (the same glyph cells, but other inputs). Then
    // `measured` measures the old inputs and draws the changed ones, and
    // `fresh` draws the changed ones, which it has laid out for nothing
    // before.
    TextSetup measured;
    TextSetup fresh;
    TextSettings settings = TextSettings::make({&measured.regular, 1}, 16);
    std::string text = "Depth 3";
    float x = 20;
    (void)measured.fill(x, 50, text, settings);
    (void)fresh.fill(x, 90, text, settings);
    EXPECT_TRUE(measured.text.measure_text(*measured.canvas, x, 50, text, settings));

    TextSettings changed_measured = settings;
    TextSettings changed_fresh = settings;
    std::string text_measured = text, text_fresh = text;
    float x_measured = x, x_fresh = x;
    c.change(measured, changed_measured, text_measured, x_measured);
    c.change(fresh, changed_fresh, text_fresh, x_fresh);
    const Drawn expected = fresh.fill(x_fresh, 50, text_fresh, changed_fresh);
    const Drawn drawn = measured.fill(x_measured, 50, text_measured, changed_measured);
    EXPECT_FALSE(expected.vertices.empty());
    EXPECT_EQ(drawn.glyphs, expected.glyphs);
    EXPECT_TRUE(drawn == expected);
  }
}

TEST(CanvasTextLayoutTest, MoreLabelsThanRecentLayoutsDrawAsWithoutMeasures) {
  // 3,000 labels of several lengths at their own positions, each measured
  // and then drawn, twice over: far more than the recent layouts hold, so
  // entries are replaced, also by shorter texts. Every draw must match the
  // draw of a canvas that never measures.
  TextSetup measured;
  TextSetup fresh;
  std::vector<std::string> labels;
  for (int i = 0; i < 3000; ++i) {
    labels.push_back(std::string(static_cast<std::size_t>(i % 7), 'a' + i % 26) +
                     std::to_string(i));
  }
  std::size_t mismatches = 0;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      TextSettings settings = TextSettings::make(
          {i % 3 == 0 ? &measured.bold : &measured.regular, 1}, i % 2 == 0 ? 14.0f : 18.0f);
      const auto x = static_cast<float>(i % 40) * 9.5f;
      const auto y = static_cast<float>(i % 17) * 11.0f;
      (void)measured.text.measure_text(*measured.canvas, x, y, labels[i], settings);
      mismatches +=
          measured.fill(x, y, labels[i], settings) == fresh.fill(x, y, labels[i], settings) ? 0 : 1;
    }
    measured.canvas->flush();
    fresh.canvas->flush();
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(CanvasTextLayoutTest, FontsAndCacheChangesStartANewGeneration) {
  TextContextImpl context;
  std::uint64_t seen = context.generation();
  const auto changed = [&] {
    const bool differs = context.generation() != seen;
    seen = context.generation();
    return differs;
  };
  ASSERT_TRUE(context.add_font_mem(embedded::rubik_regular()));
  EXPECT_TRUE(changed());
  EXPECT_FALSE(context.add_font_mem(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(changed());
  context.resize_shaping_run_cache(10);
  EXPECT_TRUE(changed());
  context.resize_shaped_words_cache(10);
  EXPECT_TRUE(changed());
  context.clear_caches();
  EXPECT_TRUE(changed());
  (void)context.measure_text(0, 0, "x", TextSettings{});
  EXPECT_FALSE(changed());
}

}  // namespace
}  // namespace vellumine::text
