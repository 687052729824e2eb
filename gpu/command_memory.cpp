// The command pool's host allocator: size-class free lists carved from
// slabs, with malloc for what does not fit them.
//
// Each block carries a 16-byte header just before the pointer handed out:
// its requested size, then either its size class + 1 (a pooled block) or
// the address malloc returned (a larger or more aligned one), which can
// never be that small.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gpu/internal/state.hpp"

namespace gpu::internal {

namespace {

constexpr std::size_t kSlabBytes = std::size_t{64} << 10;
constexpr std::size_t kClasses = CommandMemory::kLargest / CommandMemory::kGranule;

struct Header {
  std::uint64_t size;    // bytes asked for
  std::uint64_t origin;  // class + 1, or the malloc'd address
};
static_assert(sizeof(Header) == CommandMemory::kGranule);
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= CommandMemory::kGranule);

Header& header_of(void* memory) noexcept {
  return *reinterpret_cast<Header*>(static_cast<std::byte*>(memory) - sizeof(Header));
}

}  // namespace

CommandMemory::CommandMemory() {
  callbacks_.pUserData = this;
  callbacks_.pfnAllocation = &CommandMemory::allocate;
  callbacks_.pfnReallocation = &CommandMemory::reallocate;
  callbacks_.pfnFree = &CommandMemory::release;
}

CommandMemory::~CommandMemory() = default;

std::size_t CommandMemory::blocks_in_use() const {
  const std::lock_guard guard(lock_);
  return in_use_;
}

void* CommandMemory::allocate(void* self, std::size_t size, std::size_t alignment,
                              VkSystemAllocationScope) {
  return static_cast<CommandMemory*>(self)->take(size, alignment);
}

void* CommandMemory::reallocate(void* self, void* original, std::size_t size, std::size_t alignment,
                                VkSystemAllocationScope) {
  auto& memory = *static_cast<CommandMemory*>(self);
  if (original == nullptr) return memory.take(size, alignment);
  if (size == 0) {
    memory.give_back(original);
    return nullptr;
  }
  void* grown = memory.take(size, alignment);
  if (grown == nullptr) return nullptr;  // the original stays valid
  std::memcpy(grown, original, std::min<std::size_t>(size, header_of(original).size));
  memory.give_back(original);
  return grown;
}

void CommandMemory::release(void* self, void* memory) {
  if (memory != nullptr) static_cast<CommandMemory*>(self)->give_back(memory);
}

void* CommandMemory::take(std::size_t size, std::size_t alignment) {
  if (size == 0) return nullptr;
  if (size > kLargest || alignment > kGranule) {
    const std::size_t align = std::max(alignment, kGranule);
    if (size > SIZE_MAX - align - sizeof(Header)) return nullptr;
    auto* base = static_cast<std::byte*>(std::malloc(size + align + sizeof(Header)));
    if (base == nullptr) return nullptr;
    const auto at = (reinterpret_cast<std::uintptr_t>(base) + sizeof(Header) + align - 1) &
                    ~(std::uintptr_t{align} - 1);
    auto* user = reinterpret_cast<std::byte*>(at);
    header_of(user) = {size, reinterpret_cast<std::uintptr_t>(base)};
    const std::lock_guard guard(lock_);
    ++in_use_;
    return user;
  }
  const std::size_t cls = (size - 1) / kGranule;
  const std::lock_guard guard(lock_);
  std::byte* user = nullptr;
  if (!free_[cls].empty()) {
    user = free_[cls].back();
    free_[cls].pop_back();
  } else {
    const std::size_t stride = sizeof(Header) + (cls + 1) * kGranule;
    if (slabs_.empty() || slab_used_ + stride > kSlabBytes) {
      slabs_.emplace_back(new (std::nothrow) std::byte[kSlabBytes]);
      if (!slabs_.back()) {
        slabs_.pop_back();
        return nullptr;
      }
      slab_used_ = 0;
    }
    user = slabs_.back().get() + slab_used_ + sizeof(Header);
    slab_used_ += stride;
  }
  header_of(user) = {size, cls + 1};
  ++in_use_;
  return user;
}

void CommandMemory::give_back(void* memory) {
  const Header header = header_of(memory);
  const std::lock_guard guard(lock_);
  --in_use_;
  if (header.origin > kClasses) {
    std::free(reinterpret_cast<void*>(header.origin));
    return;
  }
  free_[header.origin - 1].push_back(static_cast<std::byte*>(memory));
}

}  // namespace gpu::internal
