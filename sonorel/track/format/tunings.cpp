/*
 * Reads tunings and scales from their text lines and writes them back. Tuning::parse feeds each
 * non-blank line through apply_tuning_line into one builder, so a line works on what earlier lines
 * left there; the ratios are normalized once, after the last line, and then become the steps.
 * Serializing picks the short "equal" form when equal_steps recognizes the steps. A scale is a set
 * of slot numbers, kept sorted and without repeats.
 */
#include "sonorel/track/format/tunings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number.hpp"
#include "base/text.hpp"
#include "sonorel/song/tuning.hpp"
#include "sonorel/track/format/tokens.hpp"
#include "sonorel/track/multisong/tuning.hpp"
#include "sonorel/track/serialize.hpp"

namespace sonorel::track::format {

// The word is cut at its first slash and both parts are read as floats, so "3/2" gives 1.5 and
// "1.5/2" gives 0.75.
std::expected<float, ParseError> parse_ratio(std::string_view word, std::size_t line) {
  const std::size_t slash = word.find('/');
  if (slash == std::string_view::npos) return parse_float(word, line, "ratio");
  auto numerator = parse_float(word.substr(0, slash), line, "ratio numerator");
  if (!numerator) return numerator;
  auto denominator = parse_float(word.substr(slash + 1), line, "ratio denominator");
  if (!denominator) return denominator;
  // Without this check the division would put an infinity or NaN among the ratios.
  if (*denominator == 0.0f) return std::unexpected(err(line, "ratio has zero denominator"));
  return *numerator / *denominator;
}

// "equal" replaces both the ratios and the period gathered so far, "period" replaces the period
// alone, and a ratio line appends. Line order therefore matters: "period 3" followed by "equal 12"
// ends with the period of the equal tuning.
std::expected<void, ParseError> apply_tuning_line(TuningBuilder& builder, std::string_view text,
                                                  std::size_t line) {
  Words words(text);
  // Only peeked at, because on a ratio line the first word is itself a ratio and the loop below
  // must still see it.
  const auto first = words.peek();
  if (!first) return {};
  if (*first == "equal") {
    words.next();
    const auto count_word = words.next();
    if (!count_word) return std::unexpected(err(line, "equal needs a step count"));
    const auto count = base::parse_whole<std::uint64_t>(*count_word);
    // The bound is tested before the table is built, which keeps it at 4096 steps or fewer.
    if (!count || *count > kMaxEqualSteps) {
      return std::unexpected(err(line, fmt::format("invalid step count '{}'", *count_word)));
    }
    const song::Tuning equal = song::Tuning::equal(*count);
    builder.ratios = equal.steps;
    builder.period = equal.period;
    return {};
  }
  if (*first == "period") {
    words.next();
    const auto ratio_word = words.next();
    if (!ratio_word) return std::unexpected(err(line, "period needs a ratio"));
    auto ratio = parse_ratio(*ratio_word, line);
    if (!ratio) return std::unexpected(ratio.error());
    builder.period = *ratio;
    return {};
  }
  // A bad word leaves the ratios before it in the builder, so a caller should drop the builder on
  // failure, as Tuning::parse does.
  while (const auto word = words.next()) {
    auto ratio = parse_ratio(*word, line);
    if (!ratio) return std::unexpected(ratio.error());
    builder.ratios.push_back(*ratio);
  }
  return {};
}

void normalize_tuning(std::vector<float>& ratios) {
  if (ratios.empty()) {
    ratios.push_back(1.0f);
    return;
  }
  // Copied, not referenced: the loop's first step turns the front ratio into 1, and the others
  // must still be divided by the old value. {2, 3, 4} becomes {1, 1.5, 2}.
  const float first = ratios.front();
  if (first == 0.0f || first == 1.0f) return;
  for (float& ratio : ratios) ratio /= first;
}

}  // namespace sonorel::track::format

namespace sonorel::track::multisong::tuning {

namespace {
bool is_equal_division(const std::vector<float>& steps) {
  const float n = static_cast<float>(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const float expected = std::exp2(static_cast<float>(i) / n);
    // The tolerance is relative, to let rounded decimals pass: step 7 of 12 should be about
    // 1.498307, so 1.49831 is accepted and 1.5 is not. Written as a negated comparison so that NaN
    // fails.
    if (!(std::fabs(steps[i] - expected) <= 1e-5f * expected)) return false;
  }
  return true;
}
}  // namespace

std::optional<std::size_t> equal_steps(const song::Tuning& tuning) {
  if (!(std::fabs(tuning.period - 2.0f) <= std::numeric_limits<float>::epsilon())) return std::nullopt;
  if (tuning.steps.size() < 2) return std::nullopt;
  if (!is_equal_division(tuning.steps)) return std::nullopt;
  return tuning.steps.size();
}

}  // namespace sonorel::track::multisong::tuning

namespace sonorel::song {

std::expected<Tuning, folio::ParseError> Tuning::parse(std::span<const std::string> lines) {
  track::format::TuningBuilder builder;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view trimmed = base::trim(lines[i]);
    if (trimmed.empty()) continue;
    // Lines count from 1 and skipped blank lines count too, so errors point at the right line of
    // the section.
    auto ok = track::format::apply_tuning_line(builder, trimmed, i + 1);
    if (!ok) return std::unexpected(track::format::to_folio(ok.error()));
  }
  track::format::normalize_tuning(builder.ratios);
  Tuning tuning;
  tuning.steps = std::move(builder.ratios);
  tuning.period = builder.period;
  return tuning;
}

void Tuning::serialize(std::string& out) const {
  using track::serialize::trim_float;
  const bool other_period = !(std::fabs(period - 2.0f) <= std::numeric_limits<float>::epsilon());
  if (other_period) {
    // With another period the steps are written as ratios even if they divide it evenly, since an
    // "equal" line cannot carry a period.
    out += "period " + trim_float(period) + "\n";
  } else if (steps.size() > 1 && track::multisong::tuning::equal_steps(*this)) {
    out += "equal " + std::to_string(steps.size()) + "\n";
    return;
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) out += ' ';
    out += trim_float(steps[i]);
  }
  out += '\n';
}

std::expected<Scale, folio::ParseError> Scale::parse(std::span<const std::string> lines) {
  Scale scale;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (const std::string_view word : base::split_words(lines[i])) {
      const auto slot = base::parse_whole<std::uint64_t>(word);
      if (!slot) {
        return std::unexpected(track::format::to_folio(track::format::err(
            i + 1, fmt::format("'{}' is not a slot index: a scale selects whole slots of its "
                               "tuning's grid, written as counting numbers",
                               word))));
      }
      scale.slots.push_back(*slot);
    }
  }
  std::sort(scale.slots.begin(), scale.slots.end());
  // unique drops only neighbouring repeats, so the sort must come first: "7 0 7 4" becomes 0 4 7.
  scale.slots.erase(std::unique(scale.slots.begin(), scale.slots.end()), scale.slots.end());
  return scale;
}

void Scale::serialize(std::string& out) const {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(slots[i]);
  }
  out += '\n';
}

}  // namespace sonorel::song
