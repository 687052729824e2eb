/*
 * Turns an Error into one line of text chosen by its kind.
 */
#include "snapshade/error.hpp"

#include <fmt/format.h>

namespace snapshade {

std::string Error::message() const {
  switch (kind) {
    case Kind::NoAdapter:
      return fmt::format("no compatible GPU adapter found: {}", detail);
    case Kind::Device:
      return fmt::format("failed to create device: {}", detail);
    case Kind::Poll:
      return fmt::format("failed to poll device: {}", detail);
    case Kind::Map:
      return fmt::format("failed to map read-back buffer: {}", detail);
    case Kind::UnsupportedFormat:
      // This case reads format and ignores detail, so whoever builds the error must set format.
      return fmt::format("unsupported texture format {}; use an 8-bit Rgba8 or Bgra8 format",
                         gpu::format_name(format));
    case Kind::Write:
      return fmt::format("failed to write {}: {}", path, detail);
    case Kind::Png:
      return fmt::format("png encoding failed: {}", detail);
  }
  // Reached only when kind matches no case above; a new kind without a case falls through to its
  // bare detail.
  return detail;
}

}  // namespace snapshade
