// The GPU layer: a small WebGPU-shaped API over Vulkan for off-screen
// rendering. Instance, adapter, device and queue; buffers, 2D textures,
// samplers, SPIR-V shader modules, bind groups, render pipelines, command
// encoders with render passes and texture-to-buffer copies.
//
//   auto instance = gpu::Instance::create({.flags = gpu::InstanceFlags::Validation});
//   auto adapter = instance->request_adapter({});
//   auto [device, queue] = *adapter->request_device({.required_limits = ...});
//
// Objects are shared handles: copies refer to one object, which lives until
// the last copy is dropped and the GPU has finished all submitted work that
// uses it. A default-constructed handle is null.
//
// Invalid requests never reach Vulkan. A create call that is invalid records
// an error on the device (printed once on standard error, readable through
// `Device::take_errors`) and returns an inert object whose later use does
// nothing. Commands that are invalid make their encoder invalid; its command
// buffer is then dropped at submission.
//
// Queue writes land after all earlier submissions and before the next one.
// Textures are zero-filled when created; a buffer's contents are undefined
// until written.
//
// Memory: the Vulkan buffer or image of a dropped resource (dropped once the
// GPU has finished with it) is kept and handed to the next create call of
// the same kind and size class, so steady frames allocate nothing new.
//
// Orientation: clip space is y up as in WebGPU (clip y = +1 is the first row
// of the target); front faces are judged in that space.
//
// Threading: objects are used from one thread; buffer mapping callbacks run
// inside `Device::poll` on the polling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gpu/types.hpp"

namespace gpu {

namespace internal {
struct InstanceState;
struct AdapterState;
struct DeviceState;
struct BufferState;
struct TextureState;
struct TextureViewState;
struct SamplerState;
struct ShaderModuleState;
struct BindGroupLayoutState;
struct PipelineLayoutState;
struct BindGroupState;
struct RenderPipelineState;
struct EncoderState;
struct CommandBufferState;
}  // namespace internal

class Device;
class Queue;

class Buffer {
 public:
  Buffer() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  // Size in bytes as requested; 0 for a null handle.
  [[nodiscard]] std::uint64_t size() const noexcept;
  [[nodiscard]] BufferUsage usage() const noexcept;
  // Asks to map [offset, offset + size) for reading once the GPU has
  // finished the work submitted so far. The callback runs in a later
  // `Device::poll` with success or the mapping error.
  void map_async(std::uint64_t offset, std::uint64_t size,
                 std::function<void(std::expected<void, Error>)> callback) const;
  // The mapped bytes; empty unless a mapping has succeeded and not been undone.
  [[nodiscard]] std::span<const std::byte> mapped_range() const noexcept;
  void unmap() const;

  [[nodiscard]] friend bool operator==(const Buffer& a, const Buffer& b) noexcept {
    return a.state_ == b.state_;
  }
  std::shared_ptr<internal::BufferState> state_{};
};

class TextureView {
 public:
  TextureView() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  std::shared_ptr<internal::TextureViewState> state_{};
};

class Texture {
 public:
  Texture() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  // False for a null or inert texture (its creation failed and was reported).
  [[nodiscard]] bool is_valid() const noexcept;
  [[nodiscard]] std::uint32_t width() const noexcept;
  [[nodiscard]] std::uint32_t height() const noexcept;
  [[nodiscard]] TextureFormat format() const noexcept;
  [[nodiscard]] TextureUsage usage() const noexcept;
  [[nodiscard]] std::uint32_t mip_level_count() const noexcept;
  // The view of the whole texture, every level, in its own format.
  [[nodiscard]] TextureView create_view() const;
  // The view of some of its levels; a range outside the texture gives an
  // inert view and an error.
  [[nodiscard]] TextureView create_view(const TextureViewDescriptor& descriptor) const;

  // Textures compare and hash by identity.
  [[nodiscard]] friend bool operator==(const Texture& a, const Texture& b) noexcept {
    return a.state_ == b.state_;
  }
  std::shared_ptr<internal::TextureState> state_{};
};

class Sampler {
 public:
  Sampler() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  std::shared_ptr<internal::SamplerState> state_{};
};

class ShaderModule {
 public:
  ShaderModule() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  std::shared_ptr<internal::ShaderModuleState> state_{};
};

class BindGroupLayout {
 public:
  BindGroupLayout() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  std::shared_ptr<internal::BindGroupLayoutState> state_{};
};

class PipelineLayout {
 public:
  PipelineLayout() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  std::shared_ptr<internal::PipelineLayoutState> state_{};
};

class BindGroup {
 public:
  BindGroup() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  std::shared_ptr<internal::BindGroupState> state_{};
};

class RenderPipeline {
 public:
  RenderPipeline() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  std::shared_ptr<internal::RenderPipelineState> state_{};
};

// [SECTION] Descriptors that name objects

struct BufferBinding {
  Buffer buffer{};
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size{};  // none: the rest of the buffer
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  // Exactly one of these, matching the layout entry's type.
  std::optional<BufferBinding> buffer{};
  TextureView texture_view{};
  Sampler sampler{};
};

struct BindGroupDescriptor {
  std::string label{};
  BindGroupLayout layout{};
  std::vector<BindGroupEntry> entries{};
};

struct PipelineLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayout> bind_group_layouts{};
};

// A value for the SPIR-V specialisation constant with the given id (a
// 32-bit int, uint, float or bool, as the module declares it), fixed when
// the pipeline is made, so the driver compiles the branches it selects away.
struct SpecializationConstant {
  std::uint32_t id = 0;
  std::uint32_t value = 0;
  friend bool operator==(const SpecializationConstant&, const SpecializationConstant&) = default;
};

struct VertexState {
  ShaderModule module{};
  std::string entry_point{};
  std::vector<VertexBufferLayout> buffers{};
  std::vector<SpecializationConstant> constants{};  // ids distinct
};

struct FragmentState {
  ShaderModule module{};
  std::string entry_point{};
  std::vector<std::optional<ColorTargetState>> targets{};
  std::vector<SpecializationConstant> constants{};  // ids distinct
};

struct RenderPipelineDescriptor {
  std::string label{};
  PipelineLayout layout{};
  VertexState vertex{};
  PrimitiveState primitive{};
  std::optional<DepthStencilState> depth_stencil{};
  std::optional<FragmentState> fragment{};
};

struct RenderPassColorAttachment {
  TextureView view{};
  LoadOp load{};
  StoreOp store = StoreOp::Store;
};

struct RenderPassDepthStencilAttachment {
  TextureView view{};
  std::optional<DepthOps> depth_ops;      // none: depth is read-only (loaded, kept)
  std::optional<StencilOps> stencil_ops;  // none: stencil is read-only (loaded, kept)
};

struct RenderPassDescriptor {
  std::string label{};
  std::vector<std::optional<RenderPassColorAttachment>> color_attachments{};
  std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment{};
};

struct TexelCopyTextureInfo {
  Texture texture{};
  std::uint32_t mip_level = 0;
  Origin3d origin{};
};

struct TexelCopyBufferInfo {
  Buffer buffer{};
  TexelCopyBufferLayout layout{};
};

// [SECTION] Commands

class CommandBuffer {
 public:
  CommandBuffer() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  std::shared_ptr<internal::CommandBufferState> state_{};
};

// One open render pass of an encoder. Ends when `end` is called or the pass
// is destroyed; the encoder may not record anything else meanwhile.
class RenderPass {
 public:
  RenderPass() = default;
  RenderPass(RenderPass&& other) noexcept;
  RenderPass& operator=(RenderPass&& other) noexcept;
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;
  ~RenderPass();

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group,
                      std::span<const std::uint32_t> dynamic_offsets = {});
  // Binds [offset, offset + size) of the buffer; size none: the rest.
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                         std::optional<std::uint64_t> size = std::nullopt);
  // In pixels of the target, y down from the first row; depth 0 to 1. The
  // size must be positive and the rectangle inside the target.
  void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height);
  void set_stencil_reference(std::uint32_t reference);
  // Replaces the stencil write mask of the pipeline set last, until the next
  // set_pipeline brings back the pipeline's own. Not in WebGPU: it lets
  // steps that differ only in whether they write the stencil share one
  // pipeline, as a pipeline switch costs far more than this call.
  void set_stencil_write_mask(std::uint32_t mask);
  void draw(std::uint32_t first_vertex, std::uint32_t vertex_count,
            std::uint32_t first_instance = 0, std::uint32_t instance_count = 1);
  // Binds [offset, offset + size) of the buffer as the index buffer; size
  // none: the rest. The offset must be a multiple of the index size.
  void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0,
                        std::optional<std::uint64_t> size = std::nullopt);
  // Draws indices [first_index, first_index + index_count) of the bound
  // index buffer, each added to base_vertex. Per-vertex buffers are not
  // range-checked (that needs the indices); per-instance ones are.
  void draw_indexed(std::uint32_t index_count, std::uint32_t first_index = 0,
                    std::int32_t base_vertex = 0, std::uint32_t first_instance = 0,
                    std::uint32_t instance_count = 1);
  void end();

 private:
  friend class CommandEncoder;
  explicit RenderPass(std::shared_ptr<internal::EncoderState> encoder);
  std::shared_ptr<internal::EncoderState> encoder_{};
};

class CommandEncoder {
 public:
  CommandEncoder() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  // Opens a render pass; an invalid description makes the encoder invalid.
  [[nodiscard]] RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
  // Copies a texture region into a buffer; bytes_per_row must be a multiple
  // of 256.
  void copy_texture_to_buffer(const TexelCopyTextureInfo& source,
                              const TexelCopyBufferInfo& destination, Extent3d size);
  // The recorded commands; the encoder is spent afterwards.
  [[nodiscard]] CommandBuffer finish();

  std::shared_ptr<internal::EncoderState> state_{};
};

// [SECTION] Device and queue

enum class Maintain { Poll, Wait };

class Queue {
 public:
  Queue() = default;
  [[nodiscard]] bool is_null() const noexcept { return !device_; }
  // Schedules a write of data at offset; offset and size multiples of 4.
  void write_buffer(const Buffer& buffer, std::uint64_t offset,
                    std::span<const std::byte> data) const;
  // Schedules a write of a texture region from tightly packed or strided rows.
  void write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                     const TexelCopyBufferLayout& layout, Extent3d size) const;
  // Schedules the levels past the first to be made anew from the first, each
  // from the one before by a linear-filtered blit (the box average of each
  // 2 x 2 block where the sizes halve exactly). Runs in order with the
  // queue writes, so a write followed by this call fills every level.
  void generate_mipmaps(const Texture& texture) const;
  // Runs the command buffers in order, after the pending queue writes. An
  // invalid command buffer is dropped with an error.
  void submit(std::vector<CommandBuffer> buffers) const;

  std::shared_ptr<internal::DeviceState> device_{};
};

class Device {
 public:
  Device() = default;
  [[nodiscard]] bool is_null() const noexcept { return !state_; }
  [[nodiscard]] const Limits& limits() const noexcept;
  [[nodiscard]] AdapterInfo adapter_info() const;

  [[nodiscard]] Buffer create_buffer(const BufferDescriptor& descriptor) const;
  [[nodiscard]] Texture create_texture(const TextureDescriptor& descriptor) const;
  [[nodiscard]] Sampler create_sampler(const SamplerDescriptor& descriptor) const;
  [[nodiscard]] ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor) const;
  [[nodiscard]] BindGroupLayout create_bind_group_layout(
      const BindGroupLayoutDescriptor& descriptor) const;
  [[nodiscard]] PipelineLayout create_pipeline_layout(
      const PipelineLayoutDescriptor& descriptor) const;
  [[nodiscard]] BindGroup create_bind_group(const BindGroupDescriptor& descriptor) const;
  [[nodiscard]] RenderPipeline create_render_pipeline(
      const RenderPipelineDescriptor& descriptor) const;
  [[nodiscard]] CommandEncoder create_command_encoder(std::string label = {}) const;

  // Retires finished work and runs due mapping callbacks; with Wait, first
  // waits without a time-out until all submitted work is done.
  [[nodiscard]] std::expected<void, Error> poll(Maintain maintain) const;
  // As poll with Wait, but waits only for the submissions up to
  // `submission` (a value of submission_count read after them); later work
  // keeps running.
  [[nodiscard]] std::expected<void, Error> poll_until(std::uint64_t submission) const;

  // The number of batches handed to Vulkan so far (queue writes included).
  [[nodiscard]] std::uint64_t submission_count() const noexcept;
  // Vulkan allocations and objects made so far, and the reuses.
  [[nodiscard]] ResourceCounters resource_counters() const noexcept;

  // The errors recorded since the last call (invalid requests and validation
  // layer messages), oldest first.
  [[nodiscard]] std::vector<Error> take_errors() const;

  std::shared_ptr<internal::DeviceState> state_{};
};

// [SECTION] Instance and adapter

class Adapter {
 public:
  Adapter() = default;
  [[nodiscard]] const AdapterInfo& info() const noexcept;
  // The adapter's own limits, with WebGPU's alignment rules.
  [[nodiscard]] const Limits& limits() const noexcept;
  // Creates the device and its queue. Fails with Device when a required
  // limit exceeds the adapter's or Vulkan refuses. For a CPU adapter
  // (lavapipe) the process keeps freed memory from then on
  // (base::keep_freed_memory), so that the driver's memory stays warm.
  [[nodiscard]] std::expected<std::pair<Device, Queue>, Error> request_device(
      const DeviceDescriptor& descriptor) const;

  std::shared_ptr<internal::AdapterState> state_{};
};

class Instance {
 public:
  Instance() = default;
  // Fails with Device when Vulkan is missing. Validation without the layer
  // installed is reported on standard error and left off.
  [[nodiscard]] static std::expected<Instance, Error> create(const InstanceDescriptor& descriptor);
  // True when the validation layer is active.
  [[nodiscard]] bool validation_enabled() const noexcept;
  // The adapters of the given backends, in enumeration order.
  [[nodiscard]] std::vector<Adapter> enumerate_adapters(Backends backends) const;
  // The best adapter for the options; NoAdapter when none fits.
  [[nodiscard]] std::expected<Adapter, Error> request_adapter(
      const RequestAdapterOptions& options) const;

  std::shared_ptr<internal::InstanceState> state_{};
};

}  // namespace gpu

// Textures hash by identity, so that maps can key on them.
template <>
struct std::hash<gpu::Texture> {
  std::size_t operator()(const gpu::Texture& texture) const noexcept {
    return std::hash<const void*>{}(texture.state_.get());
  }
};
