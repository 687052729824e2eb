// A song program: one track text with its imports resolved and merged,
// checked, and the song it starts on. Built once, then only read.
//
//   auto program = SongProgram::from_sources("title.track",
//                                            {{"palette.track", palette}, {"title.track", title}});
//   program->entry_song();   // the first song of title.track
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folio/error.hpp"
#include "folio/imports.hpp"
#include "sonorel/track/multisong/sections.hpp"

namespace sonorel::track::graph {

// A named text, as a source of an in-memory program.
using Source = std::pair<std::string, std::string>;

// The loader of in-memory programs: a "std:" library, else the source named
// like the import path's last component (directories, trailing slashes and
// "." ignored), else nothing. Loads are keyed by what they match, so one
// source loads once per resolution. It never touches the file system.
[[nodiscard]] folio::imports::Loader memory_loader(std::vector<Source> sources);

class SongProgram {
 public:
  // Reads the entry source, resolves its imports among the sources (a later
  // source of one name wins) and builds the program. Fails with "line 0:
  // entry '{}' is not among the given sources", or folio's own errors.
  [[nodiscard]] static std::expected<SongProgram, folio::ParseError> from_sources(
      std::string_view entry, const std::vector<Source>& sources);
  // Checks a document whose imports are resolved and picks its first song.
  // Fails with the document checks' errors, "line 0: the entry document
  // defines no song", on subtracks nested deeper than 256 layers, or on
  // placements too entangled to measure within the walk's step budget.
  [[nodiscard]] static std::expected<SongProgram, folio::ParseError> from_document(
      multisong::TrackDocument document, std::optional<std::filesystem::path> source);

  [[nodiscard]] const multisong::TrackDocument& document() const { return document_; }
  [[nodiscard]] const std::string& entry_name() const { return entry_; }
  // The document moved out; the program is left without one.
  [[nodiscard]] multisong::TrackDocument take_document() && { return std::move(document_); }
  [[nodiscard]] const std::optional<std::filesystem::path>& source_path() const { return source_; }
  // The first song named like the entry; never null.
  [[nodiscard]] const multisong::Song& entry_song() const;
  // The song's length in beats, or nothing for an unknown song.
  [[nodiscard]] std::optional<float> song_length(std::string_view song) const;
  // The layers on a cycle of subtrack placements, sorted, without repeats.
  [[nodiscard]] const std::vector<std::string>& cyclic_subtracks() const { return cycles_; }
  // "song::marker" per jump-at point whose marker its song lacks.
  [[nodiscard]] std::vector<std::string> unresolved_jump_markers() const;
  // Jump and jump-at targets naming no song, repeats kept.
  [[nodiscard]] std::vector<std::string> unresolved_jump_targets() const;

 private:
  SongProgram() = default;

  multisong::TrackDocument document_;
  std::string entry_;
  std::optional<std::filesystem::path> source_;
  std::vector<std::string> cycles_;
  std::vector<float> lengths_;  // per entry of the songs list, in its order
};

}  // namespace sonorel::track::graph
