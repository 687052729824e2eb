// Process-wide heap settings for programs that drive lavapipe: the driver
// frees and takes back megabytes of memory every frame, and pages that glibc
// returns to the system fault in afresh on the next frame.
//
//   base::keep_freed_memory();  // before the driver's threads start
//
// The GPU layer calls it itself before it makes a software (CPU) device, so
// every user of such a device gets the warm heap.
//
// Threading: any thread; threads that allocated before the call keep the
// heaps they have, so call it before the threads whose memory it is for.
#pragma once

namespace base {

// Keeps freed memory in the process for the rest of the program instead of
// returning it to the system: one heap for every thread, never trimmed, and
// blocks up to 32 MiB (a frame is 3.5 MiB) taken from it rather than mapped
// afresh. Does nothing outside glibc; a refused setting keeps its default.
// Calling it again changes nothing.
void keep_freed_memory() noexcept;

}  // namespace base
