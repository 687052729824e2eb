// Process-wide heap settings, for the two ways a program can use large
// blocks of memory:
// - a program that drives lavapipe keeps what it frees: the driver frees and
//   takes back megabytes of memory every frame, and pages that glibc
//   returns to the system fault in afresh on the next frame;
// - a program whose threads now and then free many megabytes that are not
//   needed again soon (rendered songs) gives them back: glibc keeps freed
//   blocks in its heaps, one per thread (up to eight per core), and a trim
//   returns the free top of the main heap only; another heap's top goes
//   back only past a threshold that glibc raises with the largest block
//   freed, up to 64 MiB.
//
//   base::keep_freed_memory();     // before the driver's threads start
//   base::share_heaps();           // before the program's threads start
//   base::return_freed_memory();   // after freeing many large blocks
//
// The GPU layer calls keep_freed_memory itself before it makes a software
// (CPU) device, so every user of such a device gets the warm heap.
//
// Threading: any thread; threads that allocated before the call keep the
// heaps they have, so call the first two before the threads whose memory
// they are for.
#pragma once

namespace base {

// How many heaps the threads share after share_heaps: the main one and one more.
inline constexpr int kSharedHeaps = 2;

// Keeps freed memory in the process for the rest of the program instead of
// returning it to the system: one heap for every thread, never trimmed, and
// blocks up to 32 MiB (a frame is 3.5 MiB) taken from it rather than mapped
// afresh. Does nothing outside glibc; a refused setting keeps its default.
// Calling it again changes nothing.
void keep_freed_memory() noexcept;

// Lets every thread allocate from one of kSharedHeaps heaps rather than
// from a heap of its own, so that what the threads free lies in few heaps,
// whose free pages a trim (return_freed_memory) can give back; glibc's
// mapping and trimming thresholds keep their defaults. keep_freed_memory
// sets one heap; the later call wins. Does nothing outside glibc.
void share_heaps() noexcept;

// Gives the pages of every freed block in every heap back to the system
// (glibc's malloc_trim); nothing outside glibc. It walks every heap under
// its lock, so it belongs on a thread that may wait, after a batch of frees.
void return_freed_memory() noexcept;

}  // namespace base
