/*
 * Turns the lines and instances of a '# Meta' block into a Meta value and writes such a value back
 * as text. Reading takes the block's own lines first and its instances second, and returns at the
 * first problem as a MetaError boxed in a section-kind ParseError. Writing uses the bare form
 * without '@' and leaves the empty lines between subsections to separate().
 */
#include "folio/meta.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "folio/section.hpp"

namespace folio::meta {

std::string MetaError::message() const {
  switch (kind_) {
    case Kind::EmptyValue:
      return fmt::format("meta '@{}' needs a value", text_);
    case Kind::EmptyBareValue:
      return fmt::format("meta '{}' needs a value", text_);
    case Kind::UnknownDirective:
      return fmt::format("unknown meta directive '@{}'", text_);
    case Kind::NotADirective:
      return fmt::format("expected a '@directive value' line, got '{}'", text_);
    case Kind::UnknownSubsection:
      return fmt::format("unknown meta subsection '## {}'", text_);
  }
  // Reached only when kind_ holds no named enumerator, since every named kind returns above.
  return {};
}

std::string MetaError::debug() const {
  const char* name = "";
  switch (kind_) {
    case Kind::EmptyValue: name = "EmptyValue"; break;
    case Kind::EmptyBareValue: name = "EmptyBareValue"; break;
    case Kind::UnknownDirective: name = "UnknownDirective"; break;
    case Kind::NotADirective: name = "NotADirective"; break;
    case Kind::UnknownSubsection: name = "UnknownSubsection"; break;
  }
  return fmt::format("{}({})", name, debug_quote(text_));
}

namespace {

// Splits at the first white-space character: the part before it, and the
// part after it with leading white space removed.
std::pair<std::string_view, std::string_view> split_first_word(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = base::decode_utf8(text, pos);
    if (decoded && base::is_white_space(decoded->code_point)) {
      return {text.substr(0, pos), base::trim_start(text.substr(pos + decoded->length))};
    }
    // A byte that does not decode counts as one non-blank character, so malformed input stays in
    // the word and cannot stall the scan.
    pos += decoded ? decoded->length : 1;
  }
  return {text, {}};
}

// Copies the text, so the error does not depend on the views into the block's lines.
ParseError fail(MetaError::Kind kind, std::string_view text) {
  return ParseError::section(box(MetaError(kind, std::string(text))));
}

}  // namespace

std::expected<Meta, ParseError> Meta::from_block(const std::vector<std::string>& lines,
                                                 const std::vector<Instance>& instances) {
  Meta meta;
  for (const std::string& line : lines) {
    const std::string_view trimmed = base::trim(line);
    if (trimmed.empty()) continue;
    const bool directive = trimmed.front() == '@';
    // The '@' goes before the split, so "@ title x" has an empty name and the value "title x", and
    // ends as an unknown directive.
    const auto [name, value] = split_first_word(directive ? trimmed.substr(1) : trimmed);
    const bool known = name == "title" || name == "author";
    // Past this check an unknown name can only come from an '@' line, which the final else relies
    // on.
    if (!directive && !known) return std::unexpected(fail(MetaError::Kind::NotADirective, trimmed));
    // Tested before the name is judged, so a lone "@tempo" reports a missing value, not an unknown
    // directive.
    if (value.empty()) {
      return std::unexpected(fail(
          directive ? MetaError::Kind::EmptyValue : MetaError::Kind::EmptyBareValue, name));
    }
    if (name == "title") {
      meta.title = std::string(value);
    } else if (name == "author") {
      meta.author = std::string(value);
    } else {
      return std::unexpected(fail(MetaError::Kind::UnknownDirective, name));
    }
  }
  for (const Instance& instance : instances) {
    if (instance.name == "Description") {
      // An instance without lines still sets an empty string, which serialize treats as present,
      // unlike nullopt.
      std::string description;
      for (std::size_t i = 0; i < instance.lines.size(); ++i) {
        if (i > 0) description += '\n';
        description += instance.lines[i];
      }
      meta.description = std::move(description);
    } else if (instance.name == "Tags") {
      // A later Tags instance replaces the earlier tags instead of adding to them.
      meta.tags.clear();
      for (const std::string& line : instance.lines) {
        const std::string_view tag = base::trim(line);
        if (!tag.empty()) meta.tags.emplace_back(tag);
      }
    } else {
      return std::unexpected(fail(MetaError::Kind::UnknownSubsection, instance.name));
    }
  }
  return meta;
}

void Meta::serialize(std::string& out) const {
  if (!title && !author && !description && tags.empty()) return;
  separate(out);
  out += "# Meta\n";
  if (title || author) {
    out += '\n';
    if (title) out += fmt::format("title {}\n", *title);
    if (author) out += fmt::format("author {}\n", *author);
  }
  if (description) {
    separate(out);
    out += "## Description\n\n";
    std::string_view rest = *description;
    while (true) {
      const std::size_t cut = rest.find('\n');
      out += rest.substr(0, cut);
      out += '\n';
      // Must come before remove_prefix: npos + 1 wraps to 0, and the loop would not end.
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
  }
  if (!tags.empty()) {
    separate(out);
    out += "## Tags\n\n";
    for (const std::string& tag : tags) {
      // A tag read from a text may begin with '#' (its line was indented);
      // written flush it would open a header, so keep one blank before it.
      if (!tag.empty() && tag.front() == '#') out += ' ';
      out += tag;
      out += '\n';
    }
  }
}

}  // namespace folio::meta
