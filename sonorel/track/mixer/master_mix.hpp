// The live mix of one song on the audio thread: every rendered layer through
// its slot (volume, pan, duck, cutoff from the shared mix), the stingers sent
// by the game thread, the master volume (gliding, see glide::Glide) and soft
// clip, meters every 1,024 frames, the song's loop region, and the hand-over
// to a follower mix at a switch frame. A source of interleaved stereo f32 at
// 44,100 Hz.
//
// At the hand-over the outgoing mix does not stop dead: its layers ring out
// under the follower (through their own slots, at the follower's master
// gain, which glides on from the outgoing mix's) until nothing of them is
// left, except a looping layer that the follower plays on from the same
// point of the same loop. A mix told where to repeat from plays its song
// again when it reaches its switch frame while a follower is expected but
// has not come, and hands over at the next switch frame instead.
//
//   auto [stingers, stinger_rx] = queue::channel<StingerItem>();
//   auto [followers, follower_rx] = queue::channel<FollowerItem>();
//   MasterMix mix(std::move(layers), shared, 0, std::nullopt, switch_frame,
//                 stinger_rx, follower_rx, returns);
//   while (auto sample = mix.next()) out.push_back(*sample);   // audio thread
//   returns->free_all();                                       // game thread
//
// Threading: built on the game thread, then driven by one thread (the audio
// thread). `next` and `try_seek` never lock, wait, allocate or free: ended
// stingers and a switched-out mix go onto the returns queue, which the game
// thread frees with `free_all` now and then and before it lets go of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sonorel/track/mixer/glide.hpp"
#include "sonorel/track/mixer/layer_slot.hpp"
#include "sonorel/track/mixer/meter.hpp"
#include "sonorel/track/mixer/mixer_layer.hpp"
#include "sonorel/track/mixer/queue.hpp"
#include "sonorel/track/mixer/shared.hpp"

namespace sonorel::track::player {

// x up to abs 0.8; above, bent toward 1 by tanh with width 1 - 0.8 (in f32).
// Never exceeds 1 in magnitude; NaN stays NaN.
[[nodiscard]] float soft_clip(float x);

}  // namespace sonorel::track::player

namespace sonorel::track::mixer::master_mix {

// A stinger in its channel node; once received the node itself is the
// active stinger, linked into the mix's list.
struct StingerItem : queue::Node {
  explicit StingerItem(mixer_layer::PendingStinger stinger) : pending(std::move(stinger)) {}

  mixer_layer::PendingStinger pending;  // as sent; emptied on arrival
  mixer_layer::ActiveStinger active;    // set on arrival
  StingerItem* next_active = nullptr;   // the mix's active list, in arrival order
};

struct FollowerItem;

// The song's loop region, in frames: [start, end).
struct SongLoop {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

class MasterMix {
 public:
  // One slot per layer from the shared values now; position and the shared
  // position = start frame. `shared` and `returns` must not be null.
  MasterMix(std::vector<mixer_layer::MixerLayer> layers,
            std::shared_ptr<shared::SharedMix> shared, std::uint64_t start_frame,
            std::optional<SongLoop> song_loop, std::optional<std::uint64_t> switch_frame,
            queue::Receiver<StingerItem> stingers, queue::Receiver<FollowerItem> followers,
            std::shared_ptr<queue::Queue> returns);
  // A moved-from mix must not be pulled.
  MasterMix(MasterMix&& other) noexcept;
  MasterMix& operator=(MasterMix&&) = delete;
  MasterMix(const MasterMix&) = delete;
  MasterMix& operator=(const MasterMix&) = delete;
  // Deletes the active stingers.
  ~MasterMix();

  // The next interleaved sample (left, then right of each frame), or nothing
  // once the song has ended.
  [[nodiscard]] std::optional<float> next();
  // Moves every layer and the position to `position` (negative counts as 0);
  // resets the lowpass memories and drops a pending right sample. Stingers,
  // ramps, glides and meters go on. Cannot fail.
  void try_seek(std::chrono::nanoseconds position);

  [[nodiscard]] std::uint16_t channels() const { return 2; }
  [[nodiscard]] std::uint32_t sample_rate() const { return 44'100; }
  [[nodiscard]] std::optional<double> total_duration() const { return std::nullopt; }

  [[nodiscard]] std::uint64_t position() const { return position_; }
  [[nodiscard]] const std::vector<mixer_layer::MixerLayer>& layers() const { return layers_; }
  [[nodiscard]] std::size_t active_stingers() const;

  // Exchanges the whole state with another mix; allocates and frees nothing.
  void swap(MasterMix& other) noexcept;

  // Before the mix is sent or appended (game thread):
  // Where the song starts again when its follower is late; none ends or
  // waits as usual.
  void set_repeat_start(std::optional<std::uint64_t> frame) { repeat_start_ = frame; }
  // Per layer, the outgoing mix's layer it may play on (a looping layer of
  // the song it follows); checked at the hand-over.
  void set_continues(std::vector<std::optional<std::size_t>> continues) {
    continues_ = std::move(continues);
  }
  // A stinger active from the start, as if received before the first frame.
  void add_stinger(mixer_layer::PendingStinger stinger);
  // Whether the mix it replaced still rings out under it.
  [[nodiscard]] bool outgoing_ringing() const { return outgoing_ != nullptr; }

 private:
  MasterMix() = default;
  float mix_frame();  // one frame; returns left, keeps right pending
  // The follower has just been swapped in; `node` holds the mix it replaces.
  void take_over_from(FollowerItem* node);
  // One frame of what the replaced mix still rings, added into (left,
  // right); false once nothing of it is left.
  bool ring_out_into(float& left, float& right);
  // Hands the replaced mix back to be freed on the game thread.
  void release_outgoing();
  void link_stinger(StingerItem* item);
  void receive_stingers();
  void step_stingers(float& left, float& right);

  std::optional<SongLoop> song_loop_;
  std::optional<std::uint64_t> switch_frame_;
  queue::Receiver<StingerItem> stinger_receiver_;
  queue::Receiver<FollowerItem> follower_receiver_;
  std::vector<mixer_layer::MixerLayer> layers_;
  std::vector<LayerSlot> slots_;
  StingerItem* stingers_head_ = nullptr;  // owned list, arrival order
  StingerItem* stingers_tail_ = nullptr;
  bool right_pending_ = false;
  float pending_right_ = 0.0f;
  std::shared_ptr<shared::SharedMix> shared_;
  std::shared_ptr<queue::Queue> returns_;  // ended stingers and replaced mixes
  glide::Glide master_;                    // the master gain, following the shared volume
  std::uint64_t position_ = 0;             // frames played
  std::uint32_t meter_count_ = 0;          // frames since the last publish, < 1,024
  meter::Accumulator master_meter_;
  std::optional<std::uint64_t> repeat_start_;          // where a late follower's song repeats
  std::vector<std::optional<std::size_t>> continues_;  // per layer: outgoing layer it plays on
  FollowerItem* outgoing_ = nullptr;                   // the replaced mix, ringing out; owned
};

// The next song's mix in its channel node.
struct FollowerItem : queue::Node {
  explicit FollowerItem(MasterMix follower) : mix(std::move(follower)) {}
  MasterMix mix;
};

}  // namespace sonorel::track::mixer::master_mix
