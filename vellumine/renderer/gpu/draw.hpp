// The GPU renderer's draw steps, one per command kind. Each chooses per pass
// the culling, stencil setup, blend, depth mode, parameters and textures,
// prepares the open pass through the mapper and draws the index ranges of
// the command's vertex ranges. Stencil values that a step changes are
// returned to zero before it ends.
#pragma once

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
void convex_fill(Context& context, const Command& command, const Params& params);
// Winding pass into the stencil, fringe outside the fill, cover pass; after
// stencil strokes in the pass, the fill's pixels are zeroed first.
void concave_fill(Context& context, const Command& command, const Params& stencil_params,
                  const Params& fill_params);
void stroke(Context& context, const Command& command, const Params& params);
// Solid pass (second params) and fringe pass (first params) under the
// stroke's own stencil epoch; when the epochs run out, the whole target's
// stencil is zeroed first.
void stencil_stroke(Context& context, const Command& command, const Params& second,
                    const Params& first);
void triangles(Context& context, const Command& command, const Params& params);
// The screen texture (bottom-up) copied into the output (top-down), each
// pixel as it is.
void present(Context& context, const ::gpu::Texture& screen);
// Two blur passes of the command's image into `target` through an
// intermediate texture, then back to `current` (the frame's target). Skipped
// when the source or the target is not a live image.
void gaussian_blur_filter(Context& context, const ::gpu::Device& device, RenderTarget current,
                          const Command& command, float sigma, ImageId target);

}  // namespace vellumine::renderer::gpu::draw
