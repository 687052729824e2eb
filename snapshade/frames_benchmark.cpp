// The recorder's frame loop at 1280 x 720 on the game-like scene: record the
// frame in the canvas, draw it through the GPU renderer into a capture
// target, read it back and encode it as PNG (in memory, as the frame writer
// would before writing the file), all on one thread. Run with 1, 2 and 3
// frames in flight: with more than one, the GPU draws frame N+1 while this
// thread encodes frame N. Reports real time per frame, frames per second
// ("fps") and the shares of recording ("canvas_share"), waiting for the
// GPU and the read-back ("wait_share") and PNG encoding ("png_share"), and
// the processor time of all threads per frame ("all_threads_cpu_ms").
// Warmed up first. Freed memory stays in the process, as in a recording:
// otherwise lavapipe's frees and fresh allocations of megabytes a frame
// make the run alternate between fast and several times slower.
//
//   build/benchmarks/snapshade_frames_benchmark
#include <benchmark/benchmark.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <optional>
#include <memory>

#include "base/memory.hpp"
#include "snapshade/headless.hpp"
#include "vellumine/canvas.hpp"
#include "vellumine/renderer/gpu/gpu_renderer.hpp"
#include "vellumine/testing/game_scene.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr int kWarmUpFrames = 5;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The recorder's settings: the fastest compression level, the one row filter
// that suits smooth gradients best for its cost, run-length matching.
constexpr int kPngLevel = 1;
constexpr int kPngFilters = SPNG_FILTER_CHOICE_SUB;

// An 8-bit RGBA PNG of the image in memory; its size in bytes, 0 on failure.
std::size_t encode_png(const snapshade::Image& image, int level = kPngLevel,
                       int filters = kPngFilters) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) return 0;
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, filters);
  if (level == kPngLevel) spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE);
  spng_ihdr ihdr{image.width, image.height, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  int error = spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  void* png = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
  spng_ctx_free(ctx);
  std::free(png);
  return png == nullptr ? 0 : size;
}

// The frame writer's parts: the device, a 1280 x 720 canvas on the GPU
// renderer, and the game-like scene's fonts in it.
struct Writer {
  snapshade::Headless headless;
  std::unique_ptr<vellumine::Canvas> canvas;
  vellumine::testing::GameSceneFonts fonts;

  // Skips the benchmark with the reason when a part cannot be made.
  static std::optional<Writer> open(benchmark::State& state) {
    auto headless = snapshade::Headless::blocking();
    if (!headless) {
      state.SkipWithError(headless.error().message().c_str());
      return std::nullopt;
    }
    auto canvas = vellumine::Canvas::make(std::make_unique<vellumine::renderer::gpu::GpuRenderer>(
        headless->device(), headless->queue()));
    if (!canvas) {
      state.SkipWithError("cannot create canvas");
      return std::nullopt;
    }
    auto owned = std::make_unique<vellumine::Canvas>(std::move(*canvas));
    owned->set_size(kWidth, kHeight, 1);
    auto fonts = vellumine::testing::GameSceneFonts::load(*owned);
    if (!fonts) {
      state.SkipWithError("cannot load fonts");
      return std::nullopt;
    }
    return Writer{std::move(*headless), std::move(owned), *fonts};
  }
};

void BM_RecordGameScene1280x720(benchmark::State& state) {
  base::keep_freed_memory();
  const auto depth = static_cast<std::size_t>(state.range(0));
  auto writer = Writer::open(state);
  if (!writer) return;
  snapshade::Headless* headless = &writer->headless;
  vellumine::Canvas* canvas = writer->canvas.get();
  const vellumine::testing::GameSceneFonts* fonts = &writer->fonts;
  snapshade::FramesInFlight frames = snapshade::FramesInFlight::make(
      *headless, kWidth, kHeight, gpu::TextureFormat::Rgba8Unorm, depth);

  double canvas_time = 0, wait_time = 0, png_time = 0;
  std::size_t png_bytes = 0;
  int frame = 0;
  // One frame of the loop; false on failure.
  const auto step = [&]() -> bool {
    auto start = Clock::now();
    if (!vellumine::testing::draw_game_scene(*canvas, *fonts, static_cast<float>(frame++) / 60))
      return false;
    if (auto buffer = canvas->flush_to_output(frames.next_target().texture))
      headless->queue().submit({*buffer});
    canvas_time += seconds_since(start);

    start = Clock::now();
    auto done = frames.submit();
    wait_time += seconds_since(start);
    if (!done) return false;
    if (*done) {
      start = Clock::now();
      png_bytes = encode_png(**done);
      png_time += seconds_since(start);
      if (png_bytes == 0) return false;
    }
    return true;
  };
  for (int i = 0; i < kWarmUpFrames; ++i) {
    if (!step()) {
      state.SkipWithError("a warm-up frame failed");
      return;
    }
  }
  canvas_time = wait_time = png_time = 0;
  const std::clock_t cpu_start = std::clock();
  for (auto _ : state) {
    if (!step()) {
      state.SkipWithError("a frame failed");
      return;
    }
  }
  const double total = canvas_time + wait_time + png_time;
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["canvas_share"] = canvas_time / total;
  state.counters["wait_share"] = wait_time / total;
  state.counters["png_share"] = png_time / total;
  state.counters["png_kib"] = static_cast<double>(png_bytes) / 1024;
  state.counters["all_threads_cpu_ms"] =
      1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_RecordGameScene1280x720)
    ->ArgName("in_flight")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// PNG encoding alone, of one game-like frame, at compression levels 0
// (stored), 1 and 6 and with the SUB filter or all filters, for the share
// encoding takes of the loop above.
void BM_EncodeGameFramePng(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int filters = state.range(1) != 0 ? SPNG_FILTER_CHOICE_ALL : SPNG_FILTER_CHOICE_SUB;
  auto writer = Writer::open(state);
  if (!writer) return;
  snapshade::Headless* headless = &writer->headless;
  vellumine::Canvas* canvas = writer->canvas.get();
  const vellumine::testing::GameSceneFonts* fonts = &writer->fonts;
  const snapshade::Target target =
      headless->target(kWidth, kHeight, gpu::TextureFormat::Rgba8Unorm);
  if (!vellumine::testing::draw_game_scene(*canvas, *fonts, 2.5f)) return;
  if (auto buffer = canvas->flush_to_output(target.texture)) headless->queue().submit({*buffer});
  auto image = headless->read_image(target);
  if (!image) {
    state.SkipWithError(image.error().message().c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) bytes = encode_png(*image, level, filters);
  state.counters["png_kib"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_EncodeGameFramePng)
    ->ArgNames({"level", "all_filters"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({6, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
