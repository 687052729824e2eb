// The song player's state, starting a program, entering a song and the
// worker that renders a next song ahead.
#include "sonorel/track/player/song_player.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "sonorel/track/graph/subtracks.hpp"
#include "sonorel/track/player/bank.hpp"
#include "sonorel/track/player/mixer_build.hpp"
#include "sonorel/track/player/program_samples.hpp"
#include "sonorel/track/player/render.hpp"
#include "sonorel/track/player/song_entry.hpp"
#include "sonorel/track/player/song_layers.hpp"
#include "sonorel/track/player/song_player_internal.hpp"

namespace sonorel::track::player::song_player {

namespace internal {

// One message, or the sender's end, behind a lock the worker and the game
// thread share only for this hand-off.
struct PrepareSlot {
  explicit PrepareSlot(render_pool::RenderPool& pool_in) : pool(pool_in) {}
  render_pool::RenderPool& pool;         // where a message left behind is freed
  std::stop_source stop;                 // requested once the receiver goes
  std::mutex mutex;
  // Signalled after a send and when the sender goes; receive() waits on it.
  std::condition_variable arrived;
  std::optional<PrepareResult> message;  // guarded by mutex
  bool sent = false;                     // guarded by mutex
  bool closed = false;                   // guarded by mutex
  bool unwanted = false;                 // guarded by mutex: the receiver has gone
};

// Counts the samples held, not the vectors' capacity, and a layer without audio adds nothing. One
// second of stereo with no tail is 88,200 floats, so 352,800 bytes.
std::size_t bytes_of(const LayerBuffers& buffers) {
  std::size_t bytes = 0;
  for (const std::optional<render::LayerAudio>& layer : buffers) {
    if (layer) bytes += (layer->samples.size() + layer->tail.size()) * sizeof(float);
  }
  return bytes;
}

// Conditions are not tested, so true means that a song may follow, not that one will. A jump to a
// name the document lacks does not count.
bool leads_on(const multisong::TrackDocument& document, const multisong::Song& song) {
  return std::any_of(song.jumps.begin(), song.jumps.end(), [&](const multisong::Jump& jump) {
    return multisong::resolve_song(document, jump.target) != nullptr;
  });
}

SongControls song_controls(const multisong::TrackDocument& document, const multisong::Song& song,
                           std::string_view name, std::span<const song::note::Layer* const> layers,
                           const song::Tempo& tempo) {
  SongControls controls;
  set_bindings(controls, layers);
  set_song_values(controls, document, song, name);
  controls.tempo = tempo;
  return controls;
}

// Clears before filling, so it can be called again on controls already in use. A layer without a
// binding still pushes its empty optional, which keeps the three lists indexed by song layer.
void set_bindings(SongControls& controls, std::span<const song::note::Layer* const> layers) {
  controls.volume_bindings.clear();
  controls.cutoff_bindings.clear();
  controls.pan_bindings.clear();
  for (const song::note::Layer* layer : layers) {
    controls.volume_bindings.push_back(layer->volume_binding);
    controls.cutoff_bindings.push_back(layer->cutoff_binding);
    controls.pan_bindings.push_back(layer->pan_binding);
  }
}

// Replaces what belongs to the song as a whole and leaves the bindings and the tempo as they were;
// song_controls sets those itself.
void set_song_values(SongControls& controls, const multisong::TrackDocument& document,
                     const multisong::Song& song, std::string_view name) {
  const std::vector<song::Subtitle>* subtitles = multisong::resolve_subtitles(document, name);
  controls.subtitles = subtitles != nullptr ? *subtitles : std::vector<song::Subtitle>{};
  controls.tempo_param = song.tempo_param;
  controls.params = Params(song.params.begin(), song.params.end());
  // A song with 0 beats per bar counts as 1, so a bar never has zero length.
  controls.beats_per_bar = static_cast<float>(std::max<std::uint32_t>(song.beats_per_bar, 1));
}

// Resolves and plans without rendering, so a wrong name or layer is reported before any audio
// work. The result points into the document for the song and its layers; the caller must keep the
// document alive as long as it.
std::expected<PreparedSong, PlayerError> prepare_song(const multisong::TrackDocument& document,
                                                      std::string_view name,
                                                      std::optional<float> tempo_carry,
                                                      float entry_beat) {
  const multisong::Song* song = multisong::resolve_song(document, name);
  if (song == nullptr) return std::unexpected(PlayerError::unknown_song(std::string(name)));
  auto layers = song_layers::resolve_layers(document, song->layers);
  if (!layers) return std::unexpected(std::move(layers.error()));
  auto length = graph::song_length(document, *song);
  if (!length) return std::unexpected(PlayerError::document(std::move(length.error())));
  PreparedSong prepared{song, std::move(*layers), *length,
                        plan_song_entry(*song, name, *length, entry_beat, tempo_carry),
                        Params(song->params.begin(), song->params.end())};
  return prepared;
}

// Renders the layers at the tempo already planned in the song's entry. The same planned loop is
// used here for the fold and later in start_rendered for the mix, so buffers and mix agree on its
// frames.
std::expected<LayerBuffers, PlayerError> render_song(
    const multisong::TrackDocument& document, const PreparedSong& song,
    const std::optional<std::filesystem::path>& sample_directory, const Params& live_params,
    bool honour_mute_and_solo, render::Threads threads, std::stop_token stop,
    samples::SharedSampleCache* samples) {
  // The song's defaults and the live params are merged once, before rendering, so the layers all
  // render from the same values.
  const Params effective = effective_params(song.params, live_params);
  auto buffers = render::render_layers_audio(
      song.layers, DocumentBank(document), sample_directory, song.entry.tempo, effective,
      honour_mute_and_solo ? render::MuteSolo::Honour : render::MuteSolo::Ignore,
      render::Pan::Centred, threads, std::move(stop), samples);
  if (buffers) mixer_build::fold_song_loop(song.layers, *buffers, song.entry.song_loop);
  return buffers;
}

}  // namespace internal

std::optional<std::filesystem::path> sample_directory_of(
    const std::optional<std::filesystem::path>& source) {
  if (!source) return std::nullopt;
  std::filesystem::path directory = source->parent_path();
  // "music/a.txt" gives "music", but a bare "a.txt" has an empty parent and needs "." to name the
  // current directory.
  if (directory.empty()) directory = ".";
  return directory;
}

// ---- The worker's channel ----

std::pair<PrepareSender, PrepareReceiver> prepare_channel(render_pool::RenderPool& pool) {
  // Both ends share the slot, so it lives until the later of the two goes, whichever thread that
  // is on.
  auto slot = std::make_shared<internal::PrepareSlot>(pool);
  return {PrepareSender(slot), PrepareReceiver(slot)};
}

// A sender that was moved from has no slot and closes nothing. After a send, closing leaves the
// message in place, and the receiver looks for a message before it looks at `closed`.
PrepareSender::~PrepareSender() {
  if (!slot_) return;
  {
    // The flag changes under the mutex so that a receiver between its check and its wait cannot
    // miss it. The lock ends before the notify, so the woken thread need not wait for it.
    const std::lock_guard lock(slot_->mutex);
    slot_->closed = true;
  }
  slot_->arrived.notify_all();
}

void PrepareSender::send(PrepareResult result) {
  {
    const std::lock_guard lock(slot_->mutex);
    // `sent` stays set once the message has been taken, so a second send is ignored even when the
    // slot is empty again.
    if (slot_->sent) return;
    slot_->sent = true;
    // Nobody wants it: `result` is freed on return, on this thread.
    if (slot_->unwanted) return;
    slot_->message = std::move(result);
  }
  slot_->arrived.notify_all();
}

PrepareReceiver& PrepareReceiver::operator=(PrepareReceiver&& other) noexcept {
  if (this != &other) {
    // The old slot moves into a temporary whose destructor stops the old render and hands a
    // waiting message to the pool. A defaulted assignment would just drop the pointer and let that
    // render run on.
    PrepareReceiver gone(std::move(*this));
    slot_ = std::move(other.slot_);
  }
  return *this;
}

// Setting `unwanted` and taking the message happen under one lock. A sender that comes first
// leaves its message to be taken here, and one that comes later sees the flag and frees its own,
// so neither order strands a buffer.
PrepareReceiver::~PrepareReceiver() {
  if (!slot_) return;
  // Asked before the lock is taken, so a render still running can begin to wind down at once.
  slot_->stop.request_stop();
  std::optional<PrepareResult> left;
  {
    const std::lock_guard lock(slot_->mutex);
    slot_->unwanted = true;
    left = std::exchange(slot_->message, std::nullopt);
  }
  // Released outside the lock, and just for a message that holds buffers; an error is small and is
  // freed here.
  if (left && *left) slot_->pool.release(std::move(**left));
}

// Needs a receiver that still has its slot, not one that was moved from. An error waiting in the
// slot counts as 0 bytes.
std::size_t PrepareReceiver::bytes_waiting() const {
  const std::lock_guard lock(slot_->mutex);
  return slot_->message && *slot_->message ? internal::bytes_of(**slot_->message) : 0;
}

std::stop_source PrepareReceiver::stop_source() const { return slot_->stop; }

// Never waits for a message, just for the short hand-off lock. Empty means that a message may
// still come; once it was taken, or the sender went without one, the answer is Closed.
PrepareReceiver::Received PrepareReceiver::try_receive() {
  const std::lock_guard lock(slot_->mutex);
  if (slot_->message) {
    Received out{Status::Message, std::move(slot_->message)};
    // Moving out of an optional leaves it engaged with a moved-from value. Without the reset the
    // next call would report a second, hollow message.
    slot_->message.reset();
    return out;
  }
  return {slot_->closed || slot_->sent ? Status::Closed : Status::Empty, std::nullopt};
}

// Blocks the calling thread. Unlike try_receive it does not look at `sent`, so a call made after
// the message was taken waits until the sender is destroyed.
PrepareReceiver::Received PrepareReceiver::receive() {
  std::unique_lock lock(slot_->mutex);
  // The predicate is tested before the first wait, so a message that came earlier is found without
  // a signal, and again after a spurious wake-up.
  slot_->arrived.wait(lock, [&] { return slot_->message.has_value() || slot_->closed; });
  if (slot_->message) {
    Received out{Status::Message, std::move(slot_->message)};
    slot_->message.reset();
    return out;
  }
  return {Status::Closed, std::nullopt};
}

// ---- State ----

SongPlayer::SongPlayer() : SongPlayer(render_pool::RenderPool::shared()) {}

// The returns queue is shared because start_rendered hands it to the mixes, which send back
// through it what has ended.
SongPlayer::SongPlayer(render_pool::RenderPool& pool)
    : pool_(&pool), returns_(std::make_shared<mixer::queue::Queue>()) {}

SongPlayer::~SongPlayer() {
  // Stopping comes first, so that nodes handed back by then are still collected by the drain that
  // follows.
  stop();
  free_returns();
}

// Pops until the queue is empty and gives the nodes to the pool as one batch. Each popped node is
// owned by a unique_ptr at once. With nothing ended, the pool is not called.
void SongPlayer::free_returns() {
  std::vector<std::unique_ptr<mixer::queue::Node>> ended;
  while (mixer::queue::Node* node = returns_->pop()) ended.emplace_back(node);
  if (!ended.empty()) pool_->release(std::move(ended));
}

// Adds up finished renders that nobody has taken yet: those of the candidates and that of a next
// song still in Preparing. A render still running counts 0 until its message arrives.
std::size_t SongPlayer::bytes_ahead() const {
  std::size_t bytes = 0;
  for (const Candidate& candidate : candidates_) bytes += candidate.receiver.bytes_waiting();
  if (next_) {
    if (const auto* preparing = std::get_if<Preparing>(&*next_)) {
      bytes += preparing->receiver.bytes_waiting();
    }
  }
  return bytes;
}

// ---- Starting a program ----

std::expected<void, PlayerError> SongPlayer::play(system::SoundSystem& system,
                                                  graph::SongProgram program) {
  return play_at(system, std::move(program), 0.0f);
}

std::expected<void, PlayerError> SongPlayer::play_at(system::SoundSystem& system,
                                                     graph::SongProgram program, float start_beat) {
  // The entry name and the source path are read before the document is moved out of the program.
  std::string entry = program.entry_name();
  std::optional<std::filesystem::path> directory = sample_directory_of(program.source_path());
  auto started = begin_playback(
      system, std::make_shared<const multisong::TrackDocument>(std::move(program).take_document()),
      entry, std::move(directory));
  if (!started) return started;
  // begin_playback has set the playback that enter_song needs; without one, enter_song would
  // return success and play nothing.
  return enter_song(system, entry, start_beat, std::nullopt);
}

std::expected<void, PlayerError> SongPlayer::begin_playback(
    system::SoundSystem& system, std::shared_ptr<const multisong::TrackDocument> document,
    std::string entry, std::optional<std::filesystem::path> sample_directory,
    std::shared_ptr<samples::SharedSampleCache> samples,
    std::optional<std::vector<song::sample::SampleSource>> played) {
  // A program asking for too many stretches is refused before it stops
  // what plays.
  if (!played) {
    // Listed here when the caller brings no list; play_prepared passes the one made by
    // prepare_program, which spares this thread the work.
    auto listed = program_samples::program_samples(*document);
    if (!listed) return std::unexpected(std::move(listed.error()));
    played = std::move(*listed);
  }
  stop();
  samples_ = samples != nullptr ? std::move(samples) : std::make_shared<samples::SharedSampleCache>();
  // A stop source that was asked to stop cannot be used again, so a new program needs a new one.
  warming_ = std::stop_source();
  // Must come before the directory and the document are moved into the playback below, since it
  // reads both.
  samples_->warm(DocumentBank(*document), *played, sample_directory, *pool_, warming_);
  master_volume_ = 1.0f;
  latency_ = std::chrono::duration_cast<Duration>(system.output_latency());
  Playback playback;
  playback.song = std::move(entry);
  playback.sample_directory = std::move(sample_directory);
  playback.document = std::move(document);
  // Programs start from the same generator state, so `random` conditions begin the same sequence
  // in each. A song with its own seed replaces the state when it is entered.
  playback.generator = kGeneratorSeed;
  playback_ = std::move(playback);
  return {};
}

// ---- A program rendered ahead ----

PreparedProgram::PreparedProgram() = default;
PreparedProgram::PreparedProgram(PreparedProgram&&) noexcept = default;
PreparedProgram& PreparedProgram::operator=(PreparedProgram&&) noexcept = default;
PreparedProgram::~PreparedProgram() = default;

// Does the work of play_at that needs no sound system: resolve, list the samples, render the entry
// song, queue its followers. Names and samples are checked before the render, so a program that
// would be refused costs no audio work.
std::expected<PreparedProgram, PlayerError> prepare_program(
    graph::SongProgram program, float start_beat, std::stop_token stop,
    std::shared_ptr<samples::SharedSampleCache> samples) {
  PreparedProgram out;
  out.entry = program.entry_name();
  out.sample_directory = sample_directory_of(program.source_path());
  out.document =
      std::make_shared<const multisong::TrackDocument>(std::move(program).take_document());
  auto prepared = internal::prepare_song(*out.document, out.entry, std::nullopt, start_beat);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto played = program_samples::program_samples(*out.document);
  if (!played) return std::unexpected(std::move(played.error()));
  out.played_samples = std::move(*played);
  out.samples = samples != nullptr ? std::move(samples) : std::make_shared<samples::SharedSampleCache>();
  // Empty params and no mute or solo match a player whose live params are empty, the one this
  // start is meant for.
  auto buffers = internal::render_song(*out.document, *prepared, out.sample_directory, Params{},
                                       false, render::Threads::PerLayer, std::move(stop),
                                       out.samples.get());
  if (!buffers) return std::unexpected(std::move(buffers.error()));
  // The followers start rendering here, on the preparing thread, as the
  // player would queue them once the song is entered (a new player: no
  // live params, mute and solo not honoured, no end set).
  const bool sounds = std::any_of(buffers->begin(), buffers->end(), [](const auto& buffer) {
    return buffer && !buffer->samples.empty();
  });
  // A looping song has no switch, and a silent one is left at the next update, so neither gets
  // renders ahead.
  if (!prepared->entry.song_loop && sounds) {
    for (auto& [target, carry] :
         internal::candidate_targets(*out.document, *prepared->song, prepared->entry.tempo)) {
      // The job shares ownership of the document and the samples, so it can go on even if the
      // prepared program is dropped while it runs.
      internal::AheadInputs inputs;
      inputs.document = out.document;
      inputs.sample_directory = out.sample_directory;
      inputs.samples = out.samples;
      PrepareReceiver receiver = internal::render_ahead(render_pool::RenderPool::shared(),
                                                        std::move(inputs), target, carry);
      out.candidates.push_back({std::move(target), carry, std::move(receiver)});
    }
  }
  // Moved last, because the loop above still reads the song and its tempo. The pointers inside
  // stay valid when `out` is moved, since the document sits behind a shared pointer and does not
  // move with it.
  out.song = std::make_shared<const internal::PreparedSong>(std::move(*prepared));
  out.buffers = std::move(*buffers);
  return out;
}

std::expected<void, PlayerError> SongPlayer::play_prepared(system::SoundSystem& system,
                                                           PreparedProgram prepared,
                                                           float master_volume) {
  // True for a default-made or moved-from program. It is refused here, before begin_playback would
  // stop what plays.
  if (prepared.document == nullptr || prepared.song == nullptr) {
    return std::unexpected(PlayerError::unknown_song(prepared.entry));
  }
  auto started =
      begin_playback(system, prepared.document, prepared.entry, prepared.sample_directory,
                     std::move(prepared.samples), std::move(prepared.played_samples));
  if (!started) return started;
  // Has to follow begin_playback, which resets the volume to 1, and precede start_rendered, which
  // builds the mix with it. A negative or NaN volume becomes 0.
  master_volume_ = std::fmax(master_volume, 0.0f);
  // enter_song's own reset of the playback for the song, then its second half.
  const multisong::Song& song = *prepared.song->song;
  playback_->jump_at_flags.assign(song.jump_ats.size(), false);
  if (song.seed) playback_->generator = *song.seed;
  // Passing the candidates tells start_rendered to adopt the renders already queued instead of
  // queueing its own.
  return start_rendered(system, *prepared.song, prepared.entry, std::move(prepared.buffers),
                        std::nullopt, &prepared.candidates);
}

// ---- Entering a song ----

std::expected<void, PlayerError> SongPlayer::enter_song(system::SoundSystem& system,
                                                        std::string_view name, float entry_beat,
                                                        std::optional<float> tempo_carry) {
  // No playback counts as nothing to do, not as an error.
  if (!playback_) return {};
  const multisong::Song* song = multisong::resolve_song(*playback_->document, name);
  if (song == nullptr) return std::unexpected(PlayerError::unknown_song(std::string(name)));
  playback_->song = std::string(name);
  // One flag per @jump-at point of the new song. Flags of the previous song must not carry over,
  // as their number and meaning differ.
  playback_->jump_at_flags.assign(song->jump_ats.size(), false);
  // Entering a seeded song again restarts its sequence, so the draws begin the same way on each
  // entry; without a seed the sequence runs on from the previous song.
  if (song->seed) playback_->generator = *song->seed;
  return start_song(system, name, entry_beat, tempo_carry);
}

// Input: the current playback naming the song.
// State: renders on the game thread (one thread per layer, all joined).
// Output: the song's mix playing in a new player queue, its controls
// installed, and the playback's switch time.
std::expected<void, PlayerError> SongPlayer::start_song(system::SoundSystem& system,
                                                        std::string_view name, float entry_beat,
                                                        std::optional<float> tempo_carry) {
  // A copy of the pointer, not a reference, keeps the document alive while `prepared` points into
  // it.
  const std::shared_ptr<const multisong::TrackDocument> document = playback_->document;
  auto prepared = internal::prepare_song(*document, name, tempo_carry, entry_beat);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // The empty stop token means that this render runs to its end. The old mix is still playing
  // meanwhile, as drop_output comes later, in start_rendered.
  auto buffers = internal::render_song(*document, *prepared, playback_->sample_directory,
                                       live_params_, honour_mute_and_solo_,
                                       render::Threads::PerLayer, {}, samples_.get());
  if (!buffers) return std::unexpected(std::move(buffers.error()));
  return start_rendered(system, *prepared, name, std::move(*buffers), tempo_carry);
}

// Swaps the current mix for the rendered one: build the new mix and controls, drop the old output,
// install the new state, start the sink, then see to the followers. The playback must exist and
// already name the song.
std::expected<void, PlayerError> SongPlayer::start_rendered(system::SoundSystem& system,
                                                            const internal::PreparedSong& prepared,
                                                            std::string_view name,
                                                            LayerBuffers buffers,
                                                            std::optional<float> tempo_carry,
                                                            std::vector<Candidate>* ready) {
  const std::shared_ptr<const multisong::TrackDocument> document = playback_->document;
  const SongEntry& entry = prepared.entry;
  mixer_build::MixerBuild build =
      mixer_build::build_mixer_from(prepared.layers, prepared.params, std::move(buffers),
                                    entry.tempo, entry.start_frame, live_params_, entry.song_loop);
  // The last use of `name`. It comes before drop_output, which clears the next song and the
  // candidates, so a name that views a string held there is still good here.
  SongControls controls =
      internal::song_controls(*document, *prepared.song, name, prepared.layers, entry.tempo);

  // The old output goes; the new song's controls come in.
  drop_output();
  layer_map_ = std::move(build.layer_map);
  controls_ = std::move(controls);
  // Empty when no tempo was carried in, which also clears the override of the song before.
  tempo_override_ = tempo_carry;

  // The controls are already installed here, but there is no sink, no shared mix and no candidate.
  if (build.layers.empty()) {
    // Nothing sounds: the next update moves on at once.
    playback_->switch_time = Duration{0};
    return {};
  }
  // The gains are read from the build before its layers are moved into the mix. The master volume
  // goes in from the start, so the first block is not at another level.
  auto shared =
      mixer::shared::SharedMix::make(build.volumes, build.pans, build.cutoffs, master_volume_);
  std::optional<system::Sink> sink = system.create_sink();
  if (!sink) return std::unexpected(PlayerError::could_not_create_sink());
  // The player keeps the sending ends and the mix takes the receiving ones, so stingers and
  // followers reach the audio thread without shared state of the player.
  auto [stingers, stinger_rx] = mixer::queue::channel<mixer::master_mix::StingerItem>();
  auto [followers, follower_rx] = mixer::queue::channel<mixer::master_mix::FollowerItem>();
  mixer::master_mix::MasterMix mix(std::move(build.layers), shared, entry.start_frame,
                                   entry.song_loop, entry.switch_frame(), std::move(stinger_rx),
                                   std::move(follower_rx), returns_);
  // When the follower is late the song plays again from where it was entered, not from its first
  // beat. Entered at beat 8 at a steady 120 bpm, that is frame 176,400. It is set before the mix
  // moves into the sink.
  if (!entry.song_loop) mix.set_repeat_start(entry.start_frame);
  sink->append(std::move(mix));
  sink->play();
  sink_ = std::move(sink);
  // Has to come before the follower flag is set below, which goes through shared_.
  replace_shared(shared);
  stinger_sender_ = std::move(stingers);
  follower_sender_ = std::move(followers);

  if (entry.song_loop) {
    playback_->switch_time = std::nullopt;
  } else {
    // Counted from the song's frame 0, not from the entry beat: an end frame of 352,800 is 8 s
    // even for a song entered at 4 s.
    playback_->switch_time = frames_to_time(entry.end_frame);
    // A song whose jumps lead nowhere ends at its end even when the update
    // that would say so comes late.
    shared_->set_expects_follower(internal::leads_on(*document, *prepared.song));
  }
  // Comes last, once the new song's controls, shared mix and switch time are all in place.
  if (ready != nullptr) {
    adopt_candidates(std::move(*ready));
  } else {
    prepare_candidates();
  }
  return {};
}

// The player queue stops (and the mix with it); the channels, the next song
// and the shared values go.
void SongPlayer::drop_output() {
  // The sink is told to stop before it is let go, and the returned nodes are drained at the end,
  // so those handed back during the steps between are collected too.
  if (sink_) sink_->stop();
  sink_.reset();
  stinger_sender_.reset();
  follower_sender_.reset();
  next_.reset();
  // Destroying the candidates destroys their receivers, which stops their renders and sends
  // finished buffers to the pool.
  candidates_.clear();
  replace_shared(nullptr);
  free_returns();
}

// Reads the repeats of the old mix before letting it go. With 2 from earlier mixes and 1 from the
// running one, late_switches() gives 3 before the change and after it.
void SongPlayer::replace_shared(std::shared_ptr<mixer::shared::SharedMix> shared) {
  if (shared_) late_switches_ += shared_->repeats();
  shared_ = std::move(shared);
}

// ---- The worker that renders a next song ahead ----

PrepareReceiver SongPlayer::prepare_next_song(std::string_view target,
                                              std::optional<float> tempo_carry) {
  // The job gets its own copies, so a live param changed after this call does not reach the
  // render. Without a playback the document stays null, and the job reports an unknown song on the
  // receiver.
  internal::AheadInputs inputs;
  if (playback_) {
    inputs.document = playback_->document;
    inputs.sample_directory = playback_->sample_directory;
  }
  inputs.live_params = live_params_;
  inputs.honour_mute_and_solo = honour_mute_and_solo_;
  inputs.samples = samples_;
  inputs.gate = worker_gate_;
  return internal::render_ahead(*pool_, std::move(inputs), target, tempo_carry);
}

// Makes the channel, packs the inputs and the sender into a job and queues it. What fails inside
// the job comes back as its message, so the caller learns of errors on the receiver and not from
// this call.
PrepareReceiver internal::render_ahead(render_pool::RenderPool& pool, AheadInputs inputs,
                                       std::string_view target, std::optional<float> tempo_carry) {
  auto [sender, receiver] = prepare_channel(pool);
  auto work = [sender = std::move(sender), target = std::string(target),
               inputs = std::move(inputs), tempo_carry](std::stop_token stop) mutable {
    try {
      // Runs before anything is resolved, so a gate that blocks holds the whole job back.
      if (inputs.gate) inputs.gate();
      if (inputs.document == nullptr) {
        sender.send(std::unexpected(PlayerError::unknown_song(target)));
        return;
      }
      // Just the layer buffers leave this job. The plan made here serves the render's tempo and
      // loop and is then dropped, so entry beat 0 does not fix where the song will be entered.
      auto prepared = internal::prepare_song(*inputs.document, target, tempo_carry, 0.0f);
      if (!prepared) {
        sender.send(std::unexpected(std::move(prepared.error())));
        return;
      }
      // Its layers take helpers from the pool when they are free, so one
      // song is finished before the next candidate starts.
      sender.send(internal::render_song(*inputs.document, *prepared, inputs.sample_directory,
                                        inputs.live_params, inputs.honour_mute_and_solo,
                                        render::Threads::PerLayer, std::move(stop),
                                        inputs.samples.get()));
    } catch (const std::exception& fault) {
      // An exception must not leave the job, so it is turned into an error message. Had a message
      // been sent already, this second one would be ignored.
      sender.send(std::unexpected(PlayerError::render_failed(target, fault.what())));
    } catch (...) {
      sender.send(std::unexpected(PlayerError::render_failed(target, "unknown fault")));
    }
  };
  // The job gets the receiver's own stop source, which is what lets dropping the receiver stop the
  // render.
  pool.submit(std::move(work), receiver.stop_source());
  // A name from a structured binding is not moved implicitly on return, and the receiver cannot be
  // copied, so the move must be written out.
  return std::move(receiver);
}

}  // namespace sonorel::track::player::song_player
