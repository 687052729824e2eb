#include "sonorel/track/mixer/master_mix.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

#include "base/number.hpp"

namespace sonorel::track::player {

float soft_clip(float x) {
  const float magnitude = std::fabs(x);
  if (!(magnitude > 0.8f)) return x;  // NaN stays NaN
  const float w = std::bit_cast<float>(0x3E4CCCCCu);  // 1 - 0.8 in f32: 0.19999999
  return std::copysign(0.8f + w * std::tanh((magnitude - 0.8f) / w), x);
}

}  // namespace sonorel::track::player

namespace sonorel::track::mixer::master_mix {

namespace {
constexpr std::uint32_t kMeterFrames = 1'024;
}  // namespace

MasterMix::MasterMix(std::vector<mixer_layer::MixerLayer> layers,
                     std::shared_ptr<shared::SharedMix> shared, std::uint64_t start_frame,
                     std::optional<SongLoop> song_loop, std::optional<std::uint64_t> switch_frame,
                     queue::Receiver<StingerItem> stingers,
                     queue::Receiver<FollowerItem> followers,
                     std::shared_ptr<queue::Queue> returns)
    : song_loop_(song_loop),
      switch_frame_(switch_frame),
      stinger_receiver_(std::move(stingers)),
      follower_receiver_(std::move(followers)),
      layers_(std::move(layers)),
      shared_(std::move(shared)),
      returns_(std::move(returns)),
      position_(start_frame) {
  assert(shared_ && returns_);
  master_ = glide::Glide::make(shared_->master_volume());
  slots_.reserve(layers_.size());
  for (std::size_t i = 0; i < layers_.size(); ++i) slots_.push_back(LayerSlot::make(*shared_, i));
  shared_->set_position_frames(start_frame);
}

MasterMix::MasterMix(MasterMix&& other) noexcept : MasterMix() { swap(other); }

MasterMix::~MasterMix() {
  while (StingerItem* item = stingers_head_) {
    stingers_head_ = item->next_active;
    delete item;
  }
  delete outgoing_;
}

void MasterMix::swap(MasterMix& other) noexcept {
  using std::swap;
  swap(song_loop_, other.song_loop_);
  swap(switch_frame_, other.switch_frame_);
  swap(stinger_receiver_, other.stinger_receiver_);
  swap(follower_receiver_, other.follower_receiver_);
  swap(layers_, other.layers_);
  swap(slots_, other.slots_);
  swap(stingers_head_, other.stingers_head_);
  swap(stingers_tail_, other.stingers_tail_);
  swap(right_pending_, other.right_pending_);
  swap(pending_right_, other.pending_right_);
  swap(shared_, other.shared_);
  swap(returns_, other.returns_);
  swap(master_, other.master_);
  swap(position_, other.position_);
  swap(meter_count_, other.meter_count_);
  swap(master_meter_, other.master_meter_);
  swap(repeat_start_, other.repeat_start_);
  swap(continues_, other.continues_);
  swap(outgoing_, other.outgoing_);
}

void MasterMix::add_stinger(mixer_layer::PendingStinger stinger) {
  link_stinger(new StingerItem(std::move(stinger)));
}

void MasterMix::link_stinger(StingerItem* item) {
  item->active = mixer_layer::activate(std::move(item->pending), position_);
  item->next_active = nullptr;
  if (stingers_tail_ == nullptr) {
    stingers_head_ = item;
  } else {
    stingers_tail_->next_active = item;
  }
  stingers_tail_ = item;
}

std::size_t MasterMix::active_stingers() const {
  std::size_t count = 0;
  for (const StingerItem* item = stingers_head_; item != nullptr; item = item->next_active) ++count;
  return count;
}

// Input: the layers, the shared targets, the stinger and follower channels.
// State: position, pending right sample, slots, active stingers, meters.
// Output: one sample; the left one of a frame is computed here, the right
// one is kept for the next call.
std::optional<float> MasterMix::next() {
  if (right_pending_) {
    right_pending_ = false;
    return pending_right_;
  }

  if (song_loop_) {
    // A looping song never ends and never takes a follower.
    if (position_ >= song_loop_->end) {
      for (mixer_layer::MixerLayer& layer : layers_) layer.loop_back(song_loop_->start);
      position_ = song_loop_->start;
    }
  } else {
    // The follower replaces this mix in place and makes the frame from its
    // own state; it may itself hand over at once.
    if (switch_frame_ && position_ >= *switch_frame_) {
      if (FollowerItem* follower = follower_receiver_.try_receive()) {
        swap(follower->mix);
        take_over_from(follower);
        return next();
      }
      if (repeat_start_ && shared_->expects_follower()) {
        // The follower is late: the song plays again, what it rang rings on.
        for (mixer_layer::MixerLayer& layer : layers_) layer.repeat_from(*repeat_start_);
        position_ = *repeat_start_;
        shared_->set_position_frames(position_);
        shared_->count_repeat();
      }
    }
    if (!shared_->expects_follower()) {
      // What the mix it replaced still rings keeps it going too.
      bool alive = outgoing_ != nullptr;
      for (const mixer_layer::MixerLayer& layer : layers_) alive = alive || layer.alive();
      const bool waiting = switch_frame_ && position_ < *switch_frame_;
      if (!alive && !waiting) return std::nullopt;
    }
  }

  return mix_frame();
}

void MasterMix::take_over_from(FollowerItem* node) {
  MasterMix& old = node->mix;
  // Both mixes were given the same master volume: the gain goes on from
  // where the outgoing one had come, with no jump at the switch.
  master_ = old.master_;
  // Stingers end with their mix; its layers ring out, except a looping one
  // this mix plays on.
  for (std::size_t i = 0; i < old.layers_.size(); ++i) {
    bool continued = false;
    for (std::size_t j = 0; j < layers_.size() && j < continues_.size(); ++j) {
      if (continues_[j] == i && layers_[j].take_over(old.layers_[i])) continued = true;
    }
    old.layers_[i].begin_ring_out(continued);
  }
  while (StingerItem* item = old.stingers_head_) {
    old.stingers_head_ = item->next_active;
    returns_->push(item);
  }
  old.stingers_tail_ = nullptr;
  // A mix still ringing under the old one goes on ringing under it.
  outgoing_ = node;
  shared_->set_started();
}

bool MasterMix::ring_out_into(float& left, float& right) {
  bool any = false;
  const std::size_t count = std::min(layers_.size(), slots_.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!layers_[i].ringing()) continue;
    any = true;
    const auto frame = layers_[i].take_frame().value_or(std::pair{0.0f, 0.0f});
    const SlotFrame s = slots_[i].advance(*shared_, i, frame.first, frame.second);
    left += s.left * s.gain * s.left_gain;
    right += s.right * s.gain * s.right_gain;
  }
  if (outgoing_ != nullptr) {
    if (outgoing_->mix.ring_out_into(left, right)) {
      any = true;
    } else {
      release_outgoing();
    }
  }
  return any;
}

void MasterMix::release_outgoing() {
  FollowerItem* node = outgoing_;
  outgoing_ = nullptr;
  if (node->mix.outgoing_ != nullptr) node->mix.release_outgoing();
  // The node goes back to be freed on the game thread. Its reference to the
  // queue it sits in would keep both alive for ever; dropping it here frees
  // nothing, as this mix holds another.
  if (node->mix.returns_ == returns_) node->mix.returns_.reset();
  returns_->push(node);
}

float MasterMix::mix_frame() {
  float left = 0.0f;
  float right = 0.0f;
  const std::size_t count = std::min(layers_.size(), slots_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto frame = layers_[i].take_frame().value_or(std::pair{0.0f, 0.0f});
    // The slot runs even for a finished layer, so its glides keep moving.
    const SlotFrame s = slots_[i].advance(*shared_, i, frame.first, frame.second);
    const float out_left = s.left * s.gain * s.left_gain;
    const float out_right = s.right * s.gain * s.right_gain;
    slots_[i].meter.add(out_left, out_right);
    left += out_left;
    right += out_right;
  }

  if (outgoing_ != nullptr && !outgoing_->mix.ring_out_into(left, right)) release_outgoing();

  receive_stingers();
  step_stingers(left, right);

  const float master = master_.advance(shared_->master_volume());
  shared_->set_master_gain(master);
  left = player::soft_clip(left * master);
  right = player::soft_clip(right * master);
  master_meter_.add(left, right);

  ++position_;
  shared_->set_position_frames(position_);

  if (++meter_count_ == kMeterFrames) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      meter::Meter* meter = shared_->layer_meter(i);
      if (meter == nullptr) break;
      slots_[i].meter.publish(*meter, meter_count_);
    }
    master_meter_.publish(shared_->master_meter(), meter_count_);
    meter_count_ = 0;
  }

  pending_right_ = right;
  right_pending_ = true;
  return left;
}

void MasterMix::receive_stingers() {
  while (StingerItem* item = stinger_receiver_.try_receive()) link_stinger(item);
}

void MasterMix::step_stingers(float& left, float& right) {
  StingerItem* previous = nullptr;
  StingerItem* item = stingers_head_;
  while (item != nullptr) {
    StingerItem* const following = item->next_active;
    if (mixer_layer::step_stinger(item->active, left, right)) {
      previous = item;
    } else {
      // Unlinked and handed back: its buffer is freed on the game thread.
      (previous == nullptr ? stingers_head_ : previous->next_active) = following;
      if (stingers_tail_ == item) stingers_tail_ = previous;
      returns_->push(item);
    }
    item = following;
  }
}

void MasterMix::try_seek(std::chrono::nanoseconds position) {
  const auto count = position.count();
  const double seconds = static_cast<double>(count / 1'000'000'000) +
                         static_cast<double>(count % 1'000'000'000) / 1e9;
  const auto target = base::saturating_cast<std::uint64_t>(seconds * 44'100.0);
  for (mixer_layer::MixerLayer& layer : layers_) layer.seek_to_frame(target);
  for (LayerSlot& slot : slots_) {
    if (slot.has_filter) slot.filter_state[0] = slot.filter_state[1] = 0.0f;
  }
  position_ = target;
  shared_->set_position_frames(target);
  right_pending_ = false;
}

}  // namespace sonorel::track::mixer::master_mix
