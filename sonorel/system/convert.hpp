// Sources on their way to the output: the type-erased source that crosses to
// the audio thread, and the wrappers made on the game thread before it goes:
// channel and linear sample-rate conversion to the output's format, a fixed
// gain (amplify) and leading silence (delay).
//
//   auto voice = amplify(synth::Voice::make(sound, 440, 0.2s), 0.5f);
//   std::unique_ptr<DynSource> node = erase(convert(std::move(voice), 2, 48'000));
//
// Threading: a wrapper is built on one thread and then driven by one thread
// at a time (the audio thread once erased and handed over). Driving never
// allocates, frees, locks or waits.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

#include "sonorel/system/source.hpp"
#include "sonorel/track/mixer/queue.hpp"

namespace sonorel::system {

// A source that can move to a position (the master mix can).
template <class S>
concept Seekable = requires(S source, std::chrono::nanoseconds position) {
  source.try_seek(position);
};

// The most channels a conversion keeps per frame; further input channels
// only count toward a mono average.
inline constexpr std::uint16_t kMaxChannels = 8;

// A source behind a small virtual interface. It is the queue node itself, so
// the game thread allocates it once and the audio thread only links it into
// its lists and hands it back on a return queue when it has ended.
class DynSource : public track::mixer::queue::Node {
 public:
  [[nodiscard]] virtual std::optional<float> next() = 0;
  [[nodiscard]] virtual std::uint16_t channels() const = 0;
  [[nodiscard]] virtual std::uint32_t sample_rate() const = 0;
  [[nodiscard]] virtual std::optional<double> total_duration() const = 0;
  // Moves to `position`; false (and nothing changed) when the source cannot seek.
  virtual bool try_seek(std::chrono::nanoseconds position) = 0;
  // Writes up to `count` next samples into `out`, a non-finite sample as 0;
  // returns how many were written: fewer than `count` means the source ended.
  [[nodiscard]] virtual std::size_t fill(float* out, std::size_t count) = 0;

  std::uint64_t sequence = 0;        // order of appending to a sink (stop marks)
  DynSource* next_active = nullptr;  // the audio thread's list of playing sources
};

// A sample the device may hear: NaN and infinities become 0.
[[nodiscard]] inline float audible(float sample) { return std::isfinite(sample) ? sample : 0.0f; }

template <Source S>
class Erased final : public DynSource {
 public:
  explicit Erased(S source) : source_(std::move(source)) {}

  std::optional<float> next() override { return source_.next(); }
  std::uint16_t channels() const override { return source_.channels(); }
  std::uint32_t sample_rate() const override { return source_.sample_rate(); }
  std::optional<double> total_duration() const override { return source_.total_duration(); }
  bool try_seek(std::chrono::nanoseconds position) override {
    if constexpr (Seekable<S>) {
      source_.try_seek(position);
      return true;
    } else {
      (void)position;
      return false;
    }
  }
  std::size_t fill(float* out, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<float> sample = source_.next();
      if (!sample) return i;
      out[i] = audible(*sample);
    }
    return count;
  }

  [[nodiscard]] S& source() { return source_; }

 private:
  S source_;
};

// The source behind the virtual interface, allocated here (the game thread).
template <Source S>
[[nodiscard]] std::unique_ptr<DynSource> erase(S source) {
  return std::make_unique<Erased<S>>(std::move(source));
}

// Every sample times a fixed gain.
template <Source S>
class Amplify {
 public:
  Amplify(S source, float gain) : source_(std::move(source)), gain_(gain) {}

  [[nodiscard]] std::optional<float> next() {
    const std::optional<float> sample = source_.next();
    if (!sample) return std::nullopt;
    return *sample * gain_;
  }
  [[nodiscard]] std::uint16_t channels() const { return source_.channels(); }
  [[nodiscard]] std::uint32_t sample_rate() const { return source_.sample_rate(); }
  [[nodiscard]] std::optional<double> total_duration() const { return source_.total_duration(); }
  void try_seek(std::chrono::nanoseconds position) requires Seekable<S> {
    source_.try_seek(position);
  }

 private:
  S source_;
  float gain_ = 1.0f;
};

template <Source S>
[[nodiscard]] Amplify<S> amplify(S source, float gain) {
  return Amplify<S>(std::move(source), gain);
}

// Whole frames of silence that `delay` lasts at `sample_rate`: floor(delay in
// nanoseconds x rate / 10^9); a negative delay gives none, saturated.
[[nodiscard]] std::uint64_t delay_frames(std::chrono::nanoseconds delay, std::uint32_t sample_rate);

// Silence of a given number of samples, then the source.
template <Source S>
class Delay {
 public:
  Delay(S source, std::uint64_t silent_samples)
      : source_(std::move(source)), silent_samples_(silent_samples) {}

  [[nodiscard]] std::optional<float> next() {
    if (silence_left_() > 0) {
      ++played_;
      return 0.0f;
    }
    return source_.next();
  }
  [[nodiscard]] std::uint16_t channels() const { return source_.channels(); }
  [[nodiscard]] std::uint32_t sample_rate() const { return source_.sample_rate(); }
  // The source's duration plus the silence.
  [[nodiscard]] std::optional<double> total_duration() const {
    const std::optional<double> inner = source_.total_duration();
    if (!inner) return std::nullopt;
    const double frames =
        static_cast<double>(silent_samples_) / std::max<std::uint16_t>(channels(), 1);
    return *inner + frames / static_cast<double>(std::max<std::uint32_t>(sample_rate(), 1));
  }
  // Seeks within the source; the silence counts as over.
  void try_seek(std::chrono::nanoseconds position) requires Seekable<S> {
    played_ = silent_samples_;
    source_.try_seek(position);
  }
  [[nodiscard]] std::uint64_t silent_samples() const { return silent_samples_; }

 private:
  [[nodiscard]] std::uint64_t silence_left_() const { return silent_samples_ - played_; }

  S source_;
  std::uint64_t silent_samples_ = 0;
  std::uint64_t played_ = 0;
};

// Silence of `delay` in whole frames at the source's own rate, then the source.
template <Source S>
[[nodiscard]] Delay<S> delay(S source, std::chrono::nanoseconds delay) {
  const std::uint64_t frames = delay_frames(delay, source.sample_rate());
  const std::uint64_t channels = std::max<std::uint16_t>(source.channels(), 1);
  const std::uint64_t samples = frames > UINT64_MAX / channels ? UINT64_MAX : frames * channels;
  return Delay<S>(std::move(source), samples);
}

// A source of any channel count and rate as one of `channels` at
// `sample_rate`. Channels: mono is copied to every output channel, a mono
// output hears the mean of all input channels, otherwise channel i stays
// channel i (missing ones silent, extra ones dropped). Rate: linear
// interpolation between neighbouring input frames, stepped by exact integer
// ratios so it never drifts; equal rates pass frames through untouched.
template <Source S>
class Convert {
 public:
  Convert(S source, std::uint16_t channels, std::uint32_t sample_rate)
      : source_(std::move(source)),
        in_channels_(std::max<std::uint16_t>(source_.channels(), 1)),
        out_channels_(std::clamp<std::uint16_t>(channels, 1, kMaxChannels)),
        out_rate_(std::max<std::uint32_t>(sample_rate, 1)),
        index_(out_channels_) {
    const std::uint32_t in_rate = std::max<std::uint32_t>(source_.sample_rate(), 1);
    const std::uint32_t divisor = std::gcd(in_rate, out_rate_);
    step_ = in_rate / divisor;
    period_ = out_rate_ / divisor;
    direct_ = in_channels_ == out_channels_ && step_ == period_;
  }

  [[nodiscard]] std::optional<float> next() {
    if (direct_) return source_.next();
    if (index_ == out_channels_) {
      if (!produce_frame()) return std::nullopt;
      index_ = 0;
    }
    return frame_[index_++];
  }
  [[nodiscard]] std::uint16_t channels() const { return out_channels_; }
  [[nodiscard]] std::uint32_t sample_rate() const { return out_rate_; }
  [[nodiscard]] std::optional<double> total_duration() const { return source_.total_duration(); }
  // Seeks the source and starts the interpolation afresh there.
  void try_seek(std::chrono::nanoseconds position) requires Seekable<S> {
    source_.try_seek(position);
    have_a_ = have_b_ = false;
    fraction_ = 0;
    index_ = out_channels_;
  }

 private:
  using Frame = std::array<float, kMaxChannels>;

  // One input frame in the output's channels; false at the source's end. A
  // frame cut short by the end is completed with silence.
  bool read_frame(Frame& frame) {
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < in_channels_; ++c) {
      const std::optional<float> sample = source_.next();
      if (!sample) {
        if (c == 0) return false;
        break;
      }
      sum += *sample;
      if (c < kMaxChannels) input_[c] = *sample;
    }
    if (out_channels_ == 1) {
      frame[0] = in_channels_ == 1 ? input_[0] : sum / static_cast<float>(in_channels_);
    } else if (in_channels_ == 1) {
      frame.fill(input_[0]);
    } else {
      for (std::uint16_t c = 0; c < out_channels_; ++c)
        frame[c] = c < in_channels_ ? input_[c] : 0.0f;
    }
    input_.fill(0.0f);
    return true;
  }

  // The output frame at the current fraction between input frames a and b.
  bool produce_frame() {
    if (!have_a_) {
      if (!read_frame(a_)) return false;
      have_a_ = true;
    }
    if (fraction_ == 0) {
      frame_ = a_;
    } else {
      if (!have_b_) have_b_ = read_frame(b_);
      if (!have_b_) return false;  // past the last input frame
      const float t = static_cast<float>(fraction_) / static_cast<float>(period_);
      for (std::uint16_t c = 0; c < out_channels_; ++c) frame_[c] = a_[c] + (b_[c] - a_[c]) * t;
    }
    fraction_ += step_;
    while (fraction_ >= period_) {
      fraction_ -= period_;
      if (!have_b_) have_b_ = read_frame(b_);
      if (!have_b_) {
        // The source has ended: this frame was its last one.
        fraction_ = 0;
        have_a_ = false;
        break;
      }
      a_ = b_;
      have_b_ = false;
    }
    return true;
  }

  S source_;
  std::uint16_t in_channels_ = 1;
  std::uint16_t out_channels_ = 1;
  std::uint32_t out_rate_ = kSampleRate;
  std::uint64_t step_ = 1;      // input frames per `period_` output frames
  std::uint64_t period_ = 1;    // the denominator of the fraction
  std::uint64_t fraction_ = 0;  // position between a and b, in 1 / period_
  bool direct_ = false;
  bool have_a_ = false;
  bool have_b_ = false;
  std::uint16_t index_ = 1;  // next sample of frame_; out_channels_ when none is left
  Frame input_{};
  Frame a_{};
  Frame b_{};
  Frame frame_{};
};

template <Source S>
[[nodiscard]] Convert<S> convert(S source, std::uint16_t channels, std::uint32_t sample_rate) {
  return Convert<S>(std::move(source), channels, sample_rate);
}

}  // namespace sonorel::system
