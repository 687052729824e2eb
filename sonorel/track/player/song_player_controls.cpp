// The song player's layer controls, bindings, transport, snapshots and
// queries. Everything here runs on the game thread and reaches the mix only
// through its shared values and the player queue's controls.
#include <cmath>
#include <variant>

#include "base/number.hpp"
#include "sonorel/track/player/mixer_build.hpp"
#include "sonorel/track/player/song_entry.hpp"
#include "sonorel/track/player/song_player.hpp"

namespace sonorel::track::player::song_player {

namespace {
// Whole seconds plus nanoseconds / 10^9, in f32.
float seconds_of(Duration time) {
  const auto count = time.count();
  return static_cast<float>(count / 1'000'000'000) +
         static_cast<float>(count % 1'000'000'000) / 1e9f;
}
}  // namespace

mixer::shared::SharedMix* SongPlayer::mixer_layer_of(std::size_t layer,
                                                     std::size_t& mixer_index) const {
  if (layer >= layer_map_.size() || !shared_) return nullptr;
  const std::optional<std::size_t>& mapped = layer_map_[layer];
  if (!mapped || *mapped >= shared_->layer_count()) return nullptr;
  mixer_index = *mapped;
  return shared_.get();
}

// ---- Layer controls ----

void SongPlayer::set_layer_volume(std::size_t layer, float volume) {
  std::size_t i = 0;
  if (auto* shared = mixer_layer_of(layer, i)) shared->set_layer_volume(i, std::fmax(volume, 0.0f));
}

void SongPlayer::set_layer_pan(std::size_t layer, float pan) {
  // A NaN pan would stick in the mix's pan glide and silence the whole song
  // for good: the request is dropped and the layer keeps its pan.
  if (std::isnan(pan)) return;
  std::size_t i = 0;
  if (auto* shared = mixer_layer_of(layer, i)) shared->set_layer_pan(i, base::clamp(pan, -1.0f, 1.0f));
}

void SongPlayer::set_layer_cutoff(std::size_t layer, float hz) {
  std::size_t i = 0;
  auto* shared = mixer_layer_of(layer, i);
  if (shared != nullptr && shared->layer_cutoff(i) > 0.0f) shared->set_layer_cutoff(i, hz);
}

void SongPlayer::duck_layer(std::size_t layer, float level, Duration duration) {
  std::size_t i = 0;
  auto* shared = mixer_layer_of(layer, i);
  if (shared == nullptr) return;
  shared->duck_layer(i, std::fmax(level, 0.0f), seconds_of(duration));
}

// Input: the current song's bindings, the live and song params.
// Output: the running mix's shared volumes, cutoffs and pans of bound layers.
void SongPlayer::apply_bindings() {
  if (!shared_) return;
  const std::size_t layers = layer_map_.size();
  for (std::size_t l = 0; l < layers && l < controls_.volume_bindings.size(); ++l) {
    std::size_t i = 0;
    auto* shared = mixer_layer_of(l, i);
    if (shared == nullptr || !controls_.volume_bindings[l]) continue;
    shared->set_layer_volume(
        i, eval_volume_binding(*controls_.volume_bindings[l], live_params_, controls_.params));
  }
  for (std::size_t l = 0; l < layers && l < controls_.cutoff_bindings.size(); ++l) {
    std::size_t i = 0;
    auto* shared = mixer_layer_of(l, i);
    if (shared == nullptr || !controls_.cutoff_bindings[l] || !(shared->layer_cutoff(i) > 0.0f)) {
      continue;
    }
    shared->set_layer_cutoff(
        i, eval_cutoff_binding(*controls_.cutoff_bindings[l], live_params_, controls_.params));
  }
  for (std::size_t l = 0; l < layers && l < controls_.pan_bindings.size(); ++l) {
    std::size_t i = 0;
    auto* shared = mixer_layer_of(l, i);
    if (shared == nullptr || !controls_.pan_bindings[l]) continue;
    const float pan = eval_pan_binding(*controls_.pan_bindings[l], live_params_, controls_.params);
    if (std::isnan(pan)) continue;  // as in set_layer_pan
    shared->set_layer_pan(i, base::clamp(pan, -1.0f, 1.0f));
  }
}

// ---- Master and transport ----

void SongPlayer::set_master_volume(float volume) {
  master_volume_ = std::fmax(volume, 0.0f);
  if (shared_) shared_->set_master_volume(master_volume_);
  // A follower on its way may already play: it follows the fade too.
  if (next_) {
    if (auto* ready = std::get_if<Ready>(&*next_)) ready->shared->set_master_volume(master_volume_);
  }
}

void SongPlayer::set_speed(float speed) {
  if (sink_) sink_->set_speed(speed);
}

void SongPlayer::pause() {
  if (sink_) sink_->pause();
}

void SongPlayer::resume() {
  if (sink_) sink_->play();
}

bool SongPlayer::is_paused() const { return sink_ && sink_->is_paused(); }

void SongPlayer::seek(Duration position) {
  if (sink_) sink_->seek(position);
}

void SongPlayer::stop() {
  // A worker still running finishes; its message is dropped with the next song.
  drop_output();
  layer_map_.clear();
  playback_.reset();
  end_.reset();
  controls_.subtitles.clear();
  // The program's samples go with it; preparing more of them is no longer wanted.
  warming_.request_stop();
  samples_.reset();
}

bool SongPlayer::is_playing() const { return sink_ && !sink_->empty(); }

float SongPlayer::mix_master_gain() const {
  return shared_ && is_playing() ? shared_->master_gain() : 0.0f;
}

// ---- Snapshots ----

bool SongPlayer::apply_snapshot(std::string_view name) {
  if (!playback_) return false;
  const auto* snapshot = multisong::resolve_snapshot(*playback_->document, name);
  if (snapshot == nullptr) return false;
  for (const auto& [param, value] : snapshot->values) live_params_[param] = value;
  return true;
}

// ---- Queries ----

std::uint64_t SongPlayer::mix_position() const {
  return shared_ ? shared_->position_frames() : 0;
}

Duration SongPlayer::position() const {
  const Duration played = frames_to_time(mix_position());
  return played > latency_ ? played - latency_ : Duration{0};
}

std::optional<float> SongPlayer::current_song_beat() const {
  if (!playback_) return std::nullopt;
  return controls_.tempo.beat_at(seconds_of(position()));
}

std::optional<std::string> SongPlayer::current_subtitle() const {
  return mixer_build::active_subtitle(controls_.subtitles,
                                      controls_.tempo.beat_at(seconds_of(position())));
}

std::vector<mixer::meter::Levels> SongPlayer::layer_levels() const {
  std::vector<mixer::meter::Levels> levels;
  if (!shared_) return levels;
  levels.reserve(layer_map_.size());
  for (const std::optional<std::size_t>& mapped : layer_map_) {
    levels.push_back(mapped ? shared_->layer_levels(*mapped) : mixer::meter::Levels{});
  }
  return levels;
}

mixer::meter::Levels SongPlayer::master_levels() const {
  return shared_ ? shared_->master_levels() : mixer::meter::Levels{};
}

}  // namespace sonorel::track::player::song_player
