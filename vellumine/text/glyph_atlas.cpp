// Glyph rasterization into atlas images, quads, and direct outline drawing.
#include "vellumine/text/glyph_atlas.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/number.hpp"

namespace vellumine::text {

namespace {

// Slots of the recent-lookup cache (a power of two) and their index bits.
constexpr unsigned kRecentBits = 11;
constexpr std::size_t kRecentSlots = std::size_t{1} << kRecentBits;

// The eight sub-pixel offsets (in sixteenths) of the coverage passes.
constexpr std::array<std::pair<float, float>, 8> kSampleOffsets{{
    {-7, -1}, {-1, -5}, {3, -7}, {5, -3}, {7, 1}, {1, 5}, {-3, 7}, {-5, 3}}};

StrokeSettings glyph_stroke(float line_width) {
  StrokeSettings s;
  s.dash_array.clear();
  s.dash_offset = 0;
  s.miter_limit = 10;
  s.line_width = line_width;
  s.stencil_strokes = true;
  s.line_cap_start = LineCap::Butt;
  s.line_cap_end = LineCap::Butt;
  s.line_join = LineJoin::Miter;
  return s;
}

// A colour glyph's whole cell, cell_w x cell_h, transparent but for the
// bitmap resampled (nearest neighbour, aspect kept) to fit within max_w x
// max_h with its top-left corner at (1, 1), where its quad's region starts.
std::vector<std::uint8_t> colour_cell(const RgbaBitmap& src, std::size_t max_w, std::size_t max_h,
                                      std::size_t cell_w, std::size_t cell_h) {
  std::vector<std::uint8_t> cell(cell_w * cell_h * 4, 0);
  if (src.width == 0 || src.height == 0 || max_w == 0 || max_h == 0) return cell;
  const double k = std::min(static_cast<double>(max_w) / static_cast<double>(src.width),
                            static_cast<double>(max_h) / static_cast<double>(src.height));
  const std::size_t width = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::floor(static_cast<double>(src.width) * k)), 1, max_w);
  const std::size_t height = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::floor(static_cast<double>(src.height) * k)), 1, max_h);
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t sy = std::min(src.height - 1, y * src.height / height);
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t sx = std::min(src.width - 1, x * src.width / width);
      for (int c = 0; c < 4; ++c) {
        cell[((y + 1) * cell_w + x + 1) * 4 + c] = src.pixels[(sy * src.width + sx) * 4 + c];
      }
    }
  }
  return cell;
}

// The flattening tolerances of glyphs drawn into the atlas (those of a
// canvas at device pixel ratio 1): fixed, so that a glyph's coverage does not
// depend on the ratio of the canvas that first drew it.
constexpr float kGlyphTessTol = 0.25f;
constexpr float kGlyphDistTol = 0.01f;

// The grid the flattened outline is snapped to before it is moved into its
// cell: a 4096th of a pixel, finer than any rasteriser's sub-pixel grid. A
// point of the grid below 2048 plus a whole cell corner below 2048 is exact
// in f32 (22 bits), so the cell's position changes no bit of any vertex.
constexpr float kGlyphGrid = 4096;

// The outline flattened under `local` (its scale and its origin in the
// cell, never the cell's position), each point snapped to the grid and
// moved by the whole-pixel corner: the same points relative to the corner
// wherever the cell lies, so the rasteriser's sub-pixel snapping and its
// edge tests (all exact under whole-pixel moves) give the same coverage in
// every cell.
void flattened_in_cell(const Path& outline, const Transform2D& local, float corner_x,
                       float corner_y, Path& out) {
  out.clear();
  const PathCache& flat = outline.cache(local, kGlyphTessTol, kGlyphDistTol);
  const auto snap = [](float v) { return std::round(v * kGlyphGrid) / kGlyphGrid; };
  for (const path::cache::Contour& contour : flat.contours) {
    const path::cache::PointRange& range = contour.point_range;
    if (range.size() < 2) continue;
    for (std::size_t i = range.start; i < range.end; ++i) {
      const Position p = flat.points[i].pos;
      const float x = snap(p.x) + corner_x;
      const float y = snap(p.y) + corner_y;
      if (i == range.start) {
        out.move_to(x, y);
      } else {
        out.line_to(x, y);
      }
    }
    out.close();
  }
}

}  // namespace

std::uint8_t subpixel_location(float x) noexcept {
  // trunc(fract / 0.1 + 0.5) is a whole k in 0..10 for x >= 0, and below 1
  // for negative x, infinities and NaN (which all give 0). Called per glyph
  // drawn: k's value, k * 0.1 * 10 in f32 clamped and cut, comes from a
  // table made with the same steps.
  static constexpr std::array<std::uint8_t, 11> kTenths = [] {
    std::array<std::uint8_t, 11> tenths{};
    for (std::size_t k = 0; k < tenths.size(); ++k) {
      tenths[k] = base::saturating_cast<std::uint8_t>(
          base::clamp(static_cast<float>(k) * 0.1f * 10.0f, 0.0f, 255.0f));
    }
    return tenths;
  }();
  const float steps = (x - std::trunc(x)) / 0.1f + 0.5f;
  if (!(steps >= 1.0f)) return 0;
  return kTenths[static_cast<std::size_t>(steps)];
}

RenderedGlyphId RenderedGlyphId::make(std::uint16_t glyph_index, FontId font_id, float font_size,
                                      float line_width, RenderMode mode,
                                      std::uint8_t subpixel, std::span<const std::int16_t> coords) noexcept {
  RenderedGlyphId id;
  id.glyph_index = glyph_index;
  id.font_id = font_id;
  id.size = base::saturating_cast<std::uint32_t>(std::trunc(font_size * 10.0f));
  id.line_width = base::saturating_cast<std::uint32_t>(std::trunc(line_width * 10.0f));
  id.render_mode = mode;
  id.subpixel_location = subpixel;
  id.variation_hash = variation_key(coords);
  return id;
}

std::size_t RenderedGlyphIdHash::operator()(const RenderedGlyphId& id) const noexcept {
  // Looked up for every glyph drawn: the fields packed into three words and
  // mixed by multiplication, not hashed byte by byte.
  const auto mix = [](std::uint64_t h) {
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ull;
    h ^= h >> 32;
    return h;
  };
  const std::uint64_t glyph = std::uint64_t{id.glyph_index} |
                              std::uint64_t{static_cast<std::uint8_t>(id.render_mode)} << 16 |
                              std::uint64_t{id.subpixel_location} << 24;
  const std::uint64_t font = std::uint64_t{id.font_id.index} << 32 | id.font_id.version;
  const std::uint64_t size = std::uint64_t{id.size} << 32 | id.line_width;
  std::uint64_t h = mix(id.variation_hash ^ glyph * 0x9e3779b97f4a7c15ull);
  h = mix(h ^ font * 0xbf58476d1ce4e5b9ull);
  h = mix(h ^ size * 0x94d049bb133111ebull);
  return static_cast<std::size_t>(h);
}

const std::optional<RenderedGlyph>* GlyphAtlas::find(const RenderedGlyphId& id) const {
  auto it = rendered_.find(id);
  return it == rendered_.end() ? nullptr : &it->second;
}

std::expected<void, Error> GlyphAtlas::render_atlas(
    Canvas& canvas, FontId font_id, const Font& font, const FaceRef& face,
    std::span<const PositionedGlyph> glyphs, float font_size, float line_width, RenderMode mode,
    std::span<const std::int16_t> coords, GlyphDrawCommands& out) {
  // A glyph is kept under its size and line width in tenths: each is drawn
  // as its tenths, so that every size of a key gets the same picture
  // whichever of them came first, and the padding its quads take matches
  // the one it was drawn with.
  const float drawn_size = std::trunc(font_size * 10.0f) / 10.0f;
  const float drawn_width = std::trunc(line_width * 10.0f) / 10.0f;
  const float lp = mode == RenderMode::Stroke ? std::ceil(drawn_width / 2) : 0.0f;
  const auto strike =
      base::saturating_cast<std::uint16_t>(base::clamp(drawn_size, 0.0f, 65535.0f));
  const float s = drawn_size / static_cast<float>(font.units_per_em());
  constexpr auto kSize = static_cast<float>(kAtlasSize);

  placed_.clear();

  // The fields shared by the run (the variation key among them) are made
  // once; each glyph sets its index and sub-pixel location.
  const RenderedGlyphId run =
      RenderedGlyphId::make(0, font_id, font_size, line_width, mode, 0, coords);
  const std::uint64_t run_hash = RenderedGlyphIdHash{}(run);
  if (recent_.empty()) recent_.resize(kRecentSlots);
  // New outline glyphs are rasterised in the canvas's pre-pass, drawn ahead
  // of the frame's other commands: all of a frame's new glyphs of one image
  // in one stretch, their cell clears first, then their fills, which the
  // renderer batches. New colour glyphs are copied into their cells at once
  // (`update_image`), ahead of the whole frame, pre-pass included. That
  // keeps the pixels: cells are apart, each glyph writes only its own cell
  // (an outline glyph's fills lie in it) and the whole of it, an image is
  // reused only when nothing of this frame drew from it (so no earlier
  // command of the frame samples the cells written) and is not cleared
  // then (a clear runs with the frame, after the copies), and nothing else
  // draws into or from an atlas image in the pre-pass. Opened at the first
  // new glyph.
  Canvas::PrePass pre_pass(canvas, false);
  for (const PositionedGlyph& pg : glyphs) {
    RenderedGlyphId id = run;
    id.glyph_index = pg.glyph_id;
    id.subpixel_location = subpixel_location(pg.x);
    const std::uint64_t glyph_bits = std::uint64_t{id.glyph_index} << 8 | id.subpixel_location;
    RecentGlyph& recent =
        recent_[((run_hash ^ glyph_bits) * 0x9e3779b97f4a7c15ull) >> (64 - kRecentBits)];
    const std::optional<RenderedGlyph>* entry =
        recent.entry != nullptr && recent.id == id ? recent.entry : nullptr;
    auto found = entry != nullptr ? rendered_.end() : rendered_.find(id);
    if (entry == nullptr && found == rendered_.end()) {
      const Glyph* glyph = font.glyph(face, pg.glyph_id, coords);
      GlyphRendering rendering =
          font.glyph_rendering_representation(face, pg.glyph_id, strike, coords);
      if (glyph == nullptr || std::holds_alternative<GlyphRendering::Nothing>(rendering.value)) {
        recent = RecentGlyph{id, &rendered_.emplace(id, std::nullopt).first->second};
        continue;
      }
      pre_pass.open();
      const bool bitmap = std::holds_alternative<GlyphRendering::Bitmap>(rendering.value);
      const auto w = base::saturating_cast<std::uint32_t>(std::ceil(glyph->metrics.width * s));
      const auto h = base::saturating_cast<std::uint32_t>(std::ceil(glyph->metrics.height * s));
      const std::uint32_t pad = bitmap ? 0 : static_cast<std::uint32_t>(lp);
      const std::uint64_t cell_w = std::uint64_t{w} + 2 * pad + 4;
      const std::uint64_t cell_h = std::uint64_t{h} + 2 * pad + 4;

      // First fit over the textures in creation order, else a new texture.
      std::optional<std::pair<std::uint64_t, std::uint64_t>> at;
      std::size_t index = 0;
      for (; index < textures_.size(); ++index) {
        at = textures_[index].atlas.add_rect(cell_w, cell_h);
        if (at) break;
      }
      if (!at && image_limit_ > 0 && textures_.size() >= image_limit_) {
        // The image drawn from least recently, if not in this frame: no
        // draw recorded in this frame refers to it.
        std::size_t oldest = textures_.size();
        for (std::size_t i = 0; i < textures_.size(); ++i) {
          if (textures_[i].last_frame < frame_ &&
              (oldest == textures_.size() || textures_[i].last_frame < textures_[oldest].last_frame)) {
            oldest = i;
          }
        }
        if (oldest < textures_.size()) {
          reuse_image(oldest);
          index = oldest;
          at = textures_[index].atlas.add_rect(cell_w, cell_h);
        }
      }
      if (!at) {
        Atlas fresh(kAtlasSize, kAtlasSize);
        at = fresh.add_rect(cell_w, cell_h);
        if (!at) return std::unexpected(Error(ErrorKind::FontSizeTooLargeForAtlas));
        auto image = canvas.create_image(
            ImageInfo{kAtlasSize, kAtlasSize, ImageFlags::Nearest, PixelFormat::Rgba8});
        if (!image) return std::unexpected(image.error());
        textures_.push_back(FontTexture{std::move(fresh), *image});
        index = textures_.size() - 1;
      }
      const auto ax = static_cast<float>(at->first);
      const auto ay = static_cast<float>(at->second);
      const ImageId image_id = textures_[index].image_id;

      canvas.save();
      canvas.reset();
      const auto bx = base::saturating_cast<std::int32_t>(std::round(glyph->metrics.bearing_x * s));
      const auto by = base::saturating_cast<std::int32_t>(std::round(glyph->metrics.bearing_y * s));
      if (const auto* outline = std::get_if<GlyphRendering::Outline>(&rendering.value)) {
        const auto fpad = static_cast<float>(pad);
        // The cell's bottom-left corner in the image's canvas space (y = 0
        // on the image's last row) and the glyph's origin from it.
        const float corner_x = ax;
        const float corner_y = kSize - ay - static_cast<float>(cell_h);
        const float origin_x = fpad + 2 - static_cast<float>(bx);
        const float origin_y = static_cast<float>(cell_h) - static_cast<float>(by) - fpad - 2;
        canvas.set_render_target(RenderTarget::of_image(image_id));
        canvas.clear_rect(corner_x, corner_y, static_cast<float>(cell_w),
                          static_cast<float>(cell_h), Color::rgbaf(0, 0, 0, 1));
        // Additive blending: the source's alpha is 1 (no anti-aliasing), so
        // Lighter (One, One) adds exactly what (SrcAlpha, One) would.
        canvas.set_composite_operation(CompositeOperation::Lighter);
        const PaintFlavor ink = paint::flavor::Color{Color::rgbaf(0.125f, 0.125f, 0.125f, 1)};
        // Flattened once; each pass moves the placed points by its offset,
        // a sixteenth of a pixel, which is exact on the grid.
        if (mode == RenderMode::Fill) {
          flattened_in_cell(*outline->path, Transform2D{s, 0, 0, s, origin_x, origin_y}, corner_x,
                            corner_y, cell_path_);
        }
        for (const auto& [ox, oy] : kSampleOffsets) {
          if (mode == RenderMode::Fill) {
            canvas.save();
            canvas.translate(ox / 16, oy / 16);
            canvas.fill_path_internal(cell_path_, ink, false, FillRule::NonZero);
            canvas.restore();
          } else {
            // A stroke's joins need the curves' own points: stroked under
            // the cell's transform.
            canvas.save();
            canvas.translate(corner_x + origin_x, corner_y + origin_y);
            canvas.translate(ox / 16, oy / 16);
            canvas.scale(s, s);
            canvas.stroke_path_internal(*outline->path, ink, false, glyph_stroke(drawn_width / s));
            canvas.restore();
          }
        }
      } else {
        // Copied into the image at once (`update_image` is not recorded),
        // ahead of everything the frame records: the whole cell, so that
        // no clear of the frame need touch it (see `reuse_image`).
        const auto& source = std::get<GlyphRendering::Bitmap>(rendering.value).image;
        const std::vector<std::uint8_t> cell =
            colour_cell(source, std::size_t{w} + 2, std::size_t{h} + 2, cell_w, cell_h);
        auto src = ImageSource::packed(PixelFormat::Rgba8, cell_w, cell_h, cell);
        if (src) {
          auto written = canvas.update_image(image_id, *src, at->first, at->second);
          if (!written) {
            canvas.restore();
            return std::unexpected(written.error());
          }
        }
      }
      canvas.restore();
      const RenderedGlyph placed{index,
                                 w + 2 * pad + 2,
                                 h + 2 * pad + 2,
                                 bx,
                                 by,
                                 static_cast<std::uint32_t>(at->first + 1),
                                 static_cast<std::uint32_t>(at->second + 1),
                                 bitmap};
      found = rendered_.emplace(id, placed).first;
    }
    if (entry == nullptr) {
      entry = &found->second;
      recent = RecentGlyph{id, entry};
    }

    if (!*entry || (*entry)->texture_index >= textures_.size()) continue;
    const RenderedGlyph& g = **entry;
    textures_[g.texture_index].last_frame = frame_;
    const float pad = !g.color_glyph && mode == RenderMode::Stroke ? std::ceil(drawn_width / 2) : 0;
    Quad q;
    q.x0 = std::trunc(pg.x) + static_cast<float>(g.bearing_x) - pad - 1;
    q.y0 = std::round(pg.y) - static_cast<float>(g.bearing_y) - pad - 1;
    q.x1 = q.x0 + static_cast<float>(g.width);
    q.y1 = q.y0 + static_cast<float>(g.height);
    q.s0 = static_cast<float>(g.atlas_x) / kSize;
    q.t0 = static_cast<float>(g.atlas_y) / kSize;
    q.s1 = static_cast<float>(g.atlas_x + g.width) / kSize;
    q.t1 = static_cast<float>(g.atlas_y + g.height) / kSize;
    placed_.push_back(PlacedQuad{g.texture_index, g.color_glyph, q});
  }

  // One command per (kind, texture), textures ascending, quads in glyph
  // order. A run's glyphs nearly always share one texture: sorting (which
  // may allocate) is needed only when they do not.
  const auto before = [](const PlacedQuad& a, const PlacedQuad& b) {
    return a.color_glyph != b.color_glyph ? b.color_glyph : a.texture_index < b.texture_index;
  };
  if (!std::is_sorted(placed_.begin(), placed_.end(), before)) {
    std::stable_sort(placed_.begin(), placed_.end(), before);
  }
  for (std::size_t i = 0; i < placed_.size();) {
    const PlacedQuad& head = placed_[i];
    DrawCommand command{textures_[head.texture_index].image_id, out.quads.size(), 0};
    for (; i < placed_.size() && placed_[i].color_glyph == head.color_glyph &&
           placed_[i].texture_index == head.texture_index;
         ++i) {
      out.quads.push_back(placed_[i].quad);
    }
    command.count = out.quads.size() - command.first;
    (head.color_glyph ? out.color_glyphs : out.alpha_glyphs).push_back(command);
  }
  return {};
}

void GlyphAtlas::clear(Canvas& canvas) {
  std::vector<FontTexture> textures = std::move(textures_);
  textures_.clear();
  for (const FontTexture& texture : textures) canvas.delete_image(texture.image_id);
  rendered_.clear();
  recent_.clear();
}

void GlyphAtlas::reuse_image(std::size_t index) {
  std::erase_if(rendered_, [&](const auto& entry) {
    return entry.second && entry.second->texture_index == index;
  });
  // The recent lookups may point at the entries just erased.
  std::fill(recent_.begin(), recent_.end(), RecentGlyph{});
  // The image is not cleared: every glyph writes its whole cell as it is
  // placed (an outline glyph's cell clear, a colour glyph's copy of its
  // cell, margin included), and a quad reads only its own cell (its used
  // region, or the margin's texel where a pixel centre lies on the quad's
  // edge), so no pixel left by the glyphs forgotten is read again. A clear would be recorded and
  // run with the frame, after the colour glyphs copied into the image at
  // once, and wipe them.
  textures_[index].atlas = Atlas(kAtlasSize, kAtlasSize);
}

void render_direct(Canvas& canvas, const Font& font, std::span<const PositionedGlyph> glyphs,
                   const PaintFlavor& flavor, bool anti_alias, const StrokeSettings& stroke,
                   float font_size, RenderMode mode, std::span<const std::int16_t> coords) {
  const FaceRef face = font.face_ref_with_normalized_coords(coords);
  const auto strike =
      base::saturating_cast<std::uint16_t>(base::clamp(font_size, 0.0f, 65535.0f));
  const float s = font_size / static_cast<float>(font.units_per_em());
  for (const PositionedGlyph& pg : glyphs) {
    const GlyphRendering rendering =
        font.glyph_rendering_representation(face, pg.glyph_id, strike, coords);
    const auto* outline = std::get_if<GlyphRendering::Outline>(&rendering.value);
    if (outline == nullptr) continue;
    canvas.save();
    canvas.translate(pg.x, pg.y);
    canvas.scale(s, -s);
    if (mode == RenderMode::Fill) {
      canvas.fill_path_internal(*outline->path, flavor, anti_alias, FillRule::NonZero);
    } else {
      StrokeSettings scaled = stroke;
      scaled.line_width /= s;
      canvas.stroke_path_internal(*outline->path, flavor, anti_alias, scaled);
    }
    canvas.restore();
  }
}

void draw_glyph_commands(Canvas& canvas, const GlyphDrawCommands& commands, const Paint& paint) {
  PaintFlavor flavor = paint.flavor;
  paint::scale_alpha(flavor, canvas.state().alpha);
  const Transform2D transform = canvas.state().transform;
  // The quads' vertices, kept per thread for their storage.
  thread_local std::vector<Vertex> verts;
  std::vector<Vertex>& out = verts;
  const auto record = [&](const DrawCommand& command, renderer::GlyphTextureKind kind) {
    out.resize(command.count * 6);
    Vertex* v = out.data();
    const auto vertex = [&](float x, float y, float s, float t) {
      const Position p = transform.transform_point({x, y});
      *v++ = Vertex{p.x, p.y, 0, s, t};
    };
    for (const Quad& q : std::span(commands.quads).subspan(command.first, command.count)) {
      vertex(q.x0, q.y0, q.s0, q.t0);
      vertex(q.x1, q.y1, q.s1, q.t1);
      vertex(q.x1, q.y0, q.s1, q.t0);
      vertex(q.x0, q.y0, q.s0, q.t0);
      vertex(q.x0, q.y1, q.s0, q.t1);
      vertex(q.x1, q.y1, q.s1, q.t1);
    }
    canvas.render_triangles(out, transform, flavor, renderer::GlyphTexture{kind, command.image_id});
  };
  for (const DrawCommand& c : commands.alpha_glyphs) record(c, renderer::GlyphTextureKind::AlphaMask);
  for (const DrawCommand& c : commands.color_glyphs) {
    record(c, renderer::GlyphTextureKind::ColorTexture);
  }
}

}  // namespace vellumine::text
