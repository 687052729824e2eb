/*
 * Reads the body of a sample entry, one '@' line at a time, into a Sample. Sample::parse trims
 * each line, splits it into name and arguments and passes them to apply_sample_directive, which
 * reads the values word by word and refuses leftovers. Lines may come in any order, and a repeated
 * directive overwrites the earlier value. The first error ends the reading and is converted for
 * the document layer on the way out.
 */
#include "sonorel/track/format/samples.hpp"

#include <fmt/format.h>

#include <cmath>

#include "base/text.hpp"
#include "sonorel/track/format/tokens.hpp"
#include "sonorel/track/serialize.hpp"

namespace sonorel::track::format::samples {

namespace {

// Takes one more word and fails if there is one: "@reverse now" gives "unexpected token 'now'
// after reverse".
std::expected<void, ParseError> ensure_used_up(Words& words, std::string_view name,
                                               std::size_t line) {
  if (const auto word = words.next()) {
    return std::unexpected(err(line, fmt::format("unexpected token '{}' after {}", *word, name)));
  }
  return {};
}

// Splits the word at the first "..": "0.5..2" gives 0.5 and 2, while "0.5.." leaves the end unset.
// The sample is written last, so a refused trim leaves the old one in place.
std::expected<void, ParseError> apply_trim(song::sample::Sample& sample, Words& words,
                                           std::size_t line) {
  const auto word = words.next();
  if (!word) return std::unexpected(err(line, "trim needs '<start>..[<end>]' in seconds"));
  const std::size_t cut = word->find("..");
  if (cut == std::string_view::npos) return std::unexpected(err(line, "trim must be '<start>..[<end>]'"));
  auto start = parse_float(word->substr(0, cut), line, "trim start");
  if (!start) return std::unexpected(start.error());
  if (*start < 0.0f) return std::unexpected(err(line, "trim start must not be negative"));
  song::note::ClipRange range{*start, std::nullopt};
  const std::string_view end_text = word->substr(cut + 2);
  if (!end_text.empty()) {
    auto end = parse_float(end_text, line, "trim end");
    if (!end) return std::unexpected(end.error());
    // Equal ends are refused as well, so "1..1" is an error.
    if (*start >= *end) return std::unexpected(err(line, "trim must end after it starts"));
    range.end = *end;
  }
  sample.trim = range;
  return {};
}

}  // namespace

// Unlike a trim, a loop needs its end: an empty end text goes to the number reader too. Both
// numbers are read before the range is checked, so a bad end is reported ahead of a negative
// start.
std::expected<std::pair<float, float>, ParseError> parse_sample_loop(std::string_view word,
                                                                     std::size_t line) {
  const std::size_t cut = word.find("..");
  if (cut == std::string_view::npos) return std::unexpected(err(line, "loop must be '<start>..<end>'"));
  auto start = parse_float(word.substr(0, cut), line, "loop start");
  if (!start) return std::unexpected(start.error());
  auto end = parse_float(word.substr(cut + 2), line, "loop end");
  if (!end) return std::unexpected(end.error());
  if (*start < 0.0f) return std::unexpected(err(line, "loop start must not be negative"));
  if (*start >= *end) return std::unexpected(err(line, "loop must end after it starts"));
  return std::pair{*start, *end};
}

// Each branch reads its own words and then falls through to the common check for leftovers. That
// check comes after the field is set, so "gain 2 x" changes the gain and still returns an error. A
// caller must not go on using the sample after a failure; Sample::parse drops it.
std::expected<void, ParseError> apply_sample_directive(song::sample::Sample& sample,
                                                       std::string_view name,
                                                       std::string_view arguments,
                                                       std::size_t line) {
  Words words(arguments);
  if (name == "file") {
    const auto first = words.next();
    if (!first || !first->starts_with('"')) {
      return std::unexpected(err(line, "file needs a quoted path: @file \"pad.wav\""));
    }
    // The opening quote is cut off here. The remaining words go along because a path with spaces
    // is spread over several of them.
    auto path = read_quoted(first->substr(1), words, line);
    if (!path) return std::unexpected(path.error());
    sample.file = std::move(*path);
  } else if (name == "trim") {
    auto ok = apply_trim(sample, words, line);
    if (!ok) return ok;
  } else if (name == "stretch") {
    auto factor = parse_next_float(words, line, "stretch");
    if (!factor) return std::unexpected(factor.error());
    // The negated comparison also refuses NaN, for which every ordering test is false; infinity
    // needs the separate check.
    if (!(*factor > 0.0f) || !std::isfinite(*factor)) {
      return std::unexpected(err(line, "stretch must be a positive factor"));
    }
    sample.stretch = *factor;
  } else if (name == "reverse") {
    sample.reverse = true;
  } else if (name == "gain") {
    auto gain = parse_next_float(words, line, "gain");
    if (!gain) return std::unexpected(gain.error());
    sample.gain = *gain;
  } else if (name == "fade") {
    auto in = parse_next_float(words, line, "fade in");
    if (!in) return std::unexpected(in.error());
    auto out = parse_next_float(words, line, "fade out");
    if (!out) return std::unexpected(out.error());
    // Both lengths are read and checked before either is stored, so the two fades change together.
    if (*in < 0.0f || *out < 0.0f) return std::unexpected(err(line, "fade lengths must not be negative"));
    sample.fade_in = *in;
    sample.fade_out = *out;
  } else if (name == "loop") {
    const auto word = words.next();
    if (!word) return std::unexpected(err(line, "loop needs '<start>..<end>' in seconds"));
    auto range = parse_sample_loop(*word, line);
    if (!range) return std::unexpected(range.error());
    sample.loop_range = *range;
  } else {
    return std::unexpected(err(line, fmt::format("unknown sample parameter '{}'", name)));
  }
  return ensure_used_up(words, name, line);
}

}  // namespace sonorel::track::format::samples

namespace sonorel::song::sample {

namespace {
// The directive name runs to the first white space; the rest is trimmed.
std::pair<std::string_view, std::string_view> split_directive(std::string_view text) {
  // Walks by code point, so that white space outside ASCII ends the name too. "trim 0..2" gives
  // "trim" and "0..2". Both parts are views into the given text and must not outlive it.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = base::decode_utf8(text, pos);
    if (decoded && base::is_white_space(decoded->code_point)) {
      return {text.substr(0, pos), base::trim(text.substr(pos))};
    }
    // Bytes that do not decode are stepped over one at a time, which keeps the loop moving on
    // malformed UTF-8.
    pos += decoded ? decoded->length : 1;
  }
  return {text, {}};
}
}  // namespace

std::expected<Sample, folio::ParseError> Sample::parse(std::span<const std::string> lines) {
  using track::format::err;
  Sample sample;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Counted from 1 and taken before blank lines are skipped, so they still count and errors
    // point at the right line.
    const std::size_t line = i + 1;
    const std::string_view trimmed = base::trim(lines[i]);
    if (trimmed.empty()) continue;
    if (trimmed.front() != '@') {
      return std::unexpected(track::format::to_folio(err(
          line, fmt::format("'{}' is not a sample parameter: a # Samples block holds only '@' "
                            "lines (@file, @trim, @stretch, @reverse, @gain, @fade, @loop)",
                            trimmed))));
    }
    const auto [name, arguments] = split_directive(trimmed.substr(1));
    auto ok = track::format::samples::apply_sample_directive(sample, name, arguments, line);
    if (!ok) return std::unexpected(track::format::to_folio(ok.error()));
  }
  // Checked after the loop because @file may stand on any line. An empty quoted path counts as
  // missing, and so does an entry with no lines. No single line is to blame, hence an error
  // without a line number.
  if (sample.file.empty()) {
    return std::unexpected(
        track::format::to_folio(track::format::document_err("a sample needs '@file \"<path>\"'")));
  }
  return sample;
}

// Appends to the text already in out and does not clear it.
void Sample::serialize(std::string& out) const { out += track::serialize::format_sample(*this); }

}  // namespace sonorel::song::sample
