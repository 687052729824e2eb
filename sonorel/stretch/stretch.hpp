// Time stretch: a buffer made longer or shorter without changing its pitch,
// by waveform-similarity overlap-add. Output windows overlap by half; each
// window's source is searched near its nominal place for the best match
// with what the previous window would have continued with.
//
//   auto longer = sonorel::stretch::stretch(mono, 1, 2.0f, 1322, 661);   // twice as long
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sonorel::stretch {

// `samples` interleaved over `channels` (at least 1). A copy unless factor
// is positive, finite and not 1 and there are at least 2 frames; otherwise
// round(frames x factor) frames. `window` and `search` are in frames.
[[nodiscard]] std::vector<float> stretch(std::span<const float> samples, std::uint32_t channels,
                                         float factor, std::uint64_t window, std::uint64_t search);

}  // namespace sonorel::stretch
