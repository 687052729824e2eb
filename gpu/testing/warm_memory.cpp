// The recorder's heap setting for every test program that runs Vulkan work:
// lavapipe frees and takes back megabytes a frame, and with glibc's default
// heap each frame faults its pages in afresh. Set before main, before any
// thread allocates. (Under AddressSanitizer its own allocator serves every
// block and the setting does nothing.)
//
// The object library gpu_warm_memory, linked beside gpu_vulkan_leaks.
#include "base/memory.hpp"

namespace {

[[maybe_unused]] const bool kFreedMemoryKept = (base::keep_freed_memory(), true);

}  // namespace
