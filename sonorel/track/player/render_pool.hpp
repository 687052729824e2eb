// One bounded pool of threads for the song renders of a process: renders
// ahead of need and the helpers of every layer render queue their jobs on it
// instead of starting threads of their own, and what a render leaves behind
// (buffers of a switched-out song) is freed there too, off its caller's
// thread.
//
// The pool has two sets of threads, at two priorities set from the
// process's own nice value (on Linux; elsewhere threads keep their maker's):
// - the ahead threads, kNiceSteps nice levels below the process, run the
//   work nobody waits for yet (Urgency::Background), so that it gives way
//   to its callers' work without being starved on a loaded machine;
// - the prompt threads, at the process's own level, run the work a thread
//   is waiting for (Urgency::CallerWaits), so that what is needed now is
//   not slowed to the level of what is needed later, and, behind it, short
//   jobs nobody waits for that take locks the process's own threads take
//   (Urgency::ProcessLevel: a trim of the heaps).
// The levels are the process's, not those of the thread that happens to
// make the pool first. A thread cannot raise its own priority without the
// right to (CAP_SYS_NICE, or room under RLIMIT_NICE), so threads made from
// a thread already lowered below a level stay at their maker's level then.
//
//   std::stop_source stop;                              // the job's owner keeps it
//   RenderPool::shared().submit([](std::stop_token) { ... }, stop);
//   stop.request_stop();                                // no longer wanted
//   RenderPool::shared().release(std::move(buffers));   // freed on an ahead thread
//
// A job whose stop is requested before it starts is dropped unrun (its
// function destroyed on a pool thread); one that has started sees its token
// stop and is expected to end at its next block. A pool of zero threads
// runs each job inside `submit`, for tests that follow every step inline.
//
// Threading: any thread may submit and release. The queues are behind one
// short lock; jobs run without it. The destructor asks every job to stop,
// drops those not started and joins its threads, so the process-wide pool
// leaves no thread behind at exit.
#pragma once

#include <atomic>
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

// How many nice levels below the process the ahead threads run. Each then
// weighs a third of a thread at the process's level with the scheduler; ten
// levels (a ninth of that again) left renders so far behind on a machine
// loaded 3.5 times over that songs came many sections late.
inline constexpr int kNiceSteps = 5;

// Who is waiting for a job, which decides where it queues and which threads
// run it.
enum class Urgency : std::uint8_t {
  // Nobody yet: behind every other job, on the ahead threads.
  Background,
  // The submitting thread waits for it: ahead of every job nobody waits
  // for, on the ahead threads when the submitting thread is one (of any
  // pool: the helpers of a render ahead), else on the prompt threads.
  CallerWaits,
  // Nobody waits, but the job takes locks that threads at the process's
  // level take too (every heap's, in a trim of freed memory): on the
  // prompt threads whoever submits it, behind the jobs waited for, so that
  // no thread below the process's level is preempted while holding them.
  ProcessLevel,
};

class RenderPool {
 public:
  // Jobs counted since the pool was made, for tests and benchmarks.
  struct Counts {
    std::size_t queued = 0;    // waiting to start
    std::size_t running = 0;   // started and not ended
    std::size_t finished = 0;  // ran to their end with their stop not requested
    std::size_t stopped = 0;   // dropped unrun, or ended with their stop requested
  };

  // `threads` prompt threads and as many ahead threads (0: every job runs
  // inside submit).
  explicit RenderPool(std::size_t threads);
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;
  // Asks every job to stop, drops those not started, joins the threads.
  ~RenderPool();

  // The process's pool: half the cores, at least 1 and at most 4 threads
  // of each kind. Made on first use, from whichever thread, stopped and
  // joined at exit.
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

  // How many jobs the calling thread has queued on any pool so far (each
  // submit and release), for tests that check a path queues none.
  [[nodiscard]] static std::size_t queued_by_this_thread();

  // Threads of each kind: how many jobs of one urgency run at once.
  [[nodiscard]] std::size_t threads() const { return per_kind_; }
  [[nodiscard]] Counts counts() const;
  // Waits until no job is queued or running.
  void wait_idle();

 private:
  struct Job {
    std::move_only_function<void(std::stop_token)> run;
    std::stop_source stop;
  };
  // The queue of one kind of thread. Its threads sleep on `bell`, not on a
  // condition variable: glibc's pthread_cond_signal may wait for waiters
  // it woke earlier to run (the switch of its waiter groups), so a caller
  // that signalled the ahead threads could sit behind threads five nice
  // levels below it until the scheduler ran them, tens of milliseconds on
  // a loaded machine. Ringing the bell is an atomic add and a futex wake,
  // which never waits.
  struct Lane {
    // Rung (release) after each job queued here and when the pool ends; its
    // threads read it (acquire) under mutex_ after finding the queue empty
    // and sleep until it moves on from that value.
    std::atomic<std::uint32_t> bell{0};
    std::deque<Job> queue;         // guarded by mutex_; waited-for jobs ahead of the rest
    std::size_t waited = 0;        // guarded by mutex_: waited-for jobs at the queue's front
  };
  enum class Kind : std::uint8_t { Prompt, Ahead };
  // The lane a job of this urgency, submitted from the calling thread, joins.
  Lane& lane_for(Urgency urgency);
  void serve(Kind kind);
  // Wakes one thread of the lane (all of them when `all`).
  static void ring(Lane& lane, bool all);
  // Runs a job taken off a queue (or inline) and counts how it ended.
  void run_job(Job job);

  mutable std::mutex mutex_;
  std::condition_variable idle_;  // the last job ended
  Lane prompt_;                   // run by the prompt threads
  Lane ahead_;                    // run by the ahead threads
  std::vector<std::stop_source> running_stops_;  // guarded by mutex_
  Counts counts_;                 // guarded by mutex_
  bool ending_ = false;           // guarded by mutex_
  std::size_t per_kind_ = 0;      // threads of each kind
  std::vector<std::jthread> threads_;  // last: they start once the rest is made
};

// The process's own nice value (its main thread's on Linux); 0 where
// threads have no priority of their own.
[[nodiscard]] int process_nice();
// Moves the calling thread to nice value `nice` (clamped to -20..19) as far
// as it may: a thread without the right to raise its priority stays where
// it is rather than rise. Nothing where threads have no priority of their own.
void set_this_thread_nice(int nice);
// The calling thread's id and nice value (0 and the process's where threads
// have no priority of their own).
[[nodiscard]] int this_thread_id();
[[nodiscard]] int this_thread_nice();
// set_this_thread_nice for thread `id` of this process (raising another
// thread needs the same right); nothing for id 0.
void set_thread_nice(int id, int nice);

}  // namespace sonorel::track::player::render_pool
