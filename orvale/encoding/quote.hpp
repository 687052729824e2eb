// The quoted form in which the social layer's error texts show a text value.
//
//   orvale::encoding::quoted_text("a\"b\n")   // "\"a\\\"b\\n\""
//   orvale::encoding::quoted_char(U'u')       // "'u'"
#pragma once

#include <string>
#include <string_view>

namespace orvale::encoding {

// text in double quotes: a quote or backslash gets a backslash before it;
// tab, CR, LF and NUL are written \t, \r, \n and \0; other control and
// invisible format characters are written \u{...} in lower-case hexadecimal;
// a byte that is not part of well-formed UTF-8 is written \x.. in lower-case
// hexadecimal.
[[nodiscard]] std::string quoted_text(std::string_view text);

// One character in single quotes, escaped as in quoted_text with the single
// quote in place of the double one: 'u', '\'', '"', '\t', '\u{200b}'.
// Surrogates and values above U+10FFFF are written \u{...} too.
[[nodiscard]] std::string quoted_char(char32_t c);

}  // namespace orvale::encoding
