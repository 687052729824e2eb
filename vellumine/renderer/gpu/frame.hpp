// The GPU frame end of a canvas whose renderer is a `GpuRenderer`.
//
//   if (auto buffer = flush_to_output(canvas, target.texture)) queue.submit({*buffer});
#pragma once

#include <optional>

#include "gpu/gpu.hpp"
#include "vellumine/canvas.hpp"

namespace vellumine::renderer::gpu {

// Draws the canvas's recorded frame into the output texture and ends the
// frame (lists emptied, unused gradient textures released). Returns the
// finished command buffer for the caller to submit; none when the frame had
// no commands (the output is then left as it was). Requires the canvas's
// renderer to be a GpuRenderer.
[[nodiscard]] std::optional<::gpu::CommandBuffer> flush_to_output(Canvas& canvas,
                                                                  const ::gpu::Texture& output);

}  // namespace vellumine::renderer::gpu
