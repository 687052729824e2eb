/*
 * Holds a track document's sections together: it parses blocks into typed lists, merges and
 * renames them, compares and writes them, and looks entries up by name. A block reaches its list
 * through try_parse_into, which matches the heading against the section name of each entry type.
 * The check functions stand apart from parsing and return errors for text that would be ignored or
 * would not read back. Because serialize cannot report failure, check_writable has to be called
 * before it.
 */
#include "sonorel/track/multisong/sections.hpp"

#include <fmt/format.h>

#include <tuple>

#include "base/text.hpp"
#include "folio/imports.hpp"
#include "sonorel/track/format/error.hpp"

namespace sonorel::track::multisong {

namespace {

// Calls f on every list, in section order.
template <class Sections, class F>
void for_each_list(Sections& s, F&& f) {
  // This order is also the order of written sections and decides which misplaced line is reported
  // first. A new list has to be added here and, by hand, in merge_first_wins, qualify_collisions
  // and operator==, which work on two objects at once.
  f(s.songs);
  f(s.layers);
  f(s.sounds);
  f(s.samples);
  f(s.tunings);
  f(s.scales);
  f(s.waves);
  f(s.subtitles);
  f(s.motifs);
  f(s.snapshots);
  f(s.reverb);
}

// Parses the whole block before touching the list, so a failed block leaves it unchanged. Entries
// and loose lines are appended, which lets a section that appears twice accumulate. The result
// true means that the section was recognised.
template <class T>
std::expected<bool, folio::ParseError> take_block(folio::SectionList<T>& list,
                                                  std::span<const std::string> lines,
                                                  std::span<const folio::Instance> instances) {
  auto block = folio::SectionList<T>::from_blocks(instances);
  if (!block) return std::unexpected(block.error());
  // A layer carries its own name besides the entry's, and the two have to agree.
  if constexpr (std::is_same_v<T, song::note::Layer>) {
    for (auto& entry : block->entries) entry.value.name = entry.name;
  }
  for (auto& entry : block->entries) list.entries.push_back(std::move(entry));
  list.lines.insert(list.lines.end(), lines.begin(), lines.end());
  return true;
}

folio::ParseError section_error(format::ParseError error) {
  return folio::ParseError::section(folio::box(std::move(error)));
}

// Order matters: the same entries in a different sequence compare as unequal. Loose lines before
// the first block count as well.
template <class T>
bool lists_equal(const folio::SectionList<T>& a, const folio::SectionList<T>& b) {
  if (a.lines != b.lines || a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    if (a.entries[i].name != b.entries[i].name || !(a.entries[i].value == b.entries[i].value)) return false;
  }
  return true;
}

template <class T>
const T* first_named(const folio::SectionList<T>& list, std::string_view name) {
  return list.get(name);
}

}  // namespace

// Returns false when no list has this section name, so the caller can tell an unknown section from
// a failed one. Section names must be distinct, since a second match would overwrite the first
// result.
std::expected<bool, folio::ParseError> TrackSections::try_parse_into(
    std::string_view name, std::span<const std::string> lines,
    std::span<const folio::Instance> instances) {
  std::expected<bool, folio::ParseError> taken = false;
  for_each_list(*this, [&](auto& list) {
    using T = typename std::decay_t<decltype(list.entries)>::value_type;
    using Value = decltype(T::value);
    if (name == Value::section_name) taken = take_block(list, lines, instances);
  });
  return taken;
}

void TrackSections::set_origin(const std::filesystem::path& path) {
  for_each_list(*this, [&](auto& list) { list.set_origin(path); });
}

// Taken by value so that the lists can be moved out of it. Each list is merged with its own kind.
void TrackSections::merge_first_wins(TrackSections other) {
  songs.merge_first_wins(std::move(other.songs));
  layers.merge_first_wins(std::move(other.layers));
  sounds.merge_first_wins(std::move(other.sounds));
  samples.merge_first_wins(std::move(other.samples));
  tunings.merge_first_wins(std::move(other.tunings));
  scales.merge_first_wins(std::move(other.scales));
  waves.merge_first_wins(std::move(other.waves));
  subtitles.merge_first_wins(std::move(other.subtitles));
  motifs.merge_first_wins(std::move(other.motifs));
  snapshots.merge_first_wins(std::move(other.snapshots));
  reverb.merge_first_wins(std::move(other.reverb));
}

// Changes the incoming side and leaves the existing one alone. It works in two passes: collisions
// from all lists are gathered first and then applied to all lists, because references cross
// sections. A layer, for instance, names tunings, scales, sounds and motifs, so renaming list by
// list would miss collisions found later.
void TrackSections::qualify_collisions(const TrackSections& existing, TrackSections& incoming,
                                       std::string_view alias) {
  // One map serves all sections and records no section kind, so a renamed name is replaced
  // wherever an entry refers to it, whatever it refers to.
  folio::RenameMap renames;
  const auto add = [&](const auto& mine, const auto& theirs) {
    renames.merge(theirs.collisions(mine, alias));
  };
  add(existing.songs, incoming.songs);
  add(existing.layers, incoming.layers);
  add(existing.sounds, incoming.sounds);
  add(existing.samples, incoming.samples);
  add(existing.tunings, incoming.tunings);
  add(existing.scales, incoming.scales);
  add(existing.waves, incoming.waves);
  add(existing.subtitles, incoming.subtitles);
  add(existing.motifs, incoming.motifs);
  add(existing.snapshots, incoming.snapshots);
  add(existing.reverb, incoming.reverb);
  for_each_list(incoming, [&](auto& list) { list.apply_renames(renames); });
}

// Sections come out in the fixed list order, whatever order they were read in.
void TrackSections::serialize(std::string& out) const {
  for_each_list(*this, [&](const auto& list) { list.serialize(out); });
}

bool operator==(const TrackSections& a, const TrackSections& b) {
  return lists_equal(a.songs, b.songs) && lists_equal(a.layers, b.layers) &&
         lists_equal(a.sounds, b.sounds) && lists_equal(a.samples, b.samples) &&
         lists_equal(a.tunings, b.tunings) && lists_equal(a.scales, b.scales) &&
         lists_equal(a.waves, b.waves) && lists_equal(a.subtitles, b.subtitles) &&
         lists_equal(a.motifs, b.motifs) && lists_equal(a.snapshots, b.snapshots) &&
         lists_equal(a.reverb, b.reverb);
}

// Looks at the preamble and stops at the first offending line. Blank lines and lines that do not
// start with '@' pass.
std::expected<void, folio::ParseError> check_meta_directives(const TrackDocument& document) {
  constexpr std::string_view kImport = "@import ";
  for (std::size_t i = 0; i < document.preamble.size(); ++i) {
    const std::string& raw = document.preamble[i];
    const std::string_view trimmed = base::trim(raw);
    if (trimmed.empty() || trimmed.front() != '@') continue;
    const std::vector<std::string_view> words = base::split_words(trimmed.substr(1));
    // A lone '@' has no words and yields an empty name. Blanks after the '@' are skipped, so "@
    // import x" also counts as an import here and is then refused by the stricter test below.
    const std::string_view word = words.empty() ? std::string_view() : words.front();
    if (word == "import") {
      // Only a line the document format reads as an import passes; anything
      // else that looks like one would be dropped without a word.
      const std::string_view line(raw);
      // Tests the raw line, not the trimmed one. "@import a" passes, while an indented "  @import
      // a", a tab in place of the space, and "@import " without a path are refused.
      if (line.starts_with(kImport) && !base::split_words(line.substr(kImport.size())).empty()) continue;
      return std::unexpected(section_error(format::err(
          i + 1, fmt::format("'{}' looks like an import but is not one: write '@import <path>' at "
                             "the start of the line",
                             raw))));
    }
    return std::unexpected(section_error(format::err(
        i + 1, fmt::format("'@{}' outside a song block does nothing: only '@import' is a "
                           "document-level directive, a song header belongs in a '## <name>' "
                           "block under '# Songs'",
                           word))));
  }
  return {};
}

// Reports the first non-blank line that stands ahead of a section's first block, going through the
// sections in list order.
std::expected<void, folio::ParseError> check_section_preambles(const TrackDocument& document) {
  std::expected<void, folio::ParseError> result;
  for_each_list(document.sections, [&](const auto& list) {
    // for_each_list cannot be stopped early, so the remaining lists are skipped here to keep the
    // first error.
    if (!result) return;
    using T = typename std::decay_t<decltype(list.entries)>::value_type;
    const std::string_view section = decltype(T::value)::section_name;
    for (const std::string& line : list.lines) {
      const std::string_view text = base::trim(line);
      if (text.empty()) continue;
      std::string hint = fmt::format("move it into a '## <name>' block under '# {}'", section);
      if (section == "Sounds") {
        const std::size_t colon = text.find(':');
        // Recognises a line that starts with one word directly followed by a colon. For "kick: 1"
        // the colon is at 4 and the word has 4 characters, so the special hint is used. "kick : 1"
        // has its colon at 5, and "my kick: 1" has two words, so both keep the general hint. The
        // size test has to come before front(), which needs a non-empty list.
        if (colon != std::string_view::npos && colon > 0 &&
            base::split_words(text.substr(0, colon)).size() == 1 &&
            base::split_words(text.substr(0, colon)).front().size() == colon) {
          hint = fmt::format(
              "the pre-0.20 one-line sound syntax was replaced by a '## {}' block, one harmonic "
              "per line and every setting as its own '@' directive",
              text.substr(0, colon));
        }
      }
      // The stored lines hold text without positions, so the message quotes the line instead of
      // giving a number.
      result = std::unexpected(section_error(format::document_err(fmt::format(
          "'{}' sits before the first block of '# {}', where nothing reads it: {}", text, section,
          hint))));
      return;
    }
  });
  return result;
}

namespace {

// Why a quoted text would not read back, or empty.
std::string_view unwritable_reason(std::string_view text) {
  // A quote is refused first; then the words are joined again with single spaces and compared with
  // the original. "a  b" becomes "a b" and is refused, as is text with a blank at either end,
  // while empty text passes. The returned views point at literals, so they stay valid after the
  // call.
  if (text.find('"') != std::string_view::npos) return "a double quote inside does not read back";
  std::string joined;
  for (const std::string_view word : base::split_words(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (joined != text) return "blanks other than single spaces between words do not read back";
  return {};
}

std::expected<void, folio::ParseError> check_text(std::string_view text) {
  const std::string_view reason = unwritable_reason(text);
  if (reason.empty()) return {};
  return std::unexpected(section_error(format::document_err(fmt::format("'{}' cannot be written: {}", text, reason))));
}

std::expected<void, folio::ParseError> check_notes(const std::vector<song::note::Note>& notes) {
  for (const song::note::Note& note : notes) {
    if (auto ok = check_text(note.text); !ok) return ok;
  }
  return {};
}

// A template because motif and subtrack placements are different types that both hold overrides
// with an optional text.
template <class Placement>
std::expected<void, folio::ParseError> check_overrides(const std::vector<Placement>& placements) {
  for (const Placement& placement : placements) {
    for (const auto& change : placement.overrides) {
      // An override without a text has nothing to write; one with an empty text goes through the
      // check and passes.
      if (!change.text) continue;
      if (auto ok = check_text(*change.text); !ok) return ok;
    }
  }
  return {};
}

}  // namespace

// Returns the first text that would not survive a write and a read, going through layers, motifs,
// samples, sounds and subtitles in that order. The sections are not changed.
std::expected<void, folio::ParseError> check_writable(const TrackSections& sections) {
  for (const auto& entry : sections.layers.entries) {
    if (auto ok = check_notes(entry.value.notes); !ok) return ok;
    if (auto ok = check_overrides(entry.value.motifs); !ok) return ok;
    if (auto ok = check_overrides(entry.value.subtracks); !ok) return ok;
  }
  for (const auto& entry : sections.motifs.entries) {
    if (auto ok = check_notes(entry.value.notes); !ok) return ok;
  }
  for (const auto& entry : sections.samples.entries) {
    if (auto ok = check_text(entry.value.file); !ok) return ok;
  }
  for (const auto& entry : sections.sounds.entries) {
    for (const auto& zone : entry.value.sample_zones) {
      // A zone's source is a variant, and the file alternative is the one with a path to check;
      // for other sources get_if gives null.
      if (const auto* file = std::get_if<song::sample::FileSource>(&zone.source)) {
        if (auto ok = check_text(file->path); !ok) return ok;
      }
    }
  }
  for (const auto& entry : sections.subtitles.entries) {
    for (const song::Subtitle& subtitle : entry.value.subtitles) {
      // Subtitles follow a looser rule than the quoted texts above: quotes and repeated blanks
      // inside are accepted, and just the edges matter. "a  b" passes and " a" is refused.
      if (!subtitle.text.empty() && base::trim(subtitle.text) != subtitle.text) {
        return std::unexpected(section_error(format::document_err(
            fmt::format("'{}' cannot be written: blanks at its edges do not read back", subtitle.text))));
      }
    }
  }
  return {};
}

// Like the other resolve functions, this hands out a pointer borrowed from the document, which
// must not outlive it, and null when the name is not found.
const Song* resolve_song(const TrackDocument& document, std::string_view name) {
  return first_named(document.sections.songs, name);
}
// A jump's target is looked up among the songs of the same document.
const Song* resolve_jump(const TrackDocument& document, const Jump& jump) {
  return first_named(document.sections.songs, jump.target);
}
const song::note::Layer* resolve_layer(const TrackDocument& document, std::string_view name) {
  return first_named(document.sections.layers, name);
}
const song::sound::Sound* resolve_sound(const TrackDocument& document, std::string_view name) {
  return first_named(document.sections.sounds, name);
}
const song::sample::Sample* resolve_sample(const TrackDocument& document, std::string_view name) {
  return first_named(document.sections.samples, name);
}
const song::Tuning* resolve_tuning(const TrackDocument& document, std::string_view name) {
  return first_named(document.sections.tunings, name);
}
const song::Scale* resolve_scale(const TrackDocument& document, std::string_view name) {
  return first_named(document.sections.scales, name);
}
// Unwraps the entry to its points. Null means that there is no such wave, whereas a wave with an
// empty body gives a pointer to an empty vector.
const std::vector<song::WavePoint>* resolve_wave(const TrackDocument& document, std::string_view name) {
  const wave::Wave* found = first_named(document.sections.waves, name);
  return found ? &found->points : nullptr;
}
// As with waves, a missing motif gives null and a motif without notes gives an empty vector, so
// callers can tell the two apart.
const std::vector<song::note::Note>* resolve_motif(const TrackDocument& document, std::string_view name) {
  const motif::Motif* found = first_named(document.sections.motifs, name);
  return found ? &found->notes : nullptr;
}
const std::vector<song::Subtitle>* resolve_subtitles(const TrackDocument& document,
                                                     std::string_view name) {
  const subtitle::SubtitleTrack* found = first_named(document.sections.subtitles, name);
  return found ? &found->subtitles : nullptr;
}
const snapshot::Snapshot* resolve_snapshot(const TrackDocument& document, std::string_view name) {
  return first_named(document.sections.snapshots, name);
}
const ReverbPreset* resolve_reverb_preset(const TrackDocument& document, std::string_view name) {
  return first_named(document.sections.reverb, name);
}

}  // namespace sonorel::track::multisong
