// A busy 1280 x 720 frame (the stress scene) drawn through the GPU renderer
// and read back each iteration. Reports frames per second and the share of
// each phase: recording in the canvas, the GPU layer (encoding, submission,
// the GPU's work) and the read-back, and the page faults per frame
// ("page_faults"), and a frame's draw work as the renderer counts it:
// "draws" (vertex ranges drawn), "draw_calls" (indexed draws issued,
// neighbours joined), "pipeline_sets", "bind_group_sets" (parameters and
// textures) and "stencil_refs" (stencil reference sets), each a frame's
// mean. The heap keeps glibc's default settings: the GPU layer
// keeps the driver's memory warm by itself. A few frames are drawn before timing,
// so that pipeline compilation and first-use allocations stay out of the
// measured frames, and the run lasts long enough for many frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/gpu_renderer.hpp"
#include "vellumine/renderer/gpu/testing/device.hpp"
#include "vellumine/renderer/gpu/testing/frame_benchmark.hpp"
#include "vellumine/renderer/gpu/testing/stress_scene.hpp"

namespace vellumine::renderer::gpu {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUpFrames = 10;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_StressFrame1280x720(benchmark::State& state) {
  auto device = testing::TestDevice::open(false);
  if (!device) {
    state.SkipWithError(device.error().c_str());
    return;
  }
  auto owned = std::make_unique<GpuRenderer>(device->device, device->queue);
  GpuRenderer* renderer = owned.get();
  auto canvas = Canvas::make(std::move(owned));
  canvas->set_size(1280, 720, 1);
  const ::gpu::Texture output = device->output(1280, 720);
  auto layer = canvas->create_image({128, 128, ImageFlags::FlipY, PixelFormat::Rgba8});
  if (!layer) {
    state.SkipWithError("no layer image");
    return;
  }
  double canvas_time = 0, gpu_time = 0, read_time = 0;
  float t = 0;
  // One frame, adding each phase's time to the sums.
  const auto frame = [&](double& canvas_sum, double& gpu_sum, double& read_sum) {
    auto start = Clock::now();
    testing::draw_stress_scene(*canvas, *layer, t);
    canvas_sum += seconds_since(start);

    start = Clock::now();
    if (auto buffer = canvas->flush_to_output(output)) device->queue.submit({*buffer});
    (void)device->device.poll(::gpu::Maintain::Wait);
    gpu_sum += seconds_since(start);

    start = Clock::now();
    auto image = renderer->screenshot();
    benchmark::DoNotOptimize(image);
    read_sum += seconds_since(start);
    t += 1.0f / 60.0f;
  };
  // Warm-up: the first frames compile the scene's pipelines and allocate
  // its buffers; they are drawn but not counted.
  double warm_canvas = 0, warm_gpu = 0, warm_read = 0;
  for (int i = 0; i < kWarmUpFrames; ++i) frame(warm_canvas, warm_gpu, warm_read);
  const long faults_start = testing::minor_faults();
  const Counters counts_start = renderer->counters();
  for (auto _ : state) frame(canvas_time, gpu_time, read_time);
  const Counters& counts = renderer->counters();
  const auto per_frame = [&](std::uint64_t now, std::uint64_t then) {
    return static_cast<double>(now - then) / static_cast<double>(state.iterations());
  };
  state.counters["draws"] = per_frame(counts.draws, counts_start.draws);
  state.counters["draw_calls"] = per_frame(counts.draw_calls, counts_start.draw_calls);
  state.counters["pipeline_sets"] = per_frame(counts.pipeline_sets, counts_start.pipeline_sets);
  state.counters["bind_group_sets"] =
      per_frame(counts.bind_group_sets + counts.texture_bind_group_sets,
                counts_start.bind_group_sets + counts_start.texture_bind_group_sets);
  state.counters["stencil_refs"] =
      per_frame(counts.stencil_reference_sets, counts_start.stencil_reference_sets);
  state.counters["page_faults"] =
      static_cast<double>(testing::minor_faults() - faults_start) / static_cast<double>(state.iterations());
  const double total = canvas_time + gpu_time + read_time;
  const auto n = static_cast<double>(state.iterations());
  state.counters["fps"] = n / total;
  state.counters["canvas_share"] = canvas_time / total;
  state.counters["gpu_share"] = gpu_time / total;
  state.counters["readback_share"] = read_time / total;
  state.counters["pipelines"] = static_cast<double>(renderer->cached_pipelines());
}
BENCHMARK(BM_StressFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace vellumine::renderer::gpu
