/*
 * Reads and writes the line-based text of songs, reverb presets, subtitle tracks and snapshots.
 * Each block parser skips blank lines and stops at the first bad line, reporting its number
 * counted from 1 within the block. For a song, the '@' word is split off, the rest becomes one
 * directive value, and the parse loop folds that value into the song, so a repeated single-valued
 * directive keeps its last line. Jump clauses are read and written by a pair of functions that
 * must agree on the clause order. The writers append to the caller's string and leave out some
 * values that equal the parser's defaults.
 */
#include "sonorel/track/multisong/song.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number.hpp"
#include "base/text.hpp"
#include "sonorel/track/multisong/layer.hpp"
#include "sonorel/track/serialize.hpp"

namespace sonorel::track::multisong {

namespace {

using format::err;
using format::ParseError;
using format::Words;

// The first word (to the first white space) and the trimmed rest.
std::pair<std::string_view, std::string_view> split_first(std::string_view text) {
  // Steps by whole code points so that white space of several bytes is recognised, and by one byte
  // where decoding fails, so the loop always moves on. '4  la la' gives '4' and 'la la'; without
  // white space the whole text is the first word and the rest is empty. Both results are views
  // into the argument and live no longer than it does.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = base::decode_utf8(text, pos);
    if (decoded && base::is_white_space(decoded->code_point)) {
      return {text.substr(0, pos), base::trim(text.substr(pos))};
    }
    pos += decoded ? decoded->length : 1;
  }
  return {text, {}};
}

// The text after the first white-space character, untrimmed (empty when none).
std::string_view after_first_space(std::string_view text) {
  // Used for error messages, where the user should see what was typed: 'decay  x' gives ' x', with
  // the second blank kept, while split_first would give 'x'.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = base::decode_utf8(text, pos);
    if (decoded && base::is_white_space(decoded->code_point)) return text.substr(pos + decoded->length);
    pos += decoded ? decoded->length : 1;
  }
  return {};
}

// Uses the same number reader as SongPosition::from, so both agree on which words count as beats.
bool reads_as_float(std::string_view text) { return base::parse_float(text).has_value(); }

std::optional<Comparison> comparison_of(std::string_view word) {
  if (word == "<") return Comparison::Less;
  if (word == "<=") return Comparison::LessEqual;
  if (word == ">") return Comparison::Greater;
  if (word == ">=") return Comparison::GreaterEqual;
  if (word == "==") return Comparison::Equal;
  if (word == "!=") return Comparison::NotEqual;
  return std::nullopt;
}

// Reads exactly three words: source, comparison and value. 'plays' and 'random' are taken as
// built-in sources before anything else, so a parameter with either name cannot be tested here.
std::expected<JumpCondition, ParseError> parse_condition(Words& words, std::size_t line) {
  const auto source_word = words.next();
  if (!source_word) return std::unexpected(err(line, "condition needs a source"));
  JumpCondition condition;
  if (*source_word == "plays") {
    condition.source = PlaysSource{};
  } else if (*source_word == "random") {
    condition.source = RandomSource{};
  } else {
    condition.source = ParamSource{std::string(*source_word)};
  }
  const auto op_word = words.next();
  if (!op_word) return std::unexpected(err(line, "condition needs a comparison"));
  const auto op = comparison_of(*op_word);
  if (!op) return std::unexpected(err(line, fmt::format("unknown comparison '{}'", *op_word)));
  condition.op = *op;
  const auto value_word = words.next();
  if (!value_word) return std::unexpected(err(line, "condition needs a value"));
  // The source decides how the value is read: a play count must be a whole number, so 'plays >=
  // 2.5' is refused, while parameters and random accept any float the number reader takes.
  if (std::holds_alternative<PlaysSource>(condition.source)) {
    const auto plays = base::parse_whole<std::uint32_t>(*value_word);
    if (!plays) {
      return std::unexpected(
          err(line, fmt::format("plays condition needs a whole number, got '{}'", *value_word)));
    }
    // All sources share one float field. A float holds every whole number up to 16777216 exactly;
    // larger counts are rounded to the nearest float.
    condition.value = static_cast<float>(*plays);
  } else {
    auto value = format::parse_float(*value_word, line, "condition value");
    if (!value) return std::unexpected(value.error());
    condition.value = *value;
  }
  // The condition has to end the line, which is why the jump loop can stop right after it.
  if (!words.empty()) return std::unexpected(err(line, "extra tokens after condition"));
  return condition;
}

}  // namespace

// Expects the target to be consumed already and reads what follows it. For '2 tempo *1.5 via fill
// sound lead if plays >= 3' the skip is 2, the carry factor 1.5, the transition fill with lead,
// and the condition comes last. Each clause is optional; the label only serves the error messages.
std::expected<Jump, ParseError> parse_jump_clauses(Words& words, std::size_t line,
                                                   std::string_view label, std::string target) {
  Jump jump;
  jump.target = std::move(target);
  // Clauses come in a fixed order; `stage` is the first one still allowed
  // (0 skip, 1 tempo, 2 via, 3 if).
  int stage = 0;
  // Peeks first because the word decides which clause it belongs to; each branch that accepts the
  // word then consumes it.
  while (const auto peeked = words.peek()) {
    const std::string_view word = *peeked;
    if (stage <= 1 && word == "tempo") {
      words.next();
      const auto value = words.next();
      if (!value) return std::unexpected(err(line, fmt::format("{} 'tempo' needs a value", label)));
      std::string_view text = *value;
      // A leading multiplication sign or '*' makes the number a factor; a bare number is a tempo
      // of its own. The sign takes two bytes in UTF-8, so its length comes from the same literal
      // that was matched and not from a fixed 1.
      if (text.starts_with("\u00d7") || text.starts_with('*')) {
        text.remove_prefix(text.starts_with('*') ? 1 : std::string_view("\u00d7").size());
        auto factor = format::parse_float(text, line, "jump tempo carry factor");
        if (!factor) return std::unexpected(factor.error());
        jump.tempo = CarryFactor{*factor};
      } else {
        auto bpm = format::parse_float(text, line, "jump tempo");
        if (!bpm) return std::unexpected(bpm.error());
        jump.tempo = Bpm{*bpm};
      }
      // Moves past the skip and tempo stages, so a second 'tempo' or a late skip ends in the error
      // at the bottom.
      stage = 2;
    } else if (stage <= 2 && word == "via") {
      words.next();
      const auto motif = words.next();
      if (!motif) return std::unexpected(err(line, fmt::format("{} 'via' needs a motif name", label)));
      const auto sound_word = words.next();
      if (!sound_word) return std::unexpected(err(line, fmt::format("{} 'via' needs 'sound <name>'", label)));
      if (*sound_word != "sound") {
        return std::unexpected(err(line, fmt::format("expected 'sound', got '{}'", *sound_word)));
      }
      const auto sound = words.next();
      if (!sound) return std::unexpected(err(line, fmt::format("{} 'via sound' needs a sound name", label)));
      jump.transition = song::JumpTransition{std::string(*motif), std::string(*sound)};
      // Nothing but 'if' may follow, so 'via ... tempo 90' fails with "expected 'if', got
      // 'tempo'".
      stage = 3;
    } else if (word == "if") {
      words.next();
      auto condition = parse_condition(words, line);
      if (!condition) return std::unexpected(condition.error());
      jump.condition = std::move(*condition);
      break;
    } else if (stage == 0) {
      words.next();
      auto skip = format::parse_float(word, line, fmt::format("{} skip", label));
      if (!skip) return std::unexpected(skip.error());
      jump.skip = *skip;
      // Only one skip is allowed: in '1 2' the second number reaches the final error.
      stage = 1;
    } else {
      return std::unexpected(err(line, fmt::format("expected 'if', got '{}'", word)));
    }
  }
  return jump;
}

// Turns one directive into a value without touching a song; the caller decides what it changes.
// The keyword comes without its '@'. 'layer' has no case here because Song::parse handles it
// before calling.
std::expected<SongDirective, ParseError> parse_song_directive(std::string_view keyword,
                                                              std::string_view rest,
                                                              std::size_t line) {
  Words words(rest);
  if (keyword == "tempo") {
    const auto first = words.next();
    if (!first) return std::unexpected(err(line, "@tempo needs a value or 'param <name>'"));
    if (*first == "param") {
      const auto name = words.next();
      if (!name) return std::unexpected(err(line, "@tempo param needs a parameter name"));
      // The scale stays 1 when no number follows the name, and the writer omits it in that case.
      TempoBinding binding{std::string(*name), 1};
      if (const auto scale = words.next()) {
        auto value = format::parse_float(*scale, line, "tempo scale");
        if (!value) return std::unexpected(value.error());
        binding.scale = *value;
      }
      return binding;
    }
    auto bpm = format::parse_float(*first, line, "tempo");
    if (!bpm) return std::unexpected(bpm.error());
    TempoDirective tempo{*bpm, 1};
    // The end tempo is stored as a ratio to the start, so '100 150' gives 1.5. The test keeps the
    // division away from a zero, negative or NaN tempo; the ratio then stays 1 and a second word
    // is not read.
    if (*bpm > 0.0f) {
      if (const auto end_word = words.next()) {
        auto end = format::parse_float(*end_word, line, "end tempo");
        if (!end) return std::unexpected(end.error());
        tempo.end_ratio = *end / *bpm;
      }
    }
    return tempo;
  }
  if (keyword == "length") {
    // The whole rest of the line goes to the number reader, not just its first word; the seed
    // below works the same way.
    auto beats = format::parse_float(rest, line, "length");
    if (!beats) return std::unexpected(beats.error());
    return LengthDirective{*beats};
  }
  if (keyword == "seed") {
    const auto seed = base::parse_whole<std::uint32_t>(rest);
    if (!seed) return std::unexpected(err(line, fmt::format("invalid seed '{}'", rest)));
    return SeedDirective{*seed};
  }
  if (keyword == "signature") {
    const auto first = words.next();
    if (!first) return std::unexpected(err(line, "@signature needs <beats_per_bar> [beat_unit]"));
    auto beats = format::parse_positive(*first, line, "beats_per_bar");
    if (!beats) return std::unexpected(beats.error());
    // The beat unit defaults to 4, so '@signature 3' means 3 beats of unit 4.
    SignatureDirective signature{*beats, 4};
    if (const auto unit_word = words.next()) {
      auto unit = format::parse_positive(*unit_word, line, "beat_unit");
      if (!unit) return std::unexpected(unit.error());
      signature.beat_unit = *unit;
    }
    if (!words.empty()) return std::unexpected(err(line, "@signature takes only <beats_per_bar> [beat_unit]"));
    return signature;
  }
  if (keyword == "param") {
    const auto name = words.next();
    if (!name) return std::unexpected(err(line, "@param needs a name"));
    // A parameter declared without a value starts at 0.
    ParamDirective param{std::string(*name), 0};
    if (const auto value_word = words.next()) {
      auto value = format::parse_float(*value_word, line, "param default");
      if (!value) return std::unexpected(value.error());
      param.value = *value;
    }
    if (!words.empty()) return std::unexpected(err(line, "@param takes only <name> [default]"));
    return param;
  }
  if (keyword == "marker") {
    const auto beat_word = words.next();
    if (!beat_word) return std::unexpected(err(line, "@marker needs a beat"));
    auto beat = format::parse_float(*beat_word, line, "marker beat");
    if (!beat) return std::unexpected(beat.error());
    const auto name = words.next();
    if (!name) return std::unexpected(err(line, "@marker needs a name"));
    // Positions are tried as numbers first, so a marker called '8' could never be found by name:
    // '8' would always mean beat 8.
    if (reads_as_float(*name)) {
      return std::unexpected(err(line, fmt::format("marker name '{}' is a number, which a jump target "
                                                   "could not tell apart from a beat",
                                                   *name)));
    }
    return Marker{std::string(*name), *beat};
  }
  if (keyword == "jump") {
    const auto target = words.next();
    if (!target) return std::unexpected(err(line, "@jump needs a target"));
    auto jump = parse_jump_clauses(words, line, "jump", std::string(*target));
    if (!jump) return std::unexpected(jump.error());
    // Moves the jump out of its result; returning the dereferenced value alone would copy its
    // strings.
    return std::move(*jump);
  }
  if (keyword == "jump-at") {
    const auto position = words.next();
    if (!position) return std::unexpected(err(line, "@jump-at needs a beat or marker name"));
    const auto target = words.next();
    if (!target) return std::unexpected(err(line, "@jump-at needs a target"));
    auto jump = parse_jump_clauses(words, line, "jump-at", std::string(*target));
    if (!jump) return std::unexpected(jump.error());
    // Building the position cannot fail, so a marker name that does not exist in the song is not
    // noticed here; it only shows when beat_in finds no match.
    return JumpAt{SongPosition::from(*position), std::move(*jump)};
  }
  // Recognised as a value of its own so that Song::parse can answer with a specific message and
  // not with 'unknown global directive'.
  if (keyword == "import") return ImportDirective{};
  return std::unexpected(err(line, fmt::format("unknown global directive '{}'", keyword)));
}

// Anything that reads as a number is a beat, and all other text is kept as a marker name: '16'
// becomes beat 16, 'verse' stays a name.
SongPosition SongPosition::from(std::string_view text) {
  if (const auto beat = base::parse_float(text)) return SongPosition{*beat};
  return SongPosition{std::string(text)};
}

// A beat is returned as it is, without looking at the markers. A name gives the beat of the first
// marker that carries it, or nullopt when none does; Song::parse refuses repeated names, so a
// parsed song has at most one match.
std::optional<float> SongPosition::beat_in(const std::vector<Marker>& markers) const {
  if (const float* beat = std::get_if<float>(&value)) return *beat;
  const std::string& name = std::get<std::string>(value);
  for (const Marker& marker : markers) {
    if (marker.name == name) return marker.beat;
  }
  return std::nullopt;
}

// The counterpart of from, used when writing '@jump-at': a beat is printed as a number, a name
// unchanged.
std::string SongPosition::display() const {
  if (const float* beat = std::get_if<float>(&value)) return base::format_shortest(*beat);
  return std::get<std::string>(value);
}

// Starts from a default song and applies the lines in order. The first error discards everything
// read so far, so callers get a complete song or none.
std::expected<Song, folio::ParseError> Song::parse(std::span<const std::string> lines) {
  using format::to_folio;
  Song song;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t line = i + 1;
    const std::string_view trimmed = base::trim(lines[i]);
    if (trimmed.empty()) continue;
    const auto [first, rest] = split_first(trimmed);
    if (!first.starts_with('@')) {
      return std::unexpected(to_folio(err(line, fmt::format("expected an '@' directive, got '{}'", first))));
    }
    const std::string_view keyword = first.substr(1);
    if (keyword == "layer") {
      // Takes the rest of the line as the name, so a layer name may contain blanks. The order of
      // the lines is kept.
      song.layers.emplace_back(rest);
      continue;
    }
    auto directive = parse_song_directive(keyword, rest, line);
    if (!directive) return std::unexpected(to_folio(directive.error()));
    // A plain tempo drops an earlier binding and resets the end ratio when it names no end tempo.
    // The order therefore matters: '@tempo 90' followed by '@tempo param x' keeps 90 as the
    // fallback, while the reverse order leaves no binding.
    if (auto* tempo = std::get_if<TempoDirective>(&*directive)) {
      song.bpm = tempo->bpm;
      song.end_ratio = tempo->end_ratio;
      song.tempo_param.reset();
    } else if (auto* binding = std::get_if<TempoBinding>(&*directive)) {
      song.tempo_param = std::move(*binding);
    } else if (auto* length = std::get_if<LengthDirective>(&*directive)) {
      song.length = length->beats;
    } else if (auto* seed = std::get_if<SeedDirective>(&*directive)) {
      song.seed = seed->seed;
    } else if (auto* signature = std::get_if<SignatureDirective>(&*directive)) {
      song.beats_per_bar = signature->beats_per_bar;
      song.beat_unit = signature->beat_unit;
    } else if (auto* param = std::get_if<ParamDirective>(&*directive)) {
      // A repeated parameter overwrites the earlier value, unlike a repeated marker, which is an
      // error.
      song.params[param->name] = param->value;
    } else if (auto* jump = std::get_if<Jump>(&*directive)) {
      song.jumps.push_back(std::move(*jump));
    } else if (auto* jump_at = std::get_if<JumpAt>(&*directive)) {
      song.jump_ats.push_back(std::move(*jump_at));
    } else if (auto* marker = std::get_if<Marker>(&*directive)) {
      // Marker names must be unique within a song because beat_in stops at the first match and a
      // second marker would be out of reach.
      const bool taken = std::any_of(song.markers.begin(), song.markers.end(),
                                     [&](const Marker& m) { return m.name == marker->name; });
      if (taken) {
        return std::unexpected(to_folio(
            err(line, fmt::format("marker '{}' is defined twice in this song", marker->name))));
      }
      song.markers.push_back(std::move(*marker));
    } else {
      return std::unexpected(
          to_folio(err(line, "'@import' belongs in the document header, not inside a song")));
    }
  }
  // Markers may be written in any order but are kept by beat, and those on the same beat stay in
  // text order. The plain '<' on floats is no valid sort order once a NaN is present, hence the
  // total comparison.
  std::stable_sort(song.markers.begin(), song.markers.end(),
                   [](const Marker& a, const Marker& b) { return base::total_less(a.beat, b.beat); });
  return song;
}

// Covers the names that point at other entries: layers, jump targets, and the motif and sound of a
// transition. Markers, parameters and jump positions belong to the song itself and stay as they
// are, as does the song's own name, which is not stored here.
void Song::rename_references(const folio::RenameMap& renames) {
  if (renames.empty()) return;
  const auto rename_jump = [&](Jump& jump) {
    rename(jump.target, renames);
    if (jump.transition) {
      rename(jump.transition->motif, renames);
      rename(jump.transition->sound, renames);
    }
  };
  for (std::string& layer : layers) rename(layer, renames);
  for (Jump& jump : jumps) rename_jump(jump);
  for (JumpAt& jump_at : jump_ats) rename_jump(jump_at.jump);
}

namespace {

// Ratios and scales this close to 1 are treated as 1 and written in the short form.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

std::string plain(float value) { return base::format_shortest(value); }

// The return after the switch only serves a value outside the enumerators; a new comparison needs
// a case here and in comparison_of to read back.
std::string_view comparison_text(Comparison op) {
  switch (op) {
    case Comparison::Less: return "<";
    case Comparison::LessEqual: return "<=";
    case Comparison::Greater: return ">";
    case Comparison::GreaterEqual: return ">=";
    case Comparison::Equal: return "==";
    case Comparison::NotEqual: return "!=";
  }
  return "<";
}

}  // namespace

// Writes skip, tempo, via and if in the order parse_jump_clauses demands; any other order would be
// refused on reading. Each clause brings its own leading blank, so it can be appended straight
// after the target.
void append_jump_clauses(std::string& out, const Jump& jump) {
  if (jump.skip != 0.0f) out += " " + plain(jump.skip);  // a NaN skip is written too
  if (jump.tempo) {
    if (const auto* carry = std::get_if<CarryFactor>(&*jump.tempo)) {
      out += " tempo \u00d7" + plain(carry->factor);
    } else {
      out += " tempo " + plain(std::get<Bpm>(*jump.tempo).bpm);
    }
  }
  if (jump.transition) {
    out += fmt::format(" via {} sound {}", jump.transition->motif, jump.transition->sound);
  }
  if (jump.condition) {
    const JumpCondition& condition = *jump.condition;
    std::string source;
    std::string value;
    if (const auto* param = std::get_if<ParamSource>(&condition.source)) {
      source = param->name;
      value = plain(condition.value);
    } else if (std::holds_alternative<PlaysSource>(condition.source)) {
      source = "plays";
      // Written without a fraction because the parser accepts only whole play counts: 3.0 becomes
      // '3'.
      value = std::to_string(base::saturating_cast<std::uint32_t>(condition.value));
    } else {
      source = "random";
      value = plain(condition.value);
    }
    out += fmt::format(" if {} {} {}", source, comparison_text(condition.op), value);
  }
}

void Song::serialize(std::string& out) const {
  // The bpm line always comes first: a bound tempo keeps its fallback bpm,
  // which the "@tempo param" line after it does not reset.
  if (std::fabs(end_ratio - 1.0f) > kEpsilon) {
    // Turns the ratio back into an end tempo: 100 with ratio 1.5 is written as '100 150', which
    // the parser divides into 1.5 again.
    out += fmt::format("@tempo {} {}\n", plain(bpm), plain(bpm * end_ratio));
  } else {
    out += fmt::format("@tempo {}\n", plain(bpm));
  }
  if (tempo_param) {
    if (std::fabs(tempo_param->scale - 1.0f) > kEpsilon) {
      out += fmt::format("@tempo param {} {}\n", tempo_param->param, plain(tempo_param->scale));
    } else {
      out += fmt::format("@tempo param {}\n", tempo_param->param);
    }
  }
  // 4 and 4 are what the omission stands for, so this test has to change together with the song's
  // defaults.
  if (beats_per_bar != 4 || beat_unit != 4) {
    out += fmt::format("@signature {} {}\n", beats_per_bar, beat_unit);
  }
  if (seed) out += fmt::format("@seed {}\n", *seed);
  for (const auto& [name, value] : params) out += fmt::format("@param {} {}\n", name, plain(value));
  if (length) out += fmt::format("@length {}\n", plain(*length));
  for (const std::string& layer : layers) out += fmt::format("@layer {}\n", layer);
  for (const Marker& marker : markers) out += fmt::format("@marker {} {}\n", plain(marker.beat), marker.name);
  // The target comes directly after the keyword, since the parser takes the first word as the
  // target and reads clauses only from the second.
  for (const Jump& jump : jumps) {
    out += "@jump " + jump.target;
    append_jump_clauses(out, jump);
    out += '\n';
  }
  for (const JumpAt& jump_at : jump_ats) {
    out += fmt::format("@jump-at {} {}", jump_at.position.display(), jump_at.jump.target);
    append_jump_clauses(out, jump_at.jump);
    out += '\n';
  }
}

// Writes all four keys even when they hold defaults, so the text does not depend on what a missing
// key would mean.
void ReverbPreset::serialize(std::string& out) const {
  out += fmt::format("room_size {}\ndecay {}\nmix {}\npredelay {}\n", plain(room_size), plain(decay),
                     plain(mix), plain(predelay));
}

// Keys may come in any order or be missing, in which case the preset's default stays; for a
// repeated key the last line wins. The value is checked before the key, so a line wrong in both is
// reported for its value.
std::expected<ReverbPreset, folio::ParseError> ReverbPreset::parse(std::span<const std::string> lines) {
  ReverbPreset preset;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view trimmed = base::trim(lines[i]);
    if (trimmed.empty()) continue;
    const auto [key, value_text] = split_first(trimmed);
    const auto value = base::parse_float(value_text);
    if (!value) {
      return std::unexpected(
          format::to_folio(err(i + 1, fmt::format("invalid reverb value '{}'", after_first_space(trimmed)))));
    }
    if (key == "room_size") {
      // Out-of-range numbers are pulled to the nearest limit and not refused: 1.7 becomes 1 and
      // -0.2 becomes 0. Decay and mix follow the same rule.
      preset.room_size = base::clamp(*value, 0.0f, 1.0f);
    } else if (key == "decay") {
      preset.decay = base::clamp(*value, 0.0f, 1.0f);
    } else if (key == "mix") {
      preset.mix = base::clamp(*value, 0.0f, 1.0f);
    } else if (key == "predelay") {
      // Has a lower limit only. A NaN fails the comparison too and becomes 0.
      preset.predelay = *value > 0.0f ? *value : 0.0f;
    } else {
      return std::unexpected(format::to_folio(err(i + 1, fmt::format("unknown reverb key '{}'", key))));
    }
  }
  return preset;
}

}  // namespace sonorel::track::multisong

namespace sonorel::track::multisong::subtitle {

std::expected<song::Subtitle, format::ParseError> parse_subtitle_line(std::string_view text,
                                                                      std::size_t line) {
  // Blanks inside the text survive, but those between beat and text are trimmed away. A line with
  // just a beat gives a subtitle with empty text. The text must come without leading white space,
  // or the beat word would be empty.
  const auto [beat_word, rest] = split_first(text);
  auto beat = format::parse_float(beat_word, line, "subtitle beat");
  if (!beat) return std::unexpected(beat.error());
  return song::Subtitle{*beat, std::string(rest)};
}

std::expected<SubtitleTrack, folio::ParseError> SubtitleTrack::parse(
    std::span<const std::string> lines) {
  SubtitleTrack track;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view trimmed = base::trim(lines[i]);
    if (trimmed.empty()) continue;
    auto subtitle = parse_subtitle_line(trimmed, i + 1);
    if (!subtitle) return std::unexpected(format::to_folio(subtitle.error()));
    track.subtitles.push_back(std::move(*subtitle));
  }
  // Lines may be given in any order; the track is kept by beat, and subtitles on the same beat
  // keep their text order.
  std::stable_sort(track.subtitles.begin(), track.subtitles.end(),
                   [](const song::Subtitle& a, const song::Subtitle& b) {
                     return base::total_less(a.beat, b.beat);
                   });
  return track;
}

void SubtitleTrack::serialize(std::string& out) const {
  for (const song::Subtitle& subtitle : subtitles) {
    out += serialize::trim_float(subtitle.beat);
    // An empty text adds no blank after the beat, and the bare beat reads back as an empty
    // subtitle.
    if (!subtitle.text.empty()) out += " " + subtitle.text;
    out += '\n';
  }
}

}  // namespace sonorel::track::multisong::subtitle

namespace sonorel::track::multisong::snapshot {

// Reads one '<param> <value>' pair per line into a map, so a repeated name keeps its last value.
// Unlike the reverb keys, names are not checked against a fixed list, and values are not limited
// to a range.
std::expected<Snapshot, folio::ParseError> Snapshot::parse(std::span<const std::string> lines) {
  Snapshot snapshot;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view trimmed = base::trim(lines[i]);
    if (trimmed.empty()) continue;
    const auto [name, value_text] = split_first(trimmed);
    // The first word is as long as the whole line only when no white space follows it, which means
    // the value is missing. This gets its own message, ahead of the one for an unreadable number.
    if (name.size() == trimmed.size()) {
      return std::unexpected(format::to_folio(err(i + 1, "snapshot entry needs '<param> <value>'")));
    }
    const auto value = base::parse_float(value_text);
    if (!value) {
      return std::unexpected(
          format::to_folio(err(i + 1, fmt::format("invalid snapshot value '{}'", after_first_space(trimmed)))));
    }
    snapshot.values[std::string(name)] = *value;
  }
  return snapshot;
}

void Snapshot::serialize(std::string& out) const {
  // Entries come out in the map's order, not in the order of the lines that were read.
  for (const auto& [name, value] : values) out += name + " " + base::format_shortest(value) + "\n";
}

}  // namespace sonorel::track::multisong::snapshot
