#include "vellumine/renderer/gpu/frame.hpp"

#include <cassert>

#include "vellumine/renderer/gpu/gpu_renderer.hpp"

namespace vellumine::renderer::gpu {

std::optional<::gpu::CommandBuffer> flush_to_output(Canvas& canvas, const ::gpu::Texture& output) {
  auto* renderer = dynamic_cast<GpuRenderer*>(&canvas.renderer());
  assert(renderer != nullptr && "flush_to_output needs a canvas drawing through a GpuRenderer");
  if (renderer == nullptr) {
    canvas.flush();
    return std::nullopt;
  }
  // A frame left over from a plain flush is not this frame's.
  (void)renderer->take_command_buffer();
  renderer->set_output(output);
  canvas.flush();
  return renderer->take_command_buffer();
}

}  // namespace vellumine::renderer::gpu
