// Line readers of "Samples" entries.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <utility>

#include "sonorel/song/sample.hpp"
#include "sonorel/track/format/error.hpp"

namespace sonorel::track::format::samples {

// Applies one '@' line (name without '@', argument text trimmed) to a sample.
[[nodiscard]] std::expected<void, ParseError> apply_sample_directive(song::sample::Sample& sample,
                                                                     std::string_view name,
                                                                     std::string_view arguments,
                                                                     std::size_t line);

// Reads "<start>..<end>" in seconds: both numbers, start >= 0, end after start.
[[nodiscard]] std::expected<std::pair<float, float>, ParseError> parse_sample_loop(
    std::string_view word, std::size_t line);

}  // namespace sonorel::track::format::samples
