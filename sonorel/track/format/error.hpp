// The track reader's error, and the rule by which section readers hand it
// to the document layer. Always write it qualified: the document layer has
// a ParseError of its own.
//
//   return std::unexpected(to_folio(err(3, "stretch must be a positive factor")));
//   // at document level: "line <3 moved to the document line>: stretch must be ..."
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "folio/error.hpp"

namespace sonorel::track::format {

class ParseError : public folio::ErrorSource {
 public:
  enum class Kind {
    Line,            // "line {line}: {message}"
    Document,        // "{message}"
    ImportRead,      // "import '{path}': read error: {message}"
    ImportDownload,  // "import download '{url}': {message}"
  };

  ParseError(Kind kind, std::size_t line, std::string message, std::string where = {})
      : kind_(kind), line_(line), message_(std::move(message)), where_(std::move(where)) {}

  [[nodiscard]] Kind kind() const { return kind_; }
  // Line: counted from 1 within the lines the reader was given; 0 is no line.
  [[nodiscard]] std::size_t line() const { return line_; }
  // The bare message (for ImportRead the I/O error's text).
  [[nodiscard]] const std::string& text() const { return message_; }
  // ImportRead: the path; ImportDownload: the URL.
  [[nodiscard]] const std::string& where() const { return where_; }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

  friend bool operator==(const ParseError& a, const ParseError& b) {
    return a.kind_ == b.kind_ && a.line_ == b.line_ && a.message_ == b.message_ &&
           a.where_ == b.where_;
  }

 private:
  Kind kind_;
  std::size_t line_;
  std::string message_;
  std::string where_;
};

// A Line error.
[[nodiscard]] ParseError err(std::size_t line, std::string message);
// A Document error.
[[nodiscard]] ParseError document_err(std::string message);

// Hands a section reader's failure to the document layer: a Line error as
// folio SectionAt with its line around a Document error of the same
// message; anything else as folio Section carrying it.
[[nodiscard]] folio::ParseError to_folio(ParseError error);

}  // namespace sonorel::track::format
