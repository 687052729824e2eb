// The song player: plays a song program on the audio output. Each song is
// rendered offline layer by layer, mixed live by a master mix inside a
// player queue, followed from song to song through its jumps (the next song
// rendered ahead on a worker and handed over sample-exactly by the mix), and
// steered through layer controls, bindings, snapshots and stingers.
//
//   SongPlayer player;
//   if (auto ok = player.play(system, std::move(program)); !ok) ...   // "unknown song 'x'"
//   every frame: if (auto ok = player.update(system); !ok) ...
//   player.play_stinger(document, "hit", "bell", StingerTiming::NextBar, std::nullopt);
//
// Threading: a player belongs to the game thread. Its mixes run on the
// audio thread and are reached only through shared values, the stinger and
// follower channels and the player queue's controls. A prepared next song
// renders as a job on the render pool (render_pool.hpp) that owns what it
// reads; its one result crosses a one-message channel, and dropping the
// receiving end stops the render within a block of frames. The game thread
// waits only for layer renders of a song entered at once: the first few
// songs that may follow the current one are rendered ahead from the moment
// it is entered, and when the chosen one is still not ready at the switch
// the mix plays its song again and hands over at the next switch frame
// instead.
// Switched-out mixes and unused renders are freed on the pool, not here.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sonorel/song/layer.hpp"
#include "sonorel/song/tempo.hpp"
#include "sonorel/system/system.hpp"
#include "sonorel/track/graph/song_program.hpp"
#include "sonorel/track/mixer/master_mix.hpp"
#include "sonorel/track/mixer/meter.hpp"
#include "sonorel/track/mixer/queue.hpp"
#include "sonorel/track/mixer/shared.hpp"
#include "sonorel/track/multisong/sections.hpp"
#include "sonorel/track/player/error.hpp"
#include "sonorel/track/player/jumps.hpp"
#include "sonorel/track/player/params.hpp"
#include "sonorel/track/player/render.hpp"
#include "sonorel/track/player/render_pool.hpp"
#include "sonorel/track/player/samples.hpp"

namespace sonorel::track::player::song_player {

// Times of the player: positions and switch times, in nanoseconds.
using Duration = std::chrono::nanoseconds;
// One optional rendered layer (interleaved stereo, with a looping layer's
// tail) per song layer.
using LayerBuffers = std::vector<std::optional<render::LayerAudio>>;
// What a preparation worker sends: its buffers or its error.
using PrepareResult = std::expected<LayerBuffers, PlayerError>;

namespace internal {
struct PrepareSlot;
struct PreparedSong;
}  // namespace internal

// The receiving end of a worker's one-message channel.
class PrepareReceiver {
 public:
  enum class Status { Empty, Closed, Message };
  struct Received {
    Status status = Status::Empty;
    std::optional<PrepareResult> message;  // set for Message
  };

  explicit PrepareReceiver(std::shared_ptr<internal::PrepareSlot> slot) : slot_(std::move(slot)) {}
  PrepareReceiver(PrepareReceiver&&) noexcept = default;
  PrepareReceiver& operator=(PrepareReceiver&& other) noexcept;
  // Asks the sender's render to stop; a message that came (or comes) is
  // freed on the render pool.
  ~PrepareReceiver();
  // The message if it has come, Closed if the sender went without one, else Empty.
  [[nodiscard]] Received try_receive();
  // Waits for the message or the sender's end; never Empty.
  [[nodiscard]] Received receive();
  // The bytes of layer buffers in a message that has come and is not taken.
  [[nodiscard]] std::size_t bytes_waiting() const;
  // Stops when this end is dropped: the sender's render is no longer wanted.
  [[nodiscard]] std::stop_source stop_source() const;

 private:
  std::shared_ptr<internal::PrepareSlot> slot_;
};

// The sending end; dropped without a send it closes the channel.
class PrepareSender {
 public:
  explicit PrepareSender(std::shared_ptr<internal::PrepareSlot> slot) : slot_(std::move(slot)) {}
  PrepareSender(PrepareSender&&) noexcept = default;
  PrepareSender& operator=(PrepareSender&&) = delete;
  ~PrepareSender();
  // Keeps the first message; a message nobody receives any more is dropped
  // here, on the sender's thread.
  void send(PrepareResult result);

 private:
  std::shared_ptr<internal::PrepareSlot> slot_;
};

// A new one-message channel; a message left when the receiver goes is freed on `pool`.
[[nodiscard]] std::pair<PrepareSender, PrepareReceiver> prepare_channel(
    render_pool::RenderPool& pool = render_pool::RenderPool::shared());

// How many songs that may follow the current one render ahead at most.
inline constexpr std::size_t kMaxCandidates = 4;

// Where the samples of a program read from `source` lie: the file's
// directory ("." for a bare file name); none for an in-memory program.
[[nodiscard]] std::optional<std::filesystem::path> sample_directory_of(
    const std::optional<std::filesystem::path>& source);

// A song that may follow the current one, rendering ahead on a pool.
struct Candidate {
  std::string target;
  std::optional<float> tempo_carry;  // bpm carried into it, as its jump says
  PrepareReceiver receiver;          // its render; dropping it stops the render
};

// A program's entry song resolved and rendered ahead of `play_prepared`, and
// the songs that may follow it queued, so that starting it costs the caller
// only the mixer build: no render, and no job queued on a pool (a queue
// wakes a pool thread, and the waker may lose its processor to it). Move-only.
struct PreparedProgram {
  std::shared_ptr<const multisong::TrackDocument> document;
  std::string entry;                                      // the entry song's name
  std::optional<std::filesystem::path> sample_directory;  // as the program's
  std::shared_ptr<const internal::PreparedSong> song;     // the entry song, planned
  LayerBuffers buffers;                                   // one per song layer
  // The samples the entry song prepared, kept for the program's other
  // songs, stingers and transitions.
  std::shared_ptr<samples::SharedSampleCache> samples;
  // The samples the program's songs play (program_samples), listed off the
  // thread that plays it.
  std::optional<std::vector<song::sample::SampleSource>> played_samples;
  // The songs the entry song's first jumps may go to, rendering ahead on
  // the process's pool from the preparation on, as a player's candidates
  // (at most kMaxCandidates); none when the entry song loops or is silent.
  std::vector<Candidate> candidates;

  PreparedProgram();
  PreparedProgram(PreparedProgram&&) noexcept;
  PreparedProgram& operator=(PreparedProgram&&) noexcept;
  ~PreparedProgram();
};

// Resolves and renders the program's entry song at the start beat as
// `play_at` would on a player without live params. Any thread: it reads
// only what it is given. Errors are those `play_at` returns before its sink;
// once `stop` stops, the render ends within a block of frames with "stopped".
// The program's samples go to `samples` when given (a fresh cache, which the
// caller may have given a gate), else to a new cache: the entry song's
// render and its followers, which start rendering here, prepare into it.
[[nodiscard]] std::expected<PreparedProgram, PlayerError> prepare_program(
    graph::SongProgram program, float start_beat, std::stop_token stop = {},
    std::shared_ptr<samples::SharedSampleCache> samples = nullptr);

// The program being played.
struct Playback {
  std::string song;                 // the current song
  std::vector<bool> jump_at_flags;  // per @jump-at point: fired or tested this pass
  std::optional<std::filesystem::path> sample_directory;  // base of sample files
  std::optional<Duration> switch_time;  // when the next song takes over; none while looping
  std::shared_ptr<const multisong::TrackDocument> document;
  std::map<std::string, std::uint32_t> plays;  // song name -> ends reached
  std::uint32_t generator = kGeneratorSeed;    // xorshift32 state of `random` conditions

  // The condition against its value: `plays` is the given count, `random`
  // draws from the generator, a param is live, else the song's, else 0.
  [[nodiscard]] bool test_condition(const multisong::JumpCondition& condition, std::uint32_t plays,
                                    const Params& live_params, const Params& song_params);
};

// The worker renders the target.
struct Preparing {
  PrepareReceiver receiver;
  std::string target;
  std::optional<song::JumpTransition> transition;
  std::optional<float> tempo_carry;  // bpm
  float entry_beat = 0.0f;
};
// The next mix has been sent to the current one and switches in at its end
// frame (the next one, when it came after a switch frame); the player
// adopts it once it has.
struct Ready {
  mixer::queue::Sender<mixer::master_mix::StingerItem> stingers;
  mixer::queue::Sender<mixer::master_mix::FollowerItem> followers;
  std::string song;
  std::vector<std::optional<std::size_t>> layer_map;
  std::optional<song::JumpTransition> transition;  // in the next mix from its first frame
  std::optional<PlayerError> transition_error;     // reported once the mix is adopted
  std::optional<float> tempo_carry;
  std::optional<Duration> switch_time;  // of the next song; none when it loops
  std::shared_ptr<mixer::shared::SharedMix> shared;
};
// The target is entered at the switch time.
struct Direct {
  std::string target;
  std::optional<song::JumpTransition> transition;
  std::optional<float> tempo_carry;
  float entry_beat = 0.0f;
};
// No jump applies: the program ends with the current song.
struct End {};
using NextSong = std::variant<Preparing, Ready, Direct, End>;

// The per-song controls installed into the player when a song starts.
struct SongControls {
  std::vector<std::optional<song::note::VolumeBinding>> volume_bindings;  // per song layer
  std::vector<std::optional<song::note::CutoffBinding>> cutoff_bindings;
  std::vector<std::optional<song::note::PanBinding>> pan_bindings;
  std::vector<song::Subtitle> subtitles;
  std::optional<multisong::TempoBinding> tempo_param;
  Params params;  // the song's @param defaults
  song::Tempo tempo{120.0f, 1.0f, 1.1920929e-7f};
  float beats_per_bar = 4.0f;
};

class SongPlayer {
 public:
  // A player whose renders ahead run on the process's render pool.
  SongPlayer();
  // A player whose renders ahead run on `pool`, which outlives it.
  explicit SongPlayer(render_pool::RenderPool& pool);
  SongPlayer(const SongPlayer&) = delete;
  SongPlayer& operator=(const SongPlayer&) = delete;
  // Stops the output.
  ~SongPlayer();

  // ---- Starting and entering songs ----
  // play_at with start beat 0.
  [[nodiscard]] std::expected<void, PlayerError> play(system::SoundSystem& system,
                                                      graph::SongProgram program);
  // Stops, resets the master volume to 1 and enters the program's entry song
  // at the beat; the samples its songs play are prepared ahead on the render
  // pool. A program whose songs play more than samples::kMaxStretchedSamples
  // stretched samples is refused first, with nothing stopped.
  [[nodiscard]] std::expected<void, PlayerError> play_at(system::SoundSystem& system,
                                                         graph::SongProgram program,
                                                         float start_beat);
  // play_at with a program rendered ahead: the same state and output, with
  // no render on this thread, the mix starting at `master_volume` (so that a
  // song meant to fade in never sounds a block at full level). Meant for a
  // player whose live params are empty (a new one), which is what the start
  // was rendered for.
  [[nodiscard]] std::expected<void, PlayerError> play_prepared(system::SoundSystem& system,
                                                               PreparedProgram prepared,
                                                               float master_volume = 1.0f);
  // Renders the named song and makes it the current one from the entry beat.
  // Nothing without a playback. On an error the previous mix plays on.
  [[nodiscard]] std::expected<void, PlayerError> enter_song(system::SoundSystem& system,
                                                            std::string_view name, float entry_beat,
                                                            std::optional<float> tempo_carry);
  // Queues a render of the target on the render pool; its result comes on
  // the returned receiver, and dropping the receiver stops it.
  [[nodiscard]] PrepareReceiver prepare_next_song(std::string_view target,
                                                  std::optional<float> tempo_carry);

  // ---- Update, jumps, transitions and stingers ----
  // One step of the program: bindings, tempo param, jump-at points, the
  // choice of the next song and the hand-over.
  [[nodiscard]] std::expected<void, PlayerError> update(system::SoundSystem& system);
  // Takes jump `index` of the current song now, without its condition.
  [[nodiscard]] std::expected<void, PlayerError> trigger_jump(system::SoundSystem& system,
                                                              std::size_t index);
  // Renders the transition motif and mixes it in from the current position.
  [[nodiscard]] std::expected<void, PlayerError> fire_transition(
      const song::JumpTransition& transition);
  [[nodiscard]] std::expected<void, PlayerError> play_stinger(
      const multisong::TrackDocument& document, std::string_view motif, std::string_view sound,
      StingerTiming timing, const std::optional<std::filesystem::path>& sample_directory);
  // Renders a one-shot of the motif, transposed by steps, and sends it to
  // the running mix at the timing. Nothing without a running mix. A motif
  // of the playing program's own document (the same document, the same
  // sample directory), as its transitions are, takes its samples from the
  // program's: each prepared once, by its songs' renders, ahead on the
  // render pool when the program starts, or at the first stinger that
  // plays it; a motif of another document prepares its samples for the one
  // call. Either way nothing is decoded or stretched on this thread: a
  // sample being prepared is waited for, one not begun is prepared on the
  // render pool's prompt threads meanwhile.
  [[nodiscard]] std::expected<void, PlayerError> play_stinger_transposed(
      const multisong::TrackDocument& document, std::string_view motif, std::string_view sound,
      StingerTiming timing, const std::optional<std::filesystem::path>& sample_directory,
      float transpose);

  // ---- Layer controls (song layer indices; nothing without a mixer layer) ----
  void set_layer_volume(std::size_t layer, float volume);  // max(volume, 0)
  void set_layer_pan(std::size_t layer, float pan);        // clamped to -1..1; NaN ignored
  void set_layer_cutoff(std::size_t layer, float hz);      // only a filtered layer
  void duck_layer(std::size_t layer, float level, Duration duration);  // level max(level, 0)

  // ---- Master and transport ----
  void set_master_volume(float volume);  // max(volume, 0), kept across songs
  void set_speed(float speed);           // not clamped; nothing without a queue
  void pause();
  void resume();
  [[nodiscard]] bool is_paused() const;
  // Asks the player queue to move the running mix to the position. The
  // request is posted to the audio thread, so it cannot fail; nothing
  // without a queue.
  void seek(Duration position);
  // Ends playback: output, mix, playback and next song are dropped.
  void stop();
  // The owner stops the player once its mix has played `remaining` more (a
  // song fading out, whose owner says so again as the fade goes on). A song
  // that would take over only after that is never heard: none renders ahead
  // from now on, and those rendering or rendered ahead are dropped (stopped
  // within a block of frames, their buffers freed on the render pool). One
  // that takes over before then is kept, so what the mix plays up to the
  // end does not change. Holds until stop or a new program.
  void end_within(Duration remaining);
  [[nodiscard]] bool is_playing() const;

  // ---- Snapshots and queries ----
  // Puts the named snapshot's values into the live params; false without a
  // playback or such a snapshot.
  bool apply_snapshot(std::string_view name);
  // The mix position less the output latency, at least 0; 0 without a mix.
  [[nodiscard]] Duration position() const;
  [[nodiscard]] std::optional<float> current_song_beat() const;
  [[nodiscard]] std::optional<std::string> current_subtitle() const;
  [[nodiscard]] std::vector<mixer::meter::Levels> layer_levels() const;
  [[nodiscard]] mixer::meter::Levels master_levels() const;

  // ---- State, for the owner and for tests ----
  [[nodiscard]] const Playback* playback() const { return playback_ ? &*playback_ : nullptr; }
  [[nodiscard]] const NextSong* next_song() const { return next_ ? &*next_ : nullptr; }
  [[nodiscard]] const std::shared_ptr<mixer::shared::SharedMix>& shared() const { return shared_; }
  [[nodiscard]] const std::vector<std::optional<std::size_t>>& layer_map() const {
    return layer_map_;
  }
  [[nodiscard]] const SongControls& controls() const { return controls_; }
  [[nodiscard]] const Params& live_params() const { return live_params_; }
  [[nodiscard]] std::optional<float> tempo_override() const { return tempo_override_; }
  [[nodiscard]] float master_volume() const { return master_volume_; }
  // The master gain the running mix applied to its latest frame: it glides
  // to a new master volume over the frames after it is set (up to 93 ms,
  // mixer::glide::Glide). 0 while nothing plays.
  [[nodiscard]] float mix_master_gain() const;
  [[nodiscard]] Duration latency() const { return latency_; }
  // How often a song played again because the song to follow it was not
  // rendered in time (the game thread never waits for it).
  [[nodiscard]] std::uint32_t late_switches() const {
    return late_switches_ + (shared_ ? shared_->repeats() : 0);
  }
  // Run by every worker before it renders (tests hold a worker back with it).
  void set_worker_gate(std::function<void()> gate) { worker_gate_ = std::move(gate); }
  // The songs rendering (or rendered) ahead that may follow the current one.
  [[nodiscard]] std::size_t candidates() const { return candidates_.size(); }
  // The playing program's samples; null without a program.
  [[nodiscard]] const samples::SharedSampleCache* program_samples() const { return samples_.get(); }
  // The bytes of layer buffers rendered ahead and not yet handed to a mix.
  [[nodiscard]] std::size_t bytes_ahead() const;

 private:
  [[nodiscard]] std::expected<void, PlayerError> start_song(system::SoundSystem& system,
                                                            std::string_view name, float entry_beat,
                                                            std::optional<float> tempo_carry);
  // start_song's second half: the rendered song becomes the current mix.
  // Its candidates are `ready` when given (queued by whoever rendered it),
  // else they are queued here.
  [[nodiscard]] std::expected<void, PlayerError> start_rendered(
      system::SoundSystem& system, const internal::PreparedSong& prepared, std::string_view name,
      LayerBuffers buffers, std::optional<float> tempo_carry,
      std::vector<Candidate>* ready = nullptr);
  // play_at's first steps: the player stopped and the program's playback
  // set, or the program's samples' refusal with nothing stopped. A new
  // program's samples start empty unless `samples` holds them, and those
  // its songs play are prepared ahead on the render pool.
  [[nodiscard]] std::expected<void, PlayerError> begin_playback(
      system::SoundSystem& system, std::shared_ptr<const multisong::TrackDocument> document,
      std::string entry, std::optional<std::filesystem::path> sample_directory,
      std::shared_ptr<samples::SharedSampleCache> samples = nullptr,
      std::optional<std::vector<song::sample::SampleSource>> played = std::nullopt);
  void apply_bindings();
  void apply_tempo_param();
  [[nodiscard]] std::expected<void, PlayerError> check_jump_ats(system::SoundSystem& system,
                                                                bool& entered);
  void decide_next_song();
  // No jump applies: the program ends with the current song.
  void end_program();
  // Starts rendering every song a jump of the current one may go to.
  void prepare_candidates();
  // Takes `ready` (queued by prepare_program) as those renders, or stops
  // them where prepare_candidates would have queued none.
  void adopt_candidates(std::vector<Candidate> ready);
  // Whether the song that follows the current one can still be heard: no
  // end is set (end_within), or the switch comes by the end.
  [[nodiscard]] bool follower_heard() const;
  // Makes `shared` the player's, counting the late switches of the one it replaces.
  void replace_shared(std::shared_ptr<mixer::shared::SharedMix> shared);
  // Per mixer layer of a follower: the current mix's looping layer it plays on.
  [[nodiscard]] std::vector<std::optional<std::size_t>> continuations(
      std::span<const song::note::Layer* const> layers,
      const std::vector<std::optional<std::size_t>>& layer_map, const song::Tempo& tempo) const;
  [[nodiscard]] std::expected<void, PlayerError> hand_over(system::SoundSystem& system);
  [[nodiscard]] NextSong build_follower(Preparing preparing, LayerBuffers buffers);
  [[nodiscard]] std::expected<void, PlayerError> dispatch(system::SoundSystem& system,
                                                          NextSong next);
  void adopt(Ready ready);
  [[nodiscard]] std::expected<std::vector<float>, PlayerError> render_motif(
      const multisong::TrackDocument& document, std::string_view motif, std::string_view sound,
      const std::optional<std::filesystem::path>& sample_directory, float transpose) const;
  [[nodiscard]] std::uint64_t mix_position() const;  // shared position, 0 without a mix
  [[nodiscard]] mixer::shared::SharedMix* mixer_layer_of(std::size_t layer,
                                                         std::size_t& mixer_index) const;
  void drop_output();
  // Ended stingers and switched-out mixes go to the pool to be freed.
  void free_returns();

  render_pool::RenderPool* pool_;  // borrowed; outlives the player
  std::optional<system::Sink> sink_;
  std::shared_ptr<mixer::shared::SharedMix> shared_;
  std::optional<mixer::queue::Sender<mixer::master_mix::StingerItem>> stinger_sender_;
  std::optional<mixer::queue::Sender<mixer::master_mix::FollowerItem>> follower_sender_;
  // Ended stingers and switched-out mixes of this player's mixes, freed here.
  std::shared_ptr<mixer::queue::Queue> returns_;
  Duration latency_{0};
  std::optional<Playback> playback_;
  std::optional<NextSong> next_;
  Params live_params_;
  std::vector<std::optional<std::size_t>> layer_map_;
  SongControls controls_;
  std::optional<float> tempo_override_;
  float master_volume_ = 1.0f;
  bool honour_mute_and_solo_ = false;
  std::uint32_t late_switches_ = 0;  // of the mixes no longer the player's
  std::function<void()> worker_gate_;
  // The playing program's samples, shared by its songs' renders (here and
  // on the pool), its transitions and its stingers; none without a program.
  std::shared_ptr<samples::SharedSampleCache> samples_;
  std::stop_source warming_;  // stops the program's samples being prepared ahead
  std::vector<Candidate> candidates_;  // the songs that may follow the current one
  // The mix position past which the player is never heard (end_within).
  std::optional<Duration> end_;
};

}  // namespace sonorel::track::player::song_player
