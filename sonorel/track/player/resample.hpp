// Sample playback: zone choice, clip arithmetic and the two mono sources that
// play a region of recorded audio (mono f32 at 44,100 Hz) faster or slower
// under a gain trajectory: `Resample` once through, `LoopedResample` holding
// a loop with a crossfade until the release and then playing the tail.
//
//   const auto region = clipped(*data, note.clip);
//   auto source = resample_looped_with_volume(gain_points, data, offset, region.size(),
//                                             rate, 1.0f, {1000, 3000}, hold);
//   while (auto s = source.next()) ...
//
// Threading: a source is driven by one thread; its data is shared read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "sonorel/song/curve.hpp"
#include "sonorel/song/note.hpp"
#include "sonorel/song/sample.hpp"
#include "sonorel/synth/trajectory.hpp"

namespace sonorel::track::player {

using SampleData = std::shared_ptr<const std::vector<float>>;

// The first zone containing the pitch, else the one whose nearer edge is
// closest (the earlier on a tie); null without zones.
[[nodiscard]] const song::sample::SampleZone* select_zone(
    std::span<const song::sample::SampleZone> zones, float pitch);
// Where a clip starts, in samples, at most the length; 0 without a clip.
[[nodiscard]] std::uint64_t clip_offset(std::uint64_t length,
                                        const std::optional<song::note::ClipRange>& clip);
// The clip's samples: [start, end) capped at the data; an end before the
// start gives an empty range at the start.
[[nodiscard]] std::span<const float> clipped(std::span<const float> samples,
                                             const std::optional<song::note::ClipRange>& clip);

// Plays a region once at `rate` source samples per output sample.
class Resample {
 public:
  // Requires offset + length <= the data's size.
  Resample(std::vector<song::WavePoint> volume, SampleData data, std::uint64_t offset,
           std::uint64_t length, float rate, float gain);

  // The next sample, or nothing after `total`.
  [[nodiscard]] std::optional<float> next();
  [[nodiscard]] std::uint16_t channels() const { return 1; }
  [[nodiscard]] std::uint32_t sample_rate() const { return 44'100; }
  [[nodiscard]] std::optional<double> total_duration() const {
    return static_cast<double>(total_) / 44'100.0;
  }
  // Output samples in all: max(1, length / rate) for a playable region, else 0.
  [[nodiscard]] std::uint64_t total() const { return total_; }

 private:
  std::vector<song::WavePoint> volume_;
  SampleData data_;
  std::uint64_t offset_;
  std::uint64_t length_;
  std::uint64_t total_ = 0;
  std::uint64_t index_ = 0;
  synth::TrajectoryCursor gain_cursor_;
  float rate_;
  float gain_;
};

// Holds a loop [start, end) of the region for `hold` output samples, fading
// the last stretch before the loop end into the material before the loop
// start so that the jump back is seamless; then plays on to the region's end.
class LoopedResample {
 public:
  // Requires end <= length, length > 0, rate > 0 and start < end.
  LoopedResample(std::vector<song::WavePoint> volume, SampleData data, std::uint64_t offset,
                 std::uint64_t length, float rate, float gain,
                 std::pair<std::uint64_t, std::uint64_t> loop, std::uint64_t hold);

  [[nodiscard]] std::optional<float> next();
  [[nodiscard]] std::uint16_t channels() const { return 1; }
  [[nodiscard]] std::uint32_t sample_rate() const { return 44'100; }
  [[nodiscard]] std::optional<double> total_duration() const {
    return static_cast<double>(total_) / 44'100.0;
  }
  [[nodiscard]] std::uint64_t total() const { return total_; }
  // The crossfade in source samples: min(half the loop, 220, loop start).
  [[nodiscard]] double crossfade() const { return crossfade_; }

 private:
  std::vector<song::WavePoint> volume_;
  SampleData data_;
  std::uint64_t offset_;
  std::uint64_t length_;
  double rate_;
  std::uint64_t loop_start_;
  double loop_length_;
  double loop_end_;
  double crossfade_;
  double tail_crossfade_;    // output samples
  double tail_start_;        // source position at the release
  double tail_start_weight_;
  std::uint64_t hold_;
  std::uint64_t total_ = 0;
  std::uint64_t index_ = 0;
  synth::TrajectoryCursor gain_cursor_;
  float gain_;
};

// Either source; `next` forwards.
class Resampled {
 public:
  explicit Resampled(Resample plain) : source_(std::move(plain)) {}
  explicit Resampled(LoopedResample looped) : source_(std::move(looped)) {}

  [[nodiscard]] std::optional<float> next() {
    return std::visit([](auto& source) { return source.next(); }, source_);
  }
  [[nodiscard]] std::uint16_t channels() const { return 1; }
  [[nodiscard]] std::uint32_t sample_rate() const { return 44'100; }
  [[nodiscard]] std::optional<double> total_duration() const {
    return std::visit([](const auto& source) { return source.total_duration(); }, source_);
  }
  // Output samples in all.
  [[nodiscard]] std::uint64_t total() const {
    return std::visit([](const auto& source) { return source.total(); }, source_);
  }
  [[nodiscard]] bool looped() const { return std::holds_alternative<LoopedResample>(source_); }

 private:
  std::variant<Resample, LoopedResample> source_;
};

[[nodiscard]] Resample resample_with_volume(std::vector<song::WavePoint> volume, SampleData data,
                                            std::uint64_t offset, std::uint64_t length, float rate,
                                            float gain);
// A looped source, or the plain one unless end <= length, length > 0,
// rate > 0 and start < end. The loop is (start, end) in region indices;
// hold counts output samples before the release.
[[nodiscard]] Resampled resample_looped_with_volume(std::vector<song::WavePoint> volume,
                                                    SampleData data, std::uint64_t offset,
                                                    std::uint64_t length, float rate, float gain,
                                                    std::pair<std::uint64_t, std::uint64_t> loop,
                                                    std::uint64_t hold);

}  // namespace sonorel::track::player
