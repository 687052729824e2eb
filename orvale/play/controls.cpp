/*
 * Turns host input into bounded values. A command whose number is out of range is rejected whole,
 * while a volume percent or a slider gain is clamped to the nearest end, the slider also reporting
 * that it was outside.
 */
#include "orvale/play/controls.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace orvale::play::controls {

std::optional<Control> Control::parse(std::optional<std::string_view> name,
                                      std::optional<double> number) {
  if (!name) return std::nullopt;
  if (*name == "pause") return Control{Pause{}};
  if (*name == "resume") return Control{Resume{}};
  // Comparisons with NaN are false, so NaN falls through to none.
  if (*name == "volume" && number && *number >= 0.0 && *number <= 1.0) return Control{Volume{*number}};
  if (*name == "speed" && number && *number >= 0.25 && *number <= 4.0) return Control{Speed{*number}};
  return std::nullopt;
}

std::vector<std::string_view> Supports::names() const {
  const std::array<std::pair<std::string_view, bool>, 3> all{
      {{"pause", pause}, {"volume", volume}, {"speed", speed}}};
  std::vector<std::string_view> out;
  for (const auto& [name, on] : all) {
    if (on) out.push_back(name);
  }
  return out;
}

Volume Volume::make(std::uint8_t percent, bool flag) {
  const auto p = std::min<std::uint8_t>(percent, 100);
  return Volume{flag, p, p == 0 ? std::uint8_t{70} : p};
}

void Volume::set_percent(std::uint8_t p) {
  percent = std::min<std::uint8_t>(p, 100);
  flag = false;
  // Zero leaves restore alone, so 40 then 0 gives percent 0 with restore 40.
  if (p != 0) restore = percent;
}

Slider slider_for_gain(double gain) {
  // NaN needs its own test: it fails each comparison below and would come out as the position.
  if (std::isnan(gain) || gain < 0.0) return {false, 0.0};
  if (gain > 1.0) return {false, 1.0};
  if (gain == 0.0) return {true, 0.0};
  // A gain of 0.001 is -60 dB, giving 1 - 1.5 = -0.5, raised to 0 below.
  const double position = 1.0 + (20.0 * std::log10(gain)) / 40.0;
  return {true, std::max(position, 0.0)};
}

}  // namespace orvale::play::controls
