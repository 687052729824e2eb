/*
 * Tunes the process heap through glibc's mallopt and malloc_trim; without __GLIBC__ each function
 * body is empty. The results are cast to void, so callers never learn of a refusal.
 */
#include "base/memory.hpp"

#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace base {

void keep_freed_memory() noexcept {
#if defined(__GLIBC__)
  (void)::mallopt(M_ARENA_MAX, 1);
  // The largest thresholds glibc accepts.
  (void)::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

void share_heaps() noexcept {
#if defined(__GLIBC__)
  (void)::mallopt(M_ARENA_MAX, kSharedHeaps);
#endif
}

void return_freed_memory() noexcept {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace base
