/*
 * Builds the track reader's errors, turns them into text for users and for debugging, and converts
 * them to the document layer's error type.
 */
#include "sonorel/track/format/error.hpp"

#include <fmt/format.h>

namespace sonorel::track::format {

std::string ParseError::message() const {
  switch (kind_) {
    case Kind::Line:
      return fmt::format("line {}: {}", line_, message_);
    case Kind::Document:
      return message_;
    case Kind::ImportRead:
      return fmt::format("import '{}': read error: {}", where_, message_);
    case Kind::ImportDownload:
      return fmt::format("import download '{}': {}", where_, message_);
  }
  // Reached only if the kind holds a value outside the enumerators.
  return {};
}

std::string ParseError::debug() const {
  switch (kind_) {
    case Kind::Line:
      // Doubled braces print as single ones; the message is quoted, the line number is not.
      return fmt::format("Line {{ line: {}, message: {} }}", line_, folio::debug_quote(message_));
    case Kind::Document:
      return fmt::format("Document {{ message: {} }}", folio::debug_quote(message_));
    case Kind::ImportRead:
      return fmt::format("ImportRead {{ path: {}, error: {} }}", folio::debug_quote(where_),
                         folio::debug_quote(message_));
    case Kind::ImportDownload:
      return fmt::format("ImportDownload {{ url: {}, message: {} }}", folio::debug_quote(where_),
                         folio::debug_quote(message_));
  }
  return {};
}

ParseError err(std::size_t line, std::string message) {
  return ParseError(ParseError::Kind::Line, line, std::move(message));
}

ParseError document_err(std::string message) {
  return ParseError(ParseError::Kind::Document, 0, std::move(message));
}

folio::ParseError to_folio(ParseError error) {
  if (error.kind() == ParseError::Kind::Line) {
    const std::size_t line = error.line();
    return folio::ParseError::section_at(line, folio::box(document_err(error.text())));
  }
  return folio::ParseError::section(folio::box(std::move(error)));
}

}  // namespace sonorel::track::format
