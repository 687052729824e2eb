// For benchmarks only: replaces the global operator new with one that
// counts every heap allocation of the program, so a benchmark can report
// allocations per frame. Include it in exactly one source file of a program
// (it defines the replacement functions).
//
//   const std::size_t before = vellumine::testing::allocations();
//   draw_frame(canvas);
//   allocations_per_frame += vellumine::testing::allocations() - before;
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vellumine::testing {

inline std::atomic<std::size_t> g_allocation_count{0};

// Heap allocations made through operator new so far.
[[nodiscard]] inline std::size_t allocations() noexcept {
  return g_allocation_count.load(std::memory_order_relaxed);
}

}  // namespace vellumine::testing

// The counting allocator pairs malloc with free on purpose; GCC cannot see
// that the replaced operator new is the one in use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  vellumine::testing::g_allocation_count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
