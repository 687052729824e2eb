// The command pool's allocator through its Vulkan callbacks, as the driver
// calls them: alignment, contents kept across reallocation, blocks reused
// after a free, and nothing left in use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "gpu/internal/state.hpp"

namespace gpu::internal {
namespace {

constexpr auto kScope = VK_SYSTEM_ALLOCATION_SCOPE_OBJECT;

void* allocate(const VkAllocationCallbacks& c, std::size_t size, std::size_t alignment) {
  return c.pfnAllocation(c.pUserData, size, alignment, kScope);
}

bool aligned(const void* p, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// Pooled sizes at the class edges, the largest pooled one, one past it and a
// large one, with the alignments the driver asks for and some it may.
TEST(CommandMemoryTest, BlocksAreAlignedAndHoldTheirBytes) {
  CommandMemory memory;
  const VkAllocationCallbacks& c = *memory.callbacks();
  struct Case {
    std::size_t size, alignment;
  };
  const Case cases[] = {{1, 1},   {8, 8},     {16, 16}, {17, 8},   {100, 4},    {512, 16},
                        {513, 8}, {4096, 16}, {40, 64}, {24, 256}, {1000, 4096}};
  std::vector<void*> blocks;
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.size << " bytes aligned to " << test.alignment);
    void* p = allocate(c, test.size, test.alignment);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned(p, test.alignment));
    std::memset(p, static_cast<int>(test.size & 0xFF), test.size);
    blocks.push_back(p);
  }
  EXPECT_EQ(memory.blocks_in_use(), std::size(cases));
  // No block overlaps another: each still holds its own fill.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
    for (std::size_t k = 0; k < cases[i].size; ++k) {
      ASSERT_EQ(bytes[k], cases[i].size & 0xFF) << "block " << i << " byte " << k;
    }
  }
  for (void* p : blocks) c.pfnFree(c.pUserData, p);
  c.pfnFree(c.pUserData, nullptr);  // a no-op, as the callbacks allow
  EXPECT_EQ(memory.blocks_in_use(), 0u);
}

TEST(CommandMemoryTest, ReallocationKeepsTheCommonBytes) {
  CommandMemory memory;
  const VkAllocationCallbacks& c = *memory.callbacks();
  void* p = c.pfnReallocation(c.pUserData, nullptr, 40, 8, kScope);  // as an allocation
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 40; ++i) static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(i);
  // Grown within the pool, grown past it, then shrunk back into it.
  for (const std::size_t size : {std::size_t{200}, std::size_t{3000}, std::size_t{24}}) {
    SCOPED_TRACE(size);
    p = c.pfnReallocation(c.pUserData, p, size, 8, kScope);
    ASSERT_NE(p, nullptr);
    const std::size_t kept = size < 40 ? size : 40;
    for (std::size_t i = 0; i < kept; ++i) {
      ASSERT_EQ(static_cast<unsigned char*>(p)[i], i);
    }
  }
  EXPECT_EQ(memory.blocks_in_use(), 1u);
  // Size 0 frees the block.
  EXPECT_EQ(c.pfnReallocation(c.pUserData, p, 0, 8, kScope), nullptr);
  EXPECT_EQ(memory.blocks_in_use(), 0u);
}

// A frame's commands are freed at reset and the next frame's take the same
// blocks: steady frames allocate nothing new.
TEST(CommandMemoryTest, FreedBlocksComeBackForTheNextFrame) {
  CommandMemory memory;
  const VkAllocationCallbacks& c = *memory.callbacks();
  const auto frame = [&] {
    std::vector<void*> blocks;
    for (int i = 0; i < 3000; ++i) blocks.push_back(allocate(c, 24 + (i % 5) * 40, 8));
    return blocks;
  };
  const std::vector<void*> first = frame();
  for (void* p : first) c.pfnFree(c.pUserData, p);
  const std::vector<void*> second = frame();
  EXPECT_EQ(std::set<void*>(first.begin(), first.end()),
            std::set<void*>(second.begin(), second.end()));
  for (void* p : second) c.pfnFree(c.pUserData, p);
  EXPECT_EQ(memory.blocks_in_use(), 0u);
}

}  // namespace
}  // namespace gpu::internal
