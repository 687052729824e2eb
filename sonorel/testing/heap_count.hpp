// Counting the heap calls of one thread, for tests that prove a path never
// allocates or frees: under AddressSanitizer the runtime's malloc and free
// hooks see every call; other builds have no hooks and skip such tests.
//
//   if (!sonorel::testing::kHeapHooks) GTEST_SKIP();
//   sonorel::testing::HeapCount count;
//   mixer.render(buffer, 512);
//   EXPECT_EQ(count.calls(), 0u);
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace sonorel::testing {

namespace internal {

inline thread_local bool counting = false;
inline thread_local std::size_t heap_calls = 0;

#if defined(__SANITIZE_ADDRESS__)
inline void count_malloc(const volatile void*, std::size_t) {
  if (counting) ++heap_calls;
}
inline void count_free(const volatile void* p) {
  if (counting && p != nullptr) ++heap_calls;
}
inline bool install_heap_hooks() {
  return __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free) != 0;
}
#else
inline bool install_heap_hooks() { return false; }
#endif

}  // namespace internal

// Whether heap calls can be counted in this build.
inline const bool kHeapHooks = internal::install_heap_hooks();

// Counts the calling thread's mallocs and frees while it lives. One at a time per thread.
class HeapCount {
 public:
  HeapCount() {
    internal::heap_calls = 0;
    internal::counting = true;
  }
  HeapCount(const HeapCount&) = delete;
  HeapCount& operator=(const HeapCount&) = delete;
  ~HeapCount() { internal::counting = false; }

  [[nodiscard]] std::size_t calls() const { return internal::heap_calls; }
};

}  // namespace sonorel::testing
