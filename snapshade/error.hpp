// The capture library's error: what went wrong while opening the device,
// reading a texture back, or (for the recorder) storing a frame.
#pragma once

#include <string>

#include "gpu/types.hpp"

namespace snapshade {

struct Error {
  enum class Kind {
    NoAdapter,          // detail: the adapter request's error text
    Device,             // detail: the device request's error text
    Poll,               // detail: the device poll's error text
    Map,                // detail: the mapping error's text or the closed channel's
    UnsupportedFormat,  // format: the texture's format
    Write,              // path and detail: the file and the I/O error's text
    Png,                // detail: the PNG encoder's error text
  };
  Kind kind = Kind::Map;
  std::string detail{};
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  std::string path{};

  // The display text, e.g. "failed to map read-back buffer: <detail>".
  [[nodiscard]] std::string message() const;
};

}  // namespace snapshade
