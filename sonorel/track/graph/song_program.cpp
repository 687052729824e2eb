/*
 * Builds a song program from in-memory texts or a ready document, then answers questions about it.
 * from_sources finds the entry text, parses it, merges its imports through the memory loader and
 * hands the result to from_document, which checks it, measures every song and picks the first.
 * What can fail happens during that build, so the queries have no error to return. The stored
 * lengths run parallel to the songs list, so the two must stay in step.
 */
#include "sonorel/track/graph/song_program.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>

#include "base/text.hpp"
#include "sonorel/track/format/error.hpp"
#include "sonorel/track/format/source.hpp"
#include "sonorel/track/graph/subtracks.hpp"

namespace sonorel::track::graph {

namespace {

folio::ParseError line_zero(std::string message) {
  return folio::ParseError::section(folio::box(format::err(0, std::move(message))));
}

// The path's last component: trailing separators and "." components are
// passed over ("palette.track/" and "palette.track/." name palette.track);
// a path ending in ".." or with no component names nothing.
std::optional<std::string> file_name(const std::filesystem::path& path) {
  // relative_path drops the root, so "/" has no component and names nothing. A trailing slash
  // shows up as an empty part, which the loop skips.
  std::optional<std::string> last;
  for (const auto& part : path.relative_path()) {
    const std::string& text = part.native();
    if (text.empty() || text == ".") continue;
    last = text;
  }
  // ".." is kept as a component above so that "palette.track/.." ends here with nothing instead of
  // naming palette.track.
  if (!last || *last == ".." || !base::is_valid_utf8(*last)) return std::nullopt;
  return last;
}

}  // namespace

folio::imports::Loader memory_loader(std::vector<Source> sources) {
  // Shared, because the closure outlives this call and its copies can then use one map instead of
  // duplicating the texts.
  auto by_name = std::make_shared<std::map<std::string, std::string>>();
  for (auto& [name, text] : sources) (*by_name)[std::move(name)] = std::move(text);
  folio::imports::Loader loader;
  loader.load = [by_name](const std::filesystem::path& resolved, bool) -> std::optional<std::string> {
    // Libraries are tried before the sources, so a source cannot stand in for a library of the
    // same path.
    if (auto text = format::source::std_import(resolved)) return text;
    const auto file = file_name(resolved);
    if (!file) return std::nullopt;
    const auto found = by_name->find(*file);
    if (found == by_name->end()) return std::nullopt;
    return found->second;
  };
  // A load is remembered by what it matched, so an import of one file name
  // under many directories loads once per resolution.
  loader.key = [](const std::filesystem::path& resolved) -> std::string {
    // The key has to follow the same choices as load. A "std:" path that matches no library falls
    // through to its file name, just as it does there. "x/t2" and "y/t2" both give "file:t2", and
    // the prefixes keep names and unmatched paths apart.
    if (format::source::is_std_path(resolved) && format::source::std_source(resolved.native())) {
      return resolved.native();
    }
    if (auto file = file_name(resolved)) return "file:" + *file;
    return "path:" + resolved.string();
  };
  return loader;
}

std::expected<SongProgram, folio::ParseError> SongProgram::from_sources(
    std::string_view entry, const std::vector<Source>& sources) {
  // std::less<> lets find take the string_view without building a string.
  std::map<std::string, std::string, std::less<>> by_name;
  // A later source overwrites an earlier one of the same name, in agreement with memory_loader, so
  // the entry and the imports see the same texts.
  for (const auto& [name, text] : sources) by_name[name] = text;
  const auto found = by_name.find(entry);
  if (found == by_name.end()) {
    return std::unexpected(line_zero(fmt::format("entry '{}' is not among the given sources", entry)));
  }
  auto document = multisong::TrackDocument::parse_with(found->second, false);
  if (!document) return std::unexpected(document.error());
  // Imports are merged into the document in place, before from_document, whose checks and lengths
  // need the merged layers and songs.
  auto resolved = document->resolve_imports_with_strictness(std::nullopt, false, false,
                                                            memory_loader(sources));
  if (!resolved) return std::unexpected(resolved.error());
  return from_document(std::move(*document), std::nullopt);
}

std::expected<SongProgram, folio::ParseError> SongProgram::from_document(
    multisong::TrackDocument document, std::optional<std::filesystem::path> source) {
  if (auto ok = multisong::check_meta_directives(document); !ok) return std::unexpected(ok.error());
  if (auto ok = multisong::check_section_preambles(document); !ok) return std::unexpected(ok.error());
  // Must precede the front() call below, which needs at least one song.
  if (document.sections.songs.entries.empty()) {
    return std::unexpected(line_zero("the entry document defines no song"));
  }
  auto cycles = graph::cyclic_subtracks(document);
  if (!cycles) return std::unexpected(cycles.error());
  // Song lengths walk the same placements; they are worked out here, once,
  // so that refusing too deep or too entangled nesting keeps the queries
  // infallible and the queries cost no walk.
  std::vector<float> lengths;
  lengths.reserve(document.sections.songs.entries.size());
  for (const auto& entry : document.sections.songs.entries) {
    auto length = graph::song_length(document, entry.value);
    // A single song that cannot be measured refuses the whole program, even if it is not the
    // entry.
    if (!length) return std::unexpected(length.error());
    lengths.push_back(*length);
  }
  SongProgram program;
  program.lengths_ = std::move(lengths);
  // The name is copied out before the next line moves the document away.
  program.entry_ = document.sections.songs.entries.front().name;
  program.document_ = std::move(document);
  program.source_ = std::move(source);
  program.cycles_ = std::move(*cycles);
  return program;
}

const multisong::Song& SongProgram::entry_song() const {
  // The dereference relies on entry_ naming a song of document_, which from_document ensures;
  // after take_document that no longer holds.
  return *multisong::resolve_song(document_, entry_);
}

std::optional<float> SongProgram::song_length(std::string_view song) const {
  const auto& entries = document_.sections.songs.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // lengths_ was filled in the order of this list, so the index serves both. Of songs sharing a
    // name, the first answers.
    if (entries[i].name == song) return lengths_[i];
  }
  return std::nullopt;
}

std::vector<std::string> SongProgram::unresolved_jump_markers() const {
  std::vector<std::string> out;
  for (const auto& entry : document_.sections.songs.entries) {
    for (const auto& jump_at : entry.value.jump_ats) {
      // A position holds either a marker name or a beat; a beat such as 16 has nothing to look up
      // and is passed over. Markers are sought only in the jump's own song.
      const auto* marker = std::get_if<std::string>(&jump_at.position.value);
      if (marker && !jump_at.position.beat_in(entry.value.markers)) {
        out.push_back(entry.name + "::" + *marker);
      }
    }
  }
  return out;
}

std::vector<std::string> SongProgram::unresolved_jump_targets() const {
  std::vector<std::string> out;
  const auto check = [&](const multisong::Jump& jump) {
    if (!multisong::resolve_jump(document_, jump)) out.push_back(jump.target);
  };
  // Targets come out song by song, plain jumps before jump-at points. Unlike markers, they are
  // looked up across the whole document.
  for (const auto& entry : document_.sections.songs.entries) {
    for (const auto& jump : entry.value.jumps) check(jump);
    for (const auto& jump_at : entry.value.jump_ats) check(jump_at.jump);
  }
  return out;
}

}  // namespace sonorel::track::graph
