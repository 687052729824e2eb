/*
 * Checks font loading, style flags, sized metrics, variation keys and the glyph cache, using the
 * two embedded fonts as input. Cases that need unusual OS/2 or post values are made by patching a
 * copy of the regular font's bytes: find_table locates a table, put16 overwrites fields, and the
 * result goes through the normal loader. Character lookups reach through impl() to the FreeType
 * face. The glyph cache test depends on its order, since each step counts on the entries left by
 * the steps before.
 */
#include "vellumine/text/font.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "vellumine/text/embedded_fonts.hpp"
#include "vellumine/text/internal/face.hpp"

namespace vellumine::text {
namespace {

// Makes an owned copy, because new_with_data takes over its vector and some tests alter the bytes.
std::vector<std::uint8_t> bytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// Offset and length of a table in the font's table directory, or none.
struct TableRecord {
  std::size_t record = 0;  // offset of the directory record
  std::size_t offset = 0;
  std::size_t length = 0;
};
// Walks the table directory: the table count is at byte 4, and 16-byte records follow the 12-byte
// header, so the third record is at 44. In a record the tag comes first, the offset at 8 and the
// length at 12. Nothing is bounds-checked, so the input must be a well-formed font.
std::optional<TableRecord> find_table(const std::vector<std::uint8_t>& font, const char* tag) {
  const auto be16 = [&](std::size_t at) { return std::size_t{font[at]} << 8 | font[at + 1]; };
  const auto be32 = [&](std::size_t at) { return be16(at) << 16 | be16(at + 2); };
  const std::size_t count = be16(4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + 16 * i;
    if (std::memcmp(&font[record], tag, 4) == 0) return TableRecord{record, be32(record + 8), be32(record + 12)};
  }
  return std::nullopt;
}
// Writes big-endian, as font files store their numbers: 1200 becomes 0x04 0xB0.
void put16(std::vector<std::uint8_t>& font, std::size_t at, std::uint16_t v) {
  font[at] = static_cast<std::uint8_t>(v >> 8);
  font[at + 1] = static_cast<std::uint8_t>(v);
}

Font load(std::vector<std::uint8_t> data) {
  auto font = Font::new_with_data(std::move(data), 0);
  EXPECT_TRUE(font.has_value());
  return std::move(*font);
}

std::uint16_t glyph_of(const Font& font, char32_t c) {
  // FreeType returns 0 for a character the font does not map, which is why the glyph cache test
  // first checks that its letter is not 0.
  return static_cast<std::uint16_t>(FT_Get_Char_Index(font.impl().face, c));
}

TEST(Font, TheEmbeddedFontsLoadWithTheirWeights) {
  const Font regular = load(bytes(embedded::rubik_regular()));
  const Font bold = load(bytes(embedded::rubik_extra_bold()));
  EXPECT_EQ(regular.units_per_em(), 1000);
  EXPECT_EQ(regular.metrics().weight, 300);
  EXPECT_EQ(bold.metrics().weight, 800);
  EXPECT_EQ(regular.metrics().width, 5);
  EXPECT_TRUE(regular.metrics().flags.contains(FontFlags::REGULAR));
  EXPECT_FALSE(regular.metrics().flags.contains(FontFlags::VARIABLE));
  EXPECT_TRUE(regular.variation_axes().empty());
  EXPECT_GT(regular.metrics().ascender, 0);
  EXPECT_LT(regular.metrics().descender, 0);
  // Exact comparison works here because the values are whole font units held in floats.
  EXPECT_EQ(regular.metrics().height, regular.metrics().ascender - regular.metrics().descender);
  EXPECT_EQ(regular.data().size(), embedded::rubik_regular().size());
}

TEST(Font, BadBytesOrFaceIndexGiveAParseError) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::uint32_t index;
  };
  std::vector<std::uint8_t> truncated = bytes(embedded::rubik_regular());
  // Keeps the 12-byte header and the first directory records but cuts off the table contents.
  truncated.resize(100);
  const Case cases[] = {
      {"empty", {}, 0},
      {"garbage", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, 0},
      {"truncated", truncated, 0},
      {"face index outside the file", bytes(embedded::rubik_regular()), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto font = Font::new_with_data(c.data, c.index);
    // Fatal on purpose: error() may only be called when no font was returned.
    ASSERT_FALSE(font.has_value());
    EXPECT_EQ(font.error().kind, ErrorKind::FontParseError);
  }
}

// OS/2 and post rules, on the regular font with its tables patched.
TEST(Font, FlagsWeightAndWidthFollowOs2AndPost) {
  const std::vector<std::uint8_t> original = bytes(embedded::rubik_regular());
  const auto os2 = find_table(original, "OS/2");
  const auto post = find_table(original, "post");
  ASSERT_TRUE(os2 && post);
  // The cases write the selection field at bytes 62 and 63, so the table must reach that far for
  // the patch to stay inside it.
  ASSERT_GE(os2->length, 64u);

  struct Case {
    const char* name;
    int version;       // -1: keep
    int selection;     // -1: keep
    int width_class;   // -1: keep
    int weight_class;  // -1: keep
    bool drop_os2;
    bool italic_angle;
    std::size_t os2_length;  // 0: keep
    std::uint8_t flags;
    std::uint16_t weight;
    std::uint16_t width;
  };
  constexpr auto R = FontFlags::REGULAR, I = FontFlags::ITALIC, B = FontFlags::BOLD,
                 O = FontFlags::OBLIQUE;
  // Each row changes a few fields and lists the expected flags, weight and width. The last two set
  // the bold bit but shorten the table to 60 bytes, so the bit must have no effect.
  const Case cases[] = {
      {"plain", -1, 0, -1, -1, false, false, 0, R, 300, 5},
      {"no OS/2", -1, -1, -1, -1, true, false, 0, R, 400, 5},
      {"no OS/2 with italic angle", -1, -1, -1, -1, true, true, 0, R | I, 400, 5},
      {"italic bit", -1, 1, -1, -1, false, false, 0, I, 300, 5},
      {"bold bit", -1, 1 << 5, -1, -1, false, false, 0, R | B, 300, 5},
      {"italic angle only", -1, 0, -1, -1, false, true, 0, R | I, 300, 5},
      {"oblique bit at version 3", 3, 1 << 9, -1, -1, false, false, 0, R, 300, 5},
      {"oblique bit at version 4", 4, 1 << 9, -1, -1, false, false, 0, O, 300, 5},
      {"oblique and italic at version 4", 4, (1 << 9) | 1, -1, -1, false, false, 0, I, 300, 5},
      {"width class 0", -1, 0, 0, -1, false, false, 0, R, 300, 5},
      {"width class 10", -1, 0, 10, -1, false, false, 0, R, 300, 5},
      {"width class 9", -1, 0, 9, -1, false, false, 0, R, 300, 9},
      {"weight class 0 kept", -1, 0, -1, 0, false, false, 0, R, 0, 5},
      {"weight class 1200 kept", -1, 0, -1, 1200, false, false, 0, R, 1200, 5},
      {"short table ignores the bold bit", -1, 1 << 5, -1, -1, false, false, 60, R, 300, 5},
      {"short table with italic angle", -1, 1 << 5, -1, -1, false, true, 60, R | I, 300, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the original bytes each time, so that no patch carries over to the next case.
    std::vector<std::uint8_t> data = original;
    if (c.version >= 0) put16(data, os2->offset, static_cast<std::uint16_t>(c.version));
    if (c.selection >= 0) put16(data, os2->offset + 62, static_cast<std::uint16_t>(c.selection));
    if (c.width_class >= 0) put16(data, os2->offset + 6, static_cast<std::uint16_t>(c.width_class));
    if (c.weight_class >= 0) put16(data, os2->offset + 4, static_cast<std::uint16_t>(c.weight_class));
    // Changes the tag to "XS/2", so a lookup of OS/2 finds nothing while the other tables keep
    // their places.
    if (c.drop_os2) data[os2->record] = 'X';
    // The angle is 16.16 fixed point: 0xfff4 in the upper half is -12, and the next line clears
    // the fraction. It is written in every case, so the font's own angle never affects the result.
    put16(data, post->offset + 4, c.italic_angle ? 0xfff4 : 0);  // -12 degrees, or none
    put16(data, post->offset + 6, 0);
    if (c.os2_length > 0) {
      // Sets the 32-bit length in the directory record, upper half first. The table's bytes stay
      // in the file; only the stated length shrinks.
      put16(data, os2->record + 12, 0);
      put16(data, os2->record + 14, static_cast<std::uint16_t>(c.os2_length));
    }
    const Font font = load(data);
    EXPECT_EQ(font.metrics().flags.bits, c.flags);
    EXPECT_EQ(font.metrics().weight, c.weight);
    EXPECT_EQ(font.metrics().width, c.width);
  }
}

TEST(Font, SizedMetricsScaleByTheSize) {
  const Font font = load(bytes(embedded::rubik_regular()));
  // The font has 1000 units per em, so size 1000 scales by exactly 1 and all fields must match;
  // size 500 halves them.
  EXPECT_EQ(font.metrics_with_variations(1000, {}), font.metrics());
  const FontMetrics half = font.metrics_with_variations(500, {});
  EXPECT_FLOAT_EQ(half.ascender, font.metrics().ascender / 2);
  EXPECT_FLOAT_EQ(half.descender, font.metrics().descender / 2);
  EXPECT_EQ(half.weight, 300);
}

TEST(Font, VariationKeyOfNoCoordinatesHashesEightZeroBytes) {
  std::uint64_t expected = 0xcbf29ce484222325ull;
  // With no coordinates only the count is hashed, as eight zero bytes; the xor with 0 changes
  // nothing but shows the FNV-1a step.
  for (int i = 0; i < 8; ++i) expected = (expected ^ 0) * 0x100000001b3ull;
  EXPECT_EQ(variation_key({}), expected);
  const std::int16_t a[] = {100};
  const std::int16_t b[] = {-100};
  // As 16-bit values the two are 0x0064 and 0xFF9C, so the sign must reach the hash.
  EXPECT_NE(variation_key(a), variation_key(b));
}

TEST(Font, GlyphsAreCachedPerVariationAndEmptyGlyphsGiveNothing) {
  const Font font = load(bytes(embedded::rubik_regular()));
  const FaceRef face = font.face_ref_with_normalized_coords({});
  const std::uint16_t letter = glyph_of(font, U'H');
  const std::uint16_t space = glyph_of(font, U' ');
  ASSERT_NE(letter, 0);

  const Glyph* h = font.glyph(face, letter, {});
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(h->path.has_value());
  EXPECT_FALSE(h->path->is_empty());
  EXPECT_GT(h->metrics.width, 0);
  EXPECT_GT(h->metrics.height, 0);
  EXPECT_GT(h->metrics.bearing_y, 0);  // top edge above the baseline
  // The same pointer and an unchanged count show that the second call was answered from the cache.
  EXPECT_EQ(font.glyph(face, letter, {}), h);
  EXPECT_EQ(font.glyph_cache_size(), 1u);

  // One zero coordinate means the same instance as none, but the count is part of the key, so a
  // second entry is made.
  const std::int16_t other[] = {0};
  EXPECT_NE(font.glyph(face, letter, other), nullptr);
  EXPECT_EQ(font.glyph_cache_size(), 2u);

  EXPECT_EQ(font.glyph(face, space, {}), nullptr);
  // The space is remembered as empty apart from the cached glyphs, so the count stays at 2.
  EXPECT_EQ(font.glyph_cache_size(), 2u);
  EXPECT_TRUE(std::holds_alternative<GlyphRendering::Nothing>(
      font.glyph_rendering_representation(face, space, 16, {}).value));
  const GlyphRendering r = font.glyph_rendering_representation(face, letter, 16, {});
  ASSERT_TRUE(std::holds_alternative<GlyphRendering::Outline>(r.value));
  // The rendering borrows the cached path instead of copying it, and `h` is still valid after the
  // later insertions.
  EXPECT_EQ(std::get<GlyphRendering::Outline>(r.value).path, &*h->path);
}

}  // namespace
}  // namespace vellumine::text
