// What a program's samples cost its callers: the game thread's CPU for a
// stinger asked for at once after `play` (its sample still being prepared
// ahead) and for a stinger of a tiny sample while a song rendering ahead
// stretches another; and the CPU and memory `play` spends on a hostile text
// of 40 stretched entries that its song never plays.
//
// Each sample is the costliest stretch an entry may ask for: 4,096 samples
// of a noisy tone stretched 1,900 times (7.8 million frames, 31 MB).

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sonorel/system/system.hpp"
#include "sonorel/track/graph/song_program.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/render_pool.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace {

using namespace sonorel;
using track::player::render_pool::RenderPool;
using track::player::song_player::SongPlayer;
using track::player::song_player::StingerTiming;

// A directory of its own holding "noise.wav" (4,096 frames) and "tick.wav"
// (441 frames), removed at exit.
struct Files {
  Files() {
    std::filesystem::create_directories(dir);
    write("noise.wav", 4'096);
    write("tick.wav", 441);
  }
  ~Files() { std::filesystem::remove_all(dir); }
  void write(const char* name, std::size_t frames) const {
    SF_INFO info{};
    info.samplerate = 44'100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open((dir / name).c_str(), SFM_WRITE, &info);
    std::vector<float> data(frames);
    std::uint32_t x = 7;
    for (std::size_t i = 0; i < frames; ++i) {
      x = x * 1664525u + 1013904223u;
      const float noise = static_cast<float>(x >> 8) / 8'388'608.0f - 1.0f;
      data[i] = 0.4f * std::sin(static_cast<float>(i) * 0.0627f) + 0.1f * noise;
    }
    sf_writef_float(file, data.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
  }
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("sonorel_samples_benchmark_" + std::to_string(::getpid()));
};

const Files& files() {
  static const Files made;
  return made;
}

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double process_cpu_s() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's peak resident set since the last reset, in MB.
double peak_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::optional<track::graph::SongProgram> program_of(const std::string& text) {
  auto document = track::multisong::TrackDocument::parse_with(text, false);
  if (!document) return std::nullopt;
  auto program = track::graph::SongProgram::from_document(std::move(*document),
                                                          files().dir / "song.track");
  if (!program) return std::nullopt;
  return std::move(*program);
}

// The caller's CPU and wall time for a stinger of `sound`, asked for
// `after` the program of `text` starts.
void measure_stinger(benchmark::State& state, const std::string& text, std::string_view sound,
                     std::chrono::milliseconds after) {
  auto [system, output] = system::SoundSystem::with_test_output(
      system::OutputConfig{2, 44'100, system::fixed_buffer_frames(44'100)});
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    auto program = program_of(text);
    SongPlayer player;
    if (!program || !player.play(system, std::move(*program))) {
      state.SkipWithError("could not start the program");
      break;
    }
    std::this_thread::sleep_for(after);
    const double cpu_start = thread_cpu_ms();
    const auto wall_start = std::chrono::steady_clock::now();
    auto played = player.play_stinger(*player.playback()->document, "hit", sound,
                                      StingerTiming::Now, player.playback()->sample_directory);
    cpu += thread_cpu_ms() - cpu_start;
    wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start)
                .count();
    if (!played) {
      state.SkipWithError(played.error().message().c_str());
      break;
    }
    player.stop();
    RenderPool::shared().wait_idle();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["caller_cpu_ms"] = cpu / n;
  state.counters["wall_ms"] = wall / n;
}

// A stinger asked for at once after `play`, whose sample is being prepared
// ahead (a song the program may enter plays it).
void BM_StingerAtOnceAfterPlay(benchmark::State& state) {
  measure_stinger(state,
                  "# Samples\n\n## slow\n@file \"noise.wav\"\n@stretch 1900\n\n"
                  "# Sounds\n\n## hum\n@sample slow\n\n# Motifs\n\n## hit\n0 0 0.5\n\n"
                  "# Layers\n\n## bed\n@loop 4\nsine 0 0 4\n\n## long\nhum 0 0 1\n\n"
                  "# Songs\n\n## main\n@tempo 120\n@layer bed\n\n## later\n@tempo 120\n"
                  "@layer long\n",
                  "hum", std::chrono::milliseconds(0));
}
BENCHMARK(BM_StingerAtOnceAfterPlay)->Unit(benchmark::kMillisecond)->Iterations(3);

// A stinger of a tiny sample asked for while the song that may follow the
// current one renders ahead and stretches its own sample.
void BM_TinyStingerWhileAnotherStretches(benchmark::State& state) {
  measure_stinger(state,
                  "# Samples\n\n## slow\n@file \"noise.wav\"\n@stretch 1900\n\n"
                  "## tick\n@file \"tick.wav\"\n@gain 0.5\n\n"
                  "# Sounds\n\n## hum\n@sample slow\n\n## click\n@sample tick\n\n"
                  "# Motifs\n\n## hit\n0 0 0.25\n\n"
                  "# Layers\n\n## bed\n@loop 4\nsine 0 0 4\n\n## long\nhum 0 0 1\n\n"
                  "# Songs\n\n## main\n@tempo 120\n@layer bed\n@length 4\n@jump next\n\n"
                  "## next\n@tempo 120\n@layer long\n",
                  "click", std::chrono::milliseconds(100));
}
BENCHMARK(BM_TinyStingerWhileAnotherStretches)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 2 KB text of 40 stretched entries, each named by a sound, of which a
// song the program may enter (not the entry) plays the first `range(0)`:
// the CPU of every thread from `play` until the render pool is idle, and
// the growth of the peak resident set meanwhile.
void BM_PlayAHostileSampleText(benchmark::State& state) {
  std::string samples = "# Samples\n\n";
  std::string sounds = "# Sounds\n\n";
  std::string layer = "## some\n";
  for (int i = 0; i < 40; ++i) {
    samples += "## s" + std::to_string(i) + "\n@file \"noise.wav\"\n@stretch 1900\n\n";
    sounds += "## h" + std::to_string(i) + "\n@sample s" + std::to_string(i) + "\n\n";
    if (i < state.range(0)) layer += "h" + std::to_string(i) + " 0 0 1\n";
  }
  const std::string text = samples + sounds + "# Layers\n\n## bed\n@loop 4\nsine 0 0 4\n\n" +
                           layer + "\n# Songs\n\n## main\n@tempo 120\n@layer bed\n\n"
                           "## other\n@tempo 120\n@layer some\n";
  auto [system, output] = system::SoundSystem::with_test_output(
      system::OutputConfig{2, 44'100, system::fixed_buffer_frames(44'100)});
  double cpu = 0;
  double grown = 0;
  for (auto _ : state) {
    auto program = program_of(text);
    if (!program) {
      state.SkipWithError("could not read the text");
      break;
    }
    RenderPool::shared().wait_idle();
    reset_peak();
    const double before_mb = peak_mb();
    const double cpu_start = process_cpu_s();
    {
      SongPlayer player;
      if (auto played = player.play(system, std::move(*program)); !played) {
        state.SkipWithError(played.error().message().c_str());
      }
      RenderPool::shared().wait_idle();
      grown += peak_mb() - before_mb;
      player.stop();
    }
    cpu += process_cpu_s() - cpu_start;
    RenderPool::shared().wait_idle();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["cpu_s"] = cpu / n;
  state.counters["peak_growth_mb"] = grown / n;
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_PlayAHostileSampleText)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
