// `Font`: one loaded font face. It owns the font file's bytes, reads the
// face's vertical metrics, weight, width and style flags once at load, and
// caches glyph outlines with their metrics per (glyph, variation instance).
// Outlines, axes and colour bitmaps are asked of the font parser on demand.
//
//   auto font = Font::new_with_data(std::move(bytes), 0);
//   FaceRef face = font->face_ref_with_normalized_coords({});
//   const Glyph* g = font->glyph(face, 36, {});   // null for an empty glyph
//
// Threading: single-threaded; the glyph cache is not shared across threads.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vellumine/error.hpp"
#include "vellumine/paint.hpp"
#include "vellumine/path.hpp"

namespace vellumine::text {

// An 8-bit set of style flags.
struct FontFlags {
  static constexpr std::uint8_t REGULAR = 1;
  static constexpr std::uint8_t ITALIC = 2;
  static constexpr std::uint8_t BOLD = 4;
  static constexpr std::uint8_t OBLIQUE = 8;
  static constexpr std::uint8_t VARIABLE = 16;

  std::uint8_t bits = 0;

  [[nodiscard]] constexpr bool contains(std::uint8_t flag) const noexcept {
    return (bits & flag) == flag;
  }
  friend bool operator==(const FontFlags&, const FontFlags&) = default;
};

struct FontMetrics {
  float ascender = 0;   // font units in a Font, pixels from sized queries
  float descender = 0;  // negative below the baseline
  float height = 0;     // ascender - descender (16-bit wrapping in font units)
  FontFlags flags;
  std::uint16_t weight = 400;  // OS/2 weight class
  std::uint16_t width = 5;     // OS/2 width class, 1..9
  friend bool operator==(const FontMetrics&, const FontMetrics&) = default;
};

// Glyph box in font units; bearing_x is the left edge, bearing_y the top
// edge above the baseline.
struct GlyphMetrics {
  float width = 0;
  float height = 0;
  float bearing_x = 0;
  float bearing_y = 0;
  friend bool operator==(const GlyphMetrics&, const GlyphMetrics&) = default;
};

struct Glyph {
  // The outline in font units, y up, as the parser walks it; none for a
  // colour-bitmap glyph.
  std::optional<Path> path;
  GlyphMetrics metrics;
};

struct FontVariationAxis {
  std::array<char, 4> tag{};  // reading order ("wght")
  float min_value = 0;
  float default_value = 0;
  float max_value = 0;
  std::uint16_t name_id = 0;
  bool hidden = false;
};

// Normalized variation coordinates in 2.14 fixed point, one per axis in axis
// order (at most 64); empty means the default instance.
using NormalizedCoords = std::vector<std::int16_t>;

// FNV-1a 64 over the count (8 bytes LE) and each coordinate (2 bytes LE).
[[nodiscard]] std::uint64_t variation_key(std::span<const std::int16_t> coords) noexcept;

// A decoded colour bitmap: straight-alpha RGBA, rows top to bottom.
struct RgbaBitmap {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
};

// What a glyph is drawn from.
struct GlyphRendering {
  struct Nothing {};
  struct Bitmap {
    RgbaBitmap image;
  };
  struct Outline {
    const Path* path;  // borrowed from the font's glyph cache
  };
  std::variant<Nothing, Bitmap, Outline> value;
};

class Font;

// A parsed face of a font with one variation instance set. Borrows the font;
// valid while the font lives.
class FaceRef {
 public:
  [[nodiscard]] const Font& font() const noexcept { return *font_; }

 private:
  friend class Font;
  FaceRef(const Font* font, std::vector<float> design) : font_(font), design_(std::move(design)) {}
  const Font* font_;
  std::vector<float> design_;  // user-space value per axis; empty: default instance
};

class Font {
 public:
  // Parses the face; FontParseError (the bytes are dropped) when the parser
  // rejects them or the index is outside the collection.
  [[nodiscard]] static std::expected<Font, Error> new_with_data(std::vector<std::uint8_t> data,
                                                                std::uint32_t face_index);
  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  ~Font();

  [[nodiscard]] std::span<const std::uint8_t> data() const noexcept;
  [[nodiscard]] std::uint32_t face_index() const noexcept;
  [[nodiscard]] std::uint16_t units_per_em() const noexcept;
  // The metrics read at load, in font units.
  [[nodiscard]] const FontMetrics& metrics() const noexcept;

  // One entry per fvar axis in table order; empty for a static face.
  [[nodiscard]] std::vector<FontVariationAxis> variation_axes() const;
  // The parser's normalized coordinates after setting each axis in order;
  // empty when no axis is set.
  [[nodiscard]] NormalizedCoords normalize_variations(const FontVariations& variations) const;
  // Metrics in pixels at `size` pixels per em.
  [[nodiscard]] FontMetrics metrics_with_variations(float size,
                                                    const FontVariations& variations) const;
  [[nodiscard]] FaceRef face_ref_with_variations(const FontVariations& variations) const;
  [[nodiscard]] FaceRef face_ref_with_normalized_coords(std::span<const std::int16_t> coords) const;

  // The cached glyph for (glyph id, variation key of coords), built from
  // `face` on first use; null for a glyph with neither outline nor colour
  // bitmap. The pointer stays valid while the font lives.
  [[nodiscard]] const Glyph* glyph(const FaceRef& face, std::uint16_t glyph_id,
                                   std::span<const std::int16_t> coords) const;
  // The same with the variation key of coords given, so that a run of
  // glyphs computes it once.
  [[nodiscard]] const Glyph* glyph_with_key(const FaceRef& face, std::uint16_t glyph_id,
                                            std::uint64_t variation) const;
  // A colour bitmap at the strike size when the face has one, else the
  // cached outline, else nothing.
  [[nodiscard]] GlyphRendering glyph_rendering_representation(
      const FaceRef& face, std::uint16_t glyph_id, std::uint16_t strike_size,
      std::span<const std::int16_t> coords) const;
  // False when the face has no colour bitmap strikes: then every glyph that
  // `glyph` returns has an outline.
  [[nodiscard]] bool has_color_bitmaps() const noexcept;
  // Number of cached glyphs (they are never evicted).
  [[nodiscard]] std::size_t glyph_cache_size() const noexcept;

  // The implementation's parsed face and shaper (FreeType and HarfBuzz).
  struct Impl;
  [[nodiscard]] Impl& impl() const noexcept { return *impl_; }

 private:
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellumine::text
