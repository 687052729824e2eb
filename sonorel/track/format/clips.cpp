/*
 * Parses the lines that place things on a track: notes, motif and subtrack placements, and the
 * curve and override lines that refine them. Text is cut into words that are consumed from left to
 * right, fixed fields first and options after, and the first problem ends the parse with an error
 * carrying the line number. Parsers of new items return a finished value, while the apply
 * functions change an existing note or placement, and do so only after their whole line has been
 * accepted.
 */
#include "sonorel/track/format/clips.hpp"

#include <fmt/format.h>

#include "base/number.hpp"
#include "base/text.hpp"

namespace sonorel::track::format {

namespace {

using song::Curve;
using song::WavePoint;

// Splits at the first white-space character: the word, and the rest trimmed.
// Nothing when the text has no white space.
std::optional<std::pair<std::string_view, std::string_view>> split_keyword(std::string_view text) {
  // "pitch 0 0, 1 12" splits into "pitch" and "0 0, 1 12". White space is judged by code point, so
  // the scan moves by whole characters.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = base::decode_utf8(text, pos);
    if (decoded && base::is_white_space(decoded->code_point)) {
      return std::pair{text.substr(0, pos), base::trim(text.substr(pos))};
    }
    // A byte that does not decode counts as one step, so the loop always moves on.
    pos += decoded ? decoded->length : 1;
  }
  return std::nullopt;
}

}  // namespace

// Reads points separated by commas, each with its own optional curve: "0 0, 1 12" gives (0, 0) and
// (1, 12), both with the ease curve. Success means at least one point, because empty text, like a
// trailing comma, leaves a piece with no words and fails. The order of the x values is not checked
// here.
std::expected<std::vector<WavePoint>, ParseError> parse_wave_points(std::string_view text,
                                                                    std::size_t line) {
  std::vector<WavePoint> points;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma the position is npos, and substr then takes all that is left.
    const std::vector<std::string_view> tokens = base::split_words(text.substr(0, comma));
    if (tokens.size() < 2 || tokens.size() > 3) {
      return std::unexpected(err(line, "envelope point needs '<x> <y> [curve]'"));
    }
    auto x = parse_float(tokens[0], line, "envelope x");
    if (!x) return std::unexpected(x.error());
    auto y = parse_float(tokens[1], line, "envelope y");
    if (!y) return std::unexpected(y.error());
    Curve curve = Curve::ease();
    if (tokens.size() == 3) {
      auto parsed = parse_curve(tokens[2], line);
      if (!parsed) return std::unexpected(parsed.error());
      curve = *parsed;
    }
    points.push_back(WavePoint{*x, *y, curve});
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return points;
}

// Looks at the first word only. A bare "pitch" therefore passes here and is refused by
// apply_note_curve for its lack of points. The two words must match the ones handled there.
bool is_note_curve_line(std::string_view text) {
  Words words(text);
  const auto first = words.next();
  return first && (*first == "pitch" || *first == "volume");
}

// The points are parsed before the keyword is judged, so an unknown keyword with bad points
// reports the points. The note is untouched on each error path.
std::expected<void, ParseError> apply_note_curve(song::note::Note& note, std::string_view text,
                                                 std::size_t line) {
  const auto split = split_keyword(text);
  if (!split) return std::unexpected(err(line, "note curve needs points"));
  auto points = parse_wave_points(split->second, line);
  if (!points) return std::unexpected(points.error());
  if (split->first == "volume") {
    note.volume_curve = std::move(*points);
  } else if (split->first == "pitch") {
    note.set_pitch_curve(*points);
  } else {
    return std::unexpected(err(line, fmt::format("unknown note curve '{}'", split->first)));
  }
  return {};
}

}  // namespace sonorel::track::format

namespace sonorel::track::format::clips {

namespace {

using song::Curve;
using song::note::MotifInstance;
using song::note::Note;
using song::note::NoteOverride;
using song::note::PitchStep;
using song::note::SubtrackInstance;

// Keeps two failures apart: `missing` is the whole message when the line has ended, while `label`
// names the field when a word is there but does not parse.
std::expected<float, ParseError> next_number(Words& words, std::size_t line,
                                             std::string_view missing, std::string_view label) {
  const auto word = words.next();
  if (!word) return std::unexpected(err(line, std::string(missing)));
  return parse_float(*word, line, label);
}

// Joins the fixed fields with the parsed options for both track notes and motif notes; the latter
// pass an empty sound.
Note build_note(std::string sound, float start, float pitch, float duration, NoteOptions options) {
  Note note;
  note.sound = std::move(sound);
  note.start = start;
  note.pitch = pitch;
  // The duration is stored only here, as the length of the pitch tail, and this is set before a
  // glide is applied.
  note.pitch_tail = PitchStep{0, duration, Curve::ease()};
  if (!options.glide.empty()) note.set_pitch_curve(options.glide);
  note.volume_curve = std::move(options.volume_ramp);
  note.volume = options.volume;
  note.clip = options.clip;
  note.arpeggio = std::move(options.arpeggio);
  note.arpeggio_rate = options.arpeggio_rate;
  note.text = std::move(options.text);
  note.text_apostrophe = options.text_apostrophe;
  // The line has a single repeat count, and it governs the pitch and the volume curve alike.
  note.pitch_repeat = options.repeat;
  note.volume_repeat = options.repeat;
  return note;
}

// Placement options shared by motif and subtrack lines; false when the word
// is not one of them.
std::expected<bool, ParseError> placement_option(std::string_view word, Words& words,
                                                 std::size_t line, float& transpose,
                                                 std::optional<std::string>& tuning,
                                                 std::optional<std::string>& snap) {
  // The result has three outcomes: an error for a known option with a bad or missing value, true
  // once the option and its value are consumed, and false with nothing further consumed. A
  // repeated option overwrites the earlier value.
  if (word == "transpose") {
    auto value = next_number(words, line, "transpose needs a value", "transpose");
    if (!value) return std::unexpected(value.error());
    transpose = *value;
  } else if (word == "tuning") {
    const auto name = words.next();
    if (!name) return std::unexpected(err(line, "tuning needs a name"));
    tuning = std::string(*name);
  } else if (word == "snap") {
    const auto name = words.next();
    if (!name) return std::unexpected(err(line, "snap needs a scale name"));
    snap = std::string(*name);
  } else {
    return false;
  }
  return true;
}

// Must list the same words as placement_option. An option missing here would be taken for the
// sound name when it comes right after a subtrack's start.
bool is_option_word(std::string_view word) {
  return word == "transpose" || word == "tuning" || word == "snap";
}

// The leading "motif" is already consumed. "motif riff 8 lead transpose 5" gives motif riff at 8
// with sound lead, transposed by 5; the sound is required.
std::expected<TrackLine, ParseError> parse_motif_line(Words& words, std::size_t line) {
  MotifInstance placement;
  const auto name = words.next();
  if (!name) return std::unexpected(err(line, "motif needs a name"));
  placement.motif = std::string(*name);
  auto start = next_number(words, line, "motif needs start", "start");
  if (!start) return std::unexpected(start.error());
  placement.start = *start;
  const auto sound = words.next();
  if (!sound) return std::unexpected(err(line, "motif needs a sound"));
  placement.sound = std::string(*sound);
  while (const auto word = words.next()) {
    auto taken = placement_option(*word, words, line, placement.transpose, placement.tuning,
                                  placement.snap);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return std::unexpected(err(line, fmt::format("unexpected motif token '{}'", *word)));
  }
  return placement;
}

std::expected<TrackLine, ParseError> parse_subtrack_line(Words& words, std::size_t line) {
  SubtrackInstance placement;
  const auto name = words.next();
  if (!name) return std::unexpected(err(line, "subtrack needs a name"));
  placement.layer = std::string(*name);
  auto start = next_number(words, line, "subtrack needs start", "start");
  if (!start) return std::unexpected(start.error());
  placement.start = *start;
  // The sound is optional, so the next word is only peeked at: in "subtrack drums 4 snap minor"
  // the word snap stays for the option loop and the sound remains unset. A sound that shares its
  // name with an option cannot be given here.
  if (const auto sound = words.peek(); sound && !is_option_word(*sound)) {
    placement.sound = std::string(*sound);
    words.next();
  }
  while (const auto word = words.next()) {
    auto taken = placement_option(*word, words, line, placement.transpose, placement.tuning,
                                  placement.snap);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) {
      return std::unexpected(err(line, fmt::format("unexpected subtrack token '{}'", *word)));
    }
  }
  return placement;
}

}  // namespace

// Takes its first word separately because the caller has already pulled it from the line. "0 4 7
// rate 12" gives the offsets 0, 4 and 7 and a rate of 12. At least one offset must come before
// "rate", which also marks the end of the list.
std::expected<Arpeggio, ParseError> parse_arpeggio(std::optional<std::string_view> first,
                                                   Words& words, std::size_t line) {
  if (!first || *first == "rate") return std::unexpected(err(line, "arpeggio needs an offset"));
  Arpeggio arpeggio;
  std::optional<std::string_view> word = first;
  while (word && *word != "rate") {
    auto offset = parse_float(*word, line, "arpeggio offset");
    if (!offset) return std::unexpected(offset.error());
    arpeggio.offsets.push_back(*offset);
    word = words.next();
  }
  if (!word) return std::unexpected(err(line, "arpeggio needs 'rate <steps per second>'"));
  auto rate = next_number(words, line, "arpeggio rate needs a value", "arpeggio rate");
  if (!rate) return std::unexpected(rate.error());
  // Written as a negated comparison so that NaN would fail along with zero and negative rates.
  if (!(*rate > 0.0f)) return std::unexpected(err(line, "arpeggio needs 'rate <steps per second>'"));
  arpeggio.rate = *rate;
  return arpeggio;
}

// Options may come in any order and run to the end of the line. Giving one twice keeps the later
// value.
std::expected<NoteOptions, ParseError> parse_note_options(Words& words, std::size_t line) {
  NoteOptions options;
  while (const auto token = words.next()) {
    const std::string_view word = *token;
    if (word.starts_with('"')) {
      // The word loses its opening quote, and the word reader goes along because quoted text may
      // run over several words.
      auto text = read_quoted(word.substr(1), words, line);
      if (!text) return std::unexpected(text.error());
      // The apostrophe marker follows the text that is kept (the last one).
      options.text_apostrophe = text->starts_with('\'');
      // Only one apostrophe is the marker; any further ones stay in the text.
      if (options.text_apostrophe) text->erase(0, 1);
      options.text = std::move(*text);
    } else if (word == "clip") {
      auto start = next_number(words, line, "clip needs a start in seconds", "clip");
      if (!start) return std::unexpected(start.error());
      std::optional<float> end;
      // The end is optional, so the next word is consumed only if it is a number. In "clip 1.5
      // volume 0.8" the word volume is left for the loop and the clip has no end.
      if (const auto next = words.peek()) {
        end = base::parse_float(*next);
        if (end) words.next();
      }
      // The end must lie strictly after the start, so "clip 2 2" is refused.
      if (*start < 0.0f || (end && !(*end > *start))) {
        return std::unexpected(err(line, "clip needs a start of at least 0 and an end after it"));
      }
      options.clip = song::note::ClipRange{*start, end};
    } else if (word == "glide") {
      auto offset = next_number(words, line, "glide needs an offset", "glide");
      if (!offset) return std::unexpected(offset.error());
      // The curve word may be left out, in which case ease is used.
      const Curve curve = sounds::curve_token(words).value_or(Curve::ease());
      options.glide = song::ramp_curve(*offset, curve);
    } else if (word == "volume") {
      auto volume = parse_next_float(words, line, "volume");
      if (!volume) return std::unexpected(volume.error());
      options.volume = *volume;
    } else if (word == "vol-ramp") {
      auto target = next_number(words, line, "vol-ramp needs a target factor", "vol-ramp");
      if (!target) return std::unexpected(target.error());
      const Curve curve = sounds::curve_token(words).value_or(Curve::ease());
      options.volume_ramp = song::volume_ramp(*target, curve);
    } else if (word == "arpeggio") {
      // The argument is read before the call starts, so it is empty when the line stops after
      // "arpeggio", and parse_arpeggio reports that.
      auto arpeggio = parse_arpeggio(words.next(), words, line);
      if (!arpeggio) return std::unexpected(arpeggio.error());
      options.arpeggio = std::move(arpeggio->offsets);
      options.arpeggio_rate = arpeggio->rate;
    } else if (word == "repeat") {
      const auto count_word = words.next();
      if (!count_word) return std::unexpected(err(line, "repeat needs a count"));
      const auto count = base::parse_whole<std::uint32_t>(*count_word);
      // Zero is accepted, and so is kMaxRepeat itself.
      if (!count || *count > kMaxRepeat) {
        return std::unexpected(err(line, fmt::format("invalid repeat count '{}'", *count_word)));
      }
      options.repeat = *count;
    } else {
      return std::unexpected(err(line, fmt::format("unexpected note token '{}'", word)));
    }
  }
  return options;
}

// The first word decides the kind of line, and what is neither a keyword nor an audio file name is
// taken as a sound. "kick 2 -5 0.5 volume 0.8" is the sound kick at start 2, pitch -5, duration
// 0.5, with volume 0.8.
std::expected<TrackLine, ParseError> parse_track_line(std::string_view text, std::size_t line) {
  Words words(text);
  const auto first = words.next();
  if (!first) return std::unexpected(err(line, "empty track line"));
  if (*first == "motif") return parse_motif_line(words, line);
  if (*first == "subtrack") return parse_subtrack_line(words, line);
  // Tested before the numbers are read, so that a line with a file name gets this hint and not a
  // complaint about its start.
  if (song::is_audio_filename(*first)) {
    return std::unexpected(err(
        line, fmt::format("audio clips were replaced by sampler sounds: define '<name>: sample "
                          "\"{}\"' under '# Sounds' and place it as a note",
                          *first)));
  }
  auto start = next_number(words, line, "note needs start", "start");
  if (!start) return std::unexpected(start.error());
  auto pitch = next_number(words, line, "note needs pitch", "pitch");
  if (!pitch) return std::unexpected(pitch.error());
  auto duration = next_number(words, line, "note needs duration", "duration");
  if (!duration) return std::unexpected(duration.error());
  auto options = parse_note_options(words, line);
  if (!options) return std::unexpected(options.error());
  return build_note(std::string(*first), *start, *pitch, *duration, std::move(*options));
}

// Has no sound column: the line begins with the start, and the sound stays empty. The motif
// placement line is where a sound is named.
std::expected<Note, ParseError> parse_motif_note(std::string_view text, std::size_t line) {
  Words words(text);
  auto start = next_number(words, line, "motif note needs start", "start");
  if (!start) return std::unexpected(start.error());
  auto pitch = next_number(words, line, "motif note needs pitch", "pitch");
  if (!pitch) return std::unexpected(pitch.error());
  auto duration = next_number(words, line, "motif note needs duration", "duration");
  if (!duration) return std::unexpected(duration.error());
  auto options = parse_note_options(words, line);
  if (!options) return std::unexpected(options.error());
  return build_note("", *start, *pitch, *duration, std::move(*options));
}

// Checks only that the token is a whole number that fits; whether a note with that index exists is
// not tested here.
std::expected<std::uint64_t, ParseError> parse_index(std::string_view token, std::size_t line,
                                                     std::string_view label) {
  const auto value = base::parse_whole<std::uint64_t>(token);
  if (!value) return std::unexpected(err(line, fmt::format("invalid index for {}: '{}'", label, token)));
  return *value;
}

// Handles one line. A "note" line adds an entry to the overrides, whereas a "trim" line replaces
// any earlier trim. Both are written last, so a failing line leaves the placement as it was.
std::expected<void, ParseError> apply_placement_override(
    std::vector<NoteOverride>& overrides, std::optional<song::note::PlacementTrim>& trim,
    std::string_view text, std::size_t line) {
  Words words(text);
  const auto first = words.next();
  if (!first) return std::unexpected(err(line, "empty placement override"));
  if (*first == "trim") {
    const auto from_word = words.next();
    const auto count_word = words.next();
    if (!from_word || !count_word) return std::unexpected(err(line, "trim needs <from> <count>"));
    auto from = parse_index(*from_word, line, "trim from");
    if (!from) return std::unexpected(from.error());
    auto count = parse_index(*count_word, line, "trim count");
    if (!count) return std::unexpected(count.error());
    if (!words.empty()) return std::unexpected(err(line, "trim takes only <from> <count>"));
    trim = song::note::PlacementTrim{*from, *count};
    return {};
  }
  if (*first != "note") {
    return std::unexpected(
        err(line, fmt::format("placement override must be 'note' or 'trim', got '{}'", *first)));
  }
  const auto index_word = words.next();
  if (!index_word) return std::unexpected(err(line, "note override needs an index"));
  auto index = parse_index(*index_word, line, "note index");
  if (!index) return std::unexpected(index.error());
  NoteOverride change;
  change.index = *index;
  // Fields can be combined, as in "note 3 pitch 7 volume 0.5", and a repeated field keeps the
  // later value. With no fields the entry carries just its index.
  while (const auto field = words.next()) {
    // This field has no value, so it must be dealt with before the value is fetched below, or it
    // would swallow the next field's name.
    if (*field == "skip") {
      change.skip = true;
      continue;
    }
    // Points contain spaces and commas, so this field takes the rest of the line and has to come
    // last. The words are joined again with single spaces for parse_wave_points, which also
    // refuses an empty rest.
    if (*field == "pitch-curve") {
      std::string rest;
      while (const auto word = words.next()) {
        if (!rest.empty()) rest += ' ';
        rest += *word;
      }
      auto points = parse_wave_points(rest, line);
      if (!points) return std::unexpected(points.error());
      change.pitch_curve = std::move(*points);
      break;
    }
    const auto value = words.next();
    if (!value) return std::unexpected(err(line, fmt::format("override '{}' needs a value", *field)));
    if (*field == "text") {
      if (!value->starts_with('"')) return std::unexpected(err(line, "override text must be quoted"));
      auto quoted = read_quoted(value->substr(1), words, line);
      if (!quoted) return std::unexpected(quoted.error());
      // Unlike a note's own text, an override loses all its leading apostrophes and records no
      // marker. Text made up only of apostrophes finds no other character and becomes empty.
      const std::size_t apostrophes = quoted->find_first_not_of('\'');
      quoted->erase(0, apostrophes == std::string::npos ? quoted->size() : apostrophes);
      change.text = std::move(*quoted);
      continue;
    }
    // The remaining fields all take numbers, so the value is parsed before the name is checked; an
    // unknown field with a value that is not a number reports the number.
    auto number = parse_float(*value, line, *field);
    if (!number) return std::unexpected(number.error());
    if (*field == "pitch") {
      change.pitch = *number;
    } else if (*field == "start") {
      change.start = *number;
    } else if (*field == "duration") {
      change.duration = *number;
    } else if (*field == "glide") {
      change.glide = *number;
    } else if (*field == "volume") {
      change.volume = *number;
    } else {
      return std::unexpected(err(line, fmt::format("unknown override field '{}'", *field)));
    }
  }
  // Entries are appended in line order without looking for an earlier one with the same index.
  overrides.push_back(std::move(change));
  return {};
}

std::expected<void, ParseError> apply_motif_override(MotifInstance& placement,
                                                     std::string_view text, std::size_t line) {
  return apply_placement_override(placement.overrides, placement.trim, text, line);
}

std::expected<void, ParseError> apply_subtrack_override(SubtrackInstance& placement,
                                                        std::string_view text, std::size_t line) {
  return apply_placement_override(placement.overrides, placement.trim, text, line);
}

}  // namespace sonorel::track::format::clips
