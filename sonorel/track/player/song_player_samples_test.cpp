// Where a program's samples are prepared: ahead on the render pool for its
// songs, for a stinger on the pool while the caller waits, never on the
// caller's thread, each sample once, and only those the program plays,
// within the bound on stretched samples.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/time_scale.hpp"
#include "sonorel/system/system.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/render_pool.hpp"
#include "sonorel/track/player/samples.hpp"
#include "sonorel/track/player/song_player.hpp"
#include "sonorel/track/player/testing/documents.hpp"

namespace sonorel::track::player::song_player {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A fresh directory of sample files for one test, removed at its end.
class ProgramSamples : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sonorel_program_samples_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    render_pool::RenderPool::shared().wait_idle();
    fs::remove_all(dir_);
  }

  // A mono 44.1 kHz hum of `frames` as `name`.
  void write(const std::string& name, std::size_t frames) {
    SF_INFO info{};
    info.samplerate = 44'100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open((dir_ / name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> hum(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      hum[i] = 0.5f * std::sin(static_cast<float>(i) * 0.0627f) *
               (1.0f + 0.3f * std::sin(static_cast<float>(i) * 1e-3f));
    }
    sf_writef_float(file, hum.data(), static_cast<sf_count_t>(frames));
    ASSERT_EQ(sf_close(file), 0);
  }

  // The program of `text` as read from "song.track" in the directory.
  std::optional<graph::SongProgram> program(const std::string& text) {
    return testing::program_in(dir_, text);
  }

  // A stinger of the playing program's own document.
  static std::expected<void, PlayerError> stinger(SongPlayer& player, std::string_view sound) {
    return player.play_stinger(*player.playback()->document, "hit", sound, StingerTiming::Now,
                               player.playback()->sample_directory);
  }

  fs::path dir_;
};

// A sound system on a 44,100 Hz stereo test output.
struct Output {
  Output() {
    auto made = system::SoundSystem::with_test_output(
        system::OutputConfig{2, 44'100, system::fixed_buffer_frames(44'100)});
    system = std::make_unique<system::SoundSystem>(std::move(made.first));
    output = std::move(made.second);
  }
  std::unique_ptr<system::SoundSystem> system;
  std::shared_ptr<system::TestOutput> output;
};

// The CPU time the calling thread has used.
std::chrono::nanoseconds thread_cpu() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Holds the preparation of one sample, on whichever thread makes it, until
// let go; remembers that thread. Let go at the latest when it goes; the
// gate shares its state, so a job that outlives it finds the hold open.
class Hold {
 public:
  explicit Hold(std::string sample) : state_(std::make_shared<State>()) {
    state_->sample = std::move(sample);
  }
  ~Hold() { let_go(); }
  // The gate for SharedSampleCache::set_gate.
  std::function<void(std::string_view)> gate() const {
    return [state = state_](std::string_view what) {
      if (what != state->sample) return;
      std::unique_lock lock(state->mutex);
      state->preparer = render_pool::this_thread_id();
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->let_go; });
    };
  }
  // The thread inside the held preparation, once one is (0 past the bound).
  int wait_held() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, base::testing::scaled(60s),
                             [&] { return state_->preparer != 0; });
    return state_->preparer;
  }
  void let_go() {
    {
      const std::lock_guard lock(state_->mutex);
      state_->let_go = true;
    }
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::string sample;
    std::mutex mutex;
    std::condition_variable changed;
    int preparer = 0;     // guarded by mutex
    bool let_go = false;  // guarded by mutex
  };
  std::shared_ptr<State> state_;
};

// The program prepared into a cache whose gate is `hold`'s, set before the
// preparation: the program's followers start rendering as it is prepared.
std::expected<PreparedProgram, PlayerError> prepare_held(graph::SongProgram program, Hold& hold) {
  auto cache = std::make_shared<samples::SharedSampleCache>();
  cache->set_gate(hold.gate());
  return prepare_program(std::move(program), 0.0f, {}, std::move(cache));
}

// A stinger asked for at once after `play`, while its sample is still
// queued or being prepared ahead (a song the program may enter plays it),
// takes that preparation: its caller decodes and stretches nothing, and
// spends less than one preparation of the sample costs (its own note's
// render takes about a quarter of it, a caller that prepared the sample
// would spend the whole of it and more).
TEST_F(ProgramSamples, AStingerAtOnceAfterPlayPreparesNothingOnItsThread) {
  write("hum.wav", 22'050);
  const std::string text =
      "# Samples\n\n## slow\n@file \"hum.wav\"\n@stretch 20\n\n"
      "# Sounds\n\n## hum\n@sample slow\n\n# Motifs\n\n## hit\n0 0 0.5\n\n"
      "# Layers\n\n## bed\n@loop 4\nsine 0 0 4\n\n## long\nhum 0 0 4\n\n"
      "# Songs\n\n## main\n@tempo 120\n@layer bed\n\n## later\n@tempo 120\n@layer long\n";
  // What one preparation of the sample costs this thread.
  auto document = multisong::TrackDocument::parse_with(text, false);
  ASSERT_TRUE(document.has_value());
  samples::SampleCache alone;
  auto decoded = alone.decode(dir_ / "hum.wav");
  ASSERT_TRUE(decoded.has_value());
  const auto cost_start = thread_cpu();
  auto prepared = samples::prepare(*multisong::resolve_sample(*document, "slow"), *decoded, "slow");
  const auto cost = thread_cpu() - cost_start;
  ASSERT_TRUE(prepared.has_value());

  auto made = program(text);
  ASSERT_TRUE(made.has_value());
  Output out;
  SongPlayer player;
  ASSERT_TRUE(player.play(*out.system, std::move(*made)).has_value());
  const std::uint64_t preparations = samples::preparations_on_this_thread();
  const auto start = thread_cpu();
  auto played = stinger(player, "hum");
  const auto spent = thread_cpu() - start;
  ASSERT_TRUE(played.has_value()) << played.error().message();
  EXPECT_EQ(samples::preparations_on_this_thread(), preparations);
  EXPECT_LT(spent, cost * 3 / 4) << "the stinger took " << spent.count() / 1e6
                             << " ms of its thread's CPU; one preparation costs "
                             << cost.count() / 1e6 << " ms";
  render_pool::RenderPool::shared().wait_idle();
  EXPECT_EQ(player.program_samples()->prepared_count(), 1u);
}

// A stinger of a tiny sample goes on while a song rendering ahead is inside
// the preparation of another (held there): no lock it needs is held across
// that preparation, and its own sample is not prepared on its thread.
TEST_F(ProgramSamples, ATinyStingerGoesOnWhileAnotherSampleIsPrepared) {
  write("hum.wav", 22'050);
  write("tick.wav", 441);
  const std::string text =
      "# Samples\n\n## slow\n@file \"hum.wav\"\n@stretch 4\n\n## tick\n@file \"tick.wav\"\n"
      "@gain 0.5\n\n"
      "# Sounds\n\n## hum\n@sample slow\n\n## click\n@sample tick\n\n"
      "# Motifs\n\n## hit\n0 0 0.25\n\n"
      "# Layers\n\n## bed\n@loop 4\nsine 0 0 4\n\n## long\nhum 0 0 1\n\n"
      "# Songs\n\n## main\n@tempo 120\n@layer bed\n@length 4\n@jump next\n\n"
      "## next\n@tempo 120\n@layer long\n";
  auto made = program(text);
  ASSERT_TRUE(made.has_value());
  Hold hold("slow");
  auto prepared = prepare_held(std::move(*made), hold);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  Output out;
  SongPlayer player;
  ASSERT_TRUE(player.play_prepared(*out.system, std::move(*prepared)).has_value());
  ASSERT_NE(hold.wait_held(), 0) << "the sample of the song ahead was never prepared";
  // The player's thread for this call: this one only waits meanwhile.
  auto asked = std::async(std::launch::async, [&] {
    const std::uint64_t before = samples::preparations_on_this_thread();
    auto played = stinger(player, "click");
    return std::pair{std::move(played), samples::preparations_on_this_thread() - before};
  });
  const bool ended = asked.wait_for(base::testing::scaled(60s)) == std::future_status::ready;
  hold.let_go();
  ASSERT_TRUE(ended) << "the stinger waited for another sample's preparation";
  auto [played, here] = asked.get();
  ASSERT_TRUE(played.has_value()) << played.error().message();
  EXPECT_EQ(here, 0u);
  player.stop();
}

// Whether this process may raise a thread's priority back once lowered.
bool may_raise_threads() {
  bool may = false;
  std::thread([&] {
    const int own = render_pool::this_thread_nice();
    if (own >= 19) return;
    render_pool::set_this_thread_nice(own + 1);
    render_pool::set_this_thread_nice(own);
    may = render_pool::this_thread_nice() == own;
  }).join();
  return may;
}

// A stinger waiting for its sample while an ahead thread (nice +5)
// prepares it has that thread raised to the process's level until the
// preparation is done; the thread then goes back to its own level.
TEST_F(ProgramSamples, AStingerRaisesTheThreadPreparingItsSample) {
  if (!may_raise_threads()) GTEST_SKIP() << "this process may not raise a thread's priority";
  write("hum.wav", 22'050);
  const std::string text =
      "# Samples\n\n## slow\n@file \"hum.wav\"\n@stretch 2\n\n"
      "# Sounds\n\n## hum\n@sample slow\n\n# Motifs\n\n## hit\n0 0 0.5\n\n"
      "# Layers\n\n## bed\n@loop 4\nsine 0 0 4\n\n## long\nhum 0 0 4\n\n"
      "# Songs\n\n## main\n@tempo 120\n@layer bed\n\n## later\n@tempo 120\n@layer long\n";
  auto made = program(text);
  ASSERT_TRUE(made.has_value());
  Hold hold("slow");
  auto prepared = prepare_held(std::move(*made), hold);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  Output out;
  SongPlayer player;
  ASSERT_TRUE(player.play_prepared(*out.system, std::move(*prepared)).has_value());
  const int held = hold.wait_held();
  ASSERT_NE(held, 0) << "the sample was never prepared ahead";
  const int nice_of_held = getpriority(PRIO_PROCESS, static_cast<id_t>(held));
  const int process = render_pool::process_nice();
  ASSERT_GT(nice_of_held, process);  // an ahead thread
  auto asked = std::async(std::launch::async, [&] { return stinger(player, "hum"); });
  // The raise comes once the stinger finds the preparation: read until then.
  const auto until = std::chrono::steady_clock::now() + base::testing::scaled(60s);
  while (getpriority(PRIO_PROCESS, static_cast<id_t>(held)) != process &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  const int raised = getpriority(PRIO_PROCESS, static_cast<id_t>(held));
  hold.let_go();
  auto played = asked.get();
  ASSERT_TRUE(played.has_value()) << played.error().message();
  EXPECT_EQ(raised, process);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(held)), nice_of_held);
  player.stop();
}

// Only what the songs and their transitions play is prepared, and a
// program whose songs and transitions play more stretched samples than the
// bound is refused naming the first past it, with nothing stopped. Entries
// nobody plays count for nothing.
TEST_F(ProgramSamples, OnlyPlayedSamplesArePreparedWithinTheStretchBound) {
  write("tone.wav", 441);
  struct Case {
    const char* name;
    std::uint64_t stretched;  // stretched entries, each with its own sound
    std::uint64_t played;     // how many of them the song "other" plays
    bool transition;          // main's jump plays one more through its transition
    const char* refused;      // play's error, or none
    std::uint64_t prepared;   // entries prepared ahead once the pool is idle
  };
  const Case cases[] = {
      {"none played", 20, 0, false, nullptr, 0},
      {"some played", 20, 3, false, nullptr, 3},
      {"the bound played", 20, 16, false, nullptr, 16},
      {"one past it", 20, 17, false,
       "sample 's16' is past the 16 stretched samples a program may prepare", 0},
      {"one past it through a transition", 20, 16, true,
       "sample 's15' is past the 16 stretched samples a program may prepare", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "# Samples\n\n";
    std::string sounds = "# Sounds\n\n";
    std::string layer = "## some\n";
    for (std::uint64_t i = 0; i < c.stretched; ++i) {
      const std::string n = std::to_string(i);
      text += "## s" + n + "\n@file \"tone.wav\"\n@stretch 1.5\n\n";
      sounds += "## h" + n + "\n@sample s" + n + "\n\n";
      if (i < c.played) layer += "h" + n + " " + n + " 0 1\n";
    }
    text += sounds + "# Motifs\n\n## hit\n0 0 0.5\n\n# Layers\n\n## bed\n@loop 4\nsine 0 0 4\n\n" +
            layer + "\n# Songs\n\n## main\n@tempo 120\n@layer bed\n" +
            (c.transition ? "@jump other via hit sound h19\n" : "") +
            "\n## other\n@tempo 120\n@layer some\n";
    auto made = program(text);
    ASSERT_TRUE(made.has_value());
    Output out;
    SongPlayer player;
    auto first = program("# Layers\n\n## bed\n@loop 4\nsine 0 0 4\n\n# Songs\n\n## main\n@layer bed\n");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(player.play(*out.system, std::move(*first)).has_value());
    auto played = player.play(*out.system, std::move(*made));
    if (c.refused != nullptr) {
      ASSERT_FALSE(played.has_value());
      EXPECT_EQ(played.error().kind(), PlayerError::Kind::TooManyStretches);
      EXPECT_EQ(played.error().message(), c.refused);
      EXPECT_TRUE(player.is_playing());  // what played plays on
      continue;
    }
    ASSERT_TRUE(played.has_value()) << played.error().message();
    // The song ahead renders its samples itself or takes them from the
    // jobs ahead; either way each is prepared once.
    render_pool::RenderPool::shared().wait_idle();
    EXPECT_EQ(player.program_samples()->prepared_count(), c.prepared);
    player.stop();
  }
}

// Seeded random orders of play, stinger, render ahead, update and stop,
// checked against the rule the program's samples keep: each sample is
// prepared at most once per program, never on the caller's thread, and
// every stinger of a playing program gets its sample.
TEST_F(ProgramSamples, EveryOrderPreparesEachSampleOnceAndNeverOnTheCaller) {
  write("a.wav", 2'205);
  write("b.wav", 441);
  const std::string text =
      "# Samples\n\n"
      "## s0\n@file \"a.wav\"\n@stretch 2\n\n## s1\n@file \"a.wav\"\n@gain 0.5\n\n"
      "## s2\n@file \"b.wav\"\n@stretch 0.5\n\n## t0\n@file \"b.wav\"\n@reverse\n\n"
      "## t1\n@file \"a.wav\"\n@stretch 1.25\n\n"
      "# Sounds\n\n## h0\n@sample s0\n\n## h1\n@sample s1\n\n## h2\n@sample s2\n\n"
      "## g0\n@sample t0\n\n## g1\n@sample t1\n\n## raw\n@sample \"b.wav\"\n\n"
      "# Motifs\n\n## hit\n0 0 0.25\n\n"
      "# Layers\n\n## bed\n@loop 2\nsine 0 0 2\n\n## la\nh0 0 0 1\nh1 1 0 1\n\n"
      "## lb\nh2 0 0 1\nraw 1 0 1\n\n"
      "# Songs\n\n## main\n@tempo 240\n@layer bed\n@length 2\n@jump a if random < 0.5\n@jump b\n\n"
      "## a\n@tempo 240\n@layer la\n@jump main\n\n## b\n@tempo 240\n@layer lb\n@jump main\n";
  const std::vector<std::string> sounds = {"h0", "h1", "h2", "g0", "g1", "raw"};
  const std::vector<std::string> targets = {"main", "a", "b"};
  // Preparations of one program, by what was prepared, and its cache, whose
  // own count holds every preparation too.
  struct Record {
    std::mutex mutex;
    std::map<std::string, int> prepared;  // guarded by mutex
    std::vector<std::thread::id> threads;  // guarded by mutex
    std::shared_ptr<samples::SharedSampleCache> cache;
  };
  constexpr std::uint64_t kEntries = 5;  // s0, s1, s2, t0, t1
  const std::thread::id caller = std::this_thread::get_id();
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Output out;
    SongPlayer player;
    std::vector<std::shared_ptr<Record>> records;
    std::vector<PrepareReceiver> ahead;
    std::shared_ptr<const multisong::TrackDocument> document;  // the last program's
    const std::uint64_t preparations = samples::preparations_on_this_thread();
    std::string trail;
    for (int step = 0; step < 14; ++step) {
      const std::uint32_t pick = random() % 10;
      if (pick < 2 || records.empty()) {
        trail += " play";
        auto made = program(text);
        ASSERT_TRUE(made.has_value());
        // The gate is set before the program is prepared, since its
        // followers start rendering as it is. The record holds the cache, so
        // the cache's gate holds the record weakly: no cycle keeps either
        // alive.
        auto record = std::make_shared<Record>();
        record->cache = std::make_shared<samples::SharedSampleCache>();
        record->cache->set_gate([weak = std::weak_ptr<Record>(record)](std::string_view what) {
          const std::shared_ptr<Record> record = weak.lock();
          if (record == nullptr) return;
          const std::lock_guard lock(record->mutex);
          ++record->prepared[std::string(what)];
          record->threads.push_back(std::this_thread::get_id());
        });
        auto prepared = prepare_program(std::move(*made), 0.0f, {}, record->cache);
        ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
        records.push_back(record);
        ahead.clear();
        ASSERT_TRUE(player.play_prepared(*out.system, std::move(*prepared)).has_value());
        document = player.playback()->document;
      } else if (pick < 6) {
        const std::string& sound = sounds[random() % sounds.size()];
        trail += " stinger " + sound;
        const bool playing = player.is_playing();
        // A stopped player's stinger does nothing.
        auto played = player.play_stinger(*document, "hit", sound, StingerTiming::Now, dir_);
        ASSERT_TRUE(played.has_value()) << trail << ": " << played.error().message();
        if (playing && sound != "raw") {
          // Its sample was prepared by the time the stinger returned.
          const std::string entry = sound == "g0" ? "t0" : sound == "g1" ? "t1" : "s" + sound.substr(1);
          const std::lock_guard lock(records.back()->mutex);
          EXPECT_EQ(records.back()->prepared[entry], 1) << trail;
        }
      } else if (pick < 8) {
        const std::string& target = targets[random() % targets.size()];
        trail += " ahead " + target;
        if (player.playback() != nullptr) ahead.push_back(player.prepare_next_song(target, std::nullopt));
      } else if (pick < 9) {
        trail += " update";
        (void)player.update(*out.system);
      } else {
        trail += " stop";
        ahead.clear();
        player.stop();
      }
      ASSERT_EQ(samples::preparations_on_this_thread(), preparations) << trail;
    }
    ahead.clear();
    player.stop();
    render_pool::RenderPool::shared().wait_idle();
    for (const auto& record : records) {
      const std::lock_guard lock(record->mutex);
      for (const auto& [what, times] : record->prepared) {
        EXPECT_EQ(times, 1) << trail << ": " << what << " prepared " << times << " times";
      }
      EXPECT_LE(record->cache->prepared_count(), kEntries) << trail;
      for (const std::thread::id thread : record->threads) EXPECT_NE(thread, caller) << trail;
    }
  }
}

}  // namespace
}  // namespace sonorel::track::player::song_player
