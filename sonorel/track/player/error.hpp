// The error of every playback, rendering, sample and voice step.
//
//   return std::unexpected(PlayerError::unknown_sound("lead"));
//   error.message();   // "unknown sound 'lead'"
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "folio/error.hpp"

namespace sonorel::track::player {

class PlayerError {
 public:
  enum class Kind {
    CouldNotCreateSink,  // "could not create sink"
    UnknownSound,        // "unknown sound '{name}'"
    UnknownSample,       // "unknown sample '{name}'"
    UnknownSong,         // "unknown song '{name}'"
    UnknownLayer,        // "unknown layer '{name}'"
    NoJump,              // "no jump at index {index}"
    UnknownMotif,        // "unknown motif '{name}'"
    CyclicSubtrack,      // "cyclic subtrack '{name}'"
    UnknownScale,        // "unknown scale '{name}'"
    UnknownTuning,       // "unknown tuning '{name}'"
    UnknownReverb,       // "unknown reverb '{name}'"
    UnknownWave,         // "unknown wave '{name}'"
    UnknownVoice,        // "unknown voice '{name}'"
    InvalidNoteText,     // "invalid note text: {name}"
    NoteWithoutText,     // "note on voice sound '{name}' has no text"
    SpeechDisabled,      // "sound '{name}' is a voice sound; enable the 'speech' feature"
    OpenAudio,           // "could not open audio file '{name}': {detail}"
    DecodeAudio,         // "could not decode audio file '{name}': {detail}"
    Read,                // "read error: {detail}"
    Document,            // "document error: {document}"
    RenderFailed,        // "rendering layer '{name}' failed: {detail}"
    LayerTooLong,        // "layer '{name}' would be longer than 30 minutes"
    SampleTooLong,       // "sample '{name}' would be longer than 30 minutes"
    TooManyNotes,        // "layer '{name}' places more than 1048576 notes"
    NestedTooDeep,       // "subtracks nested deeper than 256 layers"
    SampleOutsideBase,   // "sample file '{name}' is not inside the track's directory"
    LayerTooDense,       // "layer '{name}' places more than {detail} notes a second of its length"
    LayerTooMuchSound,   // "layer '{name}' sounds more than {detail} voices on average over its length"
    SongTooLong,         // "layer '{name}' takes its song's layer buffers past {detail}"
    StretchTooCostly,    // "sample '{name}' asks for a stretch too costly to compute"
    LayerTooRich,        // "layer '{name}' sounds more than {detail} harmonics on average over its length"
    TooManyEffects,      // "layer '{name}' has more than {detail} effects"
    VoicesAtOnce,        // "layer '{name}' sounds more than {detail} voices at once at {index / 44100:.3f} s"
    HarmonicsAtOnce,     // "layer '{name}' sounds more than {detail} harmonics at once at {index / 44100:.3f} s"
    SamplesTooLarge,     // "sample '{name}' takes its program's samples past {detail}"
    TooManyStretches,    // "sample '{name}' is past the {detail} stretched samples a program may prepare"
  };

  [[nodiscard]] static PlayerError could_not_create_sink();
  [[nodiscard]] static PlayerError unknown_sound(std::string name);
  [[nodiscard]] static PlayerError unknown_sample(std::string name);
  [[nodiscard]] static PlayerError unknown_song(std::string name);
  [[nodiscard]] static PlayerError unknown_layer(std::string name);
  [[nodiscard]] static PlayerError no_jump(std::uint64_t index);
  [[nodiscard]] static PlayerError unknown_motif(std::string name);
  [[nodiscard]] static PlayerError cyclic_subtrack(std::string name);
  [[nodiscard]] static PlayerError unknown_scale(std::string name);
  [[nodiscard]] static PlayerError unknown_tuning(std::string name);
  [[nodiscard]] static PlayerError unknown_reverb(std::string name);
  [[nodiscard]] static PlayerError unknown_wave(std::string name);
  [[nodiscard]] static PlayerError unknown_voice(std::string name);
  [[nodiscard]] static PlayerError invalid_note_text(std::string text);
  [[nodiscard]] static PlayerError note_without_text(std::string sound);
  [[nodiscard]] static PlayerError speech_disabled(std::string sound);
  // `error` is the I/O or decoder error's own text.
  [[nodiscard]] static PlayerError open_audio(const std::filesystem::path& path, std::string error);
  [[nodiscard]] static PlayerError decode_audio(const std::filesystem::path& path, std::string error);
  [[nodiscard]] static PlayerError read(std::string error);
  [[nodiscard]] static PlayerError document(folio::ParseError error);
  // A layer thread that ended in a fault; `fault` is its text.
  [[nodiscard]] static PlayerError render_failed(std::string layer, std::string fault);
  [[nodiscard]] static PlayerError layer_too_long(std::string layer);
  [[nodiscard]] static PlayerError sample_too_long(std::string sample);
  [[nodiscard]] static PlayerError too_many_notes(std::string layer);
  [[nodiscard]] static PlayerError nested_too_deep();
  [[nodiscard]] static PlayerError sample_outside_base(std::string path);
  // The bounds of a render, named by the layer that went past them: its
  // notes and note sound against its length, what it sounds at once from
  // `frame` (44,100 a second) on, and its song's buffers (`limit` as the
  // text names it, e.g. "4 GiB (4294967296 bytes)").
  [[nodiscard]] static PlayerError layer_too_dense(std::string layer, std::uint64_t per_second);
  [[nodiscard]] static PlayerError layer_too_much_sound(std::string layer, std::uint64_t voices);
  [[nodiscard]] static PlayerError song_too_long(std::string layer, std::string limit);
  [[nodiscard]] static PlayerError stretch_too_costly(std::string sample);
  [[nodiscard]] static PlayerError layer_too_rich(std::string layer, std::uint64_t harmonics);
  [[nodiscard]] static PlayerError too_many_effects(std::string layer, std::uint64_t effects);
  [[nodiscard]] static PlayerError voices_at_once(std::string layer, std::uint64_t voices,
                                                  std::uint64_t frame);
  [[nodiscard]] static PlayerError harmonics_at_once(std::string layer, std::uint64_t harmonics,
                                                     std::uint64_t frame);
  // The bounds of a program's samples, named by the sample past them.
  [[nodiscard]] static PlayerError samples_too_large(std::string sample, std::string limit);
  [[nodiscard]] static PlayerError too_many_stretches(std::string sample, std::uint64_t bound);

  [[nodiscard]] Kind kind() const { return kind_; }
  // The name, text or path the message quotes (empty for kinds without one).
  [[nodiscard]] const std::string& name() const { return name_; }
  // NoJump: the index; VoicesAtOnce, HarmonicsAtOnce: the frame.
  [[nodiscard]] std::uint64_t index() const { return index_; }
  // OpenAudio, DecodeAudio, Read, RenderFailed: the inner error's text.
  [[nodiscard]] const std::string& detail() const { return detail_; }
  // Document: the document error; null for other kinds.
  [[nodiscard]] const folio::ParseError* document_error() const { return document_.get(); }

  // The display text.
  [[nodiscard]] std::string message() const;

  // Same kind and fields (a document error compares by its text).
  friend bool operator==(const PlayerError& a, const PlayerError& b);

 private:
  PlayerError(Kind kind, std::string name, std::string detail = {})
      : kind_(kind), name_(std::move(name)), detail_(std::move(detail)) {}

  Kind kind_;
  std::string name_;
  std::string detail_;
  std::uint64_t index_ = 0;
  std::shared_ptr<const folio::ParseError> document_;
};

}  // namespace sonorel::track::player
