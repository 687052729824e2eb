// The counting behind HeapCount: the sanitizer's allocator hooks under
// AddressSanitizer (whose own operator new must stay in place), else this
// program's replaced global operator new and delete.
#include "sonorel/testing/heap_count.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Every replaceable form counts: plain, array, aligned and nothrow, so that an
// over-aligned block or a nothrow new on the audio thread is seen too.
// g++ pairs free() with operator new and warns; here new is malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
void* allocate(std::size_t size) noexcept {
  count_call();
  return std::malloc(size == 0 ? 1 : size);
}
void* allocate(std::size_t size, std::align_val_t align) noexcept {
  count_call();
  // aligned_alloc takes a size that is a whole number of alignments.
  const auto alignment = static_cast<std::size_t>(align);
  return std::aligned_alloc(alignment, (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment);
}
void release(void* p) noexcept {
  if (p != nullptr) count_call();
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = allocate(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate(size, align);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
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

// Each form of new and delete is one call each way. The pointers are volatile
// so that the optimiser cannot drop a pair.
TEST(HeapCount, SeesEveryFormOfNewAndDelete) {
  ASSERT_TRUE(kHeapHooks);
  struct alignas(64) Wide {
    float lanes[16];
  };
  struct Case {
    const char* name;
    void (*allocate_and_free)();
  };
  const Case cases[] = {
      {"plain", [] {
         int* volatile p = new int(1);
         delete p;
       }},
      {"array", [] {
         int* volatile p = new int[8]();
         delete[] p;
       }},
      {"nothrow", [] {
         int* volatile p = new (std::nothrow) int(1);
         delete p;
       }},
      {"nothrow array", [] {
         int* volatile p = new (std::nothrow) int[8]();
         delete[] p;
       }},
      {"aligned", [] {
         Wide* volatile p = new Wide();
         delete p;
       }},
      {"aligned array", [] {
         Wide* volatile p = new Wide[3]();
         delete[] p;
       }},
      {"aligned nothrow", [] {
         Wide* volatile p = new (std::nothrow) Wide();
         delete p;
       }},
      {"aligned by argument", [] {
         void* volatile p = ::operator new(40, std::align_val_t{128});
         ::operator delete(p, std::align_val_t{128});
       }},
      {"aligned nothrow by argument", [] {
         void* volatile p = ::operator new[](40, std::align_val_t{256}, std::nothrow);
         ::operator delete[](p, std::align_val_t{256}, std::nothrow);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t calls = 0;
    {
      const HeapCount count;
      c.allocate_and_free();
      calls = count.calls();
    }
    EXPECT_EQ(calls, 2u);
  }
}

}  // namespace
}  // namespace sonorel::testing
