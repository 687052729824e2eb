#pragma once
// Depth bands: every three depth levels form one band, six in all; every
// level from 15 on belongs to the last band.
//
//   game::Band b = game::Band::of_depth(7);   // Midnight Waters
//   std::string_view n = b.name();

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace game {

// Number of depth bands.
inline constexpr std::size_t kBandCount = 6;

// A depth band, 0 ("Sunlit Shallows") .. 5 ("The Endless Trench").
struct Band {
  std::uint8_t value = 0;  // 0..5

  // The band of a depth level: depth / 3 for 0..14, 5 from 15 on.
  [[nodiscard]] static constexpr Band of_depth(std::uint32_t depth) {
    return Band{static_cast<std::uint8_t>(depth >= 15 ? 5 : depth / 3)};
  }

  // Display name of the band; empty for a value beyond 5.
  [[nodiscard]] constexpr std::string_view name() const {
    constexpr std::array<std::string_view, kBandCount> names = {
        "Sunlit Shallows", "Twilight Reef", "Midnight Waters",
        "The Abyss",       "Hadal Deep",    "The Endless Trench",
    };
    return value < kBandCount ? names[value] : std::string_view{};
  }

  friend constexpr bool operator==(Band, Band) = default;
};

// Free-function form of Band::of_depth.
[[nodiscard]] constexpr Band band_of_depth(std::uint32_t depth) {
  return Band::of_depth(depth);
}

// Display name of a band (Band::name).
[[nodiscard]] constexpr std::string_view band_name(Band b) { return b.name(); }

}  // namespace game

namespace game::dive {
using game::Band;
using game::band_of_depth;
}  // namespace game::dive
