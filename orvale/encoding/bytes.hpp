// Byte buffers and views shared by the social layer's formats.
//
//   orvale::Bytes slot = orvale::to_bytes("works");
//   orvale::ByteView view = slot;
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvale {

// An owned, growable run of bytes.
using Bytes = std::vector<std::uint8_t>;
// A borrowed run of bytes; the owner must outlive the view.
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text (its UTF-8 encoding, unchanged).
[[nodiscard]] inline Bytes to_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The bytes of a view seen as text (no validation).
[[nodiscard]] inline std::string_view as_text(ByteView bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace orvale
