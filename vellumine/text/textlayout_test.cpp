#include "vellumine/text/textlayout.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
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

// A text laid out before a font was added is laid out anew after it: the
// fallback may now find the font that has its characters, as it does on a
// context that held every font from the start.
TEST_F(LayoutTest, AFontAddedLaterServesTextsLaidOutBefore) {
  std::ifstream in("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", std::ios::binary);
  ASSERT_TRUE(in.good()) << "the colour emoji font is missing: run scripts/setup.sh";
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  const std::string text = "a \U0001F41F";  // a fish, which Rubik lacks
  ASSERT_EQ(laid(text).glyphs.at(2).glyph_id, 0);
  const auto emoji = context.add_font_mem(bytes);
  ASSERT_TRUE(emoji.has_value());
  const TextMetrics after = laid(text);
  EXPECT_EQ(after.glyphs.at(2).font_id, *emoji);
  EXPECT_NE(after.glyphs.at(2).glyph_id, 0);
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

  // Two wrap widths of one whole part are two keys: the word fits in the
  // wider one only, whichever was laid out first.
  const float wide = std::nextafter(first_word, 1e9f);
  const float narrow = std::floor(first_word) + 0.0625f;
  ASSERT_EQ(std::trunc(wide), std::trunc(narrow));
  EXPECT_EQ(laid("abyss", narrow).final_byte_index, 4u);
  EXPECT_EQ(laid("abyss", wide).final_byte_index, 5u);
}

// Seeded texts of Latin and Hebrew words, digits and neutral marks (which
// take the direction of the run around them, and mirror in a right-to-left
// one), at sizes and spacings drawn from few values (so that words recur
// under one key) or any value (so that keys keep coming and old ones are
// evicted), with each font order and alignment.
struct RandomLayout {
  std::string text;
  TextSettings settings;
  std::optional<float> wrap;
};
RandomLayout random_layout(std::mt19937_64& random, FontId regular, FontId bold) {
  static constexpr std::array<std::string_view, 14> kTokens = {
      "light", "Murk", "mere", "W@v%", "120", "(", ")", "[x]", "!",
      "\u05e9\u05dc\u05d5\u05dd", "\u05d9\u05dd", "\u05d0(\u05d1", "\u00e9\u00df", "afib"};
  const auto below = [&](std::uint64_t n) { return random() % n; };
  RandomLayout out;
  for (std::uint64_t i = 0, n = 1 + below(5); i < n; ++i) {
    if (i > 0) out.text += below(4) == 0 ? "  " : " ";
    out.text += kTokens[below(kTokens.size())];
  }
  out.settings.fonts = {};
  switch (below(3)) {
    case 0: out.settings.fonts[0] = regular; break;
    case 1: out.settings.fonts[0] = bold; break;
    default: out.settings.fonts[0] = bold, out.settings.fonts[1] = regular; break;
  }
  out.settings.font_size = below(2) == 0 ? 12.0f + 4.0f * static_cast<float>(below(4))
                                         : 8.0f + static_cast<float>(below(8000)) / 100.0f;
  out.settings.letter_spacing = below(4) == 0 ? static_cast<float>(below(3)) : 0.0f;
  out.settings.align = static_cast<Align>(below(3));
  out.settings.baseline = static_cast<Baseline>(below(4));
  if (below(4) == 0) {
    out.wrap = static_cast<float>(10 * (1 + below(20))) + static_cast<float>(below(4)) / 4;
  }
  return out;
}

// The first field in which two layouts differ, bit for bit; empty when none.
std::string layout_difference(const TextMetrics& got, const TextMetrics& want) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  if ((std::array{bits(got.x), bits(got.y), bits(got.width), bits(got.height)}) !=
      (std::array{bits(want.x), bits(want.y), bits(want.width), bits(want.height)})) {
    return "box";
  }
  if (got.final_byte_index != want.final_byte_index) return "final byte index";
  if (got.glyphs.size() != want.glyphs.size()) return "glyph count";
  for (std::size_t i = 0; i < got.glyphs.size(); ++i) {
    const ShapedGlyph& g = got.glyphs[i];
    const ShapedGlyph& w = want.glyphs[i];
    const std::string at = " of glyph " + std::to_string(i);
    if (g.glyph_id != w.glyph_id) return "id" + at;
    if (g.codepoint != w.codepoint) return "character" + at;
    if (g.byte_index != w.byte_index) return "byte index" + at;
    if (g.font_id != w.font_id) return "font" + at;
    if ((std::array{bits(g.x), bits(g.y), bits(g.advance_x), bits(g.advance_y), bits(g.offset_x),
                    bits(g.offset_y), bits(g.width), bits(g.height)}) !=
        (std::array{bits(w.x), bits(w.y), bits(w.advance_x), bits(w.advance_y), bits(w.offset_x),
                    bits(w.offset_y), bits(w.width), bits(w.height)})) {
      return "place" + at;
    }
  }
  return {};
}

// A layout is a function of its text, settings and wrap width: laid out
// through caches that a long seeded history filled and evicted (both at
// their capacity of 1,000, and at a capacity of 16 that evicts all the
// time), it is the layout of a context that caches nothing, bit for bit.
TEST_F(LayoutTest, ALayoutIsAFunctionOfItsInputsWhateverTheCachesHold) {
  constexpr int kSteps = 1500;
  TextContextImpl uncached;
  ASSERT_TRUE(uncached.add_font_mem(embedded::rubik_regular()).has_value());
  ASSERT_TRUE(uncached.add_font_mem(embedded::rubik_extra_bold()).has_value());
  uncached.resize_shaping_run_cache(0);
  uncached.resize_shaped_words_cache(0);
  for (const std::size_t capacity : {TextContextImpl::kCacheCapacity, std::size_t{16}}) {
    SCOPED_TRACE(capacity);
    TextContextImpl cached;
    ASSERT_TRUE(cached.add_font_mem(embedded::rubik_regular()).has_value());
    ASSERT_TRUE(cached.add_font_mem(embedded::rubik_extra_bold()).has_value());
    cached.resize_shaping_run_cache(capacity);
    cached.resize_shaped_words_cache(capacity);
    std::mt19937_64 random(capacity);
    int differing = 0;
    for (int step = 0; step < kSteps; ++step) {
      const RandomLayout c = random_layout(random, regular, bold);
      auto got = shape(3.25f, 40, cached, c.settings, c.text, c.wrap);
      auto want = shape(3.25f, 40, uncached, c.settings, c.text, c.wrap);
      ASSERT_TRUE(got && want);
      const std::string difference = layout_difference(*got, *want);
      if (difference.empty()) continue;
      if (++differing <= 3) {
        ADD_FAILURE() << "step " << step << ": '" << c.text << "' at size "
                      << c.settings.font_size << " differs in its " << difference;
      }
    }
    EXPECT_EQ(differing, 0) << "of " << kSteps << " layouts";
    // The history filled both caches and went on past them.
    EXPECT_EQ(cached.shaping_run_cache().size(), capacity);
    EXPECT_EQ(cached.shaped_words_cache().size(), capacity);
  }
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
