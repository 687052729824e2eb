/*
 * Builds, shifts and prints the reader's errors. Each factory sets a kind and fills only the
 * fields that kind uses; message, debug and cause then switch on the kind to read them back, so a
 * new kind needs thought in all three. A wrapped error is held by a shared pointer, so copies of
 * an error share the same source.
 */
#include "folio/error.hpp"

#include <fmt/format.h>

namespace folio {

ParseError ParseError::subheader_without_header() {
  return ParseError(Kind::SubheaderWithoutHeader);
}

ParseError ParseError::stray_line(std::string trimmed_line) {
  ParseError e(Kind::StrayLine);
  e.text_ = std::move(trimmed_line);
  return e;
}

ParseError ParseError::section(BoxedError source) {
  ParseError e(Kind::Section);
  e.source_ = std::move(source);
  return e;
}

ParseError ParseError::section_at(std::size_t line, BoxedError source) {
  ParseError e(Kind::SectionAt);
  e.line_ = line;
  e.source_ = std::move(source);
  return e;
}

// Wrapping can repeat, so a failure two imports down reads "in import a: in import b: ..." with
// the outermost path first.
ParseError ParseError::import(std::string path, ParseError source) {
  ParseError e(Kind::Import);
  e.text_ = std::move(path);
  e.source_ = std::make_shared<const ParseError>(std::move(source));
  return e;
}

ParseError ParseError::header_too_deep(std::size_t line) {
  ParseError e(Kind::HeaderTooDeep);
  e.line_ = line;
  return e;
}

ParseError ParseError::import_too_deep(std::string path) {
  ParseError e(Kind::ImportTooDeep);
  e.text_ = std::move(path);
  return e;
}

ParseError ParseError::too_many_imports(std::string path) {
  ParseError e(Kind::TooManyImports);
  e.text_ = std::move(path);
  return e;
}

ParseError ParseError::from_section_maybe_at(std::optional<std::size_t> line,
                                             BoxedError source) {
  if (line) return section_at(*line, std::move(source));
  return section(std::move(source));
}

ParseError ParseError::shifted(std::size_t base) const {
  ParseError e = *this;
  // Lines count from 1 on both sides; a reader never reports line 0, but
  // keep it from wrapping if one does.
  if (kind_ == Kind::SectionAt) e.line_ = line_ == 0 ? base : base + line_ - 1;
  return e;
}

const ParseError* ParseError::import_source() const {
  if (kind_ != Kind::Import || !source_) return nullptr;
  // The import factory stores a ParseError as the source of this kind, which is what makes the
  // downcast valid.
  return static_cast<const ParseError*>(source_.get());
}

namespace {
// Without a source the text is empty, so a message with a prefix ends after its colon.
std::string source_message(const BoxedError& source) {
  return source ? source->message() : std::string();
}
std::string source_debug(const BoxedError& source) {
  return source ? source->debug() : std::string("None");
}
}  // namespace

std::string ParseError::message() const {
  switch (kind_) {
    case Kind::SubheaderWithoutHeader:
      return "subheader without an enclosing header";
    case Kind::StrayLine:
      return fmt::format("line outside any section: {}", text_);
    case Kind::Section:
      return source_message(source_);
    case Kind::SectionAt:
      return fmt::format("line {}: {}", line_, source_message(source_));
    case Kind::Import:
      return fmt::format("in import {}: {}", text_, source_message(source_));
    case Kind::HeaderTooDeep:
      return fmt::format("line {}: header nested deeper than 64 levels", line_);
    // The limits 64 and 4096 are spelled out in these texts, so they must be changed together with
    // kMaxImportDepth and kMaxImportLoads.
    case Kind::ImportTooDeep:
      return fmt::format("import {} is nested deeper than 64 levels", text_);
    case Kind::TooManyImports:
      return fmt::format("import {} would load more than 4096 sources in one resolution", text_);
  }
  // Reached only for a value outside the listed kinds. Having no default case lets compilers warn
  // about a kind left out.
  return {};
}

std::string ParseError::debug() const {
  switch (kind_) {
    case Kind::SubheaderWithoutHeader:
      return "SubheaderWithoutHeader";
    case Kind::StrayLine:
      return fmt::format("StrayLine({})", debug_quote(text_));
    case Kind::Section:
      return fmt::format("Section {{ source: {} }}", source_debug(source_));
    case Kind::SectionAt:
      return fmt::format("SectionAt {{ line: {}, source: {} }}", line_, source_debug(source_));
    case Kind::Import:
      return fmt::format("Import {{ path: {}, source: {} }}", debug_quote(text_),
                         source_debug(source_));
    case Kind::HeaderTooDeep:
      return fmt::format("HeaderTooDeep {{ line: {} }}", line_);
    case Kind::ImportTooDeep:
      return fmt::format("ImportTooDeep {{ path: {} }}", debug_quote(text_));
    case Kind::TooManyImports:
      return fmt::format("TooManyImports {{ path: {} }}", debug_quote(text_));
  }
  return {};
}

const ErrorSource* ParseError::cause() const {
  switch (kind_) {
    case Kind::Section:
      // Section prints exactly its source's message, so the chain goes on behind that source;
      // returning the source itself would show the same text twice.
      return source_ ? source_->cause() : nullptr;
    case Kind::SectionAt:
    case Kind::Import:
      return source_.get();
    default:
      return nullptr;
  }
}

std::string debug_quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters; as unsigned they are copied unchanged, which keeps UTF-8 text readable.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Always two hex digits, so byte 1 becomes \x01.
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace folio
