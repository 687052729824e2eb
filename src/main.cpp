// The program's entry: reads the command line once and prints the usage text,
// reports an argument error, records, or opens the game window.

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "capture.hpp"

namespace {

int run_main(std::vector<std::string> args) {
  auto launch = capture::parse_arguments(args);
  if (!launch) {
    fmt::print(stderr, "Error: {}\n\n{}\n", launch.error(), capture::kUsage);
    return 1;
  }
  if (std::holds_alternative<capture::Help>(*launch)) {
    fmt::print("{}\n", capture::kUsage);
    return 0;
  }
  if (std::holds_alternative<capture::Record>(*launch)) {
    fmt::print(stderr, "This build of Murkmere cannot record yet.\n");
    return 1;
  }
  fmt::print(stderr, "This build of Murkmere cannot open a window yet.\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  return run_main(std::vector<std::string>(argv + 1, argv + argc));
}
