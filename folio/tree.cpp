/*
 * Builds the folio tree in one pass over the lines: each line goes to a foliolex::Parser, which
 * says whether it is a header and how deep, and the line or new node is then placed through
 * instance_path, a list of child indices into the last block. Blank edges are trimmed once the
 * whole text has been placed, because a blank line may still turn out to be an inner one.
 * reject_stray_meta is a separate check on the preamble, which split_document itself collects
 * without judging it.
 */
#include "folio/tree.hpp"

#include "base/text.hpp"
#include "foliolex/parser.hpp"

namespace folio {

std::expected<SplitDocument, ParseError> split_document(std::string_view text) {
  SplitDocument out;
  foliolex::Parser parser;
  // Indices locating the innermost open instance inside the last block; its
  // length never exceeds the header level cap.
  std::vector<std::size_t> instance_path;

  // Follows the first `depth` entries of instance_path and returns the sibling list found there;
  // depth 0 gives the block's own instances. Indices are kept instead of pointers because
  // push_back may move the nodes.
  const auto locate = [&](std::size_t depth) -> std::vector<Instance>* {
    std::vector<Instance>* list = &out.blocks.back().instances;
    for (std::size_t i = 0; i < depth; ++i) {
      if (instance_path[i] >= list->size()) return nullptr;
      list = &(*list)[instance_path[i]].children;
    }
    return list;
  };

  std::size_t number = 0;
  for (const std::string_view line : base::split_lines(text)) {
    ++number;
    auto kind = parser.line(line);
    if (!kind) {
      if (kind.error() == foliolex::HeaderError::TooDeep) {
        return std::unexpected(ParseError::header_too_deep(number));
      }
      return std::unexpected(ParseError::subheader_without_header());
    }
    if (kind->is_header()) {
      const std::string& name = parser.path().back();
      if (kind->depth == 0) {
        Block block;
        block.name = name;
        block.line = number + 1;
        out.blocks.push_back(std::move(block));
        instance_path.clear();
        continue;
      }
      if (out.blocks.empty()) return std::unexpected(ParseError::subheader_without_header());
      Block& block = out.blocks.back();
      if (!block.first_instance_line) block.first_instance_line = number;
      // A header closes everything at its own depth and deeper: with path {0, 2} open, a '##'
      // header (depth 1) cuts it to {} and a '###' header (depth 2) to {0}.
      if (instance_path.size() > kind->depth - 1) instance_path.resize(kind->depth - 1);
      if (instance_path.size() != kind->depth - 1) {
        return std::unexpected(ParseError::subheader_without_header());
      }
      std::vector<Instance>* list = locate(instance_path.size());
      if (!list) return std::unexpected(ParseError::subheader_without_header());
      Instance instance;
      instance.name = name;
      instance.line = number + 1;
      list->push_back(std::move(instance));
      instance_path.push_back(list->size() - 1);
      continue;
    }
    if (out.blocks.empty()) {
      out.preamble.emplace_back(line);
    } else if (instance_path.empty()) {
      out.blocks.back().lines.emplace_back(line);
    } else {
      std::vector<Instance>* list = locate(instance_path.size() - 1);
      if (!list || instance_path.back() >= list->size()) {
        return std::unexpected(ParseError::subheader_without_header());
      }
      (*list)[instance_path.back()].lines.emplace_back(line);
    }
  }

  for (Block& block : out.blocks) {
    trim_blank_edges(block.lines, block.line);
    for (Instance& instance : block.instances) trim_blank_edges(instance);
  }
  return out;
}

void trim_blank_edges(std::vector<std::string>& lines, std::size_t& line) {
  std::size_t first = 0;
  while (first < lines.size() && base::is_blank(lines[first])) ++first;
  line += first;
  std::size_t last = lines.size();
  while (last > first && base::is_blank(lines[last - 1])) --last;
  // The tail goes first, while `last` still counts from the old front.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(last), lines.end());
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
}

void trim_blank_edges(Instance& instance) {
  trim_blank_edges(instance.lines, instance.line);
  for (Instance& child : instance.children) trim_blank_edges(child);
}

std::expected<void, ParseError> reject_stray_meta(const std::vector<std::string>& preamble) {
  for (const std::string& line : preamble) {
    const std::string_view trimmed = base::trim(line);
    if (trimmed.empty() || trimmed.front() == '@') continue;
    return std::unexpected(ParseError::stray_line(std::string(trimmed)));
  }
  return {};
}

}  // namespace folio
