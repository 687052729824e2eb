// Unsigned LEB128 numbers of at most 10 bytes (7 value bits per byte, least
// significant group first, bit 7 set on every byte but the last).
//
//   orvale::Bytes out;
//   orvale::encoding::leb128::append(out, 300);          // AC 02
//   std::size_t pos = 0;
//   auto value = orvale::encoding::leb128::read(out, pos);  // 300, pos 2
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "orvale/encoding/bytes.hpp"

namespace orvale::encoding::leb128 {

// The longest form a 64-bit value may take.
inline constexpr std::size_t kMaxBytes = 10;

enum class ReadError : std::uint8_t {
  Truncated,  // the bytes end before the last byte of the number
  Overlong,   // a tenth byte above 1 (or with bit 7 set)
};

// Appends the shortest form of value (1 to 10 bytes).
void append(Bytes& out, std::uint64_t value);

// Writes the shortest form of value into out; returns its length (1 to 10).
[[nodiscard]] std::size_t encode(std::uint64_t value,
                                 std::uint8_t (&out)[kMaxBytes]) noexcept;

// Reads one number starting at bytes[pos] and moves pos past it; on error pos
// is left unchanged. Padded longer forms (80 00) are accepted; a tenth byte
// must be 0x00 or 0x01.
[[nodiscard]] std::expected<std::uint64_t, ReadError> read(ByteView bytes,
                                                           std::size_t& pos) noexcept;

}  // namespace orvale::encoding::leb128
