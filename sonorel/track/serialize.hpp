// Number forms of the track writer.
#pragma once

#include <string>
#include <string_view>

#include <vector>

#include "sonorel/song/curve.hpp"
#include "sonorel/song/effect.hpp"
#include "sonorel/song/layer.hpp"
#include "sonorel/song/placement.hpp"
#include "sonorel/song/note.hpp"
#include "sonorel/song/sample.hpp"
#include "sonorel/song/sound.hpp"

namespace sonorel::track::serialize {

// The short form of an f32: a whole value as a decimal integer (-0 gives
// "0"; values beyond the i64 range in all their digits), anything else as the
// shortest text that reads back to the same value, never with an exponent.
[[nodiscard]] std::string trim_float(float value);

// The word written after a value for a curve: "" for ease, else " linear",
// " ease-in" or " ease-out".
[[nodiscard]] std::string curve_word(song::Curve curve);
// Points as "x y<curve word>", joined by ", ".
[[nodiscard]] std::string format_curve_points(const std::vector<song::WavePoint>& points);
// One note: "sound start pitch duration" (the motif form has no sound), its
// options, then any indented curve lines; no final line feed.
[[nodiscard]] std::string format_note(const song::note::Note& note);
[[nodiscard]] std::string format_motif_note(const song::note::Note& note);

// The text of an effect as "@effect" takes it.
[[nodiscard]] std::string format_effect(const song::note::Effect& effect);
// A layer's directive line (all directives, space-separated); empty when none.
[[nodiscard]] std::string layer_directives(const song::note::Layer& layer);
// Placement lines and override lines, without indentation or line feed.
[[nodiscard]] std::string format_motif_instance(const song::note::MotifInstance& placement);
[[nodiscard]] std::string format_subtrack_instance(const song::note::SubtrackInstance& placement);
[[nodiscard]] std::string format_note_override(const song::note::NoteOverride& change);

// "name seconds<curve word>", written by the caller as "@...\n".
[[nodiscard]] std::string format_envelope(std::string_view name, const song::sound::EnvelopeStage& stage);
// "name rate depth", then " shape" unless the shape is empty or "sine".
[[nodiscard]] std::string format_modulation(std::string_view name, const song::sound::Lfo& modulation);
// The body text of one "Sounds" entry; values at their defaults are left out.
// Custom waves named like a reader shorthand ("tri", "sub", "wave", ...) are
// written so that they read back as the same wave.
[[nodiscard]] std::string format_sound(const song::sound::Sound& sound);

// The body text of one "Samples" entry; values at their defaults are left out.
[[nodiscard]] std::string format_sample(const song::sample::Sample& sample);

}  // namespace sonorel::track::serialize
