/*
 * Splits 64-bit unsigned numbers into groups of seven bits and joins them again. Writing fills a
 * stack buffer first and copies only the used bytes; reading advances a local cursor and stores it
 * in the caller's position only on success.
 */
#include "orvale/encoding/leb128.hpp"

namespace orvale::encoding::leb128 {

std::size_t encode(std::uint64_t value, std::uint8_t (&out)[kMaxBytes]) noexcept {
  std::size_t n = 0;
  while (value >= 0x80) {
    // The cast keeps the low eight bits, so bit 7 becomes the continuation mark: 300 gives AC,
    // then 300 >> 7 = 2 ends the loop.
    out[n++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(value);
  return n;
}

void append(Bytes& out, std::uint64_t value) {
  std::uint8_t buffer[kMaxBytes];
  const std::size_t n = encode(value, buffer);
  out.insert(out.end(), buffer, buffer + n);
}

std::expected<std::uint64_t, ReadError> read(ByteView bytes, std::size_t& pos) noexcept {
  std::uint64_t value = 0;
  std::size_t at = pos;
  for (std::size_t i = 0; i < kMaxBytes; ++i, ++at) {
    if (at >= bytes.size()) return std::unexpected(ReadError::Truncated);
    const std::uint8_t byte = bytes[at];
    if (i == kMaxBytes - 1) {
      // The tenth byte carries only bit 63 and must end the number.
      if (byte > 1) return std::unexpected(ReadError::Overlong);
      value |= static_cast<std::uint64_t>(byte) << 63;
      pos = at + 1;
      return value;
    }
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      pos = at + 1;
      return value;
    }
  }
  return std::unexpected(ReadError::Overlong);  // not reached
}

}  // namespace orvale::encoding::leb128
