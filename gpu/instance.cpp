// Instance, adapters and device creation, the error log, and the device
// context shared by all resources.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "base/memory.hpp"
#include "gpu/internal/state.hpp"

namespace gpu {
namespace internal {

// Prints before taking the lock, so slow output never holds up another recorder. The message must
// be read here, before the move below empties it.
void ErrorLog::record(Error error) {
  std::fputs(fmt::format("gpu error: {}\n", error.message).c_str(), stderr);
  std::lock_guard lock(mutex);
  errors.push_back(std::move(error));
}

// Swapping with an empty vector hands over the errors and clears the log in one step under the
// lock, so each error is returned by exactly one call, and one recorded meanwhile waits for the
// next.
std::vector<Error> ErrorLog::take() {
  std::lock_guard lock(mutex);
  std::vector<Error> out;
  out.swap(errors);
  return out;
}

// The messenger is a child of the instance, so it goes first. Its destroy function belongs to an
// extension and has to be looked up by name. The log is a member, so it outlives this body and can
// still take messages raised while the instance is being destroyed.
InstanceState::~InstanceState() {
  if (messenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance, messenger, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// A null device means vkCreateDevice failed or was never reached, so nothing was made from this
// context. Otherwise the idle buffers and images are released first, since Vulkan wants a device's
// children gone before the device. The shared instance pointer keeps the VkInstance alive until
// after this body.
Context::~Context() {
  if (device == VK_NULL_HANDLE) return;
  for (const Recycler::Buffer& buffer : recycler.buffers) release(buffer);
  for (const Recycler::Image& image : recycler.images) release(image);
  vkDestroyDevice(device, nullptr);
}

// Rounds a size up to its size class, so that buffers of similar sizes can replace each other in
// the recycler. Up to 16 MiB the classes are powers of two from 256 bytes: 0 gives 256, 1000 gives
// 1024. Above that they are whole MiB, which bounds the waste: 16 MiB + 1 byte gives 17 MiB, not
// 32.
std::uint64_t buffer_capacity(std::uint64_t size) noexcept {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (size <= 16 * kMiB) return std::bit_ceil(std::max<std::uint64_t>(size, 256));
  return (size + kMiB - 1) / kMiB * kMiB;
}

namespace {

// Takes the most recently dropped entry that fits (its memory is the
// warmest) out of its list.
template <typename Entry, typename Fits>
std::optional<Entry> take_idle(Recycler& recycler, std::vector<Entry>& list, Fits fits,
                               std::uint64_t Entry::*bytes) {
  const std::lock_guard lock(recycler.mutex);
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (!fits(*it)) continue;
    // Copied out before the erase, which would leave the iterator and any reference to the entry
    // dangling.
    const Entry out = *it;
    // A reverse iterator's base is the element after the one it refers to, so the step by one
    // gives the forward iterator to this same entry. For the last entry, it.base() is end() and
    // std::next(it).base() is the entry itself.
    list.erase(std::next(it).base());
    // The amount taken off must be the one keep_idle added for this entry: capacity for buffers,
    // bytes for images. Otherwise the running total drifts away from what the lists hold.
    recycler.idle_bytes -= out.*bytes;
    return out;
  }
  return std::nullopt;
}

// Keeps a dropped entry in its list unless the recycler would exceed its
// idle bytes; false when the caller must release it.
template <typename Entry>
bool keep_idle(Recycler& recycler, std::vector<Entry>& list, const Entry& entry,
               std::uint64_t bytes) {
  const std::lock_guard lock(recycler.mutex);
  // One budget covers buffers and images together. A full recycler turns the new entry away and
  // evicts nothing older; an entry that lands exactly on the limit is still kept.
  if (recycler.idle_bytes + bytes > Recycler::kMaxIdleBytes) return false;
  list.push_back(entry);
  recycler.idle_bytes += bytes;
  return true;
}

}  // namespace

// Matches exactly, without accepting a larger buffer or a wider usage, so the capacity passed in
// has to be one that buffer_capacity produced. Nothing when no idle buffer fits; the caller then
// makes a new one.
std::optional<Recycler::Buffer> Context::reuse_buffer(VkBufferUsageFlags usage, bool mappable,
                                                      std::uint64_t capacity) const {
  auto out = take_idle(
      recycler, recycler.buffers,
      [&](const Recycler::Buffer& b) {
        // An idle buffer stays mapped while it waits, so a non-null host pointer is what tells a
        // mappable buffer from the others.
        return b.usage == usage && (b.host != nullptr) == mappable && b.capacity == capacity;
      },
      &Recycler::Buffer::capacity);
  if (out) ++buffers_reused;
  return out;
}

// All five properties must be equal, as they are fixed when a Vulkan image is made. The image
// comes back with whatever its last owner left in it, so the promise that new textures are
// zero-filled has to be met by the caller.
std::optional<Recycler::Image> Context::reuse_image(VkFormat format, VkImageUsageFlags usage,
                                                    std::uint32_t width,
                                                    std::uint32_t height,
                                                    std::uint32_t mip_levels) const {
  auto out = take_idle(
      recycler, recycler.images,
      [&](const Recycler::Image& i) {
        return i.format == format && i.usage == usage && i.width == width &&
               i.height == height && i.mip_levels == mip_levels;
      },
      &Recycler::Image::bytes);
  if (out) ++textures_reused;
  return out;
}

// Call only once the GPU has finished with the buffer: it may be handed to the next create call at
// once, or be destroyed right here when the recycler is full. The same holds for images below.
void Context::recycle(const Recycler::Buffer& buffer) const {
  if (!keep_idle(recycler, recycler.buffers, buffer, buffer.capacity)) release(buffer);
}

void Context::recycle(const Recycler::Image& image) const {
  if (!keep_idle(recycler, recycler.images, image, image.bytes)) release(image);
}

// Null members are skipped, so a partly made entry can be released too. Destroys at once, with no
// wait for the GPU. Entries in the recycler's lists have to be removed from them before or
// discarded with them, as in the destructor.
void Context::release(const Recycler::Buffer& buffer) const {
  if (buffer.host) vkUnmapMemory(device, buffer.memory);
  if (buffer.buffer) vkDestroyBuffer(device, buffer.buffer, nullptr);
  if (buffer.memory) vkFreeMemory(device, buffer.memory, nullptr);
}

void Context::release(const Recycler::Image& image) const {
  if (image.image) vkDestroyImage(device, image.image, nullptr);
  if (image.memory) vkFreeMemory(device, image.memory, nullptr);
}

// The log belongs to the instance, so all devices made from one instance write to the same list,
// together with the validation layer's messages.
void Context::error(Error::Kind kind, std::string message) const {
  instance->log->record(Error{kind, std::move(message)});
}

// Tries the memory types twice: first those with both the required and the preferred properties,
// then those with the required ones alone. A type whose allocation fails, for example because its
// heap is full, is passed over for the next. Nothing is returned when every candidate fails; the
// caller owns the memory otherwise.
std::optional<VkDeviceMemory> Context::allocate(const VkMemoryRequirements& requirements,
                                                VkMemoryPropertyFlags required,
                                                VkMemoryPropertyFlags preferred,
                                                VkMemoryPropertyFlags* chosen) const {
  for (VkMemoryPropertyFlags wanted : {required | preferred, required}) {
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
      // Bit i of the mask says whether the resource may live in memory type i: a mask of binary
      // 101 allows types 0 and 2 and skips type 1.
      if ((requirements.memoryTypeBits & (1u << i)) == 0) continue;
      // Compares with the whole wanted mask, since a bare non-zero test would accept a type with
      // only some of the properties.
      if ((memory.memoryTypes[i].propertyFlags & wanted) != wanted) continue;
      VkMemoryAllocateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
      info.allocationSize = requirements.size;
      info.memoryTypeIndex = i;
      VkDeviceMemory out = VK_NULL_HANDLE;
      ++memory_allocations;
      if (vkAllocateMemory(device, &info, nullptr, &out) == VK_SUCCESS) {
        // Reports the type's full set of properties, which may be more than was asked for. A
        // caller can tell from it whether the preferred ones were obtained.
        if (chosen) *chosen = memory.memoryTypes[i].propertyFlags;
        return out;
      }
    }
  }
  return std::nullopt;
}

void Context::name(VkObjectType type, std::uint64_t handle, std::string_view label) const {
  // Does nothing unless the instance was created with the Debug flag and the extension was found.
  // Empty labels and null handles are skipped as well, so callers need not test for either.
  if (!instance->debug_names || !instance->set_object_name || label.empty() || handle == 0) return;
  // A string_view need not end in a zero byte, which Vulkan requires of the name, hence the copy.
  const std::string text(label);
  VkDebugUtilsObjectNameInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = text.c_str();
  instance->set_object_name(device, &info);
}

// Codes without a text of their own come out as their number, so an unlisted result of -13 reads
// "Vulkan error -13".
std::string vk_result_text(VkResult result) {
  switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "out of device memory";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "initialization failed";
    case VK_ERROR_DEVICE_LOST:
      return "device lost";
    case VK_ERROR_LAYER_NOT_PRESENT:
      return "layer not present";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      return "extension not present";
    case VK_ERROR_FEATURE_NOT_PRESENT:
      return "feature not present";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
      return "incompatible driver";
    case VK_ERROR_TOO_MANY_OBJECTS:
      return "too many objects";
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
      return "format not supported";
    default:
      return fmt::format("Vulkan error {}", static_cast<int>(result));
  }
}

// Names an object in error messages: kind "buffer" with label "quads" gives "buffer 'quads'", and
// without a label just "buffer".
std::string describe(std::string_view kind, std::string_view label) {
  if (label.empty()) return std::string(kind);
  return fmt::format("{} '{}'", kind, label);
}

namespace {

// The driver or layer calls this on whichever thread made the Vulkan call, so it relies on the
// log's own mutex. Errors of every type are recorded, but warnings only when they concern
// validation: general and performance warnings are dropped. The user pointer is the instance's
// ErrorLog, set in Instance::create.
VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(
    VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
    const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  const bool error = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0;
  const bool validation_warning =
      (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) != 0 &&
      (types & VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT) != 0;
  if (error || validation_warning) {
    auto* log = static_cast<ErrorLog*>(user);
    log->record(Error{Error::Kind::Validation,
                      fmt::format("validation layer: {}", data->pMessage ? data->pMessage : "")});
  }
  // False lets the Vulkan call that raised the message go on; true would make it fail.
  return VK_FALSE;
}

bool has_layer(const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  return std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) {
    return std::strcmp(l.layerName, name) == 0;
  });
}

// With a null layer this searches what the loader and the drivers offer; with a layer's name it
// searches only what that layer brings along.
bool has_instance_extension(const char* layer, const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(layer, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateInstanceExtensionProperties(layer, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

DeviceType device_type(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return DeviceType::Cpu;
    default:
      return DeviceType::Other;
  }
}

// Caps the value where a plain cast would wrap: 2^32 becomes 4294967295 instead of 0.
std::uint32_t clamp32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

// Fills three property structures with one query: the pNext chain runs from the general properties
// to maintenance3 and on to maintenance4. The results are the ceiling that check_limits holds a
// device request against.
Limits adapter_limits(VkPhysicalDevice physical) {
  VkPhysicalDeviceMaintenance4Properties maintenance4{};
  maintenance4.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES;
  VkPhysicalDeviceMaintenance3Properties maintenance3{};
  maintenance3.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES;
  maintenance3.pNext = &maintenance4;
  VkPhysicalDeviceProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  properties.pNext = &maintenance3;
  vkGetPhysicalDeviceProperties2(physical, &properties);
  const VkPhysicalDeviceLimits& l = properties.properties.limits;
  Limits limits;
  limits.max_texture_dimension_1d = l.maxImageDimension1D;
  limits.max_texture_dimension_2d = l.maxImageDimension2D;
  limits.max_texture_dimension_3d = l.maxImageDimension3D;
  limits.max_texture_array_layers = l.maxImageArrayLayers;
  // Capped whatever the adapter offers: one with 32 descriptor sets reports 8, one with 4 reports
  // 4. The vertex buffer count below is capped in the same way at 16.
  limits.max_bind_groups = std::min<std::uint32_t>(l.maxBoundDescriptorSets, 8);
  // A constant of this layer, not something read from the adapter.
  limits.max_bindings_per_bind_group = 1000;
  limits.max_dynamic_uniform_buffers_per_pipeline_layout = l.maxDescriptorSetUniformBuffersDynamic;
  limits.max_sampled_textures_per_shader_stage = l.maxPerStageDescriptorSampledImages;
  limits.max_samplers_per_shader_stage = l.maxPerStageDescriptorSamplers;
  limits.max_uniform_buffers_per_shader_stage = l.maxPerStageDescriptorUniformBuffers;
  limits.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
  limits.max_storage_buffer_binding_size = l.maxStorageBufferRange;
  // A buffer has a single memory allocation behind it, so its size is bound both by the largest
  // buffer and by the largest allocation.
  limits.max_buffer_size =
      std::min<std::uint64_t>(maintenance4.maxBufferSize, maintenance3.maxMemoryAllocationSize);
  limits.max_vertex_buffers = std::min<std::uint32_t>(l.maxVertexInputBindings, 16);
  limits.max_vertex_attributes = l.maxVertexInputAttributes;
  limits.max_vertex_buffer_array_stride = l.maxVertexInputBindingStride;
  limits.max_color_attachments = l.maxColorAttachments;
  limits.min_uniform_buffer_offset_alignment = clamp32(l.minUniformBufferOffsetAlignment);
  limits.min_storage_buffer_offset_alignment = clamp32(l.minStorageBufferOffsetAlignment);
  return limits;
}

// Checks requested limits against the adapter's: maxima may not exceed the
// adapter's, alignments must be powers of two no finer than the adapter's.
std::optional<std::string> check_limits(const Limits& wanted, const Limits& have) {
  auto over = [](std::string_view name, std::uint64_t w,
                 std::uint64_t h) -> std::optional<std::string> {
    if (w > h) return fmt::format("limit {} of {} exceeds the adapter's {}", name, w, h);
    return std::nullopt;
  };
  std::optional<std::string> bad;
  // Keeps only the first failure. The later comparisons still run but can't replace it, so the
  // error names the first bad limit in the order listed here.
  auto check = [&](std::optional<std::string> r) {
    if (!bad && r) bad = std::move(r);
  };
  check(over("max_texture_dimension_1d", wanted.max_texture_dimension_1d,
             have.max_texture_dimension_1d));
  check(over("max_texture_dimension_2d", wanted.max_texture_dimension_2d,
             have.max_texture_dimension_2d));
  check(over("max_texture_dimension_3d", wanted.max_texture_dimension_3d,
             have.max_texture_dimension_3d));
  check(over("max_texture_array_layers", wanted.max_texture_array_layers,
             have.max_texture_array_layers));
  check(over("max_bind_groups", wanted.max_bind_groups, have.max_bind_groups));
  check(over("max_bindings_per_bind_group", wanted.max_bindings_per_bind_group,
             have.max_bindings_per_bind_group));
  check(over("max_dynamic_uniform_buffers_per_pipeline_layout",
             wanted.max_dynamic_uniform_buffers_per_pipeline_layout,
             have.max_dynamic_uniform_buffers_per_pipeline_layout));
  check(over("max_sampled_textures_per_shader_stage", wanted.max_sampled_textures_per_shader_stage,
             have.max_sampled_textures_per_shader_stage));
  check(over("max_samplers_per_shader_stage", wanted.max_samplers_per_shader_stage,
             have.max_samplers_per_shader_stage));
  check(over("max_uniform_buffers_per_shader_stage", wanted.max_uniform_buffers_per_shader_stage,
             have.max_uniform_buffers_per_shader_stage));
  check(over("max_uniform_buffer_binding_size", wanted.max_uniform_buffer_binding_size,
             have.max_uniform_buffer_binding_size));
  check(over("max_storage_buffer_binding_size", wanted.max_storage_buffer_binding_size,
             have.max_storage_buffer_binding_size));
  check(over("max_buffer_size", wanted.max_buffer_size, have.max_buffer_size));
  check(over("max_vertex_buffers", wanted.max_vertex_buffers, have.max_vertex_buffers));
  check(over("max_vertex_attributes", wanted.max_vertex_attributes, have.max_vertex_attributes));
  check(over("max_vertex_buffer_array_stride", wanted.max_vertex_buffer_array_stride,
             have.max_vertex_buffer_array_stride));
  check(over("max_color_attachments", wanted.max_color_attachments, have.max_color_attachments));
  auto alignment = [](std::string_view name, std::uint32_t w,
                      std::uint32_t h) -> std::optional<std::string> {
    // Alignments compare the other way round from maxima, as a larger one asks less of the
    // adapter. With an adapter value of 64, 256 passes, 32 is too fine, and 96 fails the
    // power-of-two test because 96 & 95 is 64. Zero is tested apart, since it would slip through
    // that bit test.
    if (w == 0 || (w & (w - 1)) != 0 || w < h) {
      return fmt::format("limit {} of {} is not a power of two of at least the adapter's {}", name,
                         w, h);
    }
    return std::nullopt;
  };
  check(alignment("min_uniform_buffer_offset_alignment", wanted.min_uniform_buffer_offset_alignment,
                  have.min_uniform_buffer_offset_alignment));
  check(alignment("min_storage_buffer_offset_alignment", wanted.min_storage_buffer_offset_alignment,
                  have.min_storage_buffer_offset_alignment));
  return bad;
}

// A lower rank is better. LowPower swaps the discrete and integrated GPUs; any other preference
// puts the discrete one first. CPU adapters come last, so they are picked only when nothing else
// exists or when a fallback is asked for.
int preference_rank(DeviceType type, PowerPreference preference) {
  switch (type) {
    case DeviceType::DiscreteGpu:
      return preference == PowerPreference::LowPower ? 1 : 0;
    case DeviceType::IntegratedGpu:
      return preference == PowerPreference::LowPower ? 0 : 1;
    case DeviceType::VirtualGpu:
      return 2;
    case DeviceType::Other:
      return 3;
    case DeviceType::Cpu:
      return 4;
  }
  return 5;
}

}  // namespace
}  // namespace internal

using internal::AdapterState;
using internal::Context;
using internal::DeviceState;
using internal::InstanceState;

// Builds everything in a local state that reaches the caller only on success. On an early return
// its destructor cleans up, which is why the instance handle must be null whenever creation
// failed.
std::expected<Instance, Error> Instance::create(const InstanceDescriptor& descriptor) {
  auto state = std::make_shared<InstanceState>();
  state->backends = descriptor.backends;
  std::uint32_t loader_version = VK_API_VERSION_1_0;
  // This is the loader's version only. Each adapter has its own, which request_device checks
  // separately.
  if (vkEnumerateInstanceVersion(&loader_version) != VK_SUCCESS ||
      loader_version < VK_API_VERSION_1_3) {
    return std::unexpected(
        Error{Error::Kind::Device, "the Vulkan loader does not offer Vulkan 1.3"});
  }
  const char* kValidation = "VK_LAYER_KHRONOS_validation";
  std::vector<const char*> layers;
  std::vector<const char*> extensions;
  const bool want_validation = contains(descriptor.flags, InstanceFlags::Validation);
  const bool want_debug = contains(descriptor.flags, InstanceFlags::Debug);
  if (want_validation) {
    if (internal::has_layer(kValidation)) {
      layers.push_back(kValidation);
      state->validation = true;
    } else {
      std::fputs("gpu: the Vulkan validation layer is not installed; validation is off\n", stderr);
    }
  }
  // The extension may come from the loader or from the validation layer itself. The layer's copy
  // counts only when that layer is being enabled, because requesting an extension nobody enabled
  // provides makes vkCreateInstance fail.
  const bool debug_utils =
      (state->validation || want_debug) &&
      (internal::has_instance_extension(nullptr, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) ||
       (state->validation &&
        internal::has_instance_extension(kValidation, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)));
  if (debug_utils) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);

  VkApplicationInfo app{};

  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  // The layer names only itself: which application runs on it is not the
  // layer's to say (Vulkan takes no name as well as one).
  app.pApplicationName = nullptr;
  app.pEngineName = "gpu";
  app.apiVersion = VK_API_VERSION_1_3;
  VkDebugUtilsMessengerCreateInfoEXT messenger{};
  messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                              VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger.pfnUserCallback = internal::on_validation_message;
  // A raw pointer to the log owned by the state. Moving the shared pointer later leaves the state
  // where it is, so the pointer holds until the destructor removes the messenger.
  messenger.pUserData = state->log.get();

  VkInstanceCreateInfo info{};

  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  // The messenger made further down can't exist yet during vkCreateInstance and is gone by
  // vkDestroyInstance. Chaining its description here covers messages from those two calls.
  if (state->validation && debug_utils) info.pNext = &messenger;
  const VkResult result = vkCreateInstance(&info, nullptr, &state->instance);
  if (result != VK_SUCCESS) {
    state->instance = VK_NULL_HANDLE;
    return std::unexpected(Error{
        Error::Kind::Device,
        fmt::format("cannot create a Vulkan instance: {}", internal::vk_result_text(result))});
  }
  if (state->validation && debug_utils) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(state->instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create) create(state->instance, &messenger, nullptr, &state->messenger);
  }
  // Validation alone turns on messages but not names: those need the Debug flag, and without it
  // Context::name returns at once.
  if (debug_utils && want_debug) {
    state->set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
        vkGetInstanceProcAddr(state->instance, "vkSetDebugUtilsObjectNameEXT"));
    state->debug_names = state->set_object_name != nullptr;
  }
  Instance instance;
  instance.state_ = std::move(state);
  return instance;
}

bool Instance::validation_enabled() const noexcept { return state_ && state_->validation; }

std::vector<Adapter> Instance::enumerate_adapters(Backends backends) const {
  std::vector<Adapter> out;
  // Vulkan has to be among both the backends asked for here and those the instance was created
  // with.
  if (!state_ || !contains(backends & state_->backends, Backends::Vulkan)) return out;
  std::uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(state_->instance, &count, nullptr) != VK_SUCCESS) return out;
  std::vector<VkPhysicalDevice> devices(count);
  // Only negative results are errors. VK_INCOMPLETE is positive and means the list was cut short,
  // so the adapters that were written are still used.
  if (vkEnumeratePhysicalDevices(state_->instance, &count, devices.data()) < 0) return out;
  // The second call sets count to the number actually written, which can be smaller than the first
  // answer.
  devices.resize(count);
  for (VkPhysicalDevice physical : devices) {
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical, &properties);
    auto adapter = std::make_shared<AdapterState>();
    // A physical device belongs to its instance and has no destroy call, so holding the instance
    // is what keeps the handle valid.
    adapter->instance = state_;
    adapter->physical = physical;
    adapter->info.name = properties.deviceName;
    adapter->info.device_type = internal::device_type(properties.deviceType);
    adapter->info.vendor = properties.vendorID;
    adapter->info.device = properties.deviceID;
    adapter->info.sub_pixel_bits = properties.limits.subPixelPrecisionBits;
    adapter->api_version = properties.apiVersion;
    adapter->limits = internal::adapter_limits(physical);
    Adapter a;
    a.state_ = std::move(adapter);
    out.push_back(std::move(a));
  }
  return out;
}

std::expected<Adapter, Error> Instance::request_adapter(
    const RequestAdapterOptions& options) const {
  // The instance's own backends still apply inside, so an instance created without Vulkan finds no
  // adapter here.
  std::vector<Adapter> adapters = enumerate_adapters(Backends::Vulkan);
  const Adapter* best = nullptr;
  int best_rank = 0;
  for (const Adapter& adapter : adapters) {
    const DeviceType type = adapter.info().device_type;
    if (options.force_fallback_adapter && type != DeviceType::Cpu) continue;
    const int rank = internal::preference_rank(type, options.power_preference);
    // The strict comparison keeps the earlier adapter on a tie: of two discrete GPUs, the first
    // enumerated wins.
    if (!best || rank < best_rank) {
      best = &adapter;
      best_rank = rank;
    }
  }
  if (!best) {
    // Adapters are skipped only when a fallback is forced, so a non-empty list without a winner
    // can mean just that no CPU adapter exists.
    return std::unexpected(
        Error{Error::Kind::NoAdapter, adapters.empty() ? "no Vulkan adapter is available"
                                                       : "no adapter is a fallback (CPU) adapter"});
  }
  return *best;
}

// Both accessors need a non-null adapter, while request_device and the Device accessors accept a
// null handle.
const AdapterInfo& Adapter::info() const noexcept { return state_->info; }
const Limits& Adapter::limits() const noexcept { return state_->limits; }

// All checks come before the first Vulkan object is made, so a refused request leaves nothing to
// undo. After that, the context owns the device and destroys it if a later step fails.
std::expected<std::pair<Device, Queue>, Error> Adapter::request_device(
    const DeviceDescriptor& descriptor) const {
  auto fail = [](std::string message) {
    return std::unexpected(Error{Error::Kind::Device, std::move(message)});
  };
  if (!state_) return fail("the adapter is null");
  if (auto bad = internal::check_limits(descriptor.required_limits, state_->limits))
    return fail(*bad);
  // Has to come before the feature query below, whose Vulkan 1.3 structure means something only to
  // an adapter of that version.
  if (state_->api_version < VK_API_VERSION_1_3) {
    return fail(fmt::format("adapter '{}' does not support Vulkan 1.3", state_->info.name));
  }
  VkPhysicalDeviceVulkan13Features features13{};
  features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.pNext = &features13;
  vkGetPhysicalDeviceFeatures2(state_->physical, &features);
  if (!features13.dynamicRendering || !features13.synchronization2) {
    return fail(
        fmt::format("adapter '{}' lacks dynamic rendering or synchronization2", state_->info.name));
  }

  std::uint32_t family_count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(state_->physical, &family_count, nullptr);
  std::vector<VkQueueFamilyProperties> families(family_count);
  vkGetPhysicalDeviceQueueFamilyProperties(state_->physical, &family_count, families.data());
  std::optional<std::uint32_t> family;
  for (std::uint32_t i = 0; i < family_count; ++i) {
    // The first graphics family is enough, as Vulkan lets every graphics queue do transfers too:
    // drawing, copies and uploads can share one queue.
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      family = i;
      break;
    }
  }
  if (!family) return fail(fmt::format("adapter '{}' has no graphics queue", state_->info.name));

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{};
  queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue_info.queueFamilyIndex = *family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  // A fresh structure rather than the queried one, so that only these two features are switched on
  // and not everything the adapter supports.
  VkPhysicalDeviceVulkan13Features enable13{};
  enable13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  enable13.dynamicRendering = VK_TRUE;
  enable13.synchronization2 = VK_TRUE;
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.pNext = &enable13;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue_info;

  // A software device (lavapipe) frees and takes back megabytes of driver
  // memory every frame on its own threads; with glibc's default heap those
  // pages go back to the system and fault in afresh each frame, which made
  // frames several times slower. Its threads start with the device, so the
  // heap is set before it.
  if (state_->info.device_type == DeviceType::Cpu) base::keep_freed_memory();

  auto context = std::make_shared<Context>();
  context->instance = state_->instance;
  context->physical = state_->physical;
  // The device keeps the limits that were asked for, not the adapter's, so Device::limits can
  // report less than the hardware allows.
  context->limits = descriptor.required_limits;
  context->adapter_info = state_->info;
  const VkResult result = vkCreateDevice(state_->physical, &info, nullptr, &context->device);
  if (result != VK_SUCCESS) {
    // Makes the context's destructor return at once, as there is no device to destroy.
    context->device = VK_NULL_HANDLE;
    return fail(fmt::format("vkCreateDevice failed: {}", internal::vk_result_text(result)));
  }
  // Kept for Context::allocate, which searches these memory types on every allocation.
  vkGetPhysicalDeviceMemoryProperties(state_->physical, &context->memory);
  // Formats are looked up once per device. The index is the numeric value of the TextureFormat, so
  // the order of the table follows the enum.
  for (std::size_t i = 0; i < context->formats.size(); ++i) {
    (void)internal::vk_format_candidates(static_cast<TextureFormat>(i), state_->physical,
                                         context->formats[i]);
  }

  auto device_state = std::make_shared<DeviceState>();
  device_state->context = context;
  device_state->family = *family;
  // Index 0 is the one queue requested above. Queues belong to the device and are not destroyed on
  // their own.
  vkGetDeviceQueue(context->device, *family, 0, &device_state->queue);
  VkCommandPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets each command buffer be reset and recorded again by itself, instead of only the whole pool
  // at once.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = *family;
  // The pool allocates host memory through command_memory's callbacks. Vulkan wants matching
  // callbacks when the pool is destroyed, so command_memory has to outlive it.
  if (vkCreateCommandPool(context->device, &pool_info, device_state->command_memory->callbacks(),
                          &device_state->pool) != VK_SUCCESS) {
    return fail("cannot create a command pool");
  }
  Device device;
  // Device and Queue share one state, so either handle alone keeps the Vulkan device alive. This
  // one copies the pointer because the queue takes it over below.
  device.state_ = device_state;
  Queue queue;
  queue.device_ = std::move(device_state);
  return std::pair{std::move(device), std::move(queue)};
}

const Limits& Device::limits() const noexcept {
  // The function returns a reference, so the answer for a null device needs an object that
  // outlives the call. It holds the default limits.
  static const Limits kNone{};
  return state_ ? state_->context->limits : kNone;
}

AdapterInfo Device::adapter_info() const {
  return state_ ? state_->context->adapter_info : AdapterInfo{};
}

// Empties the log shared by the whole instance, so with several devices the result can include
// errors that another of them recorded.
std::vector<Error> Device::take_errors() const {
  if (!state_) return {};
  return state_->context->instance->log->take();
}

}  // namespace gpu
