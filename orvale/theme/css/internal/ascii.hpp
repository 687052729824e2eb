// Small ASCII helpers shared by the stylesheet checks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvale::theme::css::internal {

[[nodiscard]] constexpr bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool is_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// ASCII letter, digit, "-" or "_".
[[nodiscard]] constexpr bool is_name_char(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_';
}

// Not empty, and only ASCII letters, digits, "-" and "_".
[[nodiscard]] constexpr bool is_plain_name(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_name_char(static_cast<unsigned char>(c))) return false;
  return true;
}

// The text with A-Z turned into a-z; every other byte unchanged.
[[nodiscard]] inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Equal when compared without regard to ASCII case.
[[nodiscard]] constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Number of code points of a well-formed UTF-8 text (bytes that do not start
// a sequence are not counted).
[[nodiscard]] constexpr std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace orvale::theme::css::internal
