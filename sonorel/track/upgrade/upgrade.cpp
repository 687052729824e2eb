/*
 * Converts old track documents in two passes over a copy: the loose lines of the sounds section
 * become sound blocks, then preamble directives become a song if no song block exists. Each old
 * sound line is cut at its first colon and then at commas, and the pieces are handed as body lines
 * to the regular sound parser. So this code knows the old separators and directive words, and
 * leaves the syntax of an entry to the parser. An error returns before the copy is moved back.
 */
#include "sonorel/track/upgrade/upgrade.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/text.hpp"
#include "sonorel/track/format/error.hpp"

namespace sonorel::track::upgrade {

namespace {

// Compared with an entry's whole first word. The array size is written out, so adding a word
// without raising it does not compile.
constexpr std::array<std::string_view, 16> kDirectiveWords = {
    "voice",   "steps",   "noise",   "decay",   "slide",    "detune",     "volume",    "attack",
    "sample",  "sustain", "release", "vibrato", "tremolo",  "arpeggio",   "distortion", "vol-jitter"};

folio::ParseError document_error(std::string message) {
  return folio::ParseError::section(folio::box(format::document_err(std::move(message))));
}

// Goes by code point, so multi-byte spaces count too; an undecodable byte is stepped over singly,
// which keeps the loop advancing.
bool has_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = base::decode_utf8(text, pos);
    if (decoded && base::is_white_space(decoded->code_point)) return true;
    pos += decoded ? decoded->length : 1;
  }
  return false;
}

// Changes the sections in place and stops at the first bad line, with earlier lines already
// converted, so the caller must pass a copy.
std::expected<void, folio::ParseError> upgrade_sound_lines(multisong::TrackSections& sections) {
  std::vector<std::string> lines = std::move(sections.sounds.lines);
  sections.sounds.lines.clear();
  for (const std::string& line : lines) {
    const std::string_view trimmed = base::trim(line);
    if (trimmed.empty()) continue;
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) {
      return std::unexpected(document_error(fmt::format(
          "'{}' sits before the first block of '# Sounds' and is not a pre-0.20 sound definition either",
          trimmed)));
    }
    const std::string name(base::trim(trimmed.substr(0, colon)));
    const std::string_view rest = trimmed.substr(colon + 1);
    if (std::count(rest.begin(), rest.end(), '"') % 2 != 0) {
      return std::unexpected(document_error(fmt::format(
          "sound '{}' has an unbalanced quote, so its entries cannot be split on commas safely", name)));
    }
    if (sections.sounds.get(name) != nullptr) {
      return std::unexpected(document_error(fmt::format(
          "sound '{0}' is defined both in the old one-line syntax and as a '## {0}' block", name)));
    }
    std::vector<std::string> body;
    std::size_t from = 0;
    // A missing comma makes the piece run to the end and puts from past it, ending the loop. "
    // sine 1,, volume 0.3" yields "sine 1", an empty piece that is dropped, and "volume 0.3".
    while (from <= rest.size()) {
      const std::size_t comma = std::min(rest.find(',', from), rest.size());
      const std::string_view entry = base::trim(rest.substr(from, comma - from));
      if (!entry.empty()) body.push_back(sound_entry_line(entry));
      from = comma + 1;
    }
    auto sound = song::sound::Sound::parse(body);
    if (!sound) return std::unexpected(sound.error());
    sections.sounds.entries.push_back({name, std::move(*sound), std::nullopt});
  }
  return {};
}

// The file stem of a jump target written as a path, or the target itself.
void to_file_stem(std::string& target) {
  // "songs/intro.track" gives "intro"; "songs/" has an empty stem and stays whole.
  const std::string stem = std::filesystem::path(target).stem().native();
  if (!stem.empty() && base::is_valid_utf8(stem)) target = stem;
}

bool is_import_line(std::string_view line) {
  return base::trim(line).starts_with("@import");
}

}  // namespace

// "volume 0.5" becomes "@volume 0.5", while "sine@2 0.3" stays, its first word being "sine@2".
std::string sound_entry_line(std::string_view entry) {
  const std::vector<std::string_view> words = base::split_words(entry);
  if (!words.empty() &&
      std::find(kDirectiveWords.begin(), kDirectiveWords.end(), words.front()) != kDirectiveWords.end()) {
    std::string line = "@";
    line += entry;
    return line;
  }
  return std::string(entry);
}

std::expected<bool, folio::ParseError> upgrade_pre_0_20(multisong::TrackDocument& document,
                                                        std::string_view song_name) {
  for (const folio::UnknownSection& section : document.unknown) {
    if (has_white_space(section.name)) {
      return std::unexpected(document_error(fmt::format(
          "'# {}' is a pre-0.13 header carrying its name, older than this upgrade handles: rewrite it "
          "as a '## <name>' block under a plural section header by hand first",
          section.name)));
    }
  }
  multisong::TrackDocument copy = document;
  // Read before the conversion, which empties the lines.
  const bool had_sound_lines = !copy.sections.sounds.lines.empty();
  if (auto ok = upgrade_sound_lines(copy.sections); !ok) return std::unexpected(ok.error());

  bool added_song = false;
  if (copy.sections.songs.entries.empty()) {
    std::vector<std::string> song_lines;
    std::vector<std::string> imports;
    // Blank lines go to neither list. The preamble is replaced only if a song line was found, so
    // one of imports and blanks stays untouched.
    for (const std::string& line : copy.preamble) {
      if (base::trim(line).empty()) continue;
      if (is_import_line(line)) {
        imports.push_back(line);
      } else {
        song_lines.push_back(line);
      }
    }
    if (!song_lines.empty()) {
      auto song = multisong::Song::parse(song_lines);
      if (!song) return std::unexpected(song.error());
      // A song that lists no layers gets the names of all layer blocks, in document order.
      if (song->layers.empty()) {
        for (const auto& layer : copy.sections.layers.entries) song->layers.push_back(layer.name);
      }
      for (auto& jump : song->jumps) to_file_stem(jump.target);
      for (auto& jump_at : song->jump_ats) to_file_stem(jump_at.jump.target);
      copy.sections.songs.entries.push_back({std::string(song_name), std::move(*song), std::nullopt});
      copy.preamble = std::move(imports);
      added_song = true;
    }
  }
  document = std::move(copy);
  return added_song || had_sound_lines;
}

}  // namespace sonorel::track::upgrade
