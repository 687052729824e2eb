// Header-line parser of sectioned text documents: recognises lines that open
// headed blocks ('#', '##', ...) and keeps the path of open header names.
//
//   foliolex::Parser parser;
//   auto kind = parser.line("## lead");   // Header at depth 1, or an error
//
// It knows nothing of blocks or documents; folio builds those on top of it.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foliolex {

// Headers may nest at most this many levels ('#' is level 1).
inline constexpr std::size_t kMaxLevels = 64;

// Why a header line was refused.
enum class HeaderError {
  MissingParent,  // more than one level deeper than the open headers
  TooDeep,        // more than kMaxLevels levels
};

// The change one header line makes to a header path.
struct PathChanges {
  std::string name;                     // the new header's name, trimmed
  std::vector<std::string>* stack = nullptr;  // the path this applies to (borrowed)
  std::size_t pop = 0;                  // names removed from the end before the push

  // Pops `pop` names (never more than there are) and pushes `name`; returns
  // the index the name was pushed at, which is the header's depth.
  std::size_t apply();
};

// Reads one line against a header path. Nothing when the line is no header
// (it does not start with '#'); the change to apply for a header; an error
// when the header opens more than one level below the path or is too deep.
[[nodiscard]] std::expected<std::optional<PathChanges>, HeaderError> parse_header(
    std::string_view line, std::vector<std::string>& path);

// What one line is.
struct LineKind {
  enum class Kind { Header, Body };
  Kind kind = Kind::Body;
  std::size_t depth = 0;   // Header: index of its name in the path (0 for '#')
  std::string_view text;   // Body: the line, unchanged

  [[nodiscard]] bool is_header() const { return kind == Kind::Header; }
};

// The path of open header names, fed one line at a time.
class Parser {
 public:
  // Classifies one line; a header is entered into the path first. On error
  // the path is left unchanged.
  [[nodiscard]] std::expected<LineKind, HeaderError> line(std::string_view text);

  // The open header names; entry 0 is the open '#' header's name.
  [[nodiscard]] const std::vector<std::string>& path() const { return path_; }

 private:
  std::vector<std::string> path_;
};

}  // namespace foliolex
