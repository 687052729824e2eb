// For tests only: writes an RGBA8 image as a PNG file through libspng, so a
// person can look at a rendered frame. Header-only (tests link libspng).
#pragma once

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

// The directory for a test's output files: $TEST_OUTPUT_DIR, else
// "test-output" beside the test program (in the build tree).
[[nodiscard]] inline std::filesystem::path test_output_dir() {
  const char* dir = std::getenv("TEST_OUTPUT_DIR");
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  std::filesystem::path path = dir != nullptr && *dir != '\0' ? std::filesystem::path(dir)
                               : error ? std::filesystem::temp_directory_path() / "test-output"
                                       : exe.parent_path() / "test-output";
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
  return path;
}

}  // namespace vellumine::renderer::opengl::testing
