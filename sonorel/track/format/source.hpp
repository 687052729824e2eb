// Where the text behind an import path comes from: the compiled-in "std:"
// instrument libraries and the file reader. Song programs use an in-memory
// loader instead (track/graph/song_program.hpp); only `read_source` touches
// the file system.
//
//   std_source("std:drums")        // the drum library's text
//   read_source("songs/a.track")   // the file's text, or an ImportRead error
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "folio/error.hpp"
#include "folio/imports.hpp"
#include "sonorel/track/format/error.hpp"

namespace sonorel::track::format::source {

// True when the path, as UTF-8 text, begins with "std:"; false for invalid UTF-8.
[[nodiscard]] bool is_std_path(const std::filesystem::path& path);
// The text of the library of exactly that name ("std:drums", ...), or nothing.
[[nodiscard]] std::optional<std::string_view> std_source(std::string_view name);
// A copy of the library text a "std:" import path names, or nothing.
[[nodiscard]] std::optional<std::string> std_import(const std::filesystem::path& path);
// The text behind a path: a library, or a file read whole as UTF-8. Addresses
// ("://") are refused without any network access.
[[nodiscard]] std::expected<std::string, ParseError> read_source(const std::filesystem::path& path);
// A loader that reads imports through `read_source`; folio joins each import
// to the importing file's directory before calling it. A failing read is
// no text, so folio skips that import.
[[nodiscard]] folio::imports::Loader file_loader();

}  // namespace sonorel::track::format::source

namespace sonorel::track {

// read_source with a failure carried as folio Section holding the track error.
[[nodiscard]] std::expected<std::string, folio::ParseError> read_source(const std::filesystem::path& path);

}  // namespace sonorel::track
