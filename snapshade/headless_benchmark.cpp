// Render and read back an empty 1280 x 720 frame: the floor under the
// recorder's frame rate (frames per second in the "frames" counter). The
// time is wall-clock time: most of a frame is spent waiting for the device
// and the read-back, which CPU time leaves out.
#include <benchmark/benchmark.h>

#include "snapshade/headless.hpp"

namespace {

void BM_EmptyFrameReadBack(benchmark::State& state) {
  auto headless = snapshade::Headless::blocking();
  if (!headless) {
    state.SkipWithError(headless.error().message().c_str());
    return;
  }
  const snapshade::Target target = headless->target(1280, 720, gpu::TextureFormat::Rgba8Unorm);
  for (auto _ : state) {
    gpu::CommandEncoder encoder = headless->device().create_command_encoder("frame");
    {
      gpu::RenderPass pass =
          encoder.begin_render_pass({.label = "frame",
                                     .color_attachments = {gpu::RenderPassColorAttachment{
                                         target.view, gpu::LoadOp::clear_to({0, 0, 0, 1})}},
                                     .depth_stencil_attachment = std::nullopt});
    }
    headless->queue().submit({encoder.finish()});
    auto image = headless->read_image(target);
    if (!image) {
      state.SkipWithError(image.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(image->pixels.data());
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyFrameReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
