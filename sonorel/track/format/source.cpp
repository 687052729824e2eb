/*
 * Turns an import path into text by trying three cases in order: a "std:" library, an address,
 * which is refused, and then a file. Failures carry a ParseError whose kind tells reading from
 * downloading. The loader drops that error and reports no text, while the sonorel::track overload
 * wraps it for folio callers.
 */
#include "sonorel/track/format/source.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/text.hpp"

namespace sonorel::track::format::source {

bool is_std_path(const std::filesystem::path& path) {
  // Relies on native() being a narrow string, as on POSIX.
  const std::string& text = path.native();
  return base::is_valid_utf8(text) && std::string_view(text).starts_with("std:");
}

std::optional<std::string> std_import(const std::filesystem::path& path) {
  if (!is_std_path(path)) return std::nullopt;
  const auto text = std_source(path.native());
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::expected<std::string, ParseError> read_source(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  // Both outcomes return here, so an unknown library name is never looked up as a file.
  if (is_std_path(path)) {
    if (auto text = std_import(path)) return std::move(*text);
    return std::unexpected(ParseError(ParseError::Kind::ImportRead, 0,
                                      "unknown std import (enable the 'std-instruments' feature)", raw));
  }
  // The repaired text serves the address test and the messages. The file is opened through the
  // original path, so a name with invalid UTF-8 bytes still reaches the system unchanged.
  const std::string text = base::replace_invalid_utf8(raw);
  if (text.find("://") != std::string::npos) {
    return std::unexpected(
        ParseError(ParseError::Kind::ImportDownload, 0, "the 'online' feature is disabled", text));
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // ENOENT is the fallback when the failed open left errno at 0, which would otherwise read as
    // success.
    const int code = errno != 0 ? errno : ENOENT;
    return std::unexpected(ParseError(ParseError::Kind::ImportRead, 0,
                                      std::generic_category().message(code), text));
  }
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    return std::unexpected(ParseError(ParseError::Kind::ImportRead, 0, "read failed", text));
  }
  if (!base::is_valid_utf8(content)) {
    return std::unexpected(
        ParseError(ParseError::Kind::ImportRead, 0, "stream did not contain valid UTF-8", text));
  }
  return content;
}

folio::imports::Loader file_loader() {
  folio::imports::Loader loader;
  // The bool argument is ignored.
  loader.load = [](const std::filesystem::path& resolved, bool) -> std::optional<std::string> {
    auto text = read_source(resolved);
    if (!text) return std::nullopt;
    return std::move(*text);
  };
  return loader;
}

}  // namespace sonorel::track::format::source

namespace sonorel::track {

std::expected<std::string, folio::ParseError> read_source(const std::filesystem::path& path) {
  auto text = format::source::read_source(path);
  // The error is moved into a box, so the Section error owns it.
  if (!text) return std::unexpected(folio::ParseError::section(folio::box(std::move(text.error()))));
  return std::move(*text);
}

}  // namespace sonorel::track
