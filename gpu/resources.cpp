// Resource creation: buffers, textures, views, samplers, shader modules,
// bind group and pipeline layouts, bind groups and render pipelines. Each
// create call checks its descriptor first; an invalid one records an error
// and yields an inert object.
//
// Index: [SECTION] Destructors, [SECTION] Buffers and textures,
// [SECTION] Samplers and shaders, [SECTION] Layouts and bind groups,
// [SECTION] Render pipelines
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "gpu/internal/state.hpp"

namespace gpu {

using namespace internal;

// [SECTION] Destructors

namespace internal {

// Dropped once the GPU has finished with it: a whole, valid buffer or
// image goes to the recycler for the next create call of its kind.
BufferState::~BufferState() {
  // A state without a context was never given GPU handles, so there is nothing to hand back and
  // nobody to hand it to.
  if (!context) return;
  // The descriptor size is left out on purpose: a recycled buffer is matched by vk_usage and the
  // rounded capacity, the same two values create_buffer asks reuse_buffer for. The host pointer
  // and coherent flag travel along so that the next owner need not map the memory again.
  const Recycler::Buffer vk{buffer, memory, host, coherent, vk_usage, capacity};
  // All three tests matter. A zero-sized buffer is valid but has null handles, and a buffer whose
  // allocation or mapping failed has some handles but is not valid; both take the release branch.
  if (valid && buffer && memory)
    context->recycle(vk);
  else
    context->release(vk);
}

// Works like the buffer destructor. The key fields are the Vulkan format and the widened Vulkan
// usage that create_texture stored, not the usage the caller asked for, because create_texture
// looks images up by those same values.
TextureState::~TextureState() {
  if (!context) return;
  const Recycler::Image vk{image,
                           memory,
                           vk_format,
                           vk_usage,
                           descriptor.size.width,
                           descriptor.size.height,
                           descriptor.mip_level_count,
                           bytes};
  // create_texture sets valid as its last step on the path that makes a new image, so an image
  // whose memory could not be allocated arrives here with valid still false and is released, not
  // recycled.
  if (valid && image && memory)
    context->recycle(vk);
  else
    context->release(vk);
}

// The device is reached through the texture, which the view shares ownership of. Members are
// destroyed after this body has run, so the image cannot go away before the view made on it.
TextureViewState::~TextureViewState() {
  if (view) vkDestroyImageView(texture->context->device, view, nullptr);
}

// The handle is null when the descriptor was refused or vkCreateSampler failed, because
// create_sampler resets it on failure. The same pattern guards the destructors below.
SamplerState::~SamplerState() {
  if (sampler) vkDestroySampler(context->device, sampler, nullptr);
}

ShaderModuleState::~ShaderModuleState() {
  if (module) vkDestroyShaderModule(context->device, module, nullptr);
}

BindGroupLayoutState::~BindGroupLayoutState() {
  if (layout) vkDestroyDescriptorSetLayout(context->device, layout, nullptr);
}

PipelineLayoutState::~PipelineLayoutState() {
  if (layout) vkDestroyPipelineLayout(context->device, layout, nullptr);
}

// Destroying the pool also frees the descriptor set allocated from it, so the set needs no call of
// its own. This covers a group whose pool was made but whose set allocation failed.
BindGroupState::~BindGroupState() {
  if (pool) vkDestroyDescriptorPool(context->device, pool, nullptr);
}

RenderPipelineState::~RenderPipelineState() {
  if (pipeline) vkDestroyPipeline(context->device, pipeline, nullptr);
}

}  // namespace internal

// [SECTION] Buffers and textures

std::uint64_t Buffer::size() const noexcept { return state_ ? state_->size : 0; }
// A handle without state reports an empty usage, just as size() reports 0. An invalid buffer still
// has state and reports what its descriptor asked for.
BufferUsage Buffer::usage() const noexcept { return state_ ? state_->usage : BufferUsage::None; }

// Checks the descriptor, then tries the recycler, and only then makes a new Vulkan buffer with its
// own memory. The state is attached to the result before the checks, so a refused buffer is a
// non-null handle whose valid flag is false.
Buffer Device::create_buffer(const BufferDescriptor& d) const {
  Buffer out;
  // Without a device state there is no context to report an error to, so the caller gets a handle
  // with no state at all. The other create calls start the same way.
  if (!state_) return out;
  const auto& context = state_->context;
  auto buffer = std::make_shared<BufferState>();
  buffer->context = context;
  buffer->device = state_;
  buffer->label = d.label;
  buffer->size = d.size;
  buffer->usage = d.usage;
  out.state_ = buffer;
  const std::string what = describe("buffer", d.label);
  // Reports the message under the buffer's label and returns a copy of out, which shares the state
  // made above. Callers must return its result; calling it alone records the error but does not
  // stop the creation.
  auto invalid = [&](std::string message) {
    context->error(Error::Kind::Validation, fmt::format("{}: {}", what, message));
    return out;
  };
  if (is_empty(d.usage)) return invalid("usage is empty");
  if (d.mapped_at_creation) return invalid("mapping at creation is not supported");
  // MapRead | CopyDst passes because the intersection with the four other usages is empty; MapRead
  // | Uniform leaves Uniform and is refused. The memory choice further down relies on this rule.
  if (contains(d.usage, BufferUsage::MapRead) &&
      !is_empty(d.usage & (BufferUsage::CopySrc | BufferUsage::Index | BufferUsage::Vertex |
                           BufferUsage::Uniform))) {
    return invalid("MapRead may only be combined with CopyDst");
  }
  // The requested size is tested here, before it is rounded up to a size class. A size equal to
  // the limit still passes.
  if (d.size > context->limits.max_buffer_size) {
    return invalid(fmt::format("size {} exceeds the limit of {} bytes", d.size,
                               context->limits.max_buffer_size));
  }
  // Set early so that the zero-size return below yields a valid buffer. Each failure after this
  // point has to set it back to false, or the destructor would offer a half-made buffer to the
  // recycler.
  buffer->valid = true;
  // Vulkan does not allow a buffer of size 0, so the handle stays null. Code that uses a valid
  // buffer must therefore allow for a null Vulkan handle; create_bind_group does so by refusing
  // empty ranges.
  if (d.size == 0) return out;  // valid, but nothing to allocate

  VkBufferCreateInfo info{};

  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  // Sizes are rounded up to a size class (a multiple of 4 bytes, so that
  // copies of whole words fit) that recycled buffers share.
  info.size = buffer_capacity(d.size);
  if (contains(d.usage, BufferUsage::CopySrc)) info.usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (contains(d.usage, BufferUsage::CopyDst)) info.usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (contains(d.usage, BufferUsage::Index)) info.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (contains(d.usage, BufferUsage::Vertex)) info.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (contains(d.usage, BufferUsage::Uniform)) info.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  // MapRead has no Vulkan bit of its own, so MapRead alone arrives here with 0, which Vulkan does
  // not accept. Using the transfer destination bit gives it the same usage as MapRead | CopyDst,
  // so both share recycled buffers.
  if (info.usage == 0) info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  // MapRead buffers live in host memory, the others in device memory: the
  // usage bits tell the two kinds apart (MapRead goes with CopyDst only).
  const bool mappable = contains(d.usage, BufferUsage::MapRead);
  // Recorded before the handles exist, since the destructor passes both values on whichever path
  // fills in the rest.
  buffer->capacity = info.size;
  buffer->vk_usage = info.usage;
  // A recycled buffer comes with memory bound and, if mappable, already mapped, so creation,
  // allocation, binding and mapping are all skipped. Its debug name still belongs to the former
  // owner and is replaced.
  if (auto reused = context->reuse_buffer(info.usage, mappable, info.size)) {
    buffer->buffer = reused->buffer;
    buffer->memory = reused->memory;
    buffer->host = reused->host;
    buffer->coherent = reused->coherent;
    context->name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(buffer->buffer),
                  d.label);
    return out;
  }
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Counts creations that missed the recycler. It goes up before the result is known, so a failed
  // vkCreateBuffer is counted too.
  ++context->buffers_created;
  VkResult result = vkCreateBuffer(context->device, &info, nullptr, &buffer->buffer);
  if (result != VK_SUCCESS) {
    // Vulkan leaves the output handle undefined on failure. Resetting it keeps the destructor from
    // passing on a meaningless handle.
    buffer->buffer = VK_NULL_HANDLE;
    buffer->valid = false;
    context->error(Error::Kind::OutOfMemory, fmt::format("{}: {}", what, vk_result_text(result)));
    return out;
  }
  VkMemoryRequirements requirements{};
  vkGetBufferMemoryRequirements(context->device, buffer->buffer, &requirements);
  VkMemoryPropertyFlags chosen = 0;
  // A mappable buffer needs host-visible memory because it is mapped below, and host-cached memory
  // makes CPU reads fast. Coherence is not asked for, so the flags of the memory type actually
  // picked come back in chosen and are looked at after mapping.
  auto memory =
      mappable ? context->allocate(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                   VK_MEMORY_PROPERTY_HOST_CACHED_BIT, &chosen)
               : context->allocate(requirements, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &chosen);
  if (!memory) {
    // The Vulkan buffer already exists at this point and stays in the state. Clearing valid sends
    // it to release when the last handle is dropped.
    buffer->valid = false;
    context->error(Error::Kind::OutOfMemory,
                   fmt::format("{}: cannot allocate {} bytes", what, d.size));
    return out;
  }
  buffer->memory = *memory;
  vkBindBufferMemory(context->device, buffer->buffer, buffer->memory, 0);
  if (mappable) {
    void* host = nullptr;
    // The whole allocation is mapped once and stays mapped: no unmap follows here, and the pointer
    // is stored and later travels through the recycler with the memory.
    if (vkMapMemory(context->device, buffer->memory, 0, VK_WHOLE_SIZE, 0, &host) != VK_SUCCESS) {
      buffer->valid = false;
      context->error(Error::Kind::OutOfMemory, fmt::format("{}: cannot map its memory", what));
      return out;
    }
    buffer->host = static_cast<std::byte*>(host);
    // With coherent false, Vulkan requires mapped ranges to be invalidated before the CPU reads
    // what the GPU wrote, so readers of host must consult this flag.
    buffer->coherent = (chosen & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
  }
  context->name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(buffer->buffer), d.label);
  return out;
}

// Tells a refused texture from a usable one. The getters below do not make that difference: they
// return the values asked for even when the texture is invalid, and fall back to a fixed value
// only when there is no state.
bool Texture::is_valid() const noexcept { return state_ && state_->valid; }
std::uint32_t Texture::width() const noexcept { return state_ ? state_->descriptor.size.width : 0; }
std::uint32_t Texture::height() const noexcept {
  return state_ ? state_->descriptor.size.height : 0;
}
// A handle with no state still has to return some enumerator, so Rgba8Unorm here does not prove
// that a texture exists. Check is_valid() first.
TextureFormat Texture::format() const noexcept {
  return state_ ? state_->descriptor.format : TextureFormat::Rgba8Unorm;
}
TextureUsage Texture::usage() const noexcept {
  return state_ ? state_->descriptor.usage : TextureUsage::None;
}
std::uint32_t Texture::mip_level_count() const noexcept {
  return state_ ? state_->descriptor.mip_level_count : 0;
}

// Runs the checks from cheap descriptor tests to a device query, then takes an image from the
// recycler or makes one. Both successful paths end by queueing a zero fill, so callers do not see
// old memory contents. On an early return the texture keeps its descriptor but stays invalid.
Texture Device::create_texture(const TextureDescriptor& d) const {
  Texture out;
  if (!state_) return out;
  const auto& context = state_->context;
  auto texture = std::make_shared<TextureState>();
  texture->context = context;
  texture->descriptor = d;
  out.state_ = texture;
  const std::string what = describe("texture", d.label);
  auto invalid = [&](std::string message) {
    context->error(Error::Kind::Validation, fmt::format("{}: {}", what, message));
    return out;
  };
  const std::uint32_t max = context->limits.max_texture_dimension_2d;
  // Sizes are unsigned, so < 1 means 0. With a limit of 4096, widths 1 and 4096 pass while 0 and
  // 4097 are refused.
  if (d.size.width < 1 || d.size.height < 1 || d.size.width > max || d.size.height > max) {
    return invalid(fmt::format("size {} x {} is outside 1..{}", d.size.width, d.size.height, max));
  }
  if (d.size.depth_or_array_layers != 1) return invalid("only one layer is supported");
  // The size check above has to come first so that the chain is worked out from nonzero
  // dimensions. With a full chain of 4, counts 1 to 4 pass while 0 and 5 are refused.
  const std::uint32_t full_chain = mip_level_count_for(d.size.width, d.size.height);
  if (d.mip_level_count < 1 || d.mip_level_count > full_chain) {
    return invalid(fmt::format("{} mip levels asked for a {} x {} texture, which has 1..{}",
                               d.mip_level_count, d.size.width, d.size.height, full_chain));
  }
  if (d.sample_count != 1) return invalid("only one sample is supported");
  if (!d.view_formats.empty()) return invalid("further view formats are not supported");
  if (is_empty(d.usage)) return invalid("usage is empty");
  // The entry gives the Vulkan format this device uses for d.format, its feature bits and its
  // aspects. An undefined Vulkan format marks one the device cannot offer, and the later feature
  // tests rely on that case being gone.
  const FormatInfo& format = context->format(d.format);
  if (format.vk == VK_FORMAT_UNDEFINED) {
    return invalid(fmt::format("format {} is not supported by the device", format_name(d.format)));
  }
  const bool depth_stencil = has_depth(d.format) || has_stencil(d.format);
  // Ties one requested usage to the format feature it depends on, plus the name to print when that
  // feature is missing.
  struct Need {
    TextureUsage usage;
    VkFormatFeatureFlags feature;
    const char* name;
  };
  // The attachment row depends on the format: depth and stencil formats need the depth-stencil
  // attachment feature, the others the colour one. A new usage needs a row here and a matching
  // image usage bit below.
  const Need needs[] = {
      {TextureUsage::CopySrc, VK_FORMAT_FEATURE_TRANSFER_SRC_BIT, "CopySrc"},
      {TextureUsage::CopyDst, VK_FORMAT_FEATURE_TRANSFER_DST_BIT, "CopyDst"},
      {TextureUsage::TextureBinding, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, "TextureBinding"},
      {TextureUsage::RenderAttachment,
       depth_stencil ? VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT
                     : VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT,
       "RenderAttachment"},
  };
  for (const Need& need : needs) {
    // Usages that were not asked for are skipped, so a format lacking the colour attachment
    // feature can still be made for TextureBinding alone.
    if (contains(d.usage, need.usage) && (format.features & need.feature) == 0) {
      return invalid(
          fmt::format("format {} does not allow usage {}", format_name(d.format), need.name));
    }
  }
  // Refused even when the device reports transfer features for the format, which is why the table
  // above does not cover it.
  if (depth_stencil && !is_empty(d.usage & (TextureUsage::CopySrc | TextureUsage::CopyDst))) {
    return invalid("depth and stencil textures cannot be copied");
  }
  // Needed whatever the caller's usage, since the zero fill writes to each new texture. A texture
  // asked for with TextureBinding alone passes the table above and can still be refused here.
  if ((format.features & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) == 0) {
    return invalid(fmt::format("format {} cannot be zero-filled", format_name(d.format)));
  }
  // Mip levels are made by linear-filtered blits from the level before.
  const bool mipmapped = d.mip_level_count > 1;
  // A level is read as blit source, written as blit destination and filtered linearly on the way,
  // so all three features are needed together. That is why the test below compares with the full
  // mask and not with 0.
  constexpr VkFormatFeatureFlags kMipFeatures = VK_FORMAT_FEATURE_BLIT_SRC_BIT |
                                                VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                                VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
  if (mipmapped && (depth_stencil || (format.features & kMipFeatures) != kMipFeatures)) {
    return invalid(fmt::format("format {} cannot have its mip levels made", format_name(d.format)));
  }

  VkImageCreateInfo info{};

  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format.vk;
  info.extent = {d.size.width, d.size.height, 1};
  info.mipLevels = d.mip_level_count;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;  // for the zero fill
  // With several levels, each one but the last is read to make the next, so the source bit is
  // needed even when the caller never asked for CopySrc.
  if (contains(d.usage, TextureUsage::CopySrc) || mipmapped) {
    info.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  }
  if (contains(d.usage, TextureUsage::TextureBinding)) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (contains(d.usage, TextureUsage::RenderAttachment)) {
    info.usage |= depth_stencil ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  }
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageFormatProperties image_properties{};
  // The general limits checked above do not promise that this combination of format, tiling and
  // usage works, or that it works at this size and level count. Asking first turns such a case
  // into a validation error with a clear text instead of a failed vkCreateImage.
  if (vkGetPhysicalDeviceImageFormatProperties(context->physical, info.format, info.imageType,
                                               info.tiling, info.usage, 0,
                                               &image_properties) != VK_SUCCESS ||
      image_properties.maxExtent.width < d.size.width ||
      image_properties.maxExtent.height < d.size.height ||
      image_properties.maxMipLevels < d.mip_level_count) {
    return invalid(fmt::format("format {} with these usages and size is not supported",
                               format_name(d.format)));
  }
  // Stored before the recycler is asked, because the destructor files the image under these values
  // on either path. vk_usage is the widened set: a one-level TextureBinding texture is filed with
  // the transfer destination bit as well.
  texture->vk_format = format.vk;
  texture->vk_usage = info.usage;
  texture->aspects = format.aspects;
  if (auto reused = context->reuse_image(format.vk, info.usage, d.size.width, d.size.height,
                                           d.mip_level_count)) {
    // Its old contents go with the undefined layout; the zero fill follows.
    texture->image = reused->image;
    // bytes is the allocation size measured when the image was first made. It is carried over
    // because this path never queries the memory requirements.
    texture->memory = reused->memory;
    texture->bytes = reused->bytes;
    texture->valid = true;
    context->name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(texture->image), d.label);
    // Queued only after valid is set and the image is in place. Without this clear a recycled
    // image would have undefined contents.
    state_->pending.push_back(OpClearTexture{texture});
    return out;
  }
  // Like buffers_created, this counts attempts that missed the recycler, including ones that fail
  // on the next line.
  ++context->textures_created;
  VkResult result = vkCreateImage(context->device, &info, nullptr, &texture->image);
  if (result != VK_SUCCESS) {
    texture->image = VK_NULL_HANDLE;
    context->error(Error::Kind::OutOfMemory, fmt::format("{}: {}", what, vk_result_text(result)));
    // valid has not been set yet on this path, so unlike create_buffer there is nothing to undo;
    // the same holds for the allocation failure below.
    return out;
  }
  VkMemoryRequirements requirements{};
  vkGetImageMemoryRequirements(context->device, texture->image, &requirements);
  auto memory = context->allocate(requirements, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!memory) {
    context->error(Error::Kind::OutOfMemory,
                   fmt::format("{}: cannot allocate {} bytes", what, requirements.size));
    return out;
  }
  texture->memory = *memory;
  // The size the device asked for, which can be larger than width x height x texel size because of
  // alignment and tiling.
  texture->bytes = requirements.size;
  vkBindImageMemory(context->device, texture->image, texture->memory, 0);
  texture->valid = true;
  context->name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(texture->image), d.label);
  // The zero fill runs before the next submission.
  state_->pending.push_back(OpClearTexture{texture});
  return out;
}

TextureView Texture::create_view() const { return create_view(TextureViewDescriptor{}); }

// Makes a 2D view on a run of mip levels, covering the aspects the texture was created with. The
// returned view always has state when the texture has, and points to that texture even when the
// view is invalid.
TextureView Texture::create_view(const TextureViewDescriptor& d) const {
  TextureView out;
  if (!state_) return out;
  auto view = std::make_shared<TextureViewState>();
  view->texture = state_;
  out.state_ = view;
  // An invalid texture had its error recorded when it was created, so the view is left inert
  // without a second message.
  if (!state_->valid) return out;
  const std::uint32_t levels = state_->descriptor.mip_level_count;
  // A count of 0 means all levels from the base on: with 5 levels and base 2 it becomes 3. The
  // base is compared first because with base 6 the unsigned difference 5 - 6 would wrap; the count
  // then stays 0 and the next test refuses the base.
  const std::uint32_t count =
      d.mip_level_count == 0 && d.base_mip_level < levels ? levels - d.base_mip_level
                                                          : d.mip_level_count;
  // Comparing count with the levels left, not base + count with the total, avoids unsigned
  // overflow for huge counts. With 5 levels and base 2, a count of 3 passes and 4 is refused. The
  // first half must come first, as it keeps the subtraction from wrapping.
  if (d.base_mip_level >= levels || count > levels - d.base_mip_level) {
    state_->context->error(
        Error::Kind::Validation,
        fmt::format("view of {}: levels {} + {} outside its {}",
                    describe("texture", state_->descriptor.label), d.base_mip_level,
                    d.mip_level_count, levels));
    return out;
  }
  // The resolved values are stored, so a view asked for with count 0 reports its real number of
  // levels.
  view->base_mip_level = d.base_mip_level;
  view->mip_level_count = count;
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = state_->image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = state_->vk_format;
  // The last two numbers are the first array layer and the layer count: textures here have exactly
  // one layer.
  info.subresourceRange = {state_->aspects, d.base_mip_level, count, 0, 1};
  const VkResult result = vkCreateImageView(state_->context->device, &info, nullptr, &view->view);
  if (result != VK_SUCCESS) {
    view->view = VK_NULL_HANDLE;
    state_->context->error(
        Error::Kind::OutOfMemory,
        fmt::format("view of {}: {}", describe("texture", state_->descriptor.label),
                    vk_result_text(result)));
    return out;
  }
  view->valid = true;
  return out;
}

// [SECTION] Samplers and shaders

namespace {

// There is no default label, so a compiler can warn when an enumerator is added but not mapped.
// The return after the switch is reached only by a value outside the enumerators. The other
// mapping functions in this file follow the same pattern.
VkSamplerAddressMode vk_address(AddressMode mode) {
  switch (mode) {
    case AddressMode::ClampToEdge:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::Repeat:
      return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat:
      return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
  }
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

VkFilter vk_filter(FilterMode mode) {
  return mode == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

}  // namespace

// Checks the two settings that can be refused, then translates the rest. The descriptor is kept in
// the state because create_bind_group later reads its filter modes to decide whether this is a
// filtering sampler.
Sampler Device::create_sampler(const SamplerDescriptor& d) const {
  Sampler out;
  if (!state_) return out;
  const auto& context = state_->context;
  auto sampler = std::make_shared<SamplerState>();
  sampler->context = context;
  sampler->descriptor = d;
  out.state_ = sampler;
  const std::string what = describe("sampler", d.label);
  if (d.anisotropy_clamp != 1) {
    context->error(Error::Kind::Validation,
                   fmt::format("{}: only an anisotropy clamp of 1 is supported", what));
    return out;
  }
  // Written as negated comparisons so that NaN is refused: every comparison with NaN is false, and
  // the negation makes it an error. 0..0 passes, since equal clamps are ordered; 2..1 and -1..4 do
  // not.
  if (!(d.lod_min_clamp >= 0.0f) || !(d.lod_max_clamp >= d.lod_min_clamp)) {
    context->error(Error::Kind::Validation,
                   fmt::format("{}: level-of-detail clamp {}..{} is not ordered from 0", what,
                               d.lod_min_clamp, d.lod_max_clamp));
    return out;
  }
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = vk_filter(d.mag_filter);
  info.minFilter = vk_filter(d.min_filter);
  // Vulkan has a separate enum for filtering between levels, so vk_filter cannot be used here.
  info.mipmapMode = d.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                          : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = vk_address(d.address_mode_u);
  info.addressModeV = vk_address(d.address_mode_v);
  info.addressModeW = vk_address(d.address_mode_w);
  info.minLod = d.lod_min_clamp;
  info.maxLod = d.lod_max_clamp;
  // Has no visible effect: vk_address never yields a clamp-to-border mode, and the border colour
  // is read in those modes alone.
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  const VkResult result = vkCreateSampler(context->device, &info, nullptr, &sampler->sampler);
  if (result != VK_SUCCESS) {
    sampler->sampler = VK_NULL_HANDLE;
    context->error(Error::Kind::OutOfMemory, fmt::format("{}: {}", what, vk_result_text(result)));
    return out;
  }
  sampler->valid = true;
  return out;
}

// The SPIR-V is parsed before the driver sees it, and the entry points found are kept with the
// module. create_render_pipeline needs them to check a stage's entry point by name, which Vulkan
// does not offer a query for.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& d) const {
  ShaderModule out;
  if (!state_) return out;
  const auto& context = state_->context;
  auto module = std::make_shared<ShaderModuleState>();
  module->context = context;
  module->label = d.label;
  out.state_ = module;
  const std::string what = describe("shader module", d.label);
  // Gives either the list of entry points or a message, which goes out as a validation error. No
  // Vulkan module is made for code that cannot be parsed.
  auto entries = spirv_entry_points(d.spirv);
  if (!entries) {
    context->error(Error::Kind::Validation, fmt::format("{}: {}", what, entries.error()));
    return out;
  }
  module->entry_points = std::move(*entries);
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan wants the size in bytes while the descriptor holds 32-bit words: 100 words give 400.
  info.codeSize = d.spirv.size() * sizeof(std::uint32_t);
  info.pCode = d.spirv.data();
  const VkResult result = vkCreateShaderModule(context->device, &info, nullptr, &module->module);
  if (result != VK_SUCCESS) {
    module->module = VK_NULL_HANDLE;
    // Reported as a validation error, unlike most failed Vulkan calls here, which count as out of
    // memory.
    context->error(Error::Kind::Validation, fmt::format("{}: {}", what, vk_result_text(result)));
    return out;
  }
  module->valid = true;
  return out;
}

// [SECTION] Layouts and bind groups

namespace {

// Stages add up, so Vertex | Fragment gives both Vulkan bits. create_bind_group_layout has already
// refused an empty set when it calls this.
VkShaderStageFlags vk_stages(ShaderStages stages) {
  VkShaderStageFlags out = 0;
  if (contains(stages, ShaderStages::Vertex)) out |= VK_SHADER_STAGE_VERTEX_BIT;
  if (contains(stages, ShaderStages::Fragment)) out |= VK_SHADER_STAGE_FRAGMENT_BIT;
  return out;
}

// The one place where an entry's descriptor type is decided. The set layout, the pool sizes and
// the descriptor writes all call it, and Vulkan needs the three to agree. A uniform buffer with a
// dynamic offset is a type of its own in Vulkan, not a flag.
VkDescriptorType vk_descriptor(const BindGroupLayoutEntry& entry) {
  switch (entry.type) {
    case BindGroupLayoutEntry::Type::UniformBuffer:
      return entry.buffer.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC
                                             : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindGroupLayoutEntry::Type::Texture:
      return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case BindGroupLayoutEntry::Type::Sampler:
      return VK_DESCRIPTOR_TYPE_SAMPLER;
  }
  return VK_DESCRIPTOR_TYPE_SAMPLER;
}

// Compares position by position, which works because create_bind_group_layout sorts the entries by
// binding. Layouts declared as 0, 1 and as 1, 0 therefore count as the same. Labels are not
// compared.
bool same_entries(const BindGroupLayoutState& a, const BindGroupLayoutState& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto& x = a.entries[i];
    const auto& y = b.entries[i];
    if (x.binding != y.binding || x.visibility != y.visibility || x.type != y.type ||
        x.buffer.has_dynamic_offset != y.buffer.has_dynamic_offset ||
        x.buffer.min_binding_size != y.buffer.min_binding_size ||
        x.texture.filterable != y.texture.filterable ||
        x.sampler.filtering != y.sampler.filtering) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace internal {
// True when a bind group made with `group` may be used where `expected` is
// asked for: the same layout, or one with identical entries.
bool compatible_layouts(const BindGroupLayoutState& group, const BindGroupLayoutState& expected) {
  // Two references to one object match at once, without walking the entries. Neither layout's
  // valid flag is looked at here.
  return &group == &expected || same_entries(group, expected);
}
}  // namespace internal

// Sorts a copy of the entries by binding, checks them one by one while building the Vulkan
// bindings, and keeps the sorted copy. Bind groups are later checked and written against that
// copy.
BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& d) const {
  BindGroupLayout out;
  if (!state_) return out;
  const auto& context = state_->context;
  auto layout = std::make_shared<BindGroupLayoutState>();
  layout->context = context;
  layout->label = d.label;
  layout->entries = d.entries;
  // Three things rest on this order: the duplicate test below sees equal bindings side by side,
  // same_entries can compare by index, and dynamic buffers are listed by ascending binding, the
  // order in which Vulkan takes dynamic offsets within a set.
  std::sort(layout->entries.begin(), layout->entries.end(),
            [](const auto& a, const auto& b) { return a.binding < b.binding; });
  out.state_ = layout;
  const std::string what = describe("bind group layout", d.label);
  auto invalid = [&](std::string message) {
    context->error(Error::Kind::Validation, fmt::format("{}: {}", what, message));
    return out;
  };
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (std::size_t i = 0; i < layout->entries.size(); ++i) {
    const auto& entry = layout->entries[i];
    // Bindings given as 2, 0, 2 become 0, 2, 2 after the sort, so the clash is found at i = 2. The
    // i > 0 test keeps the first entry from reading before the start.
    if (i > 0 && layout->entries[i - 1].binding == entry.binding) {
      return invalid(fmt::format("binding {} appears twice", entry.binding));
    }
    // The limit is exclusive, as bindings count from 0: with a limit of 1000 the highest allowed
    // binding is 999.
    if (entry.binding >= context->limits.max_bindings_per_bind_group) {
      return invalid(fmt::format("binding {} exceeds the limit", entry.binding));
    }
    if (is_empty(entry.visibility))
      return invalid(fmt::format("binding {} is visible to no stage", entry.binding));
    if (entry.type == BindGroupLayoutEntry::Type::UniformBuffer &&
        entry.buffer.has_dynamic_offset) {
      ++layout->dynamic_count;
    }
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = entry.binding;
    binding.descriptorType = vk_descriptor(entry);
    // One descriptor per binding; arrays of resources are not offered, and the writes in
    // create_bind_group also use a count of 1.
    binding.descriptorCount = 1;
    binding.stageFlags = vk_stages(entry.visibility);
    bindings.push_back(binding);
  }
  if (layout->dynamic_count > context->limits.max_dynamic_uniform_buffers_per_pipeline_layout) {
    return invalid("too many dynamic uniform buffers");
  }
  VkDescriptorSetLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.bindingCount = static_cast<std::uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  const VkResult result =
      vkCreateDescriptorSetLayout(context->device, &info, nullptr, &layout->layout);
  if (result != VK_SUCCESS) {
    layout->layout = VK_NULL_HANDLE;
    context->error(Error::Kind::OutOfMemory, fmt::format("{}: {}", what, vk_result_text(result)));
    return out;
  }
  layout->valid = true;
  return out;
}

// Gathers the Vulkan set layouts in the order given. The layout states are kept in groups so that
// a pipeline's expected layouts can be looked up later and stay alive with it.
PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& d) const {
  PipelineLayout out;
  if (!state_) return out;
  const auto& context = state_->context;
  auto layout = std::make_shared<PipelineLayoutState>();
  layout->context = context;
  layout->label = d.label;
  out.state_ = layout;
  const std::string what = describe("pipeline layout", d.label);
  if (d.bind_group_layouts.size() > context->limits.max_bind_groups) {
    context->error(Error::Kind::Validation, fmt::format("{}: more than {} bind groups", what,
                                                        context->limits.max_bind_groups));
    return out;
  }
  std::vector<VkDescriptorSetLayout> sets;
  for (const auto& group : d.bind_group_layouts) {
    layout->groups.push_back(group.state_);
    if (!group.state_ || !group.state_->valid) return out;  // already reported
    // The position in this list is the set number the shaders use: the third layout becomes set 2.
    // Entries must not be skipped or reordered.
    sets.push_back(group.state_->layout);
  }
  VkPipelineLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
  info.pSetLayouts = sets.data();
  const VkResult result = vkCreatePipelineLayout(context->device, &info, nullptr, &layout->layout);
  if (result != VK_SUCCESS) {
    layout->layout = VK_NULL_HANDLE;
    context->error(Error::Kind::OutOfMemory, fmt::format("{}: {}", what, vk_result_text(result)));
    return out;
  }
  layout->valid = true;
  return out;
}

// Matches the given entries to the layout, checks each resource against what its entry demands,
// then makes a pool with a single set and writes the resources into it. The group keeps the
// resource states because a descriptor set holds raw handles and does not keep anything alive.
BindGroup Device::create_bind_group(const BindGroupDescriptor& d) const {
  BindGroup out;
  if (!state_) return out;
  const auto& context = state_->context;
  auto group = std::make_shared<BindGroupState>();
  group->context = context;
  group->label = d.label;
  group->layout = d.layout.state_;
  out.state_ = group;
  const std::string what = describe("bind group", d.label);
  auto invalid = [&](std::string message) {
    context->error(Error::Kind::Validation, fmt::format("{}: {}", what, message));
    return out;
  };
  if (!group->layout) return invalid("it has no layout");
  // An invalid layout was reported when it was created, so the group becomes inert without another
  // message. A missing layout, in contrast, is reported above.
  if (!group->layout->valid) return out;
  const auto& layout_entries = group->layout->entries;
  // Layout bindings are distinct, so equal counts plus a match for each layout entry rule out
  // extra and repeated entries too. For a layout of 0 and 1, the entries 0 and 0 pass this test
  // but fail below with binding 1 missing.
  if (d.entries.size() != layout_entries.size()) {
    return invalid(fmt::format("{} entries given for a layout of {}", d.entries.size(),
                               layout_entries.size()));
  }
  // Set when a bound resource is itself invalid and so has its error on record. The loop carries
  // on, so mistakes in later bindings are still reported, and the group is given up after the loop
  // before any Vulkan call.
  bool inert = false;
  for (const auto& layout_entry : layout_entries) {
    const auto found =
        std::find_if(d.entries.begin(), d.entries.end(),
                     [&](const BindGroupEntry& e) { return e.binding == layout_entry.binding; });
    if (found == d.entries.end())
      return invalid(fmt::format("binding {} is missing", layout_entry.binding));
    BoundResource resource;
    resource.binding = layout_entry.binding;
    switch (layout_entry.type) {
      case BindGroupLayoutEntry::Type::UniformBuffer: {
        if (!found->buffer || found->buffer->buffer.is_null()) {
          return invalid(fmt::format("binding {} needs a buffer", layout_entry.binding));
        }
        const auto& binding = *found->buffer;
        resource.buffer = binding.buffer.state_;
        if (!resource.buffer->valid) {
          inert = true;
          // Leaves the switch, not the loop: the resource is still added to the group, but its
          // remaining checks are skipped.
          break;
        }
        if (!contains(resource.buffer->usage, BufferUsage::Uniform)) {
          return invalid(
              fmt::format("binding {}: the buffer lacks Uniform usage", layout_entry.binding));
        }
        const std::uint64_t size_total = resource.buffer->size;
        // Must come before the subtractions below, which would wrap to a huge size if the offset
        // were past the end.
        if (binding.offset > size_total)
          return invalid(fmt::format("binding {}: offset past the end", layout_entry.binding));
        resource.offset = binding.offset;
        // Without an explicit size the binding runs to the end of the buffer: 1024 bytes and an
        // offset of 256 give 768.
        resource.size = binding.size.value_or(size_total - binding.offset);
        if (binding.offset % context->limits.min_uniform_buffer_offset_alignment != 0) {
          return invalid(fmt::format("binding {}: offset {} is not a multiple of {}",
                                     layout_entry.binding, binding.offset,
                                     context->limits.min_uniform_buffer_offset_alignment));
        }
        // The size is compared with the bytes left, since offset + size could overflow. An offset
        // equal to the buffer size passes the earlier test but leaves 0 bytes and is refused here.
        // Zero-sized buffers end here too, so their null handle never reaches a descriptor.
        if (resource.size == 0 || resource.size > size_total - binding.offset ||
            resource.size > context->limits.max_uniform_buffer_binding_size) {
          return invalid(fmt::format("binding {}: size {} does not fit the buffer",
                                     layout_entry.binding, resource.size));
        }
        // min_binding_size comes from the layout; a minimum of 0 can never fail because empty
        // ranges are already gone.
        if (resource.size < layout_entry.buffer.min_binding_size) {
          return invalid(fmt::format("binding {}: size {} is below the minimum {}",
                                     layout_entry.binding, resource.size,
                                     layout_entry.buffer.min_binding_size));
        }
        break;
      }
      case BindGroupLayoutEntry::Type::Texture: {
        if (found->texture_view.is_null()) {
          return invalid(fmt::format("binding {} needs a texture view", layout_entry.binding));
        }
        resource.view = found->texture_view.state_;
        if (!resource.view->valid) {
          inert = true;
          break;
        }
        const TextureDescriptor& td = resource.view->texture->descriptor;
        if (!contains(td.usage, TextureUsage::TextureBinding)) {
          return invalid(fmt::format("binding {}: the texture lacks TextureBinding usage",
                                     layout_entry.binding));
        }
        if (has_depth(td.format) || has_stencil(td.format)) {
          return invalid(fmt::format("binding {}: {} is no float texture", layout_entry.binding,
                                     format_name(td.format)));
        }
        // Rgba32Float counts as unfilterable even on devices that report linear filtering for it,
        // which is WebGPU's default rule. Results then do not depend on the device.
        const bool filterable = (context->format(td.format).features &
                                 VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0 &&
                                td.format != TextureFormat::Rgba32Float;
        // The demand goes one way: a layout that does not ask for a filterable texture accepts
        // filterable ones as well.
        if (layout_entry.texture.filterable && !filterable) {
          return invalid(fmt::format("binding {}: {} is not filterable", layout_entry.binding,
                                     format_name(td.format)));
        }
        break;
      }
      case BindGroupLayoutEntry::Type::Sampler: {
        if (found->sampler.is_null())
          return invalid(fmt::format("binding {} needs a sampler", layout_entry.binding));
        resource.sampler = found->sampler.state_;
        if (!resource.sampler->valid) {
          inert = true;
          break;
        }
        const auto& sd = resource.sampler->descriptor;
        // One linear mode is enough, so a sampler with nearest mag and min filters but linear
        // filtering between mip levels counts as filtering. A sampler with all three at nearest
        // fits either kind of layout entry.
        const bool filtering = sd.mag_filter == FilterMode::Linear ||
                               sd.min_filter == FilterMode::Linear ||
                               sd.mipmap_filter == FilterMode::Linear;
        if (filtering && !layout_entry.sampler.filtering) {
          return invalid(fmt::format("binding {}: a filtering sampler where none may filter",
                                     layout_entry.binding));
        }
        break;
      }
    }
    // Resources are added in the layout's order, not the caller's. The write loop below relies on
    // resources[i] belonging to layout_entries[i].
    group->resources.push_back(std::move(resource));
  }
  if (inert) return out;

  // Counts descriptors per type so that the pool holds exactly one set of this layout. Two plain
  // uniform buffers, a texture and a sampler give three sizes with counts 2, 1 and 1.
  std::vector<VkDescriptorPoolSize> sizes;
  for (const auto& entry : layout_entries) {
    const VkDescriptorType type = vk_descriptor(entry);
    auto it =
        std::find_if(sizes.begin(), sizes.end(), [&](const auto& s) { return s.type == type; });
    if (it == sizes.end())
      sizes.push_back({type, 1});
    else
      ++it->descriptorCount;
  }
  VkDescriptorPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // Each group owns a pool for its single set, so groups can be dropped in any order without
  // returning sets to a shared pool.
  pool_info.maxSets = 1;
  pool_info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
  pool_info.pPoolSizes = sizes.data();
  VkResult result = vkCreateDescriptorPool(context->device, &pool_info, nullptr, &group->pool);
  if (result != VK_SUCCESS) {
    group->pool = VK_NULL_HANDLE;
    context->error(Error::Kind::OutOfMemory, fmt::format("{}: {}", what, vk_result_text(result)));
    return out;
  }
  VkDescriptorSetAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  allocate.descriptorPool = group->pool;
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = &group->layout->layout;
  result = vkAllocateDescriptorSets(context->device, &allocate, &group->set);
  if (result != VK_SUCCESS) {
    context->error(Error::Kind::OutOfMemory, fmt::format("{}: {}", what, vk_result_text(result)));
    // The pool stays in the group although the set is missing; the group's destructor frees it.
    return out;
  }
  // Sized in full before the loop because the writes keep pointers to the elements. Growing these
  // vectors with push_back could move them and leave earlier writes pointing at freed memory. One
  // slot of the two per resource stays unused.
  std::vector<VkDescriptorBufferInfo> buffer_infos(group->resources.size());
  std::vector<VkDescriptorImageInfo> image_infos(group->resources.size());
  std::vector<VkWriteDescriptorSet> writes;
  for (std::size_t i = 0; i < group->resources.size(); ++i) {
    const auto& resource = group->resources[i];
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = group->set;
    write.dstBinding = resource.binding;
    write.descriptorCount = 1;
    write.descriptorType = vk_descriptor(layout_entries[i]);
    // Exactly one of the three pointers is set per resource, and it tells the kind. Inert groups
    // have already returned, so the handles read here belong to valid resources.
    if (resource.buffer) {
      // For a dynamic uniform buffer this offset is the base to which the offset given at bind
      // time is added; the size stays the same.
      buffer_infos[i] = {resource.buffer->buffer, resource.offset, resource.size};
      write.pBufferInfo = &buffer_infos[i];
    } else if (resource.view) {
      // Names the layout the image must be in when a shader samples it. This call does not change
      // the image's layout, so recording has to bring it there before the draw.
      image_infos[i] = {VK_NULL_HANDLE, resource.view->view,
                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      write.pImageInfo = &image_infos[i];
    } else {
      // Vulkan ignores the view and the layout for a plain sampler descriptor.
      image_infos[i] = {resource.sampler->sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
      write.pImageInfo = &image_infos[i];
    }
    writes.push_back(write);
  }
  vkUpdateDescriptorSets(context->device, static_cast<std::uint32_t>(writes.size()), writes.data(),
                         0, nullptr);
  // Set after the descriptors are written, so a valid group has a complete set.
  group->valid = true;
  return out;
}

// [SECTION] Render pipelines

namespace {

// These formats must have the byte sizes that vertex_format_size reports, since
// create_render_pipeline uses that function to check that an attribute fits its stride. Add a new
// format in both places.
VkFormat vk_vertex_format(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32:
      return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2:
      return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3:
      return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4:
      return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Unorm8x4:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case VertexFormat::Uint32:
      return VK_FORMAT_R32_UINT;
  }
  return VK_FORMAT_R32_SFLOAT;
}

VkPrimitiveTopology vk_topology(PrimitiveTopology topology) {
  switch (topology) {
    case PrimitiveTopology::PointList:
      return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case PrimitiveTopology::LineList:
      return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case PrimitiveTopology::LineStrip:
      return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case PrimitiveTopology::TriangleList:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case PrimitiveTopology::TriangleStrip:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  }
  return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

// Serves the depth test and both stencil faces, so a change here affects all of them.
VkCompareOp vk_compare(CompareFunction f) {
  switch (f) {
    case CompareFunction::Never:
      return VK_COMPARE_OP_NEVER;
    case CompareFunction::Less:
      return VK_COMPARE_OP_LESS;
    case CompareFunction::Equal:
      return VK_COMPARE_OP_EQUAL;
    case CompareFunction::LessEqual:
      return VK_COMPARE_OP_LESS_OR_EQUAL;
    case CompareFunction::Greater:
      return VK_COMPARE_OP_GREATER;
    case CompareFunction::NotEqual:
      return VK_COMPARE_OP_NOT_EQUAL;
    case CompareFunction::GreaterEqual:
      return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case CompareFunction::Always:
      return VK_COMPARE_OP_ALWAYS;
  }
  return VK_COMPARE_OP_ALWAYS;
}

// The clamp and wrap variants differ at the ends of the range: on 8-bit stencil, incrementing 255
// stays at 255 with clamp and becomes 0 with wrap.
VkStencilOp vk_stencil(StencilOperation op) {
  switch (op) {
    case StencilOperation::Keep:
      return VK_STENCIL_OP_KEEP;
    case StencilOperation::Zero:
      return VK_STENCIL_OP_ZERO;
    case StencilOperation::Replace:
      return VK_STENCIL_OP_REPLACE;
    case StencilOperation::Invert:
      return VK_STENCIL_OP_INVERT;
    case StencilOperation::IncrementClamp:
      return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case StencilOperation::DecrementClamp:
      return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case StencilOperation::IncrementWrap:
      return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case StencilOperation::DecrementWrap:
      return VK_STENCIL_OP_DECREMENT_AND_WRAP;
  }
  return VK_STENCIL_OP_KEEP;
}

// Used for the colour and the alpha equation alike. In the alpha equation Vulkan takes the alpha
// part of the colour factors, so Src acts like SrcAlpha there. None of these factors reads the
// blend constant, which is why the pipeline does not set one or make it dynamic.
VkBlendFactor vk_blend(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero:
      return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One:
      return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src:
      return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst:
      return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha:
      return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturated:
      return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
  }
  return VK_BLEND_FACTOR_ONE;
}

// Subtract is source minus destination and ReverseSubtract the other way round. For Min and Max,
// Vulkan ignores the blend factors.
VkBlendOp vk_blend_op(BlendOperation op) {
  switch (op) {
    case BlendOperation::Add:
      return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract:
      return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract:
      return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min:
      return VK_BLEND_OP_MIN;
    case BlendOperation::Max:
      return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

// Vulkan has masks per face while DepthStencilState has one pair, so both faces get the same. The
// read mask is fixed in the pipeline. The write mask and the reference are dynamic states of the
// pipeline, so the values set here are ignored at draw time.
VkStencilOpState vk_face(const StencilFaceState& face, const DepthStencilState& ds) {
  VkStencilOpState out{};
  out.failOp = vk_stencil(face.fail_op);
  out.passOp = vk_stencil(face.pass_op);
  out.depthFailOp = vk_stencil(face.depth_fail_op);
  out.compareOp = vk_compare(face.compare);
  out.compareMask = ds.stencil_read_mask;
  out.writeMask = ds.stencil_write_mask;
  out.reference = 0;
  return out;
}

// Both the execution model and the name must match, because one SPIR-V module may hold a vertex
// and a fragment entry point that share the name main.
bool has_entry(const ShaderModuleState& module, std::uint32_t model, std::string_view name) {
  return std::any_of(
      module.entry_points.begin(), module.entry_points.end(),
      [&](const EntryPoint& e) { return e.execution_model == model && e.name == name; });
}

}  // namespace

// Checks and translates the descriptor part by part, then makes the pipeline in one Vulkan call.
// That call reads many local structs and vectors through pointers, so all of them must live,
// unmoved, until it returns. The state keeps the layout, vertex buffer layouts and attachment
// formats for use after creation.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& d) const {
  RenderPipeline out;
  if (!state_) return out;
  const auto& context = state_->context;
  auto pipeline = std::make_shared<RenderPipelineState>();
  pipeline->context = context;
  pipeline->label = d.label;
  pipeline->layout = d.layout.state_;
  pipeline->buffers = d.vertex.buffers;
  out.state_ = pipeline;
  const std::string what = describe("render pipeline", d.label);
  auto invalid = [&](std::string message) {
    context->error(Error::Kind::Validation, fmt::format("{}: {}", what, message));
    return out;
  };
  if (!pipeline->layout) return invalid("it has no layout");
  if (!d.vertex.module.state_) return invalid("it has no vertex shader module");
  // A pipeline without a fragment stage is allowed; only a stage that is present must have a
  // module.
  if (d.fragment && !d.fragment->module.state_) return invalid("it has no fragment shader module");
  if (!pipeline->layout->valid || !d.vertex.module.state_->valid ||
      (d.fragment && !d.fragment->module.state_->valid)) {
    return out;  // already reported
  }
  // The numbers SPIR-V gives to the Vertex and Fragment execution models, compared with the ones
  // read from the module's entry points.
  constexpr std::uint32_t kVertexModel = 0;
  constexpr std::uint32_t kFragmentModel = 4;
  if (!has_entry(*d.vertex.module.state_, kVertexModel, d.vertex.entry_point)) {
    return invalid(fmt::format("the module has no vertex entry point '{}'", d.vertex.entry_point));
  }
  if (d.fragment &&
      !has_entry(*d.fragment->module.state_, kFragmentModel, d.fragment->entry_point)) {
    return invalid(
        fmt::format("the module has no fragment entry point '{}'", d.fragment->entry_point));
  }

  // Vertex input.
  const Limits& limits = context->limits;
  if (d.vertex.buffers.size() > limits.max_vertex_buffers)
    return invalid("too many vertex buffers");
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  // Declared outside the loop because shader locations are shared by all vertex buffers: location
  // 0 in buffer 0 and again in buffer 1 is a clash.
  std::set<std::uint32_t> locations;
  for (std::uint32_t i = 0; i < d.vertex.buffers.size(); ++i) {
    const auto& buffer = d.vertex.buffers[i];
    // A stride of 0 passes. Vulkan then reads the same element for each vertex or instance.
    if (buffer.array_stride > limits.max_vertex_buffer_array_stride ||
        buffer.array_stride % 4 != 0) {
      return invalid(
          fmt::format("vertex buffer {}: stride {} is not a multiple of 4 within the limit", i,
                      buffer.array_stride));
    }
    // The buffer's index in the descriptor becomes its Vulkan binding number, and the attributes
    // below refer to it by the same i.
    bindings.push_back({i, static_cast<std::uint32_t>(buffer.array_stride),
                        buffer.step_mode == VertexStepMode::Instance
                            ? VK_VERTEX_INPUT_RATE_INSTANCE
                            : VK_VERTEX_INPUT_RATE_VERTEX});
    for (const auto& attribute : buffer.attributes) {
      const std::uint64_t end = attribute.offset + vertex_format_size(attribute.format);
      // With stride 16, a Float32x3 (12 bytes) at offset 4 ends at 16 and fits; at offset 8 it
      // would end at 20 and is refused. With stride 0 there is no element size to fit into, so
      // just the general limit applies.
      if (attribute.offset % 4 != 0 || (buffer.array_stride != 0 && end > buffer.array_stride) ||
          end > limits.max_vertex_buffer_array_stride) {
        return invalid(fmt::format("vertex attribute at location {} does not fit its buffer",
                                   attribute.shader_location));
      }
      // insert reports false in its second member when the location is already taken, so one step
      // both tests and records it.
      if (attribute.shader_location >= limits.max_vertex_attributes ||
          !locations.insert(attribute.shader_location).second) {
        return invalid(fmt::format("vertex attribute location {} is out of range or repeated",
                                   attribute.shader_location));
      }
      attributes.push_back({attribute.shader_location, i, vk_vertex_format(attribute.format),
                            static_cast<std::uint32_t>(attribute.offset)});
    }
  }

  // Attachments.
  std::vector<VkFormat> color_formats;
  // blends, the local color_formats and pipeline->color_formats grow together, one element per
  // target. Their index is the shader's output location, so each path through the loop must add to
  // all three or return.
  std::vector<VkPipelineColorBlendAttachmentState> blends;
  if (d.fragment) {
    if (d.fragment->targets.size() > limits.max_color_attachments)
      return invalid("too many colour targets");
    for (const auto& target : d.fragment->targets) {
      VkPipelineColorBlendAttachmentState blend{};
      // An empty slot keeps its place so that later targets keep their index. It gets an undefined
      // format and a zeroed blend state, whose write mask of 0 lets nothing through.
      if (!target) {
        pipeline->color_formats.push_back(std::nullopt);
        color_formats.push_back(VK_FORMAT_UNDEFINED);
        blends.push_back(blend);
        continue;
      }
      const FormatInfo& format = context->format(target->format);
      if (has_depth(target->format) || has_stencil(target->format) ||
          format.vk == VK_FORMAT_UNDEFINED ||
          (format.features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) == 0) {
        return invalid(
            fmt::format("{} is not a colour-renderable format", format_name(target->format)));
      }
      // Being renderable does not imply being blendable. A target without a blend state needs the
      // first feature alone.
      if (target->blend && (format.features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) == 0) {
        return invalid(fmt::format("{} cannot be blended", format_name(target->format)));
      }
      pipeline->color_formats.push_back(target->format);
      color_formats.push_back(format.vk);
      if (target->blend) {
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = vk_blend(target->blend->color.src_factor);
        blend.dstColorBlendFactor = vk_blend(target->blend->color.dst_factor);
        blend.colorBlendOp = vk_blend_op(target->blend->color.operation);
        blend.srcAlphaBlendFactor = vk_blend(target->blend->alpha.src_factor);
        blend.dstAlphaBlendFactor = vk_blend(target->blend->alpha.dst_factor);
        blend.alphaBlendOp = vk_blend_op(target->blend->alpha.operation);
      }
      // Cast without a table, so the write mask's bits have to equal Vulkan's: red 1, green 2,
      // blue 4, alpha 8. The mask applies whether or not blending is on.
      blend.colorWriteMask = static_cast<VkColorComponentFlags>(target->write_mask);
      blends.push_back(blend);
    }
  }
  VkPipelineDepthStencilStateCreateInfo depth_stencil{};
  depth_stencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  // Pipelines are made for dynamic rendering: attachment formats are given here and chained into
  // the create info, with no render pass object. Vulkan requires them to match the formats of the
  // pass the pipeline is used in.
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = static_cast<std::uint32_t>(color_formats.size());
  // Taken after the last push_back. Adding a format later could move the data and leave this
  // pointer dangling.
  rendering.pColorAttachmentFormats = color_formats.data();
  bool depth_bias = false;
  if (d.depth_stencil) {
    const auto& ds = *d.depth_stencil;
    const FormatInfo& format = context->format(ds.format);
    if (!(has_depth(ds.format) || has_stencil(ds.format)) || format.vk == VK_FORMAT_UNDEFINED) {
      return invalid(fmt::format("{} is not a depth or stencil format", format_name(ds.format)));
    }
    // For a stencil-only format the depth part must be neutral: compare Always and no writes.
    if (!has_depth(ds.format) &&
        (ds.depth_write_enabled || ds.depth_compare != CompareFunction::Always)) {
      return invalid(fmt::format("{} has no depth to test or write", format_name(ds.format)));
    }
    pipeline->depth_stencil_format = ds.format;
    pipeline->stencil_write_mask = ds.stencil_write_mask;
    // Looks at the aspects of the Vulkan format in use, which can differ from what has_depth says
    // about the requested format.
    const bool vk_depth = (format.aspects & VK_IMAGE_ASPECT_DEPTH_BIT) != 0;
    const bool vk_stencil_aspect = (format.aspects & VK_IMAGE_ASPECT_STENCIL_BIT) != 0;
    // A stencil-only format stored with a depth aspect leaves the depth
    // aspect out of the pass, so the pipeline names only the stencil.
    if (vk_depth && has_depth(ds.format)) rendering.depthAttachmentFormat = format.vk;
    if (vk_stencil_aspect) rendering.stencilAttachmentFormat = format.vk;
    // A test that always passes and changes nothing is left off: the same
    // result, and the driver skips reading the attachment per fragment.
    const auto inert = [](const StencilFaceState& face) {
      // With compare Always the outcome depends on pass_op and depth_fail_op; requiring Keep for
      // all three operations means the stored stencil value cannot change.
      return face.compare == CompareFunction::Always && face.fail_op == StencilOperation::Keep &&
             face.depth_fail_op == StencilOperation::Keep &&
             face.pass_op == StencilOperation::Keep;
    };
    // Writes count as an effect even when the compare is Always, because Vulkan writes depth only
    // while the depth test is enabled. Always with writes on therefore keeps the test on; Always
    // with writes off turns it off.
    const bool depth_inert = ds.depth_compare == CompareFunction::Always && !ds.depth_write_enabled;
    // Vulkan has one switch for both faces, so a single face that does something keeps the test
    // enabled.
    const bool stencil_inert = inert(ds.stencil_front) && inert(ds.stencil_back);
    depth_stencil.depthTestEnable = has_depth(ds.format) && !depth_inert ? VK_TRUE : VK_FALSE;
    depth_stencil.depthWriteEnable = ds.depth_write_enabled ? VK_TRUE : VK_FALSE;
    depth_stencil.depthCompareOp = vk_compare(ds.depth_compare);
    depth_stencil.stencilTestEnable = has_stencil(ds.format) && !stencil_inert ? VK_TRUE : VK_FALSE;
    depth_stencil.front = vk_face(ds.stencil_front, ds);
    depth_stencil.back = vk_face(ds.stencil_back, ds);
    // The depth bounds test stays off through zero initialisation, so this full range has no
    // effect.
    depth_stencil.minDepthBounds = 0.0f;
    depth_stencil.maxDepthBounds = 1.0f;
    // The clamp alone does not switch the bias on, since it limits a bias that would be 0 here.
    depth_bias = ds.depth_bias != 0 || ds.depth_bias_slope_scale != 0.0f;
  }
  if (color_formats.empty() && !d.depth_stencil)
    return invalid("it has neither colour targets nor depth-stencil");

  // Specialisation constants: one 32-bit word each, packed in order.
  const auto distinct_ids = [](const std::vector<SpecializationConstant>& constants) {
    std::set<std::uint32_t> ids;
    for (const auto& c : constants)
      if (!ids.insert(c.id).second) return false;
    return true;
  };
  // Ids need to be distinct within one stage, as Vulkan demands for a specialisation map. The same
  // id may appear in both the vertex and the fragment constants, because each stage gets its own
  // map.
  if (!distinct_ids(d.vertex.constants) || (d.fragment && !distinct_ids(d.fragment->constants))) {
    return invalid("a specialisation constant id is repeated");
  }
  // info points into the two vectors of the same object. Copying the struct would leave the copy's
  // info pointing at the original's data, so it is filled in place and passed by reference.
  struct Specialization {
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<std::uint32_t> values;
    VkSpecializationInfo info{};
  };
  const auto specialize = [](const std::vector<SpecializationConstant>& constants,
                             Specialization& out) -> const VkSpecializationInfo* {
    // A null pointer tells Vulkan there is nothing to specialise, so the shader's own default
    // values apply.
    if (constants.empty()) return nullptr;
    for (const auto& c : constants) {
      // Worked out before the value is added, so it is the byte position the value is about to
      // take: 0, 4 and 8 for the first three constants.
      const auto offset = static_cast<std::uint32_t>(out.values.size() * sizeof(std::uint32_t));
      out.entries.push_back({c.id, offset, sizeof(std::uint32_t)});
      out.values.push_back(c.value);
    }
    // The pointers are taken after the loop, when the vectors have stopped growing.
    out.info.mapEntryCount = static_cast<std::uint32_t>(out.entries.size());
    out.info.pMapEntries = out.entries.data();
    out.info.dataSize = out.values.size() * sizeof(std::uint32_t);
    out.info.pData = out.values.data();
    return &out.info;
  };
  // One object per stage, declared at function level so that the data outlives the pipeline call
  // below.
  Specialization vertex_constants, fragment_constants;
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0] = {};
  stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = d.vertex.module.state_->module;
  // Points into the caller's descriptor, which outlives this call. Vulkan does not need the string
  // once the pipeline exists.
  stages[0].pName = d.vertex.entry_point.c_str();
  stages[0].pSpecializationInfo = specialize(d.vertex.constants, vertex_constants);
  // Stays 1 for a vertex-only pipeline, for example one that fills just a depth buffer; the second
  // array element is then not read.
  std::uint32_t stage_count = 1;
  if (d.fragment) {
    stages[1] = {};
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = d.fragment->module.state_->module;
    stages[1].pName = d.fragment->entry_point.c_str();
    stages[1].pSpecializationInfo = specialize(d.fragment->constants, fragment_constants);
    stage_count = 2;
  }
  VkPipelineVertexInputStateCreateInfo vertex_input{};
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertex_input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
  vertex_input.pVertexBindingDescriptions = bindings.data();
  vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  vertex_input.pVertexAttributeDescriptions = attributes.data();
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = vk_topology(d.primitive.topology);
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Vulkan wants the counts even though viewport and scissor are dynamic; the pointers to the
  // actual rectangles stay null.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // An absent cull mode means that no face is culled.
  raster.cullMode = !d.primitive.cull_mode                  ? VK_CULL_MODE_NONE
                    : *d.primitive.cull_mode == Face::Front ? VK_CULL_MODE_FRONT_BIT
                                                            : VK_CULL_MODE_BACK_BIT;
  // Clip space is y up: the viewport is flipped (see the pass), and Vulkan
  // judges faces after the flip, so WebGPU's winding carries over as is.
  raster.frontFace = d.primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                              : VK_FRONT_FACE_CLOCKWISE;
  // The one width Vulkan accepts without the wide-lines feature.
  raster.lineWidth = 1.0f;
  if (depth_bias && d.depth_stencil) {
    // Reached when the constant or the slope bias is nonzero; otherwise the bias stays disabled
    // and its factors stay 0.
    raster.depthBiasEnable = VK_TRUE;
    raster.depthBiasConstantFactor = static_cast<float>(d.depth_stencil->depth_bias);
    raster.depthBiasSlopeFactor = d.depth_stencil->depth_bias_slope_scale;
    raster.depthBiasClamp = d.depth_stencil->depth_bias_clamp;
  }
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  // Matches create_texture, which makes single-sample images and refuses other counts.
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  // Must equal the colour attachment count given in rendering. It does, because blends and
  // color_formats grow in step above.
  blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
  blend.pAttachments = blends.data();
  // These values are missing from the pipeline, so each has to be set while recording before a
  // draw that uses them. Pipelines can then be shared between different viewports and stencil
  // references.
  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                           VK_DYNAMIC_STATE_STENCIL_REFERENCE,
                                           VK_DYNAMIC_STATE_STENCIL_WRITE_MASK};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  // Has to be kept equal to the length of dynamic_states by hand when a state is added or removed.
  dynamic.dynamicStateCount = 4;
  dynamic.pDynamicStates = dynamic_states;

  VkGraphicsPipelineCreateInfo info{};

  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = stage_count;
  info.pStages = stages;
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  // Without depth-stencil state the two formats in rendering stay undefined, and in that case
  // Vulkan does not need this struct.
  info.pDepthStencilState = d.depth_stencil ? &depth_stencil : nullptr;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = pipeline->layout->layout;
  // No pipeline cache is passed. Once the call returns, Vulkan has taken what it needs, and the
  // local structs may go.
  const VkResult result = vkCreateGraphicsPipelines(context->device, VK_NULL_HANDLE, 1, &info,
                                                    nullptr, &pipeline->pipeline);
  if (result != VK_SUCCESS) {
    pipeline->pipeline = VK_NULL_HANDLE;
    // Counted as a validation error, as with shader modules, whatever the Vulkan result code was.
    context->error(Error::Kind::Validation, fmt::format("{}: {}", what, vk_result_text(result)));
    return out;
  }
  context->name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(pipeline->pipeline),
                d.label);
  // Set last, so a pipeline that failed any check above stays inert while its label and layout
  // remain readable.
  pipeline->valid = true;
  return out;
}

}  // namespace gpu
