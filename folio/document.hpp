// Typed documents: a text read into its preamble, '# Meta', the client's
// typed sections and the blocks nothing took; and import resolution, which
// loads a document's imports through a caller's loader and merges their
// sections depth-first, first entry of a name winning.
//
//   auto doc = folio::Document<TrackSections>::parse_with(text, /*strict=*/false);
//   folio::imports::Loader loader{.load = ...};
//   auto ok = doc->resolve_imports_with_strictness(std::nullopt, false, false, loader);
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folio/error.hpp"
#include "folio/imports.hpp"
#include "folio/meta.hpp"
#include "folio/section.hpp"
#include "folio/tree.hpp"

namespace folio {

// A client's container of all its sections. Default construction gives the
// empty value; try_parse_into answers true when it took the block, false
// when the name is none of its sections; qualify_collisions renames the
// incoming entries that collide with existing ones under the alias.
template <class S>
concept Sections =
    std::default_initializable<S> && std::movable<S> &&
    requires(S& sections, const S& existing, S&& other, const std::filesystem::path& path,
             std::string_view name, std::span<const std::string> lines,
             std::span<const Instance> instances, std::string& out) {
      sections.set_origin(path);
      { sections.try_parse_into(name, lines, instances) } -> std::same_as<std::expected<bool, ParseError>>;
      sections.merge_first_wins(std::move(other));
      S::qualify_collisions(existing, sections, name);
      existing.serialize(out);
    };

// Imports may nest at most this many documents deep.
inline constexpr std::size_t kMaxImportDepth = 64;
// One resolution asks its loader for at most this many sources.
inline constexpr std::size_t kMaxImportLoads = 4096;

template <Sections S>
struct Document;

namespace imports {

// Resolves one import against `base` and, depth-first, the imports of the
// document it loads, merging every loaded document's sections into
// `target`. A key already in `visited` is skipped; a source the loader does
// not have is skipped. A parse failure is returned as Import around it;
// nesting past kMaxImportDepth is ImportTooDeep, and a load that would make
// `visited` hold more than kMaxImportLoads keys is TooManyImports.
template <Sections S>
[[nodiscard]] std::expected<void, ParseError> load_import(
    S& target, const std::optional<std::filesystem::path>& base, std::string_view path,
    const std::optional<std::string>& alias, bool refresh, bool run_refresh, bool strict,
    const Loader& loader, std::set<std::string>& visited, std::size_t depth = 1);

}  // namespace imports

template <Sections S>
struct Document {
  std::vector<std::string> preamble;   // lines before the first header, as read
  meta::Meta meta;                     // empty without a '# Meta' block
  S sections;                          // the blocks the client took
  std::vector<UnknownSection> unknown;  // the rest, '# Imports' blocks included

  // Reads a text. Strict reading also refuses stray preamble lines. The
  // first error ends reading; nothing partial is returned.
  [[nodiscard]] static std::expected<Document, ParseError> parse_with(std::string_view text,
                                                                      bool strict) {
    auto split = split_document(text);
    if (!split) return std::unexpected(split.error());
    if (strict) {
      auto ok = reject_stray_meta(split->preamble);
      if (!ok) return std::unexpected(ok.error());
    }
    Document document;
    document.preamble = std::move(split->preamble);
    for (Block& block : split->blocks) {
      if (block.name == "Meta") {
        auto meta = meta::Meta::from_block(block.lines, block.instances);
        if (!meta) return std::unexpected(meta.error());
        document.meta = std::move(*meta);
        continue;
      }
      if (block.name == "Imports") {
        auto ok = imports::check_imports_section(block.lines, block.line,
                                                 block.first_instance_line, block.instances);
        if (!ok) return std::unexpected(ok.error());
      } else {
        auto taken = document.sections.try_parse_into(block.name, block.lines, block.instances);
        if (!taken) return std::unexpected(taken.error());
        if (*taken) continue;
      }
      document.unknown.push_back(UnknownSection{std::move(block.name), std::move(block.lines),
                                                std::move(block.instances)});
    }
    return document;
  }

  // Loads and merges every import of this document (preamble lines first,
  // then '# Imports' blocks) through the loader. Only `sections` changes;
  // after a failure the entries merged before it remain.
  [[nodiscard]] std::expected<void, ParseError> resolve_imports_with_strictness(
      const std::optional<std::filesystem::path>& base, bool refresh, bool strict,
      const imports::Loader& loader) {
    if (strict) {
      auto ok = reject_stray_meta(preamble);
      if (!ok) return std::unexpected(ok.error());
    }
    std::set<std::string> visited;
    for (const imports::Import& import : imports::imports_of(preamble, unknown)) {
      auto ok = imports::load_import(sections, base, import.path, import.alias,
                                     import.refresh || refresh, refresh, strict, loader, visited);
      if (!ok) return std::unexpected(ok.error());
    }
    return {};
  }
};

namespace imports {

template <Sections S>
std::expected<void, ParseError> load_import(S& target,
                                            const std::optional<std::filesystem::path>& base,
                                            std::string_view path,
                                            const std::optional<std::string>& alias, bool refresh,
                                            bool run_refresh, bool strict, const Loader& loader,
                                            std::set<std::string>& visited, std::size_t depth) {
  const std::filesystem::path resolved = resolve_import_path(base, path);
  // The key goes in before loading, so a source is loaded once per run and
  // cycles end, even when the source turns out to be missing.
  // Keyed by what the loader matches, each source loads once per run.
  if (!visited.insert(loader.key ? loader.key(resolved) : memory_key(resolved)).second) return {};
  // A loader may answer for endlessly many paths (a file name looked up
  // whatever its directories, imported from a subdirectory); refuse to
  // follow such a chain past the depth cap, and, since under a loader that
  // keys by path the same sources reached along many paths load again each
  // time (2^n loads for n texts each importing the next twice), bound the
  // loads of one run.
  if (depth > kMaxImportDepth) return std::unexpected(ParseError::import_too_deep(resolved.string()));
  if (visited.size() > kMaxImportLoads) {
    return std::unexpected(ParseError::too_many_imports(resolved.string()));
  }
  std::optional<std::string> text = loader.load ? loader.load(resolved, refresh) : std::nullopt;
  if (!text) return {};

  auto document = Document<S>::parse_with(*text, strict);
  if (!document) return std::unexpected(ParseError::import(resolved.string(), document.error()));
  document->sections.set_origin(resolved);
  const std::vector<Import> nested = imports_of(document->preamble, document->unknown);
  if (alias) S::qualify_collisions(target, document->sections, *alias);
  target.merge_first_wins(std::move(document->sections));

  const std::optional<std::filesystem::path> nested_base = base_of(resolved);
  for (const Import& import : nested) {
    auto ok = load_import(target, nested_base, import.path, import.alias,
                          import.refresh || run_refresh, run_refresh, strict, loader, visited,
                          depth + 1);
    if (!ok) return std::unexpected(ok.error());
  }
  return {};
}

}  // namespace imports

}  // namespace folio
