// Tests on tunings used by the track writer.
#pragma once

#include <cstddef>
#include <optional>

#include "sonorel/song/tuning.hpp"

namespace sonorel::track::multisong::tuning {

// n when the tuning is the n-step equal division of the octave (n >= 2,
// period 2 within the f32 epsilon, each step within a relative 1e-5).
[[nodiscard]] std::optional<std::size_t> equal_steps(const song::Tuning& tuning);

}  // namespace sonorel::track::multisong::tuning
