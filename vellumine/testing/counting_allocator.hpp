// A count of every global operator new, for benchmark programs that report
// heap allocations per iteration. Include it in exactly one source file of
// the program: it replaces the global operator new and delete.
//
//   const std::size_t before = vellumine::testing::allocations();
//   draw_frame(canvas);
//   state.counters["allocs"] = ... allocations() - before ...;
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vellumine::testing {

inline std::atomic<std::size_t> g_allocations{0};

[[nodiscard]] inline std::size_t allocations() noexcept {
  return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace vellumine::testing

// The counting allocator pairs malloc with free on purpose; GCC cannot see
// that the replaced operator new is the one in use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  vellumine::testing::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#pragma GCC diagnostic pop
