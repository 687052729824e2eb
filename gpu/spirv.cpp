// Reads the entry points of a SPIR-V module (SPIR-V 1.6,
// section 2.3 "Physical Layout" and OpEntryPoint), so that a pipeline naming a
// missing entry point is refused before Vulkan sees it.
#include <fmt/format.h>

#include "gpu/internal/state.hpp"

namespace gpu::internal {

std::expected<std::vector<EntryPoint>, std::string> spirv_entry_points(
    std::span<const std::uint32_t> words) {
  constexpr std::uint32_t kMagic = 0x07230203;
  constexpr std::uint32_t kOpEntryPoint = 15;
  if (words.size() < 5)
    return std::unexpected(std::string("the code is shorter than a SPIR-V header"));
  if (words[0] != kMagic) {
    return std::unexpected(
        fmt::format("the code does not start with the SPIR-V magic number (0x{:08x})", words[0]));
  }
  std::vector<EntryPoint> entries;
  std::size_t at = 5;
  while (at < words.size()) {
    const std::uint32_t count = words[at] >> 16;
    const std::uint32_t opcode = words[at] & 0xFFFF;
    if (count == 0 || at + count > words.size()) {
      return std::unexpected(fmt::format("instruction at word {} runs past the end", at));
    }
    if (opcode == kOpEntryPoint && count >= 4) {
      EntryPoint entry;
      entry.execution_model = words[at + 1];
      // The name is a NUL-terminated UTF-8 literal packed little-endian.
      bool ended = false;
      for (std::size_t w = at + 3; w < at + count && !ended; ++w) {
        for (int byte = 0; byte < 4; ++byte) {
          const char c = static_cast<char>((words[w] >> (8 * byte)) & 0xFF);
          if (c == '\0') {
            ended = true;
            break;
          }
          entry.name.push_back(c);
        }
      }
      if (!ended)
        return std::unexpected(fmt::format("entry point name at word {} is not terminated", at));
      entries.push_back(std::move(entry));
    }
    at += count;
  }
  return entries;
}

}  // namespace gpu::internal
