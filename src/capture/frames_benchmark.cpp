// The recording's frame loop on lavapipe. First the real game's default
// recording (600 frames, seed 1, from the surface) as record() makes it,
// with the heap's defaults and then keeping freed memory as the recorder
// does: frames per second ("fps"), page faults per frame ("page_faults":
// lavapipe's time follows the fresh memory it faults in) and the part of
// the time spent encoding and writing the PNG files ("png_share",
// "png_ms"). Then one frame split into its parts: the App's step (driver
// and update), drawing (recording the frame into the canvas), the GPU with
// the read-back, PNG encoding and file writing; then the loop as the
// recording runs it, frame i encoded while frame i + 1 is on the GPU, at
// one to three frames in flight. Then PNG encoding alone on 20 frames of
// play at each setting, against libspng with zlib as the frames were
// written before, with the mean file size: it chose the fixed settings of
// the frame files.
//
//   build/benchmarks/murkmere_app_frames_benchmark
//
// The heap's defaults can be measured only before any benchmark here keeps
// freed memory, which lasts for the process: the default recording with
// keep_freed_memory:0 runs first, or is skipped.
#include <benchmark/benchmark.h>
#include <spng.h>
#include <sys/resource.h>
#include <time.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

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

// Keeps freed memory as the recorder does, and remembers that it did.
bool memory_kept = false;
void keep_freed_memory() {
  base::keep_freed_memory();
  memory_kept = true;
}

// Where the benchmark's files go: the system's temporary directory.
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

// The default recording's loop, as capture::frames::record runs it, into a
// scratch directory: a whole recording per iteration.
void BM_DefaultRecording(benchmark::State& state) {
  const bool keep = state.range(0) != 0;
  if (!keep && memory_kept) {
    state.SkipWithError("freed memory is already kept in this process");
    return;
  }
  if (keep) keep_freed_memory();
  const capture::Recording recording{
      std::filesystem::temp_directory_path() / "murkmere-frames-benchmark", 1, 10.0f, 0};
  std::filesystem::create_directories(recording.output);
  const std::uint64_t frames = capture::frames::frame_count(recording.seconds);
  double seconds = 0, png = 0;
  long faults = 0;
  for (auto _ : state) {
    auto writer = FrameWriter::make(capture::frames::kFramesInFlight);
    if (!writer) {
      state.SkipWithError(writer.error().c_str());
      return;
    }
    auto [driver, app] = capture::driver::Driver::start(recording.seed, recording.start_depth);
    const long faults_start = minor_faults();
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < frames; ++i) {
      driver.step(app, capture::frames::kStep);
      if (!writer->queue(app, recording.frame_path(i))) {
        state.SkipWithError("a frame failed");
        return;
      }
    }
    if (!writer->finish()) {
      state.SkipWithError("a frame failed");
      return;
    }
    seconds += seconds_since(start);
    faults += minor_faults() - faults_start;
    png += writer->png_seconds();
  }
  const double all = static_cast<double>(frames * state.iterations());
  state.counters["fps"] = all / seconds;
  state.counters["page_faults"] = static_cast<double>(faults) / all;
  state.counters["png_ms"] = 1000 * png / all;
  state.counters["png_share"] = png / seconds;
  std::error_code ignored;
  std::filesystem::remove_all(recording.output, ignored);
}
BENCHMARK(BM_DefaultRecording)
    ->ArgName("keep_freed_memory")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_RecordingFrame(benchmark::State& state) {
  keep_freed_memory();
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
  keep_freed_memory();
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

// Twenty frames of play, one every half second of the default recording,
// read back once for every setting.
const std::vector<snapshade::Image>& game_frames() {
  static const std::vector<snapshade::Image> images = [] {
    std::vector<snapshade::Image> out;
    keep_freed_memory();
    auto writer = FrameWriter::make();
    if (!writer) return out;
    auto [driver, app] = capture::driver::Driver::start(1, 0);
    for (int i = 1; i <= 600; ++i) {
      driver.step(app, capture::frames::kStep);
      if (i % 30 != 0) continue;
      capture::render_frame(writer->canvas(), app, writer->fonts());
      auto image = writer->render();
      if (!image) return std::vector<snapshade::Image>{};
      out.push_back(std::move(*image));
    }
    return out;
  }();
  return images;
}

// One frame per iteration, the twenty in turn; "kib": the mean file size.
template <typename Encode>
void encode_game_frames(benchmark::State& state, Encode encode) {
  const auto& images = game_frames();
  if (images.empty()) {
    state.SkipWithError("no game frames");
    return;
  }
  std::size_t next = 0, bytes = 0, files = 0;
  for (auto _ : state) {
    const std::size_t size = encode(images[next]);
    if (size == 0) {
      state.SkipWithError("encoding failed");
      return;
    }
    bytes += size;
    ++files;
    next = (next + 1) % images.size();
  }
  state.counters["kib"] = static_cast<double>(bytes) / static_cast<double>(files) / 1024;
}

// Our encoder: igzip's level and the row filter (1: SUB, 0: none).
void BM_EncodeGameFrames(benchmark::State& state) {
  const capture::frames::PngSettings settings{static_cast<int>(state.range(0)),
                                              state.range(1) != 0};
  encode_game_frames(state, [&](const snapshade::Image& image) -> std::size_t {
    auto bytes = capture::frames::encode_png(image, settings);
    return bytes ? bytes->size() : 0;
  });
}
BENCHMARK(BM_EncodeGameFrames)
    ->ArgNames({"level", "sub_filter"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// libspng with zlib, as the frame files were written before: zlib's level,
// libspng's filter choice bits and zlib's strategy.
void BM_EncodeGameFramesLibspng(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int filters = static_cast<int>(state.range(1));
  const int strategy = static_cast<int>(state.range(2));
  encode_game_frames(state, [&](const snapshade::Image& image) -> std::size_t {
    std::size_t size = 0;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_ihdr ihdr{image.width, image.height, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
    int status = 0;
    const bool ok = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1) == 0 &&
                    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level) == 0 &&
                    spng_set_option(ctx, SPNG_FILTER_CHOICE, filters) == 0 &&
                    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, strategy) == 0 &&
                    spng_set_ihdr(ctx, &ihdr) == 0 &&
                    spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                      SPNG_ENCODE_FINALIZE) == 0;
    if (ok) {
      void* buffer = spng_get_png_buffer(ctx, &size, &status);
      std::free(buffer);
    }
    spng_ctx_free(ctx);
    return ok && status == 0 ? size : 0;
  });
}
BENCHMARK(BM_EncodeGameFramesLibspng)
    ->ArgNames({"level", "filters", "strategy"})
    ->Args({1, SPNG_FILTER_CHOICE_SUB, Z_RLE})
    ->Args({1, SPNG_FILTER_CHOICE_SUB, Z_DEFAULT_STRATEGY})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole file step as the writer does it: encoding streamed to the file.
void BM_WriteGameFramePng(benchmark::State& state) {
  const auto& images = game_frames();
  if (images.empty()) {
    state.SkipWithError("no game frames");
    return;
  }
  const std::filesystem::path path = scratch_file();
  std::size_t next = 0;
  for (auto _ : state) {
    if (!capture::frames::write_png(images[next], path)) {
      state.SkipWithError("write failed");
      return;
    }
    next = (next + 1) % images.size();
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}
BENCHMARK(BM_WriteGameFramePng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
