// The '# Meta' block: a document's title, author, description and tags.
//
//   # Meta
//   title Japanese Sounds
//   ## Tags
//   chiptune
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "folio/error.hpp"
#include "folio/tree.hpp"

namespace folio::meta {

// Why a '# Meta' block was refused; reaches callers boxed in ParseError::Section.
class MetaError : public ErrorSource {
 public:
  enum class Kind {
    EmptyValue,          // "meta '@{}' needs a value" (directive name)
    EmptyBareValue,      // "meta '{}' needs a value" (bare word)
    UnknownDirective,    // "unknown meta directive '@{}'" (directive name)
    NotADirective,       // "expected a '@directive value' line, got '{}'" (trimmed line)
    UnknownSubsection,   // "unknown meta subsection '## {}'" (instance name)
  };

  MetaError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  Kind kind_;
  std::string text_;
};

// A document's metadata; the empty value has nothing set.
struct Meta {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> description;  // lines joined by '\n'
  std::vector<std::string> tags;

  // Reads a '# Meta' block's own lines (blank edges removed) and instances.
  // Fails with ParseError::Section holding a MetaError; nothing partial is kept.
  [[nodiscard]] static std::expected<Meta, ParseError> from_block(
      const std::vector<std::string>& lines, const std::vector<Instance>& instances);

  // Appends the block's text; nothing for an empty Meta.
  void serialize(std::string& out) const;

  friend bool operator==(const Meta&, const Meta&) = default;
};

}  // namespace folio::meta
