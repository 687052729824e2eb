// Benchmark helpers for whole frames drawn by both renderers side by side at
// one size: each frame recorded, drawn and read back, after a warm-up
// (pipelines, caches, recycled memory). Each benchmark reports real time per
// frame, frames per second ("fps"), the share of the time spent below the
// canvas, in the renderer, the driver and the read-back ("driver_share"),
// the processor time of all threads per frame ("all_threads_cpu_ms"), the
// page faults per frame ("page_faults"), and the processor time per frame of
// the busiest thread other than the calling one ("busiest_other_thread_ms"):
// lavapipe replays each submission on a queue thread of its own, while
// OpenGL on llvmpipe does that work on the calling thread. The GPU path also
// reports its state calls per frame: "pipeline_sets", "bind_group_sets"
// (parameters), "texture_group_sets", "stencil_reference_sets", "draws"
// (vertex ranges) and "draw_calls".
//
//   register_frame_benchmarks("BM_Frame1280x720", 1280, 720, scenes);
//
// Benchmark code only: needs Google Benchmark, EGL and libspng.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/gpu_renderer.hpp"
#include "vellumine/renderer/gpu/testing/parity.hpp"

namespace vellumine::renderer::gpu::testing {

// Records one frame of a scene; `frame` counts frames from 0. False: the
// frame failed.
using SceneFn = std::function<bool(Canvas& canvas, int frame)>;
// A scene set up once per canvas; an empty function when it cannot be.
using SceneFactory = std::function<SceneFn(Canvas& canvas)>;

struct NamedScene {
  const char* name;
  SceneFactory factory;
};

enum class Backend { OpenGl, Gpu };

namespace detail {

// Nanoseconds on the processor of each thread of the process by thread id
// (the first field of Linux's per-task schedstat); empty where there is none.
inline std::map<std::string, double> thread_run_times() {
  std::map<std::string, double> out;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream stat(task.path() / "schedstat");
    double ns = 0;
    if (stat >> ns) out[task.path().filename().string()] = ns;
  }
  return out;
}

}  // namespace detail

// The process's minor page faults so far.
inline long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

inline void run_frames(benchmark::State& state, Backend backend, std::uint32_t width,
                       std::uint32_t height, const SceneFactory& factory) {
  using Clock = std::chrono::steady_clock;
  constexpr int kWarmUpFrames = 5;
  auto pair = TwoCanvases::open(width, height, false);
  if (!pair) {
    state.SkipWithError(pair.error().c_str());
    return;
  }
  auto& two = **pair;
  Canvas& canvas = backend == Backend::OpenGl ? two.gl() : two.gpu();
  const SceneFn scene = factory(canvas);
  if (!scene) {
    state.SkipWithError("the scene cannot be set up");
    return;
  }
  // Below the canvas: the renderer, the driver's work and the read-back.
  // The GPU side draws bottom-up straight into its output, as the recorder
  // does.
  const auto draw_and_read = [&]() -> bool {
    if (backend == Backend::OpenGl) {
      canvas.flush();
    } else if (auto buffer = canvas.flush_to_output(two.gpu_output(), OutputRows::BottomUp)) {
      two.gpu_device().queue.submit({*buffer});
    }
    auto image = canvas.renderer().screenshot();
    benchmark::DoNotOptimize(image);
    return image.has_value();
  };
  int frame = 0;
  for (; frame < kWarmUpFrames; ++frame) {
    if (!scene(canvas, frame) || !draw_and_read()) {
      state.SkipWithError("a warm-up frame failed");
      return;
    }
  }
  double below = 0, total = 0;
  auto* gpu = dynamic_cast<GpuRenderer*>(&canvas.renderer());
  const Counters counters_start = gpu ? gpu->counters() : Counters{};
  const long faults_start = minor_faults();
  const std::clock_t cpu_start = std::clock();
  const auto threads_start = detail::thread_run_times();
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!scene(canvas, frame++)) {
      state.SkipWithError("the scene failed");
      return;
    }
    const auto recorded = Clock::now();
    if (!draw_and_read()) {
      state.SkipWithError("the read-back failed");
      return;
    }
    const auto end = Clock::now();
    below += std::chrono::duration<double>(end - recorded).count();
    total += std::chrono::duration<double>(end - start).count();
  }
  const double frames =
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  if (gpu) {
    const Counters& now = gpu->counters();
    const auto per_frame = [&](std::uint64_t Counters::*field) {
      return static_cast<double>(now.*field - counters_start.*field) / frames;
    };
    state.counters["pipeline_sets"] = per_frame(&Counters::pipeline_sets);
    state.counters["texture_group_sets"] = per_frame(&Counters::texture_bind_group_sets);
    state.counters["bind_group_sets"] = per_frame(&Counters::bind_group_sets);
    state.counters["stencil_reference_sets"] = per_frame(&Counters::stencil_reference_sets);
    state.counters["draws"] = per_frame(&Counters::draws);
    state.counters["draw_calls"] = per_frame(&Counters::draw_calls);
  }
  double busiest = 0;
  const std::string caller = std::to_string(gettid());
  for (const auto& [tid, ns] : detail::thread_run_times()) {
    const auto start = threads_start.find(tid);
    if (tid == caller || start == threads_start.end()) continue;
    busiest = std::max(busiest, ns - start->second);
  }
  state.counters["busiest_other_thread_ms"] = busiest / 1e6 / frames;
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["driver_share"] = total > 0 ? below / total : 0;
  state.counters["page_faults"] =
      static_cast<double>(minor_faults() - faults_start) / frames;
  // Processor time of every thread (the driver's included) per frame: less
  // sensitive than real time to other load on the machine.
  state.counters["all_threads_cpu_ms"] =
      1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC / frames;
}

// Registers <prefix>/<scene>/OpenGl and <prefix>/<scene>/Gpu for each scene,
// in milliseconds of real time.
inline void register_frame_benchmarks(const std::string& prefix, std::uint32_t width,
                                      std::uint32_t height, std::span<const NamedScene> scenes) {
  for (const NamedScene& scene : scenes) {
    for (const auto& [backend, label] :
         {std::pair{Backend::OpenGl, "OpenGl"}, std::pair{Backend::Gpu, "Gpu"}}) {
      const std::string name = prefix + "/" + scene.name + "/" + label;
      benchmark::RegisterBenchmark(name.c_str(),
                                   [backend, width, height,
                                    factory = scene.factory](benchmark::State& state) {
                                     run_frames(state, backend, width, height, factory);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace vellumine::renderer::gpu::testing
