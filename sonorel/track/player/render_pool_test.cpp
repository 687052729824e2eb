// The render pool: its order, its stops, its end and its threads' priority.
#include "sonorel/track/player/render_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/time_scale.hpp"

#if defined(__linux__)
#include <pthread.h>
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

// The name of the calling thread.
std::string thread_name() {
  char name[16] = {};
#if defined(__linux__)
  (void)pthread_getname_np(pthread_self(), name, sizeof name);
#endif
  return name;
}

// Every kind of thread held: jobs nobody waits for queue behind, in order,
// on the ahead threads; one whose stop came before its start never runs; a
// job the submitting thread waits for goes ahead of them, on the ahead
// threads when that thread is one, else on the prompt threads, which run
// it while every ahead thread is busy.
TEST(RenderPool, JobsWaitedForGoFirstAtTheWaitersLevel) {
  RenderPool pool(1);
  std::mutex mutex;
  std::vector<std::string> ran;  // guarded by mutex: "job on thread", in the order run
  const auto job = [&](std::string name) {
    return [&, name](std::stop_token) {
      const std::lock_guard lock(mutex);
      ran.push_back(name + " on " + thread_name());
    };
  };
  Latch latch;
  std::promise<void> holding;
  // The ahead thread is held; once let go, it queues two jobs it waits for.
  pool.submit([&](std::stop_token) {
    holding.set_value();
    EXPECT_TRUE(latch.wait());
    pool.submit(job("helper 1"), {}, Urgency::CallerWaits);
    pool.submit(job("helper 2"), {}, Urgency::CallerWaits);
  });
  holding.get_future().wait();
  std::stop_source unwanted;
  pool.submit(job("background 1"));
  pool.submit(job("unwanted"), unwanted);
  pool.submit(job("background 2"));
  unwanted.request_stop();
  std::promise<void> prompt_ran;
  pool.submit(
      [&](std::stop_token) {
        job("waited")({});
        prompt_ran.set_value();
      },
      {}, Urgency::CallerWaits);
  ASSERT_EQ(prompt_ran.get_future().wait_for(base::testing::scaled(60s)),
            std::future_status::ready);
  // The waited job ran past the three queued behind the held ahead thread,
  // which still runs; the prompt thread may not yet have counted its job as
  // finished.
  const RenderPool::Counts held = pool.counts();
  EXPECT_EQ(held.queued, 3u);
  EXPECT_GE(held.running, 1u);
  EXPECT_LE(held.running, 2u);
  latch.open();
  pool.wait_idle();
  EXPECT_EQ(ran, (std::vector<std::string>{
                     "waited on render-prompt", "helper 1 on render-ahead",
                     "helper 2 on render-ahead", "background 1 on render-ahead",
                     "background 2 on render-ahead"}));
  const RenderPool::Counts counts = pool.counts();
  EXPECT_EQ(counts.finished, 6u);
  EXPECT_EQ(counts.stopped, 1u);
  EXPECT_EQ(counts.queued + counts.running, 0u);
}

// A job at the process's level runs on a prompt thread whoever submits it
// (an ahead thread too, whose waited-for jobs stay at its level), behind
// the jobs waited for and while every ahead thread is busy.
TEST(RenderPool, JobsAtTheProcesssLevelRunOnThePromptThreads) {
  RenderPool pool(1);
  std::mutex mutex;
  std::vector<std::string> ran;  // guarded by mutex: "job on thread", in the order run
  std::promise<void> all_ran;
  const auto job = [&](std::string name) {
    return [&, name](std::stop_token) {
      const std::lock_guard lock(mutex);
      ran.push_back(name + " on " + thread_name());
      if (ran.size() == 3) all_ran.set_value();
    };
  };
  Latch latch;
  std::promise<void> holding;
  Latch prompt_latch;
  std::promise<void> prompt_holding;
  // The prompt thread is held until both jobs below are queued.
  pool.submit(
      [&](std::stop_token) {
        prompt_holding.set_value();
        EXPECT_TRUE(prompt_latch.wait());
      },
      {}, Urgency::CallerWaits);
  prompt_holding.get_future().wait();
  // The ahead thread queues one job at the process's level and then stays busy.
  pool.submit([&](std::stop_token) {
    pool.submit(job("trim from ahead"), std::stop_source(std::nostopstate),
                Urgency::ProcessLevel);
    holding.set_value();
    EXPECT_TRUE(latch.wait());
  });
  holding.get_future().wait();
  pool.submit(job("waited"), {}, Urgency::CallerWaits);
  pool.submit(job("trim from here"), std::stop_source(std::nostopstate), Urgency::ProcessLevel);
  prompt_latch.open();
  ASSERT_EQ(all_ran.get_future().wait_for(base::testing::scaled(60s)), std::future_status::ready);
  latch.open();
  pool.wait_idle();
  EXPECT_EQ(ran, (std::vector<std::string>{"waited on render-prompt",
                                           "trim from ahead on render-prompt",
                                           "trim from here on render-prompt"}));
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
// The nice value of a thread of this process.
int nice_of(pid_t tid) { return getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }

// The render threads of this process, by thread id: their names.
std::map<pid_t, std::string> render_threads() {
  std::map<pid_t, std::string> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("render-", 0) == 0) threads[std::stoi(task.path().filename().string())] = name;
  }
  return threads;
}

// Whether a thread of this process may raise its priority again once it
// has lowered it (root, CAP_SYS_NICE or room under RLIMIT_NICE).
bool may_rise() {
  bool rose = false;
  std::thread([&] {
    const int own = nice_of(gettid());
    if (own >= 19) return;
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), own + 1);
    rose = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), own) == 0 &&
           nice_of(gettid()) == own;
  }).join();
  return rose;
}

// Runs `make` on a new thread lowered by `lowered` nice levels below the
// process, and keeps what it returns.
template <class Make>
auto made_on_a_lowered_thread(int lowered, Make make) {
  decltype(make()) made;
  std::thread([&] {
    set_this_thread_nice(process_nice() + lowered);
    made = make();
  }).join();
  return made;
}

// In a process of its own, where nothing made the process's pool yet: it
// is made first from a thread already lowered (as a lowered worker of a
// caller would), and further pools from the process's main thread and from
// a thread lowered past the ahead level. Every render thread of the process
// then runs at the process's levels: the prompt threads at its own, the
// ahead threads kNiceSteps below it. Where the process may not raise a
// thread's priority, a thread made by a lower maker stays at the maker's.
TEST(RenderPoolProcess, EveryRenderThreadRunsAtTheProcesssLevels) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto check = [] {
    const int base = process_nice();
    const bool rise = may_rise();
    struct Maker {
      const char* name;
      int lowered;  // nice levels below the process
      bool shared;  // makes the process's pool, else a pool of 2 + 2 threads
    };
    const Maker makers[] = {
        {"the process's pool, from a lowered worker", kNiceSteps, true},
        {"a pool from the main thread", 0, false},
        {"a pool from a thread below the ahead level", kNiceSteps + 3, false},
    };
    std::vector<std::unique_ptr<RenderPool>> pools;
    std::map<pid_t, int> maker_nice_of;  // render thread id -> its maker's nice value
    std::string problems;
    for (const Maker& maker : makers) {
      const int maker_nice = std::min(base + maker.lowered, 19);
      const auto make = [&]() -> RenderPool* {
        if (maker.shared) return &RenderPool::shared();
        pools.push_back(std::make_unique<RenderPool>(2));
        return pools.back().get();
      };
      RenderPool* pool = maker.lowered == 0 ? make() : made_on_a_lowered_thread(maker.lowered, make);
      // Each thread sets its level as it starts: wait until every one has
      // run a job of its kind, all held at once.
      const std::size_t n = pool->threads();
      std::atomic<std::size_t> started{0};
      Latch latch;
      for (const Urgency urgency : {Urgency::CallerWaits, Urgency::Background}) {
        for (std::size_t i = 0; i < n; ++i) {
          pool->submit(
              [&](std::stop_token) {
                ++started;
                (void)latch.wait();
              },
              {}, urgency);
        }
      }
      (void)base::testing::wait_until([&] { return started == 2 * n; }, 60s, 1ms);
      for (const auto& [tid, name] : render_threads()) maker_nice_of.emplace(tid, maker_nice);
      latch.open();
      pool->wait_idle();
      if (started != 2 * n) problems += std::string(maker.name) + ": not every thread ran\n";
    }
    const std::map<pid_t, std::string> threads = render_threads();
    for (const auto& [tid, name] : threads) {
      const int want = name == "render-prompt" ? base : std::min(base + kNiceSteps, 19);
      const auto maker = maker_nice_of.find(tid);
      const int maker_nice = maker == maker_nice_of.end() ? base : maker->second;
      const int expected = want >= maker_nice || rise ? want : maker_nice;
      const int nice = nice_of(tid);
      if (nice != expected) {
        problems += name + " " + std::to_string(tid) + " (made at nice " +
                    std::to_string(maker_nice) + ") runs at nice " + std::to_string(nice) +
                    ", not " + std::to_string(expected) + "\n";
      }
    }
    const std::size_t all = 2 * (RenderPool::shared().threads() + 2 * pools.size());
    if (threads.size() != all) {
      problems += "render threads seen " + std::to_string(threads.size()) + " of " +
                  std::to_string(all) + "\n";
    }
    std::fputs(problems.c_str(), stderr);
    std::exit(problems.empty() ? 0 : 1);
  };
  EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace sonorel::track::player::render_pool
