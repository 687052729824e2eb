// The variable Rubik (WOFF2, one wght axis 300..900) read through FreeType.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "vellumine/text/font.hpp"
#include "vellumine/text/internal/face.hpp"
#include "vellumine/text/text_context.hpp"
#include "vellumine/text/textlayout.hpp"

namespace vellumine::text {
namespace {

// Reads the whole file in binary mode. A missing file records a failure without stopping the test
// and yields an empty vector, since the fatal ASSERT macros cannot be used in a function that
// returns a value.
std::vector<std::uint8_t> read_font(const char* name) {
  const std::string path = std::string(MURK_FONT_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path << " is missing: run scripts/setup.sh";
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sets the weight in the axis's own units (300 to 900 here), not in normalized coordinates.
FontVariations weight(float w) {
  FontVariations v;
  v.set(axis_tag("wght"), w);
  return v;
}

TEST(VariableFont, AxesFlagsAndNormalizedCoordinates) {
  auto font = Font::new_with_data(read_font("rubik-latin-wght-normal.woff2"), 0);
  ASSERT_TRUE(font.has_value());
  EXPECT_TRUE(font->metrics().flags.contains(FontFlags::VARIABLE));
  EXPECT_TRUE(font->metrics().flags.contains(FontFlags::REGULAR));
  const auto axes = font->variation_axes();
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_EQ(std::string(axes[0].tag.data(), 4), "wght");
  EXPECT_EQ(axes[0].min_value, 300);
  EXPECT_EQ(axes[0].default_value, 300);
  EXPECT_EQ(axes[0].max_value, 900);

  // Normalized coordinates are 2.14 fixed point, so 16384 is 1.0. The default weight is also the
  // minimum, which leaves no negative side: 300 gives 0, and 900 gives (900 - 300) / (900 - 300) =
  // 1.0.
  EXPECT_EQ(font->normalize_variations({}), NormalizedCoords{});
  EXPECT_EQ(font->normalize_variations(weight(900)), NormalizedCoords{16384});
  EXPECT_EQ(font->normalize_variations(weight(300)), NormalizedCoords{0});
  EXPECT_EQ(font->normalize_variations(weight(2000)), NormalizedCoords{16384});  // clamped

  auto italic = Font::new_with_data(read_font("rubik-latin-wght-italic.woff2"), 0);
  ASSERT_TRUE(italic.has_value());
  EXPECT_TRUE(italic->metrics().flags.contains(FontFlags::ITALIC));
  EXPECT_FALSE(italic->metrics().flags.contains(FontFlags::REGULAR));
}

TEST(VariableFont, OutlinesAndShapingFollowTheWeight) {
  TextContextImpl context;
  const auto added = context.add_font_mem(read_font("rubik-latin-wght-normal.woff2"));
  ASSERT_TRUE(added.has_value());
  const FontId id = *added;
  ASSERT_NE(context.font(id), nullptr);
  const Font& font = *context.font(id);
  // Glyph 0 stands for an unmapped character, so comparing its widths would say nothing about the
  // weight of the letter.
  const auto gid = static_cast<std::uint16_t>(FT_Get_Char_Index(font.impl().face, U'l'));
  ASSERT_NE(gid, 0);

  const NormalizedCoords heavy = font.normalize_variations(weight(900));
  // The coordinates go both to the face reference and to the glyph lookup, and the two must agree.
  // The first pointer is still read after the second lookup.
  const Glyph* thin = font.glyph(font.face_ref_with_normalized_coords({}), gid, {});
  const Glyph* thick = font.glyph(font.face_ref_with_normalized_coords(heavy), gid, heavy);
  ASSERT_TRUE(thin && thick);
  EXPECT_GT(thick->metrics.width, thin->metrics.width);
  // One glyph id at two weights takes two entries, so the coordinates are part of the cache key.
  EXPECT_EQ(font.glyph_cache_size(), 2u);
  // More coordinates than axes: the extra ones are ignored.
  const std::int16_t extra[] = {16384, 5000};
  const Glyph* same = font.glyph(font.face_ref_with_normalized_coords(extra), gid, extra);
  ASSERT_NE(same, nullptr);
  // Compares the metrics and not the pointers, so the longer list may have an entry of its own.
  EXPECT_EQ(same->metrics, thick->metrics);

  TextSettings settings;
  settings.fonts[0] = id;
  settings.font_size = 40;
  const float light = textlayout::shape(0, 0, context, settings, "Abyss", std::nullopt)->width;
  settings.variations = weight(900);
  // Only the variations differ from the call before; a key without them would return the light
  // width again.
  const float bold = textlayout::shape(0, 0, context, settings, "Abyss", std::nullopt)->width;
  EXPECT_GT(bold, light);
  EXPECT_EQ(normalize_variations(context, id, settings.variations), heavy);
  EXPECT_EQ(context.shaping_run_cache().size(), 2u);
}

}  // namespace
}  // namespace vellumine::text
