// `cycles`: a phase in [0, 1) that runs at `rate` cycles per unit of eased
// time and, with a loop period, completes a whole number of cycles per period
// so that the motion repeats exactly. `f` maps a time (f64) to progress (f64),
// for example the identity or an eased time.
//
//   float phase = cycles([](double t) { return t; }, 2.0, t, 1.3);  // 3 cycles per 2 s
#pragma once

#include <cmath>
#include <optional>

namespace wispweave {

namespace internal {
// The remainder of t by p with the sign of |p|: in [0, |p|).
[[nodiscard]] inline double euclidean_remainder(double t, double p) noexcept {
  const double r = std::fmod(t, p);
  return r < 0 ? r + std::fabs(p) : r;
}
}  // namespace internal

template <class TimeFunction>
[[nodiscard]] float cycles(TimeFunction&& f, std::optional<double> period, double t, double rate) {
  double phase;
  if (!period) {
    phase = rate * f(t);
  } else {
    const double total = f(*period) * rate;
    if (total == 0) {
      phase = 0;
    } else {
      const double r = internal::euclidean_remainder(t, *period);
      phase = std::round(total) * (rate * f(r)) / total;
    }
  }
  double wrapped = std::fmod(phase, 1.0);
  if (wrapped < 0) wrapped += 1;
  // A phase just below 1 (or a tiny negative one lifted by 1) rounds to 1 as
  // f32; it stays on the last f32 below 1 instead.
  const float narrowed = static_cast<float>(wrapped);
  return narrowed == 1.0f ? 0x1.fffffep-1f : narrowed;
}

}  // namespace wispweave
