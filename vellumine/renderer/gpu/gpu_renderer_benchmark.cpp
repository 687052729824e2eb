// A busy 1280 x 720 frame (the stress scene) drawn through the GPU renderer
// and read back each iteration. Reports frames per second and the share of
// each phase: recording in the canvas, the GPU layer (encoding, submission,
// the GPU's work) and the read-back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/gpu_renderer.hpp"
#include "vellumine/renderer/gpu/testing/device.hpp"
#include "vellumine/renderer/gpu/testing/stress_scene.hpp"

namespace vellumine::renderer::gpu {
namespace {

using Clock = std::chrono::steady_clock;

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
  for (auto _ : state) {
    auto start = Clock::now();
    testing::draw_stress_scene(*canvas, *layer, t);
    canvas_time += seconds_since(start);

    start = Clock::now();
    if (auto buffer = canvas->flush_to_output(output)) device->queue.submit({*buffer});
    (void)device->device.poll(::gpu::Maintain::Wait);
    gpu_time += seconds_since(start);

    start = Clock::now();
    auto image = renderer->screenshot();
    benchmark::DoNotOptimize(image);
    read_time += seconds_since(start);
    t += 1.0f / 60.0f;
  }
  const double total = canvas_time + gpu_time + read_time;
  const auto n = static_cast<double>(state.iterations());
  state.counters["fps"] = n / total;
  state.counters["canvas_share"] = canvas_time / total;
  state.counters["gpu_share"] = gpu_time / total;
  state.counters["readback_share"] = read_time / total;
  state.counters["pipelines"] = static_cast<double>(renderer->cached_pipelines());
}
BENCHMARK(BM_StressFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vellumine::renderer::gpu
