// Text shaping and line layout: `shape` splits a string into bidirectional
// runs and words, shapes each word through the text context's font fallback
// (cached per word and per whole string), keeps at most one line when a wrap
// width is given, then aligns the line and places its baseline.
//
//   auto metrics = textlayout::shape(x, y, context, settings, "Murkmere", std::nullopt);
//   for (const ShapedGlyph& g : metrics->glyphs) { /* g.x, g.y, g.glyph_id */ }
//
// Threading: single-threaded; the context is held exclusively for the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "vellumine/error.hpp"
#include "vellumine/paint.hpp"

namespace vellumine::text {

class TextContextImpl;
class Font;

namespace textlayout {

struct ShapedGlyph {
  std::uint64_t byte_index = 0;  // byte offset of the glyph's cluster in the text
  FontId font_id;                // the font that shaped it
  float x = 0, y = 0;            // position, set by the layout
  float width = 0, height = 0;   // glyph box at the font size; 0 without an outline
  float advance_x = 0, advance_y = 0;  // pen advance at the font size
  float offset_x = 0, offset_y = 0;    // offset from the pen at the font size
  char32_t codepoint = 0;        // the character paired with the glyph
  std::uint16_t glyph_id = 0;
};

struct ShapedWord {
  std::vector<ShapedGlyph> glyphs;
  float width = 0;  // advances plus letter spacing
};

// The key of both shaping caches. Holds hashes, not the text.
struct ShapingId {
  std::uint64_t text_hash = 0;     // FNV-1a of the text, 0xFF, and the wrap width
  // The font size's and the letter spacing's f32 bits: a word's advances
  // scale with the size and its width includes the spacing, so two sizes or
  // spacings must not share a cached shaping (a text would otherwise be
  // laid out at whichever size of its tenths came first).
  std::uint32_t size = 0;
  std::array<std::optional<FontId>, 8> fonts{};
  std::uint64_t variations_hash = 0;
  std::uint32_t letter_spacing = 0;
  // A word's run direction: a right-to-left shaping reverses the clusters
  // and mirrors brackets, so a neutral word ("(", two spaces) shaped in one
  // direction must not serve the other. Always false for a whole text,
  // whose runs are found from the text itself.
  bool right_to_left = false;
  // The wrap width's f32 bits (0 without one; the text hash tells a width
  // of 0 from none): the hash takes only its whole part, and a word fits
  // or is cut by the exact width.
  std::uint32_t max_width = 0;
  // How many fonts the context had loaded: the fallback walks every loaded
  // font, so a text shaped before a font was added may shape otherwise
  // after (fonts are only ever added, so the count names the set).
  std::uint64_t font_count = 0;

  [[nodiscard]] static ShapingId make(std::string_view text, const TextSettings& settings,
                                      std::optional<float> max_width, bool right_to_left,
                                      std::size_t font_count) noexcept;
  friend bool operator==(const ShapingId&, const ShapingId&) = default;
};

struct ShapingIdHash {
  std::size_t operator()(const ShapingId& id) const noexcept;
};

struct TextMetrics {
  float x = 0, y = 0, width = 0, height = 0;  // the text's box
  std::vector<ShapedGlyph> glyphs;            // in drawing order
  std::size_t final_byte_index = 0;           // where the laid-out line ends
};

// Lays out the first paragraph of the text on one line from (x, y). Fails
// with the first shaping or metrics error (NoFontFound with no font).
[[nodiscard]] std::expected<TextMetrics, Error> shape(float x, float y, TextContextImpl& context,
                                                      const TextSettings& settings,
                                                      std::string_view text,
                                                      std::optional<float> max_width);

// Word boundaries of a run: line-break opportunities and white-space edges,
// sorted, without duplicates; the end of the text is always one.
[[nodiscard]] std::vector<std::size_t> break_segments(std::string_view text);

// Aligns cached metrics and places their glyphs on the baseline.
[[nodiscard]] std::expected<TextMetrics, Error> layout(float x, float y,
                                                       TextContextImpl& context,
                                                       const TextSettings& settings,
                                                       TextMetrics metrics);

// Shapes one word with one font. `missing` reports a glyph 0 (a character
// the font does not map).
struct ShapeWordResult {
  bool missing = false;
  ShapedWord word;
};
[[nodiscard]] ShapeWordResult shape_word(FontId id, const Font& font, std::string_view word,
                                         bool right_to_left, float font_size,
                                         float letter_spacing, const FontVariations& variations);

}  // namespace textlayout

using textlayout::ShapedGlyph;
using textlayout::ShapedWord;
using textlayout::ShapingId;
using textlayout::TextMetrics;

}  // namespace vellumine::text
