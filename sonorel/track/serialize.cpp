#include "sonorel/track/serialize.hpp"

#include <cmath>
#include <cstdint>

#include "base/number.hpp"

namespace sonorel::track::serialize {

std::string trim_float(float value) {
  if (value - std::trunc(value) == 0.0f) {
    return std::to_string(base::saturating_cast<std::int64_t>(value));
  }
  return base::format_shortest(value);
}

std::string format_sample(const song::sample::Sample& sample) {
  std::string out = "@file \"" + sample.file + "\"\n";
  if (sample.trim) {
    out += "@trim " + trim_float(sample.trim->start) + "..";
    if (sample.trim->end) out += trim_float(*sample.trim->end);
    out += '\n';
  }
  if (sample.stretch != 1.0f) out += "@stretch " + trim_float(sample.stretch) + "\n";
  if (sample.reverse) out += "@reverse\n";
  if (sample.gain != 1.0f) out += "@gain " + trim_float(sample.gain) + "\n";
  if (sample.fade_in != 0.0f || sample.fade_out != 0.0f) {
    out += "@fade " + trim_float(sample.fade_in) + " " + trim_float(sample.fade_out) + "\n";
  }
  if (sample.loop_range) {
    out += "@loop " + trim_float(sample.loop_range->first) + ".." +
           trim_float(sample.loop_range->second) + "\n";
  }
  return out;
}

}  // namespace sonorel::track::serialize
