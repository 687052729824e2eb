/*
 * Builds player errors and turns them into display text. Each factory packs its arguments into the
 * same few fields: the quoted name, a detail text, an index and, for document errors, a shared
 * parse error. message() later picks the wording by kind and reads back the fields that kind uses.
 * A factory and its case in message() must therefore agree on which field holds what, since
 * nothing else ties them together. Equality compares those same fields.
 */
#include "sonorel/track/player/error.hpp"

#include <fmt/format.h>

namespace sonorel::track::player {

// The braces call the private constructor, which these static members may use. It is not explicit,
// which is what lets a braced list be returned directly.
PlayerError PlayerError::could_not_create_sink() { return {Kind::CouldNotCreateSink, {}}; }
PlayerError PlayerError::unknown_sound(std::string name) { return {Kind::UnknownSound, std::move(name)}; }
PlayerError PlayerError::unknown_sample(std::string name) { return {Kind::UnknownSample, std::move(name)}; }
PlayerError PlayerError::unknown_song(std::string name) { return {Kind::UnknownSong, std::move(name)}; }
PlayerError PlayerError::unknown_layer(std::string name) { return {Kind::UnknownLayer, std::move(name)}; }
// The constructor takes no index, so it is set afterwards. The name stays empty, and two of these
// errors differ only by index_.
PlayerError PlayerError::no_jump(std::uint64_t index) {
  PlayerError error(Kind::NoJump, {});
  error.index_ = index;
  return error;
}
PlayerError PlayerError::unknown_motif(std::string name) { return {Kind::UnknownMotif, std::move(name)}; }
PlayerError PlayerError::cyclic_subtrack(std::string name) {
  return {Kind::CyclicSubtrack, std::move(name)};
}
PlayerError PlayerError::unknown_scale(std::string name) { return {Kind::UnknownScale, std::move(name)}; }
PlayerError PlayerError::unknown_tuning(std::string name) { return {Kind::UnknownTuning, std::move(name)}; }
PlayerError PlayerError::unknown_reverb(std::string name) { return {Kind::UnknownReverb, std::move(name)}; }
PlayerError PlayerError::unknown_wave(std::string name) { return {Kind::UnknownWave, std::move(name)}; }
PlayerError PlayerError::unknown_voice(std::string name) { return {Kind::UnknownVoice, std::move(name)}; }
PlayerError PlayerError::invalid_note_text(std::string text) {
  return {Kind::InvalidNoteText, std::move(text)};
}
PlayerError PlayerError::note_without_text(std::string sound) {
  return {Kind::NoteWithoutText, std::move(sound)};
}
PlayerError PlayerError::speech_disabled(std::string sound) {
  return {Kind::SpeechDisabled, std::move(sound)};
}
// The path is kept as text in name_, so name() gives it back as a string and the message can quote
// it. The underlying error's own text goes into detail_.
PlayerError PlayerError::open_audio(const std::filesystem::path& path, std::string error) {
  return {Kind::OpenAudio, path.string(), std::move(error)};
}
PlayerError PlayerError::decode_audio(const std::filesystem::path& path, std::string error) {
  return {Kind::DecodeAudio, path.string(), std::move(error)};
}
// There is no name to quote here, so the text goes into detail_ and name_ stays empty. name() on
// such an error returns an empty string.
PlayerError PlayerError::read(std::string error) { return {Kind::Read, {}, std::move(error)}; }
// The parse error is held as a shared, const object, so copies of the PlayerError refer to the
// same one instead of duplicating it. This is the only factory that sets document_, and both
// message() and operator== dereference it for this kind.
PlayerError PlayerError::document(folio::ParseError error) {
  PlayerError out(Kind::Document, {});
  out.document_ = std::make_shared<const folio::ParseError>(std::move(error));
  return out;
}

PlayerError PlayerError::render_failed(std::string layer, std::string fault) {
  return {Kind::RenderFailed, std::move(layer), std::move(fault)};
}
PlayerError PlayerError::layer_too_long(std::string layer) {
  return {Kind::LayerTooLong, std::move(layer)};
}
PlayerError PlayerError::sample_too_long(std::string sample) {
  return {Kind::SampleTooLong, std::move(sample)};
}
PlayerError PlayerError::too_many_notes(std::string layer) {
  return {Kind::TooManyNotes, std::move(layer)};
}
PlayerError PlayerError::nested_too_deep() { return {Kind::NestedTooDeep, {}}; }
PlayerError PlayerError::sample_outside_base(std::string path) {
  return {Kind::SampleOutsideBase, std::move(path)};
}
// The bound is turned into text at once, so detail_ can carry either a number or a ready-made
// phrase and message() inserts both the same way. A caller that needs the number back has to parse
// detail().
PlayerError PlayerError::layer_too_dense(std::string layer, std::uint64_t per_second) {
  return {Kind::LayerTooDense, std::move(layer), std::to_string(per_second)};
}
PlayerError PlayerError::layer_too_much_sound(std::string layer, std::uint64_t voices) {
  return {Kind::LayerTooMuchSound, std::move(layer), std::to_string(voices)};
}
// The limit arrives already worded, unit included, and is printed as given after "past".
PlayerError PlayerError::song_too_long(std::string layer, std::string limit) {
  return {Kind::SongTooLong, std::move(layer), std::move(limit)};
}
PlayerError PlayerError::stretch_too_costly(std::string sample) {
  return {Kind::StretchTooCostly, std::move(sample)};
}
PlayerError PlayerError::layer_too_rich(std::string layer, std::uint64_t harmonics) {
  return {Kind::LayerTooRich, std::move(layer), std::to_string(harmonics)};
}
PlayerError PlayerError::too_many_effects(std::string layer, std::uint64_t effects) {
  return {Kind::TooManyEffects, std::move(layer), std::to_string(effects)};
}
// Two numbers are stored in different places: the voice bound as text in detail_ and the frame in
// index_. For example, 256 voices at frame 66150 gives detail "256" and index 66150, which
// message() prints as 1.500 s.
PlayerError PlayerError::voices_at_once(std::string layer, std::uint64_t voices,
                                        std::uint64_t frame) {
  PlayerError error(Kind::VoicesAtOnce, std::move(layer), std::to_string(voices));
  error.index_ = frame;
  return error;
}
// Uses the same layout as voices_at_once, with the harmonic bound in detail_ and the frame in
// index_.
PlayerError PlayerError::harmonics_at_once(std::string layer, std::uint64_t harmonics,
                                           std::uint64_t frame) {
  PlayerError error(Kind::HarmonicsAtOnce, std::move(layer), std::to_string(harmonics));
  error.index_ = frame;
  return error;
}
PlayerError PlayerError::samples_too_large(std::string sample, std::string limit) {
  return {Kind::SamplesTooLarge, std::move(sample), std::move(limit)};
}
PlayerError PlayerError::too_many_stretches(std::string sample, std::uint64_t bound) {
  return {Kind::TooManyStretches, std::move(sample), std::to_string(bound)};
}

// The switch has a case for each declared kind and no default, so a compiler that warns about
// unhandled enumerators can point out a new kind that has no wording yet.
std::string PlayerError::message() const {
  switch (kind_) {
    case Kind::CouldNotCreateSink: return "could not create sink";
    case Kind::UnknownSound: return fmt::format("unknown sound '{}'", name_);
    case Kind::UnknownSample: return fmt::format("unknown sample '{}'", name_);
    case Kind::UnknownSong: return fmt::format("unknown song '{}'", name_);
    case Kind::UnknownLayer: return fmt::format("unknown layer '{}'", name_);
    case Kind::NoJump: return fmt::format("no jump at index {}", index_);
    case Kind::UnknownMotif: return fmt::format("unknown motif '{}'", name_);
    case Kind::CyclicSubtrack: return fmt::format("cyclic subtrack '{}'", name_);
    case Kind::UnknownScale: return fmt::format("unknown scale '{}'", name_);
    case Kind::UnknownTuning: return fmt::format("unknown tuning '{}'", name_);
    case Kind::UnknownReverb: return fmt::format("unknown reverb '{}'", name_);
    case Kind::UnknownWave: return fmt::format("unknown wave '{}'", name_);
    case Kind::UnknownVoice: return fmt::format("unknown voice '{}'", name_);
    // The text is printed as it stands, without surrounding quotes or escaping, since it may
    // itself contain quote characters.
    case Kind::InvalidNoteText: return fmt::format("invalid note text: {}", name_);
    case Kind::NoteWithoutText: return fmt::format("note on voice sound '{}' has no text", name_);
    case Kind::SpeechDisabled:
      return fmt::format("sound '{}' is a voice sound; enable the 'speech' feature", name_);
    case Kind::OpenAudio: return fmt::format("could not open audio file '{}': {}", name_, detail_);
    case Kind::DecodeAudio: return fmt::format("could not decode audio file '{}': {}", name_, detail_);
    case Kind::Read: return fmt::format("read error: {}", detail_);
    // Relies on document() having filled the pointer. A Document error that has been moved from no
    // longer holds one, so it must not be printed or compared.
    case Kind::Document: return fmt::format("document error: {}", document_->message());
    case Kind::RenderFailed: return fmt::format("rendering layer '{}' failed: {}", name_, detail_);
    // The 30 minutes here, like the 1048576 notes and 256 layers below, are part of the wording
    // because their factories take no bound. If such a limit changes, this text has to change with
    // it.
    case Kind::LayerTooLong: return fmt::format("layer '{}' would be longer than 30 minutes", name_);
    case Kind::SampleTooLong:
      return fmt::format("sample '{}' would be longer than 30 minutes", name_);
    case Kind::TooManyNotes:
      return fmt::format("layer '{}' places more than 1048576 notes", name_);
    case Kind::NestedTooDeep: return "subtracks nested deeper than 256 layers";
    case Kind::SampleOutsideBase:
      return fmt::format("sample file '{}' is not inside the track's directory", name_);
    case Kind::LayerTooDense:
      return fmt::format("layer '{}' places more than {} notes a second of its length", name_, detail_);
    case Kind::LayerTooMuchSound:
      return fmt::format("layer '{}' sounds more than {} voices on average over its length", name_,
                         detail_);
    case Kind::SongTooLong:
      return fmt::format("layer '{}' takes its song's layer buffers past {}", name_, detail_);
    case Kind::StretchTooCostly:
      return fmt::format("sample '{}' asks for a stretch too costly to compute", name_);
    case Kind::LayerTooRich:
      return fmt::format("layer '{}' sounds more than {} harmonics on average over its length",
                         name_, detail_);
    case Kind::TooManyEffects:
      return fmt::format("layer '{}' has more than {} effects", name_, detail_);
    case Kind::VoicesAtOnce:
      // Frames are counted at 44,100 a second. Dividing as double keeps the fraction, and the
      // result is shown to the millisecond, so neighbouring frames can print the same time.
      return fmt::format("layer '{}' sounds more than {} voices at once at {:.3f} s", name_, detail_,
                         static_cast<double>(index_) / 44'100.0);
    case Kind::HarmonicsAtOnce:
      return fmt::format("layer '{}' sounds more than {} harmonics at once at {:.3f} s", name_,
                         detail_, static_cast<double>(index_) / 44'100.0);
    case Kind::SamplesTooLarge:
      return fmt::format("sample '{}' takes its program's samples past {}", name_, detail_);
    case Kind::TooManyStretches:
      return fmt::format("sample '{}' is past the {} stretched samples a program may prepare",
                         name_, detail_);
  }
  // Reached only if kind_ holds a value outside the enumeration, in which case the text is empty.
  return {};
}

// The plain fields are compared first. Past that check the kinds are equal, so when one side is a
// Document error the other is too and both pointers can be read. Parse errors are compared by
// message, not by address, so two built separately with the same text are equal.
bool operator==(const PlayerError& a, const PlayerError& b) {
  if (a.kind_ != b.kind_ || a.name_ != b.name_ || a.detail_ != b.detail_ || a.index_ != b.index_) {
    return false;
  }
  if (a.kind_ != PlayerError::Kind::Document) return true;
  return a.document_->message() == b.document_->message();
}

}  // namespace sonorel::track::player
