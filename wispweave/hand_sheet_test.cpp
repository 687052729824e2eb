// Paper and grain sheets and their lookup tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "wispweave/hand_sheet.hpp"
#include "wispweave/noise.hpp"

namespace wispweave::hand::sheet {
namespace {

// Each case covers the indices 0 to 255 with a plateau, a ramp and a second plateau, or with one
// plateau alone. A shifted ramp edge therefore fails at the entry named by the two traces.
TEST(HandSheetTest, TablesMapEntryByEntry) {
  struct Range {
    std::size_t from, to;  // inclusive
    int value;             // -1: strictly between its neighbours' values
  };
  struct Case {
    const char* name;
    bool grain;
    float strength;
    std::vector<Range> ranges;
  };
  // The ranges follow the rounded bytes, not the exact ends of the ramp. With grain 0.5 the ramp
  // starts at 0.16 x 255 = 40.8, yet entry 41 has a t of about 0.004 and still rounds to 128;
  // entry 42 is the first to differ, at 131.
  const Case cases[] = {
      {"grain 0 is white", true, 0, {{0, 255, 255}}},
      {"paper 0 is clear", false, 0, {{0, 255, 0}}},
      // 1 - 0.5 = 0.5 gives 127.5, taken away from zero.
      {"grain 0.5", true, 0.5f, {{0, 41, 128}, {42, 86, -1}, {87, 255, 255}}},
      {"grain 1", true, 1, {{0, 104, 0}, {105, 150, -1}, {151, 255, 255}}},
      // 0.18 x 255 = 45.9.
      {"paper 1", false, 1, {{0, 77, 46}, {78, 152, -1}, {153, 255, 0}}},
      {"NaN strength counts its ramp as 0",
       true,
       std::numeric_limits<float>::quiet_NaN(),
       {{0, 255, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto table = c.grain ? Sheet::grain_table(c.strength) : Sheet::paper_table(c.strength);
    for (const Range& r : c.ranges) {
      for (std::size_t i = r.from; i <= r.to; ++i) {
        SCOPED_TRACE(i);
        // A ramp range must not start at 0, since its check reads table[i - 1]. Grain rises with i
        // and paper falls, hence the swapped operands.
        if (r.value >= 0) {
          EXPECT_EQ(table[i], r.value);
        } else {
          // On the ramp: monotone and strictly inside the two plateaus.
          EXPECT_LE(c.grain ? table[i - 1] : table[i], c.grain ? table[i] : table[i - 1]);
        }
      }
    }
  }
  // Entry 127 is v = 0.498, so t is about 0.489 and the byte 125, well between the plateaus.
  EXPECT_LT(Sheet::grain_table(1)[127], 255);
  EXPECT_GT(Sheet::grain_table(1)[127], 0);
}

// Rounds halves away from zero as the sheets do, but without their clamp, so v x 255 has to fit a
// byte.
std::uint8_t byte(float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); }

TEST(HandSheetTest, SheetsAreLaidOutRowByRowFromFixedNoise) {
  const Sheet grain = Sheet::grain(3, 2, 1.0);
  ASSERT_EQ(grain.data.size(), 6u);
  EXPECT_EQ(grain.width, 3u);
  EXPECT_EQ(grain.height, 2u);
  // Repeats the grain formula with its seeds, divisors and weights, so changing one in the sheet
  // code shows up here. The nested fma is kept because plain sums could round to another byte.
  const auto pixel = [](float x, float y) {
    const float g1 = noise::noise2(0x7969b1300be410a0, {x / 13, y / 13});
    const float g2 = noise::noise2(0xc8aa121dbffbfb5c, {x / 5, y / 2.2f});
    const float g3 = noise::noise2(0xe19e611bc339b3d7, {x / 1.6f, y / 1.6f});
    return byte(std::fma(0.2f, g1, std::fma(0.3f, g2, 0.5f * g3)));
  };
  // Pixel (column, row) sits at index row x width + column.
  for (std::uint32_t r = 0; r < 2; ++r) {
    for (std::uint32_t c = 0; c < 3; ++c) {
      SCOPED_TRACE(testing::Message() << c << ", " << r);
      EXPECT_EQ(grain.data[r * 3 + c], pixel(static_cast<float>(c), static_cast<float>(r)));
    }
  }
  const Sheet paper = Sheet::paper(2, 1, 1.0);
  ASSERT_EQ(paper.data.size(), 2u);
  EXPECT_EQ(paper.data[1], byte(0.45f * noise::noise2(0x71b9b0562395ac38, {1.0f / 23, 0}) +
                                0.55f * noise::noise2(0x4df75d5c28c82004, {1 / 2.2f, 0})));
  EXPECT_TRUE(Sheet::grain(0, 5, 1.0).data.empty());
  EXPECT_TRUE(Sheet::paper(5, 0, 1.0).data.empty());
  // The size is counted in 64 bits: 65536 x 65537 does not wrap to 65536.
  EXPECT_EQ(byte_count(65536, 65537), 65536ull * 65537ull);
}

TEST(HandSheetTest, SheetsRepeatExactlyAndStretchWithScale) {
  for (const bool paper : {false, true}) {
    SCOPED_TRACE(paper);
    const auto make = [paper](std::uint32_t w, std::uint32_t h, double s) {
      return paper ? Sheet::paper(w, h, s) : Sheet::grain(w, h, s);
    };
    const Sheet a = make(64, 48, 1.5), b = make(64, 48, 1.5);
    EXPECT_EQ(a.data, b.data);
    // Pixel (2c, 2r) at scale 2 reads exactly the noise point of (c, r) at scale 1. For c = 5, r =
    // 3, index 394 of the large sheet must equal index 101 of the small one.
    const Sheet one = make(32, 32, 1), two = make(64, 64, 2);
    for (std::uint32_t r = 0; r < 32; ++r) {
      for (std::uint32_t c = 0; c < 32; ++c) {
        ASSERT_EQ(two.data[2 * r * 64 + 2 * c], one.data[r * 32 + c]) << c << ", " << r;
      }
    }
    // Not flat: the noise varies.
    EXPECT_NE(*std::min_element(one.data.begin(), one.data.end()),
              *std::max_element(one.data.begin(), one.data.end()));
  }
}

}  // namespace
}  // namespace wispweave::hand::sheet
