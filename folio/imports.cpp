/*
 * Turns import lines into Import values, works out the path each one loads from, and finds which
 * sources a caller still has to supply. Lines of Imports blocks go through parse_section_line,
 * which refuses words it does not know, while preamble lines go through parse_imports, which
 * passes over them. collect_missing ties the parts together: it resolves an import against its
 * document's base, checks the key against those already visited, then either lists the import as
 * pending or splits the available text and descends into it. The walk keeps nothing between calls
 * except the caller's visited set and pending list.
 */
#include "folio/imports.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/text.hpp"

namespace folio::imports {

std::string ImportsError::message() const {
  switch (kind_) {
    case Kind::UnknownToken:
      return fmt::format("unknown token '{}' in import line '{}'", token_, line_);
    case Kind::MissingAlias:
      return fmt::format("'as' needs an alias after it in import line '{}'", line_);
    case Kind::Repeated:
      return fmt::format("'{}' given twice in import line '{}'", token_, line_);
    case Kind::Block:
      return fmt::format(
          "'# Imports' takes no '## {}' block, only 'path [as Alias] [refresh]' lines", token_);
  }
  // Reached only when kind_ holds no enumerator, since each case above returns.
  return {};
}

std::string ImportsError::debug() const {
  switch (kind_) {
    case Kind::UnknownToken:
      // Doubled braces are fmt's escape for literal ones, so the text reads UnknownToken { token:
      // "c", line: "b c" }.
      return fmt::format("UnknownToken {{ token: {}, line: {} }}", debug_quote(token_),
                         debug_quote(line_));
    case Kind::MissingAlias:
      return fmt::format("MissingAlias({})", debug_quote(line_));
    case Kind::Repeated:
      return fmt::format("Repeated {{ token: {}, line: {} }}", debug_quote(token_),
                         debug_quote(line_));
    case Kind::Block:
      return fmt::format("Block({})", debug_quote(token_));
  }
  return {};
}


// The first word is the path whatever it says, so "as B" reads "as" as the path and then refuses B
// as an unknown token. The result has two layers: an error for a bad line, and an empty optional
// for a blank one.
std::expected<std::optional<Import>, ImportsError> parse_section_line(std::string_view line) {
  const std::string_view trimmed = base::trim(line);
  const std::vector<std::string_view> tokens = base::split_words(trimmed);
  if (tokens.empty()) return std::nullopt;
  Import import;
  import.path = std::string(tokens[0]);
  bool refresh_given = false;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (token == "as") {
      // Tested before the missing-alias check, so "x as A as" is reported as Repeated and not as
      // MissingAlias.
      if (import.alias) {
        return std::unexpected(
            ImportsError(ImportsError::Kind::Repeated, "as", std::string(trimmed)));
      }
      // Guards the ++i below, which also steps over the alias so that it is not read as an option:
      // "x as refresh" gets the alias refresh and leaves the flag false.
      if (i + 1 >= tokens.size()) {
        return std::unexpected(
            ImportsError(ImportsError::Kind::MissingAlias, "", std::string(trimmed)));
      }
      import.alias = std::string(tokens[++i]);
    } else if (token == "refresh") {
      if (refresh_given) {
        return std::unexpected(
            ImportsError(ImportsError::Kind::Repeated, "refresh", std::string(trimmed)));
      }
      refresh_given = true;
      import.refresh = true;
    } else {
      return std::unexpected(ImportsError(ImportsError::Kind::UnknownToken, std::string(token),
                                          std::string(trimmed)));
    }
  }
  return import;
}

std::expected<std::vector<Import>, ParseError> parse_imports_section(
    const std::vector<std::string>& lines, std::size_t line) {
  std::vector<Import> out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    auto import = parse_section_line(lines[k]);
    if (!import) {
      return std::unexpected(ParseError::section_at(line + k, box(std::move(import.error()))));
    }
    if (*import) out.push_back(std::move(**import));
  }
  return out;
}

// Instances are looked at first, so a block holding both a '##' header and a bad line reports the
// header even when the bad line stands above it.
std::expected<void, ParseError> check_imports_section(
    const std::vector<std::string>& lines, std::size_t line,
    std::optional<std::size_t> first_instance_line, const std::vector<Instance>& instances) {
  if (!instances.empty()) {
    return std::unexpected(ParseError::from_section_maybe_at(
        first_instance_line,
        box(ImportsError(ImportsError::Kind::Block, instances.front().name, ""))));
  }
  auto imports = parse_imports_section(lines, line);
  if (!imports) return std::unexpected(imports.error());
  return {};
}

std::vector<Import> parse_imports(const std::vector<std::string>& preamble) {
  // The trailing space is part of the match and nothing may stand before the '@', so "@importd"
  // and an indented "@import x" are both passed over.
  constexpr std::string_view kPrefix = "@import ";
  std::vector<Import> out;
  for (const std::string& line : preamble) {
    if (!std::string_view(line).starts_with(kPrefix)) continue;
    const std::vector<std::string_view> tokens = base::split_words(std::string_view(line).substr(kPrefix.size()));
    // A bare "@import " leaves no words, and tokens[0] below needs one.
    if (tokens.empty()) continue;
    Import import;
    import.path = std::string(tokens[0]);
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      if (tokens[i] == "as") {
        // A later clause replaces an earlier alias; one at the end clears it.
        if (i + 1 < tokens.size()) {
          import.alias = std::string(tokens[++i]);
        } else {
          import.alias.reset();
        }
      } else if (tokens[i] == "refresh") {
        import.refresh = true;
      }
    }
    out.push_back(std::move(import));
  }
  return out;
}

std::vector<Import> imports_of(const std::vector<std::string>& preamble,
                               const std::vector<UnknownSection>& unknown) {
  std::vector<Import> out = parse_imports(preamble);
  for (const UnknownSection& section : unknown) {
    if (section.name != "Imports") continue;
    for (const std::string& line : section.lines) {
      auto import = parse_section_line(line);
      // The expected must be tested before it is dereferenced, because reading the value of one
      // that holds an error is undefined. Bad lines drop out singly here, while gather_imports
      // gives up the whole document.
      if (import && *import) out.push_back(std::move(**import));
    }
  }
  return out;
}

bool is_url(std::string_view text) { return text.find("://") != std::string_view::npos; }

bool has_scheme(std::string_view path) {
  const std::size_t colon = path.find(':');
  if (colon == std::string_view::npos) return false;
  const std::size_t slash = path.find('/');
  return slash == std::string_view::npos || colon < slash;
}

std::filesystem::path resolve_import_path(const std::optional<std::filesystem::path>& base,
                                          std::string_view path) {
  const std::filesystem::path as_written{std::string(path)};
  // The scheme test is needed besides is_absolute: a name such as std:drums is a relative path on
  // POSIX and would otherwise be joined to the base.
  if (has_scheme(path) || as_written.is_absolute() || !base) return as_written;
  const std::string base_text = base->string();
  // A URL base is joined as text because path's operator/ would keep its repeated trailing slashes
  // and use the platform's own separator.
  if (base::is_valid_utf8(base_text) && is_url(base_text)) {
    std::string_view trimmed = base_text;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    return std::filesystem::path(std::string(trimmed) + "/" + std::string(path));
  }
  return *base / as_written;
}

// Nothing is normalized, so "d/a.track" and "d/sub/../a.track" count as two sources.
std::string memory_key(const std::filesystem::path& resolved) { return resolved.string(); }

std::string cache_key(const std::filesystem::path& resolved) {
  const std::string text = resolved.string();
  if (is_url(text)) return text;
  // With an error_code, canonical reports a missing file here instead of throwing.
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(resolved, error);
  if (error) return text;
  return canonical.string();
}

std::optional<std::filesystem::path> base_of(const std::filesystem::path& resolved) {
  std::filesystem::path parent = resolved.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

namespace {

// The imports a split text names, or nothing when an Imports block is bad.
std::optional<std::vector<Import>> gather_imports(const SplitDocument& split) {
  // Nothing from the preamble survives either when a later Imports block turns out bad.
  std::vector<Import> out = parse_imports(split.preamble);
  for (const Block& block : split.blocks) {
    if (block.name != "Imports") continue;
    if (!check_imports_section(block.lines, block.line, block.first_instance_line,
                               block.instances)) {
      return std::nullopt;
    }
    auto imports = parse_imports_section(block.lines, block.line);
    if (!imports) return std::nullopt;
    out.insert(out.end(), std::make_move_iterator(imports->begin()),
               std::make_move_iterator(imports->end()));
  }
  return out;
}

}  // namespace

void collect_missing(std::vector<Import> imports, const std::optional<std::filesystem::path>& base,
                     const std::map<std::filesystem::path, std::string>& available,
                     std::set<std::string>& visited, std::vector<PendingImport>& pending,
                     const std::function<std::string(const std::filesystem::path&)>& key) {
  // An explicit stack keeps the depth-first walk off the call stack, however
  // long the chain of available texts is.
  struct Frame {
    std::vector<Import> imports;
    std::optional<std::filesystem::path> base;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(imports), base, 0});
  while (!stack.empty()) {
    // This reference dies when the stack changes: pop_back destroys the frame and the push_back at
    // the end may move the storage. Neither frame nor import may be used after those calls.
    Frame& frame = stack.back();
    if (frame.next >= frame.imports.size()) {
      stack.pop_back();
      continue;
    }
    Import& import = frame.imports[frame.next++];
    std::filesystem::path resolved = resolve_import_path(frame.base, import.path);
    // The key goes in before the text is looked up, which ends import cycles and keeps a text that
    // fails to split from being tried again. Of two imports with one key the first wins, and the
    // alias and refresh of the second are dropped.
    if (!visited.insert(key(resolved)).second) continue;
    // The lookup uses the resolved path and not its key, so the map must hold the path just as
    // resolve_import_path builds it.
    const auto found = available.find(resolved);
    if (found == available.end()) {
      pending.push_back(PendingImport{std::move(resolved), std::move(import.alias), import.refresh});
      continue;
    }
    auto split = split_document(found->second);
    if (!split) continue;
    auto nested = gather_imports(*split);
    if (!nested) continue;
    // The nested frame goes on top, so its imports are finished before this frame goes on from
    // next. They resolve against the nested document's directory, not the importer's.
    stack.push_back(Frame{std::move(*nested), base_of(resolved), 0});
  }
}

}  // namespace folio::imports
