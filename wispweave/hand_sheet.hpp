// Paper and grain textures for the hand-drawn look: grey-level sheets of one
// byte per pixel built from value noise with fixed seeds (so the same size and
// scale always give the same bytes), and 256-entry lookup tables that map a
// sheet value to an output value for a given strength.
//
//   const auto grain = hand::sheet::Sheet::grain(512, 512, 1.0);
//   const auto table = hand::sheet::Sheet::grain_table(0.5f);
//   std::uint8_t shade = table[grain.data[y * grain.width + x]];
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace wispweave::hand::sheet {

// The byte count of a sheet, in 64 bits: width x height never wraps.
[[nodiscard]] constexpr std::uint64_t byte_count(std::uint32_t width,
                                                 std::uint32_t height) noexcept {
  return std::uint64_t{width} * height;
}

struct Sheet {
  std::vector<std::uint8_t> data;  // row 0 first, column 0 first in a row
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Three noise layers, the finest dominant and one stretched along x;
  // pixel (c, r) reads the noise at (c, r) / scale. A sheet whose bytes
  // cannot be allocated is fatal, never short. Zero sizes give no bytes.
  [[nodiscard]] static Sheet grain(std::uint32_t width, std::uint32_t height,
                                   double scale) noexcept;
  // Broad mottling over finer, slightly stretched fibres.
  [[nodiscard]] static Sheet paper(std::uint32_t width, std::uint32_t height,
                                   double scale) noexcept;
  // 1 - strength below 0.5 strength - 0.09, 1 above 0.5 strength + 0.09, a
  // linear ramp between, as bytes.
  [[nodiscard]] static std::array<std::uint8_t, 256> grain_table(float strength) noexcept;
  // 0.18 strength up to 0.3, 0 from 0.6, a linear ramp between, as bytes.
  [[nodiscard]] static std::array<std::uint8_t, 256> paper_table(float strength) noexcept;
};

}  // namespace wispweave::hand::sheet
