/*
 * A sink has two halves that share one SinkState: the handle stores control values and pushes
 * sources, and SinkNode::render applies them on the audio thread. Each render takes in new
 * sources, then handles stop, seek, the end of a detached queue, pause and speed in that order,
 * and only then mixes frames. Once moved from or detached, a handle has no state, so its setters
 * do nothing and its getters return zero or false.
 */
#include "sonorel/system/sink.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "sonorel/system/internal/sink_state.hpp"

namespace sonorel::system {

using track::mixer::queue::Queue;

// [SECTION] The handle (game thread)

Sink::Sink(const std::shared_ptr<Queue>& sinks, std::shared_ptr<Queue> returns,
           std::uint16_t channels, std::uint32_t sample_rate)
    : state_(std::make_shared<internal::SinkState>()),
      returns_(std::move(returns)),
      channels_(std::clamp<std::uint16_t>(channels, 1, kMaxChannels)),
      sample_rate_(sample_rate) {
  // The node gets its own hold on the state, which therefore outlives the handle until the node is
  // freed.
  sinks->push(new internal::SinkNode(state_, channels_));
}

Sink::Sink(Sink&& other) noexcept
    : state_(std::move(other.state_)),
      returns_(std::move(other.returns_)),
      channels_(other.channels_),
      sample_rate_(other.sample_rate_) {}

Sink& Sink::operator=(Sink&& other) noexcept {
  if (this != &other) {
    // Without this the old queue would play on with no handle; the self-check above keeps a sink
    // from stopping itself.
    release();
    state_ = std::move(other.state_);
    returns_ = std::move(other.returns_);
    channels_ = other.channels_;
    sample_rate_ = other.sample_rate_;
  }
  return *this;
}

Sink::~Sink() { release(); }

void Sink::release() {
  if (!state_) return;
  state_->released.store(true, std::memory_order_release);
  state_.reset();
  // This frees what has already ended. The node itself comes back only after a later render has
  // seen the released flag.
  if (returns_) returns_->free_all();
}

void Sink::append_erased(std::unique_ptr<DynSource> source) {
  if (!state_ || !source) return;
  if (returns_) returns_->free_all();
  // Sequence and count are set before the push, because afterwards the audio thread may play, end
  // and hand back the source.
  source->sequence = state_->appended++;
  state_->queued.fetch_add(1, std::memory_order_relaxed);
  state_->pending.push(source.release());
}

void Sink::set_volume(float volume) {
  if (state_)
    state_->volume_bits.store(std::bit_cast<std::uint32_t>(volume), std::memory_order_relaxed);
}

float Sink::volume() const {
  if (!state_) return 0.0f;
  return std::bit_cast<float>(state_->volume_bits.load(std::memory_order_relaxed));
}

void Sink::set_speed(float speed) {
  if (state_)
    state_->speed_bits.store(std::bit_cast<std::uint32_t>(speed), std::memory_order_relaxed);
}

float Sink::speed() const {
  if (!state_) return 0.0f;
  return std::bit_cast<float>(state_->speed_bits.load(std::memory_order_relaxed));
}

void Sink::pause() {
  if (state_) state_->paused.store(true, std::memory_order_relaxed);
}

void Sink::play() {
  if (state_) state_->paused.store(false, std::memory_order_relaxed);
}

bool Sink::is_paused() const { return state_ && state_->paused.load(std::memory_order_relaxed); }

void Sink::stop() {
  // With three sources appended, numbered 0 to 2, this stores 3: all three end, and the next one
  // gets number 3 and plays. The mark stays, so a stopped source delivered late is still ended.
  if (state_) state_->stop_before.store(state_->appended, std::memory_order_relaxed);
}

void Sink::seek(std::chrono::nanoseconds position) {
  if (!state_) return;
  state_->seek_target_ns.store(std::max<std::int64_t>(position.count(), 0),
                               std::memory_order_relaxed);
  // The audio thread compares the count, not the target, so seeking twice to the same position
  // works, and several seeks between two renders become one move to the latest target.
  state_->seek_requests.fetch_add(1, std::memory_order_release);
}

std::size_t Sink::len() const {
  if (!state_) return 0;
  // The count falls when the audio thread drops a source, so after stop it stays up until the next
  // render.
  return static_cast<std::size_t>(
      std::max<std::int64_t>(state_->queued.load(std::memory_order_relaxed), 0));
}

void Sink::detach() {
  if (!state_) return;
  state_->detached.store(true, std::memory_order_release);
  // With the state gone, the destructor's release returns early and never sets the released flag.
  state_.reset();
}

// [SECTION] The queue on the audio thread

namespace internal {

SinkNode::SinkNode(std::shared_ptr<SinkState> shared, std::uint16_t channels)
    : state(std::move(shared)), channels_(channels) {}

SinkNode::~SinkNode() {
  while (head_ != nullptr) {
    DynSource* next = head_->next_active;
    delete head_;
    head_ = next;
  }
}

void SinkNode::receive() {
  while (auto* source = static_cast<DynSource*>(state->pending.pop())) {
    source->next_active = nullptr;
    if (tail_ == nullptr) {
      head_ = tail_ = source;
    } else {
      tail_->next_active = source;
      tail_ = source;
    }
  }
}

void SinkNode::drop_head(Queue& returns) {
  DynSource* ended = head_;
  head_ = ended->next_active;
  // Otherwise receive would link the next source to a node already handed back.
  if (head_ == nullptr) tail_ = nullptr;
  state->queued.fetch_sub(1, std::memory_order_relaxed);
  returns.push(ended);
}

// The next frame of the queue, crossing into the next source when one ends;
// false when the queue has run dry. A frame cut short is completed with 0.
bool SinkNode::read_frame(Frame& frame, Queue& returns) {
  while (head_ != nullptr) {
    const std::optional<float> first = head_->next();
    if (!first) {
      // Looping on joins sources without a gap and skips empty ones.
      drop_head(returns);
      continue;
    }
    frame[0] = audible(*first);
    for (std::uint16_t c = 1; c < channels_; ++c) {
      const std::optional<float> sample = head_->next();
      frame[c] = sample ? audible(*sample) : 0.0f;
    }
    return true;
  }
  return false;
}

// Input: the mixer's buffer. State: the queue's sources and the controls.
// Output: the queue's frames added in, at its volume and speed.
bool SinkNode::render(float* out, std::size_t frames, Queue& returns) {
  if (state->released.load(std::memory_order_acquire)) return false;
  receive();

  // Stop: every source appended before the stop ends now.
  const std::uint64_t stop_before = state->stop_before.load(std::memory_order_relaxed);
  bool restarted = false;
  while (head_ != nullptr && head_->sequence < stop_before) drop_head(returns), restarted = true;
  // Frames a and b may come from a stopped source, so they must not be heard.
  if (restarted) restart();

  // Seek: the latest request moves the playing source.
  const std::uint64_t seeks = state->seek_requests.load(std::memory_order_acquire);
  if (seeks != seen_seeks_) {
    // Marked as seen even when nothing is playing, so a seek on an empty queue does not move a
    // source appended later.
    seen_seeks_ = seeks;
    if (head_ != nullptr) {
      const std::chrono::nanoseconds target(state->seek_target_ns.load(std::memory_order_relaxed));
      if (head_->try_seek(target)) restart();
    }
  }

  // Frame a may still be due after the last source is gone. Tested before pause, so a paused queue
  // that is empty and detached can still end.
  if (head_ == nullptr && !have_a_ && state->detached.load(std::memory_order_acquire)) return false;
  if (state->paused.load(std::memory_order_relaxed)) return true;
  float speed = std::bit_cast<float>(state->speed_bits.load(std::memory_order_relaxed));
  if (!(speed > 0.0f)) return true;  // NaN, zero or negative: hold
  // Infinity is capped here too. As the fraction is below 1, an output frame moves on by at most 8
  // input frames.
  speed = std::min(speed, kMaxSpeed);
  float volume = std::bit_cast<float>(state->volume_bits.load(std::memory_order_relaxed));
  // Unlike a hold, zero volume still advances through the sources.
  if (!std::isfinite(volume)) volume = 0.0f;

  // Linear interpolation between frames a and b at `fraction_`; at speed 1
  // the fraction stays 0 and frames pass unchanged.
  for (std::size_t f = 0; f < frames; ++f) {
    if (!have_a_) {
      have_a_ = read_frame(a_, returns);
      if (!have_a_) break;  // dry until something is appended
    }
    float* frame_out = out + f * channels_;
    if (fraction_ == 0.0) {
      for (std::uint16_t c = 0; c < channels_; ++c) frame_out[c] += a_[c] * volume;
    } else {
      if (!have_b_) have_b_ = read_frame(b_, returns);
      // Past the last frame there is nothing to blend towards, so a is held.
      const Frame& b = have_b_ ? b_ : a_;
      const auto t = static_cast<float>(fraction_);
      for (std::uint16_t c = 0; c < channels_; ++c)
        frame_out[c] += (a_[c] + (b[c] - a_[c]) * t) * volume;
    }
    // At speed 1.5 the first frame plays input 0 and leaves the fraction at 0.5 with a on input 1.
    // The second plays halfway between 1 and 2, then steps twice to input 3 at fraction 0.
    fraction_ += speed;
    while (fraction_ >= 1.0) {
      fraction_ -= 1.0;
      if (!have_b_) have_b_ = read_frame(b_, returns);
      if (!have_b_) {
        // Frame a was the last one; clearing it and the fraction lets a source appended later
        // start on its first frame.
        restart();
        break;
      }
      a_ = b_;
      have_b_ = false;
    }
  }
  // A dry queue stays with the mixer so that more can be appended; a detached one ends on a
  // following render.
  return true;
}

}  // namespace internal

}  // namespace sonorel::system
