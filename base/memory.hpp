// Process-wide heap settings, for the two ways a program can use large
// blocks of memory:
// - a program that drives lavapipe keeps what it frees: the driver frees and
//   takes back megabytes of memory every frame, and pages that glibc
//   returns to the system fault in afresh on the next frame;
// - a program that now and then frees many megabytes it will not need again
//   soon (rendered songs) returns them: glibc keeps freed blocks in its
//   heaps (one per thread, up to eight per core), and its mapping threshold
//   rises to the largest block freed (up to 32 MiB), so that blocks of
//   megabytes come from those heaps and stay resident once freed.
//
//   base::keep_freed_memory();     // before the driver's threads start
//   base::return_large_blocks();   // before the first large block
//   base::return_freed_memory();   // after freeing many of them
//
// The GPU layer calls keep_freed_memory itself before it makes a software
// (CPU) device, so every user of such a device gets the warm heap.
//
// Threading: any thread; threads that allocated before the call keep the
// heaps they have, so call the first two before the threads whose memory
// they are for.
#pragma once

#include <cstddef>

namespace base {

// The smallest block that return_large_blocks maps on its own: 4 MiB.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;

// Keeps freed memory in the process for the rest of the program instead of
// returning it to the system: one heap for every thread, never trimmed, and
// blocks up to 32 MiB (a frame is 3.5 MiB) taken from it rather than mapped
// afresh. Does nothing outside glibc; a refused setting keeps its default.
// Calling it again changes nothing.
void keep_freed_memory() noexcept;

// Gives large blocks back to the system as soon as they are freed: a block
// of kLargeBlockBytes or more is mapped on its own and unmapped when freed,
// and a heap whose free top passes 128 KiB (glibc's default) gives it back,
// both thresholds fixed rather than raised as large blocks are freed. The
// opposite of keep_freed_memory; the later call wins. Does nothing outside
// glibc.
void return_large_blocks() noexcept;

// Gives the pages of every freed block in every heap back to the system
// (glibc's malloc_trim); nothing outside glibc. It walks every heap under
// its lock, so it belongs on a thread that may wait, after a batch of frees.
void return_freed_memory() noexcept;

}  // namespace base
