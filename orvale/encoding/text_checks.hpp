// Character checks shared by the social layer's text values: control
// characters, white space, and bytes that are not UTF-8 (which every check
// counts as refused, so a value that passes is readable text).
#pragma once

#include <string_view>

#include "base/text.hpp"

namespace orvale::encoding {

// Whether a code point of text is refused, or text holds bytes that are not
// UTF-8.
template <class Refused>
[[nodiscard]] bool holds_any(std::string_view text, Refused refused) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = base::decode_utf8(text, pos);
    if (!decoded || refused(decoded->code_point)) return true;
    pos += decoded->length;
  }
  return false;
}

// Code points 0 to 31 and 127 to 159.
[[nodiscard]] constexpr bool is_control(char32_t c) noexcept {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}
// Whether text holds a control character or bytes that are not UTF-8.
[[nodiscard]] bool holds_control(std::string_view text) noexcept;
// Whether text holds White_Space or bytes that are not UTF-8.
[[nodiscard]] bool holds_white_space(std::string_view text) noexcept;
// Whether text holds White_Space, a control character or bytes that are not
// UTF-8.
[[nodiscard]] bool holds_blank_or_control(std::string_view text) noexcept;

}  // namespace orvale::encoding
