/*
 * Turns the text lines of a layer into its notes, motif and subtrack placements and settings, and
 * writes them back as text. Layer::parse sorts each line by its shape: a line starting with @
 * changes settings, an unindented line adds an entry, and an indented line modifies the entry
 * added last. That makes line order significant, and the first error ends the parse with no layer
 * returned. Errors from the format helpers are converted to the folio error type on the way out.
 * Renaming and serializing work on the finished layer.
 */
#include "sonorel/track/multisong/layer.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/number.hpp"
#include "base/text.hpp"
#include "sonorel/track/format/clips.hpp"
#include "sonorel/track/format/sounds.hpp"
#include "sonorel/track/format/tokens.hpp"
#include "sonorel/track/serialize.hpp"

namespace sonorel::track::multisong {

// Looks the name up once, so renames do not chain: with a to b and b to c, the name a becomes b. A
// name that is not in the map stays as it is.
void rename(std::string& name, const folio::RenameMap& renames) {
  if (renames.empty()) return;
  if (const auto it = renames.find(name); it != renames.end()) name = it->second;
}

}  // namespace sonorel::track::multisong

namespace sonorel::track::multisong::layer {

std::string LayerBodyError::message() const {
  return kind_ == Kind::CurveWithoutNote
             ? "indented pitch/volume curve without a preceding note"
             : "indented override without a preceding motif or subtrack instance";
}

std::string LayerBodyError::debug() const {
  return kind_ == Kind::CurveWithoutNote ? "CurveWithoutNote" : "OverrideWithoutPlacement";
}

}  // namespace sonorel::track::multisong::layer

namespace sonorel::track::format {

using song::note::Layer;

// Appends the parsed entry to the vector for its type, so it is that vector's back() on return.
// The returned kind tells the caller which vector that is, which Layer::parse needs for the
// indented lines that follow.
std::expected<TrackLineKind, ParseError> add_clip_line(Layer& layer, std::string_view text,
                                                       std::size_t line) {
  auto parsed = clips::parse_track_line(text, line);
  if (!parsed) return std::unexpected(parsed.error());
  if (auto* note = std::get_if<song::note::Note>(&*parsed)) {
    layer.notes.push_back(std::move(*note));
    return TrackLineKind::Note;
  }
  if (auto* motif = std::get_if<song::note::MotifInstance>(&*parsed)) {
    layer.motifs.push_back(std::move(*motif));
    return TrackLineKind::Motif;
  }
  // The last alternative is taken without a test. std::get throws if the variant holds anything
  // else, so a new kind of track line needs its own branch above.
  layer.subtracks.push_back(std::move(std::get<song::note::SubtrackInstance>(*parsed)));
  return TrackLineKind::Subtrack;
}

namespace {

// Reads "param <name> <at0> <at1>" after the word param, refusing extra words.
std::expected<void, ParseError> binding(Words& words, std::size_t line, std::string_view directive,
                                        std::string_view label, std::string& name, float& at0,
                                        float& at1) {
  const auto param = words.next();
  if (!param) return std::unexpected(err(line, fmt::format("@{} param needs a parameter name", directive)));
  auto first = parse_next_float(words, line, fmt::format("{} at parameter 0", label));
  if (!first) return std::unexpected(first.error());
  auto second = parse_next_float(words, line, fmt::format("{} at parameter 1", label));
  if (!second) return std::unexpected(second.error());
  if (!words.empty()) return std::unexpected(err(line, fmt::format("extra tokens after @{} param", directive)));
  // The outputs are written only after every word has been accepted, so a failed call leaves them
  // unchanged.
  name = std::string(*param);
  at0 = *first;
  at1 = *second;
  return {};
}

}  // namespace

// Each branch parses into locals first and touches the layer only on success, so a refused
// directive leaves it unchanged. Repeating a directive replaces the earlier value, except for
// effect, which adds another one.
std::expected<void, ParseError> apply_layer_directive(Layer& layer, std::string_view keyword,
                                                      std::string_view rest, std::size_t line) {
  Words words(rest);
  if (keyword == "volume") {
    const auto first = words.next();
    if (!first) return std::unexpected(err(line, "@volume needs a value or 'param <name>'"));
    if (*first == "param") {
      const auto name = words.next();
      if (!name) return std::unexpected(err(line, "@volume param needs a parameter name"));
      // The scale is optional: "volume param heat" binds with scale 1, "volume param heat 0.5"
      // with 0.5. The fixed volume is left as it was.
      song::note::VolumeBinding bound{std::string(*name), 1};
      if (const auto scale = words.next()) {
        auto value = parse_float(*scale, line, "volume scale");
        if (!value) return std::unexpected(value.error());
        bound.scale = *value;
      }
      layer.volume_binding = std::move(bound);
      return {};
    }
    auto value = parse_float(*first, line, "volume");
    if (!value) return std::unexpected(value.error());
    layer.volume = *value;
    // A fixed value drops a binding set by an earlier directive; otherwise both would remain on
    // the layer.
    layer.volume_binding.reset();
    return {};
  }
  if (keyword == "pan") {
    const auto first = words.next();
    if (!first) {
      return std::unexpected(
          err(line, "@pan needs a value from -1 to 1 or 'param <name> <pan-at-0> <pan-at-1>'"));
    }
    if (*first == "param") {
      song::note::PanBinding bound;
      // For "pan param heat -1 1" this fills param with heat, at0 with -1 and at1 with 1. Unlike
      // the volume form, both numbers are required and extra words are refused.
      auto ok = binding(words, line, "pan", "pan", bound.param, bound.at0, bound.at1);
      if (!ok) return ok;
      layer.pan_binding = std::move(bound);
      return {};
    }
    auto value = parse_float(*first, line, "pan");
    if (!value) return std::unexpected(value.error());
    layer.pan = *value;
    layer.pan_binding.reset();
    return {};
  }
  if (keyword == "cutoff") {
    const auto first = words.next();
    if (!first) return std::unexpected(err(line, "@cutoff needs 'param <name> <hz-at-0> <hz-at-1>'"));
    // A plain number is refused, and the message shows the user the lowpass effect line to write
    // instead, with their own word filled in.
    if (*first != "param") {
      return std::unexpected(err(line, fmt::format("@cutoff only takes the binding form 'param <name> "
                                                   "<hz-at-0> <hz-at-1>'; for a fixed cutoff write "
                                                   "'@effect lowpass {}'",
                                                   *first)));
    }
    song::note::CutoffBinding bound;
    auto ok = binding(words, line, "cutoff", "cutoff", bound.param, bound.at0, bound.at1);
    if (!ok) return ok;
    layer.cutoff_binding = std::move(bound);
    return {};
  }
  if (keyword == "mute" || keyword == "solo") {
    auto value = parse_bool(rest, line, keyword);
    if (!value) return std::unexpected(value.error());
    (keyword == "mute" ? layer.mute : layer.solo) = *value;
    return {};
  }
  if (keyword == "loop") {
    const auto length_word = words.next();
    if (!length_word) return std::unexpected(err(line, "loop needs a length"));
    auto length = parse_float(*length_word, line, "loop");
    if (!length) return std::unexpected(length.error());
    // "loop 8 skip 2" gives length 8 and skip 2. A plain "loop 8" stores skip 0, which also clears
    // a skip set by an earlier loop directive.
    float skip = 0;
    if (const auto word = words.next()) {
      if (*word != "skip") return std::unexpected(err(line, fmt::format("unexpected loop token '{}'", *word)));
      const auto skip_word = words.next();
      if (!skip_word) return std::unexpected(err(line, "loop skip needs a value"));
      auto value = parse_float(*skip_word, line, "skip");
      if (!value) return std::unexpected(value.error());
      if (!words.empty()) return std::unexpected(err(line, "extra tokens after loop skip"));
      skip = *value;
    }
    layer.loop_length = *length;
    layer.loop_skip = skip;
    return {};
  }
  if (keyword == "tuning") {
    // The rest of the directive is taken whole, inner spaces included, and is not checked here
    // against known tunings. The scale below is treated the same way.
    layer.tuning = std::string(rest);
    return {};
  }
  if (keyword == "scale") {
    layer.scale = std::string(rest);
    return {};
  }
  if (keyword == "root") {
    auto value = parse_float(rest, line, "root");
    if (!value) return std::unexpected(value.error());
    layer.root = *value;
    return {};
  }
  if (keyword == "effect") {
    auto effect = sounds::parse_effect(rest, line);
    if (!effect) return std::unexpected(effect.error());
    // Effects are kept in the order they are written.
    layer.effects.push_back(std::move(*effect));
    return {};
  }
  return std::unexpected(err(line, fmt::format("unknown layer directive '{}'", keyword)));
}

}  // namespace sonorel::track::format

namespace sonorel::song::note {

namespace {

// Which vector's back() an indented line belongs to. None holds until the first entry, when there
// is nothing to modify.
enum class LastEntry { None, Note, Motif, Subtrack };

// Splits at the first white space, which may be a multi-byte code point: "volume param heat" gives
// "volume" and "param heat". Text without white space is all keyword, with an empty rest.
std::pair<std::string_view, std::string_view> split_keyword(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = base::decode_utf8(text, pos);
    if (decoded && base::is_white_space(decoded->code_point)) {
      return {text.substr(0, pos), base::trim(text.substr(pos))};
    }
    // A byte that does not decode is stepped over singly, so it stays in the keyword and the loop
    // still advances.
    pos += decoded ? decoded->length : 1;
  }
  return {text, {}};
}

folio::ParseError structural(std::size_t line, track::multisong::layer::LayerBodyError::Kind kind) {
  return folio::ParseError::section_at(line,
                                       folio::box(track::multisong::layer::LayerBodyError(kind)));
}

// Stable, so notes with the same start keep their relative order. Sorting needs a strict weak
// ordering, which a plain < on floating-point values breaks once a NaN is present; hence
// total_less.
void sort_notes(std::vector<Note>& notes) {
  std::stable_sort(notes.begin(), notes.end(),
                   [](const Note& a, const Note& b) { return base::total_less(a.start, b.start); });
}

}  // namespace

std::expected<Layer, folio::ParseError> Layer::parse(std::span<const std::string> lines) {
  using track::format::to_folio;
  using Kind = track::multisong::layer::LayerBodyError::Kind;
  Layer layer;
  LastEntry last = LastEntry::None;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Line numbers in errors count from 1 within this body; parse_nested moves them to the
    // enclosing text.
    const std::size_t line = i + 1;
    // Must look at the raw line, since trimming removes the very indentation that separates
    // modifiers from entries. Only a leading space or tab counts.
    const bool indented = !lines[i].empty() && (lines[i][0] == ' ' || lines[i][0] == '\t');
    const std::string_view trimmed = base::trim(lines[i]);
    // Blank lines leave last unchanged, so an entry and its indented lines may be spaced apart.
    if (trimmed.empty()) continue;
    // Tested before indentation, so directives may be indented too. They also leave last alone: a
    // curve line after a directive still belongs to the note before it.
    if (trimmed.front() == '@') {
      for (const std::string_view directive : track::format::split_directives(trimmed)) {
        const auto [keyword, rest] = split_keyword(directive);
        auto ok = track::format::apply_layer_directive(layer, keyword, rest, line);
        if (!ok) return std::unexpected(to_folio(ok.error()));
      }
      continue;
    }
    if (!indented) {
      auto kind = track::format::add_clip_line(layer, trimmed, line);
      if (!kind) return std::unexpected(to_folio(kind.error()));
      last = *kind == track::format::TrackLineKind::Note    ? LastEntry::Note
             : *kind == track::format::TrackLineKind::Motif ? LastEntry::Motif
                                                             : LastEntry::Subtrack;
      continue;
    }
    // Tested before the overrides, so a curve line under a motif or subtrack is reported as a
    // curve without a note and never tried as an override.
    if (track::format::is_note_curve_line(trimmed)) {
      if (last != LastEntry::Note) return std::unexpected(structural(line, Kind::CurveWithoutNote));
      // back() is valid because last is Note only after add_clip_line has pushed one.
      auto ok = track::format::apply_note_curve(layer.notes.back(), trimmed, line);
      if (!ok) return std::unexpected(to_folio(ok.error()));
      continue;
    }
    // A default-constructed std::expected<void, ...> holds success, but both branches that get
    // past the test below assign it.
    std::expected<void, track::format::ParseError> ok;
    if (last == LastEntry::Motif) {
      ok = track::format::clips::apply_motif_override(layer.motifs.back(), trimmed, line);
    } else if (last == LastEntry::Subtrack) {
      ok = track::format::clips::apply_subtrack_override(layer.subtracks.back(), trimmed, line);
    } else {
      return std::unexpected(structural(line, Kind::OverrideWithoutPlacement));
    }
    if (!ok) return std::unexpected(to_folio(ok.error()));
  }
  // Sorting has to wait until all lines are read, because curves attach to notes.back(). With a
  // note at 4 followed by one at 0 and its curve, sorting earlier would put the note at 4 last and
  // give it the curve. Motifs and subtracks keep their written order.
  sort_notes(layer.notes);
  return layer;
}

std::expected<Layer, folio::ParseError> Layer::parse_nested(const folio::Instance& instance) {
  auto layer = parse(instance.lines);
  if (!layer) return std::unexpected(layer.error().shifted(instance.line));
  // The name comes from the instance, as parse never sets one.
  layer->name = instance.name;
  return layer;
}

// Applies one map to the layer's own name and to every name it refers to, whether sound, motif,
// layer, tuning, scale or snap. Optional names that are absent stay absent. A new field that holds
// a name must be added here, or it will keep the old name after a rename.
void Layer::rename_references(const folio::RenameMap& renames) {
  using track::multisong::rename;
  if (renames.empty()) return;
  rename(name, renames);
  if (tuning) rename(*tuning, renames);
  if (scale) rename(*scale, renames);
  for (Note& note : notes) rename(note.sound, renames);
  for (MotifInstance& placement : motifs) {
    rename(placement.motif, renames);
    rename(placement.sound, renames);
    if (placement.tuning) rename(*placement.tuning, renames);
    if (placement.snap) rename(*placement.snap, renames);
  }
  for (SubtrackInstance& placement : subtracks) {
    rename(placement.layer, renames);
    if (placement.sound) rename(*placement.sound, renames);
    if (placement.tuning) rename(*placement.tuning, renames);
    if (placement.snap) rename(*placement.snap, renames);
  }
  for (Effect& effect : effects) {
    // Only the reverb preset refers to something by name here; the other effects are passed over.
    if (auto* preset = std::get_if<ReverbPreset>(&effect)) rename(preset->name, renames);
  }
}

// Appends to out without clearing it, writing directives first, then notes, motifs and subtracks.
// Entries of different kinds that were interleaved in the source text therefore come out grouped.
void Layer::serialize(std::string& out) const {
  namespace ser = track::serialize;
  const std::string directives = ser::layer_directives(*this);
  if (!directives.empty()) out += directives + "\n";
  // Sorts a copy, because this method is const and the notes may have been changed since parsing.
  std::vector<Note> sorted = notes;
  sort_notes(sorted);
  for (const Note& note : sorted) out += ser::format_note(note) + "\n";
  // Writes the modifiers of one placement and must run straight after that placement's own line.
  // The two leading spaces are what makes Layer::parse attach these lines to the entry above
  // instead of reading them as new entries.
  const auto placement_tail = [&](const std::vector<NoteOverride>& overrides,
                                  const std::optional<PlacementTrim>& trim) {
    for (const NoteOverride& change : overrides) out += "  " + ser::format_note_override(change) + "\n";
    if (trim) out += fmt::format("  trim {} {}\n", trim->from, trim->count);
  };
  for (const MotifInstance& placement : motifs) {
    out += ser::format_motif_instance(placement) + "\n";
    placement_tail(placement.overrides, placement.trim);
  }
  for (const SubtrackInstance& placement : subtracks) {
    out += ser::format_subtrack_instance(placement) + "\n";
    placement_tail(placement.overrides, placement.trim);
  }
}

}  // namespace sonorel::song::note
