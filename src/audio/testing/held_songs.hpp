// Songs whose builds wait until a test lets them go: for tests that show a
// caller never waits for the music's worker. A build that is held longer
// than the bound goes on and is counted, so a caller that did wait fails the
// test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "audio/music.hpp"
#include "audio/testing/tone_songs.hpp"

namespace murkmere::audio::test_songs {

class HeldSongs {
 public:
  explicit HeldSongs(std::chrono::seconds bound) : state_(std::make_shared<State>()) {
    state_->bound = bound;
  }
  HeldSongs(const HeldSongs&) = delete;
  HeldSongs& operator=(const HeldSongs&) = delete;
  // Lets every build go, so that no worker is left waiting.
  ~HeldSongs() { release_all(); }

  // The tone song for every track, each build first waiting while its
  // track is held (all are, until released).
  [[nodiscard]] music::ProgramBuilder builder() const {
    return [state = state_](music::Track track) {
      std::unique_lock lock(state->mutex);
      const bool went = state->changed.wait_for(lock, state->bound, [&] {
        return state->all_released || state->released.contains(track.value);
      });
      if (!went) ++state->overdue;
      ++state->builds;
      lock.unlock();
      return song_of_text(music::file_name(track), kToneSong);
    };
  }
  void release(music::Track track) {
    {
      const std::lock_guard lock(state_->mutex);
      state_->released.insert(track.value);
    }
    state_->changed.notify_all();
  }
  void release_all() {
    {
      const std::lock_guard lock(state_->mutex);
      state_->all_released = true;
    }
    state_->changed.notify_all();
  }
  // Builds that waited out the bound: a caller held them up.
  [[nodiscard]] int overdue() const {
    const std::lock_guard lock(state_->mutex);
    return state_->overdue;
  }
  [[nodiscard]] int builds() const {
    const std::lock_guard lock(state_->mutex);
    return state_->builds;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::seconds bound{0};
    std::set<std::uint8_t> released;  // guarded by mutex
    bool all_released = false;        // guarded by mutex
    int overdue = 0;                  // guarded by mutex
    int builds = 0;                   // guarded by mutex
  };
  std::shared_ptr<State> state_;
};

}  // namespace murkmere::audio::test_songs
