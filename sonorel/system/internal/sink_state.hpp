// What a player queue's handle and the audio thread share: the controls as
// atomics and the queue of appended sources.
//
// Threading: the handle writes from the game thread, the audio thread reads
// while it plays the queue. Both hold the state; the audio side's hold lives
// in a node that goes back on the return queue, so the state is always freed
// on the game thread.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sonorel/system/convert.hpp"
#include "sonorel/track/mixer/queue.hpp"

namespace sonorel::system::internal {

struct SinkState {
  track::mixer::queue::Queue pending;  // appended sources (DynSource), game to audio

  std::atomic<std::uint32_t> volume_bits{std::bit_cast<std::uint32_t>(1.0f)};  // f32, relaxed
  std::atomic<std::uint32_t> speed_bits{std::bit_cast<std::uint32_t>(1.0f)};   // f32, relaxed
  std::atomic<bool> paused{false};                                             // relaxed
  // Sequence numbers handed to appended sources so far; game thread only.
  std::uint64_t appended = 0;
  // Sources with a sequence below this are stopped; relaxed (a source is only
  // judged once the queue has delivered it, after its sequence was given).
  std::atomic<std::uint64_t> stop_before{0};
  // The seek target is stored, then the request count raised with release;
  // the audio thread loads the count with acquire and then the target.
  std::atomic<std::int64_t> seek_target_ns{0};
  std::atomic<std::uint64_t> seek_requests{0};
  // Sources appended and not yet ended; relaxed counter.
  std::atomic<std::int64_t> queued{0};
  // The handle let go: stop everything (release, read with acquire).
  std::atomic<bool> released{false};
  // The handle let go but the queue plays on until it is empty (release/acquire).
  std::atomic<bool> detached{false};
};

// The audio thread's side of a player queue, sent to the mixer when the
// queue is made. It holds the sources delivered so far and the speed
// interpolation between frames a and b of the playing source.
struct SinkNode : track::mixer::queue::Node {
  SinkNode(std::shared_ptr<SinkState> shared, std::uint16_t channels);
  // Frees the sources it still holds (on the game thread, from the returns).
  ~SinkNode() override;

  // Adds `frames` frames of the queue into `out`. Ended sources go onto
  // `returns`. False once the queue is over (released, or detached and
  // empty): the mixer then hands the node back.
  bool render(float* out, std::size_t frames, track::mixer::queue::Queue& returns);

  std::shared_ptr<SinkState> state;
  SinkNode* next_queue = nullptr;  // the mixer's list of queues

 private:
  using Frame = std::array<float, kMaxChannels>;

  void receive();
  void drop_head(track::mixer::queue::Queue& returns);
  bool read_frame(Frame& frame, track::mixer::queue::Queue& returns);
  void restart() { have_a_ = have_b_ = false, fraction_ = 0.0; }

  std::uint16_t channels_ = 2;
  DynSource* head_ = nullptr;  // playing source, then the queued ones in order
  DynSource* tail_ = nullptr;
  std::uint64_t seen_seeks_ = 0;
  bool have_a_ = false;
  bool have_b_ = false;
  double fraction_ = 0.0;  // position between a and b, in frames, below 1
  Frame a_{};
  Frame b_{};
};

}  // namespace sonorel::system::internal
