// A test program that commits one fault on request, for the test command's
// own tests (scripts/test-command-test.sh): each fault must fail
// scripts/test.sh, and the program without one must pass it. The fault is
// named by MURK_PROBE_FAULT:
//   (unset)                   one case, which passes
//   failed-case               a second case fails
//   exit-before-cases         exits with status 0 before any case runs
//   all-skipped               a global environment skips every case
//   leak                      the case leaks one block
//   ctest-lines-then-leak     prints lines shaped like CTest's own, then leaks
//   scan-breakdown-then-leak  leaks, and makes a page of its globals
//                             unreadable, so that the leak checker's exit
//                             scan breaks down
//   driver-crash-at-exit      on odd runs (counted in MURK_PROBE_STATE), a
//                             static destructor hands the Vulkan driver a
//                             handle that is no longer valid, which crashes
//                             inside the driver after every case passed
//   driver-callback-leak      lavapipe, the loader and the validation layer
//                             allocate through our callbacks, whose free
//                             loses every block
//   asan-report-behind-exit-1 the case runs the probe as a child that
//   ubsan-report-behind-exit-1  exits with 1 after a heap overflow (or a
//                             signed overflow), its standard error on
//                             /dev/full, and expects it to exit with 1
//   sample-log-then-exit      the first case prints a sample of GoogleTest's
//                             lines, and the second exits with status 0
//   summary-before-main       before main, prints GoogleTest's closing
//                             summary of three cases and exits with 0
//   many-failures             the first case fails 200 checks
//   killed-by-KILL, killed-by-ABRT, killed-by-TERM
//                             the first case ends by that signal
//   hang                      the first case waits 30 s, as a hang cut short
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::string_view fault() {
  const char* name = std::getenv("MURK_PROBE_FAULT");
  return name ? name : "";
}

void leak_one_block() {
  int* volatile leaked = new int[16]{1};
  EXPECT_EQ(leaked[0], 1);
  leaked = nullptr;
}

// exit-before-cases: before main, so before GoogleTest prints anything.
[[maybe_unused]] const bool kExitedEarly = [] {
  if (fault() == "exit-before-cases") std::exit(0);
  return false;
}();

// summary-before-main: lines shaped like GoogleTest's summary, then an exit
// before GoogleTest prints anything of its own.
[[maybe_unused]] const bool kSummaryBeforeMain = [] {
  if (fault() != "summary-before-main") return false;
  std::printf("[==========] 3 tests from 1 test suite ran. (0 ms total)\n"
              "[  PASSED  ] 3 tests.\n");
  std::exit(0);
}();

// The child of the *-report-behind-exit-1 faults: a sanitizer's report,
// then the exit status its parent expects. The report ends the child with
// the sanitizers' exit status, which the test command sets apart from 1.
[[maybe_unused]] const bool kChild = [] {
  const char* child = std::getenv("MURK_PROBE_CHILD");
  if (child == nullptr) return false;
  if (std::string_view(child) == "asan") {
    int* volatile block = new int[4]{};
    const volatile int past_the_end = block[4];
    (void)past_the_end;
  } else {
    volatile int big = INT_MAX;
    big = big + 1;
  }
  std::exit(1);
}();

// The probe's own exit status as a child with standard error on /dev/full.
int child_status(const char* child) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/full", O_WRONLY, 0);
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
  env_text.push_back(std::string("MURK_PROBE_CHILD=") + child);
  std::vector<char*> env;
  for (std::string& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);
  char name[] = "command_probe";
  char* argv[] = {name, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// scan-breakdown-then-leak: the leak checker reads every page of the
// program's globals in its exit scan.
alignas(4096) char unreadable_page[4096];

// driver-crash-at-exit: the run's number, counted in a file of the state
// directory the test command's tests give.
int run_number() {
  const char* dir = std::getenv("MURK_PROBE_STATE");
  if (!dir) return 1;
  const std::string path = std::string(dir) + "/runs";
  int runs = 0;
  std::ifstream(path) >> runs;
  std::ofstream(path) << runs + 1;
  return runs + 1;
}

struct DriverCrashAtExit {
  ~DriverCrashAtExit() {
    if (fault() != "driver-crash-at-exit" || run_number() % 2 == 0) return;
    using GetProc = PFN_vkVoidFunction (*)(VkInstance, const char*);
    void* driver = dlopen("libvulkan_lvp.so", RTLD_NOW);
    auto get = driver ? reinterpret_cast<GetProc>(dlsym(driver, "vk_icdGetPhysicalDeviceProcAddr"))
                      : nullptr;
    if (!get) {
      std::fprintf(stderr, "no Vulkan driver to crash in: %s\n", dlerror());
      return;
    }
    const auto gone = reinterpret_cast<VkInstance>(std::uintptr_t{16});
    (void)get(gone, "vkGetPhysicalDeviceProperties");
  }
} driver_crash_at_exit;

// driver-callback-leak: blocks with a header holding their size, so that a
// reallocation can copy; their free forgets them.
constexpr std::size_t kHeader = 64;

void* allocate(void*, std::size_t size, std::size_t alignment, VkSystemAllocationScope) {
  if (alignment > kHeader) return nullptr;
  const std::size_t whole = (kHeader + size + kHeader - 1) / kHeader * kHeader;
  auto* block = static_cast<unsigned char*>(std::aligned_alloc(kHeader, whole));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

void* reallocate(void* self, void* original, std::size_t size, std::size_t alignment,
                 VkSystemAllocationScope scope) {
  void* moved = allocate(self, size, alignment, scope);
  if (moved && original) {
    std::size_t old_size = 0;
    std::memcpy(&old_size, static_cast<unsigned char*>(original) - kHeader, sizeof old_size);
    std::memcpy(moved, original, std::min(size, old_size));
  }
  return moved;
}

void lose(void*, void*) {}

// The loader tries every driver installed; those that find no device here
// are unloaded again before the exit scan and leave unnamed frames. Only
// lavapipe, as on a machine that has no other, unless the caller chose.
void only_lavapipe() {
  glob_t found{};
  if (glob("/usr/share/vulkan/icd.d/lvp_icd*.json", 0, nullptr, &found) == 0)
    setenv("VK_ICD_FILENAMES", found.gl_pathv[0], 0);
  globfree(&found);
}

void create_and_destroy_a_device() {
  only_lavapipe();
  VkAllocationCallbacks callbacks{};
  callbacks.pfnAllocation = allocate;
  callbacks.pfnReallocation = reallocate;
  callbacks.pfnFree = lose;
  std::uint32_t count = 0;
  std::vector<const char*> layers;
  ASSERT_EQ(vkEnumerateInstanceLayerProperties(&count, nullptr), VK_SUCCESS);
  std::vector<VkLayerProperties> available(count);
  ASSERT_EQ(vkEnumerateInstanceLayerProperties(&count, available.data()), VK_SUCCESS);
  for (const auto& layer : available)
    if (std::string_view(layer.layerName) == "VK_LAYER_KHRONOS_validation")
      layers.push_back("VK_LAYER_KHRONOS_validation");
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "command probe";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo instance_info{};
  instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  instance_info.pApplicationInfo = &app;
  instance_info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  instance_info.ppEnabledLayerNames = layers.data();
  VkInstance instance = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateInstance(&instance_info, &callbacks, &instance), VK_SUCCESS);
  count = 1;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  const VkResult found = vkEnumeratePhysicalDevices(instance, &count, &physical);
  ASSERT_TRUE(found == VK_SUCCESS || found == VK_INCOMPLETE);
  ASSERT_EQ(count, 1u);
  const float priority = 1;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo device_info{};
  device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue;
  VkDevice device = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateDevice(physical, &device_info, &callbacks, &device), VK_SUCCESS);
  vkDestroyDevice(device, &callbacks);
  vkDestroyInstance(instance, &callbacks);
}

class SkipEverything : public testing::Environment {
 public:
  void SetUp() override { GTEST_SKIP() << "every case skipped on purpose"; }
};

[[maybe_unused]] testing::Environment* const kSkipEverything =
    fault() == "all-skipped" ? testing::AddGlobalTestEnvironment(new SkipEverything) : nullptr;

TEST(CommandProbe, CommitsTheFaultAskedFor) {
  const std::string_view name = fault();
  if (name == "leak") {
    leak_one_block();
  } else if (name == "ctest-lines-then-leak") {
    std::printf("    Start  2: probe.other\n"
                " 1/2 Test  #2: probe.other .....................***Failed    0.10 sec\n");
    leak_one_block();
  } else if (name == "scan-breakdown-then-leak") {
    leak_one_block();
    ASSERT_EQ(mprotect(unreadable_page, sizeof unreadable_page, PROT_NONE), 0);
  } else if (name == "driver-callback-leak") {
    create_and_destroy_a_device();
  } else if (name == "asan-report-behind-exit-1" || name == "ubsan-report-behind-exit-1") {
    EXPECT_EQ(child_status(name.starts_with("asan") ? "asan" : "ubsan"), 1);
  } else if (name == "sample-log-then-exit") {
    std::printf("A run of another program, as this case reads it:\n"
                "[ RUN      ] Sample.Case\n"
                "[       OK ] Sample.Case (0 ms)\n"
                "[==========] 1 test from 1 test suite ran. (0 ms total)\n"
                "[  PASSED  ] 1 test.\n");
  } else if (name == "many-failures") {
    for (int check = 0; check < 200; ++check)
      ADD_FAILURE() << "check " << check << " fails on purpose: " << std::string(200, 'x');
  } else if (name == "hang") {
    std::this_thread::sleep_for(std::chrono::seconds(30));
  } else if (name.starts_with("killed-by-")) {
    const std::string_view signal = name.substr(10);
    std::fflush(stdout);
    std::raise(signal == "KILL" ? SIGKILL : signal == "ABRT" ? SIGABRT : SIGTERM);
  }
}

TEST(CommandProbe, FailsWhenAsked) {
  if (fault() == "sample-log-then-exit") std::exit(0);
  EXPECT_NE(fault(), "failed-case") << "this case fails on purpose";
}

}  // namespace
