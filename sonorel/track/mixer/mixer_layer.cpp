/*
 * Turns stored stereo samples into one output frame per call, for layers and for stingers, and
 * prepares loop buffers for that playback. take_frame sums two sources, the main cursor and a
 * separate ring cursor; the hand-over methods make no sound themselves but set the state it reads
 * on its next call. fold_loop_tail yields a shortened buffer and its matching tail, which a
 * looping layer takes together because its first pass subtracts one from the other.
 */
#include "sonorel/track/mixer/mixer_layer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace sonorel::track::mixer::mixer_layer {

namespace {
// 2 x frame, saturating.
std::uint64_t sample_of(std::uint64_t frame) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Doubling a larger frame would overflow to a small index; the saturated value still counts as
  // past the end.
  return frame > kMax / 2 ? kMax : frame * 2;
}
}  // namespace

MixerLayer::MixerLayer(std::vector<float> buffer, std::optional<std::uint64_t> loop_start_frame,
                       std::uint64_t start_frame, std::vector<float> tail)
    : buffer_(std::move(buffer)), tail_(std::move(tail)) {
  const std::uint64_t length = buffer_.size();
  // Set before the seek, which reads it to wrap the cursor. A start capped at the length leaves no
  // loop region, so the layer plays once.
  if (loop_start_frame) loop_start_ = std::min(length, sample_of(*loop_start_frame));
  seek_to_frame(start_frame);
}

std::uint64_t MixerLayer::wrap(std::uint64_t sample) const {
  const std::uint64_t length = buffer_.size();
  // The region must not be empty, or the modulo would divide by 0. With length 200 and loop start
  // 80, sample 260 becomes 80 + 60 % 120 = 140.
  if (loop_start_ && *loop_start_ < length && sample >= length) {
    sample = *loop_start_ + (sample - length) % (length - *loop_start_);
  }
  return std::min(length, sample);
}

// Requires a whole frame at the loop start, so take_frame can jump there and read two samples
// without checking again.
bool MixerLayer::looping() const { return loop_start_ && *loop_start_ + 1 < buffer_.size(); }

// Call only when looping() holds, as the loop start is dereferenced.
std::uint64_t MixerLayer::looping_cursor() const {
  return cursor_ + 1 >= buffer_.size() ? *loop_start_ : cursor_;
}

std::optional<std::pair<float, float>> MixerLayer::take_frame() {
  const std::uint64_t length = buffer_.size();
  const bool loops = looping();
  // A looping layer that rings out plays on only to its seam or through its fade.
  bool main = !(ring_out_ && loops) || fade_ > 0 || to_seam_;
  // The wrap is made here, on the call after the last frame, so between calls the cursor may rest
  // at the end of the buffer.
  if (main && cursor_ + 1 >= length) {
    if (loops && to_seam_) {
      to_seam_ = false;
      main = false;
      if (!tail_.empty()) {
        // add_ring below plays the tail's first frame in this same call, so no gap falls between
        // the pass and its tail.
        ring_ = Ring::Tail;
        ring_cursor_ = 0;
      }
    } else if (loops) {
      cursor_ = *loop_start_;
      fresh_ = false;
    } else {
      main = false;
    }
  }
  float left = 0.0f;
  float right = 0.0f;
  if (main) {
    left = buffer_[cursor_];
    right = buffer_[cursor_ + 1];
    // The fold added tail[k] at loop start + k, so the same offset is subtracted here. Frames
    // before the loop start had nothing added.
    if (fresh_ && loops && cursor_ >= *loop_start_) {
      // Nothing rang before the first pass: its folded-in tail is taken out.
      const std::uint64_t k = cursor_ - *loop_start_;
      if (k + 1 < tail_.size()) {
        left -= tail_[k];
        right -= tail_[k + 1];
      }
    }
    // The gain runs from 220/220 down to 1/220. Once fade_ reaches 0, the next call finds the main
    // pass over.
    if (fade_ > 0) {
      const float gain = static_cast<float>(fade_) / static_cast<float>(kFadeFrames);
      left *= gain;
      right *= gain;
      --fade_;
    }
    cursor_ += 2;
  }
  const bool rang = add_ring(left, right);
  if (!main && !rang) return std::nullopt;
  return std::pair{left, right};
}

bool MixerLayer::add_ring(float& left, float& right) {
  if (ring_ == Ring::None) return false;
  const std::vector<float>& from = ring_ == Ring::Tail ? tail_ : buffer_;
  if (ring_cursor_ + 1 >= from.size()) {
    ring_ = Ring::None;
    return false;
  }
  left += from[ring_cursor_];
  right += from[ring_cursor_ + 1];
  ring_cursor_ += 2;
  return true;
}

void MixerLayer::seek_to_frame(std::uint64_t frame) {
  const std::uint64_t sample = sample_of(frame);
  // Tested on the unwrapped sample: a target at or past the end means a pass has already gone by,
  // so the tail stays in.
  if (looping() && sample >= buffer_.size()) fresh_ = false;
  cursor_ = wrap(sample);
}

void MixerLayer::loop_back(std::uint64_t frame) {
  // A plain seek to a frame inside the buffer would leave fresh_ set and wrongly take the tail out
  // of the next pass.
  if (looping() && cursor_ + 1 >= buffer_.size()) {
    cursor_ = *loop_start_;
    fresh_ = false;
    return;
  }
  seek_to_frame(frame);
}

void MixerLayer::repeat_from(std::uint64_t frame) {
  if (looping()) return;
  if (cursor_ + 1 < buffer_.size()) {
    // The old position is saved before the seek moves the cursor. There is one ring, so this
    // replaces any still sounding.
    ring_ = Ring::Buffer;
    ring_cursor_ = cursor_;
  }
  seek_to_frame(frame);
}

bool MixerLayer::take_over(const MixerLayer& outgoing) {
  // Equal sizes and loop starts let both offsets below be measured from this layer's loop start;
  // the samples are not compared.
  if (!looping() || !outgoing.looping() || buffer_.size() != outgoing.buffer_.size() ||
      loop_start_ != outgoing.loop_start_ || tail_.size() != outgoing.tail_.size()) {
    return false;
  }
  // The distance between the two cursors around the loop.
  const std::uint64_t region = buffer_.size() - *loop_start_;
  const std::uint64_t mine = looping_cursor() - *loop_start_;
  const std::uint64_t theirs = outgoing.looping_cursor() - *loop_start_;
  const std::uint64_t apart = mine > theirs ? mine - theirs : theirs - mine;
  // Measured the shorter way round: in a region of 2,000 samples, offsets 1,996 and 4 are 8 apart,
  // not 1,992. The limit is 882 samples.
  if (std::min(apart, region - apart) > sample_of(kAlignFrames)) return false;
  cursor_ = outgoing.looping_cursor();
  fresh_ = false;
  return true;
}

void MixerLayer::begin_ring_out(bool continued) {
  ring_out_ = true;
  if (!looping()) return;  // the rest of its buffer is what rings
  // With neither fade_ nor to_seam_ set, take_frame drops the main pass from its next call.
  if (continued) return;
  const std::uint64_t length = buffer_.size();
  const std::uint64_t cursor = looping_cursor();
  const std::uint64_t align = sample_of(kAlignFrames);
  // The end is tested first, so a loop short enough to match both branches finishes its pass.
  if (length - cursor <= align) {
    to_seam_ = true;  // the pass ends, then its tail
  } else if (cursor - *loop_start_ <= align) {
    // Just past the seam: the tail from where the pass has got to.
    if (cursor - *loop_start_ + 1 < tail_.size()) {
      ring_ = Ring::Tail;
      ring_cursor_ = cursor - *loop_start_;
    }
  } else {
    fade_ = kFadeFrames;  // cut mid-loop: no tail of its own to play
  }
}

bool MixerLayer::ringing() const {
  if (ring_ != Ring::None) return true;
  // A looping cursor never runs out, so only a pending fade or seam keeps the main pass going.
  if (ring_out_ && looping()) return fade_ > 0 || to_seam_;
  return cursor_ + 1 < buffer_.size();
}

bool MixerLayer::alive() const {
  const std::uint64_t length = buffer_.size();
  // A looping layer stays alive even after its ring-out has ended; ringing() tells when that
  // happens.
  return looping() || cursor_ + 1 < length || ring_ != Ring::None;
}

void fade_out_end(std::vector<float>& samples, std::uint64_t from_sample) {
  from_sample = std::min<std::uint64_t>(from_sample, samples.size());
  // Clearing the lowest bit leaves whole frames. Length counts samples, so a quarter of it is half
  // the frames: of 8 samples, or 4 frames, 2 fade.
  const std::uint64_t length = (samples.size() - from_sample) & ~std::uint64_t{1};
  // Its last frames (up to half of it) faded.
  const std::uint64_t fade = std::min<std::uint64_t>(length / 4, MixerLayer::kFadeFrames);
  const std::uint64_t from = from_sample + length - 2 * fade;
  for (std::uint64_t j = 0; j < fade; ++j) {
    // Dividing by fade + 1 keeps the gain strictly between 0 and 1: two frames get 2/3 and 1/3.
    const float gain = static_cast<float>(fade - j) / static_cast<float>(fade + 1);
    samples[from + 2 * j] *= gain;
    samples[from + 2 * j + 1] *= gain;
  }
}

void end_ring(std::vector<float>& samples, std::uint64_t from_sample) {
  fade_out_end(samples, from_sample);
  constexpr float kSilent = 1e-6f;
  from_sample = std::min<std::uint64_t>(from_sample, samples.size());
  std::uint64_t kept = samples.size();
  // Both channels must be silent for a frame to go. The bound keeps the indices from underflowing
  // and the trim from passing from_sample.
  while (kept >= from_sample + 2 && std::fabs(samples[kept - 1]) < kSilent &&
         std::fabs(samples[kept - 2]) < kSilent) {
    kept -= 2;
  }
  samples.resize(kept);
}

std::vector<float> fold_loop_tail(std::vector<float>& buffer, std::uint64_t loop_start_frame,
                                  std::uint64_t loop_end_frame) {
  // This stop callback never returns true, so the optional holds a value.
  return *fold_loop_tail(buffer, loop_start_frame, loop_end_frame, [] { return false; });
}

std::optional<std::vector<float>> fold_loop_tail(std::vector<float>& buffer,
                                                 std::uint64_t loop_start_frame,
                                                 std::uint64_t loop_end_frame,
                                                 const std::function<bool()>& stopped) {
  // Samples copied or added between two looks at the stop (64 KB: the
  // first touch of a fresh tail's pages is the dearest part).
  constexpr std::uint64_t kBlock = 16'384;
  // Capping the start at the loop end keeps the subtraction below from underflowing.
  const std::uint64_t start = sample_of(std::min(loop_start_frame, loop_end_frame));
  const std::uint64_t end = sample_of(loop_end_frame);
  const std::uint64_t region = end - start;
  std::vector<float> tail;
  if (buffer.size() > end && region > 0) {
    const std::uint64_t available = (buffer.size() - end) & ~std::uint64_t{1};
    // One region at most, so every start + k below stays inside the loop.
    const std::uint64_t length = std::min(available, region);
    tail.reserve(length);
    for (std::uint64_t k = 0; k < length; k += kBlock) {
      if (stopped()) return std::nullopt;
      const auto from = buffer.begin() + static_cast<std::ptrdiff_t>(end + k);
      tail.insert(tail.end(), from, from + static_cast<std::ptrdiff_t>(std::min(kBlock, length - k)));
    }
    // Faded and trimmed before it is added, so the returned tail is exactly what went into the
    // buffer.
    end_ring(tail, 0);
    for (std::uint64_t block = 0; block < tail.size(); block += kBlock) {
      if (stopped()) return std::nullopt;
      const std::uint64_t stop = std::min<std::uint64_t>(tail.size(), block + kBlock);
      for (std::uint64_t k = block; k < stop; ++k) buffer[start + k] += tail[k];
    }
  }
  // Cuts off what was folded, or pads a short buffer with silence up to the loop end.
  buffer.resize(end, 0.0f);
  return tail;
}

ActiveStinger activate(PendingStinger pending, std::uint64_t position) {
  const std::uint64_t wait = pending.start_frame > position ? pending.start_frame - position : 0;
  return ActiveStinger{std::move(pending.buffer), wait, 0};
}

bool step_stinger(ActiveStinger& stinger, float& left, float& right) {
  // A waiting call uses up one output frame: with wait 60, the 61st call is the first to sound.
  if (stinger.wait > 0) {
    --stinger.wait;
  } else if (stinger.cursor + 1 < stinger.buffer.size()) {
    left += stinger.buffer[stinger.cursor];
    right += stinger.buffer[stinger.cursor + 1];
    stinger.cursor += 2;
  } else {
    return false;
  }
  return true;
}

void step_stingers(std::vector<ActiveStinger>& stingers, float& left, float& right) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < stingers.size(); ++i) {
    ActiveStinger& stinger = stingers[i];
    if (!step_stinger(stinger, left, right)) continue;  // dropped with its buffer
    // Survivors move down in place; the check avoids moving a stinger onto itself, which could
    // lose its buffer.
    if (kept != i) stingers[kept] = std::move(stinger);
    ++kept;
  }
  stingers.resize(kept);
}

}  // namespace sonorel::track::mixer::mixer_layer
