// Command encoding, queue writes, submission and buffer mapping.
//
// Encoders record into plain command lists and check each command against
// what is bound. Nothing reaches Vulkan until submission: `DeviceState::submit`
// translates the pending queue writes and the command lists into one Vulkan
// command buffer in submission order, so each texture's layout is known
// exactly when its barrier is written.
//
// Index: [SECTION] Encoder and pass recording, [SECTION] Queue writes,
// [SECTION] Translation to Vulkan, [SECTION] Submission, polling and mapping
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gpu/internal/state.hpp"

namespace gpu {

using namespace internal;

namespace internal {
// Used by check_draw to compare the layout of a set bind group with the one the pipeline was made
// for.
bool compatible_layouts(const BindGroupLayoutState& group, const BindGroupLayoutState& expected);
}

// [SECTION] Encoder and pass recording

void EncoderState::fail(std::string message) {
  // Only the first fault of an encoder is reported; later ones find `valid` already false and stay
  // silent, so one mistake does not bring a trail of follow-up messages. finish() copies the flag
  // into the command buffer, and submit refuses to run a batch that contains such a buffer.
  if (valid) {
    context->error(Error::Kind::Validation,
                   fmt::format("{}: {}", describe("command encoder", label), message));
  }
  valid = false;
}

// On a null device the encoder has no state and its methods return without recording.
// begin_render_pass then gives a pass without an encoder, and finish gives an empty CommandBuffer,
// which Queue::submit skips.
CommandEncoder Device::create_command_encoder(std::string label) const {
  CommandEncoder out;
  if (!state_) return out;
  // The state is shared with the RenderPass handed out later, so the pass can go on recording even
  // if the CommandEncoder object is destroyed first.
  auto encoder = std::make_shared<EncoderState>();
  encoder->context = state_->context;
  encoder->label = std::move(label);
  out.state_ = std::move(encoder);
  return out;
}

RenderPass::RenderPass(std::shared_ptr<EncoderState> encoder) : encoder_(std::move(encoder)) {}
// Moving empties the other pass's encoder_, so its destructor finds nothing to end. Were the
// pointer copied instead, destroying the old object would close the pass the new one is recording.
RenderPass::RenderPass(RenderPass&& other) noexcept : encoder_(std::move(other.encoder_)) {}
// The pass held so far is ended before the other one is taken over. The right-hand side has been
// evaluated by then, so `pass = encoder.begin_render_pass(...)` on the same encoder fails with
// "another is open"; call end() on the old pass first.
RenderPass& RenderPass::operator=(RenderPass&& other) noexcept {
  if (this != &other) {
    end();
    encoder_ = std::move(other.encoder_);
  }
  return *this;
}
RenderPass::~RenderPass() { end(); }

namespace {

// Gives the command that the recording methods append to. The open pass is the last command,
// because begin_render_pass pushes it and copies are refused while it is open. finish() empties
// the list even if a pass is open, and later calls on that pass then get null and record nothing.
// The pointer leads into encoder.commands, so it must not be kept across a push to that list.
CmdRenderPass* open_pass(EncoderState& encoder) {
  if (!encoder.pass_open || encoder.commands.empty()) return nullptr;
  return std::get_if<CmdRenderPass>(&encoder.commands.back());
}

}  // namespace

// Checks the attachments, then builds two things side by side: the CmdRenderPass that
// translate_pass reads at submission, and the PassTracking that later calls are checked against. A
// faulty attachment marks the encoder invalid but still opens the pass, so that the calls that
// follow and end() find one. A null or finished encoder, or one with a pass open, gives back a
// handle without an encoder.
RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& d) {
  if (!state_) return RenderPass{};
  EncoderState& encoder = *state_;
  if (encoder.finished) {
    encoder.fail("a pass was begun after finish");
    return RenderPass{};
  }
  if (encoder.pass_open) {
    encoder.fail("a pass was begun while another is open");
    return RenderPass{};
  }
  CmdRenderPass pass;
  PassTracking tracking;
  // The first attachment to reach check_size sets the size of the pass, and each later one must
  // equal it: a 640 x 480 colour texture with a 640 x 360 depth texture is refused.
  bool sized = false;
  // Set when an attachment's view is itself invalid. No message is made for it here; the remaining
  // checks are skipped and the encoder is spoiled below.
  bool inert = false;
  auto check_size = [&](const TextureState& texture) {
    const auto& size = texture.descriptor.size;
    if (!sized) {
      pass.width = size.width;
      pass.height = size.height;
      sized = true;
      return true;
    }
    return pass.width == size.width && pass.height == size.height;
  };
  auto fail = [&](std::string message) {
    encoder.fail(fmt::format("{}: {}", describe("render pass", d.label), message));
  };
  bool ok = true;
  if (d.color_attachments.size() > encoder.context->limits.max_color_attachments) {
    fail("too many colour attachments");
    ok = false;
  }
  for (const auto& attachment : d.color_attachments) {
    if (!ok) break;
    if (!attachment) {
      // An empty slot keeps its place in both lists, so that the attachments after it keep their
      // indices. {A, none, B} gives three entries, and a pipeline's colour formats must have the
      // same three.
      pass.colors.push_back(std::nullopt);
      tracking.color_formats.push_back(std::nullopt);
      continue;
    }
    if (attachment->view.is_null()) {
      fail("a colour attachment has no view");
      ok = false;
      break;
    }
    const auto& view = attachment->view.state_;
    if (!view->valid) {
      inert = true;
      break;
    }
    const TextureState& texture = *view->texture;
    const TextureFormat format = texture.descriptor.format;
    if (!contains(texture.descriptor.usage, TextureUsage::RenderAttachment)) {
      fail(fmt::format("{} lacks RenderAttachment usage",
                       describe("texture", texture.descriptor.label)));
      ok = false;
    } else if (view->base_mip_level != 0 || view->mip_level_count != 1) {
      fail(fmt::format("a colour attachment's view of {} must show its first level alone",
                       describe("texture", texture.descriptor.label)));
      ok = false;
    } else if (has_depth(format) || has_stencil(format)) {
      fail(fmt::format("{} is no colour format", format_name(format)));
      ok = false;
    } else if (!check_size(texture)) {
      fail("the attachments differ in size");
      ok = false;
    }
    pass.colors.push_back(PassColor{view, attachment->load, attachment->store});
    tracking.color_formats.push_back(format);
    // Held by plain pointer for set_bind_group, which compares addresses to find a texture that is
    // used both ways.
    tracking.attachments.push_back(&texture);
  }
  if (ok && !inert && d.depth_stencil_attachment) {
    const auto& attachment = *d.depth_stencil_attachment;
    if (attachment.view.is_null()) {
      fail("the depth-stencil attachment has no view");
      ok = false;
    } else if (!attachment.view.state_->valid) {
      inert = true;
    } else {
      const TextureState& texture = *attachment.view.state_->texture;
      const TextureFormat format = texture.descriptor.format;
      if (!has_depth(format) && !has_stencil(format)) {
        fail(fmt::format("{} is no depth or stencil format", format_name(format)));
        ok = false;
      } else if (!contains(texture.descriptor.usage, TextureUsage::RenderAttachment)) {
        fail(fmt::format("{} lacks RenderAttachment usage",
                         describe("texture", texture.descriptor.label)));
        ok = false;
      } else if (attachment.depth_ops && !has_depth(format)) {
        fail(fmt::format("depth operations for {}, which has no depth", format_name(format)));
        ok = false;
      } else if (attachment.stencil_ops && !has_stencil(format)) {
        fail(fmt::format("stencil operations for {}, which has no stencil", format_name(format)));
        ok = false;
      } else if (!check_size(texture)) {
        fail("the attachments differ in size");
        ok = false;
      }
      // Operations that were left out stay empty here; translate_pass then loads that aspect
      // instead of clearing it.
      pass.depth_stencil =
          PassDepthStencil{attachment.view.state_, attachment.depth_ops, attachment.stencil_ops};
      tracking.depth_stencil_format = format;
      tracking.attachments.push_back(&texture);
    }
  }
  // Reached when there is no depth-stencil attachment and the colour list is empty or holds empty
  // slots alone. Without an attachment the pass has no size, and the viewport checks and the
  // render area both need one.
  if (ok && !inert && !sized) {
    fail("it has no attachment");
    ok = false;
  }
  if (inert) encoder.spoil();
  encoder.pass_open = true;
  encoder.pass = std::move(tracking);
  encoder.commands.emplace_back(std::move(pass));
  return RenderPass{state_};
}

// Whether the pipeline fits the pass is not checked here but at the first draw that uses it, in
// check_draw. A pipeline that is set and replaced before a draw therefore raises no error for a
// mismatch.
void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  if (!encoder_) return;
  CmdRenderPass* pass = open_pass(*encoder_);
  if (!pass) return;
  if (!pipeline.state_) return encoder_->fail("set_pipeline with a null pipeline");
  if (!pipeline.state_->valid) return encoder_->spoil();
  // A plain pointer is enough for tracking, since the command pushed next shares ownership of the
  // pipeline.
  encoder_->pass.pipeline = pipeline.state_.get();
  pass->commands.emplace_back(CmdSetPipeline{pipeline.state_});
}

// Checks the group against the pass and the device limits; the match with the pipeline waits for
// the draw, because the pipeline may be set later. The dynamic offsets are copied into the pass,
// so the caller's span has to live just for this call.
void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                std::span<const std::uint32_t> dynamic_offsets) {
  if (!encoder_) return;
  CmdRenderPass* pass = open_pass(*encoder_);
  if (!pass) return;
  EncoderState& encoder = *encoder_;
  // The limit comes from the device, the second test from the fixed tracking list; both must hold
  // before groups[index] is written below.
  if (index >= encoder.context->limits.max_bind_groups || index >= encoder.pass.groups.size()) {
    return encoder.fail(fmt::format("bind group index {} is out of range", index));
  }
  if (!group.state_) return encoder.fail("set_bind_group with a null bind group");
  const BindGroupState& state = *group.state_;
  if (!state.valid) return encoder.spoil();
  if (dynamic_offsets.size() != state.layout->dynamic_count) {
    return encoder.fail(fmt::format("bind group {}: {} dynamic offsets for {} dynamic bindings",
                                    index, dynamic_offsets.size(), state.layout->dynamic_count));
  }
  // `i` walks the layout entries and the resources in step, while `next` moves on at dynamic
  // uniform buffers alone. For the entries texture, dynamic buffer, plain buffer, dynamic buffer,
  // offset 0 belongs to entry 1 and offset 1 to entry 3.
  std::size_t next = 0;
  for (std::size_t i = 0; i < state.layout->entries.size(); ++i) {
    const auto& entry = state.layout->entries[i];
    const auto& resource = state.resources[i];
    // translate_pass moves each texture to one layout before rendering begins and leaves it there
    // for the whole pass. An attachment and a sampled texture need different layouts, so one
    // texture cannot be both.
    if (resource.view) {
      const TextureState* texture = resource.view->texture.get();
      if (std::find(encoder.pass.attachments.begin(), encoder.pass.attachments.end(), texture) !=
          encoder.pass.attachments.end()) {
        return encoder.fail(fmt::format("bind group {}: {} is sampled while it is an attachment",
                                        index, describe("texture", texture->descriptor.label)));
      }
    }
    if (entry.type != BindGroupLayoutEntry::Type::UniformBuffer || !entry.buffer.has_dynamic_offset)
      continue;
    const std::uint64_t offset = dynamic_offsets[next++];
    if (offset % encoder.context->limits.min_uniform_buffer_offset_alignment != 0) {
      return encoder.fail(fmt::format("bind group {}: dynamic offset {} is not a multiple of {}",
                                      index, offset,
                                      encoder.context->limits.min_uniform_buffer_offset_alignment));
    }
    // The dynamic offset is added to the range fixed in the bind group. A range of 64 bytes at 256
    // with dynamic offset 512 ends at 832, so a buffer of 800 bytes is refused although the range
    // without the offset fits.
    if (resource.offset + resource.size + offset > resource.buffer->size) {
      return encoder.fail(
          fmt::format("bind group {}: dynamic offset {} reaches past the buffer's {} bytes", index,
                      offset, resource.buffer->size));
    }
  }
  encoder.pass.groups[index] = group.state_.get();
  // The pipelines passed so far were compared with the groups set at that time. Dropping the list
  // makes the next draw compare again.
  encoder.pass.checked_pipelines.clear();
  // Stored as an index and not as a pointer, because the list may move when later groups append to
  // it. Groups with 1, 2 and 1 offsets get the first indices 0, 1 and 3.
  const auto first = static_cast<std::uint32_t>(pass->dynamic_offsets.size());
  pass->dynamic_offsets.insert(pass->dynamic_offsets.end(), dynamic_offsets.begin(),
                               dynamic_offsets.end());
  pass->commands.emplace_back(CmdSetBindGroup{
      index, static_cast<std::uint32_t>(dynamic_offsets.size()), first, group.state_});
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                   std::optional<std::uint64_t> size) {
  if (!encoder_) return;
  CmdRenderPass* pass = open_pass(*encoder_);
  if (!pass) return;
  EncoderState& encoder = *encoder_;
  if (slot >= encoder.context->limits.max_vertex_buffers ||
      slot >= encoder.pass.vertex_buffers.size()) {
    return encoder.fail(fmt::format("vertex buffer slot {} is out of range", slot));
  }
  if (!buffer.state_) return encoder.fail("set_vertex_buffer with a null buffer");
  if (!buffer.state_->valid) return encoder.spoil();
  if (!contains(buffer.state_->usage, BufferUsage::Vertex)) {
    return encoder.fail(
        fmt::format("{} lacks Vertex usage", describe("buffer", buffer.state_->label)));
  }
  const std::uint64_t total = buffer.state_->size;
  // `offset > total` is tested before the subtraction, which would wrap otherwise. With 100 bytes
  // and offset 96 there are 4 left, so a size of 8 is refused; an offset equal to the total is
  // accepted and leaves 0 bytes.
  if (offset % 4 != 0 || offset > total || (size && *size > total - offset)) {
    return encoder.fail(
        fmt::format("vertex buffer range at {} does not fit the buffer's {} bytes", offset, total));
  }
  // The tracked size is what lies between the offset and the end of the bound range, and
  // check_draw measures draws against it. The recorded command carries no size, so this check is
  // where the caller's `size` takes effect.
  encoder.pass.vertex_buffers[slot] = {buffer.state_.get(), size.value_or(total - offset)};
  pass->commands.emplace_back(CmdSetVertexBuffer{slot, buffer.state_, offset});
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth,
                              float max_depth) {
  if (!encoder_) return;
  CmdRenderPass* pass = open_pass(*encoder_);
  if (!pass) return;
  const float w = static_cast<float>(pass->width);
  const float h = static_cast<float>(pass->height);
  // Written so that NaN fails every test. Vulkan has no empty viewport, so
  // width and height must be positive.
  if (!(x >= 0.0f && y >= 0.0f && width > 0.0f && height > 0.0f && x + width <= w &&
        y + height <= h && min_depth >= 0.0f && max_depth <= 1.0f && min_depth <= max_depth)) {
    return encoder_->fail(
        fmt::format("viewport ({}, {}, {}, {}) depth {}..{} is empty or leaves the {} x {} target",
                    x, y, width, height, min_depth, max_depth, pass->width, pass->height));
  }
  // Stored as given; translate_pass turns it into Vulkan's orientation with flipped().
  pass->commands.emplace_back(CmdSetViewport{x, y, width, height, min_depth, max_depth});
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height) {
  if (!encoder_) return;
  CmdRenderPass* pass = open_pass(*encoder_);
  if (!pass) return;
  // The sums are made in 64 bits: in 32 bits, x = 4294967295 with width 2 would wrap to 1 and
  // pass. A rectangle may touch the edge of the target, and unlike a viewport it may be empty.
  if (std::uint64_t{x} + width > pass->width || std::uint64_t{y} + height > pass->height) {
    return encoder_->fail(fmt::format("scissor ({}, {}, {}, {}) leaves the {} x {} target", x, y,
                                      width, height, pass->width, pass->height));
  }
  pass->commands.emplace_back(CmdSetScissor{x, y, width, height});
}

void RenderPass::set_stencil_reference(std::uint32_t reference) {
  if (!encoder_) return;
  CmdRenderPass* pass = open_pass(*encoder_);
  if (!pass) return;
  // Lasts until the next call or the end of the pass, since translate_pass starts each pass with
  // reference 0.
  pass->commands.emplace_back(CmdSetStencilReference{reference});
}

void RenderPass::set_stencil_write_mask(std::uint32_t mask) {
  if (!encoder_) return;
  CmdRenderPass* pass = open_pass(*encoder_);
  if (!pass) return;
  // Holds until the next set_pipeline, which puts the pipeline's own mask back. A caller who wants
  // another mask must therefore set it after the pipeline.
  pass->commands.emplace_back(CmdSetStencilWriteMask{mask});
}

namespace {

// The checks every draw shares: a pipeline matching the pass's attachments,
// its bind groups set and compatible, and each vertex buffer that the
// pipeline reads bound and long enough for the draw. Per-vertex buffers are
// checked for `vertex_count` vertices from `first_vertex`, unless
// `per_vertex_known` is false (an indexed draw). False when it failed.
bool check_draw(EncoderState& encoder, std::uint64_t first_vertex, std::uint64_t vertex_count,
                bool per_vertex_known, std::uint32_t first_instance,
                std::uint32_t instance_count) {
  PassTracking& t = encoder.pass;
  const auto fail = [&encoder](std::string message) {
    encoder.fail(std::move(message));
    return false;
  };
  if (!t.pipeline) return fail("draw without a pipeline");
  const RenderPipelineState& pipeline = *t.pipeline;
  // Comparing formats and layouts is done once for each pipeline and kept until a bind group
  // changes. The vertex buffer checks further down run for every draw, because they depend on its
  // ranges.
  if (std::find(t.checked_pipelines.begin(), t.checked_pipelines.end(), t.pipeline) ==
      t.checked_pipelines.end()) {
    // Compares whole lists, so their length and empty slots count too: a pipeline with formats {A}
    // does not fit a pass with {A, none}.
    if (pipeline.color_formats != t.color_formats) {
      return fail(fmt::format("{} does not match the pass's colour attachments",
                              describe("render pipeline", pipeline.label)));
    }
    if (pipeline.depth_stencil_format != t.depth_stencil_format) {
      return fail(fmt::format("{} does not match the pass's depth-stencil attachment",
                              describe("render pipeline", pipeline.label)));
    }
    const auto& groups = pipeline.layout->groups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      // Just the groups that the pipeline's layout has are needed; groups set at higher indices
      // are left alone. translate_pass relies on this when it binds a group without testing for
      // null.
      if (!t.groups[i]) return fail(fmt::format("draw without bind group {}", i));
      if (!compatible_layouts(*t.groups[i]->layout, *groups[i])) {
        return fail(fmt::format("bind group {} does not match the pipeline's layout", i));
      }
    }
    t.checked_pipelines.push_back(t.pipeline);
  }
  for (std::size_t slot = 0; slot < pipeline.buffers.size(); ++slot) {
    const VertexBufferLayout& layout = pipeline.buffers[slot];
    // A layout without attributes reads nothing, so its slot may stay unbound.
    if (layout.attributes.empty()) continue;
    const auto& bound = t.vertex_buffers[slot];
    if (!bound.buffer) return fail(fmt::format("draw without vertex buffer {}", slot));
    const bool per_vertex = layout.step_mode == VertexStepMode::Vertex;
    // Which vertices an indexed draw reads depends on the index values, which are not looked at
    // here. Such a draw needs the buffer to be bound, but its length goes unchecked; per-instance
    // buffers are still measured below.
    if (per_vertex && !per_vertex_known) continue;
    // The last element needs its bytes up to the end of its furthest attribute, not a full stride.
    // Attributes of 12 bytes at offset 0 and 8 bytes at offset 12 give 20.
    std::uint64_t attributes_end = 0;
    for (const auto& a : layout.attributes) {
      attributes_end =
          std::max<std::uint64_t>(attributes_end, a.offset + vertex_format_size(a.format));
    }
    const std::uint64_t first = per_vertex ? first_vertex : first_instance;
    const std::uint64_t count = per_vertex ? vertex_count : instance_count;
    // A draw of nothing reads nothing. The test also keeps `first + count - 1` from wrapping below
    // zero when both are 0.
    if (count == 0 || instance_count == 0 || vertex_count == 0) continue;
    // With first 4, count 3, stride 32 and attributes_end 20, the last element starts at 6 * 32 =
    // 192, so 212 bytes are needed and not the 224 of seven full strides.
    const std::uint64_t needed = (first + count - 1) * layout.array_stride + attributes_end;
    if (needed > bound.size) {
      return fail(fmt::format("draw reads {} bytes of vertex buffer {}, which holds {}", needed,
                              slot, bound.size));
    }
  }
  return true;
}

std::uint64_t index_size(IndexFormat format) noexcept {
  return format == IndexFormat::Uint16 ? 2 : 4;
}

}  // namespace

void RenderPass::draw(std::uint32_t first_vertex, std::uint32_t vertex_count,
                      std::uint32_t first_instance, std::uint32_t instance_count) {
  if (!encoder_) return;
  CmdRenderPass* pass = open_pass(*encoder_);
  if (!pass) return;
  if (!check_draw(*encoder_, first_vertex, vertex_count, true, first_instance, instance_count)) {
    return;
  }
  pass->commands.emplace_back(CmdDraw{first_vertex, vertex_count, first_instance, instance_count});
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset,
                                  std::optional<std::uint64_t> size) {
  if (!encoder_) return;
  CmdRenderPass* pass = open_pass(*encoder_);
  if (!pass) return;
  EncoderState& encoder = *encoder_;
  if (!buffer.state_) return encoder.fail("set_index_buffer with a null buffer");
  if (!buffer.state_->valid) return encoder.spoil();
  if (!contains(buffer.state_->usage, BufferUsage::Index)) {
    return encoder.fail(
        fmt::format("{} lacks Index usage", describe("buffer", buffer.state_->label)));
  }
  const std::uint64_t total = buffer.state_->size;
  // The offset must be a multiple of the index size, 2 for Uint16 and 4 otherwise. As with vertex
  // buffers, the bound on the offset comes before the subtraction that depends on it.
  if (offset % index_size(format) != 0 || offset > total || (size && *size > total - offset)) {
    return encoder.fail(
        fmt::format("index buffer range at {} does not fit the buffer's {} bytes or its index size",
                    offset, total));
  }
  encoder.pass.index_buffer = {buffer.state_.get(), format, size.value_or(total - offset)};
  pass->commands.emplace_back(CmdSetIndexBuffer{buffer.state_, format, offset});
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance,
                              std::uint32_t instance_count) {
  if (!encoder_) return;
  CmdRenderPass* pass = open_pass(*encoder_);
  if (!pass) return;
  EncoderState& encoder = *encoder_;
  const PassTracking::Index& bound = encoder.pass.index_buffer;
  if (!bound.buffer) return encoder.fail("draw_indexed without an index buffer");
  // Rounds down, so a partial index at the end does not count: 60 bytes hold 15 Uint32 indices,
  // and 7 bytes hold three Uint16 ones. With 15 held, a draw of 6 indices from index 10 is
  // refused, since 16 is past the end.
  const std::uint64_t held = bound.size / index_size(bound.format);
  if (std::uint64_t{first_index} + index_count > held) {
    return encoder.fail(fmt::format("draw_indexed reads indices {} to {}, but the index buffer holds {}",
                                    first_index, std::uint64_t{first_index} + index_count, held));
  }
  // index_count stands in for the vertex count, but with per_vertex_known false it is not used as
  // a range. What remains of it is the test for zero, which lets an empty draw skip the
  // per-instance check.
  if (!check_draw(encoder, 0, index_count, false, first_instance, instance_count)) return;
  pass->commands.emplace_back(
      CmdDrawIndexed{index_count, first_index, base_vertex, first_instance, instance_count});
}

// Letting go of the encoder makes a second end(), and the destructor after it, do nothing. The
// tracking is reset so that its plain pointers are not used past the pass. The handle goes last,
// as it may be the final owner of the state being written to.
void RenderPass::end() {
  if (!encoder_) return;
  encoder_->pass_open = false;
  encoder_->pass = PassTracking{};
  encoder_.reset();
}

// Checks the whole copy while recording, because translate_copy passes the values on to Vulkan
// without testing them. The order of the tests matters in places: later ones divide by the texel
// size or subtract from the height.
void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& source,
                                            const TexelCopyBufferInfo& destination, Extent3d size) {
  if (!state_) return;
  EncoderState& encoder = *state_;
  if (encoder.finished) return encoder.fail("a copy was recorded after finish");
  if (encoder.pass_open) return encoder.fail("a copy was recorded while a pass is open");
  if (!source.texture.state_ || !destination.buffer.state_)
    return encoder.fail("a copy names a null object");
  if (!source.texture.state_->valid || !destination.buffer.state_->valid) return encoder.spoil();
  const TextureState& texture = *source.texture.state_;
  const BufferState& buffer = *destination.buffer.state_;
  const TextureDescriptor& td = texture.descriptor;
  const std::uint32_t texel = texel_size(td.format);
  const std::string texture_name = describe("texture", td.label);
  const std::string buffer_name = describe("buffer", buffer.label);
  if (!contains(td.usage, TextureUsage::CopySrc))
    return encoder.fail(fmt::format("{} lacks CopySrc usage", texture_name));
  if (!contains(buffer.usage, BufferUsage::CopyDst))
    return encoder.fail(fmt::format("{} lacks CopyDst usage", buffer_name));
  // Texel size 0 marks a format that cannot be copied. Refusing it here also keeps the remainder
  // taken of the buffer offset further down, and the division in translate_copy, from dividing by
  // zero.
  if (texel == 0)
    return encoder.fail(fmt::format("{} textures cannot be copied", format_name(td.format)));
  if (source.mip_level >= td.mip_level_count) {
    return encoder.fail(fmt::format("a copy of mip level {} of {}, which has {}", source.mip_level,
                                    texture_name, td.mip_level_count));
  }
  if (source.origin.z != 0 || size.depth_or_array_layers != 1) {
    return encoder.fail("only copies of layer 0 are supported");
  }
  // Measured against the chosen mip level and not the full texture, with 64-bit sums so that a
  // large origin cannot wrap around.
  if (std::uint64_t{source.origin.x} + size.width > mip_level_size(td.size.width, source.mip_level) ||
      std::uint64_t{source.origin.y} + size.height >
          mip_level_size(td.size.height, source.mip_level)) {
    return encoder.fail(fmt::format("the copy region leaves {}", texture_name));
  }
  const TexelCopyBufferLayout& layout = destination.layout;
  const std::uint64_t row_bytes = std::uint64_t{size.width} * texel;
  if (layout.bytes_per_row && *layout.bytes_per_row % 256 != 0) {
    return encoder.fail(
        fmt::format("bytes per row {} is not a multiple of 256", *layout.bytes_per_row));
  }
  if (!layout.bytes_per_row && size.height > 1)
    return encoder.fail("a copy of several rows needs bytes per row");
  // The pitch may be left out for a single row, where it defaults to the row's own bytes and need
  // not be a multiple of 256. A pitch that is given must be one, even for a single row.
  const std::uint64_t bytes_per_row =
      layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row_bytes));
  if (bytes_per_row < row_bytes) {
    return encoder.fail(
        fmt::format("bytes per row {} is less than a row of {} bytes", bytes_per_row, row_bytes));
  }
  const std::uint32_t rows_per_image = layout.rows_per_image.value_or(size.height);
  if (rows_per_image < size.height)
    return encoder.fail("rows per image is less than the copy's height");
  if (layout.offset % texel != 0)
    return encoder.fail("the buffer offset is not a multiple of the texel size");
  // Comes after the checks, so an empty copy with wrong arguments is still reported, and before
  // the next line, where `size.height - 1` would wrap for height 0.
  if (size.width == 0 || size.height == 0) return;  // an empty copy does nothing
  // The last row needs no padding behind it. A copy of 100 x 3 texels of 4 bytes with a pitch of
  // 512 needs 512 * 2 + 400 = 1424 bytes past the offset, not 1536.
  const std::uint64_t needed = layout.offset + bytes_per_row * (size.height - 1) + row_bytes;
  if (needed > buffer.size) {
    return encoder.fail(fmt::format("the copy needs {} bytes of {}, which holds {}", needed,
                                    buffer_name, buffer.size));
  }
  encoder.commands.emplace_back(CmdCopyTextureToBuffer{
      source.texture.state_, source.mip_level, source.origin, destination.buffer.state_, layout.offset,
      static_cast<std::uint32_t>(bytes_per_row), rows_per_image, size});
}

// Faults are not returned but carried in the buffer's `valid` flag, which submit looks at. A
// second call gives an invalid buffer without the commands, since those went to the first one; the
// first keeps the flag it was given and is not affected.
CommandBuffer CommandEncoder::finish() {
  CommandBuffer out;
  if (!state_) return out;
  auto buffer = std::make_shared<CommandBufferState>();
  EncoderState& encoder = *state_;
  if (encoder.finished) encoder.fail("finish was called twice");
  if (encoder.pass_open) encoder.fail("finish was called while a pass is open");
  encoder.finished = true;
  buffer->valid = encoder.valid;
  buffer->commands = std::move(encoder.commands);
  // A moved-from vector has no guaranteed contents, and open_pass depends on the list being empty
  // after finish.
  encoder.commands.clear();
  out.state_ = std::move(buffer);
  return out;
}

// [SECTION] Queue writes

std::uint64_t DeviceState::stage(std::span<const std::byte> data) {
  // Rounds up to a multiple of 16: 20 becomes 32, and 32 stays. Vulkan wants the buffer offset of
  // an image copy to be a multiple of the texel size, and 16 satisfies sizes of 1, 2, 4, 8 and 16
  // bytes.
  const std::uint64_t offset = (staged + 15) & ~std::uint64_t{15};
  // staging_room may move the bytes staged so far into a larger buffer and uses `staged` as their
  // count, so `staged` must keep its old value until the call is over.
  if (std::byte* room = staging_room(offset + data.size())) {
    std::memcpy(room + offset, data.data(), data.size());
  } else {
    // Appended rather than resized and overwritten: frames stage megabytes,
    // and zero-filling them first doubled the cost.
    pending_bytes.resize(offset);
    pending_bytes.insert(pending_bytes.end(), data.begin(), data.end());
  }
  staged = offset + data.size();
  return offset;
}

// Packs the rows without the caller's padding: 3 rows of 40 bytes at a pitch of 256 take 120
// staging bytes. The place where they start is handed back through offset_out, aligned as in
// stage().
void DeviceState::stage_rows(const std::byte* data, std::uint64_t bytes_per_row,
                             std::uint32_t row_bytes, std::uint32_t rows,
                             std::uint64_t& offset_out) {
  offset_out = (staged + 15) & ~std::uint64_t{15};
  const std::uint64_t end = offset_out + std::uint64_t{row_bytes} * rows;
  std::byte* room = staging_room(end);
  // In host memory the rows are appended one after another, so the list is first padded up to the
  // aligned offset. Without that they would land earlier than offset_out says.
  if (room == nullptr) pending_bytes.resize(offset_out);
  for (std::uint32_t row = 0; row < rows; ++row) {
    const std::byte* from = data + row * bytes_per_row;
    if (room != nullptr) {
      std::memcpy(room + offset_out + std::uint64_t{row} * row_bytes, from, row_bytes);
    } else {
      pending_bytes.insert(pending_bytes.end(), from, from + row_bytes);
    }
  }
  staged = end;
}

// Returns mapped memory that can hold the current batch's bytes up to `end`, or null when they
// must go to pending_bytes. Once staging_on_host is set it stays set for the rest of the batch, so
// the batch's bytes lie in one place and its offsets share one start.
std::byte* DeviceState::staging_room(std::uint64_t end) {
  if (staging_on_host) return nullptr;
  if (open_staging && open_staging->capacity >= end) return open_staging->host;
  // Finished submissions give their staging buffers back first.
  (void)retire(false);
  // Room for as much as the last batch staged, so that a steady frame fills
  // one buffer without growing it.
  auto grown = take_staging(end, std::max(end, last_staged));
  if (!grown) {
    staging_on_host = true;
    if (open_staging) {
      // The bytes are copied out before their buffer goes back to the free list. Offsets already
      // recorded in `pending` stay right, because they count from the start of the batch in either
      // place.
      pending_bytes.assign(open_staging->host, open_staging->host + staged);
      free_staging.push_back(*std::exchange(open_staging, std::nullopt));
    }
    return nullptr;
  }
  if (open_staging) {
    // Carries over the earlier writes at the same offsets. The old buffer has not been part of a
    // submission, so it can go straight to the free list without waiting for a fence.
    std::memcpy(grown->host, open_staging->host, staged);
    free_staging.push_back(*open_staging);
  }
  open_staging = grown;
  return open_staging->host;
}

// Looks for a free buffer of the wanted size, then settles for one that just holds `needed`, and
// creates a new one last. With 300 KB wanted, 10 KB needed and one free buffer of 64 KB, that
// buffer is taken. A reused buffer leaves the free list, so the caller must give it back or
// release it.
std::optional<StagingBuffer> DeviceState::take_staging(std::uint64_t needed, std::uint64_t wanted) {
  for (const std::uint64_t size : {wanted, needed}) {
    auto reuse = std::find_if(free_staging.begin(), free_staging.end(),
                              [&](const StagingBuffer& s) { return s.capacity >= size; });
    if (reuse != free_staging.end()) {
      const StagingBuffer staging = *reuse;
      free_staging.erase(reuse);
      return staging;
    }
  }
  StagingBuffer staging;
  // Rounds up to a power of two and to 65536 at least, so that a slightly larger batch still fits
  // later: 100000 bytes give 131072, and 5000 give 65536.
  staging.capacity = std::max<std::uint64_t>(std::bit_ceil(wanted), 1 << 16);
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = staging.capacity;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  ++context->buffers_created;
  bool ok = vkCreateBuffer(context->device, &info, nullptr, &staging.buffer) == VK_SUCCESS;
  if (ok) {
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(context->device, staging.buffer, &requirements);
    // Coherent memory lets the staging code write with plain memcpy and submit without a flush. It
    // is mapped once below and stays mapped until release_staging.
    auto memory = context->allocate(
        requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        0);
    ok = memory.has_value();
    if (ok) {
      staging.memory = *memory;
      void* host = nullptr;
      vkBindBufferMemory(context->device, staging.buffer, staging.memory, 0);
      ok = vkMapMemory(context->device, staging.memory, 0, VK_WHOLE_SIZE, 0, &host) == VK_SUCCESS;
      staging.host = static_cast<std::byte*>(host);
    }
  }
  if (!ok) {
    // May hold just some of its parts at this point; release_staging tests each one before it
    // frees it.
    release_staging(staging);
    return std::nullopt;
  }
  return staging;
}

// Copies the data at once, so the caller's span need not outlive the call. The GPU copy is put in
// front of the command buffers of the next submission, and commands recorded before this call but
// submitted after it see the new contents too.
void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset,
                         std::span<const std::byte> data) const {
  if (!device_) return;
  const auto& context = device_->context;
  if (!buffer.state_)
    return context->error(Error::Kind::Validation, "write_buffer with a null buffer");
  BufferState& state = *buffer.state_;
  if (!state.valid) return;
  const std::string what = describe("buffer", state.label);
  auto invalid = [&](std::string message) {
    context->error(Error::Kind::Validation, fmt::format("write_buffer to {}: {}", what, message));
  };
  if (!contains(state.usage, BufferUsage::CopyDst)) return invalid("it lacks CopyDst usage");
  if (offset % 4 != 0 || data.size() % 4 != 0)
    return invalid("offset and size must be multiples of 4");
  if (offset > state.size || data.size() > state.size - offset) {
    return invalid(
        fmt::format("{} bytes at {} do not fit its {} bytes", data.size(), offset, state.size));
  }
  if (state.map_state != BufferState::MapState::Unmapped) return invalid("it is mapped");
  // Tested after the checks, so an empty write with a bad offset or to a mapped buffer is still
  // reported.
  if (data.empty()) return;
  const std::uint64_t staged = device_->stage(data);
  device_->pending.push_back(OpWriteBuffer{buffer.state_, offset, staged, data.size()});
}

// Works as write_buffer does, with the bytes copied now and the GPU copy made at the next
// submission. Rows are repacked on the way, so the caller's pitch need not be a multiple of 256 as
// it must be in copy_texture_to_buffer.
void Queue::write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                          const TexelCopyBufferLayout& layout, Extent3d size) const {
  if (!device_) return;
  const auto& context = device_->context;
  if (!destination.texture.state_)
    return context->error(Error::Kind::Validation, "write_texture with a null texture");
  const auto& texture = destination.texture.state_;
  if (!texture->valid) return;
  const TextureDescriptor& td = texture->descriptor;
  auto invalid = [&](std::string message) {
    context->error(Error::Kind::Validation,
                   fmt::format("write_texture to {}: {}", describe("texture", td.label), message));
  };
  const std::uint32_t texel = texel_size(td.format);
  if (!contains(td.usage, TextureUsage::CopyDst)) return invalid("it lacks CopyDst usage");
  if (texel == 0)
    return invalid(fmt::format("{} textures cannot be written", format_name(td.format)));
  if (destination.mip_level >= td.mip_level_count) {
    return invalid(fmt::format("mip level {} of {}", destination.mip_level, td.mip_level_count));
  }
  if (destination.origin.z != 0 || size.depth_or_array_layers != 1) {
    return invalid("only layer 0 can be written");
  }
  const std::uint32_t level_width = mip_level_size(td.size.width, destination.mip_level);
  const std::uint32_t level_height = mip_level_size(td.size.height, destination.mip_level);
  if (std::uint64_t{destination.origin.x} + size.width > level_width ||
      std::uint64_t{destination.origin.y} + size.height > level_height) {
    return invalid(fmt::format("region ({}, {}) {} x {} leaves the {} x {} {}",
                               destination.origin.x, destination.origin.y, size.width, size.height,
                               level_width, level_height,
                               destination.mip_level == 0
                                   ? std::string("texture")
                                   : fmt::format("mip level {}", destination.mip_level)));
  }
  // Has to come before the size sum below, where `size.height - 1` would wrap for height 0.
  if (size.width == 0 || size.height == 0) return;
  const std::uint64_t row_bytes = std::uint64_t{size.width} * texel;
  if (!layout.bytes_per_row && size.height > 1) return invalid("several rows need bytes per row");
  const std::uint64_t bytes_per_row =
      layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row_bytes));
  if (bytes_per_row < row_bytes) {
    return invalid(
        fmt::format("bytes per row {} is less than a row of {} bytes", bytes_per_row, row_bytes));
  }
  // With offset 16, a pitch of 512, rows of 400 bytes and height 2, this is 16 + 512 + 400 = 928.
  // The last row may end without its padding, so callers need not supply it.
  const std::uint64_t needed = layout.offset + bytes_per_row * (size.height - 1) + row_bytes;
  if (needed > data.size())
    return invalid(fmt::format("{} bytes given where {} are needed", data.size(), needed));
  // The 0 is a placeholder for the staging offset, which stage_rows fills in by reference before
  // the operation is queued.
  OpWriteTexture op{texture, destination.mip_level, destination.origin, size, 0};
  device_->stage_rows(data.data() + layout.offset, bytes_per_row,
                      static_cast<std::uint32_t>(row_bytes), size.height, op.staging_offset);
  device_->pending.push_back(std::move(op));
}

// Takes its place in the same queue as the writes: the levels are made from what level 0 holds
// after the writes queued before it, and a write queued later is not reflected in them.
void Queue::generate_mipmaps(const Texture& texture) const {
  if (!device_) return;
  const auto& context = device_->context;
  if (!texture.state_) return context->error(Error::Kind::Validation, "generate_mipmaps of a null texture");
  if (!texture.state_->valid) return;
  if (texture.state_->descriptor.mip_level_count < 2) return;
  device_->pending.push_back(OpGenerateMipmaps{texture.state_});
}

void Queue::submit(std::vector<CommandBuffer> buffers) const {
  if (!device_) return;
  std::vector<std::shared_ptr<CommandBufferState>> states;
  // Null command buffers are skipped. The device is called even when none is left, so submitting
  // an empty list still sends the queued writes.
  for (auto& buffer : buffers) {
    if (buffer.state_) states.push_back(std::move(buffer.state_));
  }
  device_->submit(std::move(states));
}

// [SECTION] Translation to Vulkan

namespace {

struct Transition {
  TextureState* texture;
  VkImageLayout layout;
};

// A layout change of some levels of a texture, after every earlier access
// and before every later one.
VkImageMemoryBarrier2 layout_change(const TextureState& texture, std::uint32_t first_level,
                                    std::uint32_t levels, VkImageLayout from, VkImageLayout to) {
  VkImageMemoryBarrier2 b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  // Only writes have to be made available to later accesses. Earlier reads need no more than to be
  // finished, which the stage masks see to.
  b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = texture.image;
  b.subresourceRange = {texture.aspects, first_level, levels, 0, 1};
  return b;
}

// One full barrier: every earlier access finishes and is visible before any
// later one, and the listed textures move to their new layouts (every level).
// Coarse, but passes and copies are few per frame.
void barrier(VkCommandBuffer cmd, std::span<const Transition> transitions) {
  VkMemoryBarrier2 memory{};
  memory.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  memory.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  memory.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  memory.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  memory.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  std::vector<VkImageMemoryBarrier2> images;
  for (const Transition& t : transitions) {
    // Each image is moved at most once in a call, and the first layout listed for it counts.
    // Textures sampled through several bind groups do turn up more than once.
    if (std::any_of(images.begin(), images.end(),
                    [&](const auto& b) { return b.image == t.texture->image; })) {
      continue;
    }
    // Needs no image barrier; the memory barrier above already orders this texture's accesses.
    if (t.texture->layout == t.layout) continue;
    images.push_back(
        layout_change(*t.texture, 0, VK_REMAINING_MIP_LEVELS, t.texture->layout, t.layout));
    // Changed while recording and not when the GPU gets there. That works because commands are
    // translated in the order they will run, and the value serves as the old layout of the next
    // move.
    t.texture->layout = t.layout;
  }
  VkDependencyInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  info.memoryBarrierCount = 1;
  info.pMemoryBarriers = &memory;
  info.imageMemoryBarrierCount = static_cast<std::uint32_t>(images.size());
  info.pImageMemoryBarriers = images.data();
  vkCmdPipelineBarrier2(cmd, &info);
}

// Makes levels 1.. of a texture from level 0: each level in turn is blitted
// with a linear filter from the one before, which has just been written and
// moves to the source layout. Every level ends in the transfer destination
// layout, so the texture's one tracked layout holds again.
void translate_generate_mipmaps(VkCommandBuffer cmd, TextureState& texture) {
  const std::uint32_t levels = texture.descriptor.mip_level_count;
  if (levels < 2) return;
  // Brings all levels to one known layout, from which the loop can move single levels.
  const Transition t{&texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
  barrier(cmd, {&t, 1});
  // Moves some levels and leaves texture.layout as it is, because that field describes the whole
  // texture. barrier() would not do here, as it moves every level together.
  auto level_barrier = [&](std::uint32_t level, std::uint32_t count, VkImageLayout from,
                           VkImageLayout to) {
    const VkImageMemoryBarrier2 b = layout_change(texture, level, count, from, to);
    VkDependencyInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    info.imageMemoryBarrierCount = 1;
    info.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cmd, &info);
  };
  const auto extent = [](std::uint32_t size, std::uint32_t level) {
    return static_cast<std::int32_t>(mip_level_size(size, level));
  };
  const std::uint32_t width = texture.descriptor.size.width;
  const std::uint32_t height = texture.descriptor.size.height;
  for (std::uint32_t level = 1; level < levels; ++level) {
    // With three levels: level 0 becomes a source and is blitted to 1, then level 1 becomes a
    // source and is blitted to 2. The barrier also makes the previous blit's result visible before
    // it is read.
    level_barrier(level - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkImageBlit blit{};
    blit.srcSubresource = {texture.aspects, level - 1, 0, 1};
    blit.srcOffsets[1] = {extent(width, level - 1), extent(height, level - 1), 1};
    blit.dstSubresource = {texture.aspects, level, 0, 1};
    blit.dstOffsets[1] = {extent(width, level), extent(height, level), 1};
    vkCmdBlitImage(cmd, texture.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, texture.image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
  }
  // Covers the levels that served as sources, 0 to levels - 2. The last level was written but not
  // read from, so it is still in the destination layout.
  level_barrier(0, levels - 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
}

// Each operation puts a full barrier in front of its copy or clear, so two writes to the same
// place land in queue order and the later one wins.
void translate_op(VkCommandBuffer cmd, VkBuffer staging, const PendingOp& op) {
  if (const auto* clear = std::get_if<OpClearTexture>(&op)) {
    TextureState& texture = *clear->texture;
    const Transition t{&texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
    barrier(cmd, {&t, 1});
    const VkImageSubresourceRange range{texture.aspects, 0, VK_REMAINING_MIP_LEVELS, 0, 1};
    // Vulkan has separate clear commands for colour and for depth-stencil images, and the
    // texture's aspects decide between them. Either way all mip levels are cleared to zero, with
    // depth at 0.0.
    if (texture.aspects & VK_IMAGE_ASPECT_COLOR_BIT) {
      const VkClearColorValue zero{};
      vkCmdClearColorImage(cmd, texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                           &range);
    } else {
      const VkClearDepthStencilValue zero{0.0f, 0};
      vkCmdClearDepthStencilImage(cmd, texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero,
                                  1, &range);
    }
  } else if (const auto* write = std::get_if<OpWriteBuffer>(&op)) {
    // No texture is involved, but the memory barrier that comes with an empty list is still needed
    // to keep this copy behind earlier ones to the same buffer.
    barrier(cmd, {});
    const VkBufferCopy region{write->staging_offset, write->offset, write->size};
    vkCmdCopyBuffer(cmd, staging, write->buffer->buffer, 1, &region);
  } else if (const auto* write_texture = std::get_if<OpWriteTexture>(&op)) {
    TextureState& texture = *write_texture->texture;
    const Transition t{&texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
    barrier(cmd, {&t, 1});
    // bufferRowLength and bufferImageHeight stay 0, which Vulkan reads as tightly packed rows.
    // That is how stage_rows laid them out.
    VkBufferImageCopy region{};
    region.bufferOffset = write_texture->staging_offset;
    region.imageSubresource = {texture.aspects, write_texture->mip_level, 0, 1};
    region.imageOffset = {static_cast<std::int32_t>(write_texture->origin.x),
                          static_cast<std::int32_t>(write_texture->origin.y), 0};
    region.imageExtent = {write_texture->size.width, write_texture->size.height, 1};
    vkCmdCopyBufferToImage(cmd, staging, texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                           &region);
  } else if (const auto* generate = std::get_if<OpGenerateMipmaps>(&op)) {
    translate_generate_mipmaps(cmd, *generate->texture);
  }
}

VkAttachmentStoreOp vk_store(StoreOp op) {
  return op == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
}

// The viewport in Vulkan terms: flipped, so that clip y = +1 is the first row.
VkViewport flipped(float x, float y, float width, float height, float min_depth, float max_depth) {
  // For y 10 and height 100 this gives y 110 and height -100: clip y = +1 falls on row 10 and clip
  // y = -1 on row 110.
  return VkViewport{x, y + height, width, -height, min_depth, max_depth};
}

// What a Vulkan command buffer has bound so far. Bindings and dynamic state
// outlast render pass instances, and every pipeline takes viewport, scissor,
// stencil reference and stencil write mask as dynamic state (the mask set
// again from the pipeline at each set_pipeline), so a call that would set
// what is already set is left out: each pass sets its vertex and index
// buffers and its viewport again, and most set the same pipelines and bind
// groups as the pass before.
class BoundState {
 public:
  // A pipeline of another layout may disturb the sets bound so far, so they
  // count as unbound.
  void bind_pipeline(VkCommandBuffer cmd, VkPipeline pipeline, VkPipelineLayout layout) {
    // Runs before the early return, so that sets_layout_ follows the pipeline's layout on both
    // paths.
    forget_sets_unless(layout);
    if (pipeline == pipeline_) return;
    pipeline_ = pipeline;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  }

  void bind_group(VkCommandBuffer cmd, VkPipelineLayout layout, std::uint32_t index,
                  VkDescriptorSet set, std::span<const std::uint32_t> offsets) {
    forget_sets_unless(layout);
    Set& bound = sets_[index];
    // The offsets are compared by value, because the same set with other dynamic offsets is a
    // different binding and must be sent again.
    if (bound.set == set &&
        std::equal(offsets.begin(), offsets.end(), bound.offsets.begin(), bound.offsets.end())) {
      return;
    }
    bound.set = set;
    // Keeps a view into the pass's offset list and not a copy, so the passes have to stay in place
    // as long as this object is used. submit creates it for one submission and holds the command
    // buffers throughout.
    bound.offsets = offsets;
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, index, 1, &set,
                            static_cast<std::uint32_t>(offsets.size()), offsets.data());
  }

  void bind_vertex_buffer(VkCommandBuffer cmd, std::uint32_t slot, VkBuffer buffer,
                          VkDeviceSize offset) {
    VertexBinding& bound = vertex_[slot];
    if (bound.buffer == buffer && bound.offset == offset) return;
    bound = {buffer, offset};
    vkCmdBindVertexBuffers(cmd, slot, 1, &buffer, &offset);
  }

  void bind_index_buffer(VkCommandBuffer cmd, VkBuffer buffer, VkDeviceSize offset,
                         VkIndexType type) {
    if (index_buffer_ == buffer && index_offset_ == offset && index_type_ == type) return;
    index_buffer_ = buffer;
    index_offset_ = offset;
    index_type_ = type;
    vkCmdBindIndexBuffer(cmd, buffer, offset, type);
  }

  void set_viewport(VkCommandBuffer cmd, const VkViewport& viewport) {
    // viewport_ is empty until the first call, so the first viewport of a command buffer is sent
    // whatever its values are.
    if (viewport_ && viewport_->x == viewport.x && viewport_->y == viewport.y &&
        viewport_->width == viewport.width && viewport_->height == viewport.height &&
        viewport_->minDepth == viewport.minDepth && viewport_->maxDepth == viewport.maxDepth) {
      return;
    }
    viewport_ = viewport;
    vkCmdSetViewport(cmd, 0, 1, &viewport);
  }

  void set_scissor(VkCommandBuffer cmd, const VkRect2D& rect) {
    if (scissor_ && scissor_->offset.x == rect.offset.x && scissor_->offset.y == rect.offset.y &&
        scissor_->extent.width == rect.extent.width &&
        scissor_->extent.height == rect.extent.height) {
      return;
    }
    scissor_ = rect;
    vkCmdSetScissor(cmd, 0, 1, &rect);
  }

  void set_stencil_reference(VkCommandBuffer cmd, std::uint32_t reference) {
    // An empty optional does not equal any number, so even reference 0 is sent the first time.
    if (stencil_reference_ == reference) return;
    stencil_reference_ = reference;
    vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
  }

  void set_stencil_write_mask(VkCommandBuffer cmd, std::uint32_t mask) {
    if (stencil_write_mask_ == mask) return;
    stencil_write_mask_ = mask;
    vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, mask);
  }

 private:
  void forget_sets_unless(VkPipelineLayout layout) {
    if (layout == sets_layout_) return;
    // Null handles match no real set, so every group is bound again under the new layout.
    sets_ = {};
    sets_layout_ = layout;
  }

  struct Set {
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::span<const std::uint32_t> offsets;  // in a pass of the same submission
  };
  struct VertexBinding {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
  };
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  VkPipelineLayout sets_layout_ = VK_NULL_HANDLE;
  // Indexed without a range check in bind_group and bind_vertex_buffer. These sizes must cover
  // each index that set_bind_group and set_vertex_buffer let through.
  std::array<Set, 8> sets_{};
  std::array<VertexBinding, 16> vertex_{};
  VkBuffer index_buffer_ = VK_NULL_HANDLE;
  VkDeviceSize index_offset_ = 0;
  VkIndexType index_type_ = VK_INDEX_TYPE_UINT32;
  std::optional<VkViewport> viewport_;
  std::optional<VkRect2D> scissor_;
  std::optional<std::uint32_t> stencil_reference_;
  std::optional<std::uint32_t> stencil_write_mask_;
};

// Turns one recorded pass into Vulkan commands: one barrier for all its textures, the attachment
// descriptions, then the recorded commands in order. The encoder has already checked the draws, so
// nothing is validated here.
void translate_pass(VkCommandBuffer cmd, const CmdRenderPass& pass, BoundState& bound) {
  std::vector<Transition> transitions;
  for (const auto& color : pass.colors) {
    if (color)
      transitions.push_back({color->view->texture.get(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
  }
  if (pass.depth_stencil) {
    transitions.push_back({pass.depth_stencil->view->texture.get(),
                           VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL});
  }
  // Bind groups are gathered from the whole pass up front, because layout changes cannot be
  // recorded between the begin and end of dynamic rendering.
  for (const auto& command : pass.commands) {
    if (const auto* set = std::get_if<CmdSetBindGroup>(&command)) {
      for (const auto& resource : set->group->resources) {
        if (resource.view) {
          transitions.push_back(
              {resource.view->texture.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        }
      }
    }
  }
  barrier(cmd, transitions);

  std::vector<VkRenderingAttachmentInfo> colors;
  for (const auto& color : pass.colors) {
    // For an empty slot the view stays null. Vulkan then discards what the shader writes there,
    // and the attachments after it keep their indices.
    VkRenderingAttachmentInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    if (color) {
      info.imageView = color->view->view;
      info.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      info.loadOp = color->load.clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
      info.storeOp = vk_store(color->store);
      const Color& c = color->load.clear_value;
      info.clearValue.color = {{static_cast<float>(c.r), static_cast<float>(c.g),
                                static_cast<float>(c.b), static_cast<float>(c.a)}};
    }
    colors.push_back(info);
  }
  // depth and stencil are declared out here because `info` points to them until
  // vkCmdBeginRendering; inside the block below they would be gone by then.
  VkRenderingAttachmentInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  VkRenderingAttachmentInfo stencil{};
  stencil.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  VkRenderingInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  info.renderArea = {{0, 0}, {pass.width, pass.height}};
  info.layerCount = 1;
  info.colorAttachmentCount = static_cast<std::uint32_t>(colors.size());
  info.pColorAttachments = colors.data();
  if (pass.depth_stencil) {
    const auto& ds = *pass.depth_stencil;
    const TextureState& texture = *ds.view->texture;
    const TextureFormat format = texture.descriptor.format;
    // Depth and stencil are described apart although they share one view, so a format with both
    // can have one aspect cleared and the other loaded.
    if (has_depth(format)) {
      depth.imageView = ds.view->view;
      depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
      // With the operations left out, the aspect is loaded and stored by the default of DepthOps.
      // The stencil part below works the same way.
      const DepthOps ops = ds.depth_ops.value_or(DepthOps{});
      depth.loadOp =
          ds.depth_ops && ops.clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
      depth.storeOp = vk_store(ops.store);
      depth.clearValue.depthStencil = {ops.clear_value, 0};
      info.pDepthAttachment = &depth;
    }
    if (has_stencil(format)) {
      stencil.imageView = ds.view->view;
      stencil.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
      const StencilOps ops = ds.stencil_ops.value_or(StencilOps{});
      stencil.loadOp =
          ds.stencil_ops && ops.clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
      stencil.storeOp = vk_store(ops.store);
      stencil.clearValue.depthStencil = {0.0f, ops.clear_value};
      info.pStencilAttachment = &stencil;
    }
  }
  vkCmdBeginRendering(cmd, &info);
  const float w = static_cast<float>(pass.width);
  const float h = static_cast<float>(pass.height);
  // State set in the previous pass is still in force in the command buffer, so each pass starts by
  // asking for the full target and reference 0. BoundState drops whichever of these already hold.
  // The stencil write mask is not reset here, since each set_pipeline sets it.
  bound.set_viewport(cmd, flipped(0.0f, 0.0f, w, h, 0.0f, 1.0f));
  bound.set_scissor(cmd, VkRect2D{{0, 0}, {pass.width, pass.height}});
  bound.set_stencil_reference(cmd, 0);

  // Bind groups are bound at draw time with the pipeline's layout, since
  // WebGPU lets them be set before the pipeline.
  const RenderPipelineState* pipeline = nullptr;
  // groups holds the latest set command for each index, and dirty marks those that have not been
  // bound since they were set or since the layout changed.
  std::array<const CmdSetBindGroup*, 8> groups{};
  std::array<bool, 8> dirty{};
  bool any_dirty = false;  // most draws follow a draw with nothing to bind
  const auto bind_dirty_groups = [&] {
    if (!any_dirty) return;
    for (std::size_t i = 0; i < pipeline->layout->groups.size(); ++i) {
      if (!dirty[i]) continue;
      // Not null here: check_draw accepted the draw only with every group of the pipeline's layout
      // set. Indices marked by dirty.fill but not set lie past that layout and are not reached.
      const CmdSetBindGroup* g = groups[i];
      bound.bind_group(cmd, pipeline->layout->layout, static_cast<std::uint32_t>(i), g->group->set,
                       {pass.dynamic_offsets.data() + g->first_offset, g->offset_count});
      dirty[i] = false;
    }
    // Groups past this layout's stay dirty for a later pipeline's.
    any_dirty = std::find(dirty.begin(), dirty.end(), true) != dirty.end();
  };
  // Indexed draws first: they are most of a pass's commands.
  for (const auto& command : pass.commands) {
    if (const auto* indexed = std::get_if<CmdDrawIndexed>(&command)) {
      bind_dirty_groups();
      vkCmdDrawIndexed(cmd, indexed->index_count, indexed->instance_count, indexed->first_index,
                       indexed->base_vertex, indexed->first_instance);
    } else if (const auto* set = std::get_if<CmdSetPipeline>(&command)) {
      // Sets bound under one layout may be disturbed by another, so all groups are marked to be
      // bound again with the new one. If the Vulkan layout turns out to be the same after all,
      // BoundState drops the repeated calls.
      if (pipeline && pipeline->layout != set->pipeline->layout) {
        dirty.fill(true);
        any_dirty = true;
      }
      pipeline = set->pipeline.get();
      bound.bind_pipeline(cmd, pipeline->pipeline, pipeline->layout->layout);
      bound.set_stencil_write_mask(cmd, pipeline->stencil_write_mask);
    } else if (const auto* group = std::get_if<CmdSetBindGroup>(&command)) {
      groups[group->index] = group;
      dirty[group->index] = true;
      any_dirty = true;
    } else if (const auto* vertex = std::get_if<CmdSetVertexBuffer>(&command)) {
      if (vertex->buffer->buffer != VK_NULL_HANDLE) {
        bound.bind_vertex_buffer(cmd, vertex->slot, vertex->buffer->buffer, vertex->offset);
      }
    } else if (const auto* v = std::get_if<CmdSetViewport>(&command)) {
      bound.set_viewport(cmd, flipped(v->x, v->y, v->width, v->height, v->min_depth, v->max_depth));
    } else if (const auto* s = std::get_if<CmdSetScissor>(&command)) {
      bound.set_scissor(cmd,
                        VkRect2D{{static_cast<std::int32_t>(s->x), static_cast<std::int32_t>(s->y)},
                                 {s->width, s->height}});
    } else if (const auto* r = std::get_if<CmdSetStencilReference>(&command)) {
      bound.set_stencil_reference(cmd, r->reference);
    } else if (const auto* m = std::get_if<CmdSetStencilWriteMask>(&command)) {
      bound.set_stencil_write_mask(cmd, m->mask);
    } else if (const auto* index = std::get_if<CmdSetIndexBuffer>(&command)) {
      if (index->buffer->buffer != VK_NULL_HANDLE) {
        bound.bind_index_buffer(
            cmd, index->buffer->buffer, index->offset,
            index->format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
      }
    } else if (const auto* draw = std::get_if<CmdDraw>(&command)) {
      bind_dirty_groups();
      vkCmdDraw(cmd, draw->vertex_count, draw->instance_count, draw->first_vertex,
                draw->first_instance);
    }
  }
  vkCmdEndRendering(cmd);
}

void translate_copy(VkCommandBuffer cmd, const CmdCopyTextureToBuffer& copy) {
  const Transition t{copy.texture.get(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
  barrier(cmd, {&t, 1});
  const std::uint32_t texel = texel_size(copy.texture->descriptor.format);
  VkBufferImageCopy region{};
  region.bufferOffset = copy.offset;
  // Vulkan counts the row length in texels: a pitch of 512 bytes with 4-byte texels is 128.
  region.bufferRowLength = copy.bytes_per_row / texel;
  region.bufferImageHeight = copy.rows_per_image;
  region.imageSubresource = {copy.texture->aspects, copy.mip_level, 0, 1};
  region.imageOffset = {static_cast<std::int32_t>(copy.origin.x),
                        static_cast<std::int32_t>(copy.origin.y), 0};
  region.imageExtent = {copy.size.width, copy.size.height, 1};
  vkCmdCopyImageToBuffer(cmd, copy.texture->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         copy.buffer->buffer, 1, &region);
}

// Every buffer the commands read or write.
template <typename Visit>
void for_each_buffer(const std::vector<EncoderCommand>& commands, Visit visit) {
  // A buffer set several times is visited several times, so `visit` must bear repetition. Buffers
  // count as used from the moment they are set, even if no draw follows.
  for (const auto& command : commands) {
    if (const auto* copy = std::get_if<CmdCopyTextureToBuffer>(&command)) {
      visit(*copy->buffer);
    } else if (const auto* pass = std::get_if<CmdRenderPass>(&command)) {
      for (const auto& c : pass->commands) {
        if (const auto* v = std::get_if<CmdSetVertexBuffer>(&c)) visit(*v->buffer);
        if (const auto* i = std::get_if<CmdSetIndexBuffer>(&c)) visit(*i->buffer);
        if (const auto* g = std::get_if<CmdSetBindGroup>(&c)) {
          for (const auto& r : g->group->resources) {
            if (r.buffer) visit(*r.buffer);
          }
        }
      }
    }
  }
}

}  // namespace

// [SECTION] Submission, polling and mapping

void DeviceState::submit(std::vector<std::shared_ptr<CommandBufferState>> buffers) {
  (void)retire(false);
  // Check every buffer first: an invalid batch runs none of its command
  // buffers, though the pending writes still land.
  bool batch_valid = true;
  for (const auto& buffer : buffers) {
    if (buffer->submitted) {
      context->error(Error::Kind::Validation, "a command buffer was submitted twice");
      batch_valid = false;
    } else if (!buffer->valid) {
      // Its fault was reported when it was recorded.
      batch_valid = false;
    }
    // Covers buffers whose mapping is still pending as well as mapped ones. From the map_async
    // call on, the GPU must leave the buffer alone until it is unmapped.
    bool mapped = false;
    for_each_buffer(buffer->commands, [&](const BufferState& b) {
      if (b.map_state != BufferState::MapState::Unmapped) mapped = true;
    });
    if (mapped) {
      context->error(Error::Kind::Validation,
                     "a submitted command buffer uses a mapped buffer; the batch is dropped");
      batch_valid = false;
    }
  }
  // Marks the buffers of a refused batch too, so none of them can be submitted again after the
  // cause is mended.
  for (auto& buffer : buffers) buffer->submitted = true;
  // Leaves the queued writes to go out on their own, as a submission without command buffers.
  if (!batch_valid) buffers.clear();
  // Returns before a serial is taken, so a call with nothing to do does not count as a submission.
  if (buffers.empty() && pending.empty()) return;

  InFlight flight;
  // Identifies this submission from here on: buffers remember it in last_use, and retire_until
  // compares against it.
  flight.serial = next_serial++;
  if (!pending_bytes.empty()) {
    // Host staging: the writes get their staging memory now, or are dropped.
    const std::uint64_t needed = pending_bytes.size();
    // Reached when staging_room had to fall back to host memory. This is a second attempt, made
    // after the retire above may have returned staging buffers.
    flight.staging = take_staging(needed, needed);
    if (!flight.staging) {
      context->error(
          Error::Kind::OutOfMemory,
          fmt::format("cannot allocate {} bytes of staging memory; the queue writes are dropped",
                      needed));
      // Removes just the operations that read staging memory; clears and mipmap generation need
      // none and still run. The state is then reset so that the next batch begins at offset 0 and
      // tries mapped staging again.
      pending.erase(std::remove_if(pending.begin(), pending.end(),
                                   [](const PendingOp& op) {
                                     return std::holds_alternative<OpWriteBuffer>(op) ||
                                            std::holds_alternative<OpWriteTexture>(op);
                                   }),
                    pending.end());
      pending_bytes.clear();
      staging_on_host = false;
      staged = 0;
    } else {
      std::memcpy(flight.staging->host, pending_bytes.data(), pending_bytes.size());
    }
  }

  if (!free_commands.empty()) {
    flight.commands = free_commands.back();
    free_commands.pop_back();
    vkResetCommandBuffer(flight.commands, 0);
  } else {
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(context->device, &info, &flight.commands) != VK_SUCCESS) {
      context->error(Error::Kind::OutOfMemory,
                     "cannot allocate a command buffer; the submission is dropped");
      if (flight.staging) free_staging.push_back(*flight.staging);
      return;
    }
  }
  if (!free_fences.empty()) {
    flight.fence = free_fences.back();
    free_fences.pop_back();
  } else {
    VkFenceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (vkCreateFence(context->device, &info, nullptr, &flight.fence) != VK_SUCCESS) {
      context->error(Error::Kind::OutOfMemory, "cannot create a fence; the submission is dropped");
      free_commands.push_back(flight.commands);
      if (flight.staging) free_staging.push_back(*flight.staging);
      return;
    }
  }

  // The staged bytes go with this submission from here on.
  if (open_staging) flight.staging = *std::exchange(open_staging, std::nullopt);

  VkCommandBuffer cmd = flight.commands;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd, &begin);
  // Null when nothing was staged; the operations left in `pending` then do not use it.
  const VkBuffer staging = flight.staging ? flight.staging->buffer : VK_NULL_HANDLE;
  // Queued operations come before every command buffer of the batch, whatever the order in which
  // they were queued and the commands recorded.
  for (const auto& op : pending) translate_op(cmd, staging, op);
  // Lives for one Vulkan command buffer, as a newly begun one has nothing bound. Within it the
  // state carries over from pass to pass and from one submitted buffer to the next.
  BoundState bound;
  for (const auto& buffer : buffers) {
    for (const auto& command : buffer->commands) {
      if (const auto* pass = std::get_if<CmdRenderPass>(&command))
        translate_pass(cmd, *pass, bound);
      else if (const auto* copy = std::get_if<CmdCopyTextureToBuffer>(&command))
        translate_copy(cmd, *copy);
    }
    // Mapping waits until last_use has completed, so each buffer the GPU may touch is stamped
    // here, and the targets of queued writes just below. The visitor gets const references, hence
    // the cast.
    for_each_buffer(buffer->commands, [&](const BufferState& b) {
      const_cast<BufferState&>(b).last_use = flight.serial;
    });
  }
  for (const auto& op : pending) {
    if (const auto* write = std::get_if<OpWriteBuffer>(&op))
      write->buffer->last_use = flight.serial;
  }
  // Make everything visible to the host for mapped reads.
  VkMemoryBarrier2 host{};
  // Waiting for a fence does not by itself make the GPU's writes visible to host reads, so the
  // submission ends with a barrier to the host stage.
  host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  host.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  host.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  host.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  host.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &host;
  vkCmdPipelineBarrier2(cmd, &dependency);
  vkEndCommandBuffer(cmd);

  VkSubmitInfo info{};

  info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  info.commandBufferCount = 1;
  info.pCommandBuffers = &cmd;
  const VkResult result = vkQueueSubmit(queue, 1, &info, flight.fence);
  // The flight takes over the operations and command buffers, which keeps the resources they name
  // alive until the fence has been seen.
  flight.ops = std::move(pending);
  pending.clear();
  pending_bytes.clear();
  staging_on_host = false;
  // Remembers this batch's size for staging_room's next choice and starts the next batch at offset
  // 0.
  last_staged = std::exchange(staged, 0);
  flight.buffers = std::move(buffers);
  if (result != VK_SUCCESS) {
    context->error(result == VK_ERROR_DEVICE_LOST ? Error::Kind::Lost : Error::Kind::OutOfMemory,
                   fmt::format("vkQueueSubmit failed: {}", vk_result_text(result)));
    // Nothing runs: the fence never signals, so wait for the queue instead.
    vkQueueWaitIdle(queue);
    vkDestroyFence(context->device, flight.fence, nullptr);
    free_commands.push_back(flight.commands);
    if (flight.staging) free_staging.push_back(*flight.staging);
    completed = flight.serial;
    return;
  }
  in_flight.push_back(std::move(flight));
}

// Goes through the submissions from the oldest. Those up to `serial` are waited for; later ones
// are merely polled, and the first unfinished one ends the loop. With 4, 5 and 6 in flight and
// serial 5, the call waits for 4 and 5 and takes 6 along if it is already done.
std::expected<void, Error> DeviceState::retire_until(std::uint64_t serial) {
  while (!in_flight.empty()) {
    InFlight& flight = in_flight.front();
    const bool wait = flight.serial <= serial;
    VkResult status = wait ? vkWaitForFences(context->device, 1, &flight.fence, VK_TRUE, UINT64_MAX)
                           : vkGetFenceStatus(context->device, flight.fence);
    if (status == VK_NOT_READY || status == VK_TIMEOUT) break;
    // The failed submission stays at the front with its fence, command buffer and staging, since
    // it is not known to be finished.
    if (status != VK_SUCCESS) {
      return std::unexpected(
          Error{status == VK_ERROR_DEVICE_LOST ? Error::Kind::Lost : Error::Kind::Device,
                fmt::format("waiting for the GPU failed: {}", vk_result_text(status))});
    }
    completed = flight.serial;
    // A fence must be unsignalled when it is handed to vkQueueSubmit again, so it is reset before
    // it joins the free list.
    vkResetFences(context->device, 1, &flight.fence);
    free_fences.push_back(flight.fence);
    free_commands.push_back(flight.commands);
    if (flight.staging) {
      // Keep a few staging buffers for reuse; release the rest.
      if (free_staging.size() < 4)
        free_staging.push_back(*flight.staging);
      else
        release_staging(*flight.staging);
    }
    in_flight.pop_front();  // drops the last references of finished work
  }
  return {};
}

void DeviceState::release_staging(StagingBuffer staging) {
  if (staging.host) vkUnmapMemory(context->device, staging.memory);
  if (staging.buffer) vkDestroyBuffer(context->device, staging.buffer, nullptr);
  if (staging.memory) vkFreeMemory(context->device, staging.memory, nullptr);
}

void DeviceState::run_map_callbacks() {
  // Due requests are moved out before a callback runs. A callback may call map_async, which
  // appends to map_requests and would upset a loop still running over it.
  std::vector<MapRequest> due;
  for (auto it = map_requests.begin(); it != map_requests.end();) {
    // Failed requests are due at once, without waiting for the GPU; the others wait until the last
    // submission that used their buffer has completed.
    if (it->error || it->buffer->last_use <= completed) {
      due.push_back(std::move(*it));
      it = map_requests.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& request : due) {
    BufferState& buffer = *request.buffer;
    if (request.error) {
      request.callback(std::unexpected(*request.error));
      continue;
    }
    // Memory that is not coherent may still show old bytes to the CPU, so the mapped range is
    // invalidated before the callback can read it.
    if (!buffer.coherent) {
      VkMappedMemoryRange range{};
      range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
      range.memory = buffer.memory;
      range.offset = 0;
      range.size = VK_WHOLE_SIZE;
      vkInvalidateMappedMemoryRanges(context->device, 1, &range);
    }
    // Set before the callback, so that mapped_range() already gives the data inside it.
    buffer.map_state = BufferState::MapState::Mapped;
    buffer.map_offset = request.offset;
    buffer.map_size = request.size;
    request.callback({});
  }
}

DeviceState::~DeviceState() {
  if (!context) return;
  // Comes first because nothing below may be destroyed while the GPU uses it. Once the queue is
  // idle, retire moves the fences and staging buffers of finished work to the free lists, which
  // are then emptied.
  vkDeviceWaitIdle(context->device);
  (void)retire(true);
  // Mappings that can no longer complete fail.
  std::vector<MapRequest> requests = std::move(map_requests);
  for (auto& request : requests) {
    // A Buffer can outlive its device, so its state is put back to Unmapped before the callback
    // hears of the failure.
    request.buffer->map_state = BufferState::MapState::Unmapped;
    request.callback(std::unexpected(
        Error{Error::Kind::Map, "the device was dropped before the mapping completed"}));
  }
  pending.clear();
  for (VkFence fence : free_fences) vkDestroyFence(context->device, fence, nullptr);
  for (const StagingBuffer& staging : free_staging) release_staging(staging);
  if (open_staging) release_staging(*open_staging);
  // Destroying the pool frees its command buffers, so free_commands needs no cleanup of its own.
  // Vulkan requires callbacks compatible with those the pool was created with.
  if (pool) vkDestroyCommandPool(context->device, pool, command_memory->callbacks());
}

std::uint64_t Device::submission_count() const noexcept {
  // next_serial is the number the next submission will get, so one less is the latest handed out.
  // Passed to poll_until, it waits for everything submitted so far.
  return state_ ? state_->next_serial - 1 : 0;
}

ResourceCounters Device::resource_counters() const noexcept {
  if (!state_) return {};
  const Context& context = *state_->context;
  // Each counter is loaded on its own, so the values need not belong to one moment if another
  // thread is creating resources.
  return {context.memory_allocations.load(), context.buffers_created.load(),
          context.textures_created.load(), context.buffers_reused.load(),
          context.textures_reused.load()};
}

// Mapping callbacks run inside this call or poll_until, so a program that waits for a mapping must
// keep calling one of them. If retiring fails, the function returns before any callback is run.
std::expected<void, Error> Device::poll(Maintain maintain) const {
  if (!state_) return std::unexpected(Error{Error::Kind::Device, "the device is null"});
  auto result = state_->retire(maintain == Maintain::Wait);
  if (!result) return result;
  state_->run_map_callbacks();
  return {};
}

std::expected<void, Error> Device::poll_until(std::uint64_t submission) const {
  if (!state_) return std::unexpected(Error{Error::Kind::Device, "the device is null"});
  auto result = state_->retire_until(submission);
  if (!result) return result;
  state_->run_map_callbacks();
  return {};
}

// Starts a mapping that a later poll completes. A null buffer or a dropped device is reported
// through the callback at once, as there is no device to queue the request on. Every other fault
// is queued with its error, so the callback then runs from a poll and not from inside this call.
void Buffer::map_async(std::uint64_t offset, std::uint64_t size,
                       std::function<void(std::expected<void, Error>)> callback) const {
  if (!state_) {
    if (callback) callback(std::unexpected(Error{Error::Kind::Map, "the buffer is null"}));
    return;
  }
  // The buffer refers to its device weakly, so holding a buffer does not keep the device alive.
  auto device = state_->device.lock();
  if (!device) {
    if (callback)
      callback(std::unexpected(Error{Error::Kind::Map, "the buffer's device was dropped"}));
    return;
  }
  MapRequest request{state_, offset, size, std::move(callback), std::nullopt};
  const std::string what = describe("buffer", state_->label);
  auto fail = [&](std::string message) {
    Error error{Error::Kind::Map, fmt::format("{}: {}", what, message)};
    // Reported to the device's error path as well as to the callback, unlike an invalid buffer,
    // whose error goes to the callback alone.
    state_->context->error(Error::Kind::Validation, error.message);
    request.error = std::move(error);
  };
  if (!state_->valid) {
    request.error = Error{Error::Kind::Map, fmt::format("{} is invalid", what)};
  } else if (!contains(state_->usage, BufferUsage::MapRead)) {
    fail("it lacks MapRead usage");
  } else if (state_->map_state != BufferState::MapState::Unmapped) {
    fail("it is already mapped or being mapped");
  } else if (offset % 8 != 0 || size % 4 != 0 || offset > state_->size ||
             size > state_->size - offset) {
    fail(fmt::format(
        "range {} + {} does not fit its {} bytes with offset aligned to 8 and size to 4", offset,
        size, state_->size));
  } else {
    // From now on write_buffer refuses this buffer and submit refuses commands that use it, so
    // last_use stops advancing once the writes sent below are stamped, and the request can become
    // due.
    state_->map_state = BufferState::MapState::Pending;
    // Queue writes to the buffer must land before it is read: send them now.
    if (!device->pending.empty()) device->submit({});
  }
  // Calling an empty std::function throws, so a missing callback is replaced by one that does
  // nothing.
  if (!request.callback) request.callback = [](std::expected<void, Error>) {};
  device->map_requests.push_back(std::move(request));
}

std::span<const std::byte> Buffer::mapped_range() const noexcept {
  // Gives an empty span while the mapping is still pending, after unmap, and for a buffer without
  // a host pointer. Otherwise it starts at the offset asked for in map_async, not at the start of
  // the buffer.
  if (!state_ || state_->map_state != BufferState::MapState::Mapped || !state_->host) return {};
  return {state_->host + state_->map_offset, static_cast<std::size_t>(state_->map_size)};
}

void Buffer::unmap() const {
  if (!state_) return;
  if (state_->map_state == BufferState::MapState::Pending) {
    // The pending request fails at the next poll.
    if (auto device = state_->device.lock()) {
      // The request stays in the queue with an error and is delivered by run_map_callbacks.
      // Requests that already failed keep their own message.
      for (auto& request : device->map_requests) {
        if (request.buffer == state_ && !request.error) {
          request.error =
              Error{Error::Kind::Map, "the buffer was unmapped before the mapping completed"};
        }
      }
    }
  }
  // Takes effect at once, so map_async may be called again before the cancelled request's callback
  // has run; the new request is a separate entry without an error.
  state_->map_state = BufferState::MapState::Unmapped;
}

}  // namespace gpu
