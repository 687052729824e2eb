/*
 * Checks the control values through tables of named cases, one table for each test, with
 * SCOPED_TRACE putting the case name into a failure. The rows sit on and just beyond the limits,
 * where a changed comparison would show first. Slider positions are compared with a tolerance
 * because they pass through a logarithm; the other results are compared exactly.
 */
#include "orvale/play/controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvale::play::controls {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Control, Parse) {
  struct Case {
    const char* name;
    std::optional<std::string_view> command;
    std::optional<double> number;
    std::optional<Control> expected;
  };
  // Both ends of each range are accepted, so 0 and 1 for volume and 0.25 and 4 for speed must
  // parse. The name rows pin exact matching: neither a capital nor a leading space is forgiven,
  // and an empty name gives none just as an absent one does.
  const Case cases[] = {
      {"pause", "pause", std::nullopt, Control{Control::Pause{}}},
      {"pause ignores a number", "pause", 7.5, Control{Control::Pause{}}},
      {"resume ignores NaN", "resume", kNaN, Control{Control::Resume{}}},
      {"volume 1", "volume", 1.0, Control{Control::Volume{1.0}}},
      {"volume 0", "volume", 0.0, Control{Control::Volume{0.0}}},
      {"volume 1.01", "volume", 1.01, std::nullopt},
      {"volume below 0", "volume", -0.01, std::nullopt},
      {"volume without a number", "volume", std::nullopt, std::nullopt},
      {"volume NaN", "volume", kNaN, std::nullopt},
      {"speed 0.25", "speed", 0.25, Control{Control::Speed{0.25}}},
      {"speed 4", "speed", 4.0, Control{Control::Speed{4.0}}},
      {"speed 0.2", "speed", 0.2, std::nullopt},
      {"speed 4.5", "speed", 4.5, std::nullopt},
      {"speed infinite", "speed", std::numeric_limits<double>::infinity(), std::nullopt},
      {"capitalised", "Pause", std::nullopt, std::nullopt},
      {"space-padded", " pause", std::nullopt, std::nullopt},
      {"another name", "mute", 1.0, std::nullopt},
      {"empty name", "", 1.0, std::nullopt},
      {"no name", std::nullopt, 1.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Control::parse(c.command, c.number), c.expected);
  }
}

TEST(Supports, Names) {
  using Names = std::vector<std::string_view>;
  struct Case {
    const char* name;
    Supports supports;
    Names expected;
  };
  // The order in the expected lists matters, since vectors compare element by element.
  const Case cases[] = {
      {"all three", {true, true, true}, {"pause", "volume", "speed"}},
      {"speed only", {false, false, true}, {"speed"}},
      {"pause and speed", {true, false, true}, {"pause", "speed"}},
      {"none", {false, false, false}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.supports.names(), c.expected);
  }
}

TEST(Volume, MakeAndSetPercent) {
  struct Case {
    const char* name;
    std::uint8_t start;
    std::optional<std::uint8_t> set;  // none: make alone
    Volume expected;
  };
  // Traced for 40 then 255: make gives percent 40 and restore 40, then set_percent clamps 255 to
  // 100 and copies 100 into restore. The row 90 then 1 shows that restore follows the last
  // non-zero value down as well as up.
  const Case cases[] = {
      {"150 is 100", 150, std::nullopt, {true, 100, 100}},
      {"0 restores 70", 0, std::nullopt, {true, 0, 70}},
      {"40", 40, std::nullopt, {true, 40, 40}},
      {"40 then 0 keeps restore", 40, 0, {false, 0, 40}},
      {"40 then 255", 40, 255, {false, 100, 100}},
      {"0 then 0 keeps 70", 0, 0, {false, 0, 70}},
      {"90 then 1", 90, 1, {false, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag starts true so that a false one in the result can come from set_percent alone.
    Volume v = Volume::make(c.start, true);
    if (c.set) v.set_percent(*c.set);
    EXPECT_EQ(v, c.expected);
  }
  // The table passes true throughout, so this checks that make stores the flag it is given and
  // does not set it.
  EXPECT_FALSE(Volume::make(50, false).flag);
}

TEST(Slider, ForGain) {
  struct Case {
    const char* name;
    double gain;
    Slider expected;
  };
  // A gain of 0.01 is the lowest that the formula maps without clamping: 1 + 20 * -2 / 40 = 0.
  // Quieter gains stay in range at 0, while negative ones share that position but are out of
  // range.
  const Case cases[] = {
      {"unity", 1.0, {true, 1.0}},
      {"-20 dB", 0.1, {true, 0.5}},
      {"-40 dB", 0.01, {true, 0.0}},
      {"-60 dB stays at 0", 0.001, {true, 0.0}},
      {"silence", 0.0, {true, 0.0}},
      {"above 1", 2.0, {false, 1.0}},
      {"negative", -1.0, {false, 0.0}},
      {"NaN", kNaN, {false, 0.0}},
      {"infinite", std::numeric_limits<double>::infinity(), {false, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Slider got = slider_for_gain(c.gain);
    // The fields are compared apart because Slider's own equality would demand an exact position.
    EXPECT_EQ(got.in_range, c.expected.in_range);
    EXPECT_NEAR(got.position, c.expected.position, 1e-12);
  }
  // -10 dB: a quarter of the way down.
  EXPECT_NEAR(slider_for_gain(std::pow(10.0, -0.5)).position, 0.75, 1e-12);
}

}  // namespace
}  // namespace orvale::play::controls
