/*
 * Builds the text form of notes, effects, layer directives, placements, sounds and samples. Float
 * values go through trim_float, and curve words come from curve_word, so a change in either shows
 * up across the whole written format. The functions share no mutable state: each builds a fresh
 * string from its argument and returns it. Optional parts are left out at their neutral value, and
 * the rest follow in a fixed order. format_sound and format_sample end each of their lines with a
 * line feed, while the other functions leave the final one to the caller.
 */
#include "sonorel/track/serialize.hpp"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "base/number.hpp"

namespace sonorel::track::serialize {

// Splits on whether the value is whole: 3.0 becomes "3" through the integer path, while 0.25 goes
// to format_shortest. The integer path is also what turns -0 into "0", since the cast drops the
// sign.
std::string trim_float(float value) {
  // 2^63 and beyond do not fit an i64: their plain digits are still whole.
  constexpr float kI64Edge = 9223372036854775808.0f;
  // For NaN and the infinities the subtraction gives NaN, so the test fails and they never reach
  // the cast. The strict bound matters because casting a float of 2^63 or more to int64_t is
  // undefined behaviour.
  if (value - std::trunc(value) == 0.0f && std::fabs(value) < kI64Edge) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  return base::format_shortest(value);
}

// Each non-empty word carries its own leading space, so callers append the result straight after a
// number. The test for both flags has to come first, or a full ease would be written as "
// ease-in".
std::string curve_word(song::Curve curve) {
  if (curve.ease_in && curve.ease_out) return "";
  if (curve.ease_in) return " ease-in";
  if (curve.ease_out) return " ease-out";
  return " linear";
}

// Writes a curve word for each point, the last included. The points (0, 0) with full ease and
// (0.5, 2) with no ease give "0 0, 0.5 2 linear"; an empty list gives an empty string.
std::string format_curve_points(const std::vector<song::WavePoint>& points) {
  std::string out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out += ", ";
    out += trim_float(points[i].x) + " " + trim_float(points[i].y) + curve_word(points[i].curve);
  }
  return out;
}

namespace {

// The gap between 1 and the next float above it. It is used as an absolute tolerance around 1, so
// it is not suited to comparing values of other sizes.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

// Two points from (0, from) to x within epsilon of 1.
bool has_ramp_shape(const std::vector<song::WavePoint>& points, float from) {
  // The start point is compared exactly and only the end position has a tolerance. A curve that
  // starts at 0.001 is therefore not a ramp and gets written out in full.
  return points.size() == 2 && points[0].x == 0.0f && points[0].y == from &&
         std::fabs(points[1].x - 1.0f) < kEpsilon;
}

// Writes the head, the three numbers and the options on one line, then the curve lines. The curve
// lines must stay last, because each starts with a line feed and anything appended after them
// would land on the wrong line. Head "sine", start 0, pitch 4, duration 1.5 and volume 0.5 give
// "sine 0 4 1.5 volume 0.5".
std::string note_text(const song::note::Note& note, std::string head) {
  std::string out = std::move(head);
  out += " " + trim_float(note.start) + " " + trim_float(note.pitch) + " " +
         trim_float(note.duration());
  // The apostrophe flag alone is enough to write the quotes, so an empty text with the flag set
  // still appears as "'" and differs from a note with no text.
  if (!note.text.empty() || note.text_apostrophe) {
    out += " \"";
    if (note.text_apostrophe) out += '\'';
    out += note.text + "\"";
  }
  const std::vector<song::WavePoint> pitch = note.pitch_curve();
  // A ramp that ends at 0 is no glide, and the later curve line skips ramp shapes as well, so a
  // flat two-point curve writes nothing.
  const bool glide = has_ramp_shape(pitch, 0.0f) && pitch[1].y != 0.0f;
  if (glide) out += " glide " + trim_float(pitch[1].y) + curve_word(pitch[0].curve);
  if (std::fabs(note.volume - 1.0f) > kEpsilon) out += " volume " + trim_float(note.volume);
  // Same idea as the glide, but volume curves rest at 1 instead of 0, so the ramp has to start at
  // exactly 1 and end elsewhere.
  const bool ramp = has_ramp_shape(note.volume_curve, 1.0f) && note.volume_curve[1].y != 1.0f;
  if (ramp) {
    out += " vol-ramp " + trim_float(note.volume_curve[1].y) + curve_word(note.volume_curve[0].curve);
  }
  if (note.clip) {
    out += " clip " + trim_float(note.clip->start);
    if (note.clip->end) out += " " + trim_float(*note.clip->end);
  }
  if (!note.arpeggio.empty()) {
    out += " arpeggio";
    for (const float offset : note.arpeggio) {
      out += ' ';
      out += trim_float(offset);
    }
    out += " rate " + trim_float(note.arpeggio_rate);
  }
  // One number stands for both repeat counts and the larger wins: 2 and 4 give "repeat 4". Counts
  // of 0 and 1 are left out.
  const std::uint32_t repeat = std::max(note.pitch_repeat, note.volume_repeat);
  if (repeat > 1) out += " repeat " + std::to_string(repeat);
  // Takes the curves that the glide option above cannot express. The two tests use the same shape
  // check, so one curve is never written in both forms.
  if (!pitch.empty() && !has_ramp_shape(pitch, 0.0f)) out += "\n  pitch " + format_curve_points(pitch);
  if (!note.volume_curve.empty() && !has_ramp_shape(note.volume_curve, 1.0f)) {
    out += "\n  volume " + format_curve_points(note.volume_curve);
  }
  return out;
}

}  // namespace

std::string format_note(const song::note::Note& note) { return note_text(note, note.sound); }

std::string format_motif_note(const song::note::Note& note) {
  std::string out = note_text(note, "");
  // With an empty head the text starts with the separating space, which is cut here. That space is
  // added unconditionally, so there is always a character to remove.
  return out.substr(1);
}

std::string format_effect(const song::note::Effect& effect) {
  using namespace song::note;
  const auto f = [](float v) { return trim_float(v); };
  // Picks the branch at compile time from the alternative held. A new alternative of Effect needs
  // its own branch here, because without one the lambda would reach its end with no value to
  // return. The numbers are positional, so their order is part of the format.
  return std::visit(
      [&](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Lowpass>) return "lowpass " + f(e.cutoff);
        if constexpr (std::is_same_v<T, Highpass>) return "highpass " + f(e.cutoff);
        if constexpr (std::is_same_v<T, LowpassParam>) {
          return fmt::format("lowpass param {} {} {}", e.param, f(e.at0), f(e.at1));
        }
        if constexpr (std::is_same_v<T, HighpassParam>) {
          return fmt::format("highpass param {} {} {}", e.param, f(e.at0), f(e.at1));
        }
        if constexpr (std::is_same_v<T, Echo>) {
          return fmt::format("echo {} {} {}", f(e.delay), f(e.feedback), f(e.mix));
        }
        if constexpr (std::is_same_v<T, Tremolo>) return fmt::format("tremolo {} {}", f(e.rate), f(e.depth));
        if constexpr (std::is_same_v<T, Bitcrusher>) return fmt::format("bitcrusher {}", e.bits);
        if constexpr (std::is_same_v<T, Compressor>) {
          return fmt::format("compressor {} {} {} {}", f(e.threshold), f(e.ratio), f(e.attack), f(e.release));
        }
        if constexpr (std::is_same_v<T, Eq>) {
          return fmt::format("eq {} {} {} {}", f(e.low_db), f(e.high_db), f(e.low_freq), f(e.high_freq));
        }
        if constexpr (std::is_same_v<T, DelaySync>) {
          return fmt::format("delay_sync {} {} {}", f(e.beats), f(e.feedback), f(e.mix));
        }
        if constexpr (std::is_same_v<T, Reverb>) {
          return fmt::format("reverb {} {} {} {}", f(e.room_size), f(e.decay), f(e.mix), f(e.predelay));
        }
        // Shares its keyword with the four-number reverb above; what follows the word, a name or
        // numbers, tells them apart.
        if constexpr (std::is_same_v<T, ReverbPreset>) return "reverb " + e.name;
      },
      effect);
}

// Collects the directives first and joins them at the end, so no step needs to know whether it is
// the first. A parameter binding takes the place of the fixed value: volume 0.5 with a binding to
// "mood" at scale 1 gives only "@volume param mood".
std::string layer_directives(const song::note::Layer& layer) {
  std::vector<std::string> parts;
  if (layer.volume_binding) {
    std::string part = "@volume param " + layer.volume_binding->param;
    if (std::fabs(layer.volume_binding->scale - 1.0f) > kEpsilon) {
      part += " " + trim_float(layer.volume_binding->scale);
    }
    parts.push_back(std::move(part));
  } else if (layer.volume != 1.0f) {
    parts.push_back("@volume " + trim_float(layer.volume));
  }
  if (layer.cutoff_binding) {
    parts.push_back(fmt::format("@cutoff param {} {} {}", layer.cutoff_binding->param,
                                trim_float(layer.cutoff_binding->at0),
                                trim_float(layer.cutoff_binding->at1)));
  }
  if (layer.pan_binding) {
    parts.push_back(fmt::format("@pan param {} {} {}", layer.pan_binding->param,
                                trim_float(layer.pan_binding->at0), trim_float(layer.pan_binding->at1)));
  } else if (layer.pan != 0.0f) {
    parts.push_back("@pan " + trim_float(layer.pan));
  }
  if (layer.mute) parts.push_back("@mute true");
  if (layer.solo) parts.push_back("@solo true");
  // The skip is part of the @loop directive, so a skip without a loop length is not written.
  if (layer.loop_length) {
    std::string part = "@loop " + trim_float(*layer.loop_length);
    if (layer.loop_skip != 0.0f) part += " skip " + trim_float(layer.loop_skip);
    parts.push_back(std::move(part));
  }
  if (layer.tuning) parts.push_back("@tuning " + *layer.tuning);
  if (layer.scale) parts.push_back("@scale " + *layer.scale);
  if (layer.root != 440.0f) parts.push_back("@root " + trim_float(layer.root));
  // Effects keep their list order, one directive each.
  for (const auto& effect : layer.effects) parts.push_back("@effect " + format_effect(effect));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ' ';
    out += parts[i];
  }
  return out;
}

namespace {
// Each option brings its own leading space, so the result can be appended to any placement line
// and is empty when nothing is set.
std::string placement_options(float transpose, const std::optional<std::string>& tuning,
                              const std::optional<std::string>& snap) {
  std::string out;
  if (transpose != 0.0f) out += " transpose " + trim_float(transpose);
  if (tuning) out += " tuning " + *tuning;
  if (snap) out += " snap " + *snap;
  return out;
}
}  // namespace

std::string format_motif_instance(const song::note::MotifInstance& placement) {
  return fmt::format("motif {} {} {}", placement.motif, trim_float(placement.start), placement.sound) +
         placement_options(placement.transpose, placement.tuning, placement.snap);
}

std::string format_subtrack_instance(const song::note::SubtrackInstance& placement) {
  std::string out = fmt::format("subtrack {} {}", placement.layer, trim_float(placement.start));
  // The sound is optional here, unlike in a motif line where it is always written. A layer "bass"
  // at 8 with transpose -12 and no sound gives "subtrack bass 8 transpose -12".
  if (placement.sound) out += " " + *placement.sound;
  return out + placement_options(placement.transpose, placement.tuning, placement.snap);
}

// Presence decides what is written, not the value: an override of note 3 with pitch set to 0 gives
// "note 3 pitch 0", while an unset pitch gives just "note 3".
std::string format_note_override(const song::note::NoteOverride& change) {
  std::string out = "note " + std::to_string(change.index);
  if (change.skip) out += " skip";
  if (change.pitch) out += " pitch " + trim_float(*change.pitch);
  if (change.start) out += " start " + trim_float(*change.start);
  if (change.duration) out += " duration " + trim_float(*change.duration);
  if (change.glide) out += " glide " + trim_float(*change.glide);
  if (change.volume) out += " volume " + trim_float(*change.volume);
  if (change.text) out += " text \"" + *change.text + "\"";
  if (change.pitch_curve) out += " pitch-curve " + format_curve_points(*change.pitch_curve);
  return out;
}

std::string format_envelope(std::string_view name, const song::sound::EnvelopeStage& stage) {
  return fmt::format("{} {}{}", name, trim_float(stage.seconds), curve_word(stage.curve));
}

std::string format_modulation(std::string_view name, const song::sound::Lfo& modulation) {
  // A custom shape named "square" or "tri" reads back as the standard wave of
  // that alias; the line has no form that avoids it.
  std::string out = fmt::format("{} {} {}", name, trim_float(modulation.rate), trim_float(modulation.depth));
  if (!modulation.shape.empty() && modulation.shape != "sine") out += " " + modulation.shape;
  return out;
}

namespace {

// Names the harmonic line reads as a shorthand only without a multiplier.
bool is_bare_shorthand(std::string_view wave) {
  return wave == "sub" || wave == "fifth" || wave == "octave";
}

// Names the harmonic line always reads as something else.
bool needs_wave_form(std::string_view wave) {
  // The '@' test is needed because that character introduces the multiplier in a harmonic line.
  return wave == "tri" || wave == "square" || wave == "wave" || wave.find('@') != std::string_view::npos;
}

std::string harmonic_line(const song::sound::Harmonic& harmonic) {
  // Written as a negated >= so that a NaN multiplier counts as plain and is left out; a direct <
  // would treat it as a real multiplier.
  const bool plain_multiplier = !(std::fabs(harmonic.multiplier - 1.0f) >= kEpsilon);
  const std::string multiplier = plain_multiplier ? "" : "@" + trim_float(harmonic.multiplier);
  if (needs_wave_form(harmonic.wave)) {
    // "wave[@m] name weight" takes the name as written; that form has no duty.
    return "wave" + multiplier + " " + harmonic.wave + " " + trim_float(harmonic.weight);
  }
  std::string out = harmonic.wave;
  // A bare shorthand name gets its multiplier even when it is 1, since that suffix is what makes
  // it read as a custom wave. "octave" with multiplier 2 and weight 0.25 gives "octave@2 0.25".
  out += is_bare_shorthand(harmonic.wave) ? "@" + trim_float(harmonic.multiplier) : multiplier;
  out += " " + trim_float(harmonic.weight);
  if (harmonic.duty > 0.0f) out += " duty " + trim_float(harmonic.duty);
  return out;
}

std::string voice_param_name(song::sound::VoiceParam param) {
  switch (param) {
    case song::sound::VoiceParam::FormantShift: return "formant-shift";
    case song::sound::VoiceParam::Tilt: return "tilt";
    case song::sound::VoiceParam::Breathiness: return "breathiness";
    case song::sound::VoiceParam::Vibrato: return "vibrato";
  }
  // Reached only for a value outside the four enumerators. The switch has no default, so a
  // compiler that checks enum switches can point out a newly added one.
  return "tilt";
}

}  // namespace

// Appends one line per directive in a fixed order that the tests compare as exact text, so moving
// a block changes the expected output. Harmonics and sample zones keep their list order.
std::string format_sound(const song::sound::Sound& sound) {
  std::string out;
  for (const auto& harmonic : sound.harmonics) out += harmonic_line(harmonic) + "\n";
  for (const auto& zone : sound.sample_zones) {
    if (const auto* file = std::get_if<song::sample::FileSource>(&zone.source)) {
      out += "@sample \"" + file->path + "\"";
    } else {
      // std::get throws if the variant holds anything but a NamedSource, so a third kind of source
      // would need its own branch before this one.
      out += "@sample " + std::get<song::sample::NamedSource>(zone.source).name;
    }
    if (!zone.covers_all()) out += " @ " + trim_float(zone.low) + ".." + trim_float(zone.high);
    out += '\n';
  }
  // Overrides and ensemble belong to the @voice line and are dropped when no preset is named.
  // Ensemble sizes 0 and 1 are both left out.
  if (!sound.voice_preset.empty()) {
    out += "@voice " + sound.voice_preset;
    for (const auto& setting : sound.voice_overrides) {
      out += " " + voice_param_name(setting.param) + " " + trim_float(setting.value);
    }
    if (sound.ensemble > 1) out += " ensemble " + std::to_string(sound.ensemble);
    out += '\n';
  }
  if (!sound.arpeggio.empty()) {
    out += "@arpeggio";
    for (const float offset : sound.arpeggio) out += " " + trim_float(offset);
    out += " rate " + trim_float(sound.arpeggio_rate) + "\n";
  }
  if (sound.distortion != 0.0f || std::isnan(sound.distortion)) out += "@distortion " + trim_float(sound.distortion) + "\n";
  if (sound.detune != 0.0f || std::isnan(sound.detune)) out += "@detune " + trim_float(sound.detune) + "\n";
  if (sound.vol_jitter != 0.0f || std::isnan(sound.vol_jitter)) out += "@vol-jitter " + trim_float(sound.vol_jitter) + "\n";
  if (sound.steps != 0) out += "@steps " + std::to_string(sound.steps) + "\n";
  // A stage is written only when its time is above zero, so a curve set on a stage of zero seconds
  // does not appear.
  if (sound.attack.seconds > 0.0f) out += "@" + format_envelope("attack", sound.attack) + "\n";
  if (sound.decay.seconds > 0.0f) out += "@" + format_envelope("decay", sound.decay) + "\n";
  if (sound.release.seconds > 0.0f) out += "@" + format_envelope("release", sound.release) + "\n";
  if (std::fabs(sound.sustain - 1.0f) > kEpsilon) out += "@sustain " + trim_float(sound.sustain) + "\n";
  if (sound.noise != 0.0f) out += "@noise " + trim_float(sound.noise) + "\n";
  // Depth decides whether a modulation is written; a rate or shape with zero depth leaves no line.
  if (sound.vibrato.depth > 0.0f) out += "@" + format_modulation("vibrato", sound.vibrato) + "\n";
  if (sound.tremolo.depth > 0.0f) out += "@" + format_modulation("tremolo", sound.tremolo) + "\n";
  if (sound.slide_time > 0.0f) {
    out += "@slide " + trim_float(sound.slide_amount) + " " + trim_float(sound.slide_time) + "\n";
  }
  if (sound.filter_cutoff > 0.0f) {
    out += "@filter " + trim_float(sound.filter_cutoff);
    // The values are positional, so the time can only follow an envelope amount. Cutoff 800,
    // amount 0 and time 0.5 give just "@filter 800".
    if (sound.filter_env != 0.0f) {
      out += " " + trim_float(sound.filter_env);
      if (sound.filter_time.seconds > 0.0f) {
        out += " " + trim_float(sound.filter_time.seconds) + curve_word(sound.filter_time.curve);
      }
    }
    out += '\n';
  }
  if (sound.duty_sweep != 0.0f) out += "@duty_sweep " + trim_float(sound.duty_sweep) + "\n";
  if (std::fabs(sound.volume - 1.0f) > kEpsilon) out += "@volume " + trim_float(sound.volume) + "\n";
  return out;
}

// The @file line is always written, while the others depend on their values. A trim from 1.5 with
// no end gives "@trim 1.5..", leaving the range open.
std::string format_sample(const song::sample::Sample& sample) {
  std::string out = "@file \"" + sample.file + "\"\n";
  if (sample.trim) {
    out += "@trim " + trim_float(sample.trim->start) + "..";
    if (sample.trim->end) out += trim_float(*sample.trim->end);
    out += '\n';
  }
  if (sample.stretch != 1.0f) out += "@stretch " + trim_float(sample.stretch) + "\n";
  if (sample.reverse) out += "@reverse\n";
  if (sample.gain != 1.0f) out += "@gain " + trim_float(sample.gain) + "\n";
  // Both values are written as soon as one is set, because they are told apart by position: a
  // fade-out of 0.2 alone gives "@fade 0 0.2".
  if (sample.fade_in != 0.0f || sample.fade_out != 0.0f) {
    out += "@fade " + trim_float(sample.fade_in) + " " + trim_float(sample.fade_out) + "\n";
  }
  if (sample.loop_range) {
    out += "@loop " + trim_float(sample.loop_range->first) + ".." +
           trim_float(sample.loop_range->second) + "\n";
  }
  return out;
}

}  // namespace sonorel::track::serialize
