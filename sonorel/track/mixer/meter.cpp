#include "sonorel/track/mixer/meter.hpp"

#include <cmath>

namespace sonorel::track::mixer::meter {

void Accumulator::add(float left, float right) {
  // fmax skips a NaN operand.
  peak = std::fmax(peak, std::fmax(std::fabs(left), std::fabs(right)));
  sum = sum + left * left;
  sum = sum + right * right;
}

void Accumulator::publish(Meter& meter, std::uint32_t frames) {
  meter.peak.store(peak);
  // An empty block would divide 0 by 0; it has no energy.
  meter.rms.store(frames == 0 ? 0.0f
                              : std::sqrt(sum / (2.0f * static_cast<float>(frames))));
  peak = 0.0f;
  sum = 0.0f;
}

}  // namespace sonorel::track::mixer::meter
