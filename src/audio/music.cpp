#include "audio/music.hpp"

#include <array>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sonorel/track/player/render_pool.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace murkmere::audio::music {
namespace {

using sonorel::track::player::song_player::PreparedProgram;
using sonorel::track::player::song_player::SongPlayer;

using Prepared = std::expected<PreparedProgram, std::string>;

// One line on standard error: "music " and the text.
void report(const std::string& text) { std::fprintf(stderr, "music %s\n", text.c_str()); }

// The game's tracks in the order the worker builds them when idle: the menu
// first (the title plays it), then the bands from the surface down.
constexpr std::array<Track, 9> kBuildOrder = {
    Track::menu(),  Track::band(0), Track::band(1),   Track::band(2),  Track::band(3),
    Track::band(4), Track::band(5), Track::warning(), Track::danger(),
};

// The track's entry song rendered from its program, or the text to report.
// Once `stop` stops, the render ends early with an error nobody reports.
Prepared render(Track track, std::expected<sonorel::track::graph::SongProgram, std::string> program,
                std::stop_token stop = {}) {
  using sonorel::track::player::PlayerError;
  if (!program) return std::unexpected(std::move(program.error()));
  const auto failed = [&](const PlayerError& error) -> Prepared {
    return std::unexpected(std::string(file_name(track)) + ": " + error.message());
  };
  try {
    auto prepared = sonorel::track::player::song_player::prepare_program(std::move(*program), 0.0f,
                                                                         std::move(stop));
    if (!prepared) return failed(prepared.error());
    return std::move(*prepared);
  } catch (const std::exception& fault) {
    // Out of memory in a layer render: the song is not played, the game goes on.
    return failed(PlayerError::render_failed(std::string(file_name(track)), fault.what()));
  }
}

}  // namespace

// The worker thread: it builds each track's program once, renders the entry
// song of the latest track asked for, and keeps one finished render for the
// game thread to take. It runs at the process's own priority, as the game
// thread does: what it renders is a song the game is waiting for. Its layer
// renders take helpers from the render pool's threads at that level too.
//
// | worker state | next step |
// |---|---|
// | stop asked | ends |
// | a track asked for | renders it (building its program first if needed) |
// | programs left to build | builds the next of kBuildOrder |
// | nothing | waits for an ask or the stop |
//
// Only the last track asked for takes over: an ask for another track stops
// a render underway at its next note (its buffers freed on this thread);
// an ask for the track whose render is waiting or underway forgets any ask
// between.
class Worker {
 public:
  explicit Worker(ProgramBuilder builder)
      : builder_(std::move(builder)), thread_([this] { run(); }) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Stops a render in progress at its next note and waits for the thread.
  ~Worker() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
      rendering_stop_.request_stop();
    }
    wake_.notify_all();
    thread_.join();
  }

  // The worker renders this track next, instead of any earlier ask.
  void ask(Track track) {
    {
      const std::lock_guard lock(mutex_);
      if (done_ && done_->first == track) {
        asked_.reset();
        if (rendering_) rendering_stop_.request_stop();
        return;
      }
      if (rendering_ == track) {
        asked_.reset();
      } else {
        asked_ = track;
        if (rendering_) rendering_stop_.request_stop();
      }
    }
    wake_.notify_all();
  }
  // Forgets every ask: one not started, a render underway (which stops) and
  // a finished render not taken.
  void cancel() {
    std::optional<std::pair<Track, Prepared>> dropped;
    {
      const std::lock_guard lock(mutex_);
      asked_.reset();
      if (rendering_) rendering_stop_.request_stop();
      dropped = std::exchange(done_, std::nullopt);
    }
    release(std::move(dropped));
  }
  // The finished render of this track, if there is one; a finished render
  // of another track is dropped.
  std::optional<Prepared> take(Track track) {
    std::optional<std::pair<Track, Prepared>> done;
    {
      const std::lock_guard lock(mutex_);
      if (!done_ || done_->first != track) {
        done = std::exchange(done_, std::nullopt);
      } else {
        return std::move(std::exchange(done_, std::nullopt)->second);
      }
    }
    release(std::move(done));
    return std::nullopt;
  }
  // Whether an ask stands or a render is underway.
  [[nodiscard]] bool busy() const {
    const std::lock_guard lock(mutex_);
    return asked_.has_value() || rendering_.has_value();
  }

 private:
  // A render nobody will take is freed on the render pool, not on the game thread.
  static void release(std::optional<std::pair<Track, Prepared>> dropped) {
    if (dropped) sonorel::track::player::render_pool::RenderPool::shared().release(std::move(*dropped));
  }

  void run() {
    std::size_t built = 0;  // entries of kBuildOrder tried so far
    for (;;) {
      std::optional<Track> job;
      std::stop_token stop;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || asked_ || built < kBuildOrder.size(); });
        if (stop_) return;
        job = std::exchange(asked_, std::nullopt);
        if (job) {
          rendering_ = job;
          rendering_stop_ = std::stop_source();
          stop = rendering_stop_.get_token();
        }
      }
      if (!job) {
        (void)program_of(kBuildOrder[built++]);
        continue;
      }
      std::optional<std::pair<Track, Prepared>> finished{std::in_place, *job,
                                                          render(*job, program_of(*job), stop)};
      {
        const std::lock_guard lock(mutex_);
        rendering_.reset();
        // A render asked away meanwhile is not kept; else it replaces an
        // older one. Either is freed below, on this thread, after the lock.
        if (!stop.stop_requested()) std::swap(done_, finished);
      }
    }
  }

  // A copy of the track's program, built on first use and kept (an error too).
  std::expected<sonorel::track::graph::SongProgram, std::string> program_of(Track track) {
    auto& slot = programs_.at(track.value < programs_.size() ? track.value : 7);
    if (!slot) slot = builder_(track);
    return *slot;
  }

  ProgramBuilder builder_;  // worker thread only
  // Worker thread only: by track value (7, never a track, for any other value).
  std::array<std::optional<std::expected<sonorel::track::graph::SongProgram, std::string>>, 10>
      programs_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;                               // guarded by mutex_
  std::optional<Track> asked_;                      // guarded by mutex_
  std::optional<Track> rendering_;                  // guarded by mutex_: the render underway
  std::stop_source rendering_stop_;                 // guarded by mutex_: stops that render
  std::optional<std::pair<Track, Prepared>> done_;  // guarded by mutex_
  std::thread thread_;                              // last: starts once the rest is made
};

Slot::Slot() = default;
Slot::Slot(Slot&&) noexcept = default;
Slot& Slot::operator=(Slot&&) noexcept = default;
Slot::~Slot() = default;

Music::Music() : Music(ProgramBuilder(program)) {}
Music::Music(ProgramBuilder builder, Preparation preparation) {
  if (preparation == Preparation::Worker) {
    worker_ = std::make_unique<Worker>(std::move(builder));
  } else {
    builder_ = std::move(builder);
  }
}
Music::Music(Music&&) noexcept = default;
Music& Music::operator=(Music&&) noexcept = default;
Music::~Music() = default;

void Music::switch_to(sonorel::system::SoundSystem& system, Track track) {
  const auto forget_pending = [&] {
    pending_.reset();
    if (worker_) worker_->cancel();
  };
  if (current_ && !switches(current_->track, track)) return forget_pending();
  // No song plays after a failure: asking for the failed track again would
  // rebuild it and print again on every drain.
  if (!current_ && failed_ == track) return forget_pending();
  if (!worker_) return take_over(system, track, render(track, builder_(track)));
  if (pending_ == track) return adopt_ready(system);
  pending_ = track;
  worker_->ask(track);
}

bool Music::preparing() const { return worker_ != nullptr && worker_->busy(); }

void Music::adopt_ready(sonorel::system::SoundSystem& system) {
  if (!pending_) return;
  std::optional<Prepared> prepared = worker_->take(*pending_);
  if (!prepared) return;
  const Track track = *std::exchange(pending_, std::nullopt);
  take_over(system, track, std::move(*prepared));
}

void Music::take_over(sonorel::system::SoundSystem& system, Track track, Prepared prepared) {
  // A faded song's mix comes back from the output with all its buffers:
  // they are freed on the render pool, below the game thread's priority.
  system.set_reclaim([](std::vector<std::unique_ptr<sonorel::track::mixer::queue::Node>> ended) {
    sonorel::track::player::render_pool::RenderPool::shared().release(std::move(ended));
  });
  ++take_overs_;
  const float fade = fade_seconds(group(track));
  if (current_) {
    current_->target = 0;
    current_->fade = fade;
    fading_.push_back(std::move(*current_));
    current_.reset();
  }
  failed_ = track;
  if (!prepared) {
    report(prepared.error());
    return;
  }
  auto player = std::make_unique<SongPlayer>();
  // The new song starts silent: its first block already plays at the fade's level.
  if (auto played = player->play_prepared(system, std::move(*prepared), 0.0f); !played) {
    report(std::string(file_name(track)) + ": " + played.error().message());
    return;
  }
  failed_.reset();
  current_.emplace();
  current_->player = std::move(player);
  current_->level = 0;
  current_->target = 1;
  current_->fade = fade;
  current_->track = track;
}

void Music::update(sonorel::system::SoundSystem& system, float dt, float gain) {
  adopt_ready(system);
  const auto step = [&](Slot& slot) {
    slot.level = step_level(slot.level, slot.target, dt, slot.fade);
    slot.player->set_master_volume(slot.level * gain);
    if (!slot.player->update(system)) {
      slot.level = 0;
      slot.target = 0;
    }
  };
  if (current_) step(*current_);
  for (Slot& slot : fading_) step(slot);
  std::erase_if(fading_, [](Slot& slot) {
    if (slot.level > 0) return false;
    slot.player->stop();
    return true;
  });
  if (current_ && current_->target <= 0 && current_->level <= 0) current_.reset();
}

void Music::stop() {
  if (current_) current_->player->stop();
  for (Slot& slot : fading_) slot.player->stop();
  current_.reset();
  fading_.clear();
  pending_.reset();
  if (worker_) worker_->cancel();
}

}  // namespace murkmere::audio::music
