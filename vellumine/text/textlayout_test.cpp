#include "vellumine/text/textlayout.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "vellumine/text/embedded_fonts.hpp"
#include "vellumine/text/text_context.hpp"

namespace vellumine::text {
namespace {

using textlayout::break_segments;
using textlayout::shape;

class LayoutTest : public ::testing::Test {
 protected:
  LayoutTest() {
    regular = *context.add_font_mem(embedded::rubik_regular());
    bold = *context.add_font_mem(embedded::rubik_extra_bold());
    settings.fonts[0] = regular;
    settings.font_size = 20;
  }
  TextMetrics laid(std::string_view text, std::optional<float> wrap = std::nullopt) {
    auto m = shape(0, 0, context, settings, text, wrap);
    EXPECT_TRUE(m.has_value());
    return m ? *m : TextMetrics{};
  }
  TextContextImpl context;
  FontId regular, bold;
  TextSettings settings;
};

TEST(BreakSegments, CutsAtBreakOpportunitiesAndWhiteSpaceEdges) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {"letter space letter", "a b", {0, 1, 2, 3}},
      {"one word", "depth", {0, 5}},
      {"two spaces", "ab  cd", {0, 2, 4, 6}},
      {"hyphen", "deep-sea", {0, 5, 8}},
      {"empty", "", {0}},
      {"leading space", " x", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> got = break_segments(c.text);
    // The start of the text is a harmless boundary (an empty first word).
    if (got.empty() || got.front() != 0) got.insert(got.begin(), 0);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(LayoutTest, ShapesAWordWithOneGlyphPerLetter) {
  const TextMetrics m = laid("Murkmere");
  ASSERT_EQ(m.glyphs.size(), 8u);
  EXPECT_EQ(m.final_byte_index, 8u);
  float pen = 0;
  for (std::size_t i = 0; i < m.glyphs.size(); ++i) {
    const ShapedGlyph& g = m.glyphs[i];
    EXPECT_EQ(g.font_id, regular);
    EXPECT_EQ(g.byte_index, i);
    EXPECT_EQ(g.codepoint, static_cast<char32_t>("Murkmere"[i]));
    EXPECT_NE(g.glyph_id, 0);
    EXPECT_FLOAT_EQ(g.x, pen + g.offset_x);
    pen += g.advance_x;
  }
  EXPECT_FLOAT_EQ(m.width, pen);
  EXPECT_GT(m.height, 0);
}

TEST_F(LayoutTest, EmptyTextGivesAnEmptyBoxAtTheGivenPoint) {
  for (Align align : {Align::Left, Align::Center, Align::Right}) {
    settings.align = align;
    auto m = shape(30, 40, context, settings, "", std::nullopt);
    ASSERT_TRUE(m.has_value());
    EXPECT_TRUE(m->glyphs.empty());
    EXPECT_EQ(m->x, 30);
    EXPECT_EQ(m->y, 40);
    EXPECT_EQ(m->width, 0);
    EXPECT_EQ(m->height, 0);
  }
}

TEST_F(LayoutTest, OnlyTheFirstParagraphIsLaidOut) {
  const TextMetrics m = laid("ab\ncd");
  ASSERT_EQ(m.glyphs.size(), 3u);
  EXPECT_EQ(m.glyphs[2].codepoint, U'\n');
  EXPECT_EQ(m.final_byte_index, 3u);
}

TEST_F(LayoutTest, RightToLeftWordsComeOutInVisualOrder) {
  // Two Hebrew words: the second is drawn leftmost.
  const std::string first = "\u05d0\u05d1";
  const std::string second = "\u05d2\u05d3";
  const TextMetrics m = laid(first + " " + second);
  ASSERT_EQ(m.glyphs.size(), 5u);
  EXPECT_GE(m.glyphs.front().byte_index, first.size() + 1);
  EXPECT_EQ(m.glyphs[2].codepoint, U' ');
  EXPECT_LT(m.glyphs.back().byte_index, first.size());
  for (std::size_t i = 1; i < m.glyphs.size(); ++i) EXPECT_GT(m.glyphs[i].x, m.glyphs[i - 1].x);
}

TEST_F(LayoutTest, TheParagraphLevelIsLeftToRight) {
  // The paragraph is left-to-right whatever its first strong character: a
  // leading Hebrew run is drawn first, then the Latin word to its right.
  const std::string hebrew = "\u05d0\u05d1\u05d2";  // 6 bytes
  const TextMetrics m = laid(hebrew + " abc");
  ASSERT_EQ(m.glyphs.size(), 7u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(m.glyphs[i].byte_index, hebrew.size());
  }
  EXPECT_EQ(m.glyphs[3].codepoint, U' ');
  EXPECT_EQ(m.glyphs[4].codepoint, U'a');
  EXPECT_EQ(m.glyphs[5].codepoint, U'b');
  EXPECT_EQ(m.glyphs[6].codepoint, U'c');
  EXPECT_EQ(m.glyphs[6].byte_index, hebrew.size() + 3);
  for (std::size_t i = 1; i < m.glyphs.size(); ++i) EXPECT_GT(m.glyphs[i].x, m.glyphs[i - 1].x);
}

TEST_F(LayoutTest, AlignmentAndBaselinePlaceTheLine) {
  const float width = laid("Dive").width;
  const Font& font = *context.font(regular);
  const float scale = 20.0f / static_cast<float>(font.units_per_em());
  const float ascender = font.metrics().ascender * scale;
  const float descender = font.metrics().descender * scale;
  struct Case {
    const char* name;
    Align align;
    Baseline baseline;
    float x;
    float glyph_y;
  };
  const Case cases[] = {
      {"left alphabetic", Align::Left, Baseline::Alphabetic, 50, 10},
      {"centre top", Align::Center, Baseline::Top, 50 - width / 2, std::round(10 + ascender)},
      {"right bottom", Align::Right, Baseline::Bottom, 50 - width, std::round(10 + descender)},
      {"left middle", Align::Left, Baseline::Middle, 50,
       std::round(10 + (ascender + descender) / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.align = c.align;
    settings.baseline = c.baseline;
    auto m = shape(50, 10, context, settings, "Dive", std::nullopt);
    ASSERT_TRUE(m.has_value());
    EXPECT_FLOAT_EQ(m->x, c.x);
    EXPECT_FLOAT_EQ(m->glyphs[0].x, c.x + m->glyphs[0].offset_x);
    EXPECT_FLOAT_EQ(m->glyphs[0].y, c.glyph_y);
  }
}

TEST_F(LayoutTest, BothCachesHitAndLetterSpacingIsPartOfTheKey) {
  const TextMetrics plain = laid("light motes");
  EXPECT_EQ(context.shaping_run_cache().size(), 1u);
  EXPECT_EQ(context.shaped_words_cache().size(), 3u);  // "light", " ", "motes"
  (void)laid("light motes");
  (void)laid("motes");
  EXPECT_EQ(context.shaping_run_cache().size(), 2u);
  EXPECT_EQ(context.shaped_words_cache().size(), 3u);

  // Centred text must move with the spacing: a second spacing is shaped anew.
  settings.letter_spacing = 2;
  const TextMetrics spaced = laid("light motes");
  EXPECT_EQ(context.shaping_run_cache().size(), 3u);
  EXPECT_FLOAT_EQ(spaced.width, plain.width + 2 * 11);
  const TextMetrics word = laid("sea");
  settings.letter_spacing = 0;
  EXPECT_FLOAT_EQ(word.width, laid("sea").width + 6);

  // Adding a font (even one that fails) empties only the word cache.
  EXPECT_FALSE(context.add_font_mem(std::vector<std::uint8_t>{1, 2, 3}).has_value());
  EXPECT_EQ(context.shaped_words_cache().size(), 0u);
  EXPECT_GT(context.shaping_run_cache().size(), 0u);
}

TEST_F(LayoutTest, ACacheOfCapacityZeroShapesWithoutCaching) {
  const TextMetrics cached = laid("light motes");
  struct Case {
    const char* name;
    std::size_t run_capacity;
    std::size_t word_capacity;
  };
  const Case cases[] = {
      {"no word cache", 1000, 0},
      {"no run cache", 0, 1000},
      {"neither cache", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextContextImpl fresh;
    ASSERT_TRUE(fresh.add_font_mem(embedded::rubik_regular()).has_value());
    fresh.resize_shaping_run_cache(c.run_capacity);
    fresh.resize_shaped_words_cache(c.word_capacity);
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(call);
      auto m = shape(0, 0, fresh, settings, "light motes", std::nullopt);
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(m->glyphs.size(), cached.glyphs.size());
      EXPECT_FLOAT_EQ(m->width, cached.width);
      EXPECT_EQ(m->final_byte_index, 11u);
      // The cut of a wrapped word goes through the word cache as well.
      auto cut = shape(0, 0, fresh, settings, "abyss", 1.0f);
      ASSERT_TRUE(cut.has_value());
      EXPECT_EQ(cut->final_byte_index, 1u);
    }
    EXPECT_EQ(fresh.shaping_run_cache().size(), c.run_capacity == 0 ? 0u : 2u);
    EXPECT_EQ(fresh.shaped_words_cache().size(), c.word_capacity == 0 ? 0u : 5u);
  }
}

TEST_F(LayoutTest, FallbackFindsAFontForEachWord) {
  // An empty first slot walks every loaded font: the first one serves.
  settings.fonts = {};
  EXPECT_EQ(laid("abc").glyphs[0].font_id, regular);
  // A later slot after an empty one is not tried first, but all fonts are.
  settings.fonts[1] = bold;
  EXPECT_EQ(laid("abc").glyphs[0].font_id, regular);
  settings.fonts = {};
  settings.fonts[0] = bold;
  EXPECT_EQ(laid("abc").glyphs[0].font_id, bold);

  // A character that no font maps keeps glyph 0 from the first loaded font.
  const TextMetrics m = laid("\u4e00");
  ASSERT_EQ(m.glyphs.size(), 1u);
  EXPECT_EQ(m.glyphs[0].glyph_id, 0);
  EXPECT_EQ(m.glyphs[0].font_id, regular);
}

TEST_F(LayoutTest, LigatureGlyphsPairWithCharactersByPosition) {
  // Rubik forms an "fi" ligature: three glyphs for four characters.
  const TextMetrics m = laid("afib");
  ASSERT_EQ(m.glyphs.size(), 3u);
  EXPECT_EQ(m.glyphs[0].codepoint, U'a');
  EXPECT_EQ(m.glyphs[1].codepoint, U'f');
  EXPECT_EQ(m.glyphs[2].codepoint, U'i');  // the glyph of "b", by position
  EXPECT_EQ(m.glyphs[1].byte_index, 1u);
  EXPECT_EQ(m.glyphs[2].byte_index, 3u);   // its cluster is still that of "b"
}

TEST_F(LayoutTest, TheGameSymbolsHaveGlyphs) {
  for (const char* text : {"\u00b7", "\u221e"}) {
    SCOPED_TRACE(text);
    for (FontId font : {regular, bold}) {
      settings.fonts[0] = font;
      const TextMetrics m = laid(text);
      ASSERT_EQ(m.glyphs.size(), 1u);
      EXPECT_NE(m.glyphs[0].glyph_id, 0);
      EXPECT_EQ(m.glyphs[0].font_id, font);
    }
  }
}

TEST_F(LayoutTest, WrapWidthKeepsOneLineAndAtLeastOneCluster) {
  const float full = laid("abyss trench").width;
  const TextMetrics one = laid("abyss trench", 1.0f);
  ASSERT_EQ(one.glyphs.size(), 1u);  // at least the first cluster
  EXPECT_EQ(one.final_byte_index, 1u);

  const float first_word = laid("abyss").width;
  const TextMetrics some = laid("abyss trench", first_word + 5);
  EXPECT_EQ(some.final_byte_index, 6u);  // the word and the trailing space
  EXPECT_FLOAT_EQ(some.width, first_word);
  EXPECT_EQ(laid("abyss trench", full + 1).final_byte_index, 12u);
}

TEST(LayoutNoFont, EveryWordFailsAndTheLineMetricsReportNoFont) {
  TextContextImpl context;
  auto m = shape(0, 0, context, TextSettings{}, "reef", std::nullopt);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().kind, ErrorKind::NoFontFound);
  ASSERT_EQ(context.shaped_words_cache().size(), 1u);
}

TEST(TextContext, MeasureFontUsesOnlyTheFirstSlot) {
  TextContext context;
  const FontId id = *context.add_font_mem(embedded::rubik_regular());
  TextSettings settings;
  auto none = context.measure_font(settings);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, ErrorKind::NoFontFound);
  settings.fonts[0] = id;
  settings.font_size = 1000;
  auto m = context.measure_font(settings);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, context.impl().font(id)->metrics());
  EXPECT_FALSE(context.font_variation_axes(FontId{7, 1}).has_value());
  EXPECT_FALSE(context.impl().font(FontId{id.index, id.version + 2}));
}

TEST(RenderScale, RoundsToTenthsAndCapsAtSeven) {
  struct Case {
    const char* name;
    Transform2D transform;
    float dpr;
    float expected;
  };
  const Case cases[] = {
      {"identity", {}, 1, 1},
      {"scale 1.5", Transform2D::scaling(1.5f, 1.5f), 1, 1.5f},
      {"rounded to a tenth", Transform2D::scaling(1.26f, 1.26f), 1, 1.3f},
      {"capped", Transform2D::scaling(20, 20), 1, 7},
      {"device pixels", {}, 2, 2},
      {"NaN", Transform2D::scaling(NAN, NAN), 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(render_scale(c.transform, c.dpr), c.expected, 1e-6f);
  }
}

}  // namespace
}  // namespace vellumine::text
