// Import lines: '@import' lines of the preamble and the lines of '# Imports'
// blocks, the resolution of an import path against its document's directory,
// and the keys under which loads are remembered.
//
//   # Imports
//   std:drums
//   lib/bass.track as Bass
//   shared.track refresh
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "folio/error.hpp"
#include "folio/section.hpp"
#include "folio/tree.hpp"

namespace folio::imports {

// One import.
struct Import {
  std::string path;                  // as written
  std::optional<std::string> alias;  // prefix for clashing imported names
  bool refresh = false;              // handed on to the loader

  friend bool operator==(const Import&, const Import&) = default;
};

// An import that collect_missing did not find among the available texts.
struct PendingImport {
  std::filesystem::path path;  // resolved
  std::optional<std::string> alias;
  bool refresh = false;

  friend bool operator==(const PendingImport&, const PendingImport&) = default;
};

// Why a '# Imports' line or block was refused. `line` is the trimmed line.
class ImportsError : public ErrorSource {
 public:
  enum class Kind {
    UnknownToken,  // "unknown token '{token}' in import line '{line}'"
    MissingAlias,  // "'as' needs an alias after it in import line '{line}'"
    Repeated,      // "'{token}' given twice in import line '{line}'"
    Block,         // "'# Imports' takes no '## {name}' block, only 'path [as Alias] [refresh]' lines"
  };

  ImportsError(Kind kind, std::string token, std::string line)
      : kind_(kind), token_(std::move(token)), line_(std::move(line)) {}

  [[nodiscard]] Kind kind() const { return kind_; }
  // UnknownToken, Repeated: the token; Block: the instance name.
  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] const std::string& line() const { return line_; }
  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  Kind kind_;
  std::string token_;
  std::string line_;
};

// Reads one '# Imports' line: nothing for a blank line.
[[nodiscard]] std::expected<std::optional<Import>, ImportsError> parse_section_line(
    std::string_view line);

// Reads a '# Imports' block's own lines, the first standing on document line
// `line`. Fails with SectionAt on the first bad line.
[[nodiscard]] std::expected<std::vector<Import>, ParseError> parse_imports_section(
    const std::vector<std::string>& lines, std::size_t line);

// Validates a '# Imports' block: no '##' instances (SectionAt on the first
// one's header line), then every own line.
[[nodiscard]] std::expected<void, ParseError> check_imports_section(
    const std::vector<std::string>& lines, std::size_t line,
    std::optional<std::size_t> first_instance_line, const std::vector<Instance>& instances);

// The '@import ' lines of a preamble; bad lines are no imports.
[[nodiscard]] std::vector<Import> parse_imports(const std::vector<std::string>& preamble);

// All imports of a document: preamble lines first, then the good lines of
// every unknown section named Imports.
[[nodiscard]] std::vector<Import> imports_of(const std::vector<std::string>& preamble,
                                             const std::vector<UnknownSection>& unknown);

// True when the text contains "://".
[[nodiscard]] bool is_url(std::string_view text);

// True when the path has a colon before its first '/', or anywhere when it
// has no '/' (built-in names, URLs, drive letters).
[[nodiscard]] bool has_scheme(std::string_view path);

// The path to load: paths with a scheme, absolute paths and paths without a
// base unchanged; under a URL base joined with one '/'; else base / path.
[[nodiscard]] std::filesystem::path resolve_import_path(
    const std::optional<std::filesystem::path>& base, std::string_view path);

// The key of a source held in memory: the resolved path as text. Reads
// nothing from the file system.
[[nodiscard]] std::string memory_key(const std::filesystem::path& resolved);

// The key of a source read from files: a URL is its own key; any other path
// is canonicalized through the file system, falling back to the path itself
// when that fails (no such file). Only loaders that read files use it.
[[nodiscard]] std::string cache_key(const std::filesystem::path& resolved);

// How a caller names and fetches import sources.
struct Loader {
  // The source text of a resolved path, or nothing when there is none.
  // The flag is the import's or the run's refresh request.
  std::function<std::optional<std::string>(const std::filesystem::path& resolved, bool refresh)>
      load;
  // The key under which a load is remembered; two paths of one key load once.
  std::function<std::string(const std::filesystem::path& resolved)> key = memory_key;
};

// Walks imports depth-first through the available texts (resolved path to
// text), visiting each key once, and appends those not available to
// `pending`. Texts that fail to split or hold a bad '# Imports' block are
// skipped with their imports.
void collect_missing(std::vector<Import> imports, const std::optional<std::filesystem::path>& base,
                     const std::map<std::filesystem::path, std::string>& available,
                     std::set<std::string>& visited, std::vector<PendingImport>& pending,
                     const std::function<std::string(const std::filesystem::path&)>& key =
                         memory_key);

// The directory an imported document's own imports resolve against; none
// when the path has no parent.
[[nodiscard]] std::optional<std::filesystem::path> base_of(const std::filesystem::path& resolved);

}  // namespace folio::imports
