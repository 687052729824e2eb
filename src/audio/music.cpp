#include "audio/music.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/memory.hpp"
#include "sonorel/track/player/render_pool.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace murkmere::audio::music {
namespace {

using sonorel::track::player::song_player::PreparedProgram;
using sonorel::track::player::song_player::SongPlayer;

using Prepared = std::expected<PreparedProgram, std::string>;

// How long after a take-over or a dropped slot the heap's freed pages go
// back to the system: by then the songs' buffers dropped with it (the
// faded mix comes back from the output a frame or two later) have been
// freed on the render pool, behind which the trim queues.
constexpr float kTrimDelaySeconds = 1.0f;

// How far a fading song's mix may play past its fade's end as the game's
// clock counts it: the output's lead and a late frame or two. A switch of
// its song within that still gets its follower rendered.
constexpr std::chrono::milliseconds kFadeEndSlack{500};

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

// A fading song is heard for the rest of its fade only: its player keeps
// nothing rendered for a switch after that (each such song ahead holds a
// whole song's buffers). Said again at every update, as the fade goes on.
void end_with_fade(Slot& slot) {
  slot.player->end_within(std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<float>(slot.level * slot.fade) + kFadeEndSlack));
}

}  // namespace

// The worker thread: it builds each track's program once, renders the entry
// song of the track asked for, and keeps the latest finished render for the
// game thread to take. It runs at the process's own priority, as the game
// thread does: what it renders is a song the game is waiting for. Its layer
// renders take helpers from the render pool's threads at that level too.
//
// The rule it follows, whatever the order of asks and of renders ending:
// the track asked for last is the one that takes over, as soon as a render
// of it is ready. A render serves that ask only while it is of that track
// and not stopped (a finished one serves until it is taken); any other
// render underway is stopped at once, and a stopped render never serves,
// so the worker renders the track anew rather than leave a render asked
// away as the only thing between the game and its track. `follow_rule`
// holds it; every change of the ask or of the renders goes through it.
//
// | worker state | next step |
// |---|---|
// | stop asked | ends |
// | an ask that nothing serves, no render underway | renders the track asked for (building its program first if needed) |
// | programs left to build, nothing to render | builds the next of kBuildOrder |
// | nothing | waits for an ask or the stop |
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
      if (rendering_) rendering_->stop.request_stop();
    }
    wake_.notify_all();
    thread_.join();
  }

  // The track asked for now, in place of any earlier ask.
  void ask(Track track) {
    {
      const std::lock_guard lock(mutex_);
      asked_ = track;
      follow_rule();
    }
    wake_.notify_all();
  }
  // Forgets the ask: a render underway stops, and a finished render not
  // taken is dropped.
  void cancel() {
    std::optional<std::pair<Track, Prepared>> dropped;
    {
      const std::lock_guard lock(mutex_);
      asked_.reset();
      dropped = std::exchange(done_, std::nullopt);
      follow_rule();
    }
    release(std::move(dropped));
  }
  // The finished render of this track, if there is one; it serves the ask
  // for the track, which is then forgotten. A finished render of another
  // track stays, for a return to it.
  std::optional<Prepared> take(Track track) {
    const std::lock_guard lock(mutex_);
    if (!done_ || done_->first != track) return std::nullopt;
    if (asked_ == track) asked_.reset();
    Prepared prepared = std::move(done_->second);
    done_.reset();
    follow_rule();
    return prepared;
  }
  // Whether an ask stands that no finished render serves, or a render is underway.
  [[nodiscard]] bool busy() const {
    const std::lock_guard lock(mutex_);
    return needs_render() || rendering_.has_value();
  }
  // Called on the worker before each render, with its track and stop token.
  void set_render_gate(std::function<void(Track, std::stop_token)> gate) {
    const std::lock_guard lock(mutex_);
    gate_ = std::move(gate);
  }

 private:
  // A render nobody will take is freed on the render pool, not on the game thread.
  static void release(std::optional<std::pair<Track, Prepared>> dropped) {
    if (dropped) sonorel::track::player::render_pool::RenderPool::shared().release(std::move(*dropped));
  }

  // Under mutex_: whether the render underway serves the ask.
  [[nodiscard]] bool rendering_serves() const {
    return rendering_ && rendering_->track == asked_ && !rendering_->stop.stop_requested();
  }
  // Under mutex_: whether the track asked for has neither a finished render
  // nor one underway that serves it, so that it must be rendered next.
  [[nodiscard]] bool needs_render() const {
    if (!asked_) return false;
    if (done_ && done_->first == *asked_) return false;
    return !rendering_serves();
  }
  // Under mutex_, after every change: a render underway that does not serve
  // the ask is stopped. (A stopped render cannot be resumed; `needs_render`
  // then asks for a new one, which starts once it has ended.)
  void follow_rule() {
    if (rendering_ && !rendering_serves()) rendering_->stop.request_stop();
  }

  void run() {
    std::size_t built = 0;  // entries of kBuildOrder tried so far
    for (;;) {
      std::optional<Track> job;
      std::stop_token stop;
      std::function<void(Track, std::stop_token)> gate;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || needs_render() || built < kBuildOrder.size(); });
        if (stop_) return;
        if (needs_render()) {
          job = asked_;
          rendering_.emplace(*job, std::stop_source());
          stop = rendering_->stop.get_token();
          gate = gate_;
        }
      }
      if (!job) {
        (void)program_of(kBuildOrder[built++]);
        continue;
      }
      if (gate) gate(*job, stop);
      std::optional<std::pair<Track, Prepared>> finished{std::in_place, *job,
                                                          render(*job, program_of(*job), stop)};
      {
        const std::lock_guard lock(mutex_);
        const bool stopped = rendering_->stop.stop_requested();
        rendering_.reset();
        // A stopped render is not kept; else it replaces the older finished
        // one. Either is freed on the render pool, after the lock.
        if (!stopped) std::swap(done_, finished);
      }
      release(std::move(finished));
    }
  }

  // A copy of the track's program, built on first use and kept (an error too).
  std::expected<sonorel::track::graph::SongProgram, std::string> program_of(Track track) {
    auto& slot = programs_.at(track.value < programs_.size() ? track.value : 7);
    if (!slot) slot = builder_(track);
    return *slot;
  }

  // The render underway and what stops it.
  struct Rendering {
    Track track;
    std::stop_source stop;
  };

  ProgramBuilder builder_;  // worker thread only
  // Worker thread only: by track value (7, never a track, for any other value).
  std::array<std::optional<std::expected<sonorel::track::graph::SongProgram, std::string>>, 10>
      programs_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;                               // guarded by mutex_
  std::optional<Track> asked_;                      // guarded by mutex_: the last ask, until served
  std::optional<Rendering> rendering_;              // guarded by mutex_
  std::optional<std::pair<Track, Prepared>> done_;  // guarded by mutex_: the latest finished render
  std::function<void(Track, std::stop_token)> gate_;  // guarded by mutex_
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
Music Music::silent() {
  Music music(ProgramBuilder{}, Preparation::Inline);
  return music;
}
Music::Music(Music&&) noexcept = default;
Music& Music::operator=(Music&&) noexcept = default;
Music::~Music() = default;

void Music::switch_to(sonorel::system::SoundSystem& system, Track track) {
  if (!worker_ && !builder_) return;  // silent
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

void Music::set_render_gate(std::function<void(Track, std::stop_token)> gate) {
  if (worker_) worker_->set_render_gate(std::move(gate));
}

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
  trim_in_ = kTrimDelaySeconds;
  const float fade = fade_seconds(group(track));
  if (current_) {
    current_->target = 0;
    current_->fade = fade;
    end_with_fade(*current_);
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
  for (Slot& slot : fading_) {
    step(slot);
    end_with_fade(slot);
  }
  const std::size_t dropped = std::erase_if(fading_, [dt](Slot& slot) {
    if (slot.level > 0) return false;
    // The mix's master gain glides down after the level: the song stops
    // once its mix has played the silence (or the slack on, whatever it did).
    slot.silent_for += dt;
    const float slack = std::chrono::duration<float>(kFadeEndSlack).count();
    if (slot.player->mix_master_gain() > 0 && slot.silent_for < slack) return false;
    slot.player->stop();
    return true;
  });
  if (current_ && current_->target <= 0 && current_->level <= 0) current_.reset();
  if (dropped > 0) trim_in_ = kTrimDelaySeconds;
  give_back_freed_memory(dt);
}

void Music::give_back_freed_memory(float dt) {
  if (trim_in_ < 0) return;
  trim_in_ -= dt;
  if (trim_in_ >= 0) return;
  // glibc keeps what is freed in its heaps for later blocks; a walk of
  // every heap takes milliseconds, off the game thread, and at the
  // process's level, since it holds each heap's lock (the game thread's
  // among them) in turn.
  namespace render_pool = sonorel::track::player::render_pool;
  render_pool::RenderPool::shared().submit([](std::stop_token) { base::return_freed_memory(); },
                                           std::stop_source(std::nostopstate),
                                           render_pool::Urgency::ProcessLevel);
}

void Music::stop() {
  if (current_) current_->player->stop();
  for (Slot& slot : fading_) slot.player->stop();
  current_.reset();
  fading_.clear();
  pending_.reset();
  if (worker_) worker_->cancel();
  trim_in_ = kTrimDelaySeconds;
}

}  // namespace murkmere::audio::music
