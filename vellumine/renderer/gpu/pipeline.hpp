// The render-target and pipeline side of a GPU frame:
//   - `RenderPassBuilder` owns the frame's one open render pass and switches
//     it between the screen (the output texture), canvas images and bare
//     textures, with the viewport uniform and stencil attachments;
//   - `CommandToPipelineAndBindGroupMapper` prepares the open pass for one
//     draw: uniform slot, the uniform buffer's and the textures' bind groups
//     and cached render pipeline, issuing state calls only on change;
//   - `PipelineCache`, kept by the renderer across frames, drops a pipeline
//     256 frames after its last use.
//
// Threading: single-threaded, on the drawing thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "gpu/gpu.hpp"
#include "vellumine/image.hpp"
#include "vellumine/renderer.hpp"
#include "vellumine/renderer/batcher.hpp"
#include "vellumine/renderer/gpu/indices.hpp"
#include "vellumine/renderer/gpu/resources.hpp"
#include "vellumine/renderer/gpu/uniform_array.hpp"
#include "vellumine/state.hpp"

namespace vellumine::renderer::gpu::pipeline {

// [SECTION] Keys

// An image of the canvas by id, or a bare texture (the blur's intermediate,
// the screen texture), sampled nearest when `nearest` is set.
struct ImageOrTexture {
  std::variant<ImageId, ::gpu::Texture> value;
  bool nearest = false;  // bare textures only
  friend bool operator==(const ImageOrTexture&, const ImageOrTexture&) = default;
};

// The textures of a bind group. Two bindings match when their images are
// both none, the same id or the same texture, and their glyph textures are
// equal (kind, and image unless the kind is none).
struct TextureBinding {
  std::optional<ImageOrTexture> image;
  GlyphTexture glyph;
  [[nodiscard]] bool matches(const TextureBinding& other) const noexcept;
};

struct StencilState {
  ::gpu::StencilFaceState front;
  ::gpu::StencilFaceState back;
  std::uint32_t read_mask = 0xFFFFFFFF;
  std::uint32_t write_mask = 0xFFFFFFFF;
  friend bool operator==(const StencilState&, const StencilState&) = default;
};

// A stencil state and the reference and write mask it is used with. Both
// are set on the pass, so setups that differ only in them share a pipeline;
// the pipeline's own write mask (`state.write_mask`) is the usual one.
struct StencilSetup {
  StencilState state;
  std::uint32_t reference = 0;
  std::uint32_t write_mask = 0xFFFFFFFF;
};

// The stencil setups of the draw steps. `mask` is 0xFF for the non-zero rule
// and 0x01 for even-odd. A fill counts windings from 0 and leaves its pixels
// at 0. A stencil stroke marks the pixels it paints with its own epoch
// (1 to `kStrokeEpochs`, the reference) and tests against it, so a stroke
// needs no pass that clears after it: earlier strokes' marks are other
// epochs. Its fringe takes the state of its solid pass and writes nothing,
// so the two passes share a pipeline.
namespace stencil {
inline constexpr std::uint32_t kStrokeEpochs = ::vellumine::renderer::draw::StrokeMarks::kEpochs;
[[nodiscard]] StencilSetup winding_count() noexcept;
[[nodiscard]] StencilSetup fill_fringe(std::uint32_t mask) noexcept;
[[nodiscard]] StencilSetup fill_cover(std::uint32_t mask) noexcept;
[[nodiscard]] StencilSetup stroke_solid(std::uint32_t epoch) noexcept;
[[nodiscard]] StencilSetup stroke_fringe(std::uint32_t epoch) noexcept;
[[nodiscard]] StencilSetup epoch_cover(std::uint32_t epoch, bool zeroes) noexcept;
// Every drawn pixel's stencil to 0, no colour.
[[nodiscard]] StencilSetup zero() noexcept;
}  // namespace stencil

// What a pipeline is made from; the cache keys on its packed `PipelineKey`.
// The shader type and glyph flags select the fragment stage's
// specialisation.
// The renderer draws triangle lists only (strips go through indices).
struct PipelineState {
  std::uint8_t shader_type = 0;
  bool uses_glyph_texture = false;
  bool glyph_texels_from_pixel = false;  // `Params::glyph_texels_from_pixel`, with a glyph texture
  bool gradient_at_pixel = false;        // `Params::gradient_at_pixel`, gradients and plain colours
  bool render_to_texture = false;
  ::gpu::TextureFormat color_format = ::gpu::TextureFormat::Rgba8Unorm;
  std::optional<::gpu::BlendState> blend;  // none: no colour written
  ::gpu::ColorWrites color_writes = ::gpu::ColorWrites::All;
  ::gpu::PrimitiveTopology topology = ::gpu::PrimitiveTopology::TriangleList;
  std::optional<::gpu::Face> cull_mode;
  std::optional<StencilState> stencil;  // none: the target has no stencil
  DepthMode depth_mode = DepthMode::Off;  // Off unless the target has depth
  bool has_depth_buffer = false;
  friend bool operator==(const PipelineState&, const PipelineState&) = default;
};

// A pipeline state packed into three words, each field in bits of its own,
// so that two keys are equal exactly when their states are: comparing it
// costs a few instructions where the state's fields cost dozens, and a
// frame compares one per draw.
struct PipelineKey {
  std::array<std::uint64_t, 3> words{};
  [[nodiscard]] static PipelineKey of(const PipelineState& state) noexcept;
  // Word by word: the defaulted comparison of the array calls memcmp.
  friend bool operator==(const PipelineKey& a, const PipelineKey& b) noexcept {
    return a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2];
  }
};

struct CachedPipeline {
  ::gpu::RenderPipeline pipeline;
  std::uint32_t idle_frames = 0;  // frames since the pipeline was last set
};

// Pipelines by state key, kept across frames. A handful of entries: a
// linear search is cheaper than hashing the key.
class PipelineCache {
 public:
  [[nodiscard]] CachedPipeline* find(const PipelineKey& key) noexcept;
  CachedPipeline& insert(const PipelineKey& key, ::gpu::RenderPipeline pipeline);
  // Ages every entry by one frame and drops those idle for more than 256
  // frames; returns how many were dropped.
  std::size_t sweep();
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  void clear() noexcept { entries_.clear(); }

 private:
  std::vector<std::pair<PipelineKey, CachedPipeline>> entries_;
};

// The WebGPU blend state of a command's blend factors (colour and alpha,
// operation add).
[[nodiscard]] ::gpu::BlendState blend_state(const CompositeOperationState& op) noexcept;

// [SECTION] Uniform storage

// The frame's uniform blocks: each distinct 224-byte block gets one slot of
// `stride` bytes; slot s lives in buffer s / 1024 at offset
// (s mod 1024) * stride. A draw binds the window of its slot (see
// `window_slots`) and names the slot within the window as its first
// instance.
class UniformStorage {
 public:
  static constexpr std::uint32_t kSlotsPerBuffer = 1024;
  static constexpr std::uint32_t kBlockSize = 224;

  // alignment: the device's minimum uniform-buffer offset alignment (> 0).
  explicit UniformStorage(std::uint32_t alignment);
  // alignment * ceil(224 / alignment).
  [[nodiscard]] static std::uint32_t stride_for(std::uint32_t alignment) noexcept;
  // The slots one binding shows: the largest power of two, at most 1024,
  // whose slots fit in `max_binding_size` bytes (at least 1). Windows tile a
  // buffer and start at multiples of the alignment.
  [[nodiscard]] static std::uint32_t window_slots(std::uint32_t stride,
                                                  std::uint64_t max_binding_size) noexcept;

  // The slot of the block, appended to the staging bytes when new.
  std::uint32_t slot(const UniformArray& block);
  // As `slot`, but a block whose slot lies below `first` is appended again
  // and found there from now on, so that neighbouring draws keep to one
  // window.
  std::uint32_t slot_from(const UniformArray& block, std::uint32_t first);
  [[nodiscard]] std::uint32_t stride() const noexcept { return stride_; }
  [[nodiscard]] std::size_t slot_count() const noexcept { return staging_.size() / stride_; }
  [[nodiscard]] const std::vector<std::uint8_t>& staging() const noexcept { return staging_; }
  // Empties the staging bytes and the slot map.
  void clear() noexcept;

 private:
  // Doubles the map and enters each mapped slot again.
  void grow();

  std::uint32_t stride_;
  std::vector<std::uint8_t> staging_;
  // The slot map, open addressing by the block's hash: slot + 1 per entry,
  // 0 for none; a power of two in size, at most half full. Keys are the
  // staged bytes, so that finding a block allocates nothing.
  std::vector<std::uint32_t> map_;
  std::size_t mapped_ = 0;
};

// [SECTION] Render passes

// The texture view and sampler of a binding: a bare texture with no flags
// (Nearest when the binding asks for it),
// a live image with its flags, or the empty texture for a missing image or
// no binding. The sampler repeats by REPEAT_X / REPEAT_Y and filters nearest
// by NEAREST, else clamps and filters linearly.
[[nodiscard]] std::pair<::gpu::TextureView, ::gpu::Sampler> create_texture_view_and_sampler(
    const ::gpu::Device& device, const ImageStore& images, const ImageTable& table,
    const std::optional<ImageOrTexture>& binding, const ::gpu::Texture& empty_texture);

// The texture of a live image, or null.
[[nodiscard]] const Image* image_of(const ImageStore& images, const ImageTable& table,
                                    ImageId id) noexcept;

class RenderPassBuilder {
 public:
  struct Setup {
    ::gpu::Device device;
    ::gpu::Queue queue;  // writes the viewport uniforms
    ::gpu::TextureFormat screen_format = ::gpu::TextureFormat::Rgba8Unorm;  // and the output's
    std::array<float, 2> screen_size{};                                      // and the output's
    ::gpu::BindGroupLayout viewport_layout;
    ::gpu::TextureView screen_view;  // the screen texture, drawn bottom-up as images are
    ::gpu::TextureView output_view;  // the frame's output, top-down
    ::gpu::Texture screen_stencil;  // null: none
    ::gpu::Buffer vertex_buffer;
    ::gpu::Buffer index_buffer;  // the frame's indices (Uint32); null: none
    bool has_depth_buffer = false;
  };

  // No pass is open until the first target call.
  RenderPassBuilder(Setup setup, ::gpu::CommandEncoder& encoder, ImageStencils& image_stencils,
                    Counters& counters);
  RenderPassBuilder(const RenderPassBuilder&) = delete;
  RenderPassBuilder& operator=(const RenderPassBuilder&) = delete;
  // Ends the open pass.
  ~RenderPassBuilder();

  // Makes the screen the target and opens a pass on it (contents loaded).
  // The screen texture is drawn bottom-up, as images are.
  void set_render_target_screen();
  // Makes the output the target (top-down, no stencil) and opens a pass on
  // it, its contents cleared.
  void set_render_target_output();
  // Makes the image the target (its stencil texture made on first use) and
  // opens a pass on it. An id that names no live image keeps the current
  // target and returns false.
  bool set_render_target_image(const ImageStore& images, const ImageTable& table, ImageId id,
                               ::gpu::LoadOp load);
  // Makes a bare texture the target and opens a pass on it.
  void set_render_target_texture(const ::gpu::Texture& texture, ::gpu::Texture stencil,
                                 ::gpu::LoadOp load);
  // Ends the open pass and begins a new one on the current target.
  void recreate_render_pass(::gpu::LoadOp load);
  // Opens the current target's pass again, cleared to the colour, when the
  // open pass has drawn nothing yet and the target has no depth part (a
  // cleared pass clears depth too): a clear of the whole target then costs
  // no draw. False, and nothing done, otherwise.
  bool clear_untouched_pass(const ::gpu::Color& color);
  // Ends the open pass, if any.
  void end();

  // The open pass, for a state call: the draw held back is issued first.
  // Requires an open pass.
  [[nodiscard]] ::gpu::RenderPass& pass() noexcept {
    flush_draw();
    return *render_pass_;
  }
  [[nodiscard]] bool has_pass() const noexcept { return render_pass_.has_value(); }
  // Draws the indices as one instance, the given one (the parameter slot
  // within the bound window). The draw is held back while the next one
  // continues its indices under the same state and instance, and issued at
  // the next state call, another instance or pass end. An empty range draws
  // nothing.
  void draw(const IndexRange& range);
  // The instance of the next draws.
  void set_instance(std::uint32_t instance) noexcept { instance_ = instance; }

  [[nodiscard]] bool render_to_texture() const noexcept { return render_to_texture_; }
  [[nodiscard]] ::gpu::TextureFormat target_format() const noexcept { return target_format_; }
  [[nodiscard]] bool target_has_stencil() const noexcept { return !target_stencil_.is_null(); }
  [[nodiscard]] bool has_depth_buffer() const noexcept { return setup_.has_depth_buffer; }
  [[nodiscard]] std::array<float, 2> target_size() const noexcept { return target_size_; }
  [[nodiscard]] Counters& counters() noexcept { return counters_; }

  // Draw-state caches, reset at every pass start.
  std::optional<std::pair<std::size_t, std::uint32_t>> current_bind_group;  // buffer, offset
  std::optional<std::size_t> current_texture_group;
  std::optional<std::uint32_t> current_stencil_reference;
  std::optional<std::uint32_t> current_stencil_write_mask;
  std::optional<PipelineKey> current_pipeline_state;

  // The open pass's stencil strokes' epochs and marks (every pass starts
  // with its stencil cleared, so with none).
  [[nodiscard]] ::vellumine::renderer::draw::StrokeMarks& stroke_marks() noexcept { return stroke_marks_; }
  [[nodiscard]] const ::vellumine::renderer::draw::StrokeMarks& stroke_marks() const noexcept { return stroke_marks_; }

 private:
  void set_target_size(std::array<float, 2> size);
  [[nodiscard]] ::gpu::BindGroup create_viewport_bind_group(float width, float height);
  // Issues the draw held back, if any.
  void flush_draw();

  Setup setup_;
  ::gpu::CommandEncoder& encoder_;
  ImageStencils& image_stencils_;
  Counters& counters_;
  ::gpu::BindGroup viewport_bind_group_;
  ::gpu::TextureView target_view_;
  ::gpu::Texture target_stencil_;
  std::array<float, 2> target_size_{};
  ::gpu::TextureFormat target_format_;
  bool render_to_texture_ = false;
  std::optional<::gpu::RenderPass> render_pass_;
  bool pass_drawn_ = false;  // a draw went into the open pass
  std::uint32_t instance_ = 0;
  ::vellumine::renderer::draw::StrokeMarks stroke_marks_;
  std::optional<IndexRange> held_draw_;
  std::uint32_t held_instance_ = 0;
};

// [SECTION] Pipelines and bind groups

// The renderer's shader modules: one per entry point.
struct ShaderModules {
  ::gpu::ShaderModule vertex;          // vs_main: the screen, y mirrored
  ::gpu::ShaderModule vertex_texture;  // vs_main_texture: images and textures
  ::gpu::ShaderModule fragment;        // fs_main
};

class CommandToPipelineAndBindGroupMapper {
 public:
  struct Setup {
    ::gpu::Device device;
    ::gpu::Texture empty_texture;
    ShaderModules shaders;
    ::gpu::BindGroupLayout params_layout;    // group 1: the parameters
    ::gpu::BindGroupLayout textures_layout;  // group 2: image and glyph
    ::gpu::PipelineLayout pipeline_layout;
  };

  // `uniforms`: empty, of the device's offset alignment; kept by the caller
  // across frames so that its storage is reused, and emptied again by
  // `upload_uniforms`.
  CommandToPipelineAndBindGroupMapper(Setup setup, PipelineCache& cache, UniformStorage& uniforms,
                                      Counters& counters);

  // The pipeline state of a draw step on the builder's current target, as
  // `update_renderpass` starts from.
  [[nodiscard]] static PipelineState state_for(const RenderPassBuilder& builder,
                                               const std::optional<::gpu::BlendState>& blend,
                                               const std::optional<StencilSetup>& stencil,
                                               std::optional<::gpu::Face> cull_mode,
                                               const Params& params, DepthMode depth_mode) noexcept;

  // The depth mode of the next pipelines.
  void set_depth_mode(DepthMode mode) noexcept { depth_mode_ = mode; }
  [[nodiscard]] DepthMode depth_mode() const noexcept { return depth_mode_; }

  // Prepares the builder's open pass for one triangle-list draw: stencil
  // reference, the parameters' uniform slot, its window's bind group, the
  // bind group of (image, glyph), the pipeline of the state and the stencil
  // write mask, each set only when it changes (so a held-back draw can take
  // the next one in).
  // New parameters alone change the draw's instance, and rebind the buffer's
  // group (at another offset) only when the slot is in another window. A
  // step without stencil use may keep a stencil stroke's pipeline, where
  // its test passes everywhere.
  void update_renderpass(RenderPassBuilder& builder, std::optional<::gpu::BlendState> blend,
                         std::optional<StencilSetup> stencil, std::optional<::gpu::Face> cull_mode,
                         const Params& params, const ImageStore& images, const ImageTable& table,
                         std::optional<ImageOrTexture> image, GlyphTexture glyph);

  // Writes the staged blocks into the buffers, one write per buffer, and
  // empties the staging.
  void upload_uniforms(const ::gpu::Queue& queue);

  [[nodiscard]] const UniformStorage& uniforms() const noexcept { return uniforms_; }
  [[nodiscard]] std::size_t bind_group_count() const noexcept {
    return uniform_groups_.size() + texture_groups_.size();
  }

 private:
  struct TextureGroupEntry {
    TextureBinding binding;
    ::gpu::BindGroup group;
  };

  [[nodiscard]] ::gpu::RenderPipeline create_pipeline(const PipelineState& state) const;

  Setup setup_;
  PipelineCache& cache_;
  Counters& counters_;
  UniformStorage& uniforms_;
  std::uint32_t window_slots_;
  UniformArray last_block_;                 // the block of the last draw
  std::optional<std::uint32_t> last_slot_;  // its slot; none before the first

  std::vector<::gpu::Buffer> buffers_;
  std::vector<::gpu::BindGroup> uniform_groups_;  // one per buffer
  std::vector<TextureGroupEntry> texture_groups_;
  DepthMode depth_mode_ = DepthMode::Off;
};

}  // namespace vellumine::renderer::gpu::pipeline
