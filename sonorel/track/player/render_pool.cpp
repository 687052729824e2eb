#include "sonorel/track/player/render_pool.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace sonorel::track::player::render_pool {

void lower_this_thread_priority(int steps) {
#if defined(__linux__)
  // On Linux the nice value belongs to each thread: PRIO_PROCESS with a
  // thread id sets that thread alone.
  const id_t self = static_cast<id_t>(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (now == -1 && errno != 0) return;
  (void)setpriority(PRIO_PROCESS, self, std::min(now + steps, 19));
#else
  (void)steps;
#endif
}

RenderPool::RenderPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      lower_this_thread_priority(kNiceSteps);
      serve();
    });
  }
}

RenderPool::~RenderPool() {
  std::deque<Job> dropped;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    dropped.swap(queue_);
    waited_ = 0;
    for (std::stop_source& stop : running_stops_) stop.request_stop();
    counts_.stopped += dropped.size();
    counts_.queued = 0;
  }
  wake_.notify_all();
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
  if (threads_.empty()) {
    {
      const std::lock_guard lock(mutex_);
      ++counts_.queued;
    }
    run_job(Job{std::move(job), std::move(stop)});
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    if (ending_) {
      ++counts_.stopped;
      return;
    }
    if (urgency == Urgency::Waited) {
      queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(waited_),
                    Job{std::move(job), std::move(stop)});
      ++waited_;
    } else {
      queue_.push_back(Job{std::move(job), std::move(stop)});
    }
    ++counts_.queued;
  }
  wake_.notify_one();
}

RenderPool::Counts RenderPool::counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

void RenderPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return counts_.queued == 0 && counts_.running == 0; });
}

void RenderPool::serve() {
  for (;;) {
    Job job{nullptr, std::stop_source(std::nostopstate)};
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return ending_ || !queue_.empty(); });
      if (ending_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      if (waited_ > 0) --waited_;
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
