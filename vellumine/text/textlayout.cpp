// Line layout: bidirectional runs (UAX #9), words at line-break
// opportunities (UAX #14) and white-space edges, word shaping through
// HarfBuzz, the one-line wrap with grapheme cuts (UAX #29), and alignment.
//
// Index:
//   [SECTION] Keys and hashes
//   [SECTION] Unicode segmentation
//   [SECTION] Word shaping
//   [SECTION] Shaping a run
//   [SECTION] Layout
#include "vellumine/text/textlayout.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "base/number.hpp"
#include "base/text.hpp"
#include "vellumine/text/font.hpp"
#include "vellumine/text/internal/face.hpp"
#include "vellumine/text/text_context.hpp"

namespace vellumine::text::textlayout {

namespace {

// Turns a UTF-8 string into positioned glyphs in two stages. `shape` checks the encoding and asks
// the run cache; on a miss `shape_run` splits the text into bidi runs and words, takes the words
// from `cached_word` and stops at the wrap width. `layout` then applies position, alignment and
// baseline to its own copy, on hits and misses alike, so cached runs stay free of them. Offsets
// are in bytes, except inside `bidi_runs`, where ICU needs UTF-16 and a table maps back. The
// caches and fonts belong to the context passed in.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Feeds the low `bytes` bytes of the value, lowest first, into an FNV-1a hash. Shifting them out
// keeps the result independent of the machine's byte order.
void fnv(std::uint64_t& hash, std::uint64_t value, int bytes) noexcept {
  for (int i = 0; i < bytes; ++i) {
    hash ^= (value >> (8 * i)) & 0xffu;
    hash *= kFnvPrime;
  }
}

bool is_char_boundary(std::string_view text, std::size_t at) noexcept {
  if (at == 0 || at >= text.size()) return at <= text.size();
  return (static_cast<unsigned char>(text[at]) & 0xc0) != 0x80;
}

bool all_white_space(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8(text, i);
    if (!d || !base::is_white_space(d->code_point)) return false;
    i += d->length;
  }
  return true;
}


struct BreakIteratorDeleter {
  void operator()(UBreakIterator* it) const noexcept { ubrk_close(it); }
};
struct UTextDeleter {
  void operator()(UText* text) const noexcept { utext_close(text); }
};
struct BidiDeleter {
  void operator()(UBiDi* bidi) const noexcept { ubidi_close(bidi); }
};

// Boundaries of an ICU break iterator over UTF-8 text, as byte offsets.
std::vector<std::size_t> icu_boundaries(std::string_view text, UBreakIteratorType type) {
  std::vector<std::size_t> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextDeleter> ut(
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
  std::unique_ptr<UBreakIterator, BreakIteratorDeleter> it(
      ubrk_open(type, "", nullptr, 0, &status));
  // On an ICU failure the end of the text is the sole boundary, so callers treat the text as one
  // piece instead of failing.
  if (U_FAILURE(status)) return {text.size()};
  ubrk_setUText(it.get(), ut.get(), &status);
  if (U_FAILURE(status)) return {text.size()};
  for (std::int32_t p = ubrk_first(it.get()); p != UBRK_DONE; p = ubrk_next(it.get())) {
    out.push_back(static_cast<std::size_t>(p));
  }
  return out;
}

}  // namespace

// [SECTION] Keys and hashes

ShapingId ShapingId::make(std::string_view text, const TextSettings& settings,
                          std::optional<float> max_width, bool right_to_left,
                          std::size_t font_count) noexcept {
  ShapingId id;
  std::uint64_t hash = kFnvOffset;
  for (char c : text) fnv(hash, static_cast<unsigned char>(c), 1);
  // 0xff cannot occur in valid UTF-8, so it marks where the text ends and the width begins. An
  // absent width feeds nothing, while a width of 0 feeds four zero bytes; that tells them apart,
  // as both store 0 in `max_width`.
  fnv(hash, 0xff, 1);
  if (max_width) {
    const auto width = base::saturating_cast<std::int32_t>(std::trunc(*max_width));
    fnv(hash, static_cast<std::uint32_t>(width), 4);
  }
  id.text_hash = hash;
  // Floats are stored as bit patterns, so they match exactly and hash as integers. Alignment and
  // baseline stay out of the key because `layout` applies them after the look-up.
  id.size = std::bit_cast<std::uint32_t>(settings.font_size);
  id.fonts = settings.fonts;
  id.variations_hash = settings.variations.hash();
  id.letter_spacing = std::bit_cast<std::uint32_t>(settings.letter_spacing);
  id.right_to_left = right_to_left;
  id.max_width = max_width ? std::bit_cast<std::uint32_t>(*max_width) : 0;
  id.font_count = font_count;
  return id;
}

std::size_t ShapingIdHash::operator()(const ShapingId& id) const noexcept {
  // Looked up for every text measured or drawn: the fields are mixed a word
  // at a time (multiply and xor-shift), not fed byte by byte.
  const auto mix = [](std::uint64_t h, std::uint64_t value) {
    h = (h ^ value) * 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 32);
  };
  std::uint64_t h = mix(kFnvOffset, id.text_hash);
  h = mix(h, std::uint64_t{id.size} << 32 | id.letter_spacing);
  h = mix(h, std::uint64_t{id.max_width} << 1 | (id.right_to_left ? 1 : 0));
  h = mix(h, id.font_count);
  h = mix(h, id.variations_hash);
  for (const auto& font : id.fonts) {
    // An empty slot mixes in 0; the added 1 keeps a font with index 0 and version 0 apart from it.
    // Index 0, version 1 mixes in 2.
    h = mix(h, font ? (std::uint64_t{font->index} << 32 | font->version) + 1 : 0);
  }
  return static_cast<std::size_t>(h);
}

// [SECTION] Unicode segmentation

std::vector<std::size_t> break_segments(std::string_view text) {
  // Merges ICU's line-break positions with the edges between white space and other text, so spaces
  // become words of their own that `shape_run` can let hang past the wrap width. For "ab cd" ICU
  // gives 0, 3 and 5, the scan adds 2 and 3, and the result is 0, 2, 3, 5.
  std::vector<std::size_t> positions = icu_boundaries(text, UBRK_LINE);
  positions.push_back(text.size());
  bool previous_white = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8(text, i);
    const bool white = d && base::is_white_space(d->code_point);
    if (i > 0 && white != previous_white) positions.push_back(i);
    previous_white = white;
    i += d ? d->length : 1;
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

// [SECTION] Word shaping

ShapeWordResult shape_word(FontId id, const Font& font, std::string_view word,
                           bool right_to_left, float font_size, float letter_spacing,
                           const FontVariations& variations) {
  Font::Impl& impl = font.impl();
  const FaceRef face = font.face_ref_with_variations(variations);
  const NormalizedCoords coords = font.normalize_variations(variations);

  hb_font_t* hb = impl.shaper();
  std::vector<hb_variation_t> settings;
  for (const FontVariations::Axis& axis : variations.axes()) {
    settings.push_back(hb_variation_t{axis.tag, axis.value});
  }
  // Set on each call, even with no axes, since the HarfBuzz font is borrowed from `Font::Impl` and
  // may still carry another word's variations.
  hb_font_set_variations(hb, settings.data(), static_cast<unsigned>(settings.size()));

  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, word.data(), static_cast<int>(word.size()), 0,
                     static_cast<int>(word.size()));
  // The direction comes from the bidi run, not from the word's own characters; the guess below
  // fills in just what is still unset, the script and language.
  hb_buffer_set_direction(buffer, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(hb, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);

  const float scale = font_size / static_cast<float>(font.units_per_em());
  ShapeWordResult result;
  result.word.glyphs.reserve(count);
  // Glyphs pair with the word's characters by position; extra glyphs of a
  // shaping with more glyphs than characters are dropped.
  std::size_t at = 0;
  for (unsigned i = 0; i < count && at < word.size(); ++i) {
    const auto decoded = base::decode_utf8(word, at);
    const char32_t c = decoded ? decoded->code_point : U'\uFFFD';
    at += decoded ? decoded->length : 1;
    const hb_codepoint_t index = infos[i].codepoint;
    const std::uint16_t glyph_id = index < 65536 ? static_cast<std::uint16_t>(index) : 0;
    // Glyph 0 means the font has no glyph for the character. One such glyph marks the whole word,
    // so `find_font` tries the next font for the entire word, not for single characters.
    if (index == 0) result.missing = true;
    ShapedGlyph g;
    // HarfBuzz clusters are byte offsets into the buffer's UTF-8 text, here the word; `shape_run`
    // shifts them to offsets into the whole text.
    g.byte_index = infos[i].cluster;
    g.font_id = id;
    if (const Glyph* glyph = font.glyph(face, glyph_id, coords)) {
      g.width = glyph->metrics.width * scale;
      g.height = glyph->metrics.height * scale;
    }
    g.advance_x = static_cast<float>(positions[i].x_advance) * scale;
    g.advance_y = static_cast<float>(positions[i].y_advance) * scale;
    g.offset_x = static_cast<float>(positions[i].x_offset) * scale;
    g.offset_y = static_cast<float>(positions[i].y_offset) * scale;
    g.codepoint = c;
    g.glyph_id = glyph_id;
    // Letter spacing follows every glyph, the last one included: advances of 8 and 8 with spacing
    // 2 give a width of 20. `layout` moves the pen by the same sum, so the two must stay in step.
    result.word.width += letter_spacing + g.advance_x;
    result.word.glyphs.push_back(g);
  }
  hb_buffer_destroy(buffer);
  return result;
}

// [SECTION] Shaping a run

namespace {

// The word's outcome from the word cache, shaping it on a miss. Returned by
// value: a cache of capacity 0 keeps nothing, and a later put may evict it.
std::expected<ShapedWord, Error> cached_word(TextContextImpl& context,
                                             const TextSettings& settings,
                                             std::string_view word, bool right_to_left,
                                             std::optional<float> max_width) {
  const ShapingId id =
      ShapingId::make(word, settings, max_width, right_to_left, context.font_count());
  if (auto* hit = context.shaped_words_cache().get(id)) return *hit;
  auto shaped = context.find_font(settings, [&](FontId font_id, const Font& font) {
    ShapeWordResult r = shape_word(font_id, font, word, right_to_left, settings.font_size,
                                   settings.letter_spacing, settings.variations);
    return FontAttempt<ShapedWord>{r.missing, std::move(r.word)};
  });
  // Failures are stored too. A word that no font fully covers is shaped with the settings' fonts,
  // with every loaded font and again with the first loaded one, so a hit saves several shapings.
  context.shaped_words_cache().put(id, shaped);
  return shaped;
}

// Byte offset where the grapheme cluster containing `at` starts.
std::size_t grapheme_start(const std::vector<std::size_t>& bounds, std::size_t at) {
  std::size_t start = 0;
  for (std::size_t b : bounds) {
    if (b <= at) start = b;
  }
  return start;
}

struct Utf16 {
  std::u16string units;
  std::vector<std::size_t> byte_of;  // byte offset of each unit, plus the end
};

Utf16 to_utf16(std::string_view text) {
  Utf16 out;
  out.units.reserve(text.size());
  out.byte_of.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8(text, i);
    const char32_t c = d ? d->code_point : U'\uFFFD';
    if (c >= 0x10000) {
      // Builds a surrogate pair: U+1F600 less 0x10000 is 0xf600, whose top ten bits give d83d and
      // low ten bits de00. Both units map to the same start byte, so "a" followed by U+1F600 gives
      // `byte_of` 0, 1, 1, 5.
      out.units.push_back(static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)));
      out.units.push_back(static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
      out.byte_of.push_back(i);
      out.byte_of.push_back(i);
    } else {
      out.units.push_back(static_cast<char16_t>(c));
      out.byte_of.push_back(i);
    }
    i += d ? d->length : 1;
  }
  out.byte_of.push_back(text.size());
  return out;
}

struct Run {
  std::size_t start = 0;
  std::size_t end = 0;
  bool right_to_left = false;
};

// The visual runs of the text's first paragraph, as byte ranges. The
// paragraph level is left-to-right, never guessed from the first strong
// character, so a line that starts in Hebrew still reads from the left.
std::vector<Run> bidi_runs(std::string_view text) {
  std::vector<Run> runs;
  if (text.empty()) return runs;
  // ICU keeps a pointer to these units instead of copying them, and `line` refers to `para`. The
  // declaration order matters: the units must outlive both, and `para` must outlive `line`.
  const Utf16 u = to_utf16(text);
  const auto length = static_cast<std::int32_t>(u.units.size());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, BidiDeleter> para(ubidi_openSized(length, 0, &status));
  std::unique_ptr<UBiDi, BidiDeleter> line(ubidi_openSized(length, 0, &status));
  if (U_FAILURE(status)) return runs;
  ubidi_setPara(para.get(), reinterpret_cast<const UChar*>(u.units.data()), length,
                UBIDI_LTR, nullptr, &status);
  std::int32_t para_start = 0, para_limit = 0;
  ubidi_getParagraphByIndex(para.get(), 0, &para_start, &para_limit, nullptr, &status);
  ubidi_setLine(para.get(), para_start, para_limit, line.get(), &status);
  const std::int32_t count = ubidi_countRuns(line.get(), &status);
  if (U_FAILURE(status)) return runs;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t start = 0, run_length = 0;
    // Runs come from left to right on the screen, but start and length are logical UTF-16
    // positions. For "ab " followed by four Hebrew letters, the runs are bytes 0 to 3 and, at an
    // odd level and so right to left, bytes 3 to 11.
    ubidi_getVisualRun(line.get(), i, &start, &run_length);
    const UBiDiLevel level = ubidi_getLevelAt(line.get(), start);
    const std::size_t s = u.byte_of[static_cast<std::size_t>(para_start + start)];
    const std::size_t e = u.byte_of[static_cast<std::size_t>(para_start + start + run_length)];
    runs.push_back({s, e, (level & 1) != 0});
  }
  return runs;
}

// Fills one line, taking runs in visual order and the words of a run in reading order until one
// does not fit. Glyphs get no position here, and `final_byte_index` adds up the bytes of the words
// consumed.
TextMetrics shape_run(TextContextImpl& context, const TextSettings& settings,
                      std::string_view text, std::optional<float> max_width) {
  TextMetrics result;
  result.glyphs.reserve(text.size());
  float line_width = 0;
  bool added_any = false;
  bool line_ended = false;

  for (const Run& run : bidi_runs(text)) {
    if (line_ended) break;
    if (run.end <= run.start || !is_char_boundary(text, run.start) ||
        !is_char_boundary(text, run.end)) {
      continue;
    }
    const std::string_view run_text = text.substr(run.start, run.end - run.start);
    std::vector<std::vector<ShapedGlyph>> words;
    const auto add = [&](const ShapedWord& word, std::size_t offset) {
      std::vector<ShapedGlyph>& glyphs = words.emplace_back(word.glyphs);
      for (ShapedGlyph& g : glyphs) g.byte_index += offset;
      added_any = true;
    };

    std::size_t previous = 0;
    for (std::size_t position : break_segments(run_text)) {
      const std::size_t begin = previous;
      previous = position;
      // Skips the empty piece made by the leading 0 that ICU reports.
      if (position <= begin || !is_char_boundary(run_text, begin) ||
          !is_char_boundary(run_text, position)) {
        continue;
      }
      const std::string_view word_text = run_text.substr(begin, position - begin);
      const std::size_t offset = run.start + begin;
      auto outcome = cached_word(context, settings, word_text, run.right_to_left, max_width);
      if (!outcome) {
        result.final_byte_index += word_text.size();
        continue;
      }
      const ShapedWord& word = *outcome;
      // The comparison is strict: with 60 used of 100, a word of 40 does not fit. Without a wrap
      // width every word fits.
      if (!max_width || line_width + word.width < *max_width) {
        add(word, offset);
        line_width += word.width;
        result.final_byte_index += word_text.size();
        continue;
      }
      line_ended = true;
      if (!added_any) {
        // Cut the word at a grapheme boundary, keeping at least one cluster.
        const std::vector<std::size_t> bounds = icu_boundaries(word_text, UBRK_CHARACTER);
        float sum = 0;
        std::size_t cut = word_text.size();
        // Cuts before the glyph whose running sum reaches the limit. With advances of 10, no
        // spacing and a width of 25, the sums are 10, 20, 30, so "abcdef" is cut at byte 2. Glyphs
        // at byte 0 are passed over, as a cut there would leave nothing.
        for (const ShapedGlyph& g : word.glyphs) {
          sum += g.advance_x + settings.letter_spacing;
          if (sum >= *max_width - line_width && g.byte_index != 0) {
            cut = grapheme_start(bounds, g.byte_index);
            break;
          }
        }
        std::size_t first_end = word_text.size();
        // The list starts with 0, so the first cluster ends at the first bound above it. This
        // lower limit matters when `grapheme_start` gives 0, as for a later glyph inside the first
        // cluster.
        for (std::size_t b : bounds) {
          if (b > 0) {
            first_end = b;
            break;
          }
        }
        cut = std::max(cut, first_end);
        const std::string_view prefix = word_text.substr(0, cut);
        // The prefix is shaped anew instead of reusing the word's first glyphs, since ligatures
        // and joined forms can change at the cut.
        const auto cut_outcome =
            cached_word(context, settings, prefix, run.right_to_left, max_width);
        if (cut_outcome) {
          const ShapedWord& cut_word = *cut_outcome;
          add(cut_word, offset);
          if (!all_white_space(prefix)) line_width += cut_word.width;
          result.final_byte_index += prefix.size();
        }
      } else if (all_white_space(word_text)) {
        // White space that does not fit hangs past the edge: its bytes are consumed but its width
        // is left out, so it does not shift centred or right-aligned text. Any other word is left
        // out whole.
        add(word, offset);
        result.final_byte_index += word_text.size();
      }
      break;
    }

    // HarfBuzz already gives right-to-left glyphs in visual order within a word, but the words
    // were gathered in reading order. Reversing the list of words, not the glyphs, puts the last
    // word leftmost.
    if (run.right_to_left && words.size() > 1) std::reverse(words.begin(), words.end());
    for (const auto& glyphs : words) {
      result.glyphs.insert(result.glyphs.end(), glyphs.begin(), glyphs.end());
    }
  }
  result.width = line_width;
  return result;
}

}  // namespace

std::expected<TextMetrics, Error> shape(float x, float y, TextContextImpl& context,
                                        const TextSettings& settings, std::string_view text,
                                        std::optional<float> max_width) {
  if (!base::is_valid_utf8(text)) {
    return std::unexpected(Error(ErrorKind::GeneralError, "text is not valid UTF-8"));
  }
  const ShapingId id = ShapingId::make(text, settings, max_width, false, context.font_count());
  if (const TextMetrics* cached = context.shaping_run_cache().get(id)) {
    return layout(x, y, context, settings, *cached);
  }
  // Laid out from the fresh shaping, not read back: a cache of capacity 0
  // keeps nothing and must work as no caching.
  TextMetrics shaped = shape_run(context, settings, text, max_width);
  context.shaping_run_cache().put(id, shaped);
  return layout(x, y, context, settings, std::move(shaped));
}

// [SECTION] Layout

std::expected<TextMetrics, Error> layout(float x, float y, TextContextImpl& context,
                                         const TextSettings& settings, TextMetrics metrics) {
  float aligned = x;
  if (settings.align == Align::Center) aligned = x - metrics.width / 2;
  if (settings.align == Align::Right) aligned = x - metrics.width;

  // The tallest ascender and deepest descender of the glyphs' fonts: one
  // look-up per run of glyphs of one font.
  float ascender = 0;
  float descender = 0;
  std::optional<FontId> previous;
  for (const ShapedGlyph& g : metrics.glyphs) {
    if (previous == g.font_id) continue;
    previous = g.font_id;
    const Font* font = context.font(g.font_id);
    if (font == nullptr) return std::unexpected(Error(ErrorKind::NoFontFound));
    const FontMetrics& fm = font->metrics();
    const float scale = settings.font_size / static_cast<float>(font->units_per_em());
    ascender = std::fmax(ascender, fm.ascender * scale);
    descender = std::fmin(descender, fm.descender * scale);
  }
  // The callback never reports missing glyphs, so `find_font` returns the first live font it meets
  // in the settings, or else the first loaded one. Its metrics stand in when the glyphs gave no
  // ascender or descender, as for an empty string. With no font loaded the call fails here, even
  // for empty text.
  auto line = context.find_font(settings, [&](FontId, const Font& font) {
    const float scale = settings.font_size / static_cast<float>(font.units_per_em());
    FontMetrics m = font.metrics();
    m.ascender *= scale;
    m.descender *= scale;
    m.height *= scale;
    return FontAttempt<FontMetrics>{false, m};
  });
  if (!line) return std::unexpected(line.error());
  constexpr float kEpsilon = 1.1920929e-7f;
  if (std::fabs(ascender) < kEpsilon) ascender = line->ascender;
  if (std::fabs(descender) < kEpsilon) descender = line->descender;

  float baseline = 0;
  // The offset from y to the baseline, with y growing downwards and the descender negative: for 15
  // and -5, top gives 15, middle 5 and bottom -5.
  switch (settings.baseline) {
    case Baseline::Top: baseline = ascender; break;
    case Baseline::Middle: baseline = (ascender + descender) / 2; break;
    case Baseline::Alphabetic: baseline = 0; break;
    case Baseline::Bottom: baseline = descender; break;
  }

  float px = aligned;
  float py = y;
  float min_y = y;
  float max_y = y;
  // The pen's rounded baseline, recomputed only when a vertical advance
  // moves the pen.
  float rounded_py = py;
  // Rounding puts the baseline on a whole pixel, while x keeps its fraction.
  float rounded = std::round(py + baseline);
  for (ShapedGlyph& g : metrics.glyphs) {
    // Compared by bits, so an unchanged NaN equals itself, which a float comparison would deny.
    if (std::bit_cast<std::uint32_t>(py) != std::bit_cast<std::uint32_t>(rounded_py)) {
      rounded_py = py;
      rounded = std::round(py + baseline);
    }
    g.x = px + g.offset_x;
    g.y = rounded + g.offset_y;
    px += g.advance_x + settings.letter_spacing;
    py += g.advance_y;
    min_y = std::fmin(min_y, g.y);
    max_y = std::fmax(max_y, g.y + g.height);
  }
  metrics.x = aligned;
  metrics.y = min_y;
  metrics.height = max_y - min_y;
  return metrics;
}

}  // namespace vellumine::text::textlayout
