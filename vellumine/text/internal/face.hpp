// The FreeType face and HarfBuzz font behind a `Font` (implementation only).
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "vellumine/text/font.hpp"

namespace vellumine::text {

namespace internal {

struct GlyphKey {
  std::uint16_t glyph_id = 0;
  std::uint64_t variation = 0;
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& key) const noexcept;
};

// A raster glyph image: placement in strike pixels, y up (y is the bottom
// edge), and its decoded straight-alpha pixels.
struct RasterImage {
  float x = 0, y = 0, width = 0, height = 0;
  std::uint16_t pixels_per_em = 0;
  RgbaBitmap bitmap;
};

}  // namespace internal

struct Font::Impl {
  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();

  // Sets the face's design coordinates (empty: the default instance), only
  // when they differ from the ones set last.
  void apply(const std::vector<float>& design);
  // User-space values for every axis: defaults overridden by the
  // variations in order (clamped to the axis range); empty without any.
  [[nodiscard]] std::vector<float> design_for(const FontVariations& variations) const;
  // The colour raster image of a glyph at the best strike for `ppem`: the
  // smallest strike at least that large, else the largest.
  [[nodiscard]] std::optional<internal::RasterImage> raster_image(std::uint16_t glyph_id,
                                                                  std::uint16_t ppem);
  // The glyph's outline (or colour bitmap metrics) from the face with its
  // current coordinates; none for a glyph with neither.
  [[nodiscard]] std::optional<Glyph> load_glyph(std::uint16_t glyph_id);
  // The HarfBuzz font over this face (made on first use).
  [[nodiscard]] hb_font_t* shaper();

  std::vector<std::uint8_t> data;
  std::uint32_t face_index = 0;
  std::uint16_t units_per_em = 0;
  FontMetrics metrics;
  std::vector<FontVariationAxis> axes;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<float> applied;  // design coordinates currently set on `face`
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;
  std::unordered_map<internal::GlyphKey, Glyph, internal::GlyphKeyHash> glyphs;
  // Keys whose glyph has neither outline nor colour bitmap (a space): known
  // empty, so that drawing them again asks FreeType nothing.
  std::unordered_set<internal::GlyphKey, internal::GlyphKeyHash> empty_glyphs;
};

}  // namespace vellumine::text
