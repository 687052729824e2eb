// Counting the heap calls of one thread, for tests that prove a path never
// allocates or frees. Under AddressSanitizer the runtime's malloc and free
// hooks see every call; in other builds the test program's own global
// operator new and delete count in every form, plain, array, aligned and
// nothrow (heap_count_test.cpp replaces them), so the count covers C++
// allocations there, not direct malloc calls.
//
//   ASSERT_TRUE(sonorel::testing::kHeapHooks);
//   sonorel::testing::HeapCount count;
//   mixer.render(buffer, 512);
//   EXPECT_EQ(count.calls(), 0u);
#pragma once

#include <cstddef>

namespace sonorel::testing {

namespace internal {

inline thread_local bool counting = false;
inline thread_local std::size_t heap_calls = 0;

// Installs the counting; false when this build cannot count. Defined beside
// the replaced operators, so a program without them does not link.
bool install_heap_hooks();

}  // namespace internal

// Whether heap calls can be counted in this build.
inline const bool kHeapHooks = internal::install_heap_hooks();

// One allocation and one free that the optimiser cannot drop (a plain
// `delete new int` it may), for checking that a count sees both.
inline void allocate_and_free_one() {
  int* volatile p = new int(1);
  delete p;
}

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
