/*
 * Fills one pulse period by comparing `i / n` with the duty; zero entries means no division.
 */
#include "sonorel/track/player/bank.hpp"

namespace sonorel::track::player {

Wavetable pulse_table(float duty, std::size_t n) {
  Wavetable table;
  table.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    table.push_back(static_cast<float>(i) / static_cast<float>(n) < duty ? 1.0f : -1.0f);
  }
  return table;
}

}  // namespace sonorel::track::player
