#include "sonorel/track/player/render_pool.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>

#if defined(__linux__)
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace sonorel::track::player::render_pool {

namespace {

// Whether the calling thread is an ahead thread (of any pool): the helpers
// such a thread waits for run at its level, not at the prompt threads'.
thread_local bool on_ahead_thread = false;

// Jobs the calling thread has queued on any pool.
thread_local std::size_t queued_here = 0;

// Names the calling thread for ps and debuggers (at most 15 bytes on Linux).
void name_this_thread(const char* name) {
#if defined(__linux__)
  (void)pthread_setname_np(pthread_self(), name);
#else
  (void)name;
#endif
}

}  // namespace

int process_nice() {
#if defined(__linux__)
  // PRIO_PROCESS with the process id reads the thread whose id it is: the
  // main thread, whose value ps and nice show for the process.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (nice == -1 && errno != 0) return 0;
  return nice;
#else
  return 0;
#endif
}

void set_this_thread_nice(int nice) {
#if defined(__linux__)
  // On Linux the nice value belongs to each thread: PRIO_PROCESS with a
  // thread id sets that thread alone. Raising the priority needs a right
  // the process may not have; then the call fails and nothing changes.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::clamp(nice, -20, 19));
#else
  (void)nice;
#endif
}

int this_thread_id() {
#if defined(__linux__)
  return static_cast<int>(gettid());
#else
  return 0;
#endif
}

int this_thread_nice() {
#if defined(__linux__)
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (nice == -1 && errno != 0) return process_nice();
  return nice;
#else
  return 0;
#endif
}

void set_thread_nice(int id, int nice) {
#if defined(__linux__)
  if (id != 0) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(id), std::clamp(nice, -20, 19));
#else
  (void)id;
  (void)nice;
#endif
}

RenderPool::RenderPool(std::size_t threads) : per_kind_(threads) {
  // The levels come from the process, read once here, so that a pool made
  // first by a lowered thread runs its threads where any other would.
  const int prompt_nice = process_nice();
  const int ahead_nice = std::min(prompt_nice + kNiceSteps, 19);
  threads_.reserve(2 * threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this, prompt_nice] {
      name_this_thread("render-prompt");
      set_this_thread_nice(prompt_nice);
      serve(Kind::Prompt);
    });
    threads_.emplace_back([this, ahead_nice] {
      name_this_thread("render-ahead");
      set_this_thread_nice(ahead_nice);
      on_ahead_thread = true;
      serve(Kind::Ahead);
    });
  }
}

RenderPool::~RenderPool() {
  std::deque<Job> dropped;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    for (Lane* lane : {&prompt_, &ahead_}) {
      for (Job& job : lane->queue) dropped.push_back(std::move(job));
      lane->queue.clear();
      lane->waited = 0;
    }
    for (std::stop_source& stop : running_stops_) stop.request_stop();
    counts_.stopped += dropped.size();
    counts_.queued = 0;
  }
  ring(prompt_, true);
  ring(ahead_, true);
  for (std::jthread& thread : threads_) thread.join();
  // The dropped jobs' functions (and what they hold) go only now, after
  // every job that might share their state has ended.
  dropped.clear();
}

RenderPool& RenderPool::shared() {
  static RenderPool pool(std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4));
  return pool;
}

void RenderPool::submit(std::move_only_function<void(std::stop_token)> job, std::stop_source stop,
                        Urgency urgency) {
  if (!job) return;
  ++queued_here;
  if (per_kind_ == 0) {
    {
      const std::lock_guard lock(mutex_);
      ++counts_.queued;
    }
    run_job(Job{std::move(job), std::move(stop)});
    return;
  }
  Lane& lane = lane_for(urgency);
  {
    const std::lock_guard lock(mutex_);
    if (ending_) {
      ++counts_.stopped;
      return;
    }
    if (urgency == Urgency::CallerWaits) {
      lane.queue.insert(lane.queue.begin() + static_cast<std::ptrdiff_t>(lane.waited),
                        Job{std::move(job), std::move(stop)});
      ++lane.waited;
    } else {
      lane.queue.push_back(Job{std::move(job), std::move(stop)});
    }
    ++counts_.queued;
  }
  ring(lane, false);
}

void RenderPool::ring(Lane& lane, bool all) {
  lane.bell.fetch_add(1, std::memory_order_release);
  if (all) {
    lane.bell.notify_all();
  } else {
    lane.bell.notify_one();
  }
}

std::size_t RenderPool::queued_by_this_thread() { return queued_here; }

RenderPool::Lane& RenderPool::lane_for(Urgency urgency) {
  switch (urgency) {
    case Urgency::Background: return ahead_;
    case Urgency::CallerWaits: return on_ahead_thread ? ahead_ : prompt_;
    case Urgency::ProcessLevel: return prompt_;
  }
  return ahead_;
}

RenderPool::Counts RenderPool::counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

void RenderPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return counts_.queued == 0 && counts_.running == 0; });
}

void RenderPool::serve(Kind kind) {
  Lane& lane = kind == Kind::Prompt ? prompt_ : ahead_;
  for (;;) {
    Job job{nullptr, std::stop_source(std::nostopstate)};
    std::optional<std::uint32_t> rung;  // the bell as it was when the queue was found empty
    {
      const std::lock_guard lock(mutex_);
      if (ending_) return;
      if (lane.queue.empty()) {
        // Read under the lock: a job queued after it rings the bell past
        // this value, so the wait below cannot miss it.
        rung = lane.bell.load(std::memory_order_acquire);
      } else {
        job = std::move(lane.queue.front());
        lane.queue.pop_front();
        if (lane.waited > 0) --lane.waited;
      }
    }
    if (rung) {
      lane.bell.wait(*rung, std::memory_order_acquire);
      continue;
    }
    run_job(std::move(job));
  }
}

void RenderPool::run_job(Job job) {
  const bool unwanted = job.stop.stop_requested();
  {
    const std::lock_guard lock(mutex_);
    --counts_.queued;
    ++counts_.running;
    if (!unwanted) running_stops_.push_back(job.stop);
  }
  if (!unwanted) {
    try {
      job.run(job.stop.get_token());
    } catch (const std::exception&) {
      // A job reports its own failures; one that throws anyway ends here
      // rather than taking the pool's thread with it.
    } catch (...) {
    }
  }
  // What the job held goes before it counts as ended.
  job.run = nullptr;
  bool now_idle = false;
  {
    const std::lock_guard lock(mutex_);
    if (!unwanted) {
      const auto found = std::find(running_stops_.begin(), running_stops_.end(), job.stop);
      if (found != running_stops_.end()) running_stops_.erase(found);
    }
    --counts_.running;
    if (unwanted || job.stop.stop_requested()) {
      ++counts_.stopped;
    } else {
      ++counts_.finished;
    }
    now_idle = counts_.queued == 0 && counts_.running == 0;
  }
  if (now_idle) idle_.notify_all();
}

}  // namespace sonorel::track::player::render_pool
