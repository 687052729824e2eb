// `Canvas::flush_to_output`: the canvas's frame end on the GPU renderer.
#include <cassert>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/gpu_renderer.hpp"

namespace vellumine {

std::optional<::gpu::CommandBuffer> Canvas::flush_to_output(const ::gpu::Texture& output,
                                                            renderer::gpu::OutputRows rows) {
  auto* renderer = dynamic_cast<renderer::gpu::GpuRenderer*>(renderer_.get());
  assert(renderer != nullptr && "flush_to_output needs a canvas drawing through a GpuRenderer");
  if (renderer == nullptr) {
    flush();
    return std::nullopt;
  }
  // A frame left over from a plain flush is not this frame's.
  (void)renderer->take_command_buffer();
  renderer->set_output(output, rows);
  flush();
  return renderer->take_command_buffer();
}

}  // namespace vellumine
