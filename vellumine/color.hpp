// `Color`: RGBA of four f32, nominally 0..1, straight (not premultiplied)
// alpha; with constructors from hexadecimal text and from hue, saturation
// and lightness.
//
//   Color orange = Color::hex("#ff8000");          // (1, 128/255, 0, 1)
//   Color teal = Color::hsla(0.5f, 0.6f, 0.4f, 1);
#pragma once

#include <cstdint>
#include <string_view>

namespace vellumine::color {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  [[nodiscard]] static constexpr Color rgbaf(float r, float g, float b, float a) noexcept {
    return {r, g, b, a};
  }
  [[nodiscard]] static constexpr Color rgbf(float r, float g, float b) noexcept {
    return {r, g, b, 1};
  }
  // Channels 0..255 divided by 255.
  [[nodiscard]] static Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                  std::uint8_t a) noexcept;
  [[nodiscard]] static Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept;
  [[nodiscard]] static constexpr Color white() noexcept { return {1, 1, 1, 1}; }
  [[nodiscard]] static constexpr Color black() noexcept { return {0, 0, 0, 1}; }

  // Leading '#' characters are skipped; six hex digits give (r, g, b, 1),
  // eight give (r, g, b, a); any other length gives opaque black. A pair
  // that is not a hex number reads as 0.
  [[nodiscard]] static Color hex(std::string_view text) noexcept;
  // hsla with alpha 1.
  [[nodiscard]] static Color hsl(float h, float s, float l) noexcept;
  // Hue in turns (wrapped into 0..1), saturation and lightness clamped to
  // 0..1; alpha is kept as given.
  [[nodiscard]] static Color hsla(float h, float s, float l, float a) noexcept;

  // (r*a, g*a, b*a, a).
  [[nodiscard]] Color premultiplied() const noexcept { return {r * a, g * a, b * a, a}; }

  friend bool operator==(const Color&, const Color&) = default;
};

// Two bytes read as a hexadecimal number 0..255 (either case; a leading '+'
// is accepted); anything else gives 0.
[[nodiscard]] std::uint8_t hex_to_u8(std::string_view two) noexcept;

}  // namespace vellumine::color

namespace vellumine {
using color::Color;
}  // namespace vellumine
