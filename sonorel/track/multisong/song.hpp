// "Songs", "Subtitles", "Snapshots" and "Reverb" entries: songs with tempo,
// metre, seed, length, layers, markers, parameters and conditional jumps;
// timed subtitle lines; named parameter sets; reverb settings.
//
//   ## intro
//   @tempo 100 150 @signature 3
//   @layer bass
//   @marker 8 drop
//   @jump verse 4 tempo ×1.5 via fill sound bell if plays >= 2
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folio/error.hpp"
#include "folio/section.hpp"
#include "sonorel/track/format/error.hpp"
#include "sonorel/track/format/tokens.hpp"

namespace sonorel::song {

// A one-off stinger played when a jump is taken.
struct JumpTransition {
  std::string motif;
  std::string sound;
  friend bool operator==(const JumpTransition&, const JumpTransition&) = default;
};

struct Subtitle {
  float beat = 0;
  std::string text;  // may be empty
  friend bool operator==(const Subtitle&, const Subtitle&) = default;
};

}  // namespace sonorel::song

namespace sonorel::track::multisong {

struct Marker {
  std::string name;  // unique within its song; never reads as a number
  float beat = 0;
  friend bool operator==(const Marker&, const Marker&) = default;
};

struct TempoBinding {
  std::string param;
  float scale = 1;
  friend bool operator==(const TempoBinding&, const TempoBinding&) = default;
};

// The target's tempo: a factor of the tempo the current song ends at, or a bpm.
struct CarryFactor {
  float factor = 1;
  friend bool operator==(const CarryFactor&, const CarryFactor&) = default;
};
struct Bpm {
  float bpm = 120;
  friend bool operator==(const Bpm&, const Bpm&) = default;
};
using JumpTempo = std::variant<CarryFactor, Bpm>;

enum class Comparison { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

// Where a condition's value comes from: a parameter, the play count, or a
// fresh random number in [0, 1).
struct ParamSource {
  std::string name;
  friend bool operator==(const ParamSource&, const ParamSource&) = default;
};
struct PlaysSource {
  friend bool operator==(const PlaysSource&, const PlaysSource&) = default;
};
struct RandomSource {
  friend bool operator==(const RandomSource&, const RandomSource&) = default;
};
using ConditionSource = std::variant<ParamSource, PlaysSource, RandomSource>;

struct JumpCondition {
  ConditionSource source;
  Comparison op = Comparison::Less;
  float value = 0;
  friend bool operator==(const JumpCondition&, const JumpCondition&) = default;
};

struct Jump {
  std::string target;  // song name
  float skip = 0;      // beat the target is entered at
  std::optional<JumpTempo> tempo;
  std::optional<song::JumpTransition> transition;
  std::optional<JumpCondition> condition;
  friend bool operator==(const Jump&, const Jump&) = default;
};

// A beat, or a marker name; a text that reads as a float is a beat.
struct SongPosition {
  std::variant<float, std::string> value;

  [[nodiscard]] static SongPosition from(std::string_view text);
  // The beat, or the first marker of that name's beat, or nothing.
  [[nodiscard]] std::optional<float> beat_in(const std::vector<Marker>& markers) const;
  // The beat in shortest form, or the name.
  [[nodiscard]] std::string display() const;

  friend bool operator==(const SongPosition&, const SongPosition&) = default;
};

struct JumpAt {
  SongPosition position;
  Jump jump;
  friend bool operator==(const JumpAt&, const JumpAt&) = default;
};

struct Song {
  static constexpr std::string_view section_name = "Songs";

  std::vector<std::string> layers;
  std::vector<Jump> jumps;
  std::vector<JumpAt> jump_ats;
  std::vector<Marker> markers;  // sorted by beat after reading
  float bpm = 120;
  float end_ratio = 1;
  std::optional<TempoBinding> tempo_param;
  std::optional<float> length;  // beats
  std::optional<std::uint32_t> seed;
  std::uint32_t beats_per_bar = 4;
  std::uint32_t beat_unit = 4;
  std::map<std::string, float> params;  // name -> starting value

  [[nodiscard]] static std::expected<Song, folio::ParseError> parse(
      std::span<const std::string> lines);
  // Renames layer names and every jump's target, transition motif and sound.
  void rename_references(const folio::RenameMap& renames);
  // Appends the entry's body text; a bound tempo keeps its bpm line first.
  void serialize(std::string& out) const;

  friend bool operator==(const Song&, const Song&) = default;
};

// One parsed song directive.
struct TempoDirective {
  float bpm = 120;
  float end_ratio = 1;
};
struct SignatureDirective {
  std::uint32_t beats_per_bar = 4;
  std::uint32_t beat_unit = 4;
};
struct LengthDirective {
  float beats = 0;
};
struct ParamDirective {
  std::string name;
  float value = 0;
};
struct ImportDirective {};
struct SeedDirective {
  std::uint32_t seed = 0;
};
using SongDirective = std::variant<TempoDirective, TempoBinding, LengthDirective, SignatureDirective,
                                   Jump, JumpAt, Marker, ParamDirective, ImportDirective, SeedDirective>;

// Reads one directive other than @layer (keyword without '@', rest trimmed).
[[nodiscard]] std::expected<SongDirective, format::ParseError> parse_song_directive(
    std::string_view keyword, std::string_view rest, std::size_t line);
// Reads "[skip] [tempo v] [via m sound s] [if source op value]" after a target.
[[nodiscard]] std::expected<Jump, format::ParseError> parse_jump_clauses(format::Words& words,
                                                                         std::size_t line,
                                                                         std::string_view label,
                                                                         std::string target);
// Appends " skip", " tempo ...", " via m sound s" and " if source op value" as set.
void append_jump_clauses(std::string& out, const Jump& jump);

}  // namespace sonorel::track::multisong

namespace sonorel::track::multisong::subtitle {

struct SubtitleTrack {
  static constexpr std::string_view section_name = "Subtitles";

  std::vector<song::Subtitle> subtitles;  // sorted by beat

  [[nodiscard]] static std::expected<SubtitleTrack, folio::ParseError> parse(
      std::span<const std::string> lines);
  void rename_references(const folio::RenameMap&) {}
  // One "beat text" line per subtitle.
  void serialize(std::string& out) const;

  friend bool operator==(const SubtitleTrack&, const SubtitleTrack&) = default;
};

// "<beat> <text>"; the text may be empty.
[[nodiscard]] std::expected<song::Subtitle, format::ParseError> parse_subtitle_line(
    std::string_view text, std::size_t line);

}  // namespace sonorel::track::multisong::subtitle

namespace sonorel::track::multisong::snapshot {

struct Snapshot {
  static constexpr std::string_view section_name = "Snapshots";

  std::map<std::string, float> values;

  [[nodiscard]] static std::expected<Snapshot, folio::ParseError> parse(
      std::span<const std::string> lines);
  void rename_references(const folio::RenameMap&) {}
  // One "name value" line per value, in name order.
  void serialize(std::string& out) const;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

}  // namespace sonorel::track::multisong::snapshot

namespace sonorel::track::multisong {

struct ReverbPreset {
  static constexpr std::string_view section_name = "Reverb";

  float room_size = 0.5f;  // 0..1
  float decay = 0.7f;      // 0..1
  float mix = 0.4f;        // 0..1
  float predelay = 0.01f;  // seconds, at least 0

  [[nodiscard]] static std::expected<ReverbPreset, folio::ParseError> parse(
      std::span<const std::string> lines);
  void rename_references(const folio::RenameMap&) {}
  // Always the four "key value" lines.
  void serialize(std::string& out) const;

  friend bool operator==(const ReverbPreset&, const ReverbPreset&) = default;
};

}  // namespace sonorel::track::multisong
