/*
 * Turns error kinds and their payloads into text. Error::debug looks up the name by the kind's
 * number, then asks has_payload whether to append the quoted text, while message ignores both.
 */
#include "vellumine/error.hpp"

#include <array>

#include <fmt/format.h>

namespace vellumine::error {

namespace {

// Indexed by the numeric value of ErrorKind, so the order must match the enum. A new kind needs an
// entry here and a larger array size.
constexpr std::array<std::string_view, 17> kNames = {
    "UnknownError",
    "GeneralError",
    "ImageError",
    "IoError",
    "FontParseError",
    "NoFontFound",
    "FontInfoExtractionError",
    "FontSizeTooLargeForAtlas",
    "ShaderCompileError",
    "ShaderLinkError",
    "RenderTargetError",
    "ImageIdNotFound",
    "ImageUpdateOutOfBounds",
    "ImageUpdateWithDifferentFormat",
    "UnsupportedImageFormat",
    "ImageTooLarge",
    "UnsupportedOperation",
};

// A text in double quotes with quotes, backslashes and control characters
// escaped, so that a payload reads unambiguously in the debug form.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string_view kind_name(ErrorKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  // An enum variable can hold a number outside the named kinds, so the index is checked before the
  // lookup.
  return index < kNames.size() ? kNames[index] : std::string_view("UnknownError");
}

bool has_payload(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::GeneralError:
    case ErrorKind::ImageError:
    case ErrorKind::IoError:
    case ErrorKind::ShaderCompileError:
    case ErrorKind::ShaderLinkError:
    case ErrorKind::RenderTargetError:
      return true;
    // A new kind that carries text must be listed above, or debug() will leave its text out.
    default:
      return false;
  }
}

std::string Error::message() const { return "canvas error"; }

std::string Error::debug() const {
  std::string out(kind_name(kind));
  // The kind decides, not the text: a GeneralError with empty text still prints GeneralError("").
  if (has_payload(kind)) {
    out += '(';
    out += quoted(text);
    out += ')';
  }
  return out;
}

Error nul_byte_error(std::size_t position) {
  return Error(ErrorKind::GeneralError,
               fmt::format("nul byte found in provided data at position: {}", position));
}

}  // namespace vellumine::error
