// The sway field: a two-octave noise displacement of the plane that moves
// along the noise time axis and, given a loop period, returns exactly to its
// start after one period.
//
//   auto travel = sway::travel([](double t) { return t; }, 0, 10.0, time);
//   if (auto field = sway::Field::make(6, 50, 0.5, seed, travel)) p = field->moved(p);
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "base/number.hpp"
#include "wispweave/cycles.hpp"
#include "wispweave/noise.hpp"
#include "wispweave/point.hpp"

namespace wispweave::sway {

// A position along the noise time axis.
struct Travel {
  double position = 0;                // in time cells
  std::optional<std::int64_t> cells;  // time cells per loop, when looping
};

// Without a period: base + f(t). With a period P: f(P) rounded (at least 2)
// cells per period, so the position advances by exactly `cells` per period.
template <class TimeFunction>
[[nodiscard]] Travel travel(TimeFunction&& f, double base, std::optional<double> period, double t) {
  if (!period) return {base + f(t), std::nullopt};
  const double total = f(*period);
  const double cells = std::fmax(std::round(total), 2.0);  // a NaN total gives 2
  const double progress =
      total > 0 ? f(internal::euclidean_remainder(t, *period)) * cells / total : 0.0;
  return {base + progress, base::saturating_cast<std::int64_t>(cells)};
}

class Field {
 public:
  // None when the amplitude rounds to 0 or below as f32 (NaN gives a field).
  [[nodiscard]] static std::optional<Field> make(double amplitude, double scale, double detail,
                                                 std::uint64_t seed, const Travel& travel);

  // The displacement at p, in scene units.
  [[nodiscard]] Point offset(Point p) const noexcept;
  // p moved by its displacement.
  [[nodiscard]] Point moved(Point p) const noexcept {
    const Point o = offset(p);
    return {p.x + o.x, p.y + o.y};
  }
  // The spacing at which a line is to be sampled under the field, 1.5..8.
  [[nodiscard]] float step() const noexcept;
  // Into how many pieces a line of that length is cut, 1..512 (NaN gives 0).
  [[nodiscard]] std::uint16_t pieces(float length) const noexcept;

  noise::Tick base_tick;    // time of the base octave
  noise::Tick detail_tick;  // twice as fast, twice the period
  std::uint64_t seed = 0;
  float amplitude = 0;  // displacement at noise value 1, scene units
  float scale = 1;      // size of one noise cell, scene units, at least 1
  float detail = 0;     // weight of the detail octave, 0..1
};

}  // namespace wispweave::sway
