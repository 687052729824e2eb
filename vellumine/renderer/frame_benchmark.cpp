// Both renderers side by side at 1280 x 720: each frame recorded, drawn and
// read back, for four scenes (an empty frame, the known scene, the stress
// scene and the game-like scene). Each benchmark warms up first (pipelines,
// caches, recycled memory) and reports real time per frame, frames per
// second ("fps") and the share of the time spent below the canvas, in the
// renderer, the driver and the read-back ("driver_share"), and the processor
// time of all threads per frame ("all_threads_cpu_ms") and the page faults
// per frame ("page_faults"): on lavapipe most of the GPU path's time can go
// to the driver faulting in fresh memory, and this shows when it does. The
// processor time per frame of the busiest thread other than the calling one
// ("busiest_other_thread_ms") shows the driver's long pole: lavapipe replays
// each submission on a queue thread of its own, while OpenGL on llvmpipe
// does that work on the calling thread. The
// GPU path also reports its state calls per frame: "pipeline_sets",
// "bind_group_sets" (parameters), "texture_group_sets", "draws" (vertex
// ranges) and "draw_calls".
//
// The program keeps freed memory in the process (base::keep_freed_memory,
// as a recording does) from its start: lavapipe frees and takes back
// megabytes a frame, and both renderers run in this one process under the
// same heap settings.
//
//   build/benchmarks/vellumine_frame_benchmark --benchmark_filter=Game
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "base/memory.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/gpu_renderer.hpp"
#include "vellumine/renderer/gpu/testing/parity.hpp"
#include "vellumine/renderer/gpu/testing/stress_scene.hpp"
#include "vellumine/testing/game_scene.hpp"
#include "vellumine/testing/scene.hpp"

namespace vellumine {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr int kWarmUpFrames = 5;

// Records one frame of a scene; `frame` counts frames from 0.
using SceneFn = std::function<bool(Canvas& canvas, int frame)>;
// A scene set up once per canvas.
using SceneFactory = std::function<SceneFn(Canvas& canvas)>;

SceneFn empty_scene(Canvas&) {
  return [](Canvas& canvas, int) {
    canvas.clear_rect(0, 0, kWidth, kHeight, Color::rgbaf(0, 0, 0, 1));
    return true;
  };
}

SceneFn known_scene(Canvas&) {
  // The scene makes two images a frame; the frame after drops them.
  auto images = std::make_shared<std::vector<ImageId>>();
  return [images](Canvas& canvas, int) {
    for (ImageId id : *images) canvas.delete_image(id);
    auto scene = testing::draw_scene(canvas);
    if (!scene) return false;
    *images = scene->images;
    return true;
  };
}

SceneFn stress_scene(Canvas& canvas) {
  auto layer = canvas.create_image({128, 128, ImageFlags::FlipY, PixelFormat::Rgba8});
  if (!layer) return {};
  return [id = *layer](Canvas& c, int frame) {
    renderer::gpu::testing::draw_stress_scene(c, id, static_cast<float>(frame) / 60.0f);
    return true;
  };
}

SceneFn game_scene(Canvas& canvas) {
  auto fonts = testing::GameSceneFonts::load(canvas);
  if (!fonts) return {};
  return [fonts = *fonts](Canvas& c, int frame) {
    return testing::draw_game_scene(c, fonts, static_cast<float>(frame) / 60.0f).has_value();
  };
}

// Nanoseconds on the processor of each thread of the process by thread id
// (the first field of Linux's per-task schedstat); empty where there is none.
std::map<std::string, double> thread_run_times() {
  std::map<std::string, double> out;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream stat(task.path() / "schedstat");
    double ns = 0;
    if (stat >> ns) out[task.path().filename().string()] = ns;
  }
  return out;
}

enum class Backend { OpenGl, Gpu };

void run(benchmark::State& state, Backend backend, const SceneFactory& factory) {
  auto pair = renderer::gpu::testing::TwoCanvases::open(kWidth, kHeight, false);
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
  const auto draw_and_read = [&]() -> bool {
    if (backend == Backend::OpenGl) {
      canvas.flush();
    } else if (auto buffer = canvas.flush_to_output(two.gpu_output())) {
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
  const auto minor_faults = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  };
  auto* gpu = dynamic_cast<renderer::gpu::GpuRenderer*>(&canvas.renderer());
  const renderer::gpu::Counters counters_start = gpu ? gpu->counters() : renderer::gpu::Counters{};
  const long faults_start = minor_faults();
  const std::clock_t cpu_start = std::clock();
  const auto threads_start = thread_run_times();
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
    const renderer::gpu::Counters& now = gpu->counters();
    state.counters["pipeline_sets"] =
        static_cast<double>(now.pipeline_sets - counters_start.pipeline_sets) / frames;
    state.counters["texture_group_sets"] =
        static_cast<double>(now.texture_bind_group_sets - counters_start.texture_bind_group_sets) /
        frames;
    state.counters["bind_group_sets"] =
        static_cast<double>(now.bind_group_sets - counters_start.bind_group_sets) / frames;
    state.counters["draws"] = static_cast<double>(now.draws - counters_start.draws) / frames;
    state.counters["draw_calls"] =
        static_cast<double>(now.draw_calls - counters_start.draw_calls) / frames;
  }
  double busiest = 0;
  const std::string caller = std::to_string(gettid());
  for (const auto& [tid, ns] : thread_run_times()) {
    const auto start = threads_start.find(tid);
    if (tid == caller || start == threads_start.end()) continue;
    busiest = std::max(busiest, ns - start->second);
  }
  state.counters["busiest_other_thread_ms"] = busiest / 1e6 / frames;
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["driver_share"] = total > 0 ? below / total : 0;
  // Processor time of every thread (the driver's included) per frame: less
  // sensitive than real time to other load on the machine.
  state.counters["page_faults"] = static_cast<double>(minor_faults() - faults_start) / frames;
  state.counters["all_threads_cpu_ms"] =
      1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC / frames;
}

void register_all() {
  struct Named {
    const char* name;
    SceneFactory factory;
  };
  const Named scenes[] = {{"Empty", empty_scene},
                          {"KnownScene", known_scene},
                          {"StressScene", stress_scene},
                          {"GameScene", game_scene}};
  for (const Named& scene : scenes) {
    for (const auto& [backend, label] :
         {std::pair{Backend::OpenGl, "OpenGl"}, std::pair{Backend::Gpu, "Gpu"}}) {
      const std::string name = std::string("BM_Frame1280x720/") + scene.name + "/" + label;
      benchmark::RegisterBenchmark(name.c_str(),
                                   [backend, factory = scene.factory](benchmark::State& state) {
                                     run(state, backend, factory);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

// Before any device is made.
const bool registered = (base::keep_freed_memory(), register_all(), true);

}  // namespace
}  // namespace vellumine
