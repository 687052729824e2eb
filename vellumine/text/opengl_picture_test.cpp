// Text drawn through the OpenGL renderer on a surfaceless EGL context: the
// title word, a paragraph of mixed sizes and weights, right-to-left text and
// a line with "·" and "∞". The frame is saved as text-picture.png in the
// test output directory, and the glyphs must land in their boxes.
#include <cmath>

#include <gtest/gtest.h>

#include "vellumine/renderer/opengl/testing/png.hpp"
#include "vellumine/renderer/opengl/testing/renderer_fixture.hpp"
#include "vellumine/text/canvas_text.hpp"
#include "vellumine/text/embedded_fonts.hpp"

namespace vellumine::renderer::opengl::testing {
namespace {

class TextPicture : public RendererFixture {
 protected:
  void SetUp() override { start(640, 360); }
  void TearDown() override {
    canvas.reset();
    RendererFixture::TearDown();
  }
  std::optional<Canvas> canvas;
};

struct Line {
  const char* text;
  bool bold;
  float size;
  float x, y;
};

bool bright(const Rgba& p) { return p[0] + p[1] + p[2] > 3 * 160; }

TEST_F(TextPicture, GlyphsLandInTheirBoxes) {
  canvas.emplace(*Canvas::make(std::move(owned_)));
  canvas->set_size(640, 360, 1);
  const FontId regular = *canvas->add_font_mem(text::embedded::rubik_regular());
  const FontId bold = *canvas->add_font_mem(text::embedded::rubik_extra_bold());
  canvas->clear_rect(0, 0, 640, 360, Color::rgbaf(0.05f, 0.1f, 0.2f, 1));

  const Line lines[] = {
      {"Murkmere", true, 64, 40, 90},                          // atlas
      {"Deep", true, 120, 40, 210},                            // outlines
      {"Light 120 \u00b7 Pearls \u221e", false, 16, 40, 260},  // symbols
      {"\u05e9\u05dc\u05d5\u05dd \u05d9\u05dd", false, 24, 40, 300},  // right to left
      {"Twilight Reef", true, 24, 40, 340},
  };
  std::vector<std::pair<TextSettings, text::TextMetrics>> drawn;
  for (const Line& line : lines) {
    SCOPED_TRACE(line.text);
    TextSettings settings;
    settings.fonts[0] = line.bold ? bold : regular;
    settings.font_size = line.size;
    auto metrics =
        canvas->fill_text(line.x, line.y, line.text, Paint::color(Color::white()), settings);
    ASSERT_TRUE(metrics.has_value());
    drawn.emplace_back(settings, *metrics);
  }
  canvas->flush();
  auto shot = gl_->screenshot();
  ASSERT_TRUE(shot.has_value());
  ASSERT_TRUE(write_png(test_output_dir() / "text-picture.png", *shot));

  // Every glyph with an outline has ink inside its box; nothing is drawn
  // right of the lines or between them.
  for (const auto& [settings, metrics] : drawn) {
    const text::Font& font = *canvas->text().context().impl().font(*settings.fonts[0]);
    const text::FaceRef face = font.face_ref_with_normalized_coords({});
    const float s = settings.font_size / static_cast<float>(font.units_per_em());
    for (const text::ShapedGlyph& g : metrics.glyphs) {
      const text::Glyph* glyph = font.glyph(face, g.glyph_id, {});
      if (glyph == nullptr) continue;
      const int x0 = static_cast<int>(std::floor(g.x + glyph->metrics.bearing_x * s));
      const int y0 = static_cast<int>(std::floor(g.y - glyph->metrics.bearing_y * s));
      const int x1 = static_cast<int>(std::ceil(x0 + glyph->metrics.width * s));
      const int y1 = static_cast<int>(std::ceil(y0 + glyph->metrics.height * s));
      int ink = 0;
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) ink += bright(at(*shot, x, y)) ? 1 : 0;
      }
      EXPECT_GT(ink, 0) << "glyph " << g.glyph_id << " at " << g.x << ", " << g.y;
    }
    const int right = static_cast<int>(std::ceil(metrics.x + metrics.width)) + 4;
    for (int y = static_cast<int>(metrics.y); y < static_cast<int>(metrics.y + metrics.height); ++y) {
      for (int x = right; x < 640; ++x) ASSERT_FALSE(bright(at(*shot, x, y))) << x << ", " << y;
    }
  }
  for (int x = 0; x < 640; ++x) EXPECT_FALSE(bright(at(*shot, x, 5)));  // above the title
}

}  // namespace
}  // namespace vellumine::renderer::opengl::testing

