// The music's rule for asks, checked as a model: whatever the order of asks
// (any track, the playing track, stops, a track whose build fails) and of
// the worker's renders finishing or being stopped, once everything has
// settled the last track asked for plays; after it failed, nothing plays and
// it is the failed track; after a stop with no ask since, nothing plays.
//
// Each render of the worker is held at a gate until the test lets it go, so
// that a sequence meets renders underway, stopped but not yet ended, and
// finished but not taken. After each move the test waits until the worker
// is held at the gate or has nothing left to do, so a seed replays the same
// interleaving.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/music.hpp"
#include "audio/testing/tone_songs.hpp"
#include "base/testing/time_scale.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace murkmere::audio::music {
namespace {

using namespace std::chrono_literals;
using sonorel::system::SoundSystem;
using sonorel::track::graph::SongProgram;

// The track whose song never builds.
constexpr Track kFails = Track::warning();

// Every other track plays the tone song five times as fast, a looping
// tenth of a second: the model renders thousands of songs.
ProgramBuilder songs() {
  std::string text(test_songs::kToneSong);
  const std::string_view tempo = "@tempo 120";
  text.replace(text.find(tempo), tempo.size(), "@tempo 600");
  return [text](Track track) -> std::expected<SongProgram, std::string> {
    if (track == kFails) return std::unexpected(std::string("warning.track: line 3: bad"));
    return test_songs::song_of_text(file_name(track), text);
  };
}

// Holds each render of the worker until the test lets it go, or lets every
// render pass once opened. A render held past the bound goes on and is
// counted, so a test that lost its way fails instead of hanging.
class RenderGate {
 public:
  explicit RenderGate(std::chrono::milliseconds bound) : bound_(bound) {}
  RenderGate(const RenderGate&) = delete;
  RenderGate& operator=(const RenderGate&) = delete;

  [[nodiscard]] std::function<void(Track, std::stop_token)> hook() {
    return [this](Track, std::stop_token) {
      std::unique_lock lock(mutex_);
      if (open_) return;
      const std::uint64_t ticket = ++entered_;
      changed_.notify_all();
      if (!changed_.wait_for(lock, bound_, [&] { return open_ || let_go_ >= ticket; })) {
        ++overdue_;
      }
    };
  }
  // Whether a render waits at the gate.
  [[nodiscard]] bool holding() const {
    const std::lock_guard lock(mutex_);
    return !open_ && entered_ > let_go_;
  }
  // Lets the held render go on; nothing when none is held.
  void let_go() {
    const std::lock_guard lock(mutex_);
    let_go_ = entered_;
    changed_.notify_all();
  }
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `done` holds, looking again whenever the gate changes and
  // at least every 200 us; whether it held within the bound.
  template <class Done>
  bool wait(Done&& done) {
    const auto until = std::chrono::steady_clock::now() + bound_;
    std::unique_lock lock(mutex_);
    for (;;) {
      lock.unlock();
      if (done()) return true;
      lock.lock();
      if (std::chrono::steady_clock::now() >= until) return false;
      changed_.wait_for(lock, 200us);
    }
  }
  [[nodiscard]] int overdue() const {
    const std::lock_guard lock(mutex_);
    return overdue_;
  }

 private:
  const std::chrono::milliseconds bound_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;          // guarded by mutex_
  std::uint64_t entered_ = 0;  // guarded by mutex_: renders that reached the gate
  std::uint64_t let_go_ = 0;   // guarded by mutex_: the last of them let go on
  int overdue_ = 0;            // guarded by mutex_
};

// One move of the game (or of the test's gate).
enum class Move : std::uint8_t {
  Ask,         // asks for `track`
  AskPlaying,  // asks for the track playing, if any
  Stop,        // stops all music
  Update,      // one frame
  LetGo,       // lets the render held at the gate go on
};
struct Step {
  Move move;
  Track track{};  // for Ask
};

std::string track_name(Track track) {
  const std::string_view name = file_name(track);
  return std::string(name.substr(0, name.find('.')));
}

// Plays `steps`, then lets every render go and updates until the music has
// settled, and checks the rule.
void expect_the_rule(const std::vector<Step>& steps) {
  const std::chrono::milliseconds bound = base::testing::scaled(10'000ms);
  auto [system, output] = SoundSystem::with_test_output({2, 44'100, 2048});
  RenderGate gate(bound);
  std::string played;  // the moves as played, for the failure's message
  bool asked = false;  // whether a track was asked for since the last stop
  Track last;          // the last of them
  bool quiet = true;
  testing::internal::CaptureStderr();
  {
    Music music(songs());
    music.set_render_gate(gate.hook());
    // Opened before the music goes, so that its worker is never left held.
    struct OpenAtEnd {
      RenderGate& gate;
      ~OpenAtEnd() { gate.open(); }
    } open_at_end{gate};
    const auto settled_step = [&] {
      return gate.holding() || !music.preparing();
    };
    for (const Step& step : steps) {
      switch (step.move) {
        case Move::Ask:
          played += "ask " + track_name(step.track) + ", ";
          asked = true;
          last = step.track;
          music.switch_to(system, step.track);
          break;
        case Move::AskPlaying:
          if (music.current() == nullptr) continue;
          played += "ask the playing " + track_name(music.current()->track) + ", ";
          asked = true;
          last = music.current()->track;
          music.switch_to(system, music.current()->track);
          break;
        case Move::Stop:
          played += "stop, ";
          asked = false;
          music.stop();
          break;
        case Move::Update:
          played += "update, ";
          music.update(system, 1.0f / 60, 1.0f);
          break;
        case Move::LetGo:
          if (!gate.holding()) continue;
          played += "let go, ";
          gate.let_go();
          break;
      }
      // The worker has taken the move in: it waits at the gate, or has
      // nothing left to render.
      quiet = quiet && gate.wait(settled_step);
    }
    gate.open();
    const bool settled = gate.wait([&] {
      music.update(system, 1.0f / 60, 1.0f);
      return !music.pending() && !music.preparing();
    });
    // The songs faded out are gone after a long frame.
    music.update(system, 5.0f, 1.0f);
    music.update(system, 5.0f, 1.0f);

    const std::string printed = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(played);
    EXPECT_TRUE(quiet) << "the worker did not take a move in within the bound";
    EXPECT_TRUE(settled) << "still asking for "
                         << (music.pending() ? track_name(*music.pending()) : "nothing")
                         << (music.preparing() ? ", preparing" : "");
    EXPECT_FALSE(music.pending().has_value());
    EXPECT_TRUE(music.fading().empty());
    if (!asked) {
      EXPECT_EQ(music.current(), nullptr) << "nothing was asked for since the last stop";
    } else if (last == kFails) {
      EXPECT_EQ(music.current(), nullptr) << "the last track asked for failed";
      EXPECT_EQ(music.failed(), kFails);
      EXPECT_NE(printed.find("music warning.track: line 3: bad\n"), std::string::npos);
    } else {
      EXPECT_NE(music.current(), nullptr) << "the last ask, " << track_name(last)
                                          << ", does not play";
      if (music.current() != nullptr) {
        EXPECT_EQ(track_name(music.current()->track), track_name(last));
      }
      EXPECT_FALSE(music.failed().has_value());
    }
  }
  EXPECT_EQ(gate.overdue(), 0);
}

constexpr Track kA = Track::band(0);
constexpr Track kC = Track::band(3);
constexpr Track kPlaying = Track::menu();

// Orders that lost the track once: each ask back comes while a render of
// the track is stopped but not ended, so it must be rendered anew.
TEST(MusicLastAsk, ReturnsWhileARenderIsStopped) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"A underway, C, A", {{Move::Ask, kA}, {Move::Ask, kC}, {Move::Ask, kA}}},
      {"A underway, the playing track, A",
       {{Move::Ask, kPlaying},
        {Move::LetGo},
        {Move::Update},
        {Move::Ask, kA},
        {Move::AskPlaying},
        {Move::Ask, kA}}},
      {"A rendered and waiting, C underway, A, C",
       {{Move::Ask, kA}, {Move::LetGo}, {Move::Ask, kC}, {Move::Ask, kA}, {Move::Ask, kC}}},
      {"A underway, the failing track, A", {{Move::Ask, kA}, {Move::Ask, kFails}, {Move::Ask, kA}}},
      {"a stop while A renders, then A", {{Move::Ask, kA}, {Move::Stop}, {Move::Ask, kA}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_the_rule(c.steps);
  }
}

// Thousands of seeded random sequences. Each draws its asks from three of
// the nine tracks (one of them, in a third of the sequences, the failing
// one), so that returns to a track are frequent.
TEST(MusicLastAsk, RandomSequencesPlayTheLastTrackAskedFor) {
  constexpr std::array<Track, 9> kTracks = {
      Track::band(0), Track::band(1), Track::band(2),   Track::band(3),  Track::band(4),
      Track::band(5), Track::menu(),  Track::warning(), Track::danger(),
  };
  constexpr int kSequences = 2'000;
  std::mt19937 random(20'240'611);
  for (int n = 0; n < kSequences; ++n) {
    std::array<Track, 9> tracks = kTracks;
    std::shuffle(tracks.begin(), tracks.end(), random);
    std::vector<Step> steps;
    // Half the sequences start with a song playing, so that the playing
    // track can be asked for from the first move.
    if (std::uniform_int_distribution<int>(0, 1)(random) == 1) {
      steps.push_back({Move::Ask, tracks[std::uniform_int_distribution<std::size_t>(0, 2)(random)]});
      steps.push_back({Move::LetGo});
      steps.push_back({Move::Update});
    }
    const int length = std::uniform_int_distribution<int>(1, 12)(random);
    for (int i = 0; i < length; ++i) {
      const int roll = std::uniform_int_distribution<int>(0, 99)(random);
      if (roll < 38) {
        steps.push_back({Move::Ask, tracks[std::uniform_int_distribution<std::size_t>(0, 2)(random)]});
      } else if (roll < 48) {
        steps.push_back({Move::AskPlaying});
      } else if (roll < 52) {
        steps.push_back({Move::Stop});
      } else if (roll < 72) {
        steps.push_back({Move::Update});
      } else {
        steps.push_back({Move::LetGo});
      }
    }
    SCOPED_TRACE("sequence " + std::to_string(n));
    expect_the_rule(steps);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace murkmere::audio::music
