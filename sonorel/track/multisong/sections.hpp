// The track document: the eleven sound-engine sections that the document
// reader fills block by block, the document checks run before a document
// becomes a song program, the writability check run before writing, and the
// by-name lookups.
//
//   auto doc = TrackDocument::parse_with(text, /*strict=*/false);
//   if (auto ok = check_meta_directives(*doc); !ok) ...
//   const Song* intro = resolve_song(*doc, "intro");
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folio/document.hpp"
#include "folio/error.hpp"
#include "folio/section.hpp"
#include "sonorel/song/layer.hpp"
#include "sonorel/song/sample.hpp"
#include "sonorel/song/sound.hpp"
#include "sonorel/song/tuning.hpp"
#include "sonorel/track/multisong/motif.hpp"
#include "sonorel/track/multisong/song.hpp"
#include "sonorel/track/multisong/wave.hpp"

namespace sonorel::track::multisong {

// One list per section, in the fixed order of matching, merging, renaming,
// checking and writing.
struct TrackSections {
  folio::SectionList<Song> songs;
  folio::SectionList<song::note::Layer> layers;
  folio::SectionList<song::sound::Sound> sounds;
  folio::SectionList<song::sample::Sample> samples;
  folio::SectionList<song::Tuning> tunings;
  folio::SectionList<song::Scale> scales;
  folio::SectionList<wave::Wave> waves;
  folio::SectionList<subtitle::SubtitleTrack> subtitles;
  folio::SectionList<motif::Motif> motifs;
  folio::SectionList<snapshot::Snapshot> snapshots;
  folio::SectionList<ReverbPreset> reverb;

  // Takes a block named exactly like one of the sections (true), or leaves
  // it alone (false). A failing entry fails the block and keeps nothing of it.
  [[nodiscard]] std::expected<bool, folio::ParseError> try_parse_into(
      std::string_view name, std::span<const std::string> lines,
      std::span<const folio::Instance> instances);
  // Gives every entry without an origin this one.
  void set_origin(const std::filesystem::path& path);
  // Appends the other's own lines and the entries whose names are new.
  void merge_first_wins(TrackSections other);
  // Renames, in `incoming`, every name that collides with an entry of
  // `existing` in any section to alias + "::" + name, in all sections and
  // in the references the entries hold.
  static void qualify_collisions(const TrackSections& existing, TrackSections& incoming,
                                 std::string_view alias);
  // Writes the non-empty sections in order.
  void serialize(std::string& out) const;

  friend bool operator==(const TrackSections& a, const TrackSections& b);
};

using TrackDocument = folio::Document<TrackSections>;

// Fails (Line error of the preamble line, as folio Section) on a preamble
// directive other than a real '@import <path>' line.
[[nodiscard]] std::expected<void, folio::ParseError> check_meta_directives(const TrackDocument& document);
// Fails (Document error, as folio Section) on the first non-blank own line of
// any section, with a hint.
[[nodiscard]] std::expected<void, folio::ParseError> check_section_preambles(
    const TrackDocument& document);
// Fails (Document error, as folio Section) on the first quoted text or path
// that would not read back as it is: a double quote inside, or blanks
// doubled, at an edge, or other than single spaces.
[[nodiscard]] std::expected<void, folio::ParseError> check_writable(const TrackSections& sections);

// Lookups: the first entry of that exact name, or null.
[[nodiscard]] const Song* resolve_song(const TrackDocument& document, std::string_view name);
[[nodiscard]] const Song* resolve_jump(const TrackDocument& document, const Jump& jump);
[[nodiscard]] const song::note::Layer* resolve_layer(const TrackDocument& document, std::string_view name);
[[nodiscard]] const song::sound::Sound* resolve_sound(const TrackDocument& document, std::string_view name);
[[nodiscard]] const song::sample::Sample* resolve_sample(const TrackDocument& document,
                                                         std::string_view name);
[[nodiscard]] const song::Tuning* resolve_tuning(const TrackDocument& document, std::string_view name);
[[nodiscard]] const song::Scale* resolve_scale(const TrackDocument& document, std::string_view name);
[[nodiscard]] const std::vector<song::WavePoint>* resolve_wave(const TrackDocument& document,
                                                               std::string_view name);
[[nodiscard]] const std::vector<song::note::Note>* resolve_motif(const TrackDocument& document,
                                                                 std::string_view name);
[[nodiscard]] const std::vector<song::Subtitle>* resolve_subtitles(const TrackDocument& document,
                                                                   std::string_view name);
[[nodiscard]] const snapshot::Snapshot* resolve_snapshot(const TrackDocument& document,
                                                         std::string_view name);
[[nodiscard]] const ReverbPreset* resolve_reverb_preset(const TrackDocument& document,
                                                        std::string_view name);

}  // namespace sonorel::track::multisong
