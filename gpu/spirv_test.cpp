/*
 * Runs spirv_entry_points on two compiled shaders, then on an empty input and on copies of one
 * shader with a single word damaged, matching part of each error text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gpu/internal/state.hpp"
#include "shaders/clip.vert.hpp"
#include "shaders/color.frag.hpp"

namespace gpu::internal {
namespace {

TEST(SpirvEntryPoints, ReadsTheStageAndNameOfCompiledModules) {
  auto vertex = spirv_entry_points(clip_vert);
  ASSERT_TRUE(vertex) << vertex.error();
  ASSERT_EQ(vertex->size(), 1u);
  // Execution models are SPIR-V's own numbers: 0 is Vertex, 4 below is Fragment.
  EXPECT_EQ((*vertex)[0].execution_model, 0u);
  EXPECT_EQ((*vertex)[0].name, "main");
  auto fragment = spirv_entry_points(color_frag);
  ASSERT_TRUE(fragment);
  ASSERT_EQ(fragment->size(), 1u);
  EXPECT_EQ((*fragment)[0].execution_model, 4u);
}

TEST(SpirvEntryPoints, RefusesWhatIsNoModule) {
  // The last instruction (OpFunctionEnd, one word) claims a second word.
  std::vector<std::uint32_t> truncated(std::begin(clip_vert), std::end(clip_vert));
  // The word count sits in the high 16 bits, so 1 becomes 2 and the opcode stays; at + 2 then
  // passes the end by one.
  truncated.back() += 1u << 16;
  std::vector<std::uint32_t> zero_length(std::begin(clip_vert), std::end(clip_vert));
  // Word 5 follows the five-word header; unrefused, a zero count would never advance the parser's
  // loop.
  zero_length[5] = 0;  // the first instruction claims no words
  std::vector<std::uint32_t> bad_magic(std::begin(clip_vert), std::end(clip_vert));
  bad_magic[0] = 0x03022307;
  struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
    const char* message;
  } cases[] = {
      {"empty", {}, "shorter than a SPIR-V header"},
      {"byte-swapped magic", bad_magic, "magic number"},
      {"instruction of no words", zero_length, "runs past the end"},
      {"last instruction cut off", truncated, "runs past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = spirv_entry_points(c.words);
    // Must stop here on success, as error() needs a failed result.
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.message), std::string::npos) << result.error();
  }
}

}  // namespace
}  // namespace gpu::internal
