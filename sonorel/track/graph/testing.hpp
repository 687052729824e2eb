// Track texts for the tests and benchmarks of the subtrack walks.
#pragma once

#include <fmt/format.h>

#include <string>

namespace sonorel::track::graph::testing {

// n layers, each holding one note and placing every layer (itself included)
// at beat 1, all listed by the one song "s".
inline std::string all_placing_all(int n) {
  std::string text = "# Songs\n\n## s\n";
  for (int i = 0; i < n; ++i) text += fmt::format("@layer L{}\n", i);
  text += "\n# Layers\n";
  for (int i = 0; i < n; ++i) {
    text += fmt::format("\n## L{}\nx 0 0 1\n", i);
    for (int j = 0; j < n; ++j) text += fmt::format("subtrack L{} 1\n", j);
  }
  return text;
}

}  // namespace sonorel::track::graph::testing
