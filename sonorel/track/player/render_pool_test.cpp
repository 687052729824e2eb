// The render pool: its order, its stops, its end and its threads' priority.
#include "sonorel/track/player/render_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "base/testing/time_scale.hpp"

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace sonorel::track::player::render_pool {
namespace {

using namespace std::chrono_literals;

// A job that holds its pool thread until the test opens it.
class Latch {
 public:
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Waits (bounded) until opened; false when the bound ran out.
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, base::testing::scaled(60s), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// One thread held by a job: the jobs queued behind it start in queue order,
// the waited ones ahead of the background ones, and one whose stop came
// before its start never runs.
TEST(RenderPool, WaitedJobsGoFirstAndStoppedOnesNeverRun) {
  RenderPool pool(1);
  Latch latch;
  std::promise<void> holding;
  pool.submit([&](std::stop_token) {
    holding.set_value();
    EXPECT_TRUE(latch.wait());
  });
  holding.get_future().wait();
  std::mutex mutex;
  std::vector<std::string> ran;
  const auto job = [&](std::string name) {
    return [&, name](std::stop_token) {
      const std::lock_guard lock(mutex);
      ran.push_back(name);
    };
  };
  std::stop_source unwanted;
  pool.submit(job("background 1"));
  pool.submit(job("unwanted"), unwanted);
  pool.submit(job("waited 1"), {}, Urgency::Waited);
  pool.submit(job("background 2"));
  pool.submit(job("waited 2"), {}, Urgency::Waited);
  unwanted.request_stop();
  EXPECT_EQ(pool.counts().queued, 5u);
  EXPECT_EQ(pool.counts().running, 1u);
  latch.open();
  pool.wait_idle();
  EXPECT_EQ(ran, (std::vector<std::string>{"waited 1", "waited 2", "background 1",
                                           "background 2"}));
  const RenderPool::Counts counts = pool.counts();
  EXPECT_EQ(counts.finished, 5u);
  EXPECT_EQ(counts.stopped, 1u);
  EXPECT_EQ(counts.queued + counts.running, 0u);
}

// A job sees its token stop when its owner no longer wants it, and the
// pool's end stops a running job, drops the queued ones and joins.
TEST(RenderPool, StopsReachRunningJobsAndTheEndJoins) {
  std::promise<void> started;
  std::atomic<bool> saw_stop{false};
  std::atomic<bool> queued_ran{false};
  {
    RenderPool pool(1);
    std::stop_source owner;
    pool.submit(
        [&](std::stop_token stop) {
          started.set_value();
          const auto until = std::chrono::steady_clock::now() + base::testing::scaled(60s);
          while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
          }
          saw_stop = stop.stop_requested();
        },
        owner);
    pool.submit([&](std::stop_token) { queued_ran = true; });
    started.get_future().wait();
    // The pool's end stops the job although its owner never did.
  }
  EXPECT_TRUE(saw_stop);
  EXPECT_FALSE(queued_ran);
}

// Without threads a job runs inside submit, and release frees at once.
TEST(RenderPool, ZeroThreadsRunsInline) {
  RenderPool pool(0);
  bool ran = false;
  pool.submit([&](std::stop_token) { ran = true; });
  EXPECT_TRUE(ran);
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  pool.release(std::move(held));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(pool.counts().finished, 2u);
}

// What is released goes on a pool thread, not on the caller's.
TEST(RenderPool, ReleaseFreesOnAPoolThread) {
  RenderPool pool(1);
  struct Noted {
    std::promise<std::thread::id>* freed_on;
    ~Noted() {
      if (freed_on != nullptr) freed_on->set_value(std::this_thread::get_id());
    }
    Noted(std::promise<std::thread::id>* p) : freed_on(p) {}
    Noted(Noted&& other) noexcept : freed_on(std::exchange(other.freed_on, nullptr)) {}
  };
  std::promise<std::thread::id> freed;
  pool.release(Noted(&freed));
  auto on = freed.get_future();
  ASSERT_EQ(on.wait_for(base::testing::scaled(60s)), std::future_status::ready);
  EXPECT_NE(on.get(), std::this_thread::get_id());
}

#if defined(__linux__)
// The pool's threads run kNiceSteps nice levels below the thread that made it.
TEST(RenderPool, ThreadsRunAtALowerPriority) {
  const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  RenderPool pool(2);
  std::promise<int> seen;
  pool.submit([&](std::stop_token) {
    seen.set_value(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
  });
  EXPECT_EQ(seen.get_future().get(), std::min(own + kNiceSteps, 19));
  // The caller's own priority is untouched.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), own);
}
#endif

}  // namespace
}  // namespace sonorel::track::player::render_pool
