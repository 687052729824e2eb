// Number forms of the track writer.
#pragma once

#include <string>

#include "sonorel/song/sample.hpp"

namespace sonorel::track::serialize {

// The short form of an f32: a whole value as a decimal integer (saturating
// at the i64 range; -0 gives "0"), anything else as the shortest text that
// reads back to the same value, never with an exponent.
[[nodiscard]] std::string trim_float(float value);

// The body text of one "Samples" entry; values at their defaults are left out.
[[nodiscard]] std::string format_sample(const song::sample::Sample& sample);

}  // namespace sonorel::track::serialize
