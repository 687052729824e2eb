// The glyph atlas: glyphs rasterized once into 512 x 512 canvas images (the
// canvas fills each outline eight times at sub-pixel offsets with additive
// blending into the image), or copied there as colour bitmaps, and drawn as
// textured quads. Also the direct outline drawing of large text.
//
//   GlyphAtlas atlas;
//   GlyphDrawCommands commands;
//   if (atlas.render_atlas(canvas, id, font, face, glyphs, 16, 1, RenderMode::Fill, {},
//                          commands)) draw_glyph_commands(canvas, commands, paint);
//
// Threading: single-threaded, like the canvas.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "vellumine/canvas.hpp"
#include "vellumine/text/atlas.hpp"
#include "vellumine/text/font.hpp"

namespace vellumine::text {

// Side of every atlas image, in pixels.
inline constexpr std::uint32_t kAtlasSize = 512;

// A glyph's pen position on the baseline, in canvas units before the
// transform.
struct PositionedGlyph {
  float x = 0;
  float y = 0;
  std::uint16_t glyph_id = 0;
};

enum class RenderMode : std::uint8_t { Fill = 0, Stroke = 1 };

// The key of a rasterized glyph.
struct RenderedGlyphId {
  std::uint16_t glyph_index = 0;
  FontId font_id;
  std::uint32_t size = 0;        // trunc(10 * font size), saturating
  std::uint32_t line_width = 0;  // trunc(10 * line width), saturating
  RenderMode render_mode = RenderMode::Fill;
  std::uint8_t subpixel_location = 0;  // tenths of the x fraction, 0..10
  std::uint64_t variation_hash = 0;    // variation key of the coordinates

  [[nodiscard]] static RenderedGlyphId make(std::uint16_t glyph_index, FontId font_id,
                                            float font_size, float line_width, RenderMode mode,
                                            std::uint8_t subpixel_location,
                                            std::span<const std::int16_t> coords) noexcept;
  friend bool operator==(const RenderedGlyphId&, const RenderedGlyphId&) = default;
};

// trunc(fract(x) / 0.1 + 0.5) tenths, clamped to 0..255 (0 for negative x).
[[nodiscard]] std::uint8_t subpixel_location(float x) noexcept;

struct RenderedGlyphIdHash {
  std::size_t operator()(const RenderedGlyphId& id) const noexcept;
};

// A glyph placed in an atlas image.
struct RenderedGlyph {
  std::uint64_t texture_index = 0;  // into the atlas's texture list
  std::uint32_t width = 0;          // used region, pixels (glyph plus padding)
  std::uint32_t height = 0;
  std::int32_t bearing_x = 0;  // left edge, pixels
  std::int32_t bearing_y = 0;  // top edge above the baseline, pixels
  std::uint32_t atlas_x = 0;   // top-left of the used region, rows from image row 0
  std::uint32_t atlas_y = 0;
  bool color_glyph = false;  // a bitmap glyph
  friend bool operator==(const RenderedGlyph&, const RenderedGlyph&) = default;
};

struct FontTexture {
  Atlas atlas;
  ImageId image_id;
  std::uint64_t last_frame = 0;  // the atlas's frame when a glyph on it was last drawn
};

// Corners in canvas units and texture coordinates in 0..1.
struct Quad {
  float x0 = 0, y0 = 0, s0 = 0, t0 = 0, x1 = 0, y1 = 0, s1 = 0, t1 = 0;
};

// One textured triangle list: `count` quads from `first` in the quads of
// its `GlyphDrawCommands`.
struct DrawCommand {
  ImageId image_id;
  std::size_t first = 0;  // index of the first quad
  std::size_t count = 0;  // quads, at least 1
};

// Glyph quads grouped into draw commands, filled by `render_atlas` and kept
// between draws so that their storage is reused (`clear` keeps it).
struct GlyphDrawCommands {
  std::vector<Quad> quads;                // of every command, each command's contiguous
  std::vector<DrawCommand> alpha_glyphs;  // coverage masks (outline glyphs)
  std::vector<DrawCommand> color_glyphs;  // colour images (bitmap glyphs)

  void clear() noexcept {
    quads.clear();
    alpha_glyphs.clear();
    color_glyphs.clear();
  }
};

class GlyphAtlas {
 public:
  // Appends the glyphs' quads to `out`, rasterizing those not yet in the
  // atlas at the size and line width of their key (in tenths): one command
  // per texture in texture order, alpha masks and colour images in their
  // own lists. New outline glyphs are drawn in the canvas's pre-pass
  // (`Canvas::PrePass`), ahead of the frame's other commands; new colour
  // glyphs are copied into their cells at once. Leaves the
  // canvas state and render target as it found them, also on error. FontSizeTooLargeForAtlas for a cell an
  // empty atlas cannot take; image errors are returned, glyphs placed before
  // them stay cached; on error `out` may hold part of the glyphs.
  [[nodiscard]] std::expected<void, Error> render_atlas(
      Canvas& canvas, FontId font_id, const Font& font, const FaceRef& face,
      std::span<const PositionedGlyph> glyphs, float font_size, float line_width, RenderMode mode,
      std::span<const std::int16_t> coords, GlyphDrawCommands& out);
  // Removes every texture's image from the canvas and forgets all glyphs.
  void clear(Canvas& canvas);
  // At most `images` images (0: no bound): a glyph that fits in none of
  // them, once there are that many, goes into the image drawn from least
  // recently, before this frame, whose glyphs are forgotten (rasterized
  // again when drawn again) and whose room is all free again. Only when every image
  // was drawn from in this frame does a new one come past the bound.
  void set_image_limit(std::size_t images) noexcept { image_limit_ = images; }
  // The frame's end: the frame that follows counts as a new one.
  void end_frame() noexcept { ++frame_; }

  [[nodiscard]] const std::vector<FontTexture>& textures() const noexcept { return textures_; }
  [[nodiscard]] std::size_t rendered_glyph_count() const noexcept { return rendered_.size(); }
  // The entry of a key: none when unknown, an empty optional for a glyph
  // with nothing to draw.
  [[nodiscard]] const std::optional<RenderedGlyph>* find(const RenderedGlyphId& id) const;

 private:
  // A direct-mapped cache of recent lookups in front of `rendered_`, indexed
  // by the run's hash mixed with the glyph index and sub-pixel location, so
  // a warm glyph costs one multiply and one key compare. The entries point
  // into `rendered_`, whose nodes stay put until `clear()` empties both.
  struct RecentGlyph {
    RenderedGlyphId id;
    const std::optional<RenderedGlyph>* entry = nullptr;
  };
  std::unordered_map<RenderedGlyphId, std::optional<RenderedGlyph>, RenderedGlyphIdHash>
      rendered_;
  std::vector<RecentGlyph> recent_;
  std::vector<FontTexture> textures_;
  std::size_t image_limit_ = 0;  // 0: none
  std::uint64_t frame_ = 1;      // frames ended so far, plus one
  // Forgets image `index`'s glyphs and frees all its room, for new glyphs;
  // its pixels stay until new cells are written over them.
  void reuse_image(std::size_t index);
  // render_atlas's quads before they are grouped by texture, kept for their
  // storage.
  struct PlacedQuad {
    std::uint64_t texture_index = 0;
    bool color_glyph = false;
    Quad quad;
  };
  std::vector<PlacedQuad> placed_;
  // A glyph's outline as placed in its cell, kept for its storage.
  Path cell_path_;
};

// Draws outline glyphs directly as filled (or stroked) paths; bitmap glyphs
// and glyphs without a representation draw nothing.
void render_direct(Canvas& canvas, const Font& font, std::span<const PositionedGlyph> glyphs,
                   const PaintFlavor& flavor, bool anti_alias, const StrokeSettings& stroke,
                   float font_size, RenderMode mode, std::span<const std::int16_t> coords);

// Records one Triangles command per draw command (alpha masks, then colour
// textures) with the paint under the current transform and global alpha.
void draw_glyph_commands(Canvas& canvas, const GlyphDrawCommands& commands, const Paint& paint);

}  // namespace vellumine::text
