// One bounded pool of threads for the song renders of a process: the song
// players' renders ahead and the helpers of every layer render queue their
// jobs on it instead of starting threads of their own, and what a render
// leaves behind (buffers of a switched-out song) is freed there too, off the
// game thread. Its threads run at a lower scheduling priority than the
// thread that made the pool (kNiceSteps nice levels more on Linux), so music
// work gives way to the game's turns without being starved on a loaded
// machine.
//
//   std::stop_source stop;                              // the job's owner keeps it
//   RenderPool::shared().submit([](std::stop_token) { ... }, stop);
//   stop.request_stop();                                // no longer wanted
//   RenderPool::shared().release(std::move(buffers));   // freed on a pool thread
//
// A job whose stop is requested before it starts is dropped unrun (its
// function destroyed on a pool thread); one that has started sees its token
// stop and is expected to end at its next block. A pool of zero threads
// runs each job inside `submit`, for tests that follow every step inline.
//
// Threading: any thread may submit and release. The queue is behind one
// short lock; jobs run without it. The destructor asks every job to stop,
// drops those not started and joins its threads, so the process-wide pool
// leaves no thread behind at exit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace sonorel::track::player::render_pool {

// How many nice levels below their maker render threads run. Each then
// weighs a third of a game thread with the scheduler; ten levels (a ninth
// of that again) left renders so far behind on a machine loaded 3.5 times
// over that songs came many sections late.
inline constexpr int kNiceSteps = 5;

// Where a job joins the queue: behind every other, or ahead of the
// background jobs because a thread is waiting for it.
enum class Urgency : std::uint8_t { Background, Waited };

class RenderPool {
 public:
  // Jobs counted since the pool was made, for tests and benchmarks.
  struct Counts {
    std::size_t queued = 0;    // waiting to start
    std::size_t running = 0;   // started and not ended
    std::size_t finished = 0;  // ran to their end with their stop not requested
    std::size_t stopped = 0;   // dropped unrun, or ended with their stop requested
  };

  // `threads` threads (0: every job runs inside submit).
  explicit RenderPool(std::size_t threads);
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;
  // Asks every job to stop, drops those not started, joins the threads.
  ~RenderPool();

  // The process's pool: half the cores, at least 1 and at most 4 threads.
  // Made on first use, stopped and joined at exit.
  [[nodiscard]] static RenderPool& shared();

  // Queues `job`, which gets a token that stops when `stop` is requested or
  // the pool is destroyed.
  void submit(std::move_only_function<void(std::stop_token)> job, std::stop_source stop = {},
              Urgency urgency = Urgency::Background);
  // Destroys `value` on a pool thread, behind the jobs queued so far.
  template <class T>
  void release(T value) {
    submit([owned = std::optional<T>(std::move(value))](std::stop_token) mutable { owned.reset(); },
           std::stop_source(std::nostopstate));
  }

  [[nodiscard]] std::size_t threads() const { return threads_.size(); }
  [[nodiscard]] Counts counts() const;
  // Waits until no job is queued or running.
  void wait_idle();

 private:
  struct Job {
    std::move_only_function<void(std::stop_token)> run;
    std::stop_source stop;
  };
  void serve();
  // Runs a job taken off the queue (or inline) and counts how it ended.
  void run_job(Job job);

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // a job queued, or the pool ends
  std::condition_variable idle_;  // the last job ended
  std::deque<Job> queue_;         // guarded by mutex_; Waited jobs ahead of the rest
  std::size_t waited_ = 0;        // guarded by mutex_: Waited jobs at the queue's front
  std::vector<std::stop_source> running_stops_;  // guarded by mutex_
  Counts counts_;                 // guarded by mutex_
  bool ending_ = false;           // guarded by mutex_
  std::vector<std::jthread> threads_;  // last: they start once the rest is made
};

// Lowers the calling thread's scheduling priority by `steps` nice levels
// (at most to 19); nothing where threads have no priority of their own.
void lower_this_thread_priority(int steps);

}  // namespace sonorel::track::player::render_pool
