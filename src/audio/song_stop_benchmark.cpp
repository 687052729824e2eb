// Each game song rendered as the music renders a song ahead (the entry song
// of its program, its layers on the render pool) and stopped at a random
// point of its render, in milliseconds of work after the stop.
// - BM_SongRenderStop/<song>: per iteration one render, stopped at a point
//   drawn evenly from the length of an unstopped render (seeded, so every
//   run stops at the same points).
//   cpu_after_stop_ms_max / _mean: CPU time of the whole process (this
//   thread and every pool thread that took a layer) from the stop until
//   the render returns; wall_after_stop_ms_max: the same in wall time;
//   cpu_to_freed_ms_max: CPU time from the stop until the pool has also
//   freed what the stopped render left behind;
//   render_ms: one unstopped render, in wall time; stops: renders that
//   were stopped (a point past the render's end stops nothing). The
//   stopper thread's own fraction of a millisecond may leave the sum as it
//   ends, so a mean near 0 can come out a little below it.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <stop_token>
#include <string>
#include <thread>

#include "audio/content.hpp"
#include "sonorel/track/graph/song_program.hpp"
#include "sonorel/track/player/render_pool.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace {

namespace song_player = sonorel::track::player::song_player;
using sonorel::track::player::PlayerError;
using Clock = std::chrono::steady_clock;

// The CPU time of every thread of the process, each read through its own
// clock: the process clock leaves out what threads running on other cores
// have run since the last scheduler tick (milliseconds each), a thread's
// own clock brings it up to date.
double process_cpu_ms() {
  double total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const auto tid = std::stol(entry.path().filename().string());
    // A thread's CPU clock as the kernel makes it from its id.
    const auto clock = static_cast<clockid_t>((~tid << 3) | 6);
    timespec now{};
    if (::clock_gettime(clock, &now) != 0) continue;  // a thread that has just ended
    total += static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }
  return total;
}

std::optional<sonorel::track::graph::SongProgram> song_program(std::size_t index) {
  const auto file = murkmere::audio::music::song_files()[index];
  auto program = sonorel::track::graph::SongProgram::from_sources(
      file.name, {{"palette.track", std::string(murkmere::audio::music::palette())},
                  {std::string(file.name), std::string(file.text)}});
  if (!program) return std::nullopt;
  return std::move(*program);
}

// A stop requested at a given time unless the render has ended first.
class Stopper {
 public:
  Stopper(Clock::time_point at, std::stop_source stop)
      : thread_([this, at, stop]() mutable {
          std::unique_lock lock(mutex_);
          if (ended_.wait_until(lock, at, [&] { return done_; })) return;
          cpu_ms_ = process_cpu_ms();
          wall_ = Clock::now();
          stopped_ = true;
          stop.request_stop();
        }) {}
  // The render has returned: the stop, if it has not come, never comes.
  void finish() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  bool stopped() const { return stopped_; }
  double cpu_ms() const { return cpu_ms_; }
  Clock::time_point wall() const { return wall_; }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;  // guarded by mutex_
  bool stopped_ = false;
  double cpu_ms_ = 0;
  Clock::time_point wall_;
  std::thread thread_;  // last: it starts once the rest is made
};

void BM_SongRenderStop(benchmark::State& state) {
  const auto index = static_cast<std::size_t>(state.range(0));
  state.SetLabel(std::string(murkmere::audio::music::song_files()[index].name));
  auto program = song_program(index);
  if (!program) {
    state.SkipWithError("the song does not build");
    return;
  }
  const Clock::time_point begun = Clock::now();
  if (!song_player::prepare_program(*program, 0.0f)) {
    state.SkipWithError("the song does not render");
    return;
  }
  const double render_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - begun).count();

  std::mt19937 random(static_cast<std::uint32_t>(index) + 1);
  std::uniform_real_distribution<double> point(0.0, render_ms);
  double cpu_max = 0, cpu_sum = 0, wall_max = 0, freed_max = 0;
  std::size_t stops = 0;
  for (auto _ : state) {
    std::stop_source stop;
    const auto after = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(point(random)));
    Stopper stopper(Clock::now() + after, stop);
    auto rendered = song_player::prepare_program(*program, 0.0f, stop.get_token());
    const double cpu_end = process_cpu_ms();
    const Clock::time_point wall_end = Clock::now();
    stopper.finish();
    const bool finished = rendered.has_value();
    rendered = std::unexpected(PlayerError::unknown_song(""));  // a finished render freed here
    // What a stopped render leaves behind is freed on the pool.
    sonorel::track::player::render_pool::RenderPool::shared().wait_idle();
    const double cpu_freed = process_cpu_ms();
    if (!stopper.stopped() || finished) continue;
    const double cpu = cpu_end - stopper.cpu_ms();
    freed_max = std::max(freed_max, cpu_freed - stopper.cpu_ms());
    const double wall = std::chrono::duration<double, std::milli>(wall_end - stopper.wall()).count();
    cpu_max = std::max(cpu_max, cpu);
    cpu_sum += cpu;
    wall_max = std::max(wall_max, wall);
    ++stops;
  }
  state.counters["render_ms"] = render_ms;
  state.counters["stops"] = static_cast<double>(stops);
  state.counters["cpu_after_stop_ms_max"] = cpu_max;
  state.counters["cpu_after_stop_ms_mean"] = stops > 0 ? cpu_sum / static_cast<double>(stops) : 0;
  state.counters["wall_after_stop_ms_max"] = wall_max;
  state.counters["cpu_to_freed_ms_max"] = freed_max;
}
BENCHMARK(BM_SongRenderStop)
    ->DenseRange(0, 8)
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
