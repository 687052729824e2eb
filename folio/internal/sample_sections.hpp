// A small client of the document layer, used by the tests, the fuzz entry
// and the benchmarks: two sections whose entries are plain lines.
//
//   # Words              # Refs
//   ## lead              ## song
//   any line             use lead      <- a reference, renamed with its target
//   bad  -> SectionAt    fail -> Section
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folio/error.hpp"
#include "folio/section.hpp"

namespace folio::internal {

// An error that is nothing but its text. It leaves cause() at the null default, so it ends the
// error chain.
class SampleError : public ErrorSource {
 public:
  explicit SampleError(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] std::string message() const override { return text_; }
  [[nodiscard]] std::string debug() const override { return "SampleError(" + debug_quote(text_) + ")"; }

 private:
  std::string text_;
};

// Lines read as they stand; a line "bad" fails on its line, a line "fail"
// fails with no line.
template <const char* Name>
struct LinesEntry {
  static constexpr std::string_view section_name = Name;
  std::vector<std::string> lines;

  // Stops at the first failing line and returns no entry, so the lines read before it are lost.
  [[nodiscard]] static std::expected<LinesEntry, ParseError> parse(
      std::span<const std::string> body) {
    LinesEntry entry;
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] == "bad") {
        // The line is counted from 1 at the top of the body, the form ParseError::shifted expects:
        // the third line gives 3, and with a base of 10 it becomes 12.
        return std::unexpected(ParseError::section_at(i + 1, box(SampleError("bad line"))));
      }
      if (body[i] == "fail") return std::unexpected(ParseError::section(box(SampleError("failed"))));
      entry.lines.push_back(body[i]);
    }
    return entry;
  }

  // Lines "use <name>" refer to other entries.
  void rename_references(const RenameMap& renames) {
    for (std::string& line : lines) {
      if (!line.starts_with("use ")) continue;
      // All text after the four characters of "use " must equal a renamed name, so a trailing
      // blank prevents the match. A line is looked up once; with a to b and b to c, "use a"
      // becomes "use b".
      if (const auto it = renames.find(line.substr(4)); it != renames.end()) {
        line = "use " + it->second;
      }
    }
  }

  void serialize(std::string& out) const {
    for (const std::string& line : lines) {
      out += line;
      out += '\n';
    }
  }

  friend bool operator==(const LinesEntry&, const LinesEntry&) = default;
};

// A string literal cannot be a template argument for a pointer, so the names are kept in arrays.
// Their separate addresses also make Words and Refs distinct types.
inline constexpr char kWordsName[] = "Words";
inline constexpr char kRefsName[] = "Refs";
using Words = LinesEntry<kWordsName>;
using Refs = LinesEntry<kRefsName>;

struct SampleSections {
  SectionList<Words> words;
  SectionList<Refs> refs;

  void set_origin(const std::filesystem::path& path) {
    words.set_origin(path);
    refs.set_origin(path);
  }

  [[nodiscard]] std::expected<bool, ParseError> try_parse_into(
      std::string_view name, std::span<const std::string> lines,
      std::span<const Instance> instances) {
    if (name == Words::section_name) return take(words, lines, instances);
    if (name == Refs::section_name) return take(refs, lines, instances);
    // False says that the name belongs to neither list, which is different from an error in a
    // section that does.
    return false;
  }

  void merge_first_wins(SampleSections other) {
    words.merge_first_wins(std::move(other.words));
    refs.merge_first_wins(std::move(other.refs));
  }

  // Renames from both lists are gathered before either is applied. A Refs line may name a Words
  // entry, so "use lead" has to follow when lead is renamed in the other list.
  static void qualify_collisions(const SampleSections& existing, SampleSections& incoming,
                                 std::string_view alias) {
    RenameMap renames = incoming.words.collisions(existing.words, alias);
    renames.merge(incoming.refs.collisions(existing.refs, alias));
    incoming.words.apply_renames(renames);
    incoming.refs.apply_renames(renames);
  }

  void serialize(std::string& out) const {
    words.serialize(out);
    refs.serialize(out);
  }

 private:
  template <class T>
  static std::expected<bool, ParseError> take(SectionList<T>& list,
                                              std::span<const std::string> lines,
                                              std::span<const Instance> instances) {
    // The blocks are parsed into a separate list first, so a failure leaves the target as it was.
    auto parsed = SectionList<T>::from_blocks(instances);
    if (!parsed) return std::unexpected(parsed.error());
    // Entries are appended, so a second section of the same name adds to the first.
    for (auto& entry : parsed->entries) list.entries.push_back(std::move(entry));
    list.lines.insert(list.lines.end(), lines.begin(), lines.end());
    return true;
  }
};

}  // namespace folio::internal
