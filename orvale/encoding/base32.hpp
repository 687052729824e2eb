// Crockford base32 in lower case, most significant bit first, as the seed
// backup text writes it.
//
//   std::string text = orvale::encoding::base32::encode(bytes);
//   auto v = orvale::encoding::base32::value_of(U'O');   // 0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvale/encoding/bytes.hpp"

namespace orvale::encoding::base32 {

// The 32 digits, value 0 first ('i', 'l', 'o' and 'u' are left out).
inline constexpr std::string_view kAlphabet = "0123456789abcdefghjkmnpqrstvwxyz";

// 5 bits per character, most significant first; the last character holds
// the remaining bits followed by zero bits. 37 bytes give 60 characters.
[[nodiscard]] std::string encode(ByteView bytes);

// The value of one character: ASCII upper case folded to lower case, and
// the look-alikes 'o' read as 0, 'i' and 'l' as 1. Nothing for any other
// character, 'u' included.
[[nodiscard]] std::optional<std::uint8_t> value_of(char32_t c) noexcept;

}  // namespace orvale::encoding::base32
