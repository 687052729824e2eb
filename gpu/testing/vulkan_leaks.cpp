// Leak checking under the Vulkan driver. Mesa's lavapipe (with LLVM) and the
// validation layer keep allocations until process exit, and the loader
// unloads them before LeakSanitizer reports, which leaves their frames
// unnamed. Pinning the libraries keeps the frames named, and the
// suppressions below then drop leaks inside those libraries only; leaks in
// our own code are still reported.
//
// Linked into every test program that runs Vulkan work, as the object library
// gpu_vulkan_leaks (TEST_DEPS gpu_vulkan_leaks); never into the libraries.
#include <dlfcn.h>

#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvulkan_lvp.so\n"
         "leak:libLLVM-15.so\n"
         "leak:libVkLayer_khronos_validation.so\n"
         "leak:libvulkan.so\n";
}

namespace {

[[maybe_unused]] const bool kDriversPinned = [] {
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
    (void)dlopen(library, RTLD_NOW | RTLD_NODELETE);
  }
  return true;
}();

}  // namespace
