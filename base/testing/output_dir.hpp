// The directory where tests leave files for a person to look at (frames,
// screenshots): $TEST_OUTPUT_DIR, else "test-output" beside the test program
// in the build tree, so that it belongs to whoever built the tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace base::testing {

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

}  // namespace base::testing
