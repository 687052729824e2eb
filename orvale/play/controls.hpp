// Host controls over an embedded game: control commands parsed from a name
// and an optional number, the controls a game supports, a volume setting in
// percent with a level to restore, and a volume slider's position for a
// linear gain. Pure values: no state, no input or output.
//
//   auto c = Control::parse("volume", 0.5);        // Volume{0.5}
//   auto [in_range, position] = slider_for_gain(0.1);  // true, 0.5
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace orvale::play::controls {

struct Control {
  struct Pause {
    friend bool operator==(const Pause&, const Pause&) = default;
  };
  struct Resume {
    friend bool operator==(const Resume&, const Resume&) = default;
  };
  struct Volume {
    double level = 0;  // 0 to 1
    friend bool operator==(const Volume&, const Volume&) = default;
  };
  struct Speed {
    double factor = 1;  // 0.25 to 4
    friend bool operator==(const Speed&, const Speed&) = default;
  };
  std::variant<Pause, Resume, Volume, Speed> value;

  // "pause" and "resume" (any number ignored), "volume" with 0..1, "speed"
  // with 0.25..4; none for anything else, NaN and missing numbers included.
  // Names are compared byte for byte.
  [[nodiscard]] static std::optional<Control> parse(std::optional<std::string_view> name,
                                                    std::optional<double> number);
  friend bool operator==(const Control&, const Control&) = default;
};

// The controls a game supports.
struct Supports {
  bool pause = false;   // pause and resume
  bool volume = false;
  bool speed = false;

  // "pause", "volume", "speed" in that order, the supported ones only.
  [[nodiscard]] std::vector<std::string_view> names() const;
};

// A volume in percent with the level to go back to after muting.
struct Volume {
  bool flag = false;            // stored by make, cleared by set_percent
  std::uint8_t percent = 0;     // 0 to 100
  std::uint8_t restore = 70;    // 1 to 100: the last non-zero percent, or 70

  // percent = min(p, 100); restore the same, or 70 for 0.
  [[nodiscard]] static Volume make(std::uint8_t percent, bool flag);
  // percent = min(p, 100), the flag cleared; a non-zero p becomes restore.
  void set_percent(std::uint8_t percent);
  friend bool operator==(const Volume&, const Volume&) = default;
};

struct Slider {
  bool in_range = false;  // the gain lay within 0 to 1
  double position = 0;    // 0 (-40 dB and below) to 1 (0 dB)
  friend bool operator==(const Slider&, const Slider&) = default;
};

// The slider spans 40 dB: position 1 + 20 log10(g) / 40, at least 0.
// Below 0 or NaN: out of range at 0; above 1: out of range at 1.
[[nodiscard]] Slider slider_for_gain(double gain);

}  // namespace orvale::play::controls
