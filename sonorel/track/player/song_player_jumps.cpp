// The song player's update: bindings, the tempo param, jump-at points, the
// choice of the next song half a second before the current one ends, its
// preparation and the hand-over; explicit jumps, transitions and stingers.
//
// The songs the first jumps of the current one may go to start rendering on
// the render pool as soon as the current song is entered (one render per
// target and tempo, at most kMaxCandidates, none past a jump that is always
// taken); the choice takes the chosen one's render and drops the others,
// which stop within a block of frames. A chosen song that was not among
// them is rendered from the choice on.
// The game thread never waits for a worker: a follower that is not ready at
// the switch frame leaves the mix to play its song again, and it hands over
// at the next switch frame once the follower has been sent.
// A player its owner will stop soon (end_within, a song fading out) renders
// nothing ahead for a switch after that end and drops what it had: those
// songs can no longer be heard, and each holds a whole song's buffers.
//
// The next song moves through these states:
//
//   | from      | to                 | when                                              |
//   |-----------|--------------------|---------------------------------------------------|
//   | none      | Preparing          | position + 0.5 s reaches the switch time, a mix runs, no end before it |
//   | none      | Direct             | the same, without a running mix                   |
//   | none      | End                | the same, no jump applies or its target is unknown |
//   | Preparing | Ready or Direct    | the worker's buffers arrive (at any update)        |
//   | Preparing | none, no switch    | the worker's error (returned) or a closed channel  |
//   | Ready     | none, adopted      | the first update after the mix has switched to it  |
//   | Direct    | none, entered      | the first update at or after the switch time       |
//   | End       | idle (no playback) | the same                                           |
//   | Preparing | none               | end_within an end before the switch time           |
//   | any       | none               | enter_song or stop                                 |
#include <algorithm>
#include <chrono>
#include <optional>
#include <variant>
#include <vector>

#include "sonorel/track/player/bank.hpp"
#include "sonorel/track/player/mixer_build.hpp"
#include "sonorel/track/player/render.hpp"
#include "sonorel/track/player/song_entry.hpp"
#include "sonorel/track/player/song_layers.hpp"
#include "sonorel/track/player/song_player.hpp"
#include "sonorel/track/player/song_player_internal.hpp"

namespace sonorel::track::player::song_player {

namespace {
// The next song is chosen this long before the current one ends.
constexpr Duration kLead = std::chrono::milliseconds(500);

float seconds_of_frames(std::uint64_t frames) {
  return static_cast<float>(static_cast<double>(frames) / kFrameRate);
}
}  // namespace

bool Playback::test_condition(const multisong::JumpCondition& condition, std::uint32_t plays,
                              const Params& live_params, const Params& song_params) {
  float value = 0.0f;
  if (std::holds_alternative<multisong::PlaysSource>(condition.source)) {
    value = static_cast<float>(plays);
  } else if (std::holds_alternative<multisong::RandomSource>(condition.source)) {
    value = next_random(generator);
  } else {
    const std::string& name = std::get<multisong::ParamSource>(condition.source).name;
    if (auto live = live_params.find(name); live != live_params.end()) {
      value = live->second;
    } else if (auto own = song_params.find(name); own != song_params.end()) {
      value = own->second;
    }
  }
  return compare(condition.op, value, condition.value);
}

// Input: the playback, the current song's controls, the running mix's position.
// State: jump-at flags, play counts, the generator, the next song.
// Output: the running mix steered by the bindings and the tempo param; a
// jump-at point's target entered; the next song chosen, prepared, adopted or
// entered; the first error of those steps.
std::expected<void, PlayerError> SongPlayer::update(system::SoundSystem& system) {
  free_returns();
  apply_bindings();
  apply_tempo_param();
  if (!playback_) return {};

  bool entered = false;
  auto jumped = check_jump_ats(system, entered);
  if (entered) return jumped;

  if (!playback_->switch_time) return {};
  const Duration position = frames_to_time(mix_position());
  const Duration switch_time = *playback_->switch_time;
  if (!next_ && follower_heard() && (position >= switch_time || switch_time - position <= kLead)) {
    decide_next_song();
  }
  return hand_over(system);
}

void SongPlayer::apply_tempo_param() {
  if (!controls_.tempo_param) return;
  const multisong::TempoBinding& binding = *controls_.tempo_param;
  float value = 0.0f;
  if (auto live = live_params_.find(binding.param); live != live_params_.end()) {
    value = live->second;
  } else if (auto own = controls_.params.find(binding.param); own != controls_.params.end()) {
    value = own->second;
  }
  set_speed(std::fmax(value * binding.scale, 0.0f));
}

std::expected<void, PlayerError> SongPlayer::check_jump_ats(system::SoundSystem& system,
                                                            bool& entered) {
  const multisong::TrackDocument& document = *playback_->document;
  const multisong::Song* song = multisong::resolve_song(document, playback_->song);
  if (song == nullptr) return {};
  std::vector<bool>& flags = playback_->jump_at_flags;
  bool any = false;
  for (std::size_t i = 0; i < song->jump_ats.size() && i < flags.size(); ++i) any = any || !flags[i];
  if (!any) return {};

  const float beat = controls_.tempo.beat_at(seconds_of_frames(mix_position()));
  for (std::size_t i = 0; i < song->jump_ats.size() && i < flags.size(); ++i) {
    if (flags[i]) continue;
    const multisong::JumpAt& point = song->jump_ats[i];
    const std::optional<float> at = point.position.beat_in(song->markers);
    if (!at || *at > beat) continue;
    flags[i] = true;
    const multisong::Jump& jump = point.jump;
    if (jump.condition) {
      const auto count = playback_->plays.find(playback_->song);
      const std::uint32_t plays = count == playback_->plays.end() ? 0 : count->second;
      if (!playback_->test_condition(*jump.condition, plays, live_params_, controls_.params)) {
        continue;
      }
    }
    if (multisong::resolve_song(document, jump.target) == nullptr) continue;
    // A jump-at point plays no transition.
    entered = true;
    const std::string target = jump.target;
    return enter_song(system, target, jump.skip, carried_tempo(jump, controls_.tempo));
  }
  return {};
}

void SongPlayer::decide_next_song() {
  std::uint32_t& plays = playback_->plays[playback_->song];
  ++plays;
  const multisong::TrackDocument& document = *playback_->document;
  const multisong::Song* song = multisong::resolve_song(document, playback_->song);
  if (song == nullptr) {
    end_program();
    return;
  }
  const multisong::Jump* chosen = nullptr;
  for (const multisong::Jump& jump : song->jumps) {
    if (!jump.condition ||
        playback_->test_condition(*jump.condition, plays, live_params_, controls_.params)) {
      chosen = &jump;
      break;
    }
  }
  if (chosen == nullptr || multisong::resolve_song(document, chosen->target) == nullptr) {
    end_program();
    return;
  }
  const std::optional<float> carry = carried_tempo(*chosen, controls_.tempo);
  if (!follower_sender_) {
    next_ = Direct{chosen->target, chosen->transition, carry, chosen->skip};
  } else {
    std::optional<PrepareReceiver> receiver;
    for (Candidate& candidate : candidates_) {
      if (candidate.target == chosen->target && candidate.tempo_carry == carry) {
        receiver = std::move(candidate.receiver);
        break;
      }
    }
    if (!receiver) receiver = prepare_next_song(chosen->target, carry);
    next_ =
        Preparing{std::move(*receiver), chosen->target, chosen->transition, carry, chosen->skip};
  }
  // The others stop where they are; what they rendered is freed on the pool.
  candidates_.clear();
}

void SongPlayer::end_program() {
  next_ = End{};
  candidates_.clear();
  // The mix plays to its end rather than again.
  if (shared_) shared_->set_expects_follower(false);
}

bool SongPlayer::follower_heard() const {
  if (!end_) return true;
  return playback_ && playback_->switch_time && *playback_->switch_time <= *end_;
}

void SongPlayer::end_within(Duration remaining) {
  end_ = frames_to_time(mix_position()) + std::max(remaining, Duration{0});
  if (follower_heard()) return;
  // Nothing rendered for a switch after the end can play: the renders stop
  // where they are and what they hold is freed on the pool. A follower
  // already sent to the mix (Ready) stays the mix's.
  candidates_.clear();
  if (next_ && std::holds_alternative<Preparing>(*next_)) next_.reset();
}

void SongPlayer::prepare_candidates() {
  candidates_.clear();
  if (!playback_ || !playback_->switch_time || !follower_sender_ || !follower_heard()) return;
  const multisong::Song* song = multisong::resolve_song(*playback_->document, playback_->song);
  if (song == nullptr) return;
  for (auto& [target, carry] : internal::candidate_targets(*playback_->document, *song, controls_.tempo)) {
    PrepareReceiver receiver = prepare_next_song(target, carry);
    candidates_.push_back({std::move(target), carry, std::move(receiver)});
  }
}

void SongPlayer::adopt_candidates(std::vector<Candidate> ready) {
  candidates_.clear();
  // What prepare_candidates would not have queued cannot play: it stops.
  if (!playback_ || !playback_->switch_time || !follower_sender_ || !follower_heard()) return;
  candidates_ = std::move(ready);
}

std::vector<std::pair<std::string, std::optional<float>>> internal::candidate_targets(
    const multisong::TrackDocument& document, const multisong::Song& song,
    const song::Tempo& tempo) {
  std::vector<std::pair<std::string, std::optional<float>>> targets;
  for (const multisong::Jump& jump : song.jumps) {
    if (targets.size() >= kMaxCandidates) break;
    if (multisong::resolve_song(document, jump.target) != nullptr) {
      const std::optional<float> carry = carried_tempo(jump, tempo);
      const bool known = std::any_of(targets.begin(), targets.end(), [&](const auto& t) {
        return t.first == jump.target && t.second == carry;
      });
      if (!known) targets.emplace_back(jump.target, carry);
    }
    // The first jump without a condition is always taken when it is reached.
    if (!jump.condition) break;
  }
  return targets;
}

std::expected<void, PlayerError> SongPlayer::hand_over(system::SoundSystem& system) {
  if (!next_) return {};
  const bool due = frames_to_time(mix_position()) >= *playback_->switch_time;
  NextSong next = std::move(*next_);
  next_.reset();

  if (auto* preparing = std::get_if<Preparing>(&next)) {
    // Never waited for: until it comes the mix plays its song again.
    PrepareReceiver::Received received = preparing->receiver.try_receive();
    switch (received.status) {
      case PrepareReceiver::Status::Empty:
        next_ = std::move(next);
        return {};
      case PrepareReceiver::Status::Closed:
        playback_->switch_time.reset();
        if (shared_) shared_->set_expects_follower(false);
        return {};
      case PrepareReceiver::Status::Message:
        break;
    }
    if (!*received.message) {
      playback_->switch_time.reset();
      if (shared_) shared_->set_expects_follower(false);
      return std::unexpected(std::move(received.message->error()));
    }
    next = build_follower(std::move(*preparing), std::move(**received.message));
  }
  // A follower is adopted once the mix has switched to it, which may be a
  // switch frame or more after the switch time.
  const bool ready = std::holds_alternative<Ready>(next);
  if (ready ? !std::get<Ready>(next).shared->started() : !due) {
    next_ = std::move(next);
    return {};
  }
  return dispatch(system, std::move(next));
}

std::vector<std::optional<std::size_t>> SongPlayer::continuations(
    std::span<const song::note::Layer* const> layers,
    const std::vector<std::optional<std::size_t>>& layer_map, const song::Tempo& tempo) const {
  std::vector<std::optional<std::size_t>> out;
  const multisong::TrackDocument& document = *playback_->document;
  const multisong::Song* current = multisong::resolve_song(document, playback_->song);
  if (current == nullptr) return out;
  auto current_layers = song_layers::resolve_layers(document, current->layers);
  const song::Tempo& now = controls_.tempo;
  if (!current_layers || now.bpm != tempo.bpm || now.end_ratio != tempo.end_ratio ||
      now.length != tempo.length) {
    return out;
  }
  for (std::size_t i = 0; i < layers.size() && i < layer_map.size(); ++i) {
    if (!layer_map[i]) continue;
    if (out.size() <= *layer_map[i]) out.resize(*layer_map[i] + 1);
    if (!layers[i]->loop_length) continue;
    // The same looping layer in the current song, rendered alike.
    for (std::size_t k = 0; k < current_layers->size() && k < layer_map_.size(); ++k) {
      if ((*current_layers)[k] == layers[i] && layer_map_[k]) out[*layer_map[i]] = layer_map_[k];
    }
  }
  return out;
}

// Input: the worker's buffers for the target. Output: Ready once the
// target's mix is on its way to the running mix, which switches to it by
// itself at its end frame; else Direct, so that entering the target at the
// switch reports what went wrong.
NextSong SongPlayer::build_follower(Preparing preparing, LayerBuffers buffers) {
  Direct direct{preparing.target, preparing.transition, preparing.tempo_carry,
                preparing.entry_beat};
  const multisong::TrackDocument& document = *playback_->document;
  auto prepared = internal::prepare_song(document, preparing.target, preparing.tempo_carry,
                                         preparing.entry_beat);
  if (!prepared || !follower_sender_) return direct;
  const SongEntry& entry = prepared->entry;
  mixer_build::MixerBuild build =
      mixer_build::build_mixer_from(prepared->layers, prepared->params, std::move(buffers),
                                    entry.tempo, entry.start_frame, live_params_, entry.song_loop);
  if (build.layers.empty()) return direct;
  std::vector<std::optional<std::size_t>> continues =
      continuations(prepared->layers, build.layer_map, entry.tempo);

  std::optional<Duration> switch_time;
  if (!entry.song_loop) switch_time = frames_to_time(entry.end_frame);
  auto shared = mixer::shared::SharedMix::make(build.volumes, build.pans, build.cutoffs,
                                               master_volume_);
  if (switch_time && prepared->song != nullptr) {
    shared->set_expects_follower(internal::leads_on(document, *prepared->song));
  }
  auto [stingers, stinger_rx] = mixer::queue::channel<mixer::master_mix::StingerItem>();
  auto [followers, follower_rx] = mixer::queue::channel<mixer::master_mix::FollowerItem>();
  mixer::master_mix::MasterMix mix(std::move(build.layers), shared, entry.start_frame,
                                   entry.song_loop, entry.switch_frame(), std::move(stinger_rx),
                                   std::move(follower_rx), returns_);
  if (!entry.song_loop) mix.set_repeat_start(entry.start_frame);
  mix.set_continues(std::move(continues));
  // The transition belongs to the follower: it sounds from its first frame.
  // It is rendered under the outgoing song's tempo and params.
  std::optional<PlayerError> transition_error;
  if (preparing.transition) {
    auto buffer = render_motif(document, preparing.transition->motif, preparing.transition->sound,
                               playback_->sample_directory, 0.0f);
    if (!buffer) {
      transition_error = std::move(buffer.error());
    } else if (!buffer->empty()) {
      mix.add_stinger(mixer::mixer_layer::PendingStinger{std::move(*buffer), entry.start_frame});
    }
  }
  follower_sender_->send(std::move(mix));
  return Ready{std::move(stingers),
               std::move(followers),
               std::move(preparing.target),
               std::move(build.layer_map),
               std::move(preparing.transition),
               std::move(transition_error),
               preparing.tempo_carry,
               switch_time,
               std::move(shared)};
}

std::expected<void, PlayerError> SongPlayer::dispatch(system::SoundSystem& system,
                                                      NextSong next) {
  if (auto* ready = std::get_if<Ready>(&next)) {
    // The follower already plays: it is adopted even when its transition
    // failed, so the player never steers a mix that is gone.
    std::optional<PlayerError> failure = std::move(ready->transition_error);
    adopt(std::move(*ready));
    if (failure) return std::unexpected(std::move(*failure));
    return {};
  }
  if (auto* direct = std::get_if<Direct>(&next)) {
    if (direct->transition) {
      if (auto fired = fire_transition(*direct->transition); !fired) return fired;
    }
    return enter_song(system, direct->target, direct->entry_beat, direct->tempo_carry);
  }
  // End: the last mix plays to its end, the player is idle.
  if (shared_) shared_->set_expects_follower(false);
  playback_.reset();
  return {};
}

void SongPlayer::adopt(Ready ready) {
  ready.shared->set_master_volume(master_volume_);
  // The end (end_within) moves to the follower's positions, which start anew.
  if (end_) {
    const Duration left = std::max(*end_ - frames_to_time(mix_position()), Duration{0});
    end_ = frames_to_time(ready.shared->position_frames()) + left;
  }
  replace_shared(std::move(ready.shared));
  layer_map_ = std::move(ready.layer_map);
  stinger_sender_ = std::move(ready.stingers);
  follower_sender_ = std::move(ready.followers);
  tempo_override_ = ready.tempo_carry;

  playback_->song = ready.song;
  playback_->switch_time = ready.switch_time;
  const multisong::TrackDocument& document = *playback_->document;
  const multisong::Song* song = multisong::resolve_song(document, ready.song);
  if (song == nullptr) return;
  playback_->jump_at_flags.assign(song->jump_ats.size(), false);
  if (song->seed) playback_->generator = *song->seed;
  internal::set_song_values(controls_, document, *song, ready.song);
  // Bindings and tempo stay as they were when the layers do not resolve.
  if (auto prepared = internal::prepare_song(document, ready.song, ready.tempo_carry, 0.0f)) {
    internal::set_bindings(controls_, prepared->layers);
    controls_.tempo = prepared->entry.tempo;
  }
  prepare_candidates();
}

std::expected<void, PlayerError> SongPlayer::trigger_jump(system::SoundSystem& system,
                                                          std::size_t index) {
  if (!playback_) return {};
  const multisong::Song* song = multisong::resolve_song(*playback_->document, playback_->song);
  if (song == nullptr) return std::unexpected(PlayerError::unknown_song(playback_->song));
  if (index >= song->jumps.size()) return std::unexpected(PlayerError::no_jump(index));
  const multisong::Jump jump = song->jumps[index];
  const std::optional<float> carry = carried_tempo(jump, controls_.tempo);
  if (jump.transition) {
    if (auto fired = fire_transition(*jump.transition); !fired) return fired;
  }
  return enter_song(system, jump.target, jump.skip, carry);
}

// ---- Transitions and stingers ----

std::expected<std::vector<float>, PlayerError> SongPlayer::render_motif(
    const multisong::TrackDocument& document, std::string_view motif, std::string_view sound,
    const std::optional<std::filesystem::path>& sample_directory, float transpose) const {
  song::note::Layer layer;  // unnamed, volume 1, centred, root 440 Hz
  song::note::MotifInstance placement;
  placement.motif = std::string(motif);
  placement.sound = std::string(sound);
  placement.transpose = transpose;
  layer.motifs.push_back(std::move(placement));
  // The program's own motifs share its samples; another document's are its
  // own. Either way the samples are made ready first without any decode or
  // stretch on this thread: one being prepared is waited for, one not yet
  // begun is prepared on the render pool's prompt threads.
  const bool own = playback_ && samples_ && &document == playback_->document.get() &&
                   sample_directory == playback_->sample_directory;
  std::optional<samples::SharedSampleCache> alone;
  samples::SharedSampleCache& shared = own ? *samples_ : alone.emplace();
  const DocumentBank bank(document);
  if (const song::sound::Sound* found = bank.sound(sound)) {
    std::vector<song::sample::SampleSource> sources;
    for (const song::sample::SampleZone& zone : found->sample_zones) sources.push_back(zone.source);
    if (auto fetched = shared.fetch(bank, sources, sample_directory, *pool_); !fetched) {
      return std::unexpected(std::move(fetched.error()));
    }
  }
  // The layer's own (centre) pan goes into the buffer: stingers have no mixer pan.
  return render::render_layer(layer, bank, sample_directory, controls_.tempo, render::Pan::Baked,
                              controls_.params, nullptr, &shared);
}

std::expected<void, PlayerError> SongPlayer::fire_transition(
    const song::JumpTransition& transition) {
  if (!playback_ || !stinger_sender_ || !shared_) return {};
  auto buffer = render_motif(*playback_->document, transition.motif, transition.sound,
                             playback_->sample_directory, 0.0f);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  if (buffer->empty()) return {};
  stinger_sender_->send(
      mixer::mixer_layer::PendingStinger{std::move(*buffer), shared_->position_frames()});
  return {};
}

std::expected<void, PlayerError> SongPlayer::play_stinger(
    const multisong::TrackDocument& document, std::string_view motif, std::string_view sound,
    StingerTiming timing, const std::optional<std::filesystem::path>& sample_directory) {
  return play_stinger_transposed(document, motif, sound, timing, sample_directory, 0.0f);
}

std::expected<void, PlayerError> SongPlayer::play_stinger_transposed(
    const multisong::TrackDocument& document, std::string_view motif, std::string_view sound,
    StingerTiming timing, const std::optional<std::filesystem::path>& sample_directory,
    float transpose) {
  if (!stinger_sender_ || !shared_) return {};
  auto buffer = render_motif(document, motif, sound, sample_directory, transpose);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  if (buffer->empty()) return {};
  const std::uint64_t start = stinger_start_frame(controls_.tempo, controls_.beats_per_bar,
                                                  shared_->position_frames(), timing);
  stinger_sender_->send(mixer::mixer_layer::PendingStinger{std::move(*buffer), start});
  return {};
}

}  // namespace sonorel::track::player::song_player
