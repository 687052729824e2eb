/*
 * Maps the drawing steps of a frame to GPU passes, bind groups and pipelines, and skips state that
 * the open pass already has. For a step, update_renderpass derives a packed PipelineKey, a uniform
 * slot and a texture group, compares them with the builder's current_ fields and sets what
 * differs; draw then holds the index range so that an adjoining one can join it. Uniform blocks
 * gather in UniformStorage on the CPU and reach the GPU in upload_uniforms, which has to run once
 * the steps are mapped and before their commands are submitted. Changing target or clearing opens
 * a new pass, which forgets the tracked state.
 */
#include "vellumine/renderer/gpu/pipeline.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <span>
#include <utility>

namespace vellumine::renderer::gpu::pipeline {

using ::gpu::CompareFunction;
using ::gpu::StencilFaceState;
using ::gpu::StencilOperation;

// [SECTION] Keys

bool TextureBinding::matches(const TextureBinding& other) const noexcept {
  if (image != other.image) return false;
  if (glyph.kind != other.glyph.kind) return false;
  // The glyph image counts only when a glyph texture is in use, so two bindings of kind None match
  // whatever image ids they hold and share one bind group.
  return glyph.kind == GlyphTextureKind::None || glyph.image == other.glyph.image;
}

namespace stencil {

namespace {

// The one mask serves three times: as read mask, as the pipeline's write mask and as the step's
// own write mask. The reference is 0 unless the caller changes it.
StencilSetup same_faces(StencilFaceState face, std::uint32_t mask) noexcept {
  return {StencilState{face, face, mask, mask}, 0, mask};
}

}  // namespace

StencilSetup winding_count() noexcept {
  // Front faces add 1 and back faces subtract 1. Both wrap because a back face may be drawn first:
  // in 8 bits 0 goes to 255 and back to 0, whereas clamping would give 0, 0, then 1 and leave a
  // false winding.
  return {StencilState{{CompareFunction::Always, StencilOperation::Keep, StencilOperation::Keep,
                        StencilOperation::IncrementWrap},
                       {CompareFunction::Always, StencilOperation::Keep, StencilOperation::Keep,
                        StencilOperation::DecrementWrap},
                       0xFFFFFFFF,
                       0xFFFFFFFF},
          0, 0xFFFFFFFF};
}

// Passes where the winding bits under the mask are 0, that is outside the fill, and leaves the
// stencil alone for the cover that follows. With mask 1 a winding of 2 passes (2 & 1 is 0); with
// all bits set it fails.
StencilSetup fill_fringe(std::uint32_t mask) noexcept {
  return same_faces({CompareFunction::Equal, StencilOperation::Keep, StencilOperation::Keep,
                     StencilOperation::Keep},
                    mask);
}

// Tests the rule's bits but zeroes all of them: an even-odd winding of 2
// fails the test and must not stay behind for the next fill.
StencilSetup fill_cover(std::uint32_t mask) noexcept {
  // Zero stands in the fail and depth-fail operations too, so a covered pixel is cleared whether
  // or not it gets painted.
  const StencilFaceState face{CompareFunction::NotEqual, StencilOperation::Zero,
                              StencilOperation::Zero, StencilOperation::Zero};
  return {StencilState{face, face, mask, 0xFFFFFFFF}, 0, 0xFFFFFFFF};
}

// Pixels not yet marked with the epoch: painted once, then marked.
StencilSetup stroke_solid(std::uint32_t epoch) noexcept {
  // Replace writes the reference, so a pixel painted at epoch 4 holds 4 and a second overlap of
  // the same stroke fails the test. A stroke with epoch 5 passes there again, which saves clearing
  // the stencil between strokes.
  StencilSetup setup = same_faces({CompareFunction::NotEqual, StencilOperation::Keep,
                                   StencilOperation::Keep, StencilOperation::Replace},
                                  0xFFFFFFFF);
  setup.reference = epoch;
  return setup;
}

// Where the solid pass left no mark, as it tests; its mark is masked off, so
// the stencil is kept.
StencilSetup stroke_fringe(std::uint32_t epoch) noexcept {
  StencilSetup setup = stroke_solid(epoch);
  // Only the step's write mask changes, not the one inside the state. The pipeline key is
  // therefore the same as for stroke_solid, and going from solid to fringe costs a mask change
  // instead of a pipeline switch.
  setup.write_mask = 0;
  return setup;
}

// Where the epoch's mark is, the mark zeroed where `zeroes`, else kept (the
// fringe's operations under its write mask, 0).
StencilSetup epoch_cover(std::uint32_t epoch, bool zeroes) noexcept {
  StencilSetup setup = stroke_fringe(epoch);
  for (auto* face : {&setup.state.front, &setup.state.back}) face->compare = CompareFunction::Equal;
  if (zeroes) {
    // Just the pass operation becomes Zero: a pixel holding another value fails the Equal test and
    // keeps it.
    setup.state.front.pass_op = setup.state.back.pass_op = StencilOperation::Zero;
    setup.write_mask = 0xFFFFFFFF;
  }
  return setup;
}

// Clears the stencil under whatever geometry is drawn with it, with no regard to the old value or
// the depth test.
StencilSetup zero() noexcept {
  return same_faces({CompareFunction::Always, StencilOperation::Zero, StencilOperation::Zero,
                     StencilOperation::Zero},
                    0xFFFFFFFF);
}

}  // namespace stencil

namespace {

using ::gpu::BlendOperation;
using ::gpu::PrimitiveTopology;
using ::gpu::TextureFormat;

// The key's bit widths hold every enumerator.
static_assert(static_cast<int>(DepthMode::Write) < 4);
// Each check looks at one enumerator, so it covers its enumeration only while that one has the
// greatest value. The limits follow the shifts in PipelineKey::of, 4 bits here for values 0 to 15,
// and have to change along with them.
static_assert(static_cast<int>(TextureFormat::Depth32Float) < 16);
static_assert(static_cast<int>(::gpu::ColorWrites::All) < 16);
static_assert(static_cast<int>(PrimitiveTopology::TriangleStrip) < 8);
static_assert(static_cast<int>(::gpu::Face::Back) < 2);
static_assert(static_cast<int>(::gpu::BlendFactor::SrcAlphaSaturated) < 16);
static_assert(static_cast<int>(BlendOperation::Max) < 8);
static_assert(static_cast<int>(CompareFunction::Always) < 8);
static_assert(static_cast<int>(StencilOperation::DecrementWrap) < 8);

// Widening comes before the shift: a bool or a small enum would otherwise shift as an int, and the
// key shifts by as much as 51.
constexpr std::uint64_t bits(auto value) noexcept { return static_cast<std::uint64_t>(value); }

// 12 bits: compare, then the fail, depth-fail and pass operations.
constexpr std::uint64_t face_bits(const StencilFaceState& face) noexcept {
  return bits(face.compare) | bits(face.fail_op) << 3 | bits(face.depth_fail_op) << 6 |
         bits(face.pass_op) << 9;
}

}  // namespace

// Word 0: shader type 0-7, glyph 8, render to texture 9, depth buffer 10,
// depth mode 11-12, colour format 13-16, colour writes 17-20, topology
// 21-23, cull 24 (set) and 25, blend 26 (set) and 27-48, stencil 49 (set),
// glyph texels from the pixel 50, a gradient at the pixel 51.
// Word 1: the stencil faces, front 0-11 and back 12-23. Word 2: the
// stencil read mask, then its write mask.
PipelineKey PipelineKey::of(const PipelineState& state) noexcept {
  PipelineKey key;
  // The fields are joined without masking, so a value too wide for its field would spill into the
  // next one and let two different states share a key. Whatever create_pipeline reads from the
  // state has to be in the key as well, or the cache would hand back a pipeline built for another
  // state.
  std::uint64_t w = bits(state.shader_type) | bits(state.uses_glyph_texture) << 8 |
                    bits(state.render_to_texture) << 9 | bits(state.has_depth_buffer) << 10 |
                    bits(state.depth_mode) << 11 | bits(state.color_format) << 13 |
                    bits(state.color_writes) << 17 | bits(state.topology) << 21 |
                    bits(state.glyph_texels_from_pixel) << 50 |
                    bits(state.gradient_at_pixel) << 51;
  // The extra set bit marks presence: one of the two faces has the value 0, which would otherwise
  // look the same as no culling.
  if (state.cull_mode) w |= std::uint64_t{1} << 24 | bits(*state.cull_mode) << 25;
  if (const auto& blend = state.blend) {
    // Each half takes 4 + 4 + 3 = 11 bits, so colour starts at 27, alpha at 38, and the stencil's
    // presence bit follows at 49.
    w |= std::uint64_t{1} << 26 | bits(blend->color.src_factor) << 27 |
         bits(blend->color.dst_factor) << 31 | bits(blend->color.operation) << 35 |
         bits(blend->alpha.src_factor) << 38 | bits(blend->alpha.dst_factor) << 42 |
         bits(blend->alpha.operation) << 46;
  }
  // The reference and the step's own write mask are left out, since they are set on the pass and
  // not built into the pipeline. Strokes of different epochs thus share one key.
  if (const auto& stencil = state.stencil) {
    w |= std::uint64_t{1} << 49;
    key.words[1] = face_bits(stencil->front) | face_bits(stencil->back) << 12;
    key.words[2] = bits(stencil->read_mask) | bits(stencil->write_mask) << 32;
  }
  key.words[0] = w;
  return key;
}

// A linear scan, null when the key is absent. The pointer leads into entries_, so use it at once
// and do not keep it across an insert or a sweep.
CachedPipeline* PipelineCache::find(const PipelineKey& key) noexcept {
  for (auto& [entry_key, cached] : entries_) {
    if (entry_key == key) return &cached;
  }
  return nullptr;
}

// Does not look for an existing entry: call find first, since a second entry with the same key
// would never be reached by it.
CachedPipeline& PipelineCache::insert(const PipelineKey& key, ::gpu::RenderPipeline pipeline) {
  entries_.push_back({key, CachedPipeline{std::move(pipeline), 0}});
  return entries_.back().second;
}

// Ages every entry by one and drops those idle too long; update_renderpass sets the count back to
// 0 when it sets the pipeline. References got from find or insert must not be held across this
// call.
std::size_t PipelineCache::sweep() {
  for (auto& entry : entries_) ++entry.second.idle_frames;
  // The count has to exceed 256, so an unused pipeline survives 256 sweeps in a row and goes on
  // the 257th.
  const auto removed = std::erase_if(entries_, [](const auto& entry) {
    return entry.second.idle_frames > 256;
  });
  return removed;
}

namespace {

::gpu::BlendFactor map_factor(BlendFactor factor) noexcept {
  using G = ::gpu::BlendFactor;
  switch (factor) {
    case BlendFactor::Zero: return G::Zero;
    case BlendFactor::One: return G::One;
    case BlendFactor::SrcColor: return G::Src;
    case BlendFactor::OneMinusSrcColor: return G::OneMinusSrc;
    case BlendFactor::DstColor: return G::Dst;
    case BlendFactor::OneMinusDstColor: return G::OneMinusDst;
    case BlendFactor::SrcAlpha: return G::SrcAlpha;
    case BlendFactor::OneMinusSrcAlpha: return G::OneMinusSrcAlpha;
    case BlendFactor::DstAlpha: return G::DstAlpha;
    case BlendFactor::OneMinusDstAlpha: return G::OneMinusDstAlpha;
    case BlendFactor::SrcAlphaSaturate: return G::SrcAlphaSaturated;
  }
  // A value that is none of the cases above ends up here and blends as One.
  return G::One;
}

}  // namespace

::gpu::BlendState blend_state(const CompositeOperationState& op) noexcept {
  // Colour and alpha take separate factors, but both always add their two terms.
  return {
      {map_factor(op.src_rgb), map_factor(op.dst_rgb), ::gpu::BlendOperation::Add},
      {map_factor(op.src_alpha), map_factor(op.dst_alpha), ::gpu::BlendOperation::Add},
  };
}

// [SECTION] Uniform storage

UniformStorage::UniformStorage(std::uint32_t alignment) : stride_(stride_for(alignment)) {}

// Rounds the block size up to a multiple of the alignment, so that every slot can start a bound
// window. If the block were 192 bytes, an alignment of 256 would give 256 and one of 64 would give
// 192. An alignment of 0 counts as 1, which avoids dividing by zero.
std::uint32_t UniformStorage::stride_for(std::uint32_t alignment) noexcept {
  const std::uint32_t a = std::max<std::uint32_t>(alignment, 1);
  return a * ((kBlockSize + a - 1) / a);
}

std::uint32_t UniformStorage::window_slots(std::uint32_t stride,
                                           std::uint64_t max_binding_size) noexcept {
  // Halves until a window fits the binding limit: with a stride of 256 and a limit of 65536, a
  // start of 1024 would go to 512 and stop at 256. The result never drops below 1, even if a
  // single slot is over the limit. The product is taken in 64 bits so that it cannot overflow.
  std::uint32_t slots = kSlotsPerBuffer;
  while (slots > 1 && std::uint64_t{slots} * stride > max_binding_size) slots /= 2;
  return slots;
}

namespace {

// FNV-1a over 8-byte words in four independent lanes (a frame hashes a
// block per draw, and one serial chain of multiplies was most of the cost),
// the lanes then folded together and mixed. A block is a whole number of
// four-word rows, so the rows need no bounds checks.
std::uint64_t block_hash(std::span<const std::uint8_t, UniformStorage::kBlockSize> bytes) noexcept {
  static_assert(UniformStorage::kBlockSize % 32 == 0);
  std::uint64_t l0 = 0xcbf29ce484222325ull;
  std::uint64_t l1 = 0x84222325cbf29ce4ull;
  std::uint64_t l2 = 0x9e3779b97f4a7c15ull;
  std::uint64_t l3 = 0xc2b2ae3d27d4eb4full;
  // Copying the bytes avoids any demand on the alignment of the data. The words are in the
  // machine's byte order, so hashes are meaningful only within the running process.
  const auto word = [&bytes](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + at, 8);
    return w;
  };
  for (std::size_t i = 0; i < bytes.size(); i += 32) {
    l0 = (l0 ^ word(i)) * 0x100000001b3ull;
    l1 = (l1 ^ word(i + 8)) * 0x100000001b3ull;
    l2 = (l2 ^ word(i + 16)) * 0x100000001b3ull;
    l3 = (l3 ^ word(i + 24)) * 0x100000001b3ull;
  }
  std::uint64_t h = l0;
  // The lanes are folded one after another with a multiply between them, so the same lane values
  // in a different order give a different hash.
  for (const std::uint64_t lane : {l1, l2, l3}) h = (h ^ (h >> 29) ^ lane) * 0xbf58476d1ce4e5b9ull;
  // slot_from keeps only the low bits, while a multiply carries differences only upwards; folding
  // the high half down lets them affect the table index.
  return h ^ (h >> 32);
}

}  // namespace

// Any earlier copy of the block will do, in whatever window it lies.
std::uint32_t UniformStorage::slot(const UniformArray& block) { return slot_from(block, 0); }

// Returns a slot at or after `first` that holds these bytes, appending a copy if there is none.
// The table cells hold the slot number plus one, so that 0 can mean empty.
std::uint32_t UniformStorage::slot_from(const UniformArray& block, std::uint32_t first) {
  // Keeps the table at most half full: 4096 cells take 2048 entries, and the next call grows it.
  // An empty table grows here too, so the mask below is valid and the probing always meets an
  // empty cell.
  if ((mapped_ + 1) * 2 > map_.size()) grow();
  const auto bytes = block.bits();
  // Masking replaces a modulo only for powers of two, which grow keeps to with 4096 cells and
  // doublings of it.
  const std::size_t mask = map_.size() - 1;
  std::size_t at = block_hash(bytes) & mask;
  for (; map_[at] != 0; at = (at + 1) & mask) {
    const std::uint32_t found = map_[at] - 1;
    // The bytes themselves are compared, so two blocks whose hashes collide still get their own
    // slots; the probe just moves on.
    if (std::memcmp(staging_.data() + std::size_t{found} * stride_, bytes.data(), bytes.size()) ==
        0) {
      // A copy before `first` is of no use to the caller. Leaving the loop at its cell makes the
      // new copy take over that cell, while the old slot's bytes stay in place for the draws that
      // already refer to it.
      if (found >= first) return found;
      break;
    }
  }
  // A cell taken over from an older copy was counted before, so only a newly filled one adds to
  // the load.
  if (map_[at] == 0) ++mapped_;
  const auto s = static_cast<std::uint32_t>(staging_.size() / stride_);
  staging_.insert(staging_.end(), bytes.begin(), bytes.end());
  // Zero padding up to the stride puts the next slot on an aligned offset and keeps the staging
  // size a whole number of slots, which the division above relies on.
  staging_.resize(std::size_t{s + 1} * stride_, 0);
  map_[at] = s + 1;
  return s;
}

// Doubles the table and places the entries anew. Slot numbers do not change, so slots handed out
// earlier stay valid, and mapped_ stays right because no entry is added or lost.
void UniformStorage::grow() {
  std::vector<std::uint32_t> old = std::move(map_);
  // Room for a frame's usual few thousand blocks from the start.
  map_.assign(std::max<std::size_t>(old.size() * 2, 4096), 0);
  const std::size_t mask = map_.size() - 1;
  // The table stores no hashes, so each one is computed again from the staged bytes. No comparison
  // is needed, as slot_from keeps at most one cell per distinct block.
  for (const std::uint32_t entry : old) {
    if (entry == 0) continue;
    const std::span<const std::uint8_t, kBlockSize> bytes(
        staging_.data() + std::size_t{entry - 1} * stride_, kBlockSize);
    std::size_t at = block_hash(bytes) & mask;
    while (map_[at] != 0) at = (at + 1) & mask;
    map_[at] = entry;
  }
}

// Slot numbers start again from 0, so any kept by a caller become meaningless. The table keeps its
// size, which spares the next frame from growing it again.
void UniformStorage::clear() noexcept {
  staging_.clear();
  std::fill(map_.begin(), map_.end(), 0);
  mapped_ = 0;
}

// [SECTION] Render passes

const Image* image_of(const ImageStore& images, const ImageTable& table, ImageId id) noexcept {
  // Two lookups, from the id to the stored entry and from its handle to the GPU image. Either may
  // fail and gives null, so callers need to handle an image that has gone. The pointer leads into
  // `table`.
  const image::ImageEntry* entry = images.get(id);
  if (entry == nullptr) return nullptr;
  const auto found = table.find(entry->image.handle);
  return found == table.end() ? nullptr : &found->second;
}

std::pair<::gpu::TextureView, ::gpu::Sampler> create_texture_view_and_sampler(
    const ::gpu::Device& device, const ImageStore& images, const ImageTable& table,
    const std::optional<ImageOrTexture>& binding, const ::gpu::Texture& empty_texture) {
  // Without a binding, or with an image id that is not found, the empty texture stands in with
  // linear filtering and clamped edges, so the bind group still has something for each of its
  // entries.
  const ::gpu::Texture* texture = &empty_texture;
  ImageFlags flags = ImageFlags::None;
  if (binding) {
    if (const auto* bare = std::get_if<::gpu::Texture>(&binding->value)) {
      // A bare texture has no image flags: only its nearest setting is taken over, and it never
      // repeats.
      texture = bare;
      if (binding->nearest) flags = ImageFlags::Nearest;
    } else if (const Image* image = image_of(images, table, std::get<ImageId>(binding->value))) {
      texture = &image->texture;
      flags = image->info.flags;
    }
  }
  const auto address = [](bool repeat) {
    return repeat ? ::gpu::AddressMode::Repeat : ::gpu::AddressMode::ClampToEdge;
  };
  const auto filter = has_flag(flags, ImageFlags::Nearest) ? ::gpu::FilterMode::Nearest
                                                           : ::gpu::FilterMode::Linear;
  // As OpenGL's minifying filters: nearest-mipmap-nearest for nearest
  // images, trilinear otherwise; a texture of one level ignores it.
  const auto mipmap_filter = texture->mip_level_count() > 1 ? filter : ::gpu::FilterMode::Nearest;
  ::gpu::SamplerDescriptor sampler{
      .label = {},
      .address_mode_u = address(has_flag(flags, ImageFlags::RepeatX)),
      .address_mode_v = address(has_flag(flags, ImageFlags::RepeatY)),
      .address_mode_w = ::gpu::AddressMode::ClampToEdge,
      .mag_filter = filter,
      .min_filter = filter,
      .mipmap_filter = mipmap_filter,
      .lod_min_clamp = 0,
      .lod_max_clamp = 32,
      .anisotropy_clamp = 1,
  };
  return {texture->create_view(), device.create_sampler(sampler)};
}

// Starts with the screen as target but opens no pass. One has to be opened before a draw is
// flushed, since flush_draw uses render_pass_ without checking it. The target fields are
// initialised from setup_, not from the moved parameter, so setup_ must be declared before them.
RenderPassBuilder::RenderPassBuilder(Setup setup, ::gpu::CommandEncoder& encoder,
                                     ImageStencils& image_stencils, Counters& counters)
    : setup_(std::move(setup)),
      encoder_(encoder),
      image_stencils_(image_stencils),
      counters_(counters),
      target_view_(setup_.screen_view),
      target_stencil_(setup_.screen_stencil),
      target_size_(setup_.screen_size),
      target_format_(setup_.screen_format) {
  // Made here because set_target_size creates a group only when the size changes, and the first
  // target may well have the screen's size.
  viewport_bind_group_ = create_viewport_bind_group(target_size_[0], target_size_[1]);
}

RenderPassBuilder::~RenderPassBuilder() { end(); }

// The held draw belongs to the open pass, so it is recorded before the pass ends. A second call
// finds nothing held and no pass, and does nothing.
void RenderPassBuilder::end() {
  flush_draw();
  if (render_pass_) {
    render_pass_->end();
    render_pass_.reset();
  }
}

::gpu::BindGroup RenderPassBuilder::create_viewport_bind_group(float width, float height) {
  ::gpu::Buffer buffer = setup_.device.create_buffer({
      .label = "Vertex Uniform Buffer for Viewport",
      .size = 16,
      .usage = ::gpu::BufferUsage::Uniform | ::gpu::BufferUsage::CopyDst,
      .mapped_at_creation = false,
  });
  // Two floats of size and two of padding fill the 16 bytes. Each group has a buffer of its own,
  // so passes already recorded with another size keep their values.
  const std::array<float, 4> view{width, height, 0, 0};
  setup_.queue.write_buffer(buffer, 0, std::as_bytes(std::span(view)));
  ++counters_.viewport_buffers_created;
  return setup_.device.create_bind_group({
      .label = {},
      .layout = setup_.viewport_layout,
      .entries = {{.binding = 0, .buffer = ::gpu::BufferBinding{buffer, 0, std::nullopt}}},
  });
}

void RenderPassBuilder::set_target_size(std::array<float, 2> size) {
  if (target_size_[0] != size[0] || target_size_[1] != size[1]) {
    target_size_ = size;
    viewport_bind_group_ = create_viewport_bind_group(size[0], size[1]);
  }
}

// Ends the open pass, with its held draw, before beginning the next on the same encoder. The
// target's view, stencil, size and format must be set beforehand, as they are read here.
void RenderPassBuilder::recreate_render_pass(::gpu::LoadOp load) {
  end();
  ::gpu::RenderPassDescriptor descriptor;
  descriptor.color_attachments.push_back(
      ::gpu::RenderPassColorAttachment{target_view_, load, ::gpu::StoreOp::Store});
  if (!target_stencil_.is_null()) {
    ::gpu::RenderPassDepthStencilAttachment attachment;
    attachment.view = target_stencil_.create_view();
    // Cleared at every pass start, where no stroke epoch is in use yet.
    attachment.stencil_ops = ::gpu::StencilOps{true, 0, ::gpu::StoreOp::Store};
    if (setup_.has_depth_buffer) {
      // Depth is cleared to the far value 1 only when the colour is cleared; otherwise the new
      // pass goes on with the depth of the one before.
      attachment.depth_ops = ::gpu::DepthOps{load.clear, 1.0f, ::gpu::StoreOp::Store};
    }
    descriptor.depth_stencil_attachment = std::move(attachment);
  }
  render_pass_.emplace(encoder_.begin_render_pass(descriptor));
  pass_drawn_ = false;
  ++counters_.passes;
  if (setup_.vertex_buffer.size() > 0) render_pass_->set_vertex_buffer(0, setup_.vertex_buffer);
  if (!setup_.index_buffer.is_null()) {
    render_pass_->set_index_buffer(setup_.index_buffer, ::gpu::IndexFormat::Uint32);
  }
  render_pass_->set_viewport(0, 0, target_size_[0], target_size_[1], 0, 1);
  // A new pass inherits no state from the last. Empty values compare unequal to any wanted one, so
  // the next step sets everything again; a value left over would make update_renderpass skip a
  // call that the pass needs.
  current_bind_group.reset();
  current_texture_group.reset();
  current_stencil_reference.reset();
  current_stencil_write_mask.reset();
  current_pipeline_state.reset();
  stroke_marks_.zeroed();
  // Group 0 is bound only here, which is why set_target_size has to come before the pass is
  // opened.
  render_pass_->set_bind_group(0, viewport_bind_group_);
}

// Starts the pass over with a clear, as long as nothing has been drawn in it. It declines when
// there is a depth buffer, because the restart would clear the depth as well. On false the caller
// has to clear in some other way.
bool RenderPassBuilder::clear_untouched_pass(const ::gpu::Color& color) {
  if (!render_pass_ || pass_drawn_ || setup_.has_depth_buffer) return false;
  recreate_render_pass(::gpu::LoadOp::clear_to(color));
  return true;
}

void RenderPassBuilder::set_render_target_screen() {
  target_view_ = setup_.screen_view;
  target_stencil_ = setup_.screen_stencil;
  set_target_size(setup_.screen_size);
  target_format_ = setup_.screen_format;
  // Selects the vertex_texture module and clockwise front faces in create_pipeline, as for image
  // targets; set_render_target_output turns it off.
  render_to_texture_ = true;
  recreate_render_pass(::gpu::LoadOp::load());
}

void RenderPassBuilder::set_render_target_output() {
  target_view_ = setup_.output_view;
  // With no stencil attached, state_for leaves the stencil out of the pipeline, so steps that
  // depend on a stencil test have no effect of that kind on this target.
  target_stencil_ = {};
  set_target_size(setup_.screen_size);
  target_format_ = setup_.screen_format;
  render_to_texture_ = false;
  recreate_render_pass(::gpu::LoadOp::clear_to({0, 0, 0, 0}));
}

bool RenderPassBuilder::set_render_target_image(const ImageStore& images, const ImageTable& table,
                                                ImageId id, ::gpu::LoadOp load) {
  const Image* image = image_of(images, table, id);
  // Returns before anything changes, so the former target and its pass stay in use.
  if (image == nullptr) return false;
  // Keyed by the texture's shared state and not by the image id, so an image that gets a new
  // texture also gets a stencil of matching size, and later passes to the same texture find theirs
  // again.
  const void* key = image->texture.state_.get();
  auto found = image_stencils_.find(key);
  if (found == image_stencils_.end()) {
    ::gpu::Texture stencil = setup_.device.create_texture({
        .label = "Stencil buffer",
        .size = {image->texture.width(), image->texture.height(), 1},
        .mip_level_count = 1,
        .sample_count = 1,
        .format = setup_.has_depth_buffer ? ::gpu::TextureFormat::Depth24PlusStencil8
                                          : ::gpu::TextureFormat::Stencil8,
        .usage = ::gpu::TextureUsage::RenderAttachment,
        .view_formats = {},
    });
    ++counters_.stencil_textures_created;
    found = image_stencils_.emplace(key, ImageStencil{image->texture, std::move(stencil)}).first;
  }
  set_render_target_texture(image->texture, found->second.stencil, load);
  return true;
}

void RenderPassBuilder::set_render_target_texture(const ::gpu::Texture& texture,
                                                  ::gpu::Texture stencil, ::gpu::LoadOp load) {
  // Drawing goes to the first level; the levels below keep what they were
  // made from, as OpenGL's framebuffer attachment of level 0 does.
  target_view_ = texture.create_view({.base_mip_level = 0, .mip_level_count = 1});
  set_target_size({static_cast<float>(texture.width()), static_cast<float>(texture.height())});
  target_stencil_ = std::move(stencil);
  target_format_ = texture.format();
  render_to_texture_ = true;
  recreate_render_pass(load);
}

// Holds the range instead of drawing it. A held draw runs with the state the pass has when it is
// flushed, so it has to be flushed before any of that state changes.
void RenderPassBuilder::draw(const IndexRange& range) {
  if (range.count == 0) return;
  ++counters_.draws;
  pass_drawn_ = true;
  // Joins ranges that touch and use the same uniform slot: first 0, count 6 followed by first 6,
  // count 3 becomes one draw of 9 indices. A gap, an overlap or another slot starts a new draw.
  if (held_draw_ && held_instance_ == instance_ &&
      held_draw_->first + held_draw_->count == range.first) {
    held_draw_->count += range.count;
    return;
  }
  flush_draw();
  held_draw_ = range;
  held_instance_ = instance_;
}

void RenderPassBuilder::flush_draw() {
  if (!held_draw_) return;
  // The last argument carries the slot's position within the bound uniform window, as given to
  // set_instance.
  render_pass_->draw_indexed(held_draw_->count, held_draw_->first, 0, held_instance_);
  ++counters_.draw_calls;
  held_draw_.reset();
}

// [SECTION] Pipelines and bind groups

CommandToPipelineAndBindGroupMapper::CommandToPipelineAndBindGroupMapper(Setup setup,
                                                                         PipelineCache& cache,
                                                                         UniformStorage& uniforms,
                                                                         Counters& counters)
    : setup_(std::move(setup)),
      cache_(cache),
      counters_(counters),
      uniforms_(uniforms),
      window_slots_(UniformStorage::window_slots(
          uniforms_.stride(), setup_.device.limits().max_uniform_buffer_binding_size)) {
  // Slot numbers index this mapper's own buffers from 0, so blocks left from an earlier use would
  // shift them. The stride must suit this device, since its multiples become dynamic offsets.
  assert(uniforms_.slot_count() == 0);
  assert(uniforms_.stride() ==
         UniformStorage::stride_for(setup_.device.limits().min_uniform_buffer_offset_alignment));
}

PipelineState CommandToPipelineAndBindGroupMapper::state_for(
    const RenderPassBuilder& builder, const std::optional<::gpu::BlendState>& blend,
    const std::optional<StencilSetup>& stencil, std::optional<::gpu::Face> cull_mode,
    const Params& params, DepthMode depth_mode) noexcept {
  PipelineState state;
  state.shader_type = params.shader_type;
  state.uses_glyph_texture = params.glyph_texture_type != 0;
  // Dropped when no glyph texture is used, so that an irrelevant flag does not split one pipeline
  // into two.
  state.glyph_texels_from_pixel = state.uses_glyph_texture && params.glyph_texels_from_pixel;
  state.gradient_at_pixel = params.paints_gradient_at_pixel();
  state.render_to_texture = builder.render_to_texture();
  state.color_format = builder.target_format();
  state.blend = blend;
  // A step with a stencil but no blend, such as one that only counts windings, writes no colour.
  // One with neither still writes all channels.
  state.color_writes = stencil && !blend ? ::gpu::ColorWrites::None : ::gpu::ColorWrites::All;
  state.cull_mode = cull_mode;
  if (builder.target_has_stencil()) {
    // The pipeline must agree with the pass about having a stencil attachment, so a step without a
    // stencil still gets a default state where the target has one.
    state.stencil = stencil ? stencil->state : StencilState{};
  }
  // Without a depth buffer the mode makes no difference, and forcing it to Off keeps it from
  // producing extra keys.
  state.depth_mode = builder.has_depth_buffer() ? depth_mode : DepthMode::Off;
  state.has_depth_buffer = builder.has_depth_buffer();
  return state;
}

// Sets up the pass for one step; draw comes after it. The pipeline state is settled first because
// that may replace both `state` and `stencil`, and the later stages have to read the replaced
// values.
void CommandToPipelineAndBindGroupMapper::update_renderpass(
    RenderPassBuilder& builder, std::optional<::gpu::BlendState> blend,
    std::optional<StencilSetup> stencil, std::optional<::gpu::Face> cull_mode, const Params& params,
    const ImageStore& images, const ImageTable& table, std::optional<ImageOrTexture> image,
    GlyphTexture glyph) {
  // 1. The pipeline state.
  PipelineState state = state_for(builder, blend, stencil, cull_mode, params, depth_mode_);
  // Where only these differ, a step keeps the current pipeline, as a
  // pipeline switch costs a software driver far more than the step's extra
  // work:
  // - a plain colour runs in the two-colour gradient's pipeline, whose stage
  //   takes the inner colour for a draw of that type (elsewhere it keeps its
  //   own pipeline, which skips the gradient's arithmetic per pixel);
  // - a step that uses no stencil runs in a stencil stroke's pipeline:
  //   tested against an epoch that no pixel holds yet and writing nothing,
  //   it passes everywhere.
  if (builder.current_pipeline_state &&
      !(PipelineKey::of(state) == *builder.current_pipeline_state)) {
    const bool plain = state.shader_type == static_cast<std::uint8_t>(ShaderType::FillColor);
    // Borrowing needs a stroke epoch in use and one more still free. At epoch 5 the step tests for
    // not equal to 6, which passes on every pixel as long as marks go no higher than 5.
    const bool unstenciled = !stencil && state.stencil && builder.stroke_marks().epoch() != 0 &&
                             builder.stroke_marks().epoch() < stencil::kStrokeEpochs;
    const StencilSetup unused = stencil::stroke_fringe(builder.stroke_marks().epoch() + 1);
    // Tries the gradient type, then the stroke's stencil, then both, and takes the first that
    // gives exactly the current key. Every other part of the state must therefore already agree.
    for (const auto& [gradient, shared] : {std::pair{true, false}, std::pair{false, true},
                                          std::pair{true, true}}) {
      if ((gradient && !plain) || (shared && !unstenciled)) continue;
      PipelineState kept = state;
      if (gradient) kept.shader_type = static_cast<std::uint8_t>(ShaderType::FillGradient);
      if (shared) kept.stencil = unused.state;
      if (PipelineKey::of(kept) == *builder.current_pipeline_state) {
        state = kept;
        // The reference and the write mask of 0 have to come along with the state: its pass
        // operation is Replace, which would otherwise mark each pixel drawn.
        if (shared) stencil = unused;
        break;
      }
    }
  }

  // 2. Stencil reference.
  const std::uint32_t reference = stencil ? stencil->reference : 0;
  if (builder.current_stencil_reference != reference) {
    builder.pass().set_stencil_reference(reference);
    builder.current_stencil_reference = reference;
    ++counters_.stencil_reference_sets;
  }

  // 3. Uniform slot, its buffer and window, and the buffer's bind
  // group. A block met again in an earlier window is copied into the newest
  // one, so that the window stays bound.
  const auto slots = static_cast<std::uint32_t>(uniforms_.slot_count());
  // The first slot of the window that holds the last stored slot. With windows of 256, 300 slots
  // give 299 / 256 * 256 = 256, while exactly 256 slots give 0.
  const std::uint32_t newest_window = slots == 0 ? 0 : (slots - 1) / window_slots_ * window_slots_;
  // Neighbouring steps often share their parameters: the last block is
  // checked before the slot map.
  const UniformArray block = UniformArray::from(params);
  // Equal bytes are not enough: a last slot from before the newest window is looked up again, so
  // that the step does not bind an older window.
  if (!last_slot_ || *last_slot_ < newest_window ||
      std::memcmp(block.values.data(), last_block_.values.data(), sizeof block.values) != 0) {
    last_slot_ = uniforms_.slot_from(block, newest_window);
    last_block_ = block;
  }
  const std::uint32_t slot = *last_slot_;
  const std::size_t buffer = slot / UniformStorage::kSlotsPerBuffer;
  const std::uint32_t in_buffer = slot % UniformStorage::kSlotsPerBuffer;
  // The offset picks the window and set_instance the slot within it. With windows of 256 slots and
  // a stride of 256, slot 300 of a buffer gives offset 65536 and instance 44.
  const std::uint32_t offset = in_buffer / window_slots_ * window_slots_ * uniforms_.stride();
  // buffers_ and uniform_groups_ grow together, so one index serves both. Only the buffer is made
  // here; its contents follow in upload_uniforms.
  while (buffers_.size() <= buffer) {
    ::gpu::Buffer created = setup_.device.create_buffer({
        .label = "Fragment Uniform Buffer",
        .size = std::uint64_t{uniforms_.stride()} * UniformStorage::kSlotsPerBuffer,
        .usage = ::gpu::BufferUsage::Uniform | ::gpu::BufferUsage::CopyDst,
        .mapped_at_creation = false,
    });
    ++counters_.uniform_buffers_created;
    // The binding spans one window from the start of the buffer, and the dynamic offset moves it,
    // so one group serves all windows of the buffer.
    uniform_groups_.push_back(setup_.device.create_bind_group({
        .label = {},
        .layout = setup_.params_layout,
        .entries = {{.binding = 0,
                     .buffer =
                         ::gpu::BufferBinding{created, 0,
                                              std::uint64_t{window_slots_} * uniforms_.stride()}}},
    }));
    ++counters_.bind_groups_created;
    buffers_.push_back(std::move(created));
  }

  // 4. Bind group of (image, glyph).
  TextureBinding binding{std::move(image), glyph};
  std::size_t index = 0;
  // The index found here is what the builder remembers as its current group, so groups may be
  // appended but not reordered or removed while a pass is being recorded.
  while (index < texture_groups_.size() && !texture_groups_[index].binding.matches(binding)) {
    ++index;
  }
  if (index == texture_groups_.size()) {
    const auto [image_view, image_sampler] = create_texture_view_and_sampler(
        setup_.device, images, table, binding.image, setup_.empty_texture);
    std::optional<ImageOrTexture> glyph_binding;
    if (glyph.kind != GlyphTextureKind::None) glyph_binding = ImageOrTexture{glyph.image};
    const auto [glyph_view, glyph_sampler] = create_texture_view_and_sampler(
        setup_.device, images, table, glyph_binding, setup_.empty_texture);
    ::gpu::BindGroup group = setup_.device.create_bind_group({
        .label = {},
        .layout = setup_.textures_layout,
        .entries =
            {
                {.binding = 0, .texture_view = image_view},
                {.binding = 1, .sampler = image_sampler},
                {.binding = 2, .texture_view = glyph_view},
                {.binding = 3, .sampler = glyph_sampler},
            },
    });
    ++counters_.texture_bind_groups_created;
    texture_groups_.push_back({std::move(binding), std::move(group)});
  }

  // 5. Set each bind group on change.
  const std::pair<std::size_t, std::uint32_t> current{buffer, offset};
  if (builder.current_bind_group != current) {
    const std::array<std::uint32_t, 1> offsets{offset};
    builder.pass().set_bind_group(1, uniform_groups_[buffer], offsets);
    builder.current_bind_group = current;
    ++counters_.bind_group_sets;
  }
  if (builder.current_texture_group != index) {
    builder.pass().set_bind_group(2, texture_groups_[index].group);
    builder.current_texture_group = index;
    ++counters_.texture_bind_group_sets;
  }
  builder.set_instance(in_buffer % window_slots_);

  // 6. The cached pipeline, made when missing; setting it brings back its
  // own stencil write mask.
  const PipelineKey key = PipelineKey::of(state);
  if (builder.current_pipeline_state != key) {
    CachedPipeline* cached = cache_.find(key);
    if (cached == nullptr) {
      cached = &cache_.insert(key, create_pipeline(state));
      ++counters_.pipelines_created;
    }
    // A new pass forgets its pipeline, so one that is used gets set at least once in that pass and
    // is marked as recently used here.
    cached->idle_frames = 0;
    builder.pass().set_pipeline(cached->pipeline);
    ++counters_.pipeline_sets;
    builder.current_pipeline_state = key;
    builder.current_stencil_write_mask =
        state.stencil ? std::optional(state.stencil->write_mask) : std::nullopt;
  }

  // 7. The stencil write mask of the step.
  if (state.stencil) {
    // A stroke's fringe arrives here with the solid pass's pipeline still set and changes only the
    // mask, from all bits to 0. A step without a stencil goes back to its pipeline's own mask.
    const std::uint32_t write_mask = stencil ? stencil->write_mask : state.stencil->write_mask;
    if (builder.current_stencil_write_mask != write_mask) {
      builder.pass().set_stencil_write_mask(write_mask);
      builder.current_stencil_write_mask = write_mask;
    }
  }
}

// The fragment stage's specialisation constant ids (see fs_main.frag).
constexpr std::uint32_t kShaderTypeConstant = 0;
constexpr std::uint32_t kGlyphTextureConstant = 1;
constexpr std::uint32_t kSlotVec4sConstant = 2;
constexpr std::uint32_t kWindowVec4sConstant = 3;
constexpr std::uint32_t kGlyphTexelsConstant = 4;
constexpr std::uint32_t kGradientAtPixelConstant = 5;

::gpu::RenderPipeline CommandToPipelineAndBindGroupMapper::create_pipeline(
    const PipelineState& state) const {
  ::gpu::RenderPipelineDescriptor descriptor;
  descriptor.layout = setup_.pipeline_layout;
  descriptor.vertex.module =
      state.render_to_texture ? setup_.shaders.vertex_texture : setup_.shaders.vertex;
  descriptor.vertex.entry_point = "main";
  // Three floats in 12 bytes, then two in 8, make up the stride of 20 with no padding; the vertex
  // data has to be packed the same way.
  descriptor.vertex.buffers.push_back(::gpu::VertexBufferLayout{
      .array_stride = 20,
      .step_mode = ::gpu::VertexStepMode::Vertex,
      .attributes = {{::gpu::VertexFormat::Float32x3, 0, 0},
                     {::gpu::VertexFormat::Float32x2, 12, 1}},
  });
  descriptor.primitive.topology = state.topology;
  // Goes with the choice of vertex module above: winding_count adds or subtracts by face, and
  // culling goes by face too, so the two choices must change together.
  descriptor.primitive.front_face =
      state.render_to_texture ? ::gpu::FrontFace::Cw : ::gpu::FrontFace::Ccw;
  descriptor.primitive.cull_mode = state.cull_mode;
  if (state.stencil) {
    ::gpu::DepthStencilState depth_stencil;
    // Must be the format that set_render_target_image gives its stencil textures, as a pipeline
    // has to match the attachments of the pass it is used in.
    depth_stencil.format = state.has_depth_buffer ? ::gpu::TextureFormat::Depth24PlusStencil8
                                                  : ::gpu::TextureFormat::Stencil8;
    if (state.has_depth_buffer) {
      // Off still needs settings, since the format has a depth part: it passes always and writes
      // nothing. The testing modes let equal depth through, so a later shape at the same depth is
      // still drawn.
      switch (state.depth_mode) {
        case DepthMode::Off:
          depth_stencil.depth_compare = CompareFunction::Always;
          depth_stencil.depth_write_enabled = false;
          break;
        case DepthMode::Test:
          depth_stencil.depth_compare = CompareFunction::LessEqual;
          depth_stencil.depth_write_enabled = false;
          break;
        case DepthMode::TestAndWrite:
          depth_stencil.depth_compare = CompareFunction::LessEqual;
          depth_stencil.depth_write_enabled = true;
          break;
        case DepthMode::Write:
          depth_stencil.depth_compare = CompareFunction::Always;
          depth_stencil.depth_write_enabled = true;
          break;
      }
    }
    depth_stencil.stencil_front = state.stencil->front;
    depth_stencil.stencil_back = state.stencil->back;
    depth_stencil.stencil_read_mask = state.stencil->read_mask;
    depth_stencil.stencil_write_mask = state.stencil->write_mask;
    descriptor.depth_stencil = depth_stencil;
  }
  ::gpu::FragmentState fragment;
  fragment.module = setup_.shaders.fragment;
  fragment.entry_point = "main";
  // The fragment stage is specialised per shader type and glyph use, so no
  // draw pays for the paints it does not use, and to the window's layout,
  // which follows the device's uniform offset alignment.
  const std::uint32_t slot_vec4s = uniforms_.stride() / 16;
  // Sizes are counted in 16-byte vectors: a stride of 256 gives 16, and a window of 256 slots
  // 4096. These two are not in PipelineKey, so all mappers that share a cache must have the same
  // stride and window size.
  fragment.constants = {{kShaderTypeConstant, state.shader_type},
                        {kGlyphTextureConstant, state.uses_glyph_texture ? 1u : 0u},
                        {kSlotVec4sConstant, slot_vec4s},
                        {kWindowVec4sConstant, window_slots_ * slot_vec4s},
                        {kGlyphTexelsConstant, state.glyph_texels_from_pixel ? 1u : 0u},
                        {kGradientAtPixelConstant, state.gradient_at_pixel ? 1u : 0u}};
  fragment.targets.push_back(
      ::gpu::ColorTargetState{state.color_format, state.blend, state.color_writes});
  descriptor.fragment = std::move(fragment);
  return setup_.device.create_render_pipeline(descriptor);
}

void CommandToPipelineAndBindGroupMapper::upload_uniforms(const ::gpu::Queue& queue) {
  const std::vector<std::uint8_t>& staging = uniforms_.staging();
  const std::size_t chunk = std::size_t{uniforms_.stride()} * UniformStorage::kSlotsPerBuffer;
  const auto bytes = std::as_bytes(std::span(staging));
  // Writes one buffer's worth at a time and, for the last, only the part in use: two and a half
  // buffers of blocks take three writes.
  for (std::size_t i = 0; i * chunk < staging.size() && i < buffers_.size(); ++i) {
    const std::size_t end = std::min((i + 1) * chunk, staging.size());
    queue.write_buffer(buffers_[i], 0, bytes.subspan(i * chunk, end - i * chunk));
    ++counters_.uniform_uploads;
  }
  // Slot numbers begin again at 0, so the remembered last slot has to go too, or the next step
  // could reuse a slot that no longer holds its block. The emptied storage is also what the
  // constructor expects.
  uniforms_.clear();
  last_slot_.reset();
}

}  // namespace vellumine::renderer::gpu::pipeline
