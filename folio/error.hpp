// Errors of the document layer. `folio::ParseError` is returned by every
// reader of this component; section readers hand it their own errors boxed
// as `ErrorSource`s, which keep their text and their place in the error chain.
//
//   auto e = folio::ParseError::section_at(3, folio::box(MyError{...}));
//   e.message();   // "line 3: <MyError's text>"
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace folio {

// Any error that can travel inside a ParseError. Boxed errors are immutable
// and shared, so they can be sent and shared between threads.
class ErrorSource {
 public:
  virtual ~ErrorSource() = default;
  // The display text.
  [[nodiscard]] virtual std::string message() const = 0;
  // The debug form: variant name and fields.
  [[nodiscard]] virtual std::string debug() const = 0;
  // The next error of the chain, or null.
  [[nodiscard]] virtual const ErrorSource* cause() const { return nullptr; }

  // This error as an E, or null when it is something else.
  template <class E>
  [[nodiscard]] const E* as() const {
    return dynamic_cast<const E*>(this);
  }
};

using BoxedError = std::shared_ptr<const ErrorSource>;

// Boxes an error value.
template <class E>
  requires std::is_base_of_v<ErrorSource, std::remove_cvref_t<E>>
[[nodiscard]] BoxedError box(E&& error) {
  return std::make_shared<const std::remove_cvref_t<E>>(std::forward<E>(error));
}

class ParseError : public ErrorSource {
 public:
  enum class Kind {
    SubheaderWithoutHeader,  // "subheader without an enclosing header"
    StrayLine,               // "line outside any section: {text}"
    Section,                 // the source's own text
    SectionAt,               // "line {line}: {source}"
    Import,                  // "in import {path}: {source}"
    HeaderTooDeep,           // "line {line}: header nested deeper than 64 levels"
    ImportTooDeep,           // "import {path} is nested deeper than 64 levels"
    TooManyImports,          // "import {path} would load more than 4096 sources in one resolution"
  };

  [[nodiscard]] static ParseError subheader_without_header();
  [[nodiscard]] static ParseError stray_line(std::string trimmed_line);
  [[nodiscard]] static ParseError section(BoxedError source);
  [[nodiscard]] static ParseError section_at(std::size_t line, BoxedError source);
  [[nodiscard]] static ParseError import(std::string path, ParseError source);
  [[nodiscard]] static ParseError header_too_deep(std::size_t line);
  [[nodiscard]] static ParseError import_too_deep(std::string path);
  [[nodiscard]] static ParseError too_many_imports(std::string path);
  // Boxes a section reader's error: SectionAt with a line, Section without.
  [[nodiscard]] static ParseError from_section_maybe_at(std::optional<std::size_t> line,
                                                        BoxedError source);

  // Moves a SectionAt line s, counted from 1 at a body's first line, to
  // base + s - 1, where base is that body's document line. Other kinds are
  // returned unchanged.
  [[nodiscard]] ParseError shifted(std::size_t base) const;

  [[nodiscard]] Kind kind() const { return kind_; }
  // SectionAt and HeaderTooDeep: the document line.
  [[nodiscard]] std::size_t line() const { return line_; }
  // StrayLine: the trimmed line; Import, ImportTooDeep, TooManyImports: the path.
  [[nodiscard]] const std::string& text() const { return text_; }
  // Section, SectionAt, Import: the boxed source (a ParseError for Import).
  [[nodiscard]] const BoxedError& source() const { return source_; }
  // Import: the inner document error.
  [[nodiscard]] const ParseError* import_source() const;

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;
  // Section passes on its source's cause; SectionAt and Import give their source.
  [[nodiscard]] const ErrorSource* cause() const override;

 private:
  ParseError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::size_t line_ = 0;
  std::string text_;
  BoxedError source_;
};

// Debug text of a string: double-quoted with '"', '\\' and control bytes escaped.
[[nodiscard]] std::string debug_quote(const std::string& text);

}  // namespace folio
