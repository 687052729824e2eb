// `CanvasText`: the text parts a `Canvas` owns: the shared text context, the
// persistent glyph atlas and the per-frame atlas for the colour glyphs of
// large text; with measuring and drawing text on the canvas that owns them.
// Drawing code calls the canvas (`fill_text`, `measure_text`), whose `flush`
// ends the text frame too:
//
//   auto id = canvas.add_font_mem(bytes);
//   (void)canvas.fill_text(20, 40, "Depth 3", Paint::color(white), settings);
//   canvas.flush();   // also drops the per-frame atlas
//
// Threading: single-threaded, like the canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/text/glyph_atlas.hpp"
#include "vellumine/text/text_context.hpp"
#include "vellumine/text/textlayout.hpp"

namespace vellumine::text {

// Text sizes above this are drawn as outlines instead of through the atlas.
inline constexpr float kMaxAtlasFontSize = 92;

// The persistent glyph atlas's images kept past a frame's end (each 512 x
// 512 RGBA, 1 MiB, and as much again in a software driver). The atlas keeps
// every glyph at every size (in tenths) and sub-pixel place it was drawn at,
// so text whose size or position moves in fractions adds keys without end;
// at this many images a new glyph takes the image drawn from least recently
// (GlyphAtlas::set_image_limit), whose glyphs are rasterized again when
// drawn again.
inline constexpr std::size_t kMaxAtlasImages = 8;

class CanvasText {
 public:
  CanvasText();

  [[nodiscard]] TextContext& context() noexcept { return context_; }
  // Adds a font (face 0) to the text context.
  [[nodiscard]] std::expected<FontId, Error> add_font_mem(std::span<const std::uint8_t> data) {
    return context_.add_font_mem(data);
  }

  // Lays the text out at the canvas's render scale and returns its metrics in
  // canvas units.
  [[nodiscard]] std::expected<TextMetrics, Error> measure_text(const Canvas& canvas, float x,
                                                               float y, std::string_view text,
                                                               const TextSettings& settings);
  // Draws the text: through the glyph atlas up to size 92, as outlines above.
  // Control characters draw nothing. On a shaping error nothing is recorded;
  // NoFontFound or an atlas error stop the drawing (earlier runs stay).
  [[nodiscard]] std::expected<TextMetrics, Error> fill_text(Canvas& canvas, float x, float y,
                                                            std::string_view text,
                                                            const Paint& paint,
                                                            const TextSettings& settings);
  // Frame end, called by the canvas's flush: clears and drops the per-frame
  // atlas (its images are deleted through the canvas), and ends the
  // persistent atlas's frame.
  void end_frame(Canvas& canvas);

  [[nodiscard]] GlyphAtlas& glyph_atlas() noexcept { return *glyph_atlas_; }
  [[nodiscard]] GlyphAtlas* ephemeral_glyph_atlas() noexcept { return ephemeral_.get(); }

 private:
  // Recent layouts in render pixels, each with everything it depends on:
  // drawing code measures a label and then draws it, and draws the same
  // labels frame after frame; a hit copies the layout instead of laying the
  // text out again. Two-way set-associative: 512 sets by a hash of the
  // inputs, a miss replaces the way used less recently; entries keep their
  // storage, so a replacement allocates only to grow it.
  struct RecentLayout {
    bool valid = false;
    std::uint64_t hash = 0;        // of the inputs below but the generation
    std::uint64_t generation = 0;  // the context's, at layout
    std::string text;
    float x = 0, y = 0;     // scaled position
    TextSettings settings;  // scaled size and letter spacing
    TextMetrics metrics;    // scaled, as `textlayout::shape` returns them
  };
  static constexpr std::size_t kLayoutSets = 512;  // a power of two
  // Longer texts are laid out afresh every time, which bounds what the
  // entries hold.
  static constexpr std::size_t kMaxRecentText = 128;  // bytes

  // The text's layout at the scaled position and settings: a copy of a
  // recent one made from the same inputs, else a fresh one that replaces a
  // recent one (unless the text is longer than kMaxRecentText).
  [[nodiscard]] std::expected<TextMetrics, Error> layout(float x, float y, std::string_view text,
                                                         const TextSettings& scaled);

  TextContext context_;
  std::shared_ptr<GlyphAtlas> glyph_atlas_;
  std::shared_ptr<GlyphAtlas> ephemeral_;
  std::vector<RecentLayout> layouts_;         // kLayoutSets * 2, made on first use
  std::vector<std::uint8_t> layout_victims_;  // per set: the way to replace next
  // fill_text's per-run lists, kept so that drawing text reuses their
  // storage.
  std::vector<const ShapedGlyph*> drawable_;
  std::vector<PositionedGlyph> main_;
  std::vector<PositionedGlyph> colour_;
  GlyphDrawCommands commands_;
};

// True for U+0000-U+001F and U+007F-U+009F.
[[nodiscard]] constexpr bool is_control(char32_t c) noexcept {
  return c <= 0x1f || (c >= 0x7f && c <= 0x9f);
}

}  // namespace vellumine::text
