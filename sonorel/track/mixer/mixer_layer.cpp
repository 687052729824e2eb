#include "sonorel/track/mixer/mixer_layer.hpp"

#include <algorithm>
#include <limits>

namespace sonorel::track::mixer::mixer_layer {

namespace {
// 2 x frame, saturating.
std::uint64_t sample_of(std::uint64_t frame) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return frame > kMax / 2 ? kMax : frame * 2;
}
}  // namespace

MixerLayer::MixerLayer(std::vector<float> buffer, std::optional<std::uint64_t> loop_start_frame,
                       std::uint64_t start_frame)
    : buffer_(std::move(buffer)) {
  const std::uint64_t length = buffer_.size();
  if (loop_start_frame) loop_start_ = std::min(length, sample_of(*loop_start_frame));
  cursor_ = wrap(sample_of(start_frame));
}

std::uint64_t MixerLayer::wrap(std::uint64_t sample) const {
  const std::uint64_t length = buffer_.size();
  if (loop_start_ && *loop_start_ < length && sample >= length) {
    sample = *loop_start_ + (sample - length) % (length - *loop_start_);
  }
  return std::min(length, sample);
}

std::optional<std::pair<float, float>> MixerLayer::take_frame() {
  const std::uint64_t length = buffer_.size();
  if (cursor_ + 1 >= length) {
    if (!loop_start_ || *loop_start_ + 1 >= length) return std::nullopt;
    cursor_ = *loop_start_;
  }
  const std::pair<float, float> frame{buffer_[cursor_], buffer_[cursor_ + 1]};
  cursor_ += 2;
  return frame;
}

void MixerLayer::seek_to_frame(std::uint64_t frame) { cursor_ = wrap(sample_of(frame)); }

bool MixerLayer::alive() const {
  const std::uint64_t length = buffer_.size();
  return (loop_start_ && *loop_start_ + 1 < length) || cursor_ + 1 < length;
}

ActiveStinger activate(PendingStinger pending, std::uint64_t position) {
  const std::uint64_t wait = pending.start_frame > position ? pending.start_frame - position : 0;
  return ActiveStinger{std::move(pending.buffer), wait, 0};
}

bool step_stinger(ActiveStinger& stinger, float& left, float& right) {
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
    if (kept != i) stingers[kept] = std::move(stinger);
    ++kept;
  }
  stingers.resize(kept);
}

}  // namespace sonorel::track::mixer::mixer_layer
