/*
 * Turns the lines of a sound entry into a Sound and an effect line into an Effect. Sound::parse
 * sends lines starting with '@' to apply_sound_directive and the others to apply_harmonic_line;
 * both fill the same Sound in place, so a later line replaces plain fields but adds to the
 * harmonics, sample zones and voice overrides. Helpers pass one Words cursor along by reference
 * and take words from left to right, which makes the order of reads part of the grammar. The first
 * error ends the parse. parse_effect works apart from this path and touches no Sound.
 */
#include "sonorel/track/format/sounds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number.hpp"
#include "base/text.hpp"
#include "sonorel/track/format/clips.hpp"
#include "sonorel/track/serialize.hpp"

namespace sonorel::track::format::sounds {

namespace {

using song::sound::EnvelopeStage;
using song::sound::Harmonic;
using song::sound::Lfo;
using song::sound::Sound;

// Serves the LFO shapes. Harmonic lines map the same two names on their own in
// apply_harmonic_line, so the two places need to stay in step. Other names pass through unchanged.
std::string_view shape_alias(std::string_view shape) {
  if (shape == "square") return "soft_square";
  if (shape == "tri") return "triangle";
  return shape;
}

std::expected<void, ParseError> apply_envelope(EnvelopeStage& stage, std::string_view name,
                                               Words& words, std::size_t line) {
  const auto seconds = words.next();
  if (!seconds) return std::unexpected(err(line, fmt::format("{} needs a duration", name)));
  // A missing second word arrives as nullopt, for which parse_envelope keeps the ease curve. The
  // stage is assigned after parsing succeeds, so an error leaves it as it was.
  auto parsed = parse_envelope(*seconds, words.next(), line);
  if (!parsed) return std::unexpected(parsed.error());
  stage = *parsed;
  return {};
}

std::expected<void, ParseError> apply_lfo(Lfo& lfo, std::string_view name, Words& words,
                                          std::size_t line) {
  const auto first = words.next();
  if (!first) return std::unexpected(err(line, fmt::format("{} needs <rate> <depth>", name)));
  auto parsed = parse_lfo(*first, words, line, name);
  if (!parsed) return std::unexpected(parsed.error());
  // The whole Lfo is replaced. "@vibrato 5 0.3" after "@vibrato 5 0.3 square" therefore returns to
  // the default shape instead of keeping the earlier one.
  lfo = std::move(*parsed);
  return {};
}

std::expected<std::pair<float, float>, ParseError> parse_range(std::string_view word,
                                                               std::size_t line) {
  // The cut is at the first pair of dots, so single decimal points do no harm: "0.2..0.8" has its
  // cut at 3, giving "0.2" and "0.8".
  const std::size_t cut = word.find("..");
  if (cut == std::string_view::npos) {
    return std::unexpected(err(line, "sample range must be '<low>..<high>'"));
  }
  auto low = parse_float(word.substr(0, cut), line, "sample range low");
  if (!low) return std::unexpected(low.error());
  auto high = parse_float(word.substr(cut + 2), line, "sample range high");
  if (!high) return std::unexpected(high.error());
  return std::pair{*low, *high};
}

std::expected<void, ParseError> apply_sample(Sound& sound, Words& words, std::size_t line) {
  const auto first = words.next();
  if (!first) {
    return std::unexpected(err(line,
                               "sample needs a quoted file or a # Samples name: sample \"kick.wav\" "
                               "or sample kick"));
  }
  // The zone is built locally and added as the last step, so a line that fails partway adds
  // nothing to the sound.
  song::sample::SampleZone zone;
  // The opening quote tells a file path from a name. It is stripped before read_quoted, which also
  // receives the cursor because a path with spaces runs over several words.
  if (first->starts_with('"')) {
    auto path = read_quoted(first->substr(1), words, line);
    if (!path) return std::unexpected(path.error());
    zone.source = song::sample::FileSource{std::move(*path)};
  } else {
    zone.source = song::sample::NamedSource{std::string(*first)};
  }
  while (const auto word = words.next()) {
    std::optional<std::string_view> range;
    // Tested ahead of the general case so that this word gets directions to the '@loop' form
    // instead of the plain unexpected-token message.
    if (*word == "loop") {
      return std::unexpected(err(line,
                                 "'loop' moved off the @sample line: give the recording a '# "
                                 "Samples' block with '@loop <start>..<end>' and reference it by name"));
    }
    // The range may stand apart from its sign or be joined to it: "@ 0..0.5" and "@0..0.5" mean
    // the same. The lone "@" must be tested first, since the prefix test below would also match it
    // and yield an empty range.
    if (*word == "@") {
      range = words.next();
      if (!range) return std::unexpected(err(line, "sample range needs '<low>..<high>' after '@'"));
    } else if (word->starts_with('@')) {
      range = word->substr(1);
    } else {
      return std::unexpected(err(line, fmt::format("unexpected sample token '{}'", *word)));
    }
    auto bounds = parse_range(*range, line);
    if (!bounds) return std::unexpected(bounds.error());
    zone.low = bounds->first;
    zone.high = bounds->second;
  }
  // Zones add up, so several "@sample" lines give one sound several recordings, in the order
  // written.
  sound.sample_zones.push_back(std::move(zone));
  return {};
}

// Writes into the sound while reading, so an error can leave earlier words of the line applied.
// Sound::parse copes with this by dropping the whole sound on error.
std::expected<void, ParseError> apply_voice(Sound& sound, Words& words, std::size_t line) {
  const auto preset = words.next();
  if (!preset) return std::unexpected(err(line, "voice needs a preset name"));
  sound.voice_preset = std::string(*preset);
  while (const auto word = words.next()) {
    // At most one of the four names can match. An empty param then means the word is either
    // "ensemble" or unknown.
    std::optional<song::sound::VoiceParam> param;
    if (*word == "formant-shift") param = song::sound::VoiceParam::FormantShift;
    if (*word == "tilt") param = song::sound::VoiceParam::Tilt;
    if (*word == "breathiness") param = song::sound::VoiceParam::Breathiness;
    if (*word == "vibrato") param = song::sound::VoiceParam::Vibrato;
    if (param) {
      auto value = parse_next_float(words, line, *word);
      if (!value) return std::unexpected(value.error());
      sound.voice_overrides.push_back(song::sound::VoiceOverride{*value, *param});
    } else if (*word == "ensemble") {
      const auto count_word = words.next();
      if (!count_word) return std::unexpected(err(line, "voice 'ensemble' needs a singer count"));
      const auto count = base::parse_whole<std::uint64_t>(*count_word);
      if (!count) {
        return std::unexpected(err(line, fmt::format("invalid ensemble count '{}'", *count_word)));
      }
      sound.ensemble = *count;
    } else {
      return std::unexpected(err(line, fmt::format("unknown voice parameter '{}'", *word)));
    }
  }
  return {};
}

// Lets one branch of apply_sound_directive serve seven directives that each store a single float.
// The pointer refers into the given sound; nullptr means the name is not such a field and the
// search goes on. Spelling is matched exactly, including the hyphen in "vol-jitter" and the
// underscore in "duty_sweep".
float* plain_field(Sound& sound, std::string_view name) {
  if (name == "sustain") return &sound.sustain;
  if (name == "volume") return &sound.volume;
  if (name == "noise") return &sound.noise;
  if (name == "detune") return &sound.detune;
  if (name == "distortion") return &sound.distortion;
  if (name == "vol-jitter") return &sound.vol_jitter;
  if (name == "duty_sweep") return &sound.duty_sweep;
  return nullptr;
}

}  // namespace

std::expected<float, ParseError> take_float(Words& words, std::string_view label,
                                            std::string_view effect, std::size_t line) {
  // The two failures read differently: a missing word names both the effect and the label, while a
  // malformed one is reported by parse_float under the label.
  const auto word = words.next();
  if (!word) return std::unexpected(err(line, fmt::format("effect '{}' missing {}", effect, label)));
  return parse_float(*word, line, label);
}

// The caller takes the first word itself, so it can report an empty directive. "5 0.3 square"
// gives rate 5, depth 0.3 and shape "soft_square"; without a third word the shape stays at the Lfo
// default.
std::expected<Lfo, ParseError> parse_lfo(std::string_view first, Words& words, std::size_t line,
                                         std::string_view directive) {
  auto rate = parse_float(first, line, directive);
  if (!rate) return std::unexpected(rate.error());
  const auto depth_word = words.next();
  if (!depth_word) return std::unexpected(err(line, fmt::format("{} needs <rate> <depth>", directive)));
  auto depth = parse_float(*depth_word, line, directive);
  if (!depth) return std::unexpected(depth.error());
  Lfo lfo;
  lfo.rate = *rate;
  lfo.depth = *depth;
  if (const auto shape = words.next()) lfo.shape = std::string(shape_alias(*shape));
  return lfo;
}

std::expected<EnvelopeStage, ParseError> parse_envelope(std::string_view seconds,
                                                        std::optional<std::string_view> curve,
                                                        std::size_t line) {
  auto value = parse_float(seconds, line, "duration");
  if (!value) return std::unexpected(value.error());
  // Ease stands until a curve word replaces it, so "0.01" is an ease stage of 0.01 and "0.01
  // linear" overrides the curve.
  EnvelopeStage stage{*value, song::Curve::ease()};
  if (curve) {
    auto parsed = parse_curve(*curve, line);
    if (!parsed) return std::unexpected(parsed.error());
    stage.curve = *parsed;
  }
  return stage;
}

// Reads one harmonic and appends it once the line has been accepted. For "sine@2 0.25" the '@' is
// at 4, so the stem is "sine", the multiplier 2 and the weight 0.25.
std::expected<void, ParseError> apply_harmonic_line(Sound& sound, std::string_view text,
                                                    std::size_t line) {
  Words words(text);
  const auto first = words.next();
  if (!first) return {};
  const std::size_t at = first->find('@');
  // Without an '@', at is npos and substr returns the whole word.
  const std::string_view stem = first->substr(0, at);
  float multiplier = 1;
  // Kept as a lambda so that each form decides when a bad multiplier is reported: the "wave" form
  // checks it first, the short form after the weight. With no '@' the multiplier stays 1.
  const auto read_multiplier = [&]() -> std::expected<void, ParseError> {
    if (at == std::string_view::npos) return {};
    auto parsed = parse_float(first->substr(at + 1), line, "multiplier");
    if (!parsed) return std::unexpected(parsed.error());
    multiplier = *parsed;
    return {};
  };
  // Here the wave name is a word of its own and is stored as written, without the shorthands and
  // aliases applied below. "wave sub 0.5" thus refers to a wave called "sub", not to a triangle.
  if (*first == "wave" || first->starts_with("wave@")) {
    if (auto ok = read_multiplier(); !ok) return ok;
    const auto name = words.next();
    if (!name) return std::unexpected(err(line, "wave needs <name> <weight>"));
    auto weight = parse_next_float(words, line, "wave weight");
    if (!weight) return std::unexpected(weight.error());
    sound.harmonics.push_back(Harmonic{std::string(*name), multiplier, *weight, 0});
    return {};
  }
  const auto weight_word = words.next();
  if (!weight_word) return std::unexpected(err(line, fmt::format("missing weight for '{}'", *first)));
  auto weight = parse_float(*weight_word, line, *first);
  if (!weight) return std::unexpected(weight.error());
  if (auto ok = read_multiplier(); !ok) return ok;
  std::string wave(stem);
  // Shorthands apply only when no multiplier is given: "sub 0.4" becomes a triangle at 0.5 and
  // "fifth 0.3" a sine at 1.5. With an '@' the stem is kept as the wave name and the written
  // multiplier is used.
  if (at == std::string_view::npos) {
    if (wave == "sub") {
      wave = "triangle";
      multiplier = 0.5f;
    } else if (wave == "fifth") {
      wave = "sine";
      multiplier = 1.5f;
    } else if (wave == "octave") {
      wave = "sine";
      multiplier = 2;
    }
  }
  // The aliases come after the shorthands and hold with or without a multiplier, so "square@2 0.5"
  // is stored as "soft_square" at 2.
  if (wave == "tri") wave = "triangle";
  if (wave == "square") wave = "soft_square";
  float duty = 0;
  if (const auto extra = words.next()) {
    if (*extra != "duty") {
      return std::unexpected(
          err(line, fmt::format("unexpected harmonic token '{}' (only 'duty <width>')", *extra)));
    }
    auto width = parse_next_float(words, line, "duty");
    if (!width) return std::unexpected(width.error());
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(*width >= 0.0f && *width <= 1.0f)) return std::unexpected(err(line, "duty must be within 0..1"));
    duty = *width;
  }
  sound.harmonics.push_back(Harmonic{std::move(wave), multiplier, *weight, duty});
  return {};
}

// Picks the reader by exact name; a name that matches no branch falls through to the error at the
// end. The arguments get a fresh cursor, which is handed on to the helper for that directive.
std::expected<void, ParseError> apply_sound_directive(Sound& sound, std::string_view name,
                                                      std::string_view arguments,
                                                      std::size_t line) {
  Words words(arguments);
  if (name == "attack") return apply_envelope(sound.attack, name, words, line);
  if (name == "decay") return apply_envelope(sound.decay, name, words, line);
  if (name == "release") return apply_envelope(sound.release, name, words, line);
  if (float* field = plain_field(sound, name)) {
    auto value = parse_next_float(words, line, name);
    if (!value) return std::unexpected(value.error());
    *field = *value;
    return {};
  }
  if (name == "steps") {
    const auto word = words.next();
    if (!word) return std::unexpected(err(line, "steps needs a value"));
    const auto count = base::parse_whole<std::uint32_t>(*word);
    if (!count) return std::unexpected(err(line, fmt::format("invalid steps count '{}'", *word)));
    sound.steps = *count;
    return {};
  }
  if (name == "slide") {
    auto amount = parse_next_float(words, line, "slide amount");
    if (!amount) return std::unexpected(amount.error());
    auto time = parse_next_float(words, line, "slide time");
    if (!time) return std::unexpected(time.error());
    // Both numbers are parsed before either is stored, so a bad slide time does not leave a new
    // amount behind.
    sound.slide_amount = *amount;
    sound.slide_time = *time;
    return {};
  }
  if (name == "vibrato") return apply_lfo(sound.vibrato, name, words, line);
  if (name == "tremolo") return apply_lfo(sound.tremolo, name, words, line);
  // Takes up to four words by position: "800 0.5 0.2 linear" sets cutoff 800, env 0.5 and a linear
  // stage of 0.2. A time can therefore not be given without an env before it.
  if (name == "filter") {
    auto cutoff = parse_next_float(words, line, "filter cutoff");
    if (!cutoff) return std::unexpected(cutoff.error());
    std::optional<float> env;
    if (const auto word = words.next()) {
      auto parsed = parse_float(*word, line, "filter env");
      if (!parsed) return std::unexpected(parsed.error());
      env = *parsed;
    }
    std::optional<EnvelopeStage> time;
    if (const auto word = words.next()) {
      auto parsed = parse_envelope(*word, words.next(), line);
      if (!parsed) return std::unexpected(parsed.error());
      time = *parsed;
    }
    // Storing waits until every word has parsed. Omitted values are not reset, so a second
    // "@filter" with just a cutoff keeps the env and time set earlier.
    sound.filter_cutoff = *cutoff;
    if (env) sound.filter_env = *env;
    if (time) sound.filter_time = *time;
    return {};
  }
  if (name == "arpeggio") {
    const auto first = words.next();
    if (!first) return std::unexpected(err(line, "arpeggio needs offsets"));
    // The first word has already been taken to detect an empty directive, so it is passed along
    // with the cursor. Offsets and rate are both replaced, not added to.
    auto arpeggio = clips::parse_arpeggio(first, words, line);
    if (!arpeggio) return std::unexpected(arpeggio.error());
    sound.arpeggio = std::move(arpeggio->offsets);
    sound.arpeggio_rate = arpeggio->rate;
    return {};
  }
  if (name == "sample") return apply_sample(sound, words, line);
  if (name == "voice") return apply_voice(sound, words, line);
  return std::unexpected(err(line, fmt::format("unknown sound directive '{}'", name)));
}

std::expected<song::note::Effect, ParseError> parse_effect(std::string_view text,
                                                           std::size_t line) {
  using namespace song::note;
  Words words(text);
  const auto type = words.next();
  if (!type) return std::unexpected(err(line, "effect needs a type"));
  const auto take = [&](std::string_view label, std::string_view effect) {
    return take_float(words, label, effect, line);
  };
  // Optional trailing values keep their default when the text ends.
  const auto optional = [&](std::string_view label, float fallback) -> std::expected<float, ParseError> {
    // The fallback covers an absent word only. A word that is present but not a number is still an
    // error.
    const auto word = words.next();
    if (!word) return fallback;
    return parse_float(*word, line, label);
  };
// These are macros because a failure has to return from parse_effect itself, which a lambda cannot
// do. Each expands to a declaration followed by an if, so it needs a braced block around it, and
// var is the std::expected, read through *var.
#define MURK_TAKE(var, label, effect)        \
  auto var = take(label, effect);            \
  if (!var) return std::unexpected(var.error())
#define MURK_OPTIONAL(var, label, fallback)  \
  auto var = optional(label, fallback);      \
  if (!var) return std::unexpected(var.error())

  if (*type == "lowpass" || *type == "highpass") {
    const bool low = *type == "lowpass";
    // Looks ahead without taking the word, so in the plain form the cutoff is still next in line.
    // For "param" the word is then consumed explicitly.
    if (words.peek() == std::optional<std::string_view>("param")) {
      words.next();
      // Missing-value messages use this longer name, for example "effect 'lowpass param' missing
      // max cutoff". The maximum is read before the minimum.
      const std::string effect = std::string(*type) + " param";
      const auto param = words.next();
      if (!param) return std::unexpected(err(line, fmt::format("effect '{}' needs a parameter name", effect)));
      MURK_TAKE(at0, "max cutoff", effect);
      MURK_TAKE(at1, "min cutoff", effect);
      if (low) return LowpassParam{*at0, *at1, std::string(*param)};
      return HighpassParam{*at0, *at1, std::string(*param)};
    }
    MURK_TAKE(cutoff, "cutoff", *type);
    if (low) return Lowpass{*cutoff};
    return Highpass{*cutoff};
  }
  // Both types share the same three reads and differ in the label of the first value and in the
  // result. For delay_sync a negative beat count is raised to 0.
  if (*type == "echo" || *type == "delay_sync") {
    const bool sync = *type == "delay_sync";
    MURK_TAKE(first, sync ? "beats" : "delay", *type);
    MURK_TAKE(feedback, "feedback", *type);
    MURK_TAKE(mix, "mix", *type);
    if (sync) return DelaySync{std::fmax(*first, 0.0f), *feedback, *mix};
    return Echo{*first, *feedback, *mix};
  }
  if (*type == "tremolo") {
    MURK_TAKE(rate, "rate", *type);
    MURK_TAKE(depth, "depth", *type);
    return Tremolo{*rate, *depth};
  }
  if (*type == "bitcrusher") {
    MURK_TAKE(bits, "bits", *type);
    // The limits are applied before narrowing to 8 bits: 0 becomes 1 and 24 becomes 16. NaN
    // becomes 1, because fmax returns its other argument.
    const float clamped = std::fmin(std::fmax(*bits, 1.0f), 16.0f);
    return Bitcrusher{base::saturating_cast<std::uint8_t>(clamped)};
  }
  if (*type == "compressor") {
    MURK_TAKE(threshold, "threshold", *type);
    MURK_TAKE(ratio, "ratio", *type);
    MURK_OPTIONAL(attack, "compressor attack", 0.005f);
    MURK_OPTIONAL(release, "compressor release", 0.1f);
    // Out-of-range values are pulled in, not refused. "compressor 1.5 0.5" gives threshold 1 and
    // ratio 1, with attack 0.005 and release 0.1 from the defaults.
    return Compressor{base::clamp(*threshold, 0.0f, 1.0f), std::fmax(*ratio, 1.0f),
                      std::fmax(*attack, 0.0f), std::fmax(*release, 0.0f)};
  }
  if (*type == "eq") {
    MURK_TAKE(low_db, "low_db", *type);
    MURK_TAKE(high_db, "high_db", *type);
    MURK_OPTIONAL(low_freq, "eq low_freq", 300.0f);
    MURK_OPTIONAL(high_freq, "eq high_freq", 3000.0f);
    // Both frequencies are kept at 1 or above, while the gains pass through as given. "eq 3 -2"
    // uses 300 and 3000.
    return Eq{*low_db, *high_db, std::fmax(*low_freq, 1.0f), std::fmax(*high_freq, 1.0f)};
  }
  if (*type == "reverb") {
    const auto first = words.next();
    if (!first) return std::unexpected(err(line, "effect 'reverb' missing room_size"));
    // The first word decides the form, so a failed number is no error here: "reverb hall" becomes
    // a preset named "hall". A number leads to the explicit form, where decay and mix are
    // required.
    const auto room = base::parse_float(*first);
    if (!room) return ReverbPreset{std::string(*first)};
    MURK_TAKE(decay, "decay", *type);
    MURK_TAKE(mix, "mix", *type);
    MURK_OPTIONAL(predelay, "reverb predelay", 0.01f);
    return Reverb{base::clamp(*room, 0.0f, 1.0f), base::clamp(*decay, 0.0f, 1.0f),
                  base::clamp(*mix, 0.0f, 1.0f), std::fmax(*predelay, 0.0f)};
  }
#undef MURK_TAKE
#undef MURK_OPTIONAL
  // Every branch above returns, so this is reached only for a type that matched none of them.
  return std::unexpected(err(line, fmt::format("unknown effect '{}'", *type)));
}

}  // namespace sonorel::track::format::sounds

namespace sonorel::song::sound {

std::expected<Sound, folio::ParseError> Sound::parse(std::span<const std::string> lines) {
  Sound sound;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines count from 1 within the given span. Blank lines are skipped after the number is taken,
    // so they still count.
    const std::size_t line = i + 1;
    const std::string_view trimmed = base::trim(lines[i]);
    if (trimmed.empty()) continue;
    std::expected<void, track::format::ParseError> ok;
    if (trimmed.front() == '@') {
      const std::string_view rest = trimmed.substr(1);
      std::string_view name = rest;
      std::string_view arguments;
      // Splits at the first white space of any kind known to is_white_space, decoding whole code
      // points so that a multi-byte space also separates. "attack 0.01 linear" gives the name
      // "attack" and the arguments "0.01 linear"; with no space the whole rest is the name and the
      // arguments stay empty.
      for (std::size_t pos = 0; pos < rest.size();) {
        const auto decoded = base::decode_utf8(rest, pos);
        if (decoded && base::is_white_space(decoded->code_point)) {
          name = rest.substr(0, pos);
          arguments = base::trim(rest.substr(pos));
          break;
        }
        // An undecodable byte advances by one, so the scan moves on and stays part of the name.
        pos += decoded ? decoded->length : 1;
      }
      ok = track::format::sounds::apply_sound_directive(sound, name, arguments, line);
    } else {
      ok = track::format::sounds::apply_harmonic_line(sound, trimmed, line);
    }
    // Returning here drops the partly filled sound, so callers get either a complete one or an
    // error.
    if (!ok) return std::unexpected(track::format::to_folio(ok.error()));
  }
  return sound;
}

void Sound::serialize(std::string& out) const { out += track::serialize::format_sound(*this); }

// Covers the two places where a sound holds a name: the wave of a harmonic and a named sample
// source. Each name is looked up once, so a swap of "a" and "b" works and renames do not chain.
void Sound::rename_references(const folio::RenameMap& renames) {
  if (renames.empty()) return;
  for (Harmonic& harmonic : harmonics) {
    if (const auto it = renames.find(harmonic.wave); it != renames.end()) harmonic.wave = it->second;
  }
  for (sample::SampleZone& zone : sample_zones) {
    // get_if yields null for a file source, so paths are left alone even when one equals a renamed
    // entry.
    if (auto* named = std::get_if<sample::NamedSource>(&zone.source)) {
      if (const auto it = renames.find(named->name); it != renames.end()) named->name = it->second;
    }
  }
}

}  // namespace sonorel::song::sound
