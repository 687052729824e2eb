// The document tree: a text split into its preamble (the lines before the
// first header), its '#' blocks and, inside each block, the '##' instances
// with their deeper children.
//
//   auto split = folio::split_document("# Sounds\n## lead\nsine 1\n");
//   split->blocks[0].instances[0].lines;   // {"sine 1"}, line 3
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folio/error.hpp"

namespace folio {

// One '##' (or deeper) header with its content.
struct Instance {
  std::string name;                // the header name, trimmed
  std::vector<std::string> lines;  // body lines up to the next header
  std::vector<Instance> children;  // instances one level deeper, in order
  std::size_t line = 0;            // document line (from 1) of the first body line

  friend bool operator==(const Instance&, const Instance&) = default;
};

// One '#' header with its content.
struct Block {
  std::string name;
  std::vector<std::string> lines;     // own lines, before the first deeper header
  std::vector<Instance> instances;    // the '##' instances, in order
  std::size_t line = 0;               // document line of the first own body line
  std::optional<std::size_t> first_instance_line;  // line of the first deeper header

  friend bool operator==(const Block&, const Block&) = default;
};

// The result of splitting a text.
struct SplitDocument {
  std::vector<std::string> preamble;  // lines before the first header, as read
  std::vector<Block> blocks;          // in document order
};

// Splits a text into lines (LF ends a line, CR LF too; a lone CR is kept)
// and those into the tree, then trims blank edges of every block and
// instance. Fails with SubheaderWithoutHeader for a header more than one
// level below the open ones, and HeaderTooDeep past 64 levels.
[[nodiscard]] std::expected<SplitDocument, ParseError> split_document(std::string_view text);

// Removes blank lines at both ends of an instance and its children, adding
// the number of leading blank lines to each node's `line`.
void trim_blank_edges(Instance& instance);

// The same rule for a plain list of lines with its first line number.
void trim_blank_edges(std::vector<std::string>& lines, std::size_t& line);

// Fails with StrayLine for the first preamble line that is not blank and
// does not start with '@' once trimmed.
[[nodiscard]] std::expected<void, ParseError> reject_stray_meta(
    const std::vector<std::string>& preamble);

}  // namespace folio
