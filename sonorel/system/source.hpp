// The contract of a sample source: anything that yields f32 samples one at a
// time, interleaved by channel, and tells its channel count, sample rate and,
// when known, its total duration. Voices, presets and textures implement it;
// the sound system plays any of them.
//
//   static_assert(sonorel::system::Source<sonorel::synth::Voice>);
//   while (auto s = voice.next()) out.push_back(*s);
//
// Threading: a source is driven by one thread at a time.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace sonorel::system {

// The one sample rate of the sound engine, in samples (frames) per second.
inline constexpr std::uint32_t kSampleRate = 44'100;

// `next` gives the next sample, or nothing once the source has ended (an
// endless source may give a bare float); `channels` and `sample_rate` never
// change; `total_duration` is the whole length in seconds, or nothing when
// it is not known in advance.
template <class S>
concept Source = requires(S source, const S& view) {
  { source.next() } -> std::convertible_to<std::optional<float>>;
  { view.channels() } -> std::convertible_to<std::uint16_t>;
  { view.sample_rate() } -> std::convertible_to<std::uint32_t>;
  { view.total_duration() } -> std::convertible_to<std::optional<double>>;
};

// A source over samples held in memory, played once from the start.
class BufferSource {
 public:
  BufferSource() = default;
  // `samples` are interleaved by channel; channels is at least 1.
  BufferSource(std::vector<float> samples, std::uint16_t channels, std::uint32_t sample_rate)
      : samples_(std::move(samples)), channels_(channels), sample_rate_(sample_rate) {}

  // The next sample; nothing after the last one. Never allocates.
  [[nodiscard]] std::optional<float> next() {
    if (index_ >= samples_.size()) return std::nullopt;
    return samples_[index_++];
  }
  [[nodiscard]] std::uint16_t channels() const { return channels_; }
  [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }
  // frames / sample rate, in seconds.
  [[nodiscard]] std::optional<double> total_duration() const {
    return static_cast<double>(samples_.size() / channels_) / static_cast<double>(sample_rate_);
  }
  // Every sample, played or not.
  [[nodiscard]] const std::vector<float>& samples() const { return samples_; }

 private:
  std::vector<float> samples_;
  std::size_t index_ = 0;
  std::uint16_t channels_ = 1;
  std::uint32_t sample_rate_ = kSampleRate;
};

static_assert(Source<BufferSource>);

}  // namespace sonorel::system
