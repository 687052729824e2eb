// The objects behind the GPU layer's handles, and the Vulkan helpers they
// share. Ownership: every resource holds the Context (the VkDevice), so the
// device outlives its resources; the DeviceState (queue, submissions in
// flight, pending writes) holds resources only while work on them is pending.
// Resources never hold the DeviceState, so no cycle keeps anything alive.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gpu/gpu.hpp"

namespace gpu::internal {

// [SECTION] Errors

// Errors recorded for one instance and its devices. Each is printed once on
// standard error when recorded. Guarded by `mutex`: the validation layer may
// report from any thread.
struct ErrorLog {
  std::mutex mutex;
  std::vector<Error> errors;  // guarded by mutex

  void record(Error error);
  [[nodiscard]] std::vector<Error> take();
};

// [SECTION] Instance and adapter

struct InstanceState {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  bool validation = false;
  bool debug_names = false;
  Backends backends = Backends::Vulkan;
  std::shared_ptr<ErrorLog> log = std::make_shared<ErrorLog>();
  PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;

  ~InstanceState();
};

struct AdapterState {
  std::shared_ptr<InstanceState> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  AdapterInfo info;
  Limits limits;
  std::uint32_t api_version = 0;
};

// [SECTION] Device context

struct FormatInfo {
  VkFormat vk = VK_FORMAT_UNDEFINED;  // UNDEFINED: the device has no such format
  VkImageAspectFlags aspects = 0;
  VkFormatFeatureFlags features = 0;  // optimal tiling
};

// The Vulkan buffers and images of dropped resources, kept for reuse by
// later create calls of the same kind: frames make the same transient
// resources again and again, and fresh memory costs an allocation, page
// faults and zero pages every time. A resource is dropped only once the GPU
// has finished with it (submissions hold what they use), so what comes back
// is idle. Guarded by `mutex`: the last handle may drop on any thread.
struct Recycler {
  struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::byte* host = nullptr;  // kept mapped; set exactly for MapRead buffers
    bool coherent = true;
    VkBufferUsageFlags usage = 0;
    std::uint64_t capacity = 0;  // the Vulkan buffer's size
  };
  struct Image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageUsageFlags usage = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mip_levels = 1;
    std::uint64_t bytes = 0;
  };
  // Beyond this many idle bytes, dropped resources are released instead.
  static constexpr std::uint64_t kMaxIdleBytes = std::uint64_t{256} << 20;

  std::mutex mutex;
  std::vector<Buffer> buffers;  // guarded by mutex
  std::vector<Image> images;    // guarded by mutex
  std::uint64_t idle_bytes = 0;  // guarded by mutex
};

// The size of the Vulkan buffer made for a request of `size` bytes: a power
// of two up to 16 MiB, then a multiple of 1 MiB, so that requests of nearby
// sizes share recycled buffers.
[[nodiscard]] std::uint64_t buffer_capacity(std::uint64_t size) noexcept;

// The logical device, shared by every resource made on it.
struct Context {
  std::shared_ptr<InstanceState> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory{};
  Limits limits;
  AdapterInfo adapter_info;
  std::array<FormatInfo, 10> formats{};  // by TextureFormat
  mutable Recycler recycler;
  // Counted as they happen; read by Device::resource_counters.
  mutable std::atomic<std::uint64_t> memory_allocations{0};
  mutable std::atomic<std::uint64_t> buffers_created{0};
  mutable std::atomic<std::uint64_t> textures_created{0};
  mutable std::atomic<std::uint64_t> buffers_reused{0};
  mutable std::atomic<std::uint64_t> textures_reused{0};

  ~Context();
  void error(Error::Kind kind, std::string message) const;
  [[nodiscard]] const FormatInfo& format(TextureFormat f) const noexcept {
    return formats[static_cast<std::size_t>(f)];
  }
  // Allocates memory for the requirements, preferring the `preferred`
  // property flags over the `required` ones. Nothing on failure.
  [[nodiscard]] std::optional<VkDeviceMemory> allocate(
      const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
      VkMemoryPropertyFlags preferred, VkMemoryPropertyFlags* chosen = nullptr) const;
  void name(VkObjectType type, std::uint64_t handle, std::string_view label) const;
  // A dropped buffer or image of exactly this kind, taken out of the
  // recycler; none when there is none.
  [[nodiscard]] std::optional<Recycler::Buffer> reuse_buffer(VkBufferUsageFlags usage,
                                                             bool mappable,
                                                             std::uint64_t capacity) const;
  [[nodiscard]] std::optional<Recycler::Image> reuse_image(VkFormat format,
                                                           VkImageUsageFlags usage,
                                                           std::uint32_t width,
                                                           std::uint32_t height,
                                                           std::uint32_t mip_levels) const;
  // Keeps a dropped buffer or image for reuse, or releases it when the
  // recycler is full.
  void recycle(const Recycler::Buffer& buffer) const;
  void recycle(const Recycler::Image& image) const;
  void release(const Recycler::Buffer& buffer) const;
  void release(const Recycler::Image& image) const;
};

// [SECTION] Resources

struct BufferState {
  enum class MapState { Unmapped, Pending, Mapped };

  std::shared_ptr<Context> context;
  std::weak_ptr<DeviceState> device;
  std::string label;
  bool valid = false;
  std::uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
  VkBuffer buffer = VK_NULL_HANDLE;  // null for an inert or zero-sized buffer
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::byte* host = nullptr;  // persistent mapping of MapRead buffers
  bool coherent = true;
  VkBufferUsageFlags vk_usage = 0;
  std::uint64_t capacity = 0;  // the Vulkan buffer's size
  std::uint64_t last_use = 0;  // serial of the last submission using it
  MapState map_state = MapState::Unmapped;
  std::uint64_t map_offset = 0;
  std::uint64_t map_size = 0;

  ~BufferState();
};

struct TextureState {
  std::shared_ptr<Context> context;
  TextureDescriptor descriptor;
  bool valid = false;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkFormat vk_format = VK_FORMAT_UNDEFINED;
  VkImageUsageFlags vk_usage = 0;
  std::uint64_t bytes = 0;  // the image's memory size
  VkImageAspectFlags aspects = 0;
  // The layout of every level after all work submitted so far (the levels
  // differ only inside one mip generation); only the submitting thread reads
  // or writes it, in submission order.
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;

  ~TextureState();
};

struct TextureViewState {
  std::shared_ptr<TextureState> texture;
  bool valid = false;
  std::uint32_t base_mip_level = 0;
  std::uint32_t mip_level_count = 1;
  VkImageView view = VK_NULL_HANDLE;

  ~TextureViewState();
};

struct SamplerState {
  std::shared_ptr<Context> context;
  SamplerDescriptor descriptor;
  bool valid = false;
  VkSampler sampler = VK_NULL_HANDLE;

  ~SamplerState();
};

struct EntryPoint {
  std::uint32_t execution_model = 0;  // 0 vertex, 4 fragment (SPIR-V numbering)
  std::string name;
};

struct ShaderModuleState {
  std::shared_ptr<Context> context;
  std::string label;
  bool valid = false;
  VkShaderModule module = VK_NULL_HANDLE;
  std::vector<EntryPoint> entry_points;

  ~ShaderModuleState();
};

struct BindGroupLayoutState {
  std::shared_ptr<Context> context;
  std::string label;
  bool valid = false;
  std::vector<BindGroupLayoutEntry> entries;  // sorted by binding
  std::uint32_t dynamic_count = 0;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;

  ~BindGroupLayoutState();
};

struct PipelineLayoutState {
  std::shared_ptr<Context> context;
  std::string label;
  bool valid = false;
  std::vector<std::shared_ptr<BindGroupLayoutState>> groups;
  VkPipelineLayout layout = VK_NULL_HANDLE;

  ~PipelineLayoutState();
};

struct BoundResource {
  std::uint32_t binding = 0;
  std::shared_ptr<BufferState> buffer;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::shared_ptr<TextureViewState> view;
  std::shared_ptr<SamplerState> sampler;
};

struct BindGroupState {
  std::shared_ptr<Context> context;
  std::string label;
  bool valid = false;
  std::shared_ptr<BindGroupLayoutState> layout;
  std::vector<BoundResource> resources;  // in layout order
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;

  ~BindGroupState();
};

struct RenderPipelineState {
  std::shared_ptr<Context> context;
  std::string label;
  bool valid = false;
  std::shared_ptr<PipelineLayoutState> layout;
  std::vector<std::optional<TextureFormat>> color_formats;
  std::optional<TextureFormat> depth_stencil_format;
  // Dynamic state in Vulkan, set again whenever the pipeline is set.
  std::uint32_t stencil_write_mask = 0xFFFFFFFF;
  std::vector<VertexBufferLayout> buffers;
  VkPipeline pipeline = VK_NULL_HANDLE;

  ~RenderPipelineState();
};

// [SECTION] Recorded commands

struct CmdSetPipeline {
  std::shared_ptr<RenderPipelineState> pipeline;
};
struct CmdSetBindGroup {
  std::uint32_t index = 0;
  std::uint32_t offset_count = 0;  // dynamic offsets, in the pass's list
  std::uint32_t first_offset = 0;  // index of the first one there
  std::shared_ptr<BindGroupState> group;
};
struct CmdSetVertexBuffer {
  std::uint32_t slot = 0;
  std::shared_ptr<BufferState> buffer;
  std::uint64_t offset = 0;
};
struct CmdSetViewport {
  float x, y, width, height, min_depth, max_depth;
};
struct CmdSetScissor {
  std::uint32_t x, y, width, height;
};
struct CmdSetStencilReference {
  std::uint32_t reference;
};
struct CmdSetStencilWriteMask {
  std::uint32_t mask;
};
struct CmdDraw {
  std::uint32_t first_vertex, vertex_count, first_instance, instance_count;
};
struct CmdSetIndexBuffer {
  std::shared_ptr<BufferState> buffer;
  IndexFormat format = IndexFormat::Uint32;
  std::uint64_t offset = 0;
};
struct CmdDrawIndexed {
  std::uint32_t index_count, first_index;
  std::int32_t base_vertex;
  std::uint32_t first_instance, instance_count;
};
using PassCommand =
    std::variant<CmdSetPipeline, CmdSetBindGroup, CmdSetVertexBuffer, CmdSetViewport, CmdSetScissor,
                 CmdSetStencilReference, CmdSetStencilWriteMask, CmdDraw, CmdSetIndexBuffer,
                 CmdDrawIndexed>;

struct PassColor {
  std::shared_ptr<TextureViewState> view;
  LoadOp load;
  StoreOp store = StoreOp::Store;
};
struct PassDepthStencil {
  std::shared_ptr<TextureViewState> view;
  std::optional<DepthOps> depth_ops;
  std::optional<StencilOps> stencil_ops;
};

struct CmdRenderPass {
  std::vector<std::optional<PassColor>> colors;
  std::optional<PassDepthStencil> depth_stencil;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<PassCommand> commands;
  // The dynamic offsets of every CmdSetBindGroup, in one list rather than a
  // list each: a frame sets bind groups hundreds of times.
  std::vector<std::uint32_t> dynamic_offsets;
};

struct CmdCopyTextureToBuffer {
  std::shared_ptr<TextureState> texture;
  std::uint32_t mip_level = 0;
  Origin3d origin;
  std::shared_ptr<BufferState> buffer;
  std::uint64_t offset = 0;
  std::uint32_t bytes_per_row = 0;
  std::uint32_t rows_per_image = 0;
  Extent3d size;
};

using EncoderCommand = std::variant<CmdRenderPass, CmdCopyTextureToBuffer>;

// What an open pass has set, for checking draws while recording. The
// objects are borrowed from the pass's recorded commands, which hold them
// while the pass is open.
struct PassTracking {
  const RenderPipelineState* pipeline = nullptr;
  std::array<const BindGroupState*, 8> groups{};
  struct Vertex {
    const BufferState* buffer = nullptr;
    std::uint64_t size = 0;
  };
  std::array<Vertex, 16> vertex_buffers{};
  struct Index {
    const BufferState* buffer = nullptr;
    IndexFormat format = IndexFormat::Uint32;
    std::uint64_t size = 0;  // bytes bound
  };
  Index index_buffer;
  std::vector<std::optional<TextureFormat>> color_formats;
  std::optional<TextureFormat> depth_stencil_format;
  std::vector<const TextureState*> attachments;
  // The pipelines that have passed the draw checks that depend only on the
  // pipeline, the attachments and the bind groups, with the groups set now;
  // set_bind_group empties it. Passes switch among a few pipelines, and
  // each is checked once per group set rather than at every draw.
  std::vector<const RenderPipelineState*> checked_pipelines;
};

struct EncoderState {
  std::shared_ptr<Context> context;
  std::string label;
  bool valid = true;
  bool finished = false;
  bool pass_open = false;
  std::vector<EncoderCommand> commands;
  PassTracking pass;

  // Records an invalid command: reports it and spoils the encoder.
  void fail(std::string message);
  // Spoils the encoder without a report (an inert object was used; its
  // creation already reported why).
  void spoil() noexcept { valid = false; }
};

struct CommandBufferState {
  bool valid = false;
  bool submitted = false;
  std::vector<EncoderCommand> commands;
};

// [SECTION] Queue state

struct OpClearTexture {
  std::shared_ptr<TextureState> texture;
};
struct OpWriteBuffer {
  std::shared_ptr<BufferState> buffer;
  std::uint64_t offset = 0;
  std::uint64_t staging_offset = 0;
  std::uint64_t size = 0;
};
struct OpWriteTexture {
  std::shared_ptr<TextureState> texture;
  std::uint32_t mip_level = 0;
  Origin3d origin;
  Extent3d size;
  std::uint64_t staging_offset = 0;  // rows tightly packed
};
struct OpGenerateMipmaps {
  std::shared_ptr<TextureState> texture;
};
using PendingOp =
    std::variant<OpClearTexture, OpWriteBuffer, OpWriteTexture, OpGenerateMipmaps>;

struct StagingBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::byte* host = nullptr;
  std::uint64_t capacity = 0;
};

struct InFlight {
  std::uint64_t serial = 0;
  VkFence fence = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  std::optional<StagingBuffer> staging;
  std::vector<PendingOp> ops;                                // kept alive
  std::vector<std::shared_ptr<CommandBufferState>> buffers;  // kept alive
};

struct MapRequest {
  std::shared_ptr<BufferState> buffer;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::function<void(std::expected<void, Error>)> callback;
  std::optional<Error> error;  // set: the request fails at the next poll
};

// The host memory of the driver's recorded commands. A command pool's
// allocator serves the commands recorded into its buffers, one small block
// each (thousands a frame), all freed again when a buffer is reset; blocks
// of up to kLargest bytes come from free lists by size, so that steady
// frames reuse the blocks of the frames before instead of taking malloc's
// slow path, whose one arena the driver's threads share. Larger or more
// aligned blocks go to malloc. Guarded by `lock_`, held for a few
// instructions: the pool's use is externally synchronised, but nothing
// promises on which thread the driver frees.
class CommandMemory {
 public:
  static constexpr std::size_t kGranule = 16;   // block sizes and alignment
  static constexpr std::size_t kLargest = 512;  // bytes; larger blocks go to malloc

  CommandMemory();
  CommandMemory(const CommandMemory&) = delete;
  CommandMemory& operator=(const CommandMemory&) = delete;
  // Releases the slabs and the blocks still held; the pool using it must
  // have been destroyed.
  ~CommandMemory();

  // The callbacks to create and destroy the pool with; they live as long as
  // this object.
  [[nodiscard]] const VkAllocationCallbacks* callbacks() const noexcept { return &callbacks_; }
  // Blocks handed out and not freed (for tests).
  [[nodiscard]] std::size_t blocks_in_use() const;

 private:
  static void* allocate(void* self, std::size_t size, std::size_t alignment,
                        VkSystemAllocationScope scope);
  static void* reallocate(void* self, void* original, std::size_t size, std::size_t alignment,
                          VkSystemAllocationScope scope);
  static void release(void* self, void* memory);
  void* take(std::size_t size, std::size_t alignment);
  void give_back(void* memory);

  VkAllocationCallbacks callbacks_{};
  mutable std::mutex lock_;
  // Free blocks by size class (class c holds (c + 1) * kGranule bytes).
  std::array<std::vector<std::byte*>, kLargest / kGranule> free_;  // guarded by lock_
  std::vector<std::unique_ptr<std::byte[]>> slabs_;                // guarded by lock_
  std::size_t slab_used_ = 0;  // bytes carved from the last slab; guarded by lock_
  std::size_t in_use_ = 0;     // guarded by lock_
};

struct DeviceState {
  std::shared_ptr<Context> context;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t family = 0;
  // The pool's allocator; ~DeviceState destroys the pool before it.
  std::unique_ptr<CommandMemory> command_memory = std::make_unique<CommandMemory>();
  VkCommandPool pool = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> free_commands;
  std::vector<VkFence> free_fences;
  std::vector<StagingBuffer> free_staging;
  std::vector<PendingOp> pending;
  // The bytes of the pending writes go straight into a mapped staging buffer
  // as they are staged; only when no staging memory could be had are they
  // kept in host memory, and the submission tries once more.
  std::optional<StagingBuffer> open_staging;
  std::vector<std::byte> pending_bytes;  // the bytes staged while staging_on_host
  bool staging_on_host = false;
  std::uint64_t staged = 0;       // bytes staged for the pending writes
  std::uint64_t last_staged = 0;  // bytes the last batch staged: the next one's first size
  std::deque<InFlight> in_flight;
  std::uint64_t next_serial = 1;
  std::uint64_t completed = 0;  // all submissions up to this serial have finished
  std::vector<MapRequest> map_requests;

  ~DeviceState();
  // Appends bytes to the pending staging data at a 16-byte aligned offset.
  std::uint64_t stage(std::span<const std::byte> data);
  void stage_rows(const std::byte* data, std::uint64_t bytes_per_row, std::uint32_t row_bytes,
                  std::uint32_t rows, std::uint64_t& offset_out);
  // The open staging buffer's memory with room for `end` bytes, taken or
  // grown (keeping its bytes) as needed; null in host staging, which begins
  // when no staging memory can be had.
  [[nodiscard]] std::byte* staging_room(std::uint64_t end);
  // A free staging buffer of `wanted` bytes, else of at least `needed`,
  // else a new one of `wanted`; none when the memory cannot be had.
  [[nodiscard]] std::optional<StagingBuffer> take_staging(std::uint64_t needed,
                                                          std::uint64_t wanted);
  // Submits the pending writes and the command buffers as one batch.
  void submit(std::vector<std::shared_ptr<CommandBufferState>> buffers);
  // Retires finished submissions; with wait, waits for all first.
  [[nodiscard]] std::expected<void, Error> retire(bool wait) {
    return retire_until(wait ? UINT64_MAX : 0);
  }
  // Retires finished submissions, first waiting for those up to `serial`.
  [[nodiscard]] std::expected<void, Error> retire_until(std::uint64_t serial);
  void run_map_callbacks();
  void release_staging(StagingBuffer staging);
};

// [SECTION] Helpers

[[nodiscard]] std::string vk_result_text(VkResult result);
[[nodiscard]] VkFormat vk_format_candidates(TextureFormat format, VkPhysicalDevice physical,
                                            FormatInfo& info);
[[nodiscard]] std::string describe(std::string_view kind, std::string_view label);

// SPIR-V entry points of a module; an error text when the words are no
// SPIR-V module.
[[nodiscard]] std::expected<std::vector<EntryPoint>, std::string> spirv_entry_points(
    std::span<const std::uint32_t> words);

}  // namespace gpu::internal
