// `GpuRenderer`: the canvas's off-screen renderer on the GPU layer. It keeps
// every canvas image as a texture and draws each recorded frame into an
// output texture with one command encoder: the frame's vertices and their
// triangle-list indices go up in two buffers that only grow, the draws'
// parameters in per-frame uniform buffers, and render pipelines are cached
// across frames.
//
//   auto renderer = std::make_unique<GpuRenderer>(device, queue);
//   auto canvas = Canvas::make(std::move(renderer));
//   ... draw ...
//   if (auto buffer = canvas->flush_to_output(target)) queue.submit({*buffer});
//
// Images that are drawn into are stored bottom-up (canvas y = 0 on the last
// row), as OpenGL framebuffer images are; the output texture is top-down.
// The frame is drawn into a screen texture of the output's size and format,
// bottom-up as well, and copied into the output at its end: the rasteriser
// breaks ties (an edge exactly through a pixel's centre) by the rows' order
// in memory, and only drawn in OpenGL's order does a sub-pixel shape (whose
// fringe triangles overlap) cover the same pixels as there. A frame draws
// over the last frame drawn, whichever output that went to. A caller that
// takes the output's rows bottom-up (`OutputRows::BottomUp`, as a recorder
// that reads every frame back does) has the frame drawn straight into the
// output, without the copy; a frame then draws over what that output held.
//
// Threading: every call on the drawing thread; a helper thread of its own
// shares each frame's stroke tests (`single_pass::FrameStrokeChecker`, through
// the pass plan).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "gpu/gpu.hpp"
#include "vellumine/error.hpp"
#include "vellumine/renderer.hpp"
#include "vellumine/renderer/buffer_capacity.hpp"
#include "vellumine/renderer/gpu/draw.hpp"
#include "vellumine/renderer/gpu/indices.hpp"
#include "vellumine/renderer/gpu/pipeline.hpp"
#include "vellumine/renderer/gpu/resources.hpp"
#include "vellumine/renderer/pass_plan.hpp"

namespace vellumine::renderer::gpu {

// The target of one frame: the output texture's default view, size and format.
// How the output's rows lie in memory: its first row the canvas's top
// (TopDown) or its bottom (BottomUp; the reader turns them over).
enum class OutputRows : std::uint8_t { TopDown, BottomUp };

struct GpuRenderOutput {
  ::gpu::TextureView view;
  ::gpu::TextureFormat format = ::gpu::TextureFormat::Rgba8Unorm;
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels

  [[nodiscard]] static GpuRenderOutput from(const ::gpu::Texture& texture);
};

class GpuRenderer final : public Renderer {
 public:
  // Builds the shader modules, the transparent 1 x 1 "empty" texture that
  // stands in for missing images, the bind group layouts (viewport,
  // parameters, textures), the pipeline layout and a 1024-byte vertex
  // buffer. GPU faults are the GPU layer's to report.
  GpuRenderer(::gpu::Device device, ::gpu::Queue queue);
  GpuRenderer(const GpuRenderer&) = delete;
  GpuRenderer& operator=(const GpuRenderer&) = delete;
  ~GpuRenderer() override;

  // Stencil attachments get a depth part from now on (made again at next
  // use). Call before drawing.
  GpuRenderer& with_depth_buffer();
  [[nodiscard]] bool has_depth_buffer() const noexcept { return has_depth_buffer_; }
  // Whether a stencil stroke whose strips paint no pixel twice
  // (`single_pass`) is drawn in one pass, as a plain stroke (on at
  // construction, where the device snaps to a 256th of a pixel or finer).
  // Off or on: the same pixels.
  void set_single_pass(bool single_pass) noexcept { single_pass_on_ = single_pass; }
  // Whether a non-zero fill whose triangles face both ways is drawn through
  // front-facing triangles cut from its contours where they have them
  // (`front_fills`; on at construction, where the device snaps to a 256th
  // of a pixel or finer), marked as a stencil stroke marks, rather than by
  // counting windings in the stencil. Off or on: the same pixels, but for
  // gradients, whose paint point may round a level apart over other
  // triangles.
  void set_front_fills(bool front_fills) noexcept { front_fills_on_ = front_fills; }

  // The texture the next frame draws into (render attachment usage; copy
  // source too for `screenshot`) and the order of its rows.
  void set_output(const ::gpu::Texture& texture, OutputRows rows = OutputRows::TopDown);
  // The command buffer of the last frame with commands, once; the caller
  // submits it. None when no frame is pending.
  [[nodiscard]] std::optional<::gpu::CommandBuffer> take_command_buffer();

  [[nodiscard]] const Counters& counters() const noexcept { return counters_; }
  [[nodiscard]] std::size_t cached_pipelines() const noexcept { return pipeline_cache_.size(); }
  [[nodiscard]] std::uint64_t vertex_buffer_capacity() const noexcept {
    return vertex_capacity_.bytes();
  }
  [[nodiscard]] std::uint64_t index_buffer_capacity() const noexcept {
    return index_capacity_.bytes();
  }
  [[nodiscard]] std::array<float, 2> output_size() const noexcept { return output_size_; }
  [[nodiscard]] const ::gpu::Device& device() const noexcept { return device_; }
  [[nodiscard]] const ::gpu::Queue& queue() const noexcept { return queue_; }
  [[nodiscard]] const ::gpu::Texture& empty_texture() const noexcept { return empty_texture_; }
  // The texture of a renderer image, or null.
  [[nodiscard]] const Image* image(image::RendererImage handle) const noexcept;

  // [Renderer]
  // A zero-filled texture of the info's size: r8unorm for gray, rgba8unorm
  // otherwise. ImageTooLarge past max_image_size or for a zero size.
  [[nodiscard]] std::expected<image::RendererImage, Error> alloc_image(
      const ImageInfo& info) override;
  // Writes the source at (x, y), widening RGB to RGBA. ImageUpdateOutOfBounds
  // for a region outside the image, ImageUpdateWithDifferentFormat for a
  // source of another format, ImageError for a stride below the width or a
  // buffer too small; nothing is written then.
  [[nodiscard]] std::expected<void, Error> update_image(image::RendererImage image,
                                                        const ImageSource& source, std::size_t x,
                                                        std::size_t y) override;
  // Releases the texture and its stencil texture.
  void delete_image(image::RendererImage image, ImageId id) override;
  // The device's max_texture_dimension_2d.
  [[nodiscard]] std::size_t max_image_size() const override;
  // Nothing: every frame takes its size from the output texture.
  void set_size(std::uint32_t width, std::uint32_t height, float device_px_ratio) override;
  // Submits a pending frame, then reads the output texture back (RGBA8, top
  // row first, whichever way the output's rows lie). GeneralError without an output or when the read fails.
  [[nodiscard]] std::expected<image::RgbaImage, Error> screenshot() override;
  // Records the frame into a new command buffer (see take_command_buffer).
  // A frame without commands, or without an output set, records nothing
  // and leaves the caches as they are.
  void render(const Frame& frame) override;

 private:
  ::gpu::Device device_;
  ::gpu::Queue queue_;
  pipeline::ShaderModules shaders_;
  ::gpu::BindGroupLayout viewport_layout_;
  ::gpu::BindGroupLayout params_layout_;
  ::gpu::BindGroupLayout textures_layout_;
  ::gpu::PipelineLayout pipeline_layout_;
  pipeline::PipelineCache pipeline_cache_;
  pipeline::UniformStorage uniforms_;  // empty between frames, storage kept
  std::uint32_t sub_pixel_bits_ = 0;   // the rasteriser's sub-pixel precision
  bool single_pass_on_ = true;
  bool front_fills_on_ = true;
  // The frame's passes and shortcuts; the rebuilt fills' vertices follow
  // the frame's and the full-target quad.
  renderer::draw::PassPlan plan_;
  ::gpu::Texture empty_texture_;
  ImageTable images_;
  std::uint64_t next_image_ = 1;
  ImageStencils image_stencils_;
  ::gpu::Texture screen_;          // the frames' target, bottom-up; null: none yet
  ::gpu::Texture screen_stencil_;  // null: none yet
  ::gpu::Buffer vertex_buffer_;
  BufferCapacity vertex_capacity_;  // of its storage
  FrameIndices indices_;            // the last frame's, storage kept
  draw::BatchMemory batch_memory_;  // the last frame's steps, storage kept
  ::gpu::Buffer index_buffer_;      // null until a frame has indices
  BufferCapacity index_capacity_;
  std::array<float, 2> output_size_{0, 0};
  bool has_depth_buffer_ = false;
  ::gpu::Texture output_;
  OutputRows output_rows_ = OutputRows::TopDown;
  ::gpu::Buffer read_back_;  // the last screenshot's; null: none yet
  std::optional<::gpu::CommandBuffer> pending_;
  Counters counters_;
};

}  // namespace vellumine::renderer::gpu
