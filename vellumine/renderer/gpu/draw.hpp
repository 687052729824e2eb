// The GPU renderer's draw steps. Each of a command's passes, as the pass
// plan gives them (renderer/pass_plan.hpp), becomes a step: its kind maps
// to the culling, stencil setup, blend and textures of a pipeline, the pass
// names the depth mode and parameters, and the step prepares the open pass
// through the mapper and draws the index ranges of the pass's vertex
// ranges. Stencil values that a command changes are returned to zero before
// it ends, but for stencil strokes' epoch marks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gpu/gpu.hpp"
#include "vellumine/color.hpp"
#include "vellumine/renderer.hpp"
#include "vellumine/renderer/batcher.hpp"
#include "vellumine/renderer/pass_plan.hpp"
#include "vellumine/renderer/gpu/indices.hpp"
#include "vellumine/renderer/gpu/pipeline.hpp"
#include "vellumine/renderer/gpu/resources.hpp"

namespace vellumine::renderer::gpu::draw {

// What every step works with: the frame, its indices, the renderer's
// images, the mapper and the builder with its open pass. Commands given to
// the steps are elements of `frame.commands`.
struct Context {
  const Frame& frame;
  const FrameIndices& indices;
  const ImageTable& table;
  pipeline::CommandToPipelineAndBindGroupMapper& mapper;
  pipeline::RenderPassBuilder& builder;
  // The frame's passes, its shortcuts decided (started and finished).
  renderer::draw::PassPlan& plan;
};

// Replaces the rectangle's pixels by the premultiplied colour.
void clear_rect(Context& context, const Color& color, const Command& command);

// One pass of a command with the pipeline state it draws under.
struct Step {
  renderer::draw::Pass pass;  // its kind, ranges, depth mode and parameters
  std::optional<::gpu::BlendState> blend;         // none: no colour written
  std::optional<pipeline::StencilSetup> stencil;  // unless the pass uses the epoch
  std::optional<::gpu::Face> cull;
  bool textures = false;      // the command's image and glyph texture, else none
  pipeline::PipelineKey key;  // the pipeline on the current target
};

using BatchMemory = renderer::draw::BatchMemory<Step>;

// The GPU renderer's side of the shared batcher (renderer/batcher.hpp):
// builds each command's steps and draws them through the mapper and the
// builder, whose open pass keeps the stroke marks.
class Steps {
 public:
  using Step = draw::Step;
  explicit Steps(Context& context) : context_(context) {}

  void build_steps(const Command& command, renderer::draw::BatchJob& job,
                   std::vector<Step>& steps);
  [[nodiscard]] renderer::draw::StrokeMarks& marks() noexcept {
    return context_.builder.stroke_marks();
  }
  [[nodiscard]] const renderer::draw::StrokeMarks& marks() const noexcept {
    return context_.builder.stroke_marks();
  }
  void zero_target_stencil();
  // 1 when the step keeps the pipeline, stencil reference and write mask
  // and textures drawn last, else 0. Cheapest tests first, as every step
  // asks it of every job free to go.
  static constexpr unsigned kAllKept = 1;
  static constexpr std::size_t kWindow = 64;
  [[nodiscard]] unsigned kept_state(const renderer::draw::BatchJob& job, const Step& step,
                                    std::uint32_t epoch) const noexcept;
  void emit(const renderer::draw::BatchJob& job, const Step& step);

 private:
  // What a step sets: pipeline, stencil reference and write mask, textures.
  struct Signature {
    pipeline::PipelineKey key;
    std::uint32_t reference = 0;
    std::uint32_t write_mask = 0xFFFFFFFF;
    std::optional<ImageId> image;
    GlyphTexture glyph;
    friend bool operator==(const Signature&, const Signature&) = default;
  };

  Context& context_;
  std::optional<Signature> current_;
};

// Draws fills, strokes and triangle lists (ConvexFill, ConcaveFill, Stroke,
// StencilStroke, Triangles) through the shared batcher: each command becomes
// a few steps, and apart commands' steps of one state are drawn together.
//
//   Batcher batcher(context, memory, true);
//   for (const Command& command : frame.commands) batcher.add(command);
//   batcher.flush();  // before any other kind of command, and at the end
class Batcher {
 public:
  // `reorder` false draws each command's steps before the next command's
  // (targets with depth, where order decides more than blending).
  Batcher(Context& context, BatchMemory& memory, bool reorder)
      : steps_(context), batcher_(steps_, memory, reorder) {}

  // Whether the command is of a kind the batcher draws.
  [[nodiscard]] static bool takes(const Command& command) noexcept {
    return renderer::draw::batches(command);
  }
  // Queues the command's steps; draws some when the window is full.
  void add(const Command& command) { batcher_.add(command); }
  // Draws every queued step.
  void flush() { batcher_.flush(); }

 private:
  Steps steps_;
  renderer::draw::Batcher<Steps> batcher_;
};

// The screen texture (bottom-up) copied into the output (top-down), each
// pixel as it is.
void present(Context& context, const ::gpu::Texture& screen);
// Two blur passes of the command's image into `target` through an
// intermediate texture, then back to `current` (the frame's target). Skipped
// when the source or the target is not a live image.
void gaussian_blur_filter(Context& context, const ::gpu::Device& device, RenderTarget current,
                          const Command& command, float sigma, ImageId target);

}  // namespace vellumine::renderer::gpu::draw
