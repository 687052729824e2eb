/*
 * Builds Color values from byte channels, hex text, or hue, saturation and lightness. Hex text is
 * cut into pairs that hex_to_u8 reads, and bad input yields 0 or opaque black rather than an
 * error. The hue path derives a low and a high level, then samples one curve three times, a third
 * of a turn apart.
 */
#include "vellumine/color.hpp"

#include <cmath>

#include "base/number.hpp"

namespace vellumine::color {

namespace {

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rises from m1 to m2 over the first sixth of a turn, holds m2 until one half, falls back by two
// thirds, then stays at m1. One wrap is enough because hsla passes x between -1/3 and 4/3.
float hue(float x, float m1, float m2) noexcept {
  if (x < 0) x += 1;
  if (x > 1) x -= 1;
  constexpr float kSixth = 1.0f / 6.0f;
  constexpr float kHalf = 0.5f;
  constexpr float kTwoThirds = 2.0f / 3.0f;
  if (x < kSixth) return m1 + (m2 - m1) * 6.0f * x;
  if (x < kHalf) return m2;
  if (x < kTwoThirds) return m1 + (m2 - m1) * 6.0f * (kTwoThirds - x);
  return m1;
}

}  // namespace

std::uint8_t hex_to_u8(std::string_view two) noexcept {
  if (two.empty()) return 0;
  std::size_t start = 0;
  if (two[0] == '+') start = 1;
  if (start == two.size()) return 0;
  unsigned value = 0;
  for (std::size_t i = start; i < two.size(); ++i) {
    const int digit = hex_digit(two[i]);
    if (digit < 0) return 0;
    value = value * 16 + static_cast<unsigned>(digit);
    // Stopping here keeps value from overflowing on long input.
    if (value > 255) return 0;
  }
  return static_cast<std::uint8_t>(value);
}

Color Color::rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

Color Color::rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return rgba(r, g, b, 255);
}

Color Color::hex(std::string_view text) noexcept {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // The length check must precede the pair reads: substr throws past the end, which would
  // terminate in this noexcept function.
  if (text.size() != 6 && text.size() != 8) return black();
  const auto channel = [&](std::size_t i) { return hex_to_u8(text.substr(2 * i, 2)) / 255.0f; };
  return {channel(0), channel(1), channel(2), text.size() == 8 ? channel(3) : 1.0f};
}

Color Color::hsl(float h, float s, float l) noexcept { return hsla(h, s, l, 1.0f); }

Color Color::hsla(float h, float s, float l, float a) noexcept {
  // fmod keeps the sign of its first argument, so -0.25 stays -0.25 and the next line makes it
  // 0.75.
  h = std::fmod(h, 1.0f);
  if (h < 0) h += 1;
  s = base::clamp(s, 0.0f, 1.0f);
  l = base::clamp(l, 0.0f, 1.0f);
  const float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
  const float m1 = 2 * l - m2;
  constexpr float kThird = 1.0f / 3.0f;
  return {base::clamp(hue(h + kThird, m1, m2), 0.0f, 1.0f),
          base::clamp(hue(h, m1, m2), 0.0f, 1.0f),
          base::clamp(hue(h - kThird, m1, m2), 0.0f, 1.0f), a};
}

}  // namespace vellumine::color
