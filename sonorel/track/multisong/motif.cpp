/*
 * Reads and writes the bodies of motif and wave entries. Both parsers walk the lines once, skip
 * blank ones while still counting them, and stop at the first error. A motif keeps its notes in
 * line order because an indented curve line applies to the note read just before it. A wave checks
 * each vertex against the one before it.
 */
#include "sonorel/track/multisong/motif.hpp"

#include "base/text.hpp"
#include "sonorel/track/format/clips.hpp"
#include "sonorel/track/format/error.hpp"
#include "sonorel/track/multisong/wave.hpp"
#include "sonorel/track/serialize.hpp"

namespace sonorel::track::multisong::motif {

std::string MotifBodyError::message() const {
  switch (kind_) {
    case Kind::NonCurveIndent:
      return "indented motif line must be a 'pitch'/'volume' curve";
    case Kind::CurveWithoutNote:
      return "indented curve without a preceding motif note";
  }
  return {};
}

std::string MotifBodyError::debug() const {
  return kind_ == Kind::NonCurveIndent ? "NonCurveIndent" : "CurveWithoutNote";
}

// Line numbers passed on from here are 1-based within the body; the shift to document lines
// happens outside this function.
std::expected<Motif, folio::ParseError> Motif::parse(std::span<const std::string> lines) {
  Motif motif;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t line = i + 1;
    // Indentation has to be taken from the raw line, because trimming removes it.
    const bool indented = !lines[i].empty() && (lines[i][0] == ' ' || lines[i][0] == '\t');
    const std::string_view trimmed = base::trim(lines[i]);
    if (trimmed.empty()) continue;
    if (!indented) {
      auto note = format::clips::parse_motif_note(trimmed, line);
      if (!note) return std::unexpected(format::to_folio(note.error()));
      motif.notes.push_back(std::move(*note));
      continue;
    }
    // Tested before the check for a preceding note, so an indented note on the very first line is
    // reported as NonCurveIndent.
    if (!format::is_note_curve_line(trimmed)) {
      return std::unexpected(folio::ParseError::section_at(
          line, folio::box(MotifBodyError(MotifBodyError::Kind::NonCurveIndent))));
    }
    if (motif.notes.empty()) {
      return std::unexpected(folio::ParseError::section_at(
          line, folio::box(MotifBodyError(MotifBodyError::Kind::CurveWithoutNote))));
    }
    auto ok = format::apply_note_curve(motif.notes.back(), trimmed, line);
    if (!ok) return std::unexpected(format::to_folio(ok.error()));
  }
  return motif;
}

void Motif::serialize(std::string& out) const {
  for (const song::note::Note& note : notes) {
    out += serialize::format_motif_note(note);
    out += '\n';
  }
}

}  // namespace sonorel::track::multisong::motif

namespace sonorel::track::format::clips {

// Without a previous point just the 0 to 1 range limits x. An equal x is accepted, so 0.5 1
// followed by 0.5 0 makes a vertical step.
std::expected<song::WavePoint, ParseError> parse_wave_point(
    const std::optional<song::WavePoint>& previous, std::string_view text, std::size_t line) {
  const std::vector<std::string_view> tokens = base::split_words(text);
  if (tokens.size() < 2 || tokens.size() > 3) {
    return std::unexpected(err(line, "wave vertex needs '<x> <y>' plus an optional curve"));
  }
  auto x = parse_float(tokens[0], line, "wave x");
  if (!x) return std::unexpected(x.error());
  auto y = parse_float(tokens[1], line, "wave y");
  if (!y) return std::unexpected(y.error());
  // Written as a negated range so that nan, which fails both comparisons, is refused too.
  if (!(*x >= 0.0f && *x <= 1.0f)) return std::unexpected(err(line, "wave x must be within 0..=1"));
  if (previous && *x < previous->x) {
    return std::unexpected(err(line, "wave vertices must run in non-decreasing x"));
  }
  // A vertex without a curve word gets ease.
  song::Curve curve = song::Curve::ease();
  if (tokens.size() == 3) {
    auto parsed = parse_curve(tokens[2], line);
    if (!parsed) return std::unexpected(parsed.error());
    curve = *parsed;
  }
  return song::WavePoint{*x, *y, curve};
}

}  // namespace sonorel::track::format::clips

namespace sonorel::track::multisong::wave {

std::expected<Wave, folio::ParseError> Wave::parse(std::span<const std::string> lines) {
  Wave wave;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view trimmed = base::trim(lines[i]);
    if (trimmed.empty()) continue;
    const std::optional<song::WavePoint> previous =
        wave.points.empty() ? std::nullopt : std::optional(wave.points.back());
    auto point = format::clips::parse_wave_point(previous, trimmed, i + 1);
    if (!point) return std::unexpected(format::to_folio(point.error()));
    wave.points.push_back(*point);
  }
  return wave;
}

void Wave::serialize(std::string& out) const {
  for (const song::WavePoint& point : points) {
    // No space is added before the curve word, so curve_word has to supply its own; for ease it
    // adds nothing, and the line ends after y.
    out += serialize::trim_float(point.x) + " " + serialize::trim_float(point.y) +
           serialize::curve_word(point.curve) + "\n";
  }
}

}  // namespace sonorel::track::multisong::wave
