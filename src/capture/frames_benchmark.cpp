// The recording's frame loop on lavapipe, split into its parts: the App's
// step (driver and update), drawing (recording the frame into the canvas),
// the GPU with the read-back, PNG encoding and file writing. Reports frames
// per second ("fps"), each part's milliseconds per frame and the page faults
// per frame ("page_faults": lavapipe's time follows the fresh memory it
// faults in). Then the loop as the recording runs it, frame i encoded while
// frame i + 1 is on the GPU, at one to three frames in flight. Both keep
// freed memory as a recording does. Then PNG encoding alone at several settings on one game frame, with the file size,
// which chose the fixed settings of the frame files.
//
//   build/benchmarks/murkmere_app_frames_benchmark
#include <benchmark/benchmark.h>
#include <spng.h>
#include <sys/resource.h>
#include <time.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/app.hpp"
#include "base/memory.hpp"
#include "capture.hpp"
#include "capture/driver.hpp"
#include "capture/frames.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using capture::frames::FrameWriter;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor seconds of this thread, and of the whole process.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}
double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Where the benchmark's file goes: the system's temporary directory.
std::filesystem::path scratch_file() {
  return std::filesystem::temp_directory_path() / "murkmere-frames-benchmark.png";
}

// The bytes written through a buffer of the frame writer's size.
bool write_bytes(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::setvbuf(file, nullptr, _IOFBF, capture::frames::kPngBufferBytes);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

void BM_RecordingFrame(benchmark::State& state) {
  base::keep_freed_memory();
  auto writer = FrameWriter::make();
  if (!writer) {
    state.SkipWithError(writer.error().c_str());
    return;
  }
  auto [driver, app] = capture::driver::Driver::start(1, static_cast<std::uint32_t>(state.range(0)));
  const std::filesystem::path path = scratch_file();
  double step = 0, draw = 0, gpu = 0, encode = 0, write = 0;
  const auto frame = [&]() -> bool {
    auto start = Clock::now();
    driver.step(app, capture::frames::kStep);
    step += seconds_since(start);
    start = Clock::now();
    capture::render_frame(writer->canvas(), app, writer->fonts());
    draw += seconds_since(start);
    start = Clock::now();
    auto image = writer->render();
    gpu += seconds_since(start);
    if (!image) return false;
    start = Clock::now();
    auto bytes = capture::frames::encode_png(*image);
    encode += seconds_since(start);
    if (!bytes) return false;
    start = Clock::now();
    const bool written = write_bytes(*bytes, path);
    write += seconds_since(start);
    return written;
  };
  // Past the first frames, whose pipelines and atlases are still being made.
  for (int i = 0; i < 10; ++i) {
    if (!frame()) {
      state.SkipWithError("a warm-up frame failed");
      return;
    }
  }
  step = draw = gpu = encode = write = 0;
  const long faults = minor_faults();
  for (auto _ : state) {
    if (!frame()) {
      state.SkipWithError("a frame failed");
      return;
    }
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = frames / (step + draw + gpu + encode + write);
  state.counters["step_ms"] = 1000 * step / frames;
  state.counters["draw_ms"] = 1000 * draw / frames;
  state.counters["gpu_readback_ms"] = 1000 * gpu / frames;
  state.counters["png_ms"] = 1000 * encode / frames;
  state.counters["file_ms"] = 1000 * write / frames;
  state.counters["page_faults"] = static_cast<double>(minor_faults() - faults) / frames;
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}
BENCHMARK(BM_RecordingFrame)
    ->ArgName("start_depth")
    ->Arg(0)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

// The recording's own loop: step, then queue the frame, which stores the
// oldest one in flight. Per frame: "fps", "page_faults", the recording
// thread's processor time ("caller_cpu_ms": step, drawing, read-back copy,
// PNG and file), the rest of the frame's real time, which the thread spent
// waiting for the GPU or off the processor ("wait_ms"), and the processor
// time of lavapipe's threads ("gpu_cpu_ms": the process less this thread).
void BM_RecordingPipelined(benchmark::State& state) {
  base::keep_freed_memory();
  auto writer = FrameWriter::make(static_cast<std::size_t>(state.range(0)));
  if (!writer) {
    state.SkipWithError(writer.error().c_str());
    return;
  }
  auto [driver, app] = capture::driver::Driver::start(1, 0);
  const std::filesystem::path path = scratch_file();
  const auto frame = [&] {
    driver.step(app, capture::frames::kStep);
    return writer->queue(app, path).has_value();
  };
  for (int i = 0; i < 10; ++i) {
    if (!frame()) {
      state.SkipWithError("a warm-up frame failed");
      return;
    }
  }
  const long faults = minor_faults();
  const double thread_start = thread_cpu_seconds();
  const double process_start = process_cpu_seconds();
  const auto start = Clock::now();
  for (auto _ : state) {
    if (!frame()) {
      state.SkipWithError("a frame failed");
      return;
    }
  }
  const double seconds = seconds_since(start);
  const double caller = thread_cpu_seconds() - thread_start;
  const double process = process_cpu_seconds() - process_start;
  const double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = frames / seconds;
  state.counters["caller_cpu_ms"] = 1000 * caller / frames;
  state.counters["wait_ms"] = 1000 * (seconds - caller) / frames;
  state.counters["gpu_cpu_ms"] = 1000 * (process - caller) / frames;
  state.counters["page_faults"] = static_cast<double>(minor_faults() - faults) / frames;
  (void)writer->finish();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}
BENCHMARK(BM_RecordingPipelined)
    ->ArgName("frames_in_flight")
    ->DenseRange(1, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

// One frame of play two seconds in, read back once for all settings.
const std::optional<snapshade::Image>& game_frame() {
  static const std::optional<snapshade::Image> image = []() -> std::optional<snapshade::Image> {
    auto writer = FrameWriter::make();
    if (!writer) return std::nullopt;
    auto [driver, app] = capture::driver::Driver::start(1, 0);
    for (int i = 0; i < 120; ++i) driver.step(app, capture::frames::kStep);
    capture::render_frame(writer->canvas(), app, writer->fonts());
    auto image = writer->render();
    if (!image) return std::nullopt;
    return std::move(*image);
  }();
  return image;
}

void BM_EncodeGameFrame(benchmark::State& state) {
  const auto& image = game_frame();
  if (!image) {
    state.SkipWithError("no game frame");
    return;
  }
  const capture::frames::PngSettings settings{static_cast<int>(state.range(0)),
                                              static_cast<int>(state.range(1)),
                                              static_cast<int>(state.range(2))};
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = capture::frames::encode_png(*image, settings);
    if (!bytes) {
      state.SkipWithError(bytes.error().message().c_str());
      return;
    }
    size = bytes->size();
  }
  state.counters["kib"] = static_cast<double>(size) / 1024;
}
BENCHMARK(BM_EncodeGameFrame)
    ->ArgNames({"level", "filters", "strategy"})
    ->Args({0, SPNG_FILTER_CHOICE_NONE, Z_DEFAULT_STRATEGY})
    ->Args({1, SPNG_FILTER_CHOICE_NONE, Z_DEFAULT_STRATEGY})
    ->Args({1, SPNG_FILTER_CHOICE_NONE, Z_RLE})
    ->Args({1, SPNG_FILTER_CHOICE_SUB, Z_DEFAULT_STRATEGY})
    ->Args({1, SPNG_FILTER_CHOICE_UP, Z_DEFAULT_STRATEGY})
    ->Args({1, SPNG_FILTER_CHOICE_PAETH, Z_DEFAULT_STRATEGY})
    ->Args({1, SPNG_FILTER_CHOICE_ALL, Z_DEFAULT_STRATEGY})
    ->Args({1, SPNG_FILTER_CHOICE_SUB, Z_FILTERED})
    ->Args({1, SPNG_FILTER_CHOICE_SUB, Z_RLE})
    ->Args({1, SPNG_FILTER_CHOICE_UP, Z_RLE})
    ->Args({1, SPNG_FILTER_CHOICE_SUB, Z_HUFFMAN_ONLY})
    ->Args({3, SPNG_FILTER_CHOICE_SUB, Z_DEFAULT_STRATEGY})
    ->Args({6, SPNG_FILTER_CHOICE_SUB, Z_DEFAULT_STRATEGY})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole file step as the writer does it: encoding streamed to the file.
void BM_WriteGameFramePng(benchmark::State& state) {
  const auto& image = game_frame();
  if (!image) {
    state.SkipWithError("no game frame");
    return;
  }
  const std::filesystem::path path = scratch_file();
  for (auto _ : state) {
    if (!capture::frames::write_png(*image, path)) {
      state.SkipWithError("write failed");
      return;
    }
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}
BENCHMARK(BM_WriteGameFramePng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
