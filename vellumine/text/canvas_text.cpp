// Measuring and drawing text on a canvas.
#include "vellumine/text/canvas_text.hpp"

#include <bit>
#include <vector>

namespace vellumine::text {

namespace {

// Unlike ==, this also lets a NaN match itself, so such an input can still find its entry.
bool same_bits(float a, float b) noexcept {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Whether two settings lay text out alike; floats by their bits, so that
// -0 and 0 (which key the shaping caches apart) do not match either.
bool same_layout_settings(const TextSettings& a, const TextSettings& b) noexcept {
  return a.fonts == b.fonts && same_bits(a.font_size, b.font_size) &&
         same_bits(a.letter_spacing, b.letter_spacing) && a.variations == b.variations &&
         a.baseline == b.baseline && a.align == b.align;
}

// FNV-1a over the text, then the position, size, spacing and first font
// mixed in: picks a set of recent layouts.
std::uint64_t layout_hash(float x, float y, std::string_view text,
                          const TextSettings& scaled) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  const auto mix = [&h](std::uint64_t value) {
    // A multiplication carries changes only towards higher bits; the shift below brings them back
    // into the low half before the next value.
    h = (h ^ value) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 32;
  };
  mix(std::uint64_t{std::bit_cast<std::uint32_t>(x)} << 32 | std::bit_cast<std::uint32_t>(y));
  mix(std::uint64_t{std::bit_cast<std::uint32_t>(scaled.font_size)} << 32 |
      std::bit_cast<std::uint32_t>(scaled.letter_spacing));
  // All ones stands for no first font, which keeps it apart from index 0, version 0. Other fonts,
  // alignment and baseline are not mixed in: layouts differing only there share a set and are told
  // apart by the full comparison.
  mix(scaled.fonts[0] ? std::uint64_t{scaled.fonts[0]->index} << 32 | scaled.fonts[0]->version
                      : ~std::uint64_t{0});
  return h;
}

// The settings at the render scale t.
TextSettings scaled_settings(const TextSettings& settings, float t) {
  TextSettings scaled = settings;
  scaled.font_size *= t;
  scaled.letter_spacing *= t;
  return scaled;
}

// Takes a layout from render pixels back to canvas units in place, so it must run exactly once on
// each result. t must not be zero.
void unscale(TextMetrics& metrics, float t) {
  const float inv = 1.0f / t;
  metrics.x *= inv;
  metrics.y *= inv;
  metrics.width *= inv;
  metrics.height *= inv;
  for (ShapedGlyph& g : metrics.glyphs) {
    g.x *= inv;
    g.y *= inv;
    g.width *= inv;
    g.height *= inv;
  }
}

}  // namespace

CanvasText::CanvasText() : glyph_atlas_(std::make_shared<GlyphAtlas>()) {
  glyph_atlas_->set_image_limit(kMaxAtlasImages);
}

// Looks in the two ways of one set, and on a miss shapes the text and stores a copy over the set's
// victim. Callers get their own metrics, which they may unscale without touching the stored ones.
std::expected<TextMetrics, Error> CanvasText::layout(float x, float y, std::string_view text,
                                                     const TextSettings& scaled) {
  TextContextImpl& context = context_.impl();
  if (text.size() > kMaxRecentText) {
    return textlayout::shape(x, y, context, scaled, text, std::nullopt);
  }
  if (layouts_.empty()) {
    layouts_.resize(2 * kLayoutSets);
    layout_victims_.resize(kLayoutSets);
  }
  const std::uint64_t hash = layout_hash(x, y, text, scaled);
  constexpr int kSetBits = std::countr_zero(kLayoutSets);
  // The top 9 bits of the product give the set: 512 sets make kSetBits 9 and the shift 55, so the
  // result lies in 0 to 511.
  const std::size_t set = (hash * 0x9e3779b97f4a7c15ull) >> (64 - kSetBits);
  for (std::size_t way = 0; way < 2; ++way) {
    const RecentLayout& entry = layouts_[2 * set + way];
    // The hash is a cheap first test; the inputs are still compared because different ones can
    // share a hash. The generation rejects layouts made before a font was added or the caches
    // changed.
    if (entry.valid && entry.hash == hash && entry.generation == context.generation() &&
        same_bits(entry.x, x) && same_bits(entry.y, y) && entry.text == text &&
        same_layout_settings(entry.settings, scaled)) {
      // A hit in way 0 marks way 1 for replacement, and the other way round.
      layout_victims_[set] = static_cast<std::uint8_t>(1 - way);
      return entry.metrics;
    }
  }
  auto metrics = textlayout::shape(x, y, context, scaled, text, std::nullopt);
  // Returned before any entry is touched, so a failure is not remembered and replaces nothing.
  if (!metrics) return metrics;
  const std::size_t way = layout_victims_[set];
  layout_victims_[set] = static_cast<std::uint8_t>(1 - way);
  RecentLayout& entry = layouts_[2 * set + way];
  entry.valid = true;
  entry.hash = hash;
  entry.generation = context.generation();
  entry.text.assign(text);
  entry.x = x;
  entry.y = y;
  entry.settings = scaled;
  // Copied field by field so that the glyph list reuses the entry's storage. A field added to
  // TextMetrics must be copied here too, or hits would return it stale.
  entry.metrics.x = metrics->x;
  entry.metrics.y = metrics->y;
  entry.metrics.width = metrics->width;
  entry.metrics.height = metrics->height;
  entry.metrics.glyphs.assign(metrics->glyphs.begin(), metrics->glyphs.end());
  entry.metrics.final_byte_index = metrics->final_byte_index;
  return metrics;
}

std::expected<TextMetrics, Error> CanvasText::measure_text(const Canvas& canvas, float x, float y,
                                                           std::string_view text,
                                                           const TextSettings& settings) {
  const float t = render_scale(canvas.state().transform, canvas.device_px_ratio());
  // At t = 2, text of size 16 at x = 20 is laid out as size 32 at x = 40, and the results are
  // halved afterwards. measure_text and fill_text scale alike, which lets a draw reuse the layout
  // of the measure before it.
  auto metrics = layout(x * t, y * t, text, scaled_settings(settings, t));
  if (!metrics) return std::unexpected(metrics.error());
  unscale(*metrics, t);
  return metrics;
}

// Lays out the text in render pixels, splits the drawable glyphs into runs of one font, and draws
// run by run, with glyph positions turned back into canvas units because the canvas applies its
// transform itself.
std::expected<TextMetrics, Error> CanvasText::fill_text(Canvas& canvas, float x, float y,
                                                        std::string_view text, const Paint& paint,
                                                        const TextSettings& settings) {
  // Input: the text at (x, y) in canvas units under the current transform.
  // State: the recent layouts, the shaping caches, the glyph atlases and
  // their images.
  // Output: glyph quads (or outline fills) recorded into the canvas.
  const float t = render_scale(canvas.state().transform, canvas.device_px_ratio());
  const TextSettings scaled = scaled_settings(settings, t);
  TextContextImpl& context = context_.impl();
  auto metrics = layout(x * t, y * t, text, scaled);
  if (!metrics) return std::unexpected(metrics.error());

  // Normalized once, against the first font, and handed to the face of each run.
  const NormalizedCoords coords =
      settings.fonts[0] ? normalize_variations(context, *settings.fonts[0], settings.variations)
                        : NormalizedCoords{};
  const float inv = 1.0f / t;
  const float size = scaled.font_size / t;

  // Runs of consecutive drawable glyphs of one font.
  std::vector<const ShapedGlyph*>& drawable = drawable_;
  // The list still holds pointers into an earlier call's metrics, so it must be emptied before
  // use.
  drawable.clear();
  for (const ShapedGlyph& g : metrics->glyphs) {
    // Control characters are left out of the drawing only; they stay in the returned metrics.
    if (!is_control(g.codepoint)) drawable.push_back(&g);
  }
  std::vector<PositionedGlyph>& main = main_;
  std::vector<PositionedGlyph>& colour = colour_;
  // Glyphs of fonts A A B A make three runs, not two: only neighbours are joined, which keeps the
  // drawing in text order.
  for (std::size_t start = 0; start < drawable.size();) {
    const FontId font_id = drawable[start]->font_id;
    std::size_t end = start;
    while (end < drawable.size() && drawable[end]->font_id == font_id) ++end;

    StrokeSettings stroke;
    stroke.line_width = t;
    const Font* font = context.font(font_id);
    if (font == nullptr) return std::unexpected(Error(ErrorKind::NoFontFound));
    const FaceRef face = font->face_ref_with_normalized_coords(coords);
    main.clear();
    colour.clear();
    // Only a face with colour strikes has glyphs without an outline: other
    // runs need no glyph lookups here.
    const bool sort_colour = font->has_color_bitmaps();
    const std::uint64_t variation = sort_colour ? variation_key(coords) : 0;
    for (std::size_t i = start; i < end; ++i) {
      const PositionedGlyph pg{drawable[i]->x * inv, drawable[i]->y * inv, drawable[i]->glyph_id};
      // A glyph goes to the colour list only if it was found and has no path; one that is not
      // found stays in main.
      const Glyph* glyph =
          sort_colour ? font->glyph_with_key(face, pg.glyph_id, variation) : nullptr;
      (glyph != nullptr && !glyph->path ? colour : main).push_back(pg);
    }

    GlyphDrawCommands& commands = commands_;
    // The list is shared by all runs, so without this a run would draw the quads of the one before
    // it again.
    commands.clear();
    // Compares the size in canvas units, without the render scale: size 50 at scale 4 still goes
    // through the atlas.
    if (size > kMaxAtlasFontSize) {
      render_direct(canvas, *font, main, paint.flavor, paint.anti_alias, stroke, size,
                    RenderMode::Fill, coords);
      if (!colour.empty()) {
        // Made by the first large colour glyphs of a frame and shared by later runs and calls
        // until end_frame.
        if (!ephemeral_) ephemeral_ = std::make_shared<GlyphAtlas>();
        auto more = ephemeral_->render_atlas(canvas, font_id, *font, face, colour, size, t,
                                             RenderMode::Fill, coords, commands);
        if (!more) return std::unexpected(more.error());
      }
    } else {
      auto base = glyph_atlas_->render_atlas(canvas, font_id, *font, face, main, size, t,
                                             RenderMode::Fill, coords, commands);
      if (!base) return std::unexpected(base.error());
      if (!colour.empty()) {
        auto more = glyph_atlas_->render_atlas(canvas, font_id, *font, face, colour, size, t,
                                               RenderMode::Fill, coords, commands);
        if (!more) return std::unexpected(more.error());
      }
    }
    // For large text without colour glyphs the list is empty here, as render_direct has already
    // drawn the outlines.
    draw_glyph_commands(canvas, commands, paint);
    start = end;
  }

  // Only now, after the last run: drawable points into these glyphs, and the loop above scales
  // their positions itself.
  unscale(*metrics, t);
  return metrics;
}

void CanvasText::end_frame(Canvas& canvas) {
  // The move leaves ephemeral_ null, so the next large colour text starts a new atlas; frames
  // without any skip the clear.
  if (std::shared_ptr<GlyphAtlas> atlas = std::move(ephemeral_)) atlas->clear(canvas);
  glyph_atlas_->end_frame();
}

}  // namespace vellumine::text
