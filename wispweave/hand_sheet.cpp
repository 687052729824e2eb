#include "wispweave/hand_sheet.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/number.hpp"
#include "wispweave/noise.hpp"

namespace wispweave::hand::sheet {

namespace {

// The nearest byte to v x 255, halves away from zero, clamped to 0..255.
std::uint8_t byte_of(float v) noexcept {
  return base::saturating_cast<std::uint8_t>(std::round(v * 255));
}

// The t of a table, with NaN counted as 0.
float ramp(float t) noexcept {
  if (std::isnan(t)) return 0;
  return base::clamp(t, 0.0f, 1.0f);
}

// Walks every pixel row by row, filling it from its noise point. The size is
// taken in 64 bits; a sheet too large to allocate stops the program rather
// than writing past a short buffer.
template <class Pixel>
Sheet make(std::uint32_t width, std::uint32_t height, double scale, Pixel&& pixel) noexcept {
  Sheet sheet;
  sheet.width = width;
  sheet.height = height;
  const std::uint64_t bytes = byte_count(width, height);
  if (bytes > sheet.data.max_size()) {
    std::fprintf(stderr, "hand::sheet: a %ux%u sheet cannot be allocated\n", width, height);
    std::abort();
  }
  sheet.data.resize(static_cast<std::size_t>(bytes));  // bad_alloc ends the program here
  const auto s = static_cast<float>(scale);
  std::size_t i = 0;
  for (std::uint32_t r = 0; r < height; ++r) {
    const float y = static_cast<float>(r) / s;
    for (std::uint32_t c = 0; c < width; ++c) {
      sheet.data[i++] = byte_of(pixel(static_cast<float>(c) / s, y));
    }
  }
  return sheet;
}

}  // namespace

Sheet Sheet::grain(std::uint32_t width, std::uint32_t height, double scale) noexcept {
  return make(width, height, scale, [](float x, float y) {
    const float g1 = noise::noise2(0x7969b1300be410a0, {x / 13, y / 13});
    const float g2 = noise::noise2(0xc8aa121dbffbfb5c, {x / 5, y / 2.2f});
    const float g3 = noise::noise2(0xe19e611bc339b3d7, {x / 1.6f, y / 1.6f});
    return std::fma(0.2f, g1, std::fma(0.3f, g2, 0.5f * g3));
  });
}

Sheet Sheet::paper(std::uint32_t width, std::uint32_t height, double scale) noexcept {
  return make(width, height, scale, [](float x, float y) {
    const float p1 = noise::noise2(0x71b9b0562395ac38, {x / 23, y / 19});
    const float p2 = noise::noise2(0x4df75d5c28c82004, {x / 2.2f, y / 2.6f});
    return 0.45f * p1 + 0.55f * p2;
  });
}

std::array<std::uint8_t, 256> Sheet::grain_table(float strength) noexcept {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const float v = static_cast<float>(i) / 255;
    const float t = ramp((v - 0.5f * strength) / 0.18f + 0.5f);
    table[i] = byte_of(std::fma(strength, t - 1, 1.0f));
  }
  return table;
}

std::array<std::uint8_t, 256> Sheet::paper_table(float strength) noexcept {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const float v = static_cast<float>(i) / 255;
    const float t = ramp((0.6f - v) / 0.3f);
    table[i] = base::saturating_cast<std::uint8_t>(std::round(t * (strength * 0.18f) * 255));
  }
  return table;
}

}  // namespace wispweave::hand::sheet
