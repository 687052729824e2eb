// Base58 with the Bitcoin alphabet: each leading zero byte is written as "1",
// the rest as a big-endian number in base 58.
//
//   orvale::encoding::base58::encode(bytes)   // "11" for {0, 0}
//   orvale::encoding::base58::decode("11")    // {0, 0}
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvale/encoding/bytes.hpp"

namespace orvale::encoding::base58 {

// "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
inline constexpr std::string_view kAlphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The Base58 text of bytes; the empty input gives the empty text.
[[nodiscard]] std::string encode(ByteView bytes);

// True when every character of text is in the alphabet.
[[nodiscard]] bool is_base58(std::string_view text) noexcept;

// The bytes a Base58 text stands for; nothing when a character is outside
// the alphabet. The result never has more bytes than the text has characters.
// Time grows with the square of the text's length.
[[nodiscard]] std::optional<Bytes> decode(std::string_view text);

}  // namespace orvale::encoding::base58
