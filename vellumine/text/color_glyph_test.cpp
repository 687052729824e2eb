// Colour-bitmap glyphs, with Debian's Noto Color Emoji (CBDT strikes).
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "vellumine/testing/recording_renderer.hpp"
#include "vellumine/text/canvas_text.hpp"
#include "vellumine/text/embedded_fonts.hpp"

namespace vellumine::text {
namespace {

using testing::RecordingRenderer;

constexpr const char* kEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function returning void. A file that
// cannot be opened therefore records a failure but still yields an empty vector, since the
// iterator over a failed stream equals the end iterator at once.
std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path << " is missing: run scripts/setup.sh";
  return {std::istreambuf_iterator<char>(in), {}};
}

class ColorGlyphTest : public ::testing::Test {
 protected:
  ColorGlyphTest() {
    auto owned = std::make_unique<RecordingRenderer>();
    // The raw pointer is taken before the move, because `owned` is null afterwards. It only
    // observes the renderer, so it must not be used once the canvas has gone.
    renderer = owned.get();
    canvas.emplace(*Canvas::make(std::move(owned)));
    canvas->set_size(400, 200, 1);
    regular = *canvas->add_font_mem(embedded::rubik_regular());
    emoji = *canvas->add_font_mem(read_file(kEmojiFont));
    // Rubik comes first and the emoji font second, so a string such as "a" plus the fish can draw
    // on both fonts with one settings object.
    settings.fonts[0] = regular;
    settings.fonts[1] = emoji;
  }
  std::size_t color_commands() const {
    std::size_t n = 0;
    for (const Command& c : canvas->commands()) {
      n += c.glyph_texture.kind == renderer::GlyphTextureKind::ColorTexture ? 1 : 0;
    }
    return n;
  }
  RecordingRenderer* renderer = nullptr;
  std::optional<Canvas> canvas;
  FontId regular, emoji;
  TextSettings settings;
};

TEST_F(ColorGlyphTest, BitmapGlyphsHaveNoPathAndStrikeMetrics) {
  const Font& font = *canvas->text().context().impl().font(emoji);
  auto m = canvas->text().context().impl().measure_text(0, 0, "\U0001F41F", settings);  // fish
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->glyphs.size(), 1u);
  EXPECT_EQ(m->glyphs[0].font_id, emoji);
  // The glyph id comes from the measured layout, so this looks up the very glyph that shaping
  // chose. Both empty braces stand for no variation coordinates.
  const Glyph* g = font.glyph(font.face_ref_with_normalized_coords({}), m->glyphs[0].glyph_id, {});
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->path.has_value());
  EXPECT_GT(g->metrics.width, 0);
  EXPECT_GT(g->metrics.bearing_y, 0);
  EXPECT_TRUE(font.has_color_bitmaps());
  EXPECT_FALSE(canvas->text().context().impl().font(regular)->has_color_bitmaps());
}

TEST_F(ColorGlyphTest, SmallTextUsesTheAtlasAndLargeTextTheFrameAtlas) {
  settings.font_size = 40;
  ASSERT_TRUE(canvas->fill_text(10, 60, "a\U0001F41F", Paint::color(Color::white()), settings));
  // The string has two glyphs but only the fish may count here; the letter "a" must not be drawn
  // from a colour texture.
  EXPECT_EQ(color_commands(), 1u);
  ASSERT_EQ(renderer->count(RecordingRenderer::CallKind::Update), 1u);
  EXPECT_EQ(canvas->text().glyph_atlas().textures().size(), 1u);
  EXPECT_EQ(canvas->text().ephemeral_glyph_atlas(), nullptr);
  // The bitmap arrives as straight RGBA: some opaque pixel with colour.
  const auto& image = renderer->images.begin()->second;
  bool coloured = false;
  // Steps one four-byte pixel at a time, with alpha at offset 3. The bound `i + 3 < size` admits
  // whole pixels only: 8 bytes give i = 0 and 4, and an empty image leaves `coloured` false.
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    coloured = coloured || (image.pixels[i + 3] == 255 && image.pixels[i] + image.pixels[i + 1] +
                                                              image.pixels[i + 2] > 0);
  }
  EXPECT_TRUE(coloured);
  canvas->flush();

  settings.font_size = 100;
  // Taken after the small text was flushed, so the baseline includes images that outlive a flush.
  // Each large frame must add exactly one image and give it back on flush.
  const std::size_t live = renderer->live_images();
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(canvas->fill_text(10, 150, "\U0001F41F", Paint::color(Color::white()), settings));
    ASSERT_NE(canvas->text().ephemeral_glyph_atlas(), nullptr);
    EXPECT_EQ(renderer->live_images(), live + 1);
    canvas->flush();
    EXPECT_EQ(canvas->text().ephemeral_glyph_atlas(), nullptr);
    EXPECT_EQ(renderer->live_images(), live);
  }
  // The count is cumulative: one update from the small text plus one from each of the two large
  // frames. Reusing the bitmap in the second frame would give 2.
  EXPECT_EQ(renderer->count(RecordingRenderer::CallKind::Update), 3u);  // rasterized each frame
}

TEST(ColorGlyphFallbackTest, AFontAddedAfterAMeasureServesTheDraw) {
  // Without shaping caches a new font changes the fallback at once: the
  // draw after the measure must not keep the measure's layout.
  auto canvas = *Canvas::make(std::make_unique<RecordingRenderer>());
  canvas.set_size(400, 200, 1);
  TextContextImpl& context = canvas.text().context().impl();
  context.resize_shaping_run_cache(0);
  context.resize_shaped_words_cache(0);
  const FontId regular = *canvas.add_font_mem(embedded::rubik_regular());
  TextSettings settings;
  settings.font_size = 20;
  const std::string_view fish = "\U0001F41F";
  // Only Rubik is loaded here and `settings.fonts` is left alone, so the fish still yields one
  // glyph, attributed to Rubik.
  auto before = canvas.measure_text(10, 60, fish, settings);
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(before->glyphs.size(), 1u);
  EXPECT_EQ(before->glyphs[0].font_id, regular);

  const FontId emoji = *canvas.add_font_mem(read_file(kEmojiFont));
  // Same text, position and settings as the measure; only the added font differs, so a changed
  // font id must come from the new fallback.
  auto drawn = canvas.fill_text(10, 60, fish, Paint::color(Color::white()), settings);
  ASSERT_TRUE(drawn.has_value());
  ASSERT_EQ(drawn->glyphs.size(), 1u);
  EXPECT_EQ(drawn->glyphs[0].font_id, emoji);
  std::size_t colour = 0;
  for (const Command& c : canvas.commands()) {
    colour += c.glyph_texture.kind == renderer::GlyphTextureKind::ColorTexture ? 1 : 0;
  }
  EXPECT_EQ(colour, 1u);
}

}  // namespace
}  // namespace vellumine::text
