/*
 * Decodes, encodes, repairs, trims and splits UTF-8 text. decode_utf8 is the base: validation,
 * repair, trimming and word splitting step through the text by the length it returns, and each
 * decides for itself what a failed decode means. Line splitting searches for bytes instead, since
 * LF and CR never occur inside a multi-byte sequence. The trimmed and split results are views into
 * the caller's text, so that text must outlive them.
 */
#include "base/text.hpp"

namespace base {

// UTF-8 as RFC 3629 section 4 defines it: the shortest form only, no
// surrogates (U+D800..U+DFFF), nothing above U+10FFFF.
std::optional<Decoded> decode_utf8(std::string_view text, std::size_t pos) noexcept {
  if (pos >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};

  std::size_t length = 0;
  char32_t code_point = 0;
  // The lead byte alone does not rule out every overlong form: E0 80 80 passes as a three-byte
  // lead but yields 0, below the minimum of 0x800, and is refused.
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    minimum = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte, C0/C1 (overlong) or F5..FF
  }
  // The subtraction cannot wrap, because pos is below the size here; the check keeps the loop from
  // reading past the end.
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF))
    return std::nullopt;
  return Decoded{code_point, length};
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decode_utf8(text, pos);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

// The top bits go into the lead byte and six more into each following byte: U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return;
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  // The reserve is no upper bound, since a refused byte grows into the three bytes of U+FFFD.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (const std::optional<Decoded> decoded = decode_utf8(text, pos)) {
      out.append(text.substr(pos, decoded->length));
      pos += decoded->length;
    } else {
      append_utf8(out, U'\uFFFD');
      // Moving one byte, not a whole sequence, lets decoding resume at the next valid start: E2 82
      // 41 gives two U+FFFD and then "A".
      ++pos;
    }
  }
  return out;
}

std::string_view trim_start(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decode_utf8(text, pos);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    pos += decoded->length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    // The last code point starts at the nearest byte that is not a
    // continuation byte, at most 4 bytes back; it must reach exactly to end.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    const auto decoded = decode_utf8(text, start);
    // Without the exact-reach test, a space followed by a stray 80 byte would decode as the space
    // and both bytes would be trimmed.
    if (!decoded || start + decoded->length != end || !is_white_space(decoded->code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) noexcept { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) noexcept { return trim_start(text).empty(); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = feed;
    // With a feed at position 0 there is no byte before it, so end > start must be tested first.
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = feed + 1;
  }
  return lines;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // npos means that no word is open; otherwise start is where the current word began.
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const auto decoded = decode_utf8(text, pos);
    // A refused byte counts as one byte of a word, so the loop still advances.
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && is_white_space(decoded->code_point)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += length;
  }
  // A word that runs to the end has no white space after it to close it.
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

}  // namespace base
