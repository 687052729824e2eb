// Typed sections: the contract an entry type implements (`folio::Section`),
// the list of one section's entries (`folio::SectionList`) and the writers
// of blocks and instances.
//
//   struct Scale {                     // one '##' entry of '# Scales'
//     static constexpr std::string_view section_name = "Scales";
//     static std::expected<Scale, folio::ParseError> parse(std::span<const std::string>);
//     void rename_references(const folio::RenameMap&) {}
//     void serialize(std::string& out) const;
//   };
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folio/error.hpp"
#include "folio/tree.hpp"

namespace folio {

// Old name to new name.
using RenameMap = std::map<std::string, std::string>;

// An entry type of one section. `parse` gets one instance's body lines
// (blank edges removed) and numbers line errors from 1 at the first of them
// (SectionAt); errors tied to no line are Section.
template <class T>
concept Section = requires(T& value, const T& const_value, std::span<const std::string> lines,
                           const RenameMap& renames, std::string& out) {
  { T::section_name } -> std::convertible_to<std::string_view>;
  { T::parse(lines) } -> std::same_as<std::expected<T, ParseError>>;
  value.rename_references(renames);
  const_value.serialize(out);
};

// Parses one instance's lines as a T; errors are moved to document lines.
template <Section T>
[[nodiscard]] std::expected<T, ParseError> parse_nested(const Instance& instance) {
  auto value = T::parse(instance.lines);
  if (!value) return std::unexpected(value.error().shifted(instance.line));
  return value;
}

// Prepares output for the next block: appends '\n' unless the output is
// empty or already ends in two line feeds.
void separate(std::string& out);

// Writes an instance header at `depth` (0 for '##'), its lines and its children.
void serialize_instance(std::string& out, const Instance& instance, std::size_t depth);

// A block that no section took, kept whole for writing back.
struct UnknownSection {
  std::string name;
  std::vector<std::string> lines;
  std::vector<Instance> instances;

  // Appends "# name", its own lines after an empty line, and its instances.
  void serialize(std::string& out) const;

  friend bool operator==(const UnknownSection&, const UnknownSection&) = default;
};

// One entry of a section.
template <class T>
struct Named {
  std::string name;
  T value;
  std::optional<std::filesystem::path> origin;  // the importing source; none when parsed directly
};

// The entries of one section type, in document order; names may repeat and
// every lookup takes the first.
template <Section T>
struct SectionList {
  std::vector<std::string> lines;  // the blocks' own lines, kept for writing back
  std::vector<Named<T>> entries;

  // One entry per instance (its deeper instances are not read); the first
  // failing instance fails the whole list with its error on document lines.
  [[nodiscard]] static std::expected<SectionList, ParseError> from_blocks(
      std::span<const Instance> instances) {
    SectionList list;
    list.entries.reserve(instances.size());
    for (const Instance& instance : instances) {
      auto value = parse_nested<T>(instance);
      if (!value) return std::unexpected(value.error());
      list.entries.push_back(Named<T>{instance.name, std::move(*value), std::nullopt});
    }
    return list;
  }

  // For this (incoming) list against an existing one: each name present in
  // both maps to alias + "::" + name.
  [[nodiscard]] RenameMap collisions(const SectionList& existing, std::string_view alias) const {
    RenameMap renames;
    if (existing.entries.empty()) return renames;
    std::set<std::string_view> names;
    for (const Named<T>& entry : existing.entries) names.insert(entry.name);
    for (const Named<T>& entry : entries) {
      if (names.contains(entry.name)) {
        renames.emplace(entry.name, std::string(alias) + "::" + entry.name);
      }
    }
    return renames;
  }

  // Renames entries named in the map, then lets every value rename its
  // references. An empty map changes nothing.
  void apply_renames(const RenameMap& renames) {
    if (renames.empty()) return;
    for (Named<T>& entry : entries) {
      if (const auto it = renames.find(entry.name); it != renames.end()) entry.name = it->second;
    }
    for (Named<T>& entry : entries) entry.value.rename_references(renames);
  }

  // Appends the other list's own lines, then each of its entries whose name
  // is not yet present (entries appended by this merge included).
  void merge_first_wins(SectionList other) {
    lines.insert(lines.end(), std::make_move_iterator(other.lines.begin()),
                 std::make_move_iterator(other.lines.end()));
    std::set<std::string> names;
    for (const Named<T>& entry : entries) names.insert(entry.name);
    for (Named<T>& entry : other.entries) {
      if (names.insert(entry.name).second) entries.push_back(std::move(entry));
    }
  }

  // Sets the origin of every entry that has none.
  void set_origin(const std::filesystem::path& path) {
    for (Named<T>& entry : entries) {
      if (!entry.origin) entry.origin = path;
    }
  }

  // The value of the first entry of that name, or null.
  [[nodiscard]] const T* get(std::string_view name) const {
    for (const Named<T>& entry : entries) {
      if (entry.name == name) return &entry.value;
    }
    return nullptr;
  }

  // Appends "# <section>", the own lines and every entry; nothing when empty.
  void serialize(std::string& out) const {
    if (lines.empty() && entries.empty()) return;
    separate(out);
    out += "# ";
    out += T::section_name;
    out += '\n';
    if (!lines.empty()) {
      out += '\n';
      for (const std::string& line : lines) {
        out += line;
        out += '\n';
      }
    }
    for (const Named<T>& entry : entries) {
      separate(out);
      out += "## ";
      out += entry.name;
      out += '\n';
      entry.value.serialize(out);
    }
  }
};

}  // namespace folio
