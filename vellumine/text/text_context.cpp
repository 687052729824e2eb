// The text context: the font slot map, fallback helpers and measuring.
#include "vellumine/text/text_context.hpp"

#include <cmath>

namespace vellumine::text {

// Keeps loaded fonts in an append-only vector and answers look-ups, metrics and text measuring
// from it. An id is a slot index plus a version, and `font` checks both; the measuring and
// variation helpers go through it and turn a bad id into an error or an empty result. A successful
// load changes the font count that shaping keys carry, so text shaped before it is shaped again.
TextContextImpl::TextContextImpl()
    : shaping_run_cache_(kCacheCapacity), shaped_words_cache_(kCacheCapacity) {}

std::expected<FontId, Error> TextContextImpl::add_font_mem(std::span<const std::uint8_t> data) {
  return add_font_mem_with_index(data, 0);
}

std::expected<FontId, Error> TextContextImpl::add_font_mem_with_index(
    std::span<const std::uint8_t> data, std::uint32_t face_index) {
  // Both steps come before the parse, so a failed load also empties the word cache and changes the
  // generation. The run cache is left alone: its keys carry the font count, so older entries stop
  // matching once a font is added.
  ++generation_;
  shaped_words_cache_.clear();
  auto font = Font::new_with_data(std::vector<std::uint8_t>(data.begin(), data.end()), face_index);
  if (!font) return std::unexpected(font.error());
  // Fonts are never removed, so there is no free slot to reuse.
  if (fonts_.size() >= 0xfffffffeu) return std::unexpected(Error(ErrorKind::GeneralError, "too many fonts"));
  fonts_.push_back(Slot{1, std::move(*font)});
  // The id names the slot just pushed, hence size minus 1: the first font gets index 0, version 1.
  return FontId{static_cast<std::uint32_t>(fonts_.size() - 1), 1};
}

const Font* TextContextImpl::font(FontId id) const noexcept {
  if (id.index >= fonts_.size()) return nullptr;
  const Slot& slot = fonts_[id.index];
  return slot.version == id.version && slot.font ? &*slot.font : nullptr;
}

Font* TextContextImpl::font_mut(FontId id) noexcept {
  return const_cast<Font*>(std::as_const(*this).font(id));
}

std::vector<FontId> TextContextImpl::font_ids() const {
  std::vector<FontId> ids;
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i].font) ids.push_back({static_cast<std::uint32_t>(i), fonts_[i].version});
  }
  return ids;
}

std::expected<FontMetrics, Error> TextContextImpl::measure_font(
    float size, FontId id, const FontVariations& variations) const {
  const Font* f = font(id);
  if (f == nullptr) return std::unexpected(Error(ErrorKind::NoFontFound));
  return f->metrics_with_variations(size, variations);
}

std::expected<TextMetrics, Error> TextContextImpl::measure_text(float x, float y,
                                                                std::string_view text,
                                                                const TextSettings& settings) {
  return textlayout::shape(x, y, *this, settings, text, std::nullopt);
}

std::expected<FontMetrics, Error> TextContext::measure_font(const TextSettings& settings) const {
  if (!settings.fonts[0]) return std::unexpected(Error(ErrorKind::NoFontFound));
  return impl_->measure_font(settings.font_size, *settings.fonts[0], settings.variations);
}

std::expected<std::vector<FontVariationAxis>, Error> TextContext::font_variation_axes(
    FontId id) const {
  const Font* f = impl_->font(id);
  if (f == nullptr) return std::unexpected(Error(ErrorKind::NoFontFound));
  return f->variation_axes();
}

NormalizedCoords normalize_variations(const TextContextImpl& context, FontId id,
                                      const FontVariations& variations) {
  if (variations.axes().empty()) return {};
  const Font* f = context.font(id);
  if (f == nullptr) return {};
  return f->normalize_variations(variations);
}

float render_scale(const Transform2D& transform, float device_px_ratio) noexcept {
  const float s = transform.average_scale();
  // Adding 0.5 before truncating rounds to the nearest tenth: 1.26 becomes 13.1, then 13, then
  // 1.3, while 0.04 gives 0. The cap comes before the pixel ratio, so a scale of 10 at ratio 2
  // gives 14.
  const float r = std::trunc(s / 0.1f + 0.5f) * 0.1f;
  const float limited = std::isnan(r) ? 7.0f : std::fmin(r, 7.0f);
  return limited * device_px_ratio;
}

}  // namespace vellumine::text
