// Files for the recording's tests: the shared scratch directory and file
// reader, and a directory's names.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/scratch.hpp"

namespace capture::testing {

using base::testing::read_file;
using base::testing::ScratchDir;

// The names in a directory, sorted.
inline std::vector<std::string> file_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace capture::testing
