/*
 * Picks the recorded zone for a pitch, cuts a clip out of its samples and reads that region back
 * at a chosen speed as a stream of mono samples. Both sources work alike: the constructor fixes
 * the total number of output samples, then each call to next turns a running index into a source
 * position, interpolates there and scales by the volume curve and a constant gain. The looped
 * source also wraps its position while held, and at the release carries on from wherever the loop
 * had got to.
 */
#include "sonorel/track/player/resample.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number.hpp"
#include "sonorel/synth/trajectory.hpp"
#include "sonorel/system/source.hpp"

namespace sonorel::track::player {

namespace {

constexpr float kRate = 44'100.0f;
constexpr double kMaximumCrossfade = 220.0;  // 5 ms of source samples

// The region read at source position p: linear between neighbours, the last
// sample held past the end; a negative position reads index 0.
float read(const std::vector<float>& data, std::uint64_t offset, std::uint64_t length, double p) {
  // An empty region must not compute 0 - 1, which would wrap to a huge index.
  const std::uint64_t last = length == 0 ? 0 : length - 1;
  const std::uint64_t i = std::min(base::saturating_cast<std::uint64_t>(p), last);
  const float s0 = data[offset + i];
  const float s1 = i + 1 < length && offset + i + 1 < data.size() ? data[offset + i + 1] : s0;
  // Past the end this grows beyond 1, but s1 equals s0 there, so the last sample is held.
  const float fraction = static_cast<float>(p - static_cast<double>(i));
  return std::fma(s1 - s0, fraction, s0);
}

float gain_at(synth::TrajectoryCursor& cursor, const std::vector<song::WavePoint>& volume,
              std::uint64_t k, std::uint64_t total) {
  // The curve spans the whole sound, hold and tail included, so the same points stretch with its
  // length. Callers return before this when total is 0, and pass a rising k with their own cursor.
  return cursor.at(volume, static_cast<float>(k) / static_cast<float>(total));
}

std::uint64_t samples_of(float seconds) {
  return base::saturating_cast<std::uint64_t>(seconds * kRate);
}

}  // namespace

const song::sample::SampleZone* select_zone(std::span<const song::sample::SampleZone> zones,
                                            float pitch) {
  for (const song::sample::SampleZone& zone : zones) {
    if (zone.low <= pitch && pitch <= zone.high) return &zone;
  }
  const song::sample::SampleZone* best = nullptr;
  float best_distance = 0.0f;
  for (const song::sample::SampleZone& zone : zones) {
    // For zones 40 to 50 and 60 to 70, pitch 56 is 6 from the first and 4 from the second, so the
    // second wins.
    const float d = std::fmin(std::fabs(zone.low - pitch), std::fabs(zone.high - pitch));
    if (best == nullptr || d < best_distance) {
      best = &zone;
      best_distance = d;
    }
  }
  return best;
}

std::uint64_t clip_offset(std::uint64_t length, const std::optional<song::note::ClipRange>& clip) {
  if (!clip) return 0;
  // Clamped just as the start in clipped is, so this offset plus the clipped size stays within the
  // data.
  return std::min(length, samples_of(clip->start));
}

std::span<const float> clipped(std::span<const float> samples,
                               const std::optional<song::note::ClipRange>& clip) {
  if (!clip) return samples;
  const std::uint64_t n = samples.size();
  const std::uint64_t start = std::min(n, samples_of(clip->start));
  std::uint64_t end = n;
  // With a clip from 0.5 s to 0.25 s, the end is raised from 11,025 to the start, 22,050. Without
  // that the unsigned subtraction below would wrap.
  if (clip->end) end = std::max(start, std::min(n, samples_of(*clip->end)));
  return samples.subspan(start, end - start);
}

Resample::Resample(std::vector<song::WavePoint> volume, SampleData data, std::uint64_t offset,
                   std::uint64_t length, float rate, float gain)
    : volume_(std::move(volume)),
      data_(std::move(data)),
      offset_(offset),
      length_(length),
      rate_(rate),
      gain_(gain) {
  // Otherwise the total stays 0 and next ends at once, without touching the data.
  if (length > 0 && rate > 0.0f) {
    total_ = std::max<std::uint64_t>(
        1, base::saturating_cast<std::uint64_t>(static_cast<float>(length) / rate));
  }
}

std::optional<float> Resample::next() {
  if (index_ >= total_) return std::nullopt;
  const std::uint64_t k = index_++;
  // In f64: an f32 position would round to coarser steps the further the note goes.
  const double p = static_cast<double>(rate_) * static_cast<double>(k);
  return read(*data_, offset_, length_, p) * gain_at(gain_cursor_, volume_, k, total_) * gain_;
}

LoopedResample::LoopedResample(std::vector<song::WavePoint> volume, SampleData data,
                               std::uint64_t offset, std::uint64_t length, float rate, float gain,
                               std::pair<std::uint64_t, std::uint64_t> loop, std::uint64_t hold)
    : volume_(std::move(volume)),
      data_(std::move(data)),
      offset_(offset),
      length_(length),
      rate_(rate),
      loop_start_(loop.first),
      hold_(hold),
      gain_(gain) {
  const double start = static_cast<double>(loop.first);
  loop_end_ = static_cast<double>(loop.second);
  loop_length_ = loop_end_ - start;
  // Capping at the loop start keeps the faded-in read, one loop length back, from going below
  // index 0.
  crossfade_ = std::fmin(std::fmin(0.5 * loop_length_, kMaximumCrossfade), start);
  // The same stretch in output samples: 220 at rate 2 lasts 110. The floor of 1 keeps the division
  // in next off zero.
  tail_crossfade_ = std::fmax(crossfade_ / rate_, 1.0);
  double release = static_cast<double>(hold) * rate_;
  // Wraps as next does, so the tail starts where the next held sample would have been read. Loop
  // 1000 to 3000 at rate 1 with a hold of 4,900 gives 1900 + 1000 = 2900.
  if (release >= loop_end_) release = std::fmod(release - loop_end_, loop_length_) + start;
  tail_start_ = release;
  // A release inside the crossfade starts the tail with that mix: at 2900 with a fade of 220,
  // (2900 - 2780) / 220 is about 0.55.
  tail_start_weight_ =
      crossfade_ < 1.0
          ? 0.0
          : base::clamp((release - (loop_end_ - crossfade_)) / crossfade_, 0.0, 1.0);
  const auto tail = base::saturating_cast<std::uint64_t>(
      std::fmax(0.0, (static_cast<double>(length) - release) / rate_));
  // Saturates, since a wrapped sum would end a very long hold early.
  total_ = hold > std::numeric_limits<std::uint64_t>::max() - tail
               ? std::numeric_limits<std::uint64_t>::max()
               : hold + tail;
  if (total_ == 0) total_ = 1;
}

std::optional<float> LoopedResample::next() {
  if (index_ >= total_) return std::nullopt;
  const std::uint64_t k = index_++;
  double p = 0.0;
  double w = 0.0;
  if (k < hold_) {
    p = static_cast<double>(k) * rate_;
    // Computed afresh from k, so rounding does not build up and the fraction survives the jump:
    // 3001.5 becomes 1001.5.
    if (p >= loop_end_) p = std::fmod(p - loop_end_, loop_length_) + static_cast<double>(loop_start_);
    if (crossfade_ >= 1.0) w = base::clamp((p - (loop_end_ - crossfade_)) / crossfade_, 0.0, 1.0);
  } else {
    const double j = static_cast<double>(k - hold_);
    // Fades the leftover mix to 0 instead of dropping it at the release, which would click.
    w = std::fmax(0.0, 1.0 - j / tail_crossfade_) * tail_start_weight_;
    p = j * rate_ + tail_start_;
  }
  float v = read(*data_, offset_, length_, p);
  if (w > 0.0) {
    // As p nears the loop end this nears the loop start, so the sound already matches what follows
    // the jump.
    const float u = read(*data_, offset_, length_, p - loop_length_);
    v = std::fma(u - v, static_cast<float>(w), v);
  }
  return v * gain_at(gain_cursor_, volume_, k, total_) * gain_;
}

Resample resample_with_volume(std::vector<song::WavePoint> volume, SampleData data,
                              std::uint64_t offset, std::uint64_t length, float rate, float gain) {
  return Resample(std::move(volume), std::move(data), offset, length, rate, gain);
}

Resampled resample_looped_with_volume(std::vector<song::WavePoint> volume, SampleData data,
                                      std::uint64_t offset, std::uint64_t length, float rate,
                                      float gain, std::pair<std::uint64_t, std::uint64_t> loop,
                                      std::uint64_t hold) {
  // Written as a negated whole so that a NaN rate also falls through to the plain source.
  if (!(loop.second <= length && length > 0 && rate > 0.0f && loop.first < loop.second)) {
    return Resampled(
        resample_with_volume(std::move(volume), std::move(data), offset, length, rate, gain));
  }
  return Resampled(LoopedResample(std::move(volume), std::move(data), offset, length, rate, gain,
                                  loop, hold));
}

static_assert(system::Source<Resample>);
static_assert(system::Source<LoopedResample>);
static_assert(system::Source<Resampled>);

}  // namespace sonorel::track::player
