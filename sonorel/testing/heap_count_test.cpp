// The counting behind HeapCount: the sanitizer's allocator hooks under
// AddressSanitizer (whose own operator new must stay in place), else this
// program's replaced global operator new and delete.
#include "sonorel/testing/heap_count.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
void count_malloc(const volatile void*, std::size_t) {
  if (sonorel::testing::internal::counting) ++sonorel::testing::internal::heap_calls;
}
void count_free(const volatile void* p) {
  if (sonorel::testing::internal::counting && p != nullptr) ++sonorel::testing::internal::heap_calls;
}
}  // namespace

bool sonorel::testing::internal::install_heap_hooks() {
  return __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free) != 0;
}
#else
namespace {
void count_call() {
  if (sonorel::testing::internal::counting) ++sonorel::testing::internal::heap_calls;
}
}  // namespace

bool sonorel::testing::internal::install_heap_hooks() { return true; }

// g++ pairs free() with operator new and warns; here new is malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  count_call();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p != nullptr) count_call();
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop
#endif

namespace sonorel::testing {
namespace {

// Every build counts: the tests that prove the audio thread allocates
// nothing run in the normal build as well as under the sanitizers.
TEST(HeapCount, SeesAllocationsAndFreesInEveryBuild) {
  ASSERT_TRUE(kHeapHooks);
  std::size_t calls = 0;
  {
    const HeapCount count;
    allocate_and_free_one();
    allocate_and_free_one();
    calls = count.calls();
  }
  EXPECT_EQ(calls, 4u);
  allocate_and_free_one();  // not counted: no count lives
  const HeapCount none;
  EXPECT_EQ(none.calls(), 0u);
}

}  // namespace
}  // namespace sonorel::testing
