// Leak checking under Mesa's drivers. The Vulkan loader unloads lavapipe and
// the validation layer before the leak checker's exit scan, and SDL unloads
// the GL driver (Mesa's gallium driver, swrast_dri.so) when its window
// closes; the blocks they keep for the process's life are then held by
// globals that are gone, and their frames are unnamed. Pinning the libraries
// keeps their globals, and so those blocks, reachable: no leak is left to
// suppress. (Pinning the GL driver costs about 0.2 s a program under the
// sanitizers.)
//
// No suppression names the loader, the drivers or the layer: the Vulkan ones
// call into our code (allocation callbacks such as gpu::internal::CommandMemory,
// the debug messenger), and a leak rule matches any frame of an allocation's
// stack, so such a rule would also hide every block our own callback loses
// while they call it (scripts/test-command-test.sh checks that this leak is
// reported).
//
// Linked into every test program that runs Vulkan or GL work, as the object
// library gpu_vulkan_leaks (TEST_DEPS gpu_vulkan_leaks); never into the
// libraries.
#include <dlfcn.h>

#include <initializer_list>
#include <string>

namespace {

void pin(const char* library) { (void)dlopen(library, RTLD_NOW | RTLD_NODELETE); }

[[maybe_unused]] const bool kDriversPinned = [] {
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) pin(library);
  // The GL driver lies in dri/ beside the other Mesa libraries.
  Dl_info info{};
  void* lavapipe = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NOLOAD);
  void* symbol = lavapipe ? dlsym(lavapipe, "vk_icdGetInstanceProcAddr") : nullptr;
  if (symbol && dladdr(symbol, &info) && info.dli_fname) {
    std::string dir = info.dli_fname;
    dir.erase(dir.find_last_of('/') + 1);
    pin((dir + "dri/swrast_dri.so").c_str());
  }
  if (lavapipe) dlclose(lavapipe);
  return true;
}();

}  // namespace
