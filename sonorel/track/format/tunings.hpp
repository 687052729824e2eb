// Line readers of "Tunings" entries: "equal <n>", "period <ratio>" and
// lines of ratios such as "1/1 9/8 5/4 3/2" or "1 1.2 1.5".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "sonorel/track/format/error.hpp"

namespace sonorel::track::format {

// "equal" lines above this step count are refused, so a short text cannot
// ask for an enormous table.
inline constexpr std::uint64_t kMaxEqualSteps = 4096;

// A tuning being read.
struct TuningBuilder {
  std::vector<float> ratios;
  float period = 2;
};

// Applies one trimmed, non-empty tuning line.
[[nodiscard]] std::expected<void, ParseError> apply_tuning_line(TuningBuilder& builder,
                                                                std::string_view text,
                                                                std::size_t line);

// A ratio word: "a/b" as a fraction (b not 0) or a plain number.
[[nodiscard]] std::expected<float, ParseError> parse_ratio(std::string_view word, std::size_t line);

// Empty becomes [1]; a first ratio other than 0 and 1 divides every ratio.
void normalize_tuning(std::vector<float>& ratios);

}  // namespace sonorel::track::format
