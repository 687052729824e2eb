/*
 * Checks the parsers and lower_case on literal text, so the results do not depend on the variables
 * set in the process running the tests. Backends and power preferences run through case tables,
 * with std::nullopt standing for an unset variable.
 */
#include "gpu/env.hpp"

#include <gtest/gtest.h>

namespace gpu {
namespace {

TEST(Environment, ReadsBackendLists) {
  const Backends all = Backends::Vulkan | Backends::Metal | Backends::Dx12 | Backends::Gl;
  struct Case {
    const char* name;
    std::optional<std::string_view> text;
    Backends expected;
  } cases[] = {
      {"unset means all", std::nullopt, all},
      {"one name", "vulkan", Backends::Vulkan},
      {"short name and case", " VK ", Backends::Vulkan},
      {"list", "metal,dx12", Backends::Metal | Backends::Dx12},
      {"primary", "primary", Backends::Vulkan | Backends::Metal | Backends::Dx12},
      {"unknown names are ignored", "vulkan,webgpu", Backends::Vulkan},
      {"only unknown names select none", "webgpu", Backends::None},
      {"empty text selects none", "", Backends::None},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a failure, and the trace tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_backends(c.text), c.expected);
  }
}

TEST(Environment, ReadsFlagsAndPowerPreference) {
  EXPECT_EQ(parse_instance_flags(std::nullopt), InstanceFlags::None);
  // Covers a capital letter and a space after the comma together.
  EXPECT_EQ(parse_instance_flags("Validation, debug"),
            InstanceFlags::Validation | InstanceFlags::Debug);
  EXPECT_EQ(parse_instance_flags("verbose"), InstanceFlags::None);
  struct Case {
    std::optional<std::string_view> text;
    PowerPreference expected;
  } cases[] = {
      {std::nullopt, PowerPreference::None},      {"low", PowerPreference::LowPower},
      {"HIGH", PowerPreference::HighPerformance}, {"none", PowerPreference::None},
      {"fastest", PowerPreference::None},
  };
  for (const Case& c : cases) {
    // A row without text has no string to print, so it is labelled "unset".
    SCOPED_TRACE(c.text.value_or("unset"));
    EXPECT_EQ(parse_power_preference(c.text), c.expected);
  }
}

TEST(Environment, LowerCasesOnlyAsciiLetters) {
  EXPECT_EQ(lower_case("LLVMpipe (LLVM 15.0.6, 256 bits)"), "llvmpipe (llvm 15.0.6, 256 bits)");
  // The bytes C3 84 are one UTF-8 letter, a capital A with diaeresis. It stays a capital while the
  // X after it is lowered.
  EXPECT_EQ(lower_case("\xC3\x84X"), "\xC3\x84x");
}

}  // namespace
}  // namespace gpu
