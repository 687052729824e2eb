// The GPU renderer's draw steps. Each command kind chooses per pass the
// culling, stencil setup, blend, depth mode, parameters and textures,
// prepares the open pass through the mapper and draws the index ranges of
// the command's vertex ranges. Stencil values that a command changes are
// returned to zero before it ends, but for stencil strokes' epoch marks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/gpu.hpp"
#include "vellumine/color.hpp"
#include "vellumine/renderer.hpp"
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
};

// Replaces the rectangle's pixels by the premultiplied colour.
void clear_rect(Context& context, const Color& color, const Command& command);

// One pass of a command: its draw state and the ranges it draws.
struct Step {
  // Which of the command's index ranges the step draws.
  enum class Ranges : std::uint8_t {
    Fills,
    Strokes,
    FillsAndStrokes,  // each drawable's fill, then its fringe
    Fill,             // the fill of one drawable
    Stroke,           // the stroke of one drawable
    Triangles,
    ZeroUnder,  // fills and strokes (and the triangles with `with_triangles`)
  };
  // A stencil stroke's two passes under the command's epoch.
  enum class Epoch : std::uint8_t { None, Solid, Fringe };

  std::optional<::gpu::BlendState> blend;
  std::optional<pipeline::StencilSetup> stencil;  // unless `epoch` names one
  std::optional<::gpu::Face> cull;
  const Params* params = nullptr;
  DepthMode depth = DepthMode::Off;
  Ranges ranges = Ranges::Fills;
  Epoch epoch = Epoch::None;
  bool textures = false;        // the command's image and glyph texture, else none
  bool with_triangles = false;  // ZeroUnder
  std::uint32_t drawable = 0;   // Fill, Stroke: the drawable within the command
  pipeline::PipelineKey key;    // the pipeline on the current target
};

// The steps and jobs of a frame's batches, kept by the renderer so that
// their storage is reused.
struct BatchMemory {
  struct Job {
    const Command* command = nullptr;
    Bounds bounds;  // of every vertex the steps draw
    std::uint32_t first_step = 0, step_count = 0, next_step = 0;
    std::uint32_t blockers = 0;  // earlier unfinished jobs whose boxes meet this one's
    std::uint32_t blocked = 0;   // the first of the later jobs it blocks, + 1; 0: none
    std::uint32_t epoch = 0;     // its stroke epoch, once started
    bool uses_epoch = false;
    bool zero_first = false;   // a concave fill that may meet strokes' marks
    bool zero_needed = false;  // whether marks lie under it, as of `zero_checked`
    std::uint64_t zero_checked = ~std::uint64_t{0};  // the builder's marks version
    bool started = false;
  };
  // Which later job a job blocks, and the next such link of the same job
  // (+ 1; 0: none).
  struct Block {
    std::uint32_t job;
    std::uint32_t next;
  };
  std::vector<Job> jobs;
  std::vector<Step> steps;
  std::vector<Block> blocks;
  std::vector<std::uint32_t> window;  // unfinished jobs in command order
};

// Draws fills, strokes and triangle lists (ConvexFill, ConcaveFill, Stroke,
// StencilStroke, Triangles). Each command becomes a few steps. A command's
// steps keep their order; a step may go ahead of the steps of earlier
// commands whose vertex boxes share no point with its command's box, as no
// pixel centre lies in both, so every pixel is painted in the commands'
// order. Of the steps free to go, one of the state drawn last goes first:
// neighbouring shapes apart from each other (a shoal's fins, a field of
// motes) then share each state change, which a software driver pays for
// dearly. Apart strokes share one stencil epoch as well.
//
//   Batcher batcher(context, memory, true);
//   for (const Command& command : frame.commands) batcher.add(command);
//   batcher.flush();  // before any other kind of command, and at the end
class Batcher {
 public:
  // `reorder` false draws each command's steps before the next command's
  // (targets with depth, where order decides more than blending).
  Batcher(Context& context, BatchMemory& memory, bool reorder);
  Batcher(const Batcher&) = delete;
  Batcher& operator=(const Batcher&) = delete;

  // Whether the command is of a kind the batcher draws.
  [[nodiscard]] static bool takes(const Command& command) noexcept;
  // Queues the command's steps (a kind it takes); draws some when the
  // window of open commands is full.
  void add(const Command& command);
  // Draws every queued step.
  void flush();

 private:
  // What a step would set: pipeline, stencil reference and write mask,
  // textures.
  struct Signature {
    pipeline::PipelineKey key;
    std::uint32_t reference = 0;
    std::uint32_t write_mask = 0xFFFFFFFF;
    std::optional<ImageId> image;
    GlyphTexture glyph;
    friend bool operator==(const Signature&, const Signature&) = default;
  };
  using Job = BatchMemory::Job;

  // The state a started job's step sets.
  [[nodiscard]] Signature signature(const Job& job, const Step& step) const noexcept;
  // Whether the job's step, drawn next, would keep the current state;
  // cheapest tests first, as every step asks it of every job free to go.
  [[nodiscard]] bool continues_state(const Job& job, const Step& step) const noexcept;
  // The epoch a job would mark with if it started now.
  [[nodiscard]] std::uint32_t epoch_if_started(const Job& job) const noexcept;
  // False for a job that would need the whole stencil zeroed while others
  // are half drawn.
  [[nodiscard]] bool startable(const Job& job) const noexcept;
  // Whether a concave fill's box meets strokes' marks, so that its
  // zeroing step is drawn.
  [[nodiscard]] bool needs_zeroing(Job& job) const noexcept;
  void start(Job& job);
  // Draws one step of a job free to go.
  void step_once();
  void emit(Job& job, const Step& step);
  void finish(std::size_t window_index);

  static constexpr std::size_t kWindow = 64;

  Context& context_;
  BatchMemory& memory_;
  std::size_t window_limit_;
  std::size_t in_progress_ = 0;  // started, unfinished jobs
  std::optional<Signature> current_;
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
