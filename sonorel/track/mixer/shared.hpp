// The values a playing song's mix shares between the game thread and the
// audio thread: per-layer targets (volume, pan, cutoff, duck), the master
// volume, the expects-follower flag, and what the mix reports back (meters,
// position).
//
//   auto shared = SharedMix::make(volumes, pans, cutoffs, 1.0f);
//   shared->set_layer_volume(2, 0.5f);         // game thread
//   const float target = shared->layer_volume(2); // audio thread
//
// Threading: every value is a single atomic cell read and written relaxed;
// only a duck request and the started flag are ordered (see glide::Duck).
// The game thread writes the targets, the master volume and the flag; the
// audio thread writes the position, the master gain it applied, the meters,
// the started flag and the repeat count.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sonorel/track/mixer/cell.hpp"
#include "sonorel/track/mixer/glide.hpp"
#include "sonorel/track/mixer/meter.hpp"

namespace sonorel::track::mixer::shared {

class SharedMix {
 public:
  // One layer per volume; pans and cutoffs are taken by index, missing ones
  // are 0. Ducks start at level 1 over 0 s, meters and position at 0, and no
  // follower is expected.
  SharedMix(std::span<const float> volumes, std::span<const float> pans,
            std::span<const float> cutoffs, float master_volume);
  [[nodiscard]] static std::shared_ptr<SharedMix> make(std::span<const float> volumes,
                                                       std::span<const float> pans,
                                                       std::span<const float> cutoffs,
                                                       float master_volume);

  SharedMix(const SharedMix&) = delete;
  SharedMix& operator=(const SharedMix&) = delete;

  [[nodiscard]] std::size_t layer_count() const { return volumes_.size(); }

  // Setters ignore an index out of range; getters then give the default.
  [[nodiscard]] float layer_volume(std::size_t i) const;  // default 1.0
  void set_layer_volume(std::size_t i, float volume);      // stored unchanged
  [[nodiscard]] float layer_pan(std::size_t i) const;     // default 0.0
  void set_layer_pan(std::size_t i, float pan);            // clamped to -1..1
  [[nodiscard]] float layer_cutoff(std::size_t i) const;  // Hz, default 0.0
  // Changes only a layer whose stored cutoff is above 0, so a layer made
  // without a filter never gains one. A request at or below 0 Hz (or NaN)
  // stores kMinCutoff: a filtered layer stays filtered and keeps taking
  // later requests.
  void set_layer_cutoff(std::size_t i, float hz);
  static constexpr float kMinCutoff = 1.0f;  // Hz

  // Stores level and seconds (not clamped), then raises the request counter.
  void duck_layer(std::size_t i, float level, float seconds);
  // The layer's duck cell, or null out of range (for the mix).
  [[nodiscard]] const glide::Duck* duck(std::size_t i) const;

  [[nodiscard]] meter::Levels layer_levels(std::size_t i) const;  // (0, 0) out of range
  [[nodiscard]] meter::Levels master_levels() const;
  // The cells the mix publishes into; null out of range.
  [[nodiscard]] meter::Meter* layer_meter(std::size_t i);
  [[nodiscard]] meter::Meter& master_meter() { return master_meter_; }

  [[nodiscard]] float master_volume() const { return master_volume_.load(); }
  void set_master_volume(float volume) { master_volume_.store(volume); }
  // The master gain the mix applied to its latest frame, as its glide
  // follows the master volume; the master volume given at construction
  // until the mix has played.
  [[nodiscard]] float master_gain() const { return master_gain_.load(); }
  void set_master_gain(float gain) { master_gain_.store(gain); }

  [[nodiscard]] std::uint64_t position_frames() const {
    return position_.load(std::memory_order_relaxed);
  }
  // Frames / 44,100 seconds.
  [[nodiscard]] std::chrono::duration<double> position() const;
  void set_position_frames(std::uint64_t frames) {
    position_.store(frames, std::memory_order_relaxed);
  }

  [[nodiscard]] bool expects_follower() const {
    return expects_follower_.load(std::memory_order_relaxed);
  }
  void set_expects_follower(bool expects) {
    expects_follower_.store(expects, std::memory_order_relaxed);
  }

  // Set by the mix once it has taken over from the mix it follows.
  [[nodiscard]] bool started() const { return started_.load(std::memory_order_acquire); }
  void set_started() { started_.store(true, std::memory_order_release); }
  // How often the mix played its song again because its follower was late.
  [[nodiscard]] std::uint32_t repeats() const { return repeats_.load(std::memory_order_relaxed); }
  void count_repeat() { repeats_.fetch_add(1, std::memory_order_relaxed); }

 private:
  // Sized once at construction: the cells never move.
  std::vector<F32Cell> volumes_;
  std::vector<F32Cell> pans_;
  std::vector<F32Cell> cutoffs_;  // Hz; 0 means the layer has no filter
  std::vector<glide::Duck> ducks_;
  std::vector<meter::Meter> meters_;
  meter::Meter master_meter_;
  std::atomic<std::uint64_t> position_{0};  // frames played; relaxed
  F32Cell master_volume_;
  F32Cell master_gain_;  // written by the mix every frame
  std::atomic<bool> expects_follower_{false};  // relaxed
  std::atomic<bool> started_{false};           // release by the mix, acquire by the player
  std::atomic<std::uint32_t> repeats_{0};      // relaxed
};

}  // namespace sonorel::track::mixer::shared
