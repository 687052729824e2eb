/*
 * Packs bytes into base32 text through a small bit buffer, and maps single characters back to
 * digit values with the same alphabet.
 */
#include "orvale/encoding/base32.hpp"

namespace orvale::encoding::base32 {

std::string encode(ByteView bytes) {
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;  // holds fewer than 5 + 8 bits between steps
  int bits = 0;
  for (const std::uint8_t b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kAlphabet[(buffer >> bits) & 31]);
    }
    buffer &= (1u << bits) - 1;
  }
  // One to four bits can remain: 0xFF leaves 111, padded to 11100 = 28, 'w'.
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

std::optional<std::uint8_t> value_of(char32_t c) noexcept {
  if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  switch (c) {
    case U'o':
      return 0;
    case U'i':
    case U'l':
      return 1;
    default:
      break;
  }
  // Must precede the narrowing cast, which would turn U+0161 into 'a'.
  if (c >= 0x80) return std::nullopt;
  const std::size_t at = kAlphabet.find(static_cast<char>(c));
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<std::uint8_t>(at);
}

}  // namespace orvale::encoding::base32
