// The text context: the store of loaded fonts (`FontId` keys), font
// fallback, and the two shaping caches (whole strings and single words).
// `TextContext` is a shared handle; copies share one `TextContextImpl`.
//
//   TextContext context;
//   auto id = context.add_font_mem(bytes);
//   auto metrics = context.impl().measure_text(0, 0, "Score", settings);
//
// Threading: single-threaded; one operation at a time holds the context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vellumine/error.hpp"
#include "vellumine/geometry.hpp"
#include "vellumine/paint.hpp"
#include "vellumine/text/font.hpp"
#include "vellumine/text/internal/lru_cache.hpp"
#include "vellumine/text/textlayout.hpp"

namespace vellumine::text {

// What a per-font callback of `find_font` gives: its value, and whether the
// font lacked a glyph for it.
template <class T>
struct FontAttempt {
  bool missing = false;
  T value;
};

class TextContextImpl {
 public:
  static constexpr std::size_t kCacheCapacity = 1000;

  TextContextImpl();

  // Copies the bytes and loads face 0 (or `face_index`). Always empties the
  // shaped-words cache first; FontParseError when the font does not parse.
  [[nodiscard]] std::expected<FontId, Error> add_font_mem(std::span<const std::uint8_t> data);
  [[nodiscard]] std::expected<FontId, Error> add_font_mem_with_index(
      std::span<const std::uint8_t> data, std::uint32_t face_index);

  // The font of a live id, or null.
  [[nodiscard]] const Font* font(FontId id) const noexcept;
  [[nodiscard]] Font* font_mut(FontId id) noexcept;
  // Every loaded font in slot order.
  [[nodiscard]] std::vector<FontId> font_ids() const;
  // How many fonts were ever loaded (none is removed).
  [[nodiscard]] std::size_t font_count() const noexcept { return fonts_.size(); }

  // Metrics in pixels of one font; NoFontFound for an unknown id.
  [[nodiscard]] std::expected<FontMetrics, Error> measure_font(
      float size, FontId id, const FontVariations& variations) const;

  // Font fallback: the settings' fonts up to the first empty slot, then every
  // loaded font in slot order; the first attempt without missing glyphs
  // wins, else the first loaded font's attempt. NoFontFound with no font.
  template <class Callback>
  auto find_font(const TextSettings& settings, Callback&& callback)
      -> std::expected<decltype(callback(FontId{}, std::declval<const Font&>()).value), Error>;

  // Lays the text out with no wrap width.
  [[nodiscard]] std::expected<TextMetrics, Error> measure_text(float x, float y,
                                                               std::string_view text,
                                                               const TextSettings& settings);

  // Capacity 0 turns a cache off: every call shapes anew.
  void resize_shaping_run_cache(std::size_t capacity) {
    ++generation_;
    shaping_run_cache_.resize(capacity);
  }
  void resize_shaped_words_cache(std::size_t capacity) {
    ++generation_;
    shaped_words_cache_.resize(capacity);
  }
  // Empties the shaped-words cache.
  void clear_caches() {
    ++generation_;
    shaped_words_cache_.clear();
  }
  // Changes whenever a font is added or a cache is resized or cleared: a
  // layout kept from an earlier generation may differ from a fresh one.
  [[nodiscard]] std::uint64_t generation() const noexcept { return generation_; }

  using RunCache = internal::LruCache<ShapingId, TextMetrics, textlayout::ShapingIdHash>;
  using WordCache =
      internal::LruCache<ShapingId, std::expected<ShapedWord, Error>, textlayout::ShapingIdHash>;
  [[nodiscard]] RunCache& shaping_run_cache() noexcept { return shaping_run_cache_; }
  [[nodiscard]] WordCache& shaped_words_cache() noexcept { return shaped_words_cache_; }

 private:
  struct Slot {
    std::uint32_t version = 0;  // odd while a font is held
    std::optional<Font> font;
  };
  std::vector<Slot> fonts_;
  std::uint64_t generation_ = 0;
  RunCache shaping_run_cache_;
  WordCache shaped_words_cache_;
};

// The shared, reference-counted handle of a text context.
class TextContext {
 public:
  TextContext() : impl_(std::make_shared<TextContextImpl>()) {}

  [[nodiscard]] std::expected<FontId, Error> add_font_mem(std::span<const std::uint8_t> data) {
    return impl_->add_font_mem(data);
  }
  // Metrics of the settings' first font at their size and variations;
  // NoFontFound when that slot is empty or stale (no fallback).
  [[nodiscard]] std::expected<FontMetrics, Error> measure_font(
      const TextSettings& settings) const;
  // The axes of a font; NoFontFound for an unknown id.
  [[nodiscard]] std::expected<std::vector<FontVariationAxis>, Error> font_variation_axes(
      FontId id) const;
  void resize_shaping_run_cache(std::size_t capacity) {
    impl_->resize_shaping_run_cache(capacity);
  }
  void resize_shaped_words_cache(std::size_t capacity) {
    impl_->resize_shaped_words_cache(capacity);
  }

  [[nodiscard]] TextContextImpl& impl() const noexcept { return *impl_; }

 private:
  std::shared_ptr<TextContextImpl> impl_;
};

// Normalized coordinates of one font for the variations; empty when no axis
// is set or the font is unknown.
[[nodiscard]] NormalizedCoords normalize_variations(const TextContextImpl& context, FontId id,
                                                    const FontVariations& variations);

// The factor the canvas shapes and rasterizes text at: the transform's
// average scale rounded to a tenth, at most 7 (NaN gives 7), times the device
// pixel ratio.
[[nodiscard]] float render_scale(const Transform2D& transform, float device_px_ratio) noexcept;

template <class Callback>
auto TextContextImpl::find_font(const TextSettings& settings, Callback&& callback)
    -> std::expected<decltype(callback(FontId{}, std::declval<const Font&>()).value), Error> {
  for (const std::optional<FontId>& entry : settings.fonts) {
    if (!entry) break;
    if (const Font* f = font(*entry)) {
      auto attempt = callback(*entry, *f);
      if (!attempt.missing) return std::move(attempt.value);
    }
  }
  const std::vector<FontId> ids = font_ids();
  for (FontId id : ids) {
    auto attempt = callback(id, *font(id));
    if (!attempt.missing) return std::move(attempt.value);
  }
  if (ids.empty()) return std::unexpected(Error(ErrorKind::NoFontFound));
  return std::move(callback(ids.front(), *font(ids.front())).value);
}

}  // namespace vellumine::text
