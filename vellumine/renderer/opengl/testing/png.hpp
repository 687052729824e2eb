// For tests only: writes an RGBA8 image as a PNG file through libspng, so a
// person can look at a rendered frame. Header-only (tests link libspng).
#pragma once

#include <spng.h>

#include <cstdio>
#include <filesystem>

#include "base/testing/output_dir.hpp"
#include "vellumine/image.hpp"

namespace vellumine::renderer::opengl::testing {

// Writes the image; false when the file cannot be written.
[[nodiscard]] inline bool write_png(const std::filesystem::path& path,
                                    const image::RgbaImage& image) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_png_file(ctx, file);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.width);
  ihdr.height = static_cast<std::uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  const int result = spng_encode_image(ctx, image.pixels.data(), image.pixels.size(),
                                       SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  spng_ctx_free(ctx);
  const bool closed = std::fclose(file) == 0;
  return result == 0 && closed;
}

using base::testing::test_output_dir;

}  // namespace vellumine::renderer::opengl::testing
