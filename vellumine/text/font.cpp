// Fonts through FreeType: loading with OS/2 and post flags, variation axes and
// coordinates, the glyph cache of outlines and colour bitmaps.
#include "vellumine/text/font.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>

#include "base/number.hpp"
#include "vellumine/text/internal/face.hpp"

namespace vellumine::text {

namespace {

// The standard 64-bit FNV starting value and prime. The key test in font_test.cpp repeats both
// numbers, so they have to change together.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Hashes the low `bytes` bytes of `value`, least significant first, with the xor before the
// multiply as FNV-1a requires. Shifting instead of reading memory keeps the key the same on hosts
// of either byte order.
void fnv_bytes(std::uint64_t& hash, std::uint64_t value, int bytes) noexcept {
  for (int i = 0; i < bytes; ++i) {
    hash ^= (value >> (8 * i)) & 0xffu;
    hash *= kFnvPrime;
  }
}

// Reads a big-endian value, so 0x01 0x2C gives 300. There is no bounds check: callers test that
// the table holds at + 2 bytes first.
std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Asks FreeType twice: a null buffer with length 0 returns the table's size, then the second call
// fills the buffer. An absent table, an empty one and a failed read all come back as an empty
// vector.
std::vector<std::uint8_t> sfnt_table(FT_Face face, FT_ULong tag) {
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0) return {};
  std::vector<std::uint8_t> table(length);
  if (length > 0 && FT_Load_Sfnt_Table(face, tag, 0, table.data(), &length) != 0) return {};
  return table;
}

// Needed beside sfnt_table because an empty vector does not tell an absent table from a present
// one of zero length.
bool has_sfnt_table(FT_Face face, FT_ULong tag) {
  FT_ULong length = 0;
  return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0;
}

// Converts 16.16 fixed point, so 65536 becomes 1.0 and 32768 becomes 0.5.
float fixed_to_float(FT_Fixed v) noexcept { return static_cast<float>(static_cast<double>(v) / 65536.0); }

FontMetrics read_metrics(FT_Face face) {
  FontMetrics m;
  const auto ascender = static_cast<std::int16_t>(face->ascender);
  const auto descender = static_cast<std::int16_t>(face->descender);
  m.ascender = ascender;
  m.descender = descender;
  // The difference is cut to 16 bits: 900 and -250 give 1150, but 30000 and -10000 give 40000,
  // which wraps to -25536. metrics_with_variations and load_glyph wrap in the same way.
  m.height = static_cast<std::int16_t>(static_cast<std::uint16_t>(ascender - descender));

  // The returned pointer belongs to the face and must not be freed; it is null when the face has
  // no post table.
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  const bool italic_angle = post != nullptr && post->italicAngle != 0;
  const std::vector<std::uint8_t> os2 = sfnt_table(face, FT_MAKE_TAG('O', 'S', '/', '2'));
  const bool has_os2 = has_sfnt_table(face, FT_MAKE_TAG('O', 'S', '/', '2'));
  std::uint8_t flags = 0;
  if (!has_os2) {
    m.weight = 400;
    m.width = 5;
    flags = FontFlags::REGULAR | (italic_angle ? FontFlags::ITALIC : 0);
  } else {
    // The OS/2 weight is at byte 4 and the width at byte 6, each read only if the table reaches
    // that far. The weight is kept as found, even 0 or 1200, while a width outside 1..9 becomes 5.
    m.weight = os2.size() >= 6 ? be16(os2, 4) : 0;
    const std::uint16_t width = os2.size() >= 8 ? be16(os2, 6) : 0;
    m.width = width >= 1 && width <= 9 ? width : 5;
    // The selection bits take bytes 62 and 63, so a shorter table cannot supply them; even a bold
    // font then gets its style from the post angle alone.
    if (os2.size() < 64) {
      flags = FontFlags::REGULAR | (italic_angle ? FontFlags::ITALIC : 0);
    } else {
      const std::uint16_t version = be16(os2, 0);
      const std::uint16_t selection = be16(os2, 62);
      const bool italic = (selection & 1) != 0;
      const bool bold = (selection & (1 << 5)) != 0;
      // Bit 9 means oblique only from OS/2 version 4 on, so it is ignored in older tables.
      const bool oblique = version >= 4 && (selection & (1 << 9)) != 0;
      // REGULAR here means neither italic nor oblique by the selection bits, not normal weight. A
      // bold upright face gets REGULAR | BOLD, and one slanted only by its post angle gets REGULAR
      // | ITALIC. With both slant bits set, ITALIC wins and OBLIQUE is left out.
      if (!italic && !oblique) flags |= FontFlags::REGULAR;
      if (italic || italic_angle) flags |= FontFlags::ITALIC;
      if (bold) flags |= FontFlags::BOLD;
      if (oblique && !italic) flags |= FontFlags::OBLIQUE;
    }
  }
  if (has_sfnt_table(face, FT_MAKE_TAG('f', 'v', 'a', 'r'))) flags |= FontFlags::VARIABLE;
  m.flags.bits = flags;
  return m;
}

// Keeps FreeType's axis order, which matters because design vectors and normalized coordinates are
// matched to axes by index. FT_Get_MM_Var allocates the description, so it is released with the
// same library once the values are copied.
std::vector<FontVariationAxis> read_axes(FT_Library library, FT_Face face) {
  std::vector<FontVariationAxis> axes;
  if (!FT_HAS_MULTIPLE_MASTERS(face)) return axes;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0 || mm == nullptr) return axes;
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    const FT_Var_Axis& a = mm->axis[i];
    FontVariationAxis axis;
    // Unpacks the tag from its highest byte down, so 0x77676874 becomes 'w', 'g', 'h', 't'.
    // tag_value is the inverse.
    for (int b = 0; b < 4; ++b) axis.tag[b] = static_cast<char>((a.tag >> (24 - 8 * b)) & 0xff);
    axis.min_value = fixed_to_float(a.minimum);
    axis.default_value = fixed_to_float(a.def);
    axis.max_value = fixed_to_float(a.maximum);
    axis.name_id = static_cast<std::uint16_t>(a.strid);
    FT_UInt axis_flags = 0;
    if (FT_Get_Var_Axis_Flags(mm, i, &axis_flags) == 0) {
      axis.hidden = (axis_flags & FT_VAR_AXIS_FLAG_HIDDEN) != 0;
    }
    axes.push_back(axis);
  }
  FT_Done_MM_Var(library, mm);
  return axes;
}

std::uint32_t tag_value(const std::array<char, 4>& tag) noexcept {
  std::uint32_t v = 0;
  // The cast to unsigned char stops a byte of 0x80 or more from being sign-extended over the bytes
  // already gathered.
  for (char c : tag) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

// Walks an outline into a path; each contour is closed.
struct OutlineSink {
  Path path;
  // True once a contour has begun. FreeType has no callback for the end of a contour, so the next
  // move closes the previous one and load_glyph closes the last.
  bool open = false;
};

Position point(const FT_Vector* v) noexcept {
  return {static_cast<float>(v->x), static_cast<float>(v->y)};
}

int sink_move(const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  if (sink->open) sink->path.close();
  const Position p = point(to);
  sink->path.move_to(p.x, p.y);
  sink->open = true;
  // Zero tells FT_Outline_Decompose to go on; any other value would abort the walk. The other
  // callbacks return it for the same reason.
  return 0;
}
int sink_line(const FT_Vector* to, void* user) {
  const Position p = point(to);
  static_cast<OutlineSink*>(user)->path.line_to(p.x, p.y);
  return 0;
}
int sink_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  const Position c = point(control);
  const Position p = point(to);
  static_cast<OutlineSink*>(user)->path.quad_to(c.x, c.y, p.x, p.y);
  return 0;
}
int sink_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  const Position a = point(c1);
  const Position b = point(c2);
  const Position p = point(to);
  static_cast<OutlineSink*>(user)->path.bezier_to(a.x, a.y, b.x, b.y, p.x, p.y);
  return 0;
}

}  // namespace

std::uint64_t variation_key(std::span<const std::int16_t> coords) noexcept {
  std::uint64_t hash = kFnvOffset;
  // Hashing the count first keeps lists of different lengths apart: {} and {0} get different keys
  // although both stand for the default instance.
  fnv_bytes(hash, coords.size(), 8);
  for (std::int16_t c : coords) fnv_bytes(hash, static_cast<std::uint16_t>(c), 2);
  return hash;
}

std::size_t internal::GlyphKeyHash::operator()(const GlyphKey& key) const noexcept {
  // The variation key is already a hash: one multiply-xorshift mix with the
  // glyph id is enough, and far cheaper than hashing byte by byte.
  std::uint64_t h = key.variation ^ (std::uint64_t{key.glyph_id} * 0x9e3779b97f4a7c15ull);
  // A multiply carries changes only towards higher bits, so the shifts fold the upper half back
  // into the lower bits, which also survive the cast on a 32-bit size_t.
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

// [Impl]

Font::Impl::~Impl() {
  // Releases users before what they use: the HarfBuzz font, then its face, then the FreeType face,
  // then the library. The `data` member outlives this body, so the font bytes are still there for
  // FT_Done_Face. The null checks cover an Impl whose loading stopped halfway.
  if (hb_font != nullptr) hb_font_destroy(hb_font);
  if (hb_face != nullptr) hb_face_destroy(hb_face);
  if (face != nullptr) FT_Done_Face(face);
  if (library != nullptr) FT_Done_FreeType(library);
}

// Moves the one shared FreeType face to a variation instance. The face stays there after the call,
// so code that reads instance-dependent data from it has to call this first. `applied` remembers
// the last design to skip repeated work, and a static face has nothing to set.
void Font::Impl::apply(const std::vector<float>& design) {
  if (design == applied || axes.empty()) return;
  if (design.empty()) {
    // Zero coordinates put the face back to its default instance.
    FT_Set_Var_Design_Coordinates(face, 0, nullptr);
  } else {
    std::vector<FT_Fixed> fixed(design.size());
    for (std::size_t i = 0; i < design.size(); ++i) {
      // Converts to 16.16 with rounding, so 350.5 becomes 22970368.
      fixed[i] = static_cast<FT_Fixed>(std::lround(static_cast<double>(design[i]) * 65536.0));
    }
    FT_Set_Var_Design_Coordinates(face, static_cast<FT_UInt>(fixed.size()), fixed.data());
  }
  applied = design;
}

// Builds one user-space value per axis, starting from the defaults. An empty result means the
// default instance. Tags the font lacks are ignored, but a list made only of such tags still gives
// a full vector of defaults.
std::vector<float> Font::Impl::design_for(const FontVariations& variations) const {
  if (variations.axes().empty() || axes.empty()) return {};
  std::vector<float> design(axes.size());
  for (std::size_t i = 0; i < axes.size(); ++i) design[i] = axes[i].default_value;
  for (const FontVariations::Axis& v : variations.axes()) {
    for (std::size_t i = 0; i < axes.size(); ++i) {
      if (tag_value(axes[i].tag) == v.tag) {
        // Clamps to the axis range: on an axis of 300 to 900, 1000 becomes 900. A NaN becomes the
        // minimum, because fmax returns its other argument. If a tag is repeated, the last value
        // wins.
        design[i] = std::fmin(std::fmax(v.value, axes[i].min_value), axes[i].max_value);
      }
    }
  }
  return design;
}

// Picks a strike, loads the glyph from it and copies the pixels out, since the next FT_Load_Glyph
// reuses the slot. Gives nullopt when the face has no colour strikes or the glyph has no BGRA
// bitmap in the chosen one.
std::optional<internal::RasterImage> Font::Impl::raster_image(std::uint16_t glyph_id,
                                                              std::uint16_t ppem) {
  if (!FT_HAS_COLOR(face) || !FT_HAS_FIXED_SIZES(face) || face->num_fixed_sizes <= 0) {
    return std::nullopt;
  }
  // Takes the smallest strike that is not below ppem, else the largest. With strikes of 32, 64 and
  // 128, a ppem of 50 picks 64 and 200 picks 128. y_ppem is in 26.6 fixed point, hence the shift
  // by 6.
  int best = -1;
  int largest = 0;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    const long size = face->available_sizes[i].y_ppem >> 6;
    if (size > face->available_sizes[largest].y_ppem >> 6) largest = i;
    if (size >= ppem && (best < 0 || size < face->available_sizes[best].y_ppem >> 6)) best = i;
  }
  if (best < 0) best = largest;
  if (FT_Select_Size(face, best) != 0) return std::nullopt;
  if (FT_Load_Glyph(face, glyph_id, FT_LOAD_COLOR) != 0) return std::nullopt;
  const FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP || slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) {
    return std::nullopt;
  }
  internal::RasterImage image;
  const FT_Bitmap& bm = slot->bitmap;
  image.x = static_cast<float>(slot->bitmap_left);
  // bitmap_top measures from the baseline up to the top row, so subtracting the rows gives the
  // bottom edge: a top of 100 with 120 rows gives -20.
  image.y = static_cast<float>(slot->bitmap_top - static_cast<int>(bm.rows));
  image.width = static_cast<float>(bm.width);
  image.height = static_cast<float>(bm.rows);
  image.pixels_per_em = static_cast<std::uint16_t>(face->available_sizes[best].y_ppem >> 6);
  image.bitmap.width = bm.width;
  image.bitmap.height = bm.rows;
  image.bitmap.pixels.resize(std::size_t{bm.width} * bm.rows * 4);
  // FreeType gives premultiplied BGRA; the canvas wants straight RGBA.
  for (unsigned row = 0; row < bm.rows; ++row) {
    // Source rows are `pitch` bytes apart, which need not be width * 4; the destination is packed
    // tightly.
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
    std::uint8_t* dst = image.bitmap.pixels.data() + std::size_t{row} * bm.width * 4;
    for (unsigned x = 0; x < bm.width; ++x) {
      const unsigned b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2], a = src[4 * x + 3];
      const auto unpremultiply = [a](unsigned c) -> std::uint8_t {
        if (a == 0) return 0;
        // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives 128. The cap handles a colour
        // value greater than its alpha, which would otherwise overflow the byte.
        return static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a));
      };
      dst[4 * x] = unpremultiply(r);
      dst[4 * x + 1] = unpremultiply(g);
      dst[4 * x + 2] = unpremultiply(b);
      dst[4 * x + 3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

// Creates the HarfBuzz objects on first use and keeps them for later calls. The Impl still owns
// the returned font, so callers must not destroy it.
hb_font_t* Font::Impl::shaper() {
  if (hb_font == nullptr) {
    // HarfBuzz reads the tables through FreeType's face, which also serves
    // WOFF2 files that HarfBuzz cannot open from raw bytes.
    hb_face = hb_ft_face_create_referenced(face);
    hb_face_set_upem(hb_face, units_per_em);
    hb_font = hb_font_create(hb_face);
    // With the scale equal to the units per em, shaping results come out in font units.
    hb_font_set_scale(hb_font, units_per_em, units_per_em);
  }
  return hb_font;
}

// [Font]

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because Impl is incomplete in the header, where unique_ptr could not delete it. A
// move hands over the same Impl, so cached glyph pointers survive, but an existing FaceRef keeps
// the address of the old Font object.
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

std::expected<Font, Error> Font::new_with_data(std::vector<std::uint8_t> data,
                                               std::uint32_t face_index) {
  auto impl = std::make_unique<Impl>();
  // FT_New_Memory_Face does not copy the bytes, so the Impl must own them before the face is
  // opened and for as long as it exists.
  impl->data = std::move(data);
  if (FT_Init_FreeType(&impl->library) != 0) {
    impl->library = nullptr;
    return std::unexpected(Error(ErrorKind::FontParseError));
  }
  // FreeType reads the bits above the low 16 of the index as a named-instance number, so larger
  // values are rejected instead of selecting something else.
  if (face_index > 0xffff ||
      FT_New_Memory_Face(impl->library, impl->data.data(),
                         static_cast<FT_Long>(impl->data.size()),
                         static_cast<FT_Long>(face_index), &impl->face) != 0) {
    impl->face = nullptr;
    return std::unexpected(Error(ErrorKind::FontParseError));
  }
  if (!FT_IS_SCALABLE(impl->face) && !FT_HAS_FIXED_SIZES(impl->face)) {
    return std::unexpected(Error(ErrorKind::FontParseError));
  }
  impl->face_index = face_index;
  impl->units_per_em = impl->face->units_per_EM;
  if (impl->units_per_em == 0) {
    // FreeType reports 0 for bitmap-only faces; the header still has it.
    const std::vector<std::uint8_t> head = sfnt_table(impl->face, FT_MAKE_TAG('h', 'e', 'a', 'd'));
    // The units per em are at byte 18 of the head table, so 20 bytes are needed.
    if (head.size() >= 20) impl->units_per_em = be16(head, 18);
  }
  // Sized metrics and bitmap scaling depend on this value, and metrics_with_variations divides by
  // it, so zero cannot be accepted.
  if (impl->units_per_em == 0) return std::unexpected(Error(ErrorKind::FontParseError));
  impl->metrics = read_metrics(impl->face);
  impl->axes = read_axes(impl->library, impl->face);
  return Font(std::move(impl));
}

std::span<const std::uint8_t> Font::data() const noexcept { return impl_->data; }
std::uint32_t Font::face_index() const noexcept { return impl_->face_index; }
std::uint16_t Font::units_per_em() const noexcept { return impl_->units_per_em; }
const FontMetrics& Font::metrics() const noexcept { return impl_->metrics; }
std::vector<FontVariationAxis> Font::variation_axes() const { return impl_->axes; }
std::size_t Font::glyph_cache_size() const noexcept { return impl_->glyphs.size(); }

bool Font::has_color_bitmaps() const noexcept {
  const FT_Face face = impl_->face;
  // The same condition as the first test in raster_image; the two must stay in step.
  return FT_HAS_COLOR(face) && FT_HAS_FIXED_SIZES(face) && face->num_fixed_sizes > 0;
}

// Lets FreeType do the normalizing: it applies the design, then reads the blend coordinates back.
// The face is left at this instance.
NormalizedCoords Font::normalize_variations(const FontVariations& variations) const {
  std::vector<float> design = impl_->design_for(variations);
  if (design.empty()) return {};
  impl_->apply(design);
  std::vector<FT_Fixed> blend(design.size());
  if (FT_Get_Var_Blend_Coordinates(impl_->face, static_cast<FT_UInt>(blend.size()),
                                   blend.data()) != 0) {
    return {};
  }
  NormalizedCoords coords;
  for (std::size_t i = 0; i < blend.size() && i < 64; ++i) {
    // 16.16 to 2.14, rounded.
    coords.push_back(static_cast<std::int16_t>(std::clamp<long>(
        std::lround(static_cast<double>(blend[i]) / 4.0), -16384, 16384)));
  }
  return coords;
}

FontMetrics Font::metrics_with_variations(float size, const FontVariations& variations) const {
  const float scale = size / static_cast<float>(impl_->units_per_em);
  FontMetrics m = impl_->metrics;
  // Uses the metrics stored at load, because the face itself may still be at an instance set by an
  // earlier call. At 16 pixels and 1000 units per em, an ascender of 900 becomes 14.4.
  if (variations.axes().empty()) {
    m.ascender *= scale;
    m.descender *= scale;
    m.height *= scale;
    return m;
  }
  // Only the vertical metrics are read again from the face; weight, width and flags keep their
  // values from load.
  impl_->apply(impl_->design_for(variations));
  const auto ascender = static_cast<std::int16_t>(impl_->face->ascender);
  const auto descender = static_cast<std::int16_t>(impl_->face->descender);
  m.ascender = static_cast<float>(ascender) * scale;
  m.descender = static_cast<float>(descender) * scale;
  m.height = static_cast<float>(static_cast<std::int16_t>(
                 static_cast<std::uint16_t>(ascender - descender))) * scale;
  return m;
}

FaceRef Font::face_ref_with_variations(const FontVariations& variations) const {
  return FaceRef(this, impl_->design_for(variations));
}

FaceRef Font::face_ref_with_normalized_coords(std::span<const std::int16_t> coords) const {
  if (coords.empty() || impl_->axes.empty()) return FaceRef(this, {});
  std::vector<float> design(impl_->axes.size());
  for (std::size_t i = 0; i < design.size(); ++i) {
    const FontVariationAxis& axis = impl_->axes[i];
    design[i] = axis.default_value;
    if (i < coords.size()) {
      const float c = static_cast<float>(coords[i]) / 16384.0f;
      // Interpolates separately on each side of the default. On an axis of 300, 400, 900, a
      // coordinate of -8192 (-0.5) gives 350 and 8192 gives 650. Axes without a coordinate keep
      // their default and extra coordinates are ignored.
      design[i] = c < 0 ? axis.default_value + c * (axis.default_value - axis.min_value)
                        : axis.default_value + c * (axis.max_value - axis.default_value);
    }
  }
  return FaceRef(this, std::move(design));
}

const Glyph* Font::glyph(const FaceRef& face, std::uint16_t glyph_id,
                         std::span<const std::int16_t> coords) const {
  return glyph_with_key(face, glyph_id, variation_key(coords));
}

// A hit returns without looking at `face`, so its design and the variation key must describe the
// same instance; otherwise an outline of one instance is stored under another's key.
const Glyph* Font::glyph_with_key(const FaceRef& face, std::uint16_t glyph_id,
                                  std::uint64_t variation) const {
  const internal::GlyphKey key{glyph_id, variation};
  Impl& impl = *impl_;
  if (auto it = impl.glyphs.find(key); it != impl.glyphs.end()) return &it->second;
  if (impl.empty_glyphs.contains(key)) return nullptr;

  impl.apply(face.design_);
  std::optional<Glyph> glyph = impl.load_glyph(glyph_id);
  if (!glyph) {
    // Remembers glyphs that gave nothing, failed loads included, so they are not tried again.
    impl.empty_glyphs.insert(key);
    return nullptr;
  }
  // Callers keep this address, so the container must not move its elements as it grows.
  return &impl.glyphs.emplace(key, std::move(*glyph)).first->second;
}

std::optional<Glyph> Font::Impl::load_glyph(std::uint16_t glyph_id) {
  Glyph glyph;
  // The size 65535 in practice selects the largest strike. Only the box is kept, scaled to font
  // units: at 2048 units and 128 pixels per em, a width of 136 becomes 2176. The pixels are
  // dropped and the path stays unset.
  if (auto raster = raster_image(glyph_id, 65535)) {
    const float r = raster->pixels_per_em == 0 ? 1.0f
                                               : static_cast<float>(units_per_em) /
                                                     static_cast<float>(raster->pixels_per_em);
    glyph.metrics = {raster->width * r, raster->height * r, raster->x * r,
                     (raster->y + raster->height) * r};
    return glyph;
  }
  // FT_LOAD_NO_SCALE gives coordinates in font units and makes the outline independent of any
  // strike that raster_image selected before.
  if (FT_Load_Glyph(face, glyph_id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) !=
      0) {
    return std::nullopt;
  }
  FT_GlyphSlot slot = face->glyph;
  // Glyphs such as the space have no points and end here as empty.
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return std::nullopt;
  OutlineSink sink;
  const FT_Outline_Funcs funcs{sink_move, sink_line, sink_conic, sink_cubic, 0, 0};
  if (FT_Outline_Decompose(&slot->outline, &funcs, &sink) != 0) return std::nullopt;
  if (sink.open) sink.path.close();
  FT_BBox box;
  // This box encloses the control points as well, so it can be larger than the drawn curve.
  FT_Outline_Get_CBox(&slot->outline, &box);
  const auto x_min = static_cast<std::int16_t>(box.xMin);
  const auto y_min = static_cast<std::int16_t>(box.yMin);
  const auto x_max = static_cast<std::int16_t>(box.xMax);
  const auto y_max = static_cast<std::int16_t>(box.yMax);
  glyph.metrics.width = static_cast<std::int16_t>(static_cast<std::uint16_t>(x_max - x_min));
  glyph.metrics.height = static_cast<std::int16_t>(static_cast<std::uint16_t>(y_max - y_min));
  glyph.metrics.bearing_x = x_min;
  glyph.metrics.bearing_y = y_max;
  glyph.path = std::move(sink.path);
  return glyph;
}

GlyphRendering Font::glyph_rendering_representation(const FaceRef& face, std::uint16_t glyph_id,
                                                    std::uint16_t strike_size,
                                                    std::span<const std::int16_t> coords) const {
  // raster_image reads the face directly, so the instance is set before it; glyph may answer from
  // the cache and never apply it.
  impl_->apply(face.design_);
  if (auto raster = impl_->raster_image(glyph_id, strike_size)) {
    return {GlyphRendering::Bitmap{std::move(raster->bitmap)}};
  }
  const Glyph* g = glyph(face, glyph_id, coords);
  // A glyph known only by a colour bitmap has no path, so it gives Nothing if the strike chosen
  // for this size lacks it.
  if (g != nullptr && g->path) return {GlyphRendering::Outline{&*g->path}};
  return {GlyphRendering::Nothing{}};
}

}  // namespace vellumine::text
