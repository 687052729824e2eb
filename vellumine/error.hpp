// The canvas's one error type: every canvas, image, text and renderer failure
// is an `Error` carrying one `ErrorKind` (and, for some kinds, a text).
//
//   std::expected<ImageId, error::Error> id = store.alloc(renderer, info);
//   if (!id) fmt::print("{}\n", id.error().debug());  // "ImageIdNotFound"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellumine::error {

// The kinds, in their fixed order (the numbers are part of the interface).
enum class ErrorKind : std::uint8_t {
  UnknownError = 0,
  GeneralError = 1,       // text
  ImageError = 2,         // the image decoder's message
  IoError = 3,            // the input/output error's message
  FontParseError = 4,
  NoFontFound = 5,
  FontInfoExtractionError = 6,
  FontSizeTooLargeForAtlas = 7,
  ShaderCompileError = 8,  // text (the driver's log)
  ShaderLinkError = 9,     // text (the driver's log)
  RenderTargetError = 10,  // text
  ImageIdNotFound = 11,
  ImageUpdateOutOfBounds = 12,
  ImageUpdateWithDifferentFormat = 13,
  UnsupportedImageFormat = 14,
  ImageTooLarge = 15,
  UnsupportedOperation = 16,
};

// The kind's name exactly as written above ("ImageIdNotFound").
[[nodiscard]] std::string_view kind_name(ErrorKind kind) noexcept;

// True for the kinds that carry a text payload.
[[nodiscard]] bool has_payload(ErrorKind kind) noexcept;

struct Error {
  ErrorKind kind = ErrorKind::UnknownError;
  std::string text;  // payload; empty for kinds without one

  Error() = default;
  Error(ErrorKind k) : kind(k) {}  // NOLINT: kinds convert to errors
  Error(ErrorKind k, std::string payload) : kind(k), text(std::move(payload)) {}

  // Display text: "canvas error" for every kind.
  [[nodiscard]] std::string message() const;
  // Debug form: the kind's name, and for kinds with a payload the payload
  // quoted in parentheses: GeneralError("missing viewSize uniform").
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const Error&, const Error&) = default;
};

// The error for a text that cannot become a NUL-terminated string because
// it holds a NUL byte at `position`: GeneralError with
// "nul byte found in provided data at position: <position>".
[[nodiscard]] Error nul_byte_error(std::size_t position);

}  // namespace vellumine::error

namespace vellumine {
using error::Error;
using error::ErrorKind;
}  // namespace vellumine
