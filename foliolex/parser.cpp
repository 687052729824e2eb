#include "foliolex/parser.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace foliolex {

std::size_t PathChanges::apply() {
  const std::size_t n = std::min(pop, stack->size());
  stack->resize(stack->size() - n);
  stack->push_back(std::move(name));
  return stack->size() - 1;
}

std::expected<std::optional<PathChanges>, HeaderError> parse_header(
    std::string_view line, std::vector<std::string>& path) {
  const std::size_t level = std::min(line.find_first_not_of('#'), line.size());
  if (level == 0) return std::nullopt;
  // A header may open at most one level below the deepest open one; the
  // level cap only refuses headers that would otherwise be accepted.
  if (path.size() < level - 1) return std::unexpected(HeaderError::MissingParent);
  if (level > kMaxLevels) return std::unexpected(HeaderError::TooDeep);
  PathChanges changes;
  changes.name = std::string(base::trim(line.substr(level)));
  changes.stack = &path;
  changes.pop = path.size() + 1 - level;
  return changes;
}

std::expected<LineKind, HeaderError> Parser::line(std::string_view text) {
  auto header = parse_header(text, path_);
  if (!header) return std::unexpected(header.error());
  LineKind kind;
  if (!*header) {
    kind.kind = LineKind::Kind::Body;
    kind.text = text;
    return kind;
  }
  kind.kind = LineKind::Kind::Header;
  kind.depth = (*header)->apply();
  return kind;
}

}  // namespace foliolex
