// Measuring and drawing text on a canvas.
#include "vellumine/text/canvas_text.hpp"

#include <vector>

namespace vellumine::text {

namespace {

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

CanvasText::CanvasText() : glyph_atlas_(std::make_shared<GlyphAtlas>()) {}

std::expected<TextMetrics, Error> CanvasText::measure_text(const Canvas& canvas, float x, float y,
                                                           std::string_view text,
                                                           const TextSettings& settings) {
  const float t = render_scale(canvas.state().transform, canvas.device_px_ratio());
  TextSettings scaled = settings;
  scaled.font_size *= t;
  scaled.letter_spacing *= t;
  auto metrics = textlayout::shape(x * t, y * t, context_.impl(), scaled, text, std::nullopt);
  if (!metrics) return std::unexpected(metrics.error());
  unscale(*metrics, t);
  return metrics;
}

std::expected<TextMetrics, Error> CanvasText::fill_text(Canvas& canvas, float x, float y,
                                                        std::string_view text, const Paint& paint,
                                                        const TextSettings& settings) {
  // Input: the text at (x, y) in canvas units under the current transform.
  // State: the shaping caches, the glyph atlases and their images.
  // Output: glyph quads (or outline fills) recorded into the canvas.
  const float t = render_scale(canvas.state().transform, canvas.device_px_ratio());
  TextSettings scaled = settings;
  scaled.font_size *= t;
  scaled.letter_spacing *= t;
  TextContextImpl& context = context_.impl();
  auto metrics = textlayout::shape(x * t, y * t, context, scaled, text, std::nullopt);
  if (!metrics) return std::unexpected(metrics.error());

  const NormalizedCoords coords =
      settings.fonts[0] ? normalize_variations(context, *settings.fonts[0], settings.variations)
                        : NormalizedCoords{};
  const float inv = 1.0f / t;
  const float size = scaled.font_size / t;

  // Runs of consecutive drawable glyphs of one font.
  std::vector<const ShapedGlyph*>& drawable = drawable_;
  drawable.clear();
  for (const ShapedGlyph& g : metrics->glyphs) {
    if (!is_control(g.codepoint)) drawable.push_back(&g);
  }
  std::vector<PositionedGlyph>& main = main_;
  std::vector<PositionedGlyph>& colour = colour_;
  for (std::size_t start = 0; start < drawable.size();) {
    const FontId font_id = drawable[start]->font_id;
    std::size_t end = start;
    while (end < drawable.size() && drawable[end]->font_id == font_id) ++end;

    StrokeSettings stroke;
    stroke.line_width = t;
    const Font* font = context.font(font_id);
    if (font == nullptr) return std::unexpected(Error(ErrorKind::NoFontFound));
    const FaceRef face = font->face_ref_with_normalized_coords(coords);
    const std::uint64_t variation = variation_key(coords);
    main.clear();
    colour.clear();
    for (std::size_t i = start; i < end; ++i) {
      const PositionedGlyph pg{drawable[i]->x * inv, drawable[i]->y * inv, drawable[i]->glyph_id};
      const Glyph* glyph = font->glyph_with_key(face, pg.glyph_id, variation);
      (glyph != nullptr && !glyph->path ? colour : main).push_back(pg);
    }

    GlyphDrawCommands commands;
    if (size > kMaxAtlasFontSize) {
      render_direct(canvas, *font, main, paint.flavor, paint.anti_alias, stroke, size,
                    RenderMode::Fill, coords);
      if (!colour.empty()) {
        if (!ephemeral_) ephemeral_ = std::make_shared<GlyphAtlas>();
        auto more = ephemeral_->render_atlas(canvas, font_id, *font, face, colour, size, t,
                                             RenderMode::Fill, coords);
        if (!more) return std::unexpected(more.error());
        commands = std::move(*more);
      }
    } else {
      auto base = glyph_atlas_->render_atlas(canvas, font_id, *font, face, main, size, t,
                                             RenderMode::Fill, coords);
      if (!base) return std::unexpected(base.error());
      commands = std::move(*base);
      if (!colour.empty()) {
        auto more = glyph_atlas_->render_atlas(canvas, font_id, *font, face, colour, size, t,
                                               RenderMode::Fill, coords);
        if (!more) return std::unexpected(more.error());
        for (auto& c : more->alpha_glyphs) commands.alpha_glyphs.push_back(std::move(c));
        for (auto& c : more->color_glyphs) commands.color_glyphs.push_back(std::move(c));
      }
    }
    draw_glyph_commands(canvas, std::move(commands), paint);
    start = end;
  }

  unscale(*metrics, t);
  return metrics;
}

void CanvasText::end_frame(Canvas& canvas) {
  if (std::shared_ptr<GlyphAtlas> atlas = std::move(ephemeral_)) atlas->clear(canvas);
}

}  // namespace vellumine::text
