// A player queue on the output mixer: sources played one after another, with
// volume, speed, pause, stop and seek set from the game thread and applied by
// the audio thread while the queue plays.
//
//   std::optional<Sink> sink = system.create_sink();
//   if (sink) { sink->append(std::move(mix)); sink->set_speed(1.25f); }
//
// Threading: a sink is used on the game thread. Every control is an atomic
// (relaxed: each is one value the audio thread picks up at its next pull);
// appended sources travel on a lock-free queue, and the audio thread never
// frees: what has ended goes back on the output's return queue, freed by the
// game thread on its next call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "sonorel/system/convert.hpp"
#include "sonorel/system/source.hpp"
#include "sonorel/track/mixer/queue.hpp"

namespace sonorel::system {

namespace internal {
struct SinkState;
}

// The fastest speed a queue plays at: higher speeds are taken as this one,
// so one pull's work stays bounded.
inline constexpr float kMaxSpeed = 8.0f;

class Sink {
 public:
  // A queue that plays on the mixer fed by `sinks` (which then owns the
  // audio-side node), in the mixer's format; `returns` is the output's queue
  // of ended sources. Made by the sound system and the test output.
  Sink(const std::shared_ptr<track::mixer::queue::Queue>& sinks,
       std::shared_ptr<track::mixer::queue::Queue> returns, std::uint16_t channels,
       std::uint32_t sample_rate);
  Sink(Sink&& other) noexcept;
  Sink& operator=(Sink&& other) noexcept;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  // Stops the queue's output unless it was detached.
  ~Sink();

  // Queues a source after those already queued, converted to the mixer's
  // channels and rate. Never waits on the audio thread.
  template <Source S>
  void append(S source) {
    append_erased(erase(convert(std::move(source), channels_, sample_rate_)));
  }
  // Queues a source that is already in the mixer's format.
  void append_erased(std::unique_ptr<DynSource> source);

  // The gain applied to every sample (1 = unchanged); a non-finite gain plays silence.
  void set_volume(float volume);
  [[nodiscard]] float volume() const;
  // Playback speed (1 = normal, pitch follows); NaN, zero or negative holds
  // the queue where it is; above kMaxSpeed plays at kMaxSpeed.
  void set_speed(float speed);
  [[nodiscard]] float speed() const;
  // A paused queue outputs nothing and does not advance.
  void pause();
  void play();
  [[nodiscard]] bool is_paused() const;
  // Ends every source queued so far (later ones play again).
  void stop();
  // Asks the audio thread to move the playing source to `position` (negative
  // counts as 0). Posted, so it cannot fail here; a source that cannot seek
  // ignores it.
  void seek(std::chrono::nanoseconds position);
  // Sources queued and not yet ended (the playing one included).
  [[nodiscard]] std::size_t len() const;
  [[nodiscard]] bool empty() const { return len() == 0; }
  // Lets the queue play on after this handle is dropped.
  void detach();

  [[nodiscard]] std::uint16_t channels() const { return channels_; }
  [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }

 private:
  void release();

  std::shared_ptr<internal::SinkState> state_;  // null once moved from or detached
  std::shared_ptr<track::mixer::queue::Queue> returns_;
  std::uint16_t channels_ = 2;
  std::uint32_t sample_rate_ = kSampleRate;
};

}  // namespace sonorel::system
