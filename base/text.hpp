// Text helpers shared by every component: UTF-8 validation and decoding, the
// Unicode White_Space property, trimming and splitting into lines.
//
// Texts are UTF-8. "Blank" means Unicode White_Space (25 code points); the
// byte order mark U+FEFF is not blank. A line ends at LF, and one CR right
// before that LF belongs to the line end; a lone CR is an ordinary character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// True when text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequences).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// One decoded code point and the number of bytes it took (1 to 4).
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// Decodes the code point that starts at byte `pos`; nothing when the bytes
// there are not well-formed UTF-8 or pos is at or past the end.
[[nodiscard]] std::optional<Decoded> decode_utf8(std::string_view text,
                                                 std::size_t pos) noexcept;

// Appends the UTF-8 form of a code point (nothing for surrogates or values
// above U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// The text with every byte that does not start a well-formed UTF-8 sequence
// replaced by U+FFFD: "a\xFFb" gives "a\uFFFDb".
[[nodiscard]] std::string replace_invalid_utf8(std::string_view text);

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
[[nodiscard]] constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims White_Space from both ends, the start or the end. Bytes that are not
// well-formed UTF-8 are not blank and stop the trim.
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_start(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_end(std::string_view text) noexcept;

// True when text is empty or only White_Space.
[[nodiscard]] bool is_blank(std::string_view text) noexcept;

// Splits text into lines without their line ends. A final line end does not
// start another line: "a\nb\n" gives {"a", "b"}, "" gives {}, "\n" gives {""},
// "a\r\nb" gives {"a", "b"}, "a\rb" gives {"a\rb"}.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

// Splits text into the words between runs of White_Space: "  a b\u00A0c " gives
// {"a", "b", "c"}. Bytes that are not well-formed UTF-8 are ordinary
// characters.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

}  // namespace base
